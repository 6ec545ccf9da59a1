! Master at 0x06004000: turns the slave on through the SMPC and spins.
! Slave at 0x06004100 (the reset vector points there): counts the H-blank
! interrupts that arrive on its own line at vector 0x41 in the word at
! 0x06000804; V-blank in and out (vectors 0x43, 0x42) just return.
        .include "sh2_start.inc"

        .text
start:
        bsr     smpc_command
        mov     #2, r4                  ! slave on
        SPIN

        SMPC_COMMAND_ROUTINE

        .org    0x100
slave:
        SET_VBR 0x06000400
        WRITE_PAIRS s_setup, s_setup_end
        SET_SR  0
        SPIN

s_hblank:
        COUNTING_HANDLER 0x06000804
s_return:
        rte
        nop

        .align  2
s_setup:
        VECTOR  0x06000400, 0x41, s_hblank
        VECTOR  0x06000400, 0x42, s_return
        VECTOR  0x06000400, 0x43, s_return
        .long   0x06000804, 0           ! the count
s_setup_end:
