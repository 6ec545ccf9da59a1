! A test program that rewrites one of its own routines: every frame it reads
! pad 1, keeps the pad word in a ring in RAM and calls `work`, which adds its
! immediate to a sum; every 7th frame it then rewrites that immediate to
! (rewrites so far + the pad word's high byte) & 0x7F.
!
! Frame count 0x060F0000, sum 0x060F0004, frames to the next rewrite
! 0x060F0008, rewrites 0x060F000C, pad words from 0x060F0100 (64 of them).
! Without input, after frame f the sum is that of ((n - 1) / 7) & 0x7F for
! n = 1..f.
        .include "sh2_start.inc"

        .text
start:
        mov.l   k_stack, r15
        mov.l   k_tvmd, r1
        mov.w   k_tvmd_on, r0
        mov.w   r0, @r1
        mov.l   k_left, r1
        mov     #7, r0
        mov.l   r0, @r1

frame:
        ! Wait for the end of a V-blank, then for the next one to begin.
        mov.l   k_tvstat, r1
1:      mov.w   @r1, r0
        tst     #8, r0
        bf      1b
2:      mov.w   @r1, r0
        tst     #8, r0
        bt      2b

        mov.l   k_counter, r1
        mov.l   @r1, r9
        add     #1, r9
        mov.l   r9, @r1

        bsr     read_pad
        nop

        ! The pad word into the ring, at 2 * (count & 63).
        mov     r9, r0
        and     #63, r0
        shll    r0
        mov.l   k_pads, r1
        mov.w   r8, @(r0, r1)

        ! The routine as it stands: the sum grows by its immediate.
        mov.l   k_sum, r1
        mov.l   @r1, r10
        mov.l   k_work, r2
        jsr     @r2
        nop
        mov.l   k_sum, r1
        mov.l   r10, @r1

        ! Every 7th frame, after the call: a new immediate for `work`. Code
        ! put back by a state load with the old immediate runs at once.
        mov.l   k_left, r1
        mov.l   @r1, r0
        dt      r0
        bf/s    3f
        mov.l   r0, @r1
        mov     #7, r0
        mov.l   r0, @r1
        mov.l   k_rewrites, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        mov     r8, r3
        shlr8   r3
        add     r3, r0
        and     #0x7F, r0
        mov.w   k_add_r10, r2
        or      r2, r0
        mov.l   k_work, r1
        mov.w   r0, @r1

3:      bra     frame
        nop

        .align  2
k_stack:        .long   0x060EFFF0
k_tvmd:         .long   0x25F80000
k_tvstat:       .long   0x25F80004
k_counter:      .long   0x060F0000
k_sum:          .long   0x060F0004
k_left:         .long   0x060F0008
k_rewrites:     .long   0x060F000C
k_pads:         .long   0x060F0100
k_work:         .long   work
k_tvmd_on:      .short  0x8000          ! display on, 320 x 224
k_add_r10:      .short  0x7A00          ! add #0, r10

! r8 = pad 1's pressed bits as a pad word (Right 0x8000 ... L 0x0008), from
! the SMPC's peripheral report.
        .align  2
read_pad:
        sts.l   pr, @-r15
        mov.l   k_ireg0, r1
        mov     #0x00, r0
        mov.b   r0, @r1                 ! IREG0: no status report
        mov     #0x08, r0
        mov.b   r0, @(2, r1)            ! IREG1: peripheral report, 15-byte mode
        mov     #-16, r0
        mov.b   r0, @(4, r1)            ! IREG2: 0xF0
        bsr     smpc_command
        mov     #0x10, r4
        mov.l   k_oreg2, r1
        mov.b   @r1, r0
        not     r0, r0
        extu.b  r0, r8
        shll8   r8
        mov.b   @(2, r1), r0
        not     r0, r0
        extu.b  r0, r0
        or      r0, r8
        lds.l   @r15+, pr
        rts
        nop
        .align  2
k_ireg0:        .long   0x20100001
k_oreg2:        .long   0x20100025

        SMPC_COMMAND_ROUTINE

! The routine that is rewritten: its first instruction's immediate changes.
        .align  2
work:
        add     #0, r10
        rts
        nop
