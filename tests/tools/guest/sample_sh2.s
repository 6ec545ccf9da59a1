! A few SH-2 instructions with well-known encodings.
        .text
start:
        mov     #1, r0          ! E001
        add     r0, r1          ! 310C
        bra     start           ! AFFC: back 4 words from PC + 4
        nop                     ! 0009
        .align  2
value:  .long   0x12345678
