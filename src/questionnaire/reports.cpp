// View files and the questionnaire reports: global settings and the list of entries.
#include "questionnaire/reports.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/paths.h"
#include "common/settings.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "common/output_view.h"
#include "common/program.h"

namespace {

// One report at a time for the whole program.
HANDLE hReport = INVALID_HANDLE_VALUE;
char szReportPath[261] = "";
// Set when the view file cannot be created or a write is given up. From then on ReportLine returns
// -1 without asking the operator again, until the next start with n = -1 clears it.
bool bReportFailed = false;

// Limit in characters without the line end: ReportLine cuts the text first and then adds CR LF, so
// a written line has at most 5002 bytes.
const int kMaxReportLine = 5000;

// Does nothing to the file when no report is open, so ReportLine can call it before each start.
// Resetting the handle keeps it from being closed twice.
void CloseReport() {
    if (hReport != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(hReport);
        CloseHandle(hReport);
    }
    hReport = INVALID_HANDLE_VALUE;
}

// Report strings lie at 32000 + n in the string table, so n = 12 loads string 32012. A missing
// string gives a visible marker instead of an empty line, and the report goes on.
std::string ReportText(int n) {
    char text[256] = "";
    if (LoadStringA(GetModuleHandleA(nullptr), 32000 + n, text, sizeof text) <= 0)
        snprintf(text, sizeof text, "!!! string %04d not found !!!", n);
    return text;
}

// Both ends are inclusive, hence the - 1: first 11 and width 6 give "11-16".
std::string Range(int first, int width) {
    char buf[40];
    snprintf(buf, sizeof buf, "%d-%d", first, first + width - 1);
    return buf;
}

std::string Number(long long v) {
    return std::to_string(v);
}

// Indexed by nSubtype - 1, so the order must follow the subtype numbers 1 to 9. The blanks on both
// sides separate the code from the kind letter and the number.
const char* const kTypeCodes[] = {" S ", " M ", " W ", " I ", " C ", " T ", " V ", " Y ", " H "};

// Builds kind letter, type code and a number: a question of subtype 1 with 5 responses gives "Q S
// 5". A subtype outside 1 to 9 shows " ? " and gets no number.
std::string EntryMark(const EDS& e) {
    std::string mark;
    switch (e.nKind) {
    case KIND_GRID:
    case KIND_QUESTION:
    case KIND_VARIABLE: {
        mark.assign(1, e.nKind == KIND_GRID ? 'G' : e.nKind == KIND_QUESTION ? 'Q' : 'V');
        int vt = e.nSubtype;
        mark += vt >= 1 && vt <= 9 ? kTypeCodes[vt - 1] : " ? ";
        // Subtypes 1 and 2 show their response count, for variables too. The width of the other
        // subtypes is shown for grids and questions only, and 6 and 7 carry no number.
        if (vt == 1 || vt == 2)
            mark += Number(e.nResponses);
        else if ((vt == 3 || vt == 4 || vt == 5 || vt == 8 || vt == 9) && e.nKind != KIND_VARIABLE)
            mark += Number(e.nWidth);
        break;
    }
    case KIND_FILTER:
        mark = "F";
        break;
    case KIND_SET:
        mark = "P";
        break;
    default:
        mark = "?";
        break;
    }
    return mark;
}

// The 64 spare bytes must cover the format's own characters, its padding and the terminating null.
// The widest format here, "%-10s %-30s %6s", needs 48 characters with empty arguments; a wider one
// needs a larger reserve.
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c) {
    std::string out(a.size() + b.size() + c.size() + 64, '\0');
    int n = snprintf(&out[0], out.size(), format, a.c_str(), b.c_str(), c.c_str());
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
}

std::string EntryText(HWND hwnd, const std::string& name) {
    char text[1004] = "";
    if (GetEntryText(hwnd, 0, name.c_str(), text, sizeof text) != 0) text[0] = 0;
    return text;
}

