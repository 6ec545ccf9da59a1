! Master at 0x06004000: turns the slave on through the SMPC and spins.
! Slave at 0x06004100 (the reset vector points there): counts the H-blank
! interrupts that arrive on its own line at vector 0x41 in the word at
! 0x06000804; V-blank in and out (vectors 0x43, 0x42) just return.
        .text
start:
        mov.l   comreg, r1
        mov     #2, r0
        mov.b   r0, @r1
loop:   bra     loop
        nop

        .align  2
comreg:         .long   0x2010001F

        .org    0x100
slave:
        mov.l   s_vbr, r0
        ldc     r0, vbr
        mov.l   s_vector41, r1
        mov.l   s_hblank_addr, r2
        mov.l   r2, @r1
        mov.l   s_return_addr, r2
        mov.l   r2, @(4, r1)
        mov.l   r2, @(8, r1)
        mov.l   s_count, r3
        mov     #0, r0
        mov.l   r0, @r3
        ldc     r0, sr
s_loop: bra     s_loop
        nop

s_hblank:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   s_count, r0
        mov.l   @r0, r1
        add     #1, r1
        mov.l   r1, @r0
        mov.l   @r15+, r1
        mov.l   @r15+, r0
s_return:
        rte
        nop

        .align  2
s_vbr:          .long   0x06000400
s_vector41:     .long   0x06000504
s_hblank_addr:  .long   s_hblank
s_return_addr:  .long   s_return
s_count:        .long   0x06000804
