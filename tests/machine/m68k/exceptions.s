| Vector table, exception handlers and a return into user mode. Each handler
| logs an 8-byte record: vector number (word), stacked PC (long), stacked SR
| (word). Illegal and line A/F handlers step the stacked PC over the opcode.
        .text
        .long   0x8000                  | 0: supervisor stack
        .long   start                   | 1: reset PC
        .long   0, 0                    | 2, 3
        .long   on_illegal              | 4
        .long   on_zero_divide          | 5
        .long   on_chk                  | 6
        .long   0, 0, 0                 | 7, 8, 9
        .long   on_line_a               | 10
        .long   on_line_f               | 11
        .fill   23, 4, 0                | 12-34
        .long   on_trap3                | 35: TRAP #3
        .fill   11, 4, 0                | 36-46
        .long   on_trap15               | 47: TRAP #15

        .org    0x100
start:  move.l  #log, logp
        bra.w   b1

        .org    0x200
b1:     trap    #3                      | 0x200
        bra.w   b2

        .org    0x210
b2:     move.w  #5, %d0                 | 0x210
        chk     #4, %d0                 | 0x214
        bra.w   b3

        .org    0x220
b3:     moveq   #0, %d1                 | 0x220
        divu    %d1, %d0                | 0x222
        bra.w   b4

        .org    0x230
b4:     illegal                         | 0x230
        moveq   #1, %d6                 | 0x232
        .word   0xA123                  | 0x234
        .word   0xF456                  | 0x236
        bra.w   b5

        .org    0x240
b5:     move.l  #0x6000, %a0
        move.l  %a0, %usp
        pea     user
        move.w  #0x0000, -(%sp)         | user mode, mask 0
        rte

        .org    0x300
user:   move.l  %sp, %d2                | 0x300
        moveq   #7, %d3                 | 0x302
        trap    #15                     | 0x304

        .org    0x400
on_illegal:     moveq   #4, %d7
                bra.s   record_skip
on_line_a:      moveq   #10, %d7
                bra.s   record_skip
on_line_f:      moveq   #11, %d7
                bra.s   record_skip
on_zero_divide: moveq   #5, %d7
                bra.s   record
on_chk:         moveq   #6, %d7
                bra.s   record
on_trap3:       moveq   #35, %d7
                bra.s   record
on_trap15:      moveq   #47, %d7
                bsr.s   log_it
                stop    #0x2700
record_skip:    bsr.s   log_it
                addq.l  #2, 2(%sp)
                rte
record:         bsr.s   log_it
                rte
| The frame lies above the return address: SR at 4(sp), PC at 6(sp).
log_it:         move.l  logp, %a5
                move.w  %d7, (%a5)+
                move.l  6(%sp), (%a5)+
                move.w  4(%sp), (%a5)+
                move.l  %a5, logp
                rts

        .org    0x500
logp:   .long   0
log:    .fill   64, 1, 0
