// A representative scene effect: three passes over the demo's parameter vocabulary (matrices,
// SYNC, time, texelsize, three textures), with the kind of shader code a scene runs.
float4x4 matWorldViewProjection;
float4x4 matWorldView;
float4x4 matWorld;
float4x4 matView;
float time;
float SYNC[23];
float2 texelsize;
float3 CameraPosition;
float4 DiffuseColor = {1, 1, 1, 1};

texture tex0;
texture tex1;
texture tex2;
sampler2D s0 = sampler_state { Texture = <tex0>; MinFilter = LINEAR; MagFilter = LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
sampler2D s1 = sampler_state { Texture = <tex1>; MinFilter = LINEAR; MagFilter = LINEAR; AddressU = WRAP; AddressV = WRAP; };
sampler2D s2 = sampler_state { Texture = <tex2>; MinFilter = POINT; MagFilter = POINT; };

struct MeshIn {
    float4 pos : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};
struct MeshOut {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float3 view : TEXCOORD2;
    float fog : TEXCOORD3;
};
struct QuadOut {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

float hash(float2 p) { return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453); }

float noise(float2 p) {
    float2 i = floor(p), f = frac(p);
    float2 u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(hash(i), hash(i + float2(1, 0)), u.x), lerp(hash(i + float2(0, 1)), hash(i + float2(1, 1)), u.x), u.y);
}

MeshOut vsMesh(MeshIn i) {
    MeshOut o;
    float4 p = i.pos;
    p.xyz += i.normal * SYNC[3] * 0.1 * sin(time + p.y * 4.0);
    o.pos = mul(p, matWorldViewProjection);
    o.uv = i.uv;
    o.normal = mul(i.normal, (float3x3)matWorld);
    float4 world = mul(p, matWorld);
    o.view = CameraPosition - world.xyz;
    o.fog = saturate(length(mul(p, matWorldView).xyz) / (10.0 + SYNC[2]));
    return o;
}

float4 psMesh(MeshOut i) : COLOR {
    float3 n = normalize(i.normal);
    float3 v = normalize(i.view);
    float3 l = normalize(float3(0.3, 0.8, -0.5));
    float diffuse = saturate(dot(n, l));
    float specular = pow(saturate(dot(reflect(-l, n), v)), 16.0 + SYNC[0] * 32.0);
    float4 albedo = tex2D(s0, i.uv) * DiffuseColor;
    float rim = pow(1.0 - saturate(dot(n, v)), 3.0) * SYNC[1];
    float3 colour = albedo.rgb * (0.2 + diffuse) + specular + rim;
    return float4(lerp(colour, float3(0.05, 0.05, 0.08), i.fog), albedo.a);
}

QuadOut vsQuad(float4 pos : POSITION, float2 uv : TEXCOORD0) {
    QuadOut o;
    o.pos = mul(pos, matWorldViewProjection);
    o.uv = uv;
    return o;
}

float4 psBlur(QuadOut i) : COLOR {
    float4 sum = 0;
    for (int k = -4; k <= 4; ++k) {
        float w = exp(-k * k / 8.0);
        sum += tex2D(s0, i.uv + float2(k, 0) * texelsize) * w;
        sum += tex2D(s0, i.uv + float2(0, k) * texelsize) * w;
    }
    return sum / sum.a;
}

float4 psComposite(QuadOut i) : COLOR {
    float2 uv = i.uv + (noise(i.uv * 40.0 + time) - 0.5) * texelsize * SYNC[11];
    float4 scene = tex2D(s0, uv);
    float4 glow = tex2D(s1, uv);
    float4 overlay = tex2D(s2, i.uv);
    float vignette = 1.0 - dot(i.uv - 0.5, i.uv - 0.5) * SYNC[22];
    float flash = SYNC[10];
    return float4((scene.rgb + glow.rgb * 0.5) * vignette * (1.0 + flash) * (1.0 - overlay.a) + overlay.rgb * overlay.a, 1);
}

technique scene
{
    pass mesh
    {
        VertexShader = compile vs_3_0 vsMesh();
        PixelShader = compile ps_3_0 psMesh();
        CullMode = CCW;
        ZEnable = TRUE;
        ZWriteEnable = TRUE;
    }
    pass blur
    {
        VertexShader = compile vs_3_0 vsQuad();
        PixelShader = compile ps_3_0 psBlur();
        CullMode = NONE;
        ZEnable = FALSE;
    }
    pass composite
    {
        VertexShader = compile vs_3_0 vsQuad();
        PixelShader = compile ps_3_0 psComposite();
        AlphaBlendEnable = FALSE;
    }
}
