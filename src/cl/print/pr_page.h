// The print area, a part's formats and messages, the page buffer and the print files, and the print codes
// (the table's special texts) that the page heads and footers compose.
#pragma once
#include <string>

#include "cl/print/pr_comm.h"

// The print area of the running phase (null outside it).
PrComm* PR_Area();
// Makes pc the print area of the running phase (null when it ends).
void PR_SetArea(PrComm* pc);

// Per-table messages: -1 counts a warning, -2 an error, other numbers CL message n with text.
void PR_TableMessage(PrComm* pc, PrPart* part, int n, const char* text);
// Format n (FMT_*) of a part.
int PR_Format(const PrPart* part, int n);
// Format n as a character; fallback when it is 0.
wchar_t PR_FormatChar(const PrPart* part, int n, wchar_t fallback);
// A part's sizes and formats: the phase defaults, the table's own formats and those of its first column
// and row items.
void PR_LoadTableFormats(PrComm* pc, PrPart* part);

// Serves waiting window messages; returns the run's stop flag.
int PR_CheckStop(PrComm* pc);

// Type 1 opens the tables file (new, once), other types close it; 0, or -1 when it cannot be made.
int PR_OpenPrintFile(PrComm* pc, int type);
void PR_WriteOut(PrComm* pc, const std::wstring& text); // raw text to the current output file
// Places composed lines [first, first + count) in the page buffer, justified in width from offset, and
// writes each unless it joins the next (J+).
void PR_EmitLine(PrComm* pc, const PrPart* part, int first, int count, int width, int offset);
// Writes the page buffer as one line (underlines by the print style) and clears it; counts the line.
void PR_FlushPage(PrComm* pc, const PrPart* part);
// Writes an empty line, or n of them; each counts.
void PR_WriteBlankLine(PrComm* pc, const PrPart* part);
void PR_SkipLines(PrComm* pc, const PrPart* part, int n);
// Centres the composed lines that have no justification of their own.
void PR_CentreLines(PrComm* pc);
// Blanks the page buffer and its attributes; no line is held.
void PR_ClearPage(PrComm* pc);
// Puts length characters of text in the page buffer from column on (columns 1 to the page width).
void PR_PlaceText(PrComm* pc, int column, const wchar_t* text, int length);
// The table's entry in the contents file (type 1; the file is made with the first), or type 2: the
// contents file closed.
void PR_ContentsEntry(PrComm* pc, PrPart* part, int type);

// Composes the table's special text n (1 to 50) into the composer; returns the label position after it,
// 0 when the table has none.
int PR_RunPrintCode(PrComm* pc, PrPart* part, int n);
// The significance-level footnote with its levels and marker characters put in.
std::wstring PR_EditLevelFootnote(std::wstring text, const int levels[4], wchar_t sma, wchar_t smb);
