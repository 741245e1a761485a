// The Linux machine's own start-up, exactly as the program runs it, under
// another name: the contract suite calls it in a child process, and it ends
// by calling the suite's ProgramEntry.
#define main RingmateHostMain
#include "platform/host/main.cpp"
