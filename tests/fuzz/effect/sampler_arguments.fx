// Compile arguments that are arrays and samplers: one blur entry point compiled per pass with
// its own source sampler and its own taps, and a helper that takes them on.
texture TexA;
texture TexB;
sampler2D SampA = sampler_state { Texture = <TexA>; MinFilter = POINT; MagFilter = POINT; };
sampler2D SampB = sampler_state { Texture = <TexB>; MinFilter = POINT; MagFilter = POINT; };
samplerCUBE Env = sampler_state { Texture = <TexB>; };

float2 TapsNone[2] = { {0, 0}, {0, 0} };
float2 TapsSide[2] = { {0.5, 0}, {-0.5, 0} };
float Weights[2] = { 0.5, 0.5 };

float4 Tap(sampler2D s, float2 uv, float2 offset, float weight)
{
    return tex2D(s, uv + offset) * weight;
}

float4 VS(float4 pos : POSITION, inout float2 uv : TEXCOORD0) : POSITION
{
    return pos;
}

float4 PS_Blur(float2 uv : TEXCOORD0, uniform sampler2D src, uniform float2 kernel[2], uniform float weights[2]) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < 2; ++i)
        sum += Tap(src, uv, kernel[i], weights[i]);
    return sum;
}

float4 PS_Env(float2 uv : TEXCOORD0, samplerCUBE env, uniform float scale) : COLOR
{
    return texCUBE(env, float3(uv, 1.0)) * scale;
}

technique Arguments
{
    pass OwnSampler { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS_Blur(SampA, TapsNone, Weights); }
    pass OtherSampler { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS_Blur(SampB, TapsSide, Weights); }
    pass OtherTaps { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS_Blur(SampA, TapsSide, Weights); }
    pass Cube { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS_Env(Env, 0.5); }
}
