| A small sound driver: it writes a square wave into sound RAM, plays it on
| voice 0 at half a sample per output sample (a period of 64 samples), counts
| timer-A interrupts in the long word at 0x7000 and idles with STOP.
        .include "m68k_start.inc"

        .text
        VECTOR_TABLE 0x7F000, start
        AUTOVECTOR 5, on_timer

        CODE
start:  SQUARE_WAVE 0x8000

        lea     0x100000, %a0           | slot 0's registers
        move.w  #0x0020, (%a0)          | forward loop, 16-bit samples
        move.w  #0x8000, 2(%a0)         | start address
        move.w  #0, 4(%a0)              | loop start
        move.w  #32, 6(%a0)             | loop end
        move.w  #31, 8(%a0)             | attack rate 31
        move.w  #0xBC00, 10(%a0)        | envelope bypass, key scaling off
        move.w  #0x0100, 12(%a0)        | no attenuation
        move.w  #0x7800, 16(%a0)        | octave -1
        move.w  #0xE000, 22(%a0)        | direct level 7, centre
        move.w  #0x000F, 0x100400       | master volume 15
        move.w  #0x0180, 0x100418       | timer A: a tick every 2 samples, from 0x80
        move.w  #0x0040, 0x100424       | timer A at level 5 (bits 0 and 2)
        move.w  #0x0040, 0x100428
        move.w  #0x0040, 0x10041E       | enable timer A
        move.w  #0x1820, (%a0)          | key on, execute
        move.w  #0x2000, %sr            | interrupts on
idle:   stop    #0x2000
        bra.s   idle

on_timer:
        addq.l  #1, 0x7000
        move.w  #0x0040, 0x100422       | acknowledge timer A
        rte
