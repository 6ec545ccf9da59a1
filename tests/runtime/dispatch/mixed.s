! Runs through the paths the dispatcher treats apart: loops closed by BF and by
! BF/S in mid block, nested calls, code rewritten inside the running block and
! in a block already made, code copied into low work RAM and changed there,
! odd PCs, code outside the runtime's regions (VDP2 VRAM, set by the test) and
! in the ROM area (set by the test). Ends on SLEEP.
    .text
start:
    mov.l   .Lstack,r15
    mov     #0,r2
    mov     #10,r3
.Lloop1:
    add     r3,r2
    dt      r3
    bf      .Lloop1

    mov     #5,r4
.Lloop2:
    add     #3,r2
    dt      r4
    bf/s    .Lloop2
    shll    r2
    add     #1,r2

    mov     #3,r5
.Lcalls:
    bsr     f1
    mov     r5,r6
    dt      r5
    bf      .Lcalls

    ! rewrite the NOP two instructions ahead, inside this block
    mov.l   .Lpatch,r0
    mov.w   .Lnewop,r1
    mov.w   r1,@r0
    add     #1,r2
.Lpatchsite:
    nop
    add     r2,r8

    ! call g three times, rewriting its first instruction after each call
    mov     #3,r9
.Lsm:
    bsr     g
    nop
    mov.l   .Lgaddr,r0
    mov.w   @r0,r1
    add     #1,r1
    dt      r9
    bf/s    .Lsm
    mov.w   r1,@r0

    ! copy h into low work RAM, call it, change it, call it again
    mov.l   .Lhsrc,r1
    mov.l   .Llow,r3
    mov     #4,r4
.Lcopy:
    mov.w   @r1+,r0
    mov.w   r0,@r3
    dt      r4
    bf/s    .Lcopy
    add     #2,r3
    mov.l   .Llow,r0
    jsr     @r0
    nop
    mov.l   .Llow,r0
    mov.w   .Lhop,r1
    mov.w   r1,@r0
    jsr     @r0
    nop

    ! odd PCs: each instruction runs from the word below
    mov.l   .Lodd,r0
    jmp     @r0
    nop
    .align 2
.Loddcode:
    add     #2,r11
    add     #3,r11
    mov.l   .Lback,r0
    jmp     @r0
    nop
    .align 2
.Lback:
    .long   .Lresume
.Lresume:
    mov.l   .Lvram,r0
    jsr     @r0
    nop
    mov.l   .Lrom,r0
    jsr     @r0
    nop
    stc     sr,r13
    sleep

f1:
    sts.l   pr,@-r15
    mov.l   .Lf2,r0
    jsr     @r0
    add     r6,r2
    lds.l   @r15+,pr
    rts
    add     #1,r2
f2:
    add     r2,r7
    rts
    xor     r7,r2
g:
    add     #1,r10
    rts
    nop
h:
    add     #5,r12
    rts
    add     r12,r14
    nop

    .align 2
.Lstack: .long 0x0600F000
.Lpatch: .long .Lpatchsite
.Lgaddr: .long g
.Lhsrc:  .long h
.Llow:   .long 0x00200100
.Lodd:   .long .Loddcode + 1
.Lvram:  .long 0x25E00000
.Lrom:   .long 0x00001000
.Lf2:    .long f2
.Lnewop: .word 0x7207
.Lhop:   .word 0x7C40