// Element lines of a grid in the data-only list, from its questions re-read from the image.
void GridElementLines(HWND hwnd, const EDS& grid) {
    EDS work{};
    // EntryReadIn takes the position by address, so it gets a copy and the entry passed in stays
    // unchanged.
    int32_t position = grid.nLineOffset;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, &grid, 1) != 0 || work.hglbQDS == nullptr) {
        EntryStorageFree(hwnd, &work);
        return;
    }
    QDS* lpqds = static_cast<QDS*>(GlobalLock(work.hglbQDS));
    // Counts through all questions of the grid, not per question: with 3 and 2 elements the first
    // gets a to c and the second d and e.
    int letter = 0;
    for (int q = 0; lpqds != nullptr && q < work.nQuestions; ++q) {
        const QDS& question = lpqds[q];
        if (question.nElements <= 0) continue;
        const char* lpgeds =
            question.hglbGEDS ? static_cast<const char*>(GlobalLock(question.hglbGEDS)) : nullptr;
        if (lpgeds == nullptr) {
            MessageShowText(hwnd, 102, "lpgeds", MB_OK | MB_ICONEXCLAMATION);
            // The skipped elements still use up their letters, so those of the following questions
            // keep their right names.
            letter += question.nElements;
            continue;
        }
        for (int el = 0; el < question.nElements; ++el, ++letter) {
            std::string name = std::string(grid.szName) + "%" + (char)('a' + letter % 26);
            // Elements lie side by side in the data: with location 20 and grid width 2 the third
            // element (el = 2) is at 24.
            std::string location = Number(question.nLocation + (long long)el * question.nGridWidth);
            ReportLine(lpads, 0,
                       Format("           %-8s %6s %-s", name, location, lpgeds + el * TEXT_SIZE).c_str());
        }
        GlobalUnlock(question.hglbGEDS);
    }
    if (lpqds != nullptr) GlobalUnlock(work.hglbQDS);
    EntryStorageFree(hwnd, &work);
}

// Data location and text of a question, re-read from the image.
void QuestionLocation(HWND hwnd, const EDS& e, std::string& location, std::string& text) {
    EDS work{};
    int32_t position = e.nLineOffset;
    // On failure both strings stay as the caller passed them, and the list shows an empty location
    // and text. The storage is freed on either path.
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, &e, 0) == 0 && work.hglbQDS != nullptr) {
        const QDS* lpqds = static_cast<const QDS*>(GlobalLock(work.hglbQDS));
        if (lpqds != nullptr) {
            location = Number(lpqds->nLocation);
            text = lpqds->szText;
            GlobalUnlock(work.hglbQDS);
        }
    }
    EntryStorageFree(hwnd, &work);
}

} // namespace

// Takes the first free name from view001 to view999, with csv for type 2 and txt otherwise. The
// caller must close the returned handle, and outPath, if given, must hold 261 characters.
HANDLE CreateViewFile(HWND hwnd, const char* folder, int type, char* outPath) {
    char path[261];
    ComposePath(path, sizeof path, folder, "view000", type == 2 ? "csv" : "txt");
    char* digits = strstr(path, "view000");
    if (digits == nullptr) {
        MessageShowFile(hwnd, MSG_FILE_OPEN, path, MB_OK | MB_ICONEXCLAMATION);
        return INVALID_HANDLE_VALUE;
    }
    // Steps over "view" to the three digits. They are overwritten in place without a terminating
    // null, which keeps the extension behind them.
    digits += 4;
    for (int n = 1; n <= 999; ++n) {
        char number[8];
        snprintf(number, sizeof number, "%03i", n);
        memcpy(digits, number, 3);
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) continue;
        // CREATE_NEW refuses a file that appeared since the attribute test, and the loop then
        // tries the next number. Share mode 0 keeps others from opening the file until the handle
        // is closed.
        HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            if (outPath != nullptr) lstrcpynA(outPath, path, 261);
            return h;
        }
    }
    // The error code is kept here and put back before the message, because the calls between could
    // change it.
    DWORD err = GetLastError();
    memcpy(digits, "???", 3);
    if (outPath != nullptr) lstrcpynA(outPath, path, 261);
    SetLastError(err);
    MessageShowFile(hwnd, MSG_FILE_OPEN, path, MB_OK | MB_ICONEXCLAMATION);
    return INVALID_HANDLE_VALUE;
}

