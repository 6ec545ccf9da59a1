! Master: moves 256 bytes from high work RAM (0x06010000) to low work RAM
! (0x00200000) with an SCU level-0 DMA started by its DnEN bit, and counts the
! level-0 DMA end interrupt (vector 0x4B) in the word at 0x06000820.
        .include "sh2_start.inc"

        .text
start:
        SET_VBR 0x06000000
        WRITE_PAIRS vectors, vectors_end
        SET_SR  0
        WRITE_PAIRS writes, writes_end
        SPIN

handler:
        COUNTING_HANDLER 0x06000820

        .align  2
vectors:
        VECTOR  0x06000000, 0x4B, handler
vectors_end:
! (SCU register, value) pairs, written in order; the last starts the transfer.
writes:
        .long   0x25FE0000, 0x06010000  ! D0R source
        .long   0x25FE0004, 0x00200000  ! D0W destination
        .long   0x25FE0008, 0x00000100  ! D0C 256 bytes
        .long   0x25FE000C, 0x00000101  ! D0AD read add 4, write add 2
        .long   0x25FE0014, 0x00000007  ! D0MD direct, started by DnEN
        .long   0x25FE00A0, 0x0000F7FF  ! IMS: level-0 DMA end only
        .long   0x25FE0010, 0x00000101  ! D0EN enable and start
writes_end:
