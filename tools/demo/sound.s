| The demo disc's sound program, run by the 68000 from sound RAM address 0:
| writes one period of a square wave (100 samples) and keys slot 0 looping it
| at 22,050 x (1 + 1019/1024) samples a second: 440 Hz.
        .include "m68k_start.inc"
        .equ    WAVE, 0x1000
        .equ    SLOT0, 0x100000

        VECTOR_TABLE 0x7F000, start
        CODE
start:
        lea     WAVE, %a0
        moveq   #49, %d0
1:      move.w  #0x3000, (%a0)+
        dbra    %d0, 1b
        moveq   #49, %d0
2:      move.w  #-0x3000, (%a0)+
        dbra    %d0, 2b

        lea     SLOT0, %a0
        move.w  #0x000F, 0x400(%a0)     | master volume
        move.w  #WAVE, 0x02(%a0)        | start address, low 16 bits
        move.w  #0, 0x04(%a0)           | loop start
        move.w  #100, 0x06(%a0)         | loop end: one period
        move.w  #0x001F, 0x08(%a0)      | fastest attack, no decay
        move.w  #0x001F, 0x0A(%a0)      | fastest release
        move.w  #0, 0x0C(%a0)           | total level: loudest
        move.w  #0x7BFB, 0x10(%a0)      | octave -1, pitch 1019
        move.w  #0xE000, 0x16(%a0)      | direct level 7, centre
        move.w  #0x1820, 0x00(%a0)      | forward loop, key on, execute
spin:
        bra.s   spin
