// Background and end screen: every pass draws the screen quad.
//
//   pass 0  seed of the end-screen feedback: part one's last picture over the end screen
//   pass 1  one feedback step: the previous picture zoomed, turned and faded (pressure),
//           the end screen underneath and its title drawn crisp on top (char_* tracks)
//   pass 2  the feedback picture composited into the letterboxed band
//   pass 3  part one's background: the marble surface swirled (twirl), scrolled (offset_x,
//           offset_y), hazed (FallOff) and lit on the beat (flash)
//   pass 4  the end still: the end screen with the last feedback picture fading out of it
//
// tex0, tex1 and tex2 hold different pictures per pass (see each pass). The tex0 sampler tiles,
// for the surface; the other pictures it reads are read inside their edges. The others clamp.

#define TRACK_TWIRL      SYNC[6]
#define TRACK_FLASH      SYNC[7]
#define TRACK_OFFSET_X   SYNC[8]
#define TRACK_OFFSET_Y   SYNC[9]
#define TRACK_FALLOFF    SYNC[12]
#define TRACK_CHAR_SCALE SYNC[15]
#define TRACK_CHAR_Y     SYNC[16]
#define TRACK_CHAR_X     SYNC[17]
#define TRACK_CHAR_MODE  SYNC[18]
#define TRACK_PRESSURE   SYNC[21]

float4x4 matWorldViewProjection;
float2 texelsize;
float time;
float SYNC[23];

texture tex0;
texture tex1;
texture tex2;

// tex0: "surface1" (pass 3), the scene target (passes 0 to 2), "endscreen" (pass 4).
sampler2D sampler0 = sampler_state
{
    Texture = <tex0>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = POINT;
    AddressU = WRAP;
    AddressV = WRAP;
};

