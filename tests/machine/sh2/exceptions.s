! Exceptions, interrupts and the DMA controller. Loaded at 0x06004000; VBR is
! 0x06000000 and the test fills the vector table.
        .text

! 0x000: TRAPA through the vector table and back with RTE (vector 0x20).
        .org    0x000
        mov     #1,r1
        trapa   #0x20
        mov     #3,r3
        sleep
        .org    0x020
        mov     #2,r2
        rte
        stc     sr,r4           ! slot of RTE: SR is already restored

! 0x040: LDC lowers the mask; the interrupt waits one more instruction.
        .org    0x040
        mov     #0,r0
        ldc     r0,sr
        mov     #1,r1           ! runs before the interrupt
        mov     #2,r2           ! the interrupt comes before this one
        sleep
        .org    0x060
        mov     #5,r5
        sleep

! 0x080: channel 0 copies 16 longs; its end interrupt (vector 0x70, level 10)
! comes right after the CHCR write.
        .org    0x080
        mov.l   dmac,r1
        mov.l   source,r0
        mov.l   r0,@(0,r1)      ! SAR0
        mov.l   destination,r0
        mov.l   r0,@(4,r1)      ! DAR0
        mov     #16,r0
        mov.l   r0,@(8,r1)      ! TCR0
        mov     #0x70,r0
        mov.l   r0,@(32,r1)     ! VCRDMA0
        mov.l   ipra,r2
        mov.w   ipra_value,r0
        mov.w   r0,@r2          ! IPRA: DMA level 10
        mov     #1,r0
        mov.l   r0,@(48,r1)     ! DMAOR: DME
        mov.l   chcr,r0
        mov.l   r0,@(12,r1)     ! CHCR0: runs the transfer
        mov     #1,r9           ! the interrupt comes before this one
        sleep
        .align  2
dmac:   .long   0xFFFFFF80
source: .long   0x06008000
destination:
        .long   0x06009000
ipra:   .long   0xFFFFFEE2
chcr:   .long   0x00005805      ! destination and source increment, longs, IE, DE
ipra_value:
        .word   0x0A00
        .org    0x100
        mov     #7,r8
        sleep
