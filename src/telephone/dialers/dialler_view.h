// What the diallers show in the data window: the dialler status field and the message field. The
// window sets the hooks when it is made; the texts shown last are kept for whoever asks.
#pragma once
#include <windows.h>

#include "records/session.h"

struct DiallerView {
    void (*pfnStatus)(DDS* dds, const char* text);  // shows and repaints the dialler status field
    void (*pfnMessage)(DDS* dds, const char* text); // shows a line in the message field
};
extern DiallerView diallerView;

// Shows the text in the dialler status field.
void DiallerViewStatus(DDS* dds, const char* text);
void DiallerViewMessage(DDS* dds, const char* text);
// The texts shown last.
const char* DiallerStatusText();
const char* DiallerMessageText();
