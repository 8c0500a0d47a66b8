// Export writers that plug into the export driver: SPSS and SAS, Quantum, the questionnaire-text
// and Corvane files, and the export dialog.
#pragma once
#include <windows.h>

#include "cl/export/excomm.h"

// The export dialog: leaves the requested type (0 when cancelled) and options in the work area.
void ExportDialogCL(HWND owner, EXCOMM* ex);
void WriteSpssSasCL(HWND owner, EXCOMM* ex);
void WriteQuantumCL(HWND owner, EXCOMM* ex);
void WriteQuestionnaireTextCL(HWND owner, EXCOMM* ex);