const char* ReportPath() {
    return szReportPath;
}

// Control is by n: -1 starts a report, -2 closes and shows it, 0 writes extra alone, and a
// positive n writes that report string, followed by ": " and extra if extra is not empty. Returns
// 0, or -1 once the report has failed or none is open.
int ReportLine(ADS* ads, int n, const char* extra) {
    HWND owner = ads != nullptr ? ads->hwndMain : nullptr;
    if (n == -1) {
        CloseReport();
        bReportFailed = false;
        hReport = CreateViewFile(owner, ads != nullptr ? ads->szStartDir : "", 1, szReportPath);
        bReportFailed = hReport == INVALID_HANDLE_VALUE;
        return bReportFailed ? -1 : 0;
    }
    if (bReportFailed || hReport == INVALID_HANDLE_VALUE) return -1;
    if (n == -2) {
        // Must come before the view opens: the file was created without sharing and could not be
        // read while this handle is open.
        CloseReport();
        // A view of its own (kind 1): the view file goes when the view closes unless the operator keeps it.
        ViewOutputFile(owner, ads != nullptr ? ads->hInstance : nullptr, 1, ProgramViewPlaces(ads),
                       szReportPath, 0);
        return 0;
    }
    std::string line = n <= 0 ? std::string(extra ? extra : "") : ReportText(n);
    if (n > 0 && extra != nullptr && extra[0] != 0) line.append(": ").append(extra);
    if (line.size() > kMaxReportLine) line.resize(kMaxReportLine);
    line.append("\r\n");
    // A line that cannot be written is reported; the operator may retry or give the report up.
    for (;;) {
        DWORD written = 0;
        if (WriteFile(hReport, line.data(), (DWORD)line.size(), &written, nullptr) && written == line.size())
            return 0;
        if (MessageShowFile(owner, MSG_FILE_WRITE, szReportPath, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            break;
    }
    bReportFailed = true;
    CloseReport();
    return -1;
}

void ViewGlobalSettings(ADS* ads) {
    // Only the start is checked. If a later write is given up, the remaining calls return at once
    // and the closing -2 opens no view.
    if (ReportLine(ads, -1, nullptr) != 0) return;
    ReportLine(ads, 32, ads->szProgramDir);
    ReportLine(ads, 33, ads->szStartDir);
    ReportLine(ads, 34, szProjectName);
    ReportLine(ads, 35, projset.szTitle);
    if (projset.szFootnote[0]) ReportLine(ads, 45, projset.szFootnote);
    ReportLine(ads, 0, "");
    if (projset.szJobNumber[0]) {
        ReportLine(ads, 36, projset.szJobNumber);
        // Location 0 means that none is set, and the line is left out; the serial and card
        // locations below are treated alike.
        if (ads->nJobLocation != 0)
            ReportLine(ads, 37, Range(ads->nJobLocation, (int)strlen(projset.szJobNumber)).c_str());
    }
    if (projset.szJobTitle[0]) ReportLine(ads, 38, projset.szJobTitle);
    ReportLine(ads, 39, Number(ads->nSerialWidth).c_str());
    if (ads->nSerialLocation != 0)
        ReportLine(ads, 40, Range(ads->nSerialLocation, ads->nSerialWidth).c_str());
    if (ads->nCardLocation != 0) {
        ReportLine(ads, 41, Number(ads->nCardWidth).c_str());
        ReportLine(
            ads, 42,
            (ads->nCardWidth > 1 ? Range(ads->nCardLocation, ads->nCardWidth) : Number(ads->nCardLocation))
                .c_str());
        std::string cards;
        // Card numbers start at 1, the array at 0. Optional cards stand in parentheses, as in " 1
        // 2 (3)", undefined ones are left out, and the length test keeps the list well below the
        // line limit.
        for (int card = 1; card <= CARD_TYPE_COUNT && cards.size() <= 2049; ++card) {
            int type = ads->nCardType[card - 1];
            if (type == CARD_UNDEFINED) continue;
            cards.append(type == CARD_OPTIONAL ? " (" : " ").append(Number(card));
            if (type == CARD_OPTIONAL) cards.push_back(')');
        }
        ReportLine(ads, 43, cards.c_str());
    }
    ReportLine(ads, 44, ads->szCodeOrder);
    ReportLine(ads, 0, "");
    ReportLine(ads, ads->cSwitch[6] == 'A' ? 227 : 226, " ");
    if (ads->cSwitch[0] == 'D') ReportLine(ads, 46, " ");
    if (ads->cSwitch[1] == 'L') ReportLine(ads, 48, " ");
    if (ads->cSwitch[3] == 'D') ReportLine(ads, 51, " ");
    if (ads->cSwitch[7] == 'Q') ReportLine(ads, 306, " ");
    if (ads->cSwitch[2] == 'M') ReportLine(ads, 50, " ");
    if (ads->cSwitch[11] == 'S') ReportLine(ads, 0, "Each questionnaire stored in one long record");
    if (ads->cSwitch[11] == 'M')
        ReportLine(ads, 0, "Each questionnaire stored in lines of 80-99 columns (cards)");
    if (ads->cSwitch[15] == 'W') ReportLine(ads, 0, "Use full width for response keys");
    if (ads->szLastDataFile[0]) ReportLine(ads, 4, ads->szLastDataFile);
    ReportLine(ads, 0, "");
    // The order must match ads->nPage. A larger PAGE_SETTING_COUNT needs a label here as well,
    // since a missing one would be a null pointer passed to std::string.
    static const char* const labels[PAGE_SETTING_COUNT] = {
        "Width of questionnaire page (characters)",
        "Length of questionnaire page (lines)",
        "Columns on questionnaire page",
        "Width of report or table page (characters)",
        "Length of report or table page (lines)",
        "Grid column width (characters)",
        "Empty lines before entry",
    };
    for (int i = 0; i < PAGE_SETTING_COUNT; ++i)
        ReportLine(ads, 0, (std::string(labels[i]) + ": " + Number(ads->nPage[i])).c_str());
    ReportLine(ads, 0, "");
    ReportLine(ads, 12, Number(nEntries).c_str());
    ReportLine(ads, -2, nullptr);
}

// With dataOnly above 0 only grids and questions other than text and verbatim are listed, with
// their data locations; otherwise every entry that can be fetched appears with its text.
void ViewEntryList(HWND hwnd, int dataOnly) {
    if (ReportLine(lpads, -1, nullptr) != 0) return;
    int listed = 0;
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        if (EntryGetByNumber(n, &e) < 0) continue;
        bool data = (e.nKind == KIND_GRID || e.nKind == KIND_QUESTION) && e.nSubtype != VTYPE_TEXT &&
                    e.nSubtype != VTYPE_VERBATIM;
        if (dataOnly > 0 && !data) continue;
        ++listed;
        std::string mark = EntryMark(e);
        if (dataOnly <= 0) {
            ReportLine(lpads, 0,
                       Format("%-10s %-30s %-s", mark, e.szName, EntryText(hwnd, e.szName)).c_str());
            if (e.nKind == KIND_GRID) {
                // Stops at 26 because the element name ends in one letter from a to z; the text is
                // looked up under that name, such as "Q5%a" for a grid Q5.
                for (int el = 0; el < e.nElements && el < 26; ++el) {
                    std::string name = std::string(e.szName) + "%" + (char)('a' + el);
                    ReportLine(lpads, 0,
                               Format("           %-30s %-s%s", name, EntryText(hwnd, name), "").c_str());
                }
            }
            continue;
        }
        std::string location, text;
        // A grid's own line keeps location and text blank, as GridElementLines writes them for
        // each element below it.
        if (e.nKind == KIND_QUESTION) QuestionLocation(hwnd, e, location, text);
        ReportLine(lpads, 0, (Format("%-10s %-30s %6s", mark, e.szName, location) + " " + text).c_str());
        if (e.nKind == KIND_GRID) GridElementLines(hwnd, e);
    }
    ReportLine(lpads, 0, "");
    // Counts the entries listed, not nEntries, so skipped entries are left out; grid element lines
    // do not count.
    ReportLine(lpads, 12, Number(listed).c_str());
    ReportLine(lpads, -2, nullptr);
}
