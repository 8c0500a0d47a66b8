// The table format settings (SETFMT) from the string table, and the engine's project defaults.
#include "cl/run/format_table.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "cl/run/cl_messages.h"
#include "common/numbers.h"

namespace {

enum : int {
    CL_FAULTY_FORMAT = 65,
    FORMAT_STRING_BASE = 54001,
    // Fixed positions, 0-based: name 0-2, type letter 4, phase 6-8, value 10-15 (a character or
    // logical value only at 15), and the skip flag at 17.
    LINE_COLUMNS = 18, // columns the loader reads
};

// Returns -1 so that a caller can report and fail in one statement.
int Faulty() {
    ReportErrorCL(GetFocus(), CL_FAULTY_FORMAT, "SETFMT", 6);
    return -1;
}

// First letters of the engine's record-key table: the program's table without P.
const int16_t kLetterTable1[26] = {-1, 102, 1, 101, 106, 5, 6,   0, -1, 0, 7, 104, 0,
                                   0,  108, 0, 4,   105, 2, 103, 0, 8,  0, 3, 107, 99};

} // namespace

int FormatLineCL(ADS* ads, int f, const wchar_t* line, int unitext) {
    wchar_t text[LINE_COLUMNS + 1];
    // Text past column 18 is ignored and a shorter line is padded with blanks, so every fixed
    // index below reads a defined character.
    size_t length = wcsnlen(line, LINE_COLUMNS);
    wmemcpy(text, line, length);
    wmemset(text + length, L' ', LINE_COLUMNS - length);
    text[LINE_COLUMNS] = 0;
    // Leaves before anything is stored, so the setting keeps what the caller put there.
    if (text[17] == L'N') return 1;
    int16_t type = 0;
    int16_t value = 0;
    switch (text[4]) {
    case L'N': {
        char number[8];
        for (int i = 0; i < 6; ++i)
            number[i] = (char)text[10 + i];
        number[6] = 0;
        type = SETFMT_NUMERIC;
        // atoi skips leading blanks and stops at the first non-digit: "    12" gives 12, and six
        // blanks give 0.
        value = (int16_t)atoi(number);
        break;
    }
    case L'C': {
        // The character as the run reads texts: UTF-8 under UNITEXT, else (and always for the
        // delimiters) its locale byte.
        bool delimiter = (f >= 13 && f <= 17) || f == 26;
        char bytes[8] = "";
        // Converts a single UTF-16 unit, at most 3 bytes in UTF-8. A failed conversion returns 0
        // and leaves bytes empty.
        int n = WideCharToMultiByte(unitext && !delimiter ? CP_UTF8 : CP_ACP, 0, text + 15, 1, bytes,
                                    sizeof bytes - 1, nullptr, nullptr);
        bytes[n > 0 ? n : 0] = 0;
        type = SETFMT_CHARACTER;
        value = (int16_t)FormatCharFromText(unitext, f, bytes);
        break;
    }
    case L'L':
        type = SETFMT_LOGICAL;
        value = text[15] == L'T' ? 1 : 0;
        break;
    default:
        return Faulty();
    }
    // Three characters per setting without a terminator: setting 2 fills indexes 6 to 8.
    for (int i = 0; i < 3; ++i) {
        ads->cSetfmtName[3 * f + i] = (char)text[i];
        ads->cSetfmtPhase[3 * f + i] = (char)text[6 + i];
    }
    ads->nSetfmtType[f] = type;
    ads->nSetfmtValue[f] = value;
    // Tested after storing, so a character setting reported here keeps its name, phase and type
    // with value 0.
    if (type == SETFMT_CHARACTER && value == 0) return Faulty();
    return 0;
}

void LoadFormatTableCL() {
    ADS* ads = lpads;
    if (ads == nullptr) return;
    clvars* run = CurrentRunCL(ads);
    int unitext = run != nullptr ? run->bUnitext : ads->bUnitext;
    HINSTANCE module =
        run != nullptr && run->hResInstance != nullptr ? run->hResInstance : GetModuleHandleA(nullptr);
    // Cleared first because skipped and faulty lines may store nothing; those settings then show
    // type 0 and blank names.
    memset(ads->nSetfmtValue, 0, sizeof ads->nSetfmtValue);
    memset(ads->nSetfmtType, 0, sizeof ads->nSetfmtType);
    memset(ads->cSetfmtName, ' ', sizeof ads->cSetfmtName);
    memset(ads->cSetfmtPhase, ' ', sizeof ads->cSetfmtPhase);
    for (int f = 0; f < SETFMT_COUNT; ++f) {
        wchar_t line[300];
        // Setting f has string 54001 + f, so setting 13 is string 54014. The first missing or
        // empty string ends the load, with earlier settings kept.
        if (LoadStringW(module, FORMAT_STRING_BASE + f, line, 300) <= 0) {
            Faulty();
            return;
        }
        // The result is dropped on purpose of the loop: a faulty line is reported inside, and the
        // next settings still load.
        FormatLineCL(ads, f, line, unitext);
    }
}

void SetGlobalDefaultsCL() {
    ADS* ads = lpads;
    if (ads == nullptr) return;
    // The size comes from the destination, so each source table must be at least as large as its
    // field.
    memcpy(ads->nLineCodeFirst, kLetterTable1, sizeof ads->nLineCodeFirst);
    memcpy(ads->nLineCodeC, kLineCodeC, sizeof ads->nLineCodeC);
    memcpy(ads->nLineCodeK, kLineCodeK, sizeof ads->nLineCodeK);
    strcpy(ads->szCodeOrder, "1234567890");
    const int32_t page[PAGE_SETTING_COUNT] = {78, 62, 1, 120, 46, 5, 0};
    memcpy(ads->nPage, page, sizeof page);
    ads->nJobLocation = ads->nSerialLocation = ads->nSerialWidth = 0;
    ads->nCardLocation = ads->nCardWidth = 0;
    memset(ads->nCardType, 0, sizeof ads->nCardType);
    ads->nInfoLines = 0;
    // Only element 1 is reset; the other elements keep their values.
    ads->nExecShort[1] = 0;
    memset(ads->cSwitch, ' ', sizeof ads->cSwitch);
}
