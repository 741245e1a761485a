# The ways into the program from outside the main flow, and the calls out of
# it that C++ cannot make itself.
#
# An interrupt can come while DOS, the BIOS or a child program runs, on their
# stack and with their segments. Each handler therefore enters through a slot
# of its own that switches to the program's segment and to a stack of the
# slot's own, and calls the C++ handler. A slot never runs twice at once: the
# serial handler's IRQ stays blocked until its end of interrupt, written with
# interrupts disabled right before the return, and the other handlers keep
# interrupts disabled throughout. One saved stack pointer per slot is
# therefore enough, and slots can nest in each other.
#
# The handlers are plain C++ functions, and g++'s 16-bit code keeps the
# i386 convention: a function may change EAX, ECX, EDX and the flags, and
# gives back EBX, ESI, EDI and EBP whole (it pushes them with the
# operand-size prefix); it never loads GS, and the far accesses that borrow
# FS put it back. Keeping EAX, ECX and EDX alone would therefore do, and on
# a real 386 three pushes and pops cost 24 clocks less than PUSHAD and
# POPAD. Under DOSBox, which charges about one cycle an instruction whatever
# it does, they are four instructions more, and near the speed floor every
# instruction a byte shows: a 16 KiB burst at 9600 bps and cycles=fixed 150
# lost 1,020 bytes with the three pushes, 392 with PUSHAD (and 544 with
# PUSHAD and the stack switched in five moves). So the slot keeps them all,
# and saves its instructions on the switch: the slot's stack is loaded with
# one LSS, the interrupted one put back with another.
        .code16

        .macro  SLOT n
        .globl  DosSlot\n
DosSlot\n:
        # The interrupted SS:ESP, and the slot's own in one load.
        movl    %esp, %cs:SlotSaved+8*\n
        movw    %ss, %cs:SlotSaved+8*\n+4
        lssl    %cs:DosSlotTop+8*\n, %esp
        pushw   %ds
        pushw   %es
        pushal
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        calll   *%cs:DosSlotHandler+4*\n
        popal
        popw    %es
        popw    %ds
        lssl    %cs:SlotSaved+8*\n, %esp
        iret
        .endm

        # Room for the handler and for the timer and keyboard handlers (the
        # BIOS's and any resident program's) that may nest on it once the
        # serial handler has enabled interrupts.
        .set    SlotStackSize, 1024

        .text
        SLOT 0
        SLOT 1
        SLOT 2

# Critical errors (int 24h): the failing call fails, so a drive that is not
# ready is an error code for the caller, never a question on the screen.
# Fail exists from DOS 3.1 on and only where the call allows it; otherwise
# Ignore, where allowed; otherwise Fail, which DOS then takes as an abort.
        .globl  DosCriticalError
DosCriticalError:
        movb    $3, %al
        testb   $0x08, %ah
        jnz     1f
        testb   $0x20, %ah
        jz      1f
        movb    $0, %al
1:      iret

# What a C++ caller keeps across a call (gcc's EBX, ESI, EDI, EBP, and the
# segments it takes as fixed), kept on the stack: 20 bytes, so the first
# argument is at 24(%esp) after them.
        .macro  KEEP_CALLERS
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        .endm
        .macro  BACK_TO_CALLER
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
        .endm

# void DosCall(Registers* R), and the same for the BIOS services: loads AX,
# BX, CX, DX, SI, DI, DS and ES from R, calls the service, and stores them
# back with the flags. R is reached through EBP, which addresses the stack
# segment, our own, so DS can be loaded for the call.
        .macro  SERVICE name, number
        .globl  \name
\name:
        KEEP_CALLERS
        movl    24(%esp), %ebp
        movw    (%ebp), %ax
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        movw    14(%ebp), %es
        movw    12(%ebp), %ds
        int     $\number
        movw    %ax, (%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        movw    %ds, 12(%ebp)
        movw    %es, 14(%ebp)
        pushfw
        popw    16(%ebp)
        BACK_TO_CALLER
        .endm

        SERVICE DosCall, 0x21
        SERVICE KeyboardCall, 0x16
        SERVICE TimerCall, 0x1A
        SERVICE MultiplexCall, 0x2F

# uint16_t DosExec(const char* Path, const void* Block): EXEC (4B00h) of
# Path with the parameter block Block; 0, or the system's error code. Early
# DOS versions return from EXEC with every register lost, the stack pointer
# too, so it is kept in our own segment and everything else on the stack.
        .globl  DosExec
DosExec:
        KEEP_CALLERS
        movl    24(%esp), %edx
        movl    28(%esp), %ebx
        movw    %ss, %cs:ExecSs
        movl    %esp, %cs:ExecEsp
        pushw   %ds
        popw    %es
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs:ExecSs, %ss
        movl    %cs:ExecEsp, %esp
        sti
        jc      1f
        xorw    %ax, %ax
1:      movzwl  %ax, %eax
        BACK_TO_CALLER

        .data
        .globl  DosSlotHandler
        .balign 4
DosSlotHandler: .long 0, 0, 0
# The top of each slot's stack as a far pointer (offset, segment), the
# segment set when the slot gets its handler; and the interrupted SS:ESP.
        .globl  DosSlotTop
DosSlotTop:     .long SlotStack+1*SlotStackSize
                .word 0, 0
                .long SlotStack+2*SlotStackSize
                .word 0, 0
                .long SlotStack+3*SlotStackSize
                .word 0, 0
SlotSaved:      .long 0, 0, 0, 0, 0, 0
ExecEsp:        .long 0
ExecSs:         .word 0

        .bss
        .balign 16
SlotStack:      .skip 3*SlotStackSize

        .section .note.GNU-stack, "", @progbits
