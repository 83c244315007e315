// The pig's head in front of the loading picture.
//
//   pass 0  the lit parts in DiffuseColor: skin and jaw, the nostrils (black), the ring and the
//           teeth (brass)
//   pass 1  the eyes, textured from tex0, with a wet highlight
//
// The light follows the loading picture: a warm key from above the viewer's left, a violet
// sky and a dusky floor for the ambient, and a pink rim from behind. The parts are told apart
// only by their colour: the brass parts are less red than the skin and get a metal's coloured,
// sharper highlight and a reflection of the sky.

float4x4 matWorldViewProjection;
float4x4 matWorldView;
float4x4 matWorld;
float3 CameraPosition;
float4 DiffuseColor;

texture tex0;
sampler2D eyeSampler = sampler_state
{
    Texture = <tex0>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};

static const float3 KEY_DIR = float3(-0.55, 0.65, -0.52);   // towards the light, normalised below
static const float3 KEY_COLOUR = float3(1.00, 0.88, 0.76);
static const float3 SKY_COLOUR = float3(0.36, 0.24, 0.50);
static const float3 FLOOR_COLOUR = float3(0.22, 0.10, 0.12);
static const float3 RIM_COLOUR = float3(1.00, 0.42, 0.80);

struct HeadVertex
{
    float4 position : POSITION;
    float3 normal : TEXCOORD0;   // world
    float3 toEye : TEXCOORD1;    // world
    float2 uv : TEXCOORD2;
};

HeadVertex vsHead(in float3 position : POSITION, in float3 normal : NORMAL, in float2 uv : TEXCOORD0)
{
    HeadVertex o;
    o.position = mul(float4(position, 1.0), matWorldViewProjection);
    float3 world = mul(float4(position, 1.0), matWorld).xyz;
    o.normal = mul(normal, (float3x3)matWorld);
    o.toEye = CameraPosition - world;
    o.uv = uv;
    return o;
}

struct Light
{
    float3 n;
    float3 e;
    float3 l;
    float ndl;
    float ndv;
};

Light lightAt(HeadVertex v)
{
    Light k;
    k.n = normalize(v.normal);
    k.e = normalize(v.toEye);
    k.l = normalize(KEY_DIR);
    k.ndl = dot(k.n, k.l);
    k.ndv = saturate(dot(k.n, k.e));
    return k;
}

float3 ambient(float3 n)
{
    return lerp(FLOOR_COLOUR, SKY_COLOUR, n.y * 0.5 + 0.5);
}

float4 psParts(HeadVertex v) : COLOR0
{
    Light k = lightAt(v);
    float3 albedo = DiffuseColor.rgb;
    float brightness = dot(albedo, float3(0.333, 0.333, 0.333));
    // Skin is rosy (blue well above half its red), brass is not.
    float metal = saturate((0.67 - albedo.b / (albedo.r + 0.001)) * 20.0) * step(0.05, brightness);

    // Skin: light wraps round the terminator and reddens there, as through a thin skin.
    float wrap = saturate((k.ndl + 0.45) / 1.45);
    float3 skinLight = KEY_COLOUR * wrap + float3(0.20, 0.02, 0.0) * saturate(wrap - saturate(k.ndl)) * 2.0;
    float3 h = normalize(k.l + k.e);
    float ndh = saturate(dot(k.n, h));
    float3 skin = albedo * (skinLight + ambient(k.n)) + pow(ndh, 36.0) * 0.22 * KEY_COLOUR;

    // Brass: a tight coloured highlight and the sky mirrored in it.
    float3 r = reflect(-k.e, k.n);
    float3 sky = lerp(FLOOR_COLOUR * 1.5, float3(0.85, 0.55, 0.95), smoothstep(-0.3, 0.7, r.y));
    float3 brass = albedo * (KEY_COLOUR * saturate(k.ndl) * 0.6 + ambient(k.n) * 0.5)
                 + albedo * sky * 0.9 + (albedo + 0.3) * pow(ndh, 90.0) * 1.6;

    float3 col = lerp(skin, brass, metal);
    float rim = pow(1.0 - k.ndv, 3.0) * saturate(0.3 - k.ndl * 0.5 + 0.4);
    col += RIM_COLOUR * rim * (0.12 + brightness) * 1.3;
    return float4(col, 1.0);
}

float4 psEyes(HeadVertex v) : COLOR0
{
    Light k = lightAt(v);
    float3 albedo = tex2D(eyeSampler, v.uv).rgb;
    float3 h = normalize(k.l + k.e);
    float wet = pow(saturate(dot(k.n, h)), 120.0) * 1.4;
    float3 col = albedo * (KEY_COLOUR * saturate(k.ndl * 0.7 + 0.35) + ambient(k.n) * 0.8) + wet;
    col += RIM_COLOUR * pow(1.0 - k.ndv, 4.0) * 0.25;
    return float4(col, 1.0);
}

technique pig
{
    pass parts
    {
        VertexShader = compile vs_3_0 vsHead();
        PixelShader = compile ps_3_0 psParts();
    }
    pass eyes
    {
        VertexShader = compile vs_3_0 vsHead();
        PixelShader = compile ps_3_0 psEyes();
    }
}
