// Faults of the compiled code, and the reset of the truth and operator stacks.
#pragma once

// Program error 433 with a label, then the fault report.
void ProgramError(const char* label);
// The report of faulty compiled code: lines and records read so far, the position and its
// instruction.
void txFault();
// Program error 433 with a label: TXC_FAULT.
int txCodeFault(const char* label);
// Empties the truth stack and leaves the operator stack at its base.
void txResetStacks();
