! Uploads a scene placed in work RAM: copies the VDP1 VRAM, VDP2 VRAM and
! colour RAM images into place, writes the register table, then waits for
! V-blank in, starts a VDP1 drawing pass (PTMR = 1) and sets the long at
! 0x06000800 to 1.
!
! Register table at 0x06010000: a long count, then (address, value) long
! pairs, each stored as one 16-bit write.
        .include "sh2_start.inc"

        .text
start:
        mova    blocks, r0
        mov     r0, r5
        mov     #3, r6
1:      mov.l   @r5+, r1                ! source
        mov.l   @r5+, r2                ! destination
        mov.l   @r5+, r3                ! longs
2:      mov.l   @r1+, r0
        mov.l   r0, @r2
        dt      r3
        bf/s    2b
        add     #4, r2
        dt      r6
        bf      1b

        mov.l   registers, r1
        mov.l   @r1+, r3
3:      mov.l   @r1+, r2
        mov.l   @r1+, r0
        mov.w   r0, @r2
        dt      r3
        bf      3b

        mov.l   tvstat, r1
4:      mov.w   @r1, r0                 ! leave a V-blank under way
        tst     #8, r0
        bf      4b
5:      mov.w   @r1, r0                 ! then wait for the next one
        tst     #8, r0
        bt      5b
        mov.l   ptmr, r1
        mov     #1, r0
        mov.w   r0, @r1
        mov.l   done, r1
        mov.l   r0, @r1
        SPIN

        .align  2
! (source, destination, long count)
blocks:
        .long   0x00200000, 0x25C00000, 0x20000     ! VDP1 VRAM
        .long   0x06080000, 0x25E00000, 0x20000     ! VDP2 VRAM
        .long   0x00280000, 0x25F00000, 0x400       ! colour RAM
registers:
        .long   0x06010000
tvstat:
        .long   0x25F80004
ptmr:
        .long   0x25D00004
done:
        .long   0x06000800
