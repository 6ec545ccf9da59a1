! Whole frames with the V-blank-in interrupt on: a loop calls a routine that
! rewrites a buffer, while the SCU's V-blank-in interrupt (vector 0x40) counts
! frames in the long at 0x06000800. Interrupts land wherever the loop stands.
        .include "sh2_start.inc"
        .equ    IMS_VALUE, 0xFFFE       ! V-blank in only

        .text
start:
        SET_VBR 0x06000000
        WRITE_PAIRS setup, setup_end
        SET_SR  0
        mov.l   .Lbuf,r10
        mov     #0,r11
.Lwork:
        bsr     mix
        mov     r11,r4
        add     #1,r11
        bra     .Lwork
        nop

mix:
        mov     r10,r1
        mov     #8,r2
.Lmix:
        mov.l   @r1,r0
        add     r4,r0
        xor     r2,r0
        mov.l   r0,@r1
        dt      r2
        bf/s    .Lmix
        add     #4,r1
        rts
        nop

handler:
        COUNTING_HANDLER_IMS 0x06000800, IMS_VALUE

        .align  2
.Lbuf:  .long   0x06000900
setup:
        VECTOR  0x06000000, 0x40, handler
        .long   0x06000800, 0
        .long   0x25FE00A0, IMS_VALUE
setup_end:
