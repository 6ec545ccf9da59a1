! Small routines that the lift tests replace with native twins. The driver at
! the start calls the routine whose address is in r14 and sleeps after it.
    .text
start:
    jsr     @r14
    nop
    sleep

    .org 0x100
copy:                           ! copies r6 (> 0) bytes from r5 to r4; r0 = r4
    mov     r4,r0
1:  mov.b   @r5+,r1
    mov.b   r1,@r4
    dt      r6
    bf/s    1b
    add     #1,r4
    rts
    nop

    .org 0x200
sum:                            ! r0 = the sum of r5 (> 0) longs at r4
    mov     #0,r0
1:  mov.l   @r4+,r1
    add     r1,r0
    dt      r5
    bf      1b
    rts
    nop

    .org 0x300
strlen:                         ! r0 = the length of the string at r4
    mov     r4,r1
1:  mov.b   @r1+,r2
    tst     r2,r2
    bf      1b
    sub     r4,r1
    add     #-1,r1
    rts
    mov     r1,r0

    .org 0x400
caller:                         ! r0 = sum(r4, r5) + 1
    sts.l   pr,@-r15
    bsr     sum
    nop
    lds.l   @r15+,pr
    rts
    add     #1,r0

    .org 0x500
scu:                            ! SCU IMS = r4, timer 0 compare = r5
    mov.l   .Lims,r1
    mov.l   r4,@r1
    mov.l   .Lt0c,r1
    mov.l   r5,@r1
    rts
    nop
    .align 2
.Lims:  .long 0x25FE00A0
.Lt0c:  .long 0x25FE0090

    .org 0x600
plain:                          ! r3 += 7
    rts
    add     #7,r3

    .org 0x700
spin:
    bra     spin
    nop

    .org 0x800
outer:                          ! r0 = caller(r4, r5) + 1
    sts.l   pr,@-r15
    bsr     caller
    nop
    lds.l   @r15+,pr
    rts
    add     #1,r0
    .align 2
