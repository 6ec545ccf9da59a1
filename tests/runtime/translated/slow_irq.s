! Interrupts raised by writes through the slow path: the divider, with its
! overflow interrupt on, divides by zero. The handler logs R5, which the code
! after each write counts up, so the log shows where each interrupt came in:
! right after the write inside a block, or, for a write in a delay slot, after
! the branch at its target. Ends on SLEEP.
    .text
start:
    mov.l   .Lvbr,r0
    ldc     r0,vbr
    mov.l   .Lhandler,r1
    mov.l   .Lvector,r2
    mov.l   r1,@r2
    mov.l   .Llog,r12
    mov.l   .Ldvsr,r1
    mov     #0,r0
    mov.l   r0,@r1          ! DVSR = 0: every division overflows
    mov     #64,r0
    mov.l   r0,@(12,r1)     ! VCRDIV: vector 64
    mov     #2,r0
    mov.l   r0,@(8,r1)      ! DVCR: the overflow interrupt on
    mov.l   .Lipra,r2
    mov.w   .Llevel,r0
    mov.w   r0,@r2          ! IPRA: the divider at level 5
    mov     #0,r5
    mov     #0,r6
    mov     #8,r9
    ldc     r5,sr           ! every level let in
.Lloop:
    mov.l   r9,@(4,r1)      ! DVDNT: the interrupt comes in after this
    add     #1,r5
    add     r5,r6
    dt      r9
    bf      .Lloop

    mov     #4,r9
.Lslots:
    add     #1,r5
    bra     .Lnext
    mov.l   r9,@(4,r1)      ! in the slot: the interrupt comes in at .Lnext
.Lnext:
    add     #16,r5
    dt      r9
    bf      .Lslots
    sleep

handler:
    mov.l   r5,@r12
    add     #4,r12
    mov.l   r0,@-r15
    mov     #2,r0
    mov.l   r0,@(8,r1)      ! DVCR: the overflow flag cleared, the interrupt left on
    mov.l   @r15+,r0
    rte
    nop

    .align 2
.Lvbr:      .long 0x06078000
.Lvector:   .long 0x06078100
.Lhandler:  .long handler
.Llog:      .long 0x06078200
.Ldvsr:     .long 0xFFFFFF00
.Lipra:     .long 0xFFFFFEE2
.Llevel:    .word 0x5000
