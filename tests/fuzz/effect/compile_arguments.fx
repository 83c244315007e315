// Compile expressions with arguments: each pass specialises the entry points with its values.
float Level = 0.25;

float4 VS(float3 pos : POSITION, uniform float scale, float2 uv : TEXCOORD0, out float2 uvOut : TEXCOORD0) : POSITION
{
    uvOut = uv;
    return float4(pos * scale, 1.0);
}

// 'invert' and 'steps' have no semantic: they are uniform, as if declared so.
float4 PS(float2 uv : TEXCOORD0, bool invert, uniform int steps, float gain) : COLOR
{
    float v = floor(uv.x * steps) / steps;
    if (invert) v = 1.0 - v;
    return float4(v, gain, 0.0, 1.0);
}

technique Specialised
{
    pass Plain { VertexShader = compile vs_2_0 VS(1.0); PixelShader = compile ps_2_0 PS(false, 3, Level); }
    pass Inverted { VertexShader = compile vs_2_0 VS(0.5); PixelShader = compile ps_2_0 PS(true, 5, Level * 2); }
}
