// Lines for standard output on a console, written by a thread of their own: a console write is a
// round trip to the console's host, and the first waits for the host to be ready, so the caller goes
// on while its lines are written, those that wait going out together in one write.
#pragma once
#include <windows.h>

// Starts the writer of the handle when it is a character device (a console); false otherwise.
bool ConsoleLinesStart(HANDLE out);
// Queues the line (without its line end); false when no writer is started.
bool ConsoleLinesAdd(const char* line);
// Returns once every queued line is written (before anything else writes to standard output, and at
// the end).
void ConsoleLinesDrain();