// tex1: "endscreen" (passes 0 to 2), the first feedback buffer (pass 4).
sampler2D sampler1 = sampler_state
{
    Texture = <tex1>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

// tex2: the feedback buffer a step reads or the composite shows.
sampler2D sampler2 = sampler_state
{
    Texture = <tex2>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

// The haze of part one; the stars fade into the same colour.
static const float3 FOG_COLOUR = float3(0.10, 0.035, 0.16);

// Where the title "ORLUNDE" sits in the end-screen picture (u from, u to, v from, v to).
static const float4 TITLE_BOX = float4(0.22, 0.79, 0.13, 0.37);

struct ScreenVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

// The screen quad's texture coordinates run reversed; turn them round.
ScreenVertex vsScreen(in float4 position : POSITION, in float2 uv : TEXCOORD0)
{
    ScreenVertex o;
    o.position = mul(position, matWorldViewProjection);
    o.uv = 1.0 - uv;
    return o;
}

float2 rotate2(float2 p, float angle)
{
    float c = cos(angle), s = sin(angle);
    return float2(p.x * c - p.y * s, p.x * s + p.y * c);
}

float luminance(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }

// A hash without trigonometry (cheap per pixel): a number in [0, 1) for each whole n.
float hash1(float n)
{
    float p = frac(n * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return frac(p);
}

// A triangle wave with the period and range of a sine, for wobbles too small to tell apart.
float2 wave(float2 x) { return abs(frac(x * 0.15915494) - 0.5) * 4.0 - 1.0; }

// Width over height of the target, from its texel size.
float aspectRatio() { return texelsize.x > 0.0 ? texelsize.y / texelsize.x : 1.0; }

// 1 inside the title's box of the end screen (soft at the edges), 0 elsewhere.
float titleBox(float2 uv)
{
    float2 inU = smoothstep(TITLE_BOX.xz - 0.01, TITLE_BOX.xz + 0.01, uv);
    float2 outU = 1.0 - smoothstep(TITLE_BOX.yw - 0.01, TITLE_BOX.yw + 0.01, uv);
    return inU.x * inU.y * outU.x * outU.y;
}

// The title's letters: their glowing colour where the letters are, and a mask.
float4 titleLetters(float2 uv)
{
    float3 c = tex2D(sampler1, uv).rgb;
    float mask = smoothstep(0.3, 0.7, max(c.r, c.g)) * titleBox(uv);
    return float4(c, mask);
}

// ---------------------------------------------------------------------------------------------
// Pass 0: the seed. Part one's last picture, slightly darkened, with the end screen faintly
// behind it; the feedback then carries it away while the end screen takes over.

float4 psSeed(in float2 uv : TEXCOORD0) : COLOR0
{
    float3 scene = tex2D(sampler0, uv).rgb;
    float3 endscreen = tex2D(sampler1, uv).rgb;
    return float4(max(scene * 0.9, endscreen * 0.35), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Pass 1: one feedback step, written into the other buffer.
//
// The previous picture is read a little closer to the centre (so it grows outwards), turned,
// pushed along the colours of part one's last picture, and faded; pressure makes the zoom
// stronger and the trails longer. The end screen lies underneath (its own title painted out),
// and the title is drawn crisp on top where the char_* tracks put it:
//   char_scale  its size (0 hides it)        char_x, char_y  its offset from the centre
//   char_spesial  0 plain, 1 sliced glitch, 2 waving, 3 filled with part one's last picture

// Where the title's centre sits in the end screen.
static const float2 TITLE_CENTRE = float2((TITLE_BOX.x + TITLE_BOX.y) * 0.5, (TITLE_BOX.z + TITLE_BOX.w) * 0.5);

struct FeedbackVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 prevUv : TEXCOORD1;     // the previous picture's coordinates, zoomed and turned
    float2 letterUv : TEXCOORD2;   // the end screen's coordinates for the moving title
};

// Zoom, turn and the title's placement are plain affine maps of the quad, so they are set per
// vertex; the pixels only add what varies inside the picture.
FeedbackVertex vsFeedback(in float4 position : POSITION, in float2 uv : TEXCOORD0)
{
    FeedbackVertex o;
    o.position = mul(position, matWorldViewProjection);
    o.uv = 1.0 - uv;

    float pressure = saturate(TRACK_PRESSURE);
    float aspect = aspectRatio();
    float2 p = (o.uv - 0.5) * float2(aspect, 1.0);
    float zoom = 1.0 - (0.004 + 0.016 * pressure);
    float turn = (0.002 + 0.006 * TRACK_TWIRL) * sin(time * 0.55);
    o.prevUv = rotate2(p * zoom, turn) / float2(aspect, 1.0) + 0.5;

    float scale = max(TRACK_CHAR_SCALE, 0.001);
    float2 offset = float2(TRACK_CHAR_X * 0.16, -TRACK_CHAR_Y * 0.5);
    o.letterUv = (o.uv - TITLE_CENTRE - offset) / scale + TITLE_CENTRE;
    return o;
}

float4 psFeedback(FeedbackVertex v) : COLOR0
{
    float pressure = saturate(TRACK_PRESSURE);

    // The previous picture, warped, and pushed along part one's last picture's colours.
    float3 scene = tex2D(sampler0, v.uv).rgb;
    float2 push = (scene.rg - scene.gb) * (0.004 * pressure);
    float3 prev = tex2D(sampler2, v.prevUv + push * float2(texelsize.x / texelsize.y, 1.0)).rgb;
    // Trails cool from amber towards magenta as they fade.
    float decay = lerp(0.93, 0.975, pressure);
    prev *= decay * float3(0.995, 0.965, 1.0);

    // The end screen underneath, its own title painted over with the sky: the moving one
    // below replaces it. It comes up as the opening flash fades, so part one's last picture
    // is seen carried away first.
    float3 endscreen = tex2D(sampler1, v.uv).rgb;
    float hide = smoothstep(0.09, 0.2, max(endscreen.r, endscreen.g)) * titleBox(v.uv);
    float3 sky = lerp(float3(0.05, 0.055, 0.15), float3(0.15, 0.10, 0.26), smoothstep(TITLE_BOX.z, TITLE_BOX.w, v.uv.y));
    float3 base = lerp(endscreen, sky, hide) * 0.85 * (1.0 - 0.75 * saturate(TRACK_FLASH));
    float3 col = max(base, prev);

    // The title, placed by the char_* tracks.
    // The modes are blended by weights rather than branched on: both distortions are cheap.
    float mode = floor(TRACK_CHAR_MODE + 0.5);
    float sliced = mode == 1.0 ? 1.0 : 0.0;
    float waving = mode == 2.0 ? 1.0 : 0.0;
    float filled = mode == 3.0 ? 1.0 : 0.0;
    float2 luv = v.letterUv;
    float slice = floor(luv.y * 28.0);
    luv.x += (hash1(slice + floor(time * 12.0) * 7.0) - 0.5) * 0.05 * sliced;
    luv += wave(float2(luv.y * 45.0 + time * 9.0, luv.x * 30.0 + time * 7.0)) * 0.006 * waving;
    float4 letters = titleLetters(luv);
    float3 letterCol = letters.rgb * 1.15;
    letterCol = lerp(letterCol, scene * 1.8 + float3(0.2, 0.05, 0.15), 0.65 * filled);
    letterCol += TRACK_FLASH * 0.4;
    col = lerp(col, letterCol, letters.a * saturate(TRACK_CHAR_SCALE * 4.0));

    return float4(col, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Pass 2: the feedback picture into the band of the back buffer, with a slight colour split
// towards the edges (stronger with pressure and on the flash), a vignette and soft scan lines.

float4 psEndComposite(in float2 uv : TEXCOORD0) : COLOR0
{
    float2 d = uv - 0.5;
    float split = (0.002 + 0.004 * saturate(TRACK_PRESSURE) + 0.006 * TRACK_FLASH) * length(d) * 2.0;
    float2 dir = normalize(d + 0.0001) * split;
    float3 col;
    col.r = tex2D(sampler2, uv + dir).r;
    col.g = tex2D(sampler2, uv).g;
    col.b = tex2D(sampler2, uv - dir).b;

    float vignette = 1.0 - dot(d, d) * 0.9;
    // Rows of the band (not of the back buffer that texelsize describes), from the derivative.
    float scan = 0.95 + 0.05 * sin(uv.y / max(abs(ddy(uv.y)), 0.00001) * 1.5708);
    col *= vignette * scan;
    col += TRACK_FLASH * float3(0.20, 0.10, 0.16);
    return float4(saturate(col), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Pass 3: part one's background.
//
// Two layers of the marble surface: a near one swirled around the centre by twirl and scrolled
// by offset_x / offset_y, and a far, larger one drifting the other way; the near layer's
// bright veins light through the far one. The result is kept dark so the stars stand out,
// tinted into part one's haze as FallOff thickens it, and lifted on the beat. Alpha marks the
// background as far away for the focus blur of part one's composite.

struct BackgroundVertex
{
    float4 position : POSITION;
    float2 p : TEXCOORD0;     // centred, in heights (x runs over the aspect ratio)
    float2 far : TEXCOORD1;   // the far layer's coordinates: a plain turn, so set per vertex
};

BackgroundVertex vsBackground(in float4 position : POSITION, in float2 uv : TEXCOORD0)
{
    BackgroundVertex o;
    o.position = mul(position, matWorldViewProjection);
    o.p = (0.5 - uv) * float2(aspectRatio(), 1.0);
    float2 scroll = float2(TRACK_OFFSET_X, TRACK_OFFSET_Y);
    o.far = rotate2(o.p, -time * 0.015 - TRACK_TWIRL * 0.4) * 0.42 - scroll * 0.3 + 0.37;
    return o;
}

float4 psBackground(BackgroundVertex v) : COLOR0
{
    float r2 = dot(v.p, v.p);
    float flash = saturate(TRACK_FLASH);
    float swirl = TRACK_TWIRL * 3.0 * exp(-r2 * 3.0) + time * 0.02;
    float2 near = rotate2(v.p, swirl) * (0.75 - 0.05 * flash) + float2(TRACK_OFFSET_X, TRACK_OFFSET_Y);

    float3 a = tex2D(sampler0, near).rgb;
    float3 b = tex2D(sampler0, v.far).rgb;
    float3 col = max(a * (0.35 + 0.9 * b), a * 0.55);

    // Darker and deeper, reds leaning to magenta: the stars are the subject.
    col = col * sqrt(col) * 0.8;
    col.b += col.r * 0.18;
    float haze = saturate(TRACK_FALLOFF * 3.5) * 0.8;
    col = lerp(col, FOG_COLOUR, haze);
    col *= 1.0 - r2 * 0.9;
    col += flash * (float3(0.30, 0.08, 0.25) * (1.0 - saturate(r2 * 2.5)) + col * 0.6);
    return float4(col, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Pass 4: the end still. The end screen, slowly pushed in, with the last feedback picture as a
// ghost that fades over the first bars; a white flash opens it (flash) and the picture sinks
// to black before the demo ends.

float4 psEndStill(in float2 uv : TEXCOORD0) : COLOR0
{
    float since = max(time - 121.6, 0.0);   // the outro starts at 121.6 s; the demo ends at 129 s
    float push = 1.0 - since * 0.006;
    float2 suv = (uv - 0.5) * push + 0.5;
    float3 still = tex2D(sampler0, suv).rgb;
    float3 ghost = tex2D(sampler1, uv).rgb;

    float ghostAmount = saturate(1.0 - since / 4.0) * (0.4 + saturate(TRACK_PRESSURE));
    float3 col = max(still, ghost * ghostAmount);
    // The title breathes with the half-time groove.
    float beat = 1.0 - frac(time * 1.25);
    col *= 1.0 + 0.12 * beat * beat * titleBox(suv);
    col += TRACK_FLASH * float3(0.8, 0.7, 0.75);

    float2 d = uv - 0.5;
    col *= 1.0 - dot(d, d) * 0.7;
    col *= saturate((129.0 - time) / 3.0);
    return float4(saturate(col), 1.0);
}

technique backgroundfx
{
    pass seed
    {
        VertexShader = compile vs_3_0 vsScreen();
        PixelShader = compile ps_3_0 psSeed();
    }
    pass feedback
    {
        VertexShader = compile vs_3_0 vsFeedback();
        PixelShader = compile ps_3_0 psFeedback();
    }
    pass composite
    {
        VertexShader = compile vs_3_0 vsScreen();
        PixelShader = compile ps_3_0 psEndComposite();
    }
    pass background
    {
        VertexShader = compile vs_3_0 vsBackground();
        PixelShader = compile ps_3_0 psBackground();
    }
    pass endStill
    {
        VertexShader = compile vs_3_0 vsScreen();
        PixelShader = compile ps_3_0 psEndStill();
    }
}
