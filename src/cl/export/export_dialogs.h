// The export dialogs EXPDATABOX (type of export and options) and EXPDTVBOX (DTV file usage), and
// the rules they follow.
#pragma once
#include <windows.h>

#include "cl/export/excomm.h"

// The type and version a type button of EXPDATABOX stands for; false for another control.
bool ExportButtonTypeCL(int id, int32_t* type, int32_t* version);
// The button of a type and version (0 when none).
int ExportTypeButtonCL(int type, int version);

// Which options a type allows with the DTV usage.
struct EXPORTOPTIONS {
    bool spread, oneColumn, maxSizes;
};
EXPORTOPTIONS ExportOptionsAllowedCL(int type, int version, int dtvUsage);

// The boxes of EXPDATABOX when OK is pressed.
struct EXPORTCHOICE {
    int button; // the checked type button
    bool lower, spread, oneColumn, maxSizes;
};
// Takes the choice into the work area: requested type, version, options, measuring and DTV usage.
void ExportApplyChoiceCL(EXCOMM* ex, const EXPORTCHOICE& choice);

// The export dialog: leaves the requested type (0 when cancelled) and options in the work area.
void ExportDialogCL(HWND owner, EXCOMM* ex);

INT_PTR CALLBACK ExpData(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ExpDtv(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
