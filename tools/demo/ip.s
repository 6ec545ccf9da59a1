! The demo disc's initial program (system area byte 0xE00, run at 0x06002E00
! by the start-up code): on to the program the start-up code loaded.
        .text
ip:
        mov.l   program, r0
        jmp     @r0
        nop
        nop
        .align  2
program:
        .long   0x06004000
