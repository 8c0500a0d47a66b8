// Run control parameters (RCPs): the run start-up that reads them from the RCP text and the script's
// control section, the keyword parser that records them, and their application in the start-up and
// control steps of a run.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "cl/run/clvars.h"
#include "common/ads.h"

enum : int {
    RCP_ENTRIES = 81,
    RCP_TEXT = 2004,
    RCP_WORD_MAX = 2000, // characters of one word
};

// Entries of the RCP parameter record.
enum : int {
    RCP_ADDWRT = 2,
    RCP_DIS,
    RCP_RPT,
    RCP_PPINDB,
    RCP_WRITE,
    RCP_C_A,
    RCP_C_B,
    RCP_FIRSTPAGE,
    RCP_UNICODE,
    RCP_IDF,
    RCP_ITF,
    RCP_CARDCOLS,
    RCP_STEPS,
    RCP_OUTPUT,
    RCP_HERE,
    RCP_INTERACTIVE,
    RCP_NEWTAB,
    RCP_INTED,
    RCP_LST,
    RCP_XREF,
    RCP_INTPRT,
    RCP_UPC,
    RCP_INX,
    RCP_TOC,
    RCP_BIG,
    RCP_INFO,
    RCP_BRA,
    RCP_STRIPRPT,
    RCP_ADDTAB,
    RCP_TERSE,
    RCP_CC,
    RCP_PPONLY,
    RCP_CSV,
    RCP_TAB,
    RCP_MAXIDF,
    RCP_RPTLPP,
    RCP_RPTSPL,
    RCP_MAXPPOUT,
    RCP_LSUM,
    RCP_LOOP,
    RCP_PRINTITF,
    RCP_BRP,
    RCP_MAXREC,
    RCP_IC,
    RCP_CHARSET,
    RCP_STRIPLST,
    RCP_FIXEDREAD,
    RCP_UNDEFINED,
    RCP_PPINCSV,
    RCP_PUNCH_A, // PUNCH(A) to PUNCH(L): 51 to 62
    RCP_C_C = RCP_PUNCH_A + 12,
    RCP_C_D,
    RCP_XNOTTEMP,
    RCP_SHORTCHARTEST,
    RCP_OLDNAMES,
    RCP_MINSHOW,
    RCP_ADDINI,
    RCP_TIDY,
    RCP_OLDWQ,
    RCP_EXPORT,
    RCP_XTABML,
    RCP_CSVDATA,
    RCP_UNITEXT,
    RCP_MARKERSEP,
    RCP_BINARYDATA,
    RCP_ROUNDTOEVEN,
};
static_assert(RCP_PPINCSV == 50 && RCP_C_C == 63 && RCP_ROUNDTOEVEN == 78, "RCP entry order");

struct CLPENTRY {
    int32_t nState; // 0 not given, 1 given, -1 given with NO
    char szText[RCP_TEXT];
};
static_assert(sizeof(CLPENTRY) == 2008, "RCP entry");

// Export types of EXPORT= requests and the words of one request.
enum : int {
    EXPORT_WORD_TYPE = 0,
    EXPORT_WORD_VERSION = 1,
    EXPORT_WORD_DTV = 2, // 264 bytes of the DTV file name
    EXPORT_DTV_BYTES = 264,
};

// Start-up (step 1), control (step 2) or look-only (step 0) pass over the RCPs; 0 or -1.
int StartupCL(HWND owner, int step, const char* rcpText);
int CheckStopCL();
// Lists where the script's control section gives the keyword ("<script> line N: <keyword>"); nothing
// when the run's own RCP text gave it.
void ListRcpPlaceCL(const char* keyword);
void ShowRunTitleCL(HWND ignored, const char* text);

// Splits an RCP text into its words (blanks and '/' separate; double quotes keep both).
int SplitRCPWordsCL(const char* text, char*** words);
void FreeRCPWordsCL(char** words, int count);
// Splits a list value at each ';' (empty names kept).
std::vector<std::string> SplitRCPListCL(const std::string& value);

// 0 recorded or handled, 1 faulty (reported).
int RCPWordCL(HWND owner, int step, CLPENTRY* clp, const char* word);
// Decimal whole number of an RCP value: blanks, one sign, digits; clamped to 32 bits.
int32_t RCPNumberCL(const char* text);

int StartupRCPsCL(HWND owner, CLPENTRY* clp);
int LookRCPsCL(HWND owner, CLPENTRY* clp);
int ControlRCPsCL(HWND owner, CLPENTRY* clp);
int EchoRCPCL(HWND ignored, const CLPENTRY* clp, const char* label, int entry);
int EchoSettingCL(HWND ignored, const char* label, const char* text);
// Reads an EXPORT= value into the run's requests; 0 or -1 after run message 601 to 604.
int ExportRequestsCL(clvars* run, const char* value);

// Data and setup files of a run.
int CheckDataFileCL(HWND owner, const char* folder, const char* name);
int CheckSetupFileCL(HWND owner, int mode, const char* name);
int ChooseDataFileCL(HWND owner, const char* title, int mode, char* name, int size);
int ChooseOutputFileCL(HWND owner, const char* title, char* name, int size);
int ChooseSetupFileCL(HWND owner, const char* title, int mode, char* name, int size);
int DataFilesACL(HWND owner, const char* value);
int DataFilesBCL(HWND owner, const char* value);
int DataFileCCL(HWND owner, const char* value);
int DataFileDCL(HWND owner, const char* value);

// Table format settings and the run control box.
void LoadFormatTableCL();
// One line of the format table into setting f: 0 loaded, 1 left unloaded, -1 faulty (reported).
int FormatLineCL(ADS* ads, int f, const wchar_t* line, int unitext);
void SetGlobalDefaultsCL();
int RcpBoxCL();
INT_PTR CALLBACK RcpBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
