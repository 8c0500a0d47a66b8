// Stand-in for the print style dialog, which this build does not contain: each takes its callers' arguments,
// does nothing and gives the fixed result its callers rely on.
#include "common/settings.h"

// ChoosePrintStyle: there is no print style dialog yet.
void ChoosePrintStyle(HWND) {}
