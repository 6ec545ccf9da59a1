! Master: counts V-blank-in interrupts (SCU vector 0x40) in the word at
! 0x06000800. Accepting an SCU interrupt masks every internal source again,
! so the handler writes IMS before it returns.
        .include "sh2_start.inc"
        .equ    IMS_VALUE, 0xFFFE       ! V-blank in only

        .text
start:
        SET_VBR 0x06000000
        WRITE_PAIRS setup, setup_end
        SET_SR  0
        SPIN

handler:
        COUNTING_HANDLER_IMS 0x06000800, IMS_VALUE

        .align  2
! (address, value) pairs, written in order.
setup:
        VECTOR  0x06000000, 0x40, handler
        .long   0x06000800, 0           ! the count
        .long   0x25FE00A0, IMS_VALUE
setup_end:
