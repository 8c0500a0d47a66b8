// What the diallers show in the data window: the dialler status field and the message field, through
// the hooks of the session's call flow (DiallerView); the texts shown last are kept for whoever asks.
#pragma once
#include <windows.h>

#include "records/session.h"
#include "telephone/call_state.h"

// Shows the text in the dialler status field.
void DiallerViewStatus(DDS* dds, const char* text);
void DiallerViewMessage(DDS* dds, const char* text);
// The texts shown last.
const char* DiallerStatusText();
const char* DiallerMessageText();
