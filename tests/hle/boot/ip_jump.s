! The header's code at 0xE00 of the system area (run at 0x06002E00): a jump
! to the start-up program.
        .text
        mov.l   target, r0
        jmp     @r0
        nop
        .align  2
target: .long   0x06004000
