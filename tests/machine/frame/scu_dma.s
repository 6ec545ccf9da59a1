! Master: moves 256 bytes from high work RAM (0x06010000) to low work RAM
! (0x00200000) with an SCU level-0 DMA started by its DnEN bit, and counts the
! level-0 DMA end interrupt (vector 0x4B) in the word at 0x06000820.
        .text
start:
        mov.l   vbr_base, r0
        ldc     r0, vbr
        mov.l   vector4b, r2
        mov.l   handler_addr, r1
        mov.l   r1, @r2
        mov     #0, r0
        ldc     r0, sr
        mova    writes, r0
        mov     r0, r1
        mov     #7, r2
next:   mov.l   @r1+, r3
        mov.l   @r1+, r4
        mov.l   r4, @r3
        dt      r2
        bf      next
loop:   bra     loop
        nop

handler:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   flag_addr, r0
        mov.l   @r0, r1
        add     #1, r1
        mov.l   r1, @r0
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

        .align  2
vbr_base:       .long   0x06000000
vector4b:       .long   0x0600012C
handler_addr:   .long   handler
flag_addr:      .long   0x06000820
! (SCU register, value) pairs, written in order; the last starts the transfer.
writes:
        .long   0x25FE0000, 0x06010000  ! D0R source
        .long   0x25FE0004, 0x00200000  ! D0W destination
        .long   0x25FE0008, 0x00000100  ! D0C 256 bytes
        .long   0x25FE000C, 0x00000101  ! D0AD read add 4, write add 2
        .long   0x25FE0014, 0x00000007  ! D0MD direct, started by DnEN
        .long   0x25FE00A0, 0x0000F7FF  ! IMS: level-0 DMA end only
        .long   0x25FE0010, 0x00000101  ! D0EN enable and start
