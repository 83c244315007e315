// Part one: two hundred stars in one instanced draw over the swirling background, then the
// composite of the finished picture into the letterboxed band with a focus blur.
//
//   pass 0  one star at the origin, without instancing (lit like the instanced ones)
//   pass 1  a plain copy of tex0 across the screen quad
//   pass 2  the instanced stars, drawn into the scene target over the background
//   pass 3  the composite of tex0 (the scene target) into the band: focus blur and grading
//
// The stars write a depth code into the alpha channel of the scene target (the background
// pass writes "far"); pass 3 reads it back to blur everything away from the focus distance.
//
// Sync tracks used here: scale, focus, FallOff, FarClip, Eksponent, flash, stencil_id,
// stencil_z, and twirl for the shapes' spin.

#define TRACK_TWIRL      SYNC[6]
#define TRACK_FLASH      SYNC[7]
#define TRACK_SCALE      SYNC[10]
#define TRACK_FOCUS      SYNC[11]
#define TRACK_FALLOFF    SYNC[12]
#define TRACK_FARCLIP    SYNC[13]
#define TRACK_EKSPONENT  SYNC[14]
#define TRACK_LAYER_ID   SYNC[19]
#define TRACK_LAYER_Z    SYNC[20]

// The world matrix the scene hands over pitches the mesh by a quarter turn about x and scales
// it to a fifth. The stars are placed and lit in world units, so these two helpers carry
// vectors across that matrix (the scale is applied separately, where it matters).
#define WORLD_SCALE 0.2

// Depth is stored in alpha as distance / DEPTH_RANGE; 1 means "background".
#define DEPTH_RANGE 32.0

float4x4 matWorldViewProjection;
float4x4 matView;   // the camera's view x projection
float SYNC[23];
float2 texelsize;   // set by the scene; the composite measures its texels from derivatives
float time;

texture tex0;
sampler2D sceneSampler = sampler_state
{
    Texture = <tex0>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

static const float PI = 3.14159265;

// The haze the stars fade into; the background pass tints towards the same colour.
static const float3 FOG_COLOUR = float3(0.10, 0.035, 0.16);

// ---------------------------------------------------------------------------------------------
// Helpers

float3 pitchToWorld(float3 v) { return float3(v.x, -v.z, v.y); }
float3 pitchToObject(float3 v) { return float3(v.x, v.z, -v.y); }

// Rotation of v about the unit axis a by the angle whose cosine and sine are given.
float3 rotateAxis(float3 v, float3 a, float c, float s)
{
    return v * c + cross(a, v) * s + a * dot(a, v) * (1.0 - c);
}

float3 rotateY(float3 v, float angle)
{
    float c = cos(angle), s = sin(angle);
    return float3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

// The eye position, recovered from view x projection: the fourth column of a left-handed
// perspective projection times a view is the camera's forward axis, the first two are its
// right and up axes scaled by the projection, and the last row holds the eye against each.
float3 eyeFromViewProjection(float4x4 m)
{
    float3 right = float3(m[0][0], m[1][0], m[2][0]);
    float3 up = float3(m[0][1], m[1][1], m[2][1]);
    float3 forward = float3(m[0][3], m[1][3], m[2][3]);
    return -(right * (m[3][0] / dot(right, right)) + up * (m[3][1] / dot(up, up)) + forward * m[3][3]);
}

// A synthwave palette: hot pink, amber and violet, with a rare cyan.
float3 starPalette(float pick)
{
    float t = pick * 0.5 + 0.5;
    float3 pink = float3(1.00, 0.22, 0.52);
    float3 amber = float3(1.00, 0.56, 0.16);
    float3 violet = float3(0.52, 0.30, 1.00);
    float3 cyan = float3(0.25, 0.85, 1.00);
    float3 c = lerp(pink, amber, smoothstep(0.30, 0.40, t));
    c = lerp(c, violet, smoothstep(0.66, 0.76, t));
    return lerp(c, cyan, step(0.94, t));
}

// Where instance r sits, in world units, for the formation of this section. layer (0..1) is
// the instance's place along the formation that the active layer sweeps through.
float3 formation(float4 r0, float4 r1, float id, out float layer)
{
    float3 p;
    if (id < 0.5) {
        // A loose cloud, drifting: the build, the break and the end.
        float3 dir = normalize(r0.xyz + float3(0.001, 0.002, 0.003));
        float radius = 0.7 + 1.5 * abs(r1.w);   // inside the break's closest orbit (3.5)
        p = dir * radius;
        p.y += sin(time * 0.7 + r1.w * 6.0) * 0.2;
        p = rotateY(p, time * 0.12);
        layer = p.y * 0.2 + 0.5;
    } else if (id < 1.5) {
        // A double helix standing on the orbit's axis: the verse.
        float h = r0.x;
        float strand = r0.y > 0.0 ? PI : 0.0;
        float angle = h * PI * 3.0 + strand + time * 0.45;
        float radius = 1.9 + 0.3 * r0.z;
        p = float3(cos(angle) * radius, h * 4.2, sin(angle) * radius);
        layer = h * 0.5 + 0.5;
    } else if (id < 2.5) {
        // Five tilted rings, each turning its own way: the first drop.
        float k = min(floor((r0.x * 0.5 + 0.5) * 5.0), 4.0);
        float dirn = fmod(k, 2.0) < 0.5 ? 1.0 : -1.0;
        float angle = r0.y * PI + time * (0.35 + 0.12 * k) * dirn;
        float radius = 1.1 + k * 0.85;
        p = float3(cos(angle) * radius, 0.12 * r0.z, sin(angle) * radius);
        float tilt = (k - 2.0) * 0.32 + sin(time * 0.5 + k) * 0.15;
        float ct = cos(tilt), st = sin(tilt);
        p = float3(p.x, p.y * ct - p.z * st, p.y * st + p.z * ct);
        layer = k * 0.25;
    } else {
        // A funnel that spins faster towards its narrow foot: the second drop. (The track
        // camera looks with world -y up, so the foot, at +y, stands at the bottom.)
        float t = r0.x * 0.5 + 0.5;
        float angle = r0.y * PI + time * (3.0 - 1.8 * t) + t * 4.0;
        float radius = 0.35 + 3.2 * t * t + 0.15 * r0.z;
        p = float3(cos(angle) * radius, 3.0 - 6.0 * t, sin(angle) * radius);
        layer = t;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Star lighting, shared by passes 0 and 2. The star's faces are flat, so it is lit per vertex:
// close stars can cover the screen several times over, and the pixels then cost one read of an
// interpolated colour.

struct StarVertex
{
    float4 position : POSITION;
    float4 colour : TEXCOORD0;    // rgb lit colour, a depth code
};

// Fog thickens exponentially at the FallOff rate past the first two units (so what is near
// keeps its colour), and a second, quadratic veil closes it completely at FarClip.
float fogAmount(float distance)
{
    float clear = exp(-max(TRACK_FALLOFF, 0.0) * max(distance - 2.0, 0.0));
    float veil = saturate(distance / max(TRACK_FARCLIP, 1.0));
    return saturate(1.0 - clear * (1.0 - veil * veil));
}

// n: world normal, toEye: world vector to the eye, base: colour, band: glow of the active
// layer, clipW: distance along the view.
float4 shadeStar(float3 n, float3 toEye, float3 base, float band, float clipW)
{
    float3 e = normalize(toEye);
    // The flat star shows both faces under turning; light the one facing the eye.
    n = dot(n, e) < 0.0 ? -n : n;

    // The track camera looks with world -y up: the key light comes from the screen's top.
    float3 keyDir = normalize(float3(0.45, -0.80, -0.35));
    float3 keyCol = float3(1.00, 0.86, 0.72);
    float3 fillDir = normalize(float3(-0.5, 0.6, 0.4));
    float3 fillCol = float3(0.35, 0.18, 0.60);

    float diffuse = saturate(dot(n, keyDir)) * 0.85 + 0.15;
    float fill = saturate(dot(n, fillDir));
    float exponent = clamp(TRACK_EKSPONENT, 1.0, 16.0);
    float3 h = normalize(keyDir + e);
    float highlight = pow(saturate(dot(n, h)), exponent * 6.0) * (0.35 + exponent * 0.07);
    float rim = pow(1.0 - saturate(dot(n, e)), 2.5);

    float3 c = base * (keyCol * diffuse + fillCol * fill + 0.3) + keyCol * highlight;
    c += lerp(base, float3(1.0, 0.9, 0.7), 0.3) * rim * (0.6 + 0.25 * exponent / 4.0);
    // The active layer glows hot, and everything lifts on the beat.
    c += (base * 0.35 + float3(0.16, 0.11, 0.05)) * band;
    c += (base * 0.35 + 0.04) * saturate(TRACK_FLASH);

    // A soft shoulder above 0.75, so that lit faces of saturated colours keep their facets
    // instead of clipping flat.
    c = min(c, 0.75) + 0.25 * (1.0 - exp(-max(c - 0.75, 0.0) * 4.0));
    c = lerp(c, FOG_COLOUR, fogAmount(clipW));
    return float4(c, saturate(clipW / DEPTH_RANGE));
}

// ---------------------------------------------------------------------------------------------
// Pass 0: one star at the origin, turning.

StarVertex vsStar(in float3 position : POSITION, in float3 normal : NORMAL, in float2 uv : TEXCOORD0)
{
    StarVertex o;
    float c = cos(time * 0.8), s = sin(time * 0.8);
    float3 axis = float3(0.0, 1.0, 0.0);
    float3 p = rotateAxis(position, axis, c, s);
    float3 nrm = rotateAxis(normal, axis, c, s);
    o.position = mul(float4(p, 1.0), matWorldViewProjection);
    float3 world = pitchToWorld(p) * WORLD_SCALE;
    float3 toEye = eyeFromViewProjection(matView) - world;
    o.colour = shadeStar(normalize(pitchToWorld(nrm)), toEye, starPalette(0.0), 0.0, o.position.w);
    return o;
}

// ---------------------------------------------------------------------------------------------
// Pass 2: the instanced stars. Each instance brings eight fixed numbers in (-1, 1]:
//   inst0.xyz  place within the formation      inst0.w  size
//   inst1.xyz  spin axis                         inst1.w  spin speed, phase and colour pick

StarVertex vsInstanced(in float3 position : POSITION, in float3 normal : NORMAL, in float2 uv : TEXCOORD0,
                       in float4 inst0 : TEXCOORD1, in float4 inst1 : TEXCOORD2)
{
    StarVertex o;

    float layer;
    float3 centre = formation(inst0, inst1, TRACK_LAYER_ID, layer);

    // The active layer: a band of the formation at stencil_z lights up and swells.
    // Formation 0, the drifting cloud, has no layer.
    float layerOn = TRACK_LAYER_ID >= 0.5 ? 1.0 : 0.0;
    float band = layerOn * (1.0 - smoothstep(0.06, 0.16, abs(layer - saturate(TRACK_LAYER_Z))));

    // Spin about the instance's own axis; twirl winds the spin up with the background's swirl.
    float3 axis = normalize(inst1.xyz + float3(0.001, 0.001, 0.001));
    float angle = time * (0.6 + 1.4 * inst1.w) * (1.0 + TRACK_TWIRL) + inst0.w * 3.0;
    float c = cos(angle), s = sin(angle);
    float3 p = rotateAxis(position, axis, c, s);
    float3 nrm = rotateAxis(normal, axis, c, s);

    float size = (1.6 + 0.7 * inst0.w) * max(TRACK_SCALE, 0.0) * (1.0 + 0.45 * band);
    float3 objectPos = p * size + pitchToObject(centre) / WORLD_SCALE;
    o.position = mul(float4(objectPos, 1.0), matWorldViewProjection);

    float3 world = pitchToWorld(objectPos) * WORLD_SCALE;
    float3 toEye = eyeFromViewProjection(matView) - world;
    float3 base = starPalette(frac(inst1.w * 7.31) * 2.0 - 1.0);
    o.colour = shadeStar(normalize(pitchToWorld(nrm)), toEye, base, band, o.position.w);
    return o;
}

float4 psStar(in float4 colour : TEXCOORD0) : COLOR0
{
    return colour;
}

// ---------------------------------------------------------------------------------------------
// Screen-quad passes. The quad's texture coordinates run reversed; turn them round.

struct ScreenVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

ScreenVertex vsScreen(in float4 position : POSITION, in float2 uv : TEXCOORD0)
{
    ScreenVertex o;
    o.position = mul(position, matWorldViewProjection);
    o.uv = 1.0 - uv;
    return o;
}

float4 psCopy(in float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(sceneSampler, uv);
}

// Pass 3: focus blur and grading. The blur radius follows the distance between the depth code
// in alpha and the focus track; two bilinear taps beside the centre tap (each averaging four
// texels), their axis alternating between neighbouring pixels, give a soft disc for three
// reads. The same taps feed a glow.
float4 psComposite(in float2 uv : TEXCOORD0) : COLOR0
{
    float4 centre = tex2D(sceneSampler, uv);
    float depth = centre.a * DEPTH_RANGE;
    float coc = saturate(abs(depth - TRACK_FOCUS) * 0.25 - 0.12);
    // One texel of the scene target, from the screen-space derivatives: texelsize holds the
    // back buffer's, whose height differs from the band's when it is letterboxed.
    float2 texel = float2(abs(ddx(uv.x)), abs(ddy(uv.y)));
    float2 r = texel * (0.5 + 3.5 * coc);

    // Two taps on opposite sides, their axis turned a quarter from one pixel to the next in a
    // checkerboard: neighbouring pixels blur across each other's axis, so the eye sees a disc.
    float2 cell = floor(uv / texel);
    float flip = frac((cell.x + cell.y) * 0.5) * 2.0;
    float2 axis = lerp(float2(1.0, 0.4), float2(-0.4, 1.0), flip);
    float3 a = tex2D(sceneSampler, uv + r * axis).rgb;
    float3 c = tex2D(sceneSampler, uv - r * axis).rgb;
    float3 around = (a + c) * 0.5;
    float3 col = lerp(centre.rgb, (around * 2.0 + centre.rgb) * (1.0 / 3.0), saturate(coc * 1.5));

    // Glow: what is bright around the pixel spills a little over it.
    float3 glow = max(around - 0.55, 0.0);
    col += glow * (0.5 + TRACK_FLASH * 0.5);

    // Grading: a gentle S-curve, shadows towards violet, highlights towards warm.
    col = col * col * (3.0 - 2.0 * col) * 0.35 + col * 0.65;
    float lum = dot(col, float3(0.299, 0.587, 0.114));
    col += float3(0.03, -0.01, 0.06) * (1.0 - lum) + float3(0.04, 0.015, -0.03) * lum;
    col += TRACK_FLASH * float3(0.10, 0.05, 0.08);
    return float4(saturate(col), 1.0);
}

technique part1
{
    pass shape
    {
        VertexShader = compile vs_3_0 vsStar();
        PixelShader = compile ps_3_0 psStar();
    }
    pass copy
    {
        VertexShader = compile vs_3_0 vsScreen();
        PixelShader = compile ps_3_0 psCopy();
    }
    pass instancedStars
    {
        VertexShader = compile vs_3_0 vsInstanced();
        PixelShader = compile ps_3_0 psStar();
    }
    pass composite
    {
        VertexShader = compile vs_3_0 vsScreen();
        PixelShader = compile ps_3_0 psComposite();
    }
}
