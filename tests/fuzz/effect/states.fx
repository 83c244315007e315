// The rest of the effect syntax: a sampler block after a register, fixed-function and indexed
// states (parsed, left out with one warning each), string parameters and 32-bit int parameters.
string Description = "states and strings";
string Unused;
int Packed = 0xff202080;
int Count = -3;
texture Ramp;

sampler RampSampler : register(s0)
{
    Texture = <Ramp>;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

float4 VS(float3 pos : POSITION, float2 uv : TEXCOORD0, out float2 uvOut : TEXCOORD0) : POSITION
{
    uvOut = uv;
    return float4(pos, 1.0);
}

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(RampSampler, uv);
}

technique States
{
    pass P0
    {
        Lighting = FALSE;
        FogEnable = FALSE;
        FogColor = 0x00000000;
        PointScaleEnable = TRUE;
        PointScale_A = 1.0f;
        MinFilter[0] = LINEAR;
        ColorOp[0] = MODULATE;
        ColorOp[1] = DISABLE;
        Texture[0] = <Ramp>;
        CullMode = NONE;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
