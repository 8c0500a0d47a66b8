// The TCP dialler client: every message goes on a connection of its own to the dialler server named
// by the project's dialler host and port. The data-window calls are in telephone/dialers.h.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include "records/session.h"

// Looks the host and port up, connects to the first address that accepts and sets the receive
// time-out; 0, or -1 after its box.
int DiallerOpen(HWND hwnd, DDS* dds, int timeoutSeconds);
// Sends the text as UTF-8 on the open connection; -1 after its box (the connection is then closed).
int DiallerSendText(HWND hwnd, DDS* dds, const char* text);
void DiallerCloseSocket(DDS* dds);
// Asks the dialler for a call and waits for the number it dialled; 0, or -1 after its box.
int DiallerReady(HWND hwnd, DDS* dds, char* number, int size);
void DiallerStatus(HWND hwnd, DDS* dds, const char* text);

// Reads one reply: until it ends with a comma after its first field, the receive time-out passes,
// the peer closes or 500 bytes came. 0 with a reply, 1 when the time-out passed with nothing read,
// 2 when the peer closed with nothing sent, -1 on any other error (its number in *error).
int DiallerReceive(SOCKET s, char* reply, int size, int* error);
