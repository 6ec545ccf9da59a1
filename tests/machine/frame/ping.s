! Input-capture ping. Master at 0x06004000: turns the slave on, waits for its
! ready word (0x06000810), writes the slave's input-capture address, waits for
! the answer (0x06000814) and sets the done word (0x06000818).
! Slave at 0x06004100: takes the free-running timer's input-capture interrupt
! at level 10, vector 0x60, clears ICF and answers in RAM. Its mask keeps
! out the blanking interrupts that reach it on its own line.
        .include "sh2_start.inc"

        .text
start:
        bsr     smpc_command
        mov     #2, r4                  ! slave on
        mov.l   ready_addr, r1
wait_ready:
        mov.l   @r1, r0
        tst     r0, r0
        bt      wait_ready
        mov.l   capture, r1
        mov.w   r0, @r1
        mov.l   pong_addr, r1
wait_pong:
        mov.l   @r1, r0
        tst     r0, r0
        bt      wait_pong
        mov.l   done_addr, r1
        mov     #1, r0
        mov.l   r0, @r1
        SPIN

        .align  2
ready_addr:     .long   0x06000810
capture:        .long   0x21000000
pong_addr:      .long   0x06000814
done_addr:      .long   0x06000818

        SMPC_COMMAND_ROUTINE

        .org    0x100
slave:
        SET_VBR 0x06000400
        WRITE_PAIRS s_setup, s_setup_end
        mov.l   s_iprb, r1
        mov     #0x0A, r0
        mov.b   r0, @r1
        mov.l   s_vcrc, r1
        mov.w   s_vcrc_value, r0
        mov.w   r0, @r1
        mov.l   s_tier, r1
        mov     #0x81, r0
        mov.b   r0, @r1
        SET_SR  0x90                    ! I = 9: the blanking levels 2, 4 and 6 stay out
        mov.l   s_ready, r1
        mov     #1, r0
        mov.l   r0, @r1
        SPIN

s_handler:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   s_ftcsr, r1
        mov.b   @r1, r0
        and     #0x7F, r0
        mov.b   r0, @r1
        mov.l   s_pong, r1
        mov     #1, r0
        mov.l   r0, @r1
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

        .align  2
s_vcrc_value:   .word   0x6000
        .align  2
s_iprb:         .long   0xFFFFFE60
s_vcrc:         .long   0xFFFFFE66
s_tier:         .long   0xFFFFFE10
s_ftcsr:        .long   0xFFFFFE11
s_ready:        .long   0x06000810
s_pong:         .long   0x06000814
s_setup:
        VECTOR  0x06000400, 0x60, s_handler
s_setup_end:
