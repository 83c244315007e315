// Shader code that assigns global parameters, as Direct3D 9's compiler allows: each draw works
// on its own copy, set from the parameter, and the parameter keeps the value the application
// gave it. Assignments reach through helpers, array elements and struct members.
struct Wave
{
    float freq;
    float amp;
};

Wave waves[2];
float Gain = 0.25;
float4 Tint[2] = { {1, 0, 0, 1}, {0, 0, 1, 1} };

void Boost(float by)
{
    Gain *= by;
    Tint[1].g = Gain;
}

float WaveAt(float x)
{
    waves[0].freq = x;
    waves[0].amp = 0.5;
    return waves[0].amp * waves[0].freq;
}

float4 VS(float4 pos : POSITION, inout float2 uv : TEXCOORD0) : POSITION
{
    return pos;
}

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    Boost(2);
    Tint[1].r += 0.25;
    return float4(Tint[1].r, Tint[1].g, Gain, 1);
}

float4 PS_Wave(float2 uv : TEXCOORD0) : COLOR
{
    return float4(WaveAt(uv.x), 0, 0, 1);
}

technique Writable
{
    pass Globals { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
    pass Members { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS_Wave(); }
}
