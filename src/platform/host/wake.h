// The main flow's wake-ups from the lines' threads.
#pragma once

namespace Host {

// Made once, at start, before any line opens.
void SetUpWake();
// Written when something the main flow waits for may have come while it
// sleeps: a batch of received bytes, a line gone.
int WakeFd();
void WakeMain();
// From a line's thread, after it handed the UART one or more bytes: wakes
// the main flow if it sleeps, once however many batches come meanwhile.
void BatchDelivered();
// On the main thread, just before it sleeps on WakeFd: false when a batch
// came since MainAwake (the pass that called Idle may have missed it), and
// then it must not sleep. MainAwake once it is up again.
bool MainMaySleep();
void MainAwake();

}  // namespace Host
