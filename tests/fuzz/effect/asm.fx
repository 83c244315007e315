float4x4 M : register(c0);
float4 Tint;
texture Tex;
sampler2D S : register(s0) = sampler_state { Texture = <Tex>; };
VertexShader vsShared = asm
{
    vs_1_1
    dcl_position v0
    dcl_texcoord v1
    m4x4 oPos, v0, c0
    mov a0.x, c8.x
    mov oD0, c[a0.x + 4]
    mov oT0, v1
};
technique T
{
    pass A
    {
        VertexShaderConstant[4] = <Tint>;
        VertexShaderConstantF[5] = { 1, 0.5, 0.25, 1 };
        Sampler[0] = (S);
        VertexShader = (vsShared);
        PixelShader = asm
        {
            ps_1_4
            texld r0, t0
            texcrd r1.rgb, t0_dz
            phase
            mad_x2 r0, r0_bx2, 1-r1, -v0_bias
            + cnd r0.a, r0.a, c0, c1
        };
    }
    pass B
    {
        VertexShader = asm
        {
            vs_3_0
            dcl_position v0
            dcl_position o0
            dcl_texcoord2 o1.xy
            defi i0, 4, 0, 1, 0
            defb b0, true
            rep i0
                if b0
                    add r0, r0, c[aL + 2]
                else
                    break_gt r0.x, c1.x
                endif
            endrep
            m4x4 o0, v0, c0
            sincos r1.xy, r0.x
            mov o1.xy, r1
        };
        PixelShader = asm
        {
            ps_3_0
            dcl_texcoord2 v0.xy
            dcl vPos.xy
            dcl vFace
            dcl_cube s0
            texldl r0, v0, s0
            setp_ne p0, r0, c0
            (!p0.y) cmp_sat r0, -r0, vPos.x, vFace
            texkill r0
            mov oC0, r0_abs.wzyx
            mov oDepth, r0.x
        };
    }
}
