| The sound program of the save-state tests: a square wave on voice 0 whose
| pitch follows a count of timer-A interrupts (the handler starts the timer
| again from 0xC0, so one comes every 64 samples), kept in the long word at
| 0x7000, while the main loop counts its rounds at 0x7004.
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
        move.w  #0x00C0, 0x100418       | timer A: a tick every sample, from 0xC0
        move.w  #0x0040, 0x100424       | timer A at level 5 (bits 0 and 2)
        move.w  #0x0040, 0x100428
        move.w  #0x0040, 0x10041E       | enable timer A
        move.w  #0x1820, (%a0)          | key on, execute
        move.w  #0x2000, %sr            | interrupts on
loop:   addq.l  #1, 0x7004
        bra.s   loop

on_timer:
        move.l  %d0, -(%sp)
        addq.l  #1, 0x7000
        move.l  0x7000, %d0
        and.w   #0x3F, %d0
        lsl.w   #4, %d0
        or.w    #0x7800, %d0            | octave -1, pitch from the count
        move.w  %d0, 0x100010
        move.w  #0x00C0, 0x100418       | timer A from 0xC0 again
        move.w  #0x0040, 0x100422       | acknowledge timer A
        move.l  (%sp)+, %d0
        rte
