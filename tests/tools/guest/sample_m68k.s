| A few 68000 instructions with well-known encodings.
        .text
start:
        moveq   #1, %d0         | 7001
        add.w   %d0, %d1        | D240
        bra.s   start           | 60FA
        nop                     | 4E71
        rts                     | 4E75
