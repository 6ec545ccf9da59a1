! R1 / R0 as signed 32-bit values: R1 = the quotient, truncated toward zero.
! The SH-2 programming manual's sequence of DIV0S and 32 ROTCL/DIV1 steps.
        .text
        mov     r1,r3
        rotcl   r3
        subc    r2,r2           ! R2:R1 = the dividend sign-extended
        xor     r3,r3
        subc    r3,r1           ! a negative dividend becomes its one's complement
        div0s   r0,r2
        .rept   32
        rotcl   r1
        div1    r0,r2
        .endr
        rotcl   r1
        addc    r3,r1           ! back to two's complement
        sleep
