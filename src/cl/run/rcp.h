// Run control parameters (RCPs): the entries of the RCP parameter record and the words of an
// EXPORT= request.
#pragma once
#include <cstdint>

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
