// Faults of the compiled code, and the reset of the truth and operator stacks.
#pragma once

// Program error 433 with a label, then the fault report.
void ProgramError(const char* label);
// The fault report: the counts read so far and the faulty position; the stage ends.
void txFault();
// Program error 433 with a label: TXC_FAULT.
int txCodeFault(const char* label);
void txResetStacks();
