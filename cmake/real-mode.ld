/* One 64 KiB segment, code first at 0x100 after the program segment prefix,
   as a .COM program is loaded. */
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text   : { *(.text.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data   : { *(.data .data.*) }
  .bss    : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
