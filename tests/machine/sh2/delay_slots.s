! Delayed branches and their slots. Loaded at 0x06004000; each scenario starts
! at its own offset and ends on a SLEEP. R7 stays 0 unless a wrong path runs.
        .text

! 0x000: BRA with an instruction in its slot.
        .org    0x000
        mov     #1,r0
        bra     1f
        mov     #2,r1           ! slot: runs
        mov     #99,r7          ! skipped
1:      mov     #4,r3
        sleep

! 0x040: BSR and RTS with slots, then JSR.
        .org    0x040
        bsr     sub_a
        mov     #5,r1           ! slot of BSR
        mov     #6,r2           ! where RTS returns
        mov.l   sub_b_addr,r4
        jsr     @r4
        mov     #7,r3           ! slot of JSR
        sleep
sub_a:  rts
        add     #10,r1          ! slot of RTS
sub_b:  rts
        mov     #8,r5
        .align  2
sub_b_addr:
        .long   sub_b

! 0x100: BT/S and BF/S, taken and not taken.
        .org    0x100
        sett
        bt/s    1f              ! taken: the slot runs, then 1f
        mov     #1,r1
        mov     #99,r7
1:      bf/s    2f              ! not taken: the next instruction is no slot
        mov     #2,r2
        clrt
        bf/s    3f              ! taken
        mov     #3,r3
        mov     #98,r7
2:      mov     #97,r7
        sleep
3:      bt/s    2b              ! not taken
        mov     #4,r4
        sleep

! 0x180: PC-relative forms in a slot read from the branch target + 2.
        .org    0x180
        bra     d1
        .word   0xD101          ! mov.l @(4,pc),r1 in the slot: reads 0x1A4
        .org    0x188
        .long   0xBAD0BAD0      ! what the slot's own PC + 4 would read
        .org    0x1A0
d1:     bra     d2
        .word   0xC702          ! mova @(8,pc),r0 in the slot: r0 = 0x1C0 + 8
        .long   0x600DF00D      ! 0x1A4
        .org    0x1C0
d2:     sleep

! 0x200: a BRA in the slot of a BRA. Its displacement counts from the first
! branch's target + 2 (0x222), so it goes to 0x240; the instruction at the
! first target is its slot.
        .org    0x200
        bra     e1
        .word   0xA00F          ! bra 0x222 + 2 * 15 = 0x240
        mov     #99,r7
        .org    0x220
e1:     mov     #1,r1           ! slot of the second BRA
        mov     #98,r7
        mov     #97,r7          ! 0x224: where its own PC + 4 would lead
        sleep
        .org    0x240
        mov     #2,r2
        sleep

! 0x280: a BSR in a slot returns behind the first branch's target.
        .org    0x280
        bra     f1
        .word   0xB00F          ! bsr 0x2A2 + 2 * 15 = 0x2C0, PR = 0x2A2
        .org    0x2A0
f1:     mov     #1,r1           ! slot of the BSR
        mov     #2,r2           ! where RTS returns
        sleep
        .org    0x2C0
        rts
        mov     #3,r3

! 0x300: an undefined opcode in a slot.
        .org    0x300
        bra     1f
        .word   0xFFFF
        mov     #99,r7
1:      mov     #98,r7
        sleep

! 0x320: an undefined opcode outside a slot.
        .org    0x320
        mov     #1,r1
        .word   0xFFFF
        sleep

! 0x380: handlers for vectors 4 and 6.
        .org    0x380
        mov     #4,r6
        sleep
        .org    0x3A0
        mov     #6,r6
        sleep

! 0x3C0: SLEEP, then what runs after an interrupt's return.
        .org    0x3C0
        mov     #1,r1
        sleep
        mov     #2,r2
        sleep
! 0x3E0: interrupt handler: returns with RTE.
        .org    0x3E0
        mov     #5,r5
        rte
        nop
