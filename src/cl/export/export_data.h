// The data pass of the export: reads the records and writes the data file.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/export/excomm.h"

// 0, or -1 when the packed record does not fit the record (runs past W words or past the words read).
int UnpackIdfRecordCL(HWND owner, EXCOMM* ex, int32_t W, int32_t packedWords);
// 0 done, -1 the export ends (its message given).
int ExportDataPassCL(HWND owner, EXCOMM* ex);
void CompactExportFieldsCL(EXCOMM* ex);
// Frees the batches the measuring pass marked.
void FreeExportMarksCL(EXCOMM* ex);
// Starts the threads of the export's passes ahead of them (where it can).
void StartExportPassesCL(EXCOMM* ex);
// Lets the threads of the export's passes end while the export finishes (no pass follows).
void StopExportPassesCL(EXCOMM* ex);
// Ends the threads of the export's passes and frees their buffers.
void FreeExportPassesCL(EXCOMM* ex);
// A real rounded to decimals as RoundToText writes it, into out (48 bytes); the characters.
int ExportRealTextCL(double value, int decimals, char* out);
