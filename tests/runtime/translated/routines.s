! Calls nested in a loop, a tail call, a routine whose loop lies before its
! entry, 48 instructions without a branch, BRAF, a delay loop, TRAPA with an
! RTE handler, accesses to SCU, SMPC and on-chip registers, and a routine
! rewritten between two calls (two code versions at one address). Ends on
! SLEEP.
    .text
start:
    mov.l   .Lstack,r15
    mov.l   .Lvbr,r0
    ldc     r0,vbr
    mov.l   .Lhandler,r1
    mov.l   .Lvector,r2
    mov.l   r1,@r2
    mov     #0,r8

    mov     #4,r9
.Louter:
    bsr     f_outer
    mov     r9,r4
    dt      r9
    bf      .Louter

    mov.l   .Lneg,r0
    jsr     @r0
    mov     #5,r4

    bsr     g_tail
    mov     #7,r4

    bsr     f_long
    nop

    mov     #4,r0
    braf    r0
    nop
    add     #100,r8
    add     #100,r8
    add     #1,r8

    mov.w   .Lcount,r1
.Ldelay:
    dt      r1
    bf      .Ldelay

    trapa   #32
    add     r0,r8

    ! the division unit: DVSR, then DVDNT starts a 32-bit division
    mov.l   .Ldvsr,r1
    mov     #7,r2
    mov.l   r2,@r1
    mov.l   .Ldividend,r2
    mov.l   r2,@(4,r1)
    mov.l   @(4,r1),r3
    add     r3,r8
    ! SCU: mask every interrupt, read the status
    mov.l   .Lims,r1
    mov.l   .Lall,r2
    mov.l   r2,@r1
    mov.l   @(4,r1),r3
    add     r3,r10
    ! SMPC status flag
    mov.l   .Lsf,r1
    mov.b   @r1,r0
    add     r0,r11

    ! call sm, rewrite its first instruction, call it again
    bsr     sm
    nop
    add     r0,r8
    mov.l   .Lsm,r1
    mov.w   .Lnewop,r2
    mov.w   r2,@r1
    bsr     sm
    nop
    add     r0,r8
    sleep

f_outer:
    sts.l   pr,@-r15
    bsr     f_leaf
    nop
    bsr     f_leaf
    add     r4,r8
    lds.l   @r15+,pr
    rts
    nop
f_leaf:
    add     #3,r8
    rts
    rotl    r8

g_tail:
    add     r4,r8
    bra     f_leaf
    nop

n_body:
    add     r4,r8
    dt      r4
n_entry:
    cmp/pl  r4
    bt      n_body
    rts
    nop

f_long:
    .rept 48
    add     #1,r8
    .endr
    rts
    nop

handler:
    mov     #42,r0
    rte
    nop

sm:
    mov     #1,r0
    rts
    nop

    .align 2
.Lstack:    .long 0x0600F000
.Lvbr:      .long 0x06038000
.Lvector:   .long 0x06038000 + 4 * 32
.Lhandler:  .long handler
.Lneg:      .long n_entry
.Ldvsr:     .long 0xFFFFFF00
.Ldividend: .long 1000001
.Lims:      .long 0x25FE00A0
.Lall:      .long 0x0000BFFF
.Lsf:       .long 0x20100063
.Lsm:       .long sm
.Lcount:    .word 1000
.Lnewop:    .word 0xE002
