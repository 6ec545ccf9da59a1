! One block left for three others in turn through a jump table, and a block
! whose conditional branch is taken on alternate passes, so that the block
! after each of them changes from pass to pass. Ends on SLEEP.
    .text
start:
    mov     #0,r2
    mov     #90,r3
    mov     #0,r8
    mov.l   .Ltable,r9
.Lloop:
    mov     r8,r0
    mov.l   @(r0,r9),r1
    add     #4,r8
    jmp     @r1
    nop
.La:
    add     #1,r2
    bra     .Lnext
    shll    r2
.Lb:
    add     #3,r2
    bra     .Lnext
    xor     r3,r2
.Lc:
    mov     #0,r8
    add     #7,r2
.Lnext:
    mov     r3,r0
    tst     #1,r0
    bt      .Leven
    add     #5,r4
.Leven:
    add     r2,r4
    dt      r3
    bf      .Lloop
    sleep
    .align 2
.Ltable: .long .Ltargets
.Ltargets:
    .long   .La
    .long   .Lb
    .long   .Lc
