/* The logic's module state in one place, between two symbols, added to the
   linker's own script (logic_state.h puts the variables there). */
SECTIONS
{
  ringmate_logic_state : ALIGN(64)
  {
    __ringmate_logic_state_begin = .;
    KEEP(*(ringmate.logic.data))
    KEEP(*(ringmate.logic.bss))
    __ringmate_logic_state_end = .;
  }
}
INSERT AFTER .data;
