#include "common.fxh"
#define CAT(a, b) a##b
#define STR(x) #x
#if defined(FUZZ) && SCALE * 2 == 4
float4 CAT(col, or) : COLOR0 = {1, 0, 0, 1};
#elif 1 / 0
#else
#error never
#endif
texture tex0;
sampler s0 = sampler_state { Texture = <tex0>; MinFilter = LINEAR; AddressU = CLAMP; };
float4 ps(float2 uv : TEXCOORD0) : COLOR0 { return tint(tex2D(s0, uv)) * color; }
technique t { pass p { PixelShader = compile ps_3_0 ps(); CullMode = NONE; } }
