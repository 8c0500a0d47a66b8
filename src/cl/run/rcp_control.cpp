// RCP application of the control step: defaults, checked values, the echo of every RCP in force,
// export requests, the internal files of the run and its data, punch, setup and output files.
#include "cl/run/rcp_control.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/run/csv_readers.h"
#include "cl/run/data_files.h"
#include "cl/run/rcp_words.h"
#include "cl/run/run_files.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"

namespace {

// Turns the parsed RCP entries into the settings a run works from, held in the application record
// and the run's clvars, and lists those in force. ControlRCPsCL enters Body, which resets the
// settings to defaults and then applies numbers, switches, export requests and file names in a
// fixed order. Names of data and punch files are gathered on the way, so that the output names can
// be checked against them at the end. A step that fails ends the pass with -1 and leaves what was
// already applied in place.
enum : int {
    CL_FAULTY_PRINTER = 134,
    CL_FAULTY_CHARSET = 135,
    CL_NO_COMPILED = 142,
    CL_NO_EXECUTED = 143,
    CL_FAULTY_RCP = 150,
    CL_NAME_IN_USE = 180,
    MSG_DUPLICATE = 152,
    RUN_MSG_EXPORT_FAULTY = 601,
    RUN_MSG_EXPORT_DUPLICATE = 602,
    RUN_MSG_EXPORT_MANY = 603,
    RUN_MSG_DTV_MISSING = 604,
    IDF_NAME = 260,
};

const char* const kDataFileTitle = "CL - data file name - PUNCH (";

// Lists where the keyword stands before logging the error, and gives -1 so that a caller can
// return the result directly.
int FaultyKeyword(const char* keyword) {
    ListRcpPlaceCL(keyword);
    LogErrorCL(lpads, CL_FAULTY_RCP, keyword, (int)strlen(keyword));
    return -1;
}

// Fills a fixed field with blanks and no closing zero: NONE in 8 bytes is followed by four blanks,
// STANDARD fills it whole. Longer text is cut, so callers check the length first where a cut would
// matter.
void Pad(char* field, size_t width, const std::string& text) {
    memset(field, ' ', width);
    memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

// The way back from Pad: reads up to a zero or the full width, then drops trailing blanks.
std::string Field(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && _stricmp(s.c_str() + s.size() - n, tail) == 0;
}

// The name completed against the folder with the extension (blank keeps the name's own).
// 0, or below 0 when it cannot be formed within 260 characters.
int Complete(const char* folder, const std::string& name, const char* extension, std::string& out) {
    char field[PATH_LENGTH];
    int r = BuildFileName(folder, (int)strlen(folder), name.c_str(), (int)name.size(), extension, field,
                          (int)sizeof field);
    // Emptied on failure, so a caller that goes on regardless needs its own fallback, as
    // PunchFiles has.
    out = r == 0 ? Field(field, sizeof field) : std::string();
    return r;
}

void Echo(const char* label, const std::string& text) {
    EchoSettingCL(nullptr, label, text.c_str());
}

// Echoes a switch entry and gives its state.
int Switch(const CLPENTRY* clp, int entry) {
    return EchoRCPCL(nullptr, clp, "", entry);
}

// True with the value untouched when the entry is not given, so the default stands. False means
// the number is below the low bound, and the caller then names the keyword.
bool Number(const CLPENTRY* clp, int entry, const char* label, int32_t low, int32_t* value) {
    if (EchoRCPCL(nullptr, clp, label, entry) == 0) return true;
    int32_t n = RCPNumberCL(clp[entry].szText);
    // Cut to the 16 bits of the field before the range test, so 40000 becomes -25536 and is
    // refused instead of being stored as a negative limit.
    if (entry == RCP_MAXPPOUT) n = (int16_t)n;
    if (n < low) return false;
    *value = n;
    return true;
}

// Has to run before the rest of Body, since many later steps write a field only when its entry is
// given. The run steps, INTPRT, INFO and the CSV choices are not touched here; they are settled
// before this point.
void SetDefaults(ADS* ads, clvars* run, const CLPENTRY* clp) {
    ads->nCardCols = 80;
    ads->nMaxIdf = ads->nMaxRec = ads->nRptLpp = ads->nRptSpl = 0;
    ads->nMaxPpOut = 255;
    memset(ads->cIC, ' ', sizeof ads->cIC);
    ads->bIcList = 0;
    ads->bAddTab = ads->bBig = ads->bBra = ads->bBrp = ads->bFixedRead = ads->bBinaryData = ads->bCsvData = 0;
    ads->bInx = ads->bToc = ads->bIntEd = ads->bInteractive = ads->bStripRpt = ads->bTerse = ads->bUpc = 0;
    ads->bUndefined = ads->bXref = ads->bRoundToEven = 0;
    ads->bNoDis = ads->bNoWrite = ads->bNoLoop = ads->bNoLsum = ads->bNoLst = ads->bNoPrintItf = 0;
    ads->bNoRpt = ads->bNoTab = 0;
    ads->bAddWrt = 0;
    ads->bIdfAnew = 1;
    ads->bNewTabOff = 1;
    ads->nMarkerSep = 1;
    ads->bMarkerSepGiven = 0;
    for (int i = 0; i < CL_PUNCH_FILES; ++i)
        ads->bPunchAnew[i] = 1;
    memset(ads->cPunchFile, ' ', sizeof ads->cPunchFile);
    memset(ads->cIdfFile, ' ', sizeof ads->cIdfFile);
    ads->nIdfCount = 0;
    ads->nIdfCurrent = 1;
    memset(ads->cItfFile, ' ', sizeof ads->cItfFile);
    memset(ads->cDataNameA, 0, sizeof ads->cDataNameA);
    memset(ads->cDataNameB, 0, sizeof ads->cDataNameB);
    ads->nDataCountA = ads->nDataCountB = 0;
    ads->cDataNameC[0] = ads->cDataNameD[0] = 0;
    // The script path is the base of the output names until OutputFile settles it.
    SetOutputBaseCL(ads, run, run->szScriptPath);
    memcpy(ads->cPrinter, "STANDARD", 8);
    ads->cPrintStyle = 'S';
    memset(ads->nExecCount, 0, sizeof ads->nExecCount);
    memset(ads->nExecShort, 0, sizeof ads->nExecShort);

    run->nPpOnly = 0;
    run->bNoPpInDb = run->bNoPpInCsv = 0;
    run->bOldNames = run->bOldWq = run->bXNotTemp = run->bShortCharTest = 0;
    run->bTidy = run->bFirstPage = 0;
    run->nCharSet = 1;
    // The application's own value is the default and also the floor, to which Body raises a
    // smaller MINSHOW.
    run->nMinShow = ads->nMinShow;
    memset(run->nExport, 0, sizeof run->nExport);
    // ExportRequestsCL appends after this count and looks for duplicates below it, so it must
    // start at zero.
    run->nExportCount = 0;
    // Echoed as it is set, so this entry is listed ahead of the line with the run steps.
    run->bUnitext = EchoRCPCL(nullptr, clp, "", RCP_UNITEXT) != 0;
}

void EchoCsv(ADS* ads) {
    if (ads->nCsvTables == 0) return;
    static const char* const kOptions[7] = {
        " + Global footer sig level",     " + Information lines",  " + Labelled columns",
        " + Markers alongside",           " + Rounded as formats", " + Zero as formats",
        " + Blank text for empty markers"};
    static const char* const kDecimals[3] = {" + Round figure DPs to ", " + Round percentage DPs to ",
                                             " + Round other DPs to "};
    std::string line = "CSV 2002 style";
    for (int i = 0; i < 7; ++i)
        if (ads->bCsvOption[i]) line += kOptions[i];
    // The decimals are held plus one, so that 0 can mean not given: 1 is listed as 0 places and 3
    // as 2 places.
    for (int i = 0; i < 3; ++i)
        if (ads->nDecimals[i] > 0) line += kDecimals[i] + std::to_string(ads->nDecimals[i] - 1);
    RunListLine(CurrentRunCL(ads), LIST_NORMAL, line.c_str());
}

void StampDateTime(ADS* ads, clvars* run) {
    time_t now = time(nullptr);
    struct tm* t = localtime(&now);
    // When the time cannot be broken down, the date and time fields keep what they held.
    if (t == nullptr) return;
    // Taken field by field, so the nine words of nRunTime keep this order and width whatever the
    // library's struct tm looks like.
    int32_t fields[9] = {t->tm_sec,  t->tm_min,  t->tm_hour, t->tm_mday, t->tm_mon,
                         t->tm_year, t->tm_wday, t->tm_yday, t->tm_isdst};
    memcpy(run->nRunTime, fields, sizeof fields);
    char text[32];
    snprintf(text, sizeof text, "%04d:%02d:%02d", (t->tm_year + 1900) % 10000, t->tm_mon + 1, t->tm_mday);
    // Exactly ten characters and no closing zero; tm_mon counts from 0, so 3 is written as 04.
    memcpy(ads->cRunDate, text, 10);
    snprintf(text, sizeof text, "%02d:%02d:%02d", t->tm_hour, t->tm_min, t->tm_sec);
    memcpy(ads->cRunTime, text, 8);
}

// Deletes the internal files the run rebuilds and checks those it reuses; 0 or -1.
int InternalFiles(ADS* ads, clvars* run) {
    std::string base = ads->szScriptPath;
    size_t slash = base.find_last_of("\\/");
    size_t point = base.rfind('.');
    // A point counts as the start of an extension only after the last slash: C:\a\job.txt is cut
    // to C:\a\job, while C:\a.b\job stays whole.
    if (point != std::string::npos && (slash == std::string::npos || point > slash)) base.resize(point);
    // Old results go before the step that makes them anew. The outcome of the delete is not
    // tested, so a file that is not there is no error.
    if (ads->bStepC) {
        DeleteFileA((base + ".icf").c_str());
        DeleteFileA((base + ".ilf").c_str());
    }
    if (ads->bStepE) {
        DeleteFileA((base + ".idf").c_str());
        DeleteFileA((base + ".itf").c_str());
    }
    auto kfile = [&](const char* ext) {
        char field[PATH_LENGTH];
        std::string path = ads->szScriptPath;
        if (BuildKfileName("", 0, path.c_str(), (int)path.size(), ext, field, (int)sizeof field) != 0)
            return path;
        return Field(field, sizeof field);
    };
    // Executing without compiling relies on the .icf of an earlier run, as nothing in this run
    // would make one.
    if (ads->bStepE && !ads->bStepC) {
        std::string icf = kfile("icf");
        if (!RunFileExists(icf.c_str())) {
            LogErrorCL(ads, CL_NO_COMPILED, icf.c_str(), (int)icf.size());
            return -1;
        }
    }
    // Printing alone needs the .itf of an earlier execution. Stage kind 4 is let through because
    // ItfFile settles its tables file by ITF= or by asking.
    if (ads->bStepP && !ads->bStepE && ads->nStageKind != 4) {
        std::string itf = kfile("itf");
        if (!RunFileExists(itf.c_str())) {
            LogErrorCL(ads, CL_NO_EXECUTED, itf.c_str(), (int)itf.size());
            return -1;
        }
    }
    (void)run;
    return 0;
}

// One stream of data files as the application record holds it: its names (or, count below 0, the
// list file's name and -count rows of its text), and whether the list's first row is a heading.
struct DataStream {
    char (*names)[271];
    int16_t count;
    const char* list;
    // Where each row starts in the list text; a negative value ends the rows early.
    const int32_t* rows;
    int heading;
};

// Echoes the settled names of one stream; adds the names to the list of the run's data files.
void EchoStream(const DataStream& stream, const char* label, const char* listLabel,
                std::vector<std::string>& data) {
    char(*names)[271] = stream.names;
    const int16_t count = stream.count;
    const char* list = stream.list;
    const int32_t* rows = stream.rows;
    if (count > 0) {
        for (int i = 0; i < count && i < CL_DATA_NAMES; ++i) {
            Echo(label, names[i]);
            data.push_back(names[i]);
        }
        return;
    }
    if (count == 0) return;
    Echo(listLabel, names[0]);
    if (list == nullptr || rows == nullptr) return;
    std::string folder = names[0];
    size_t slash = folder.find_last_of("\\/");
    // The names in a list are completed against the folder of the list file itself: for
    // C:\in\list.csv that is C:\in.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    for (int r = 0; rows[r] >= 0 && r < -count; ++r) {
        // The heading is one of the -count rows, so a count of -3 with a heading gives at most two
        // names.
        if (r == 0 && stream.heading) continue;
        int position = rows[r];
        char field[PATH_LENGTH + 1];
        // Works on a copy of the row's position, so the row table stays as it was. One field is
        // read from each row, and a row where it is blank is skipped.
        CSVFileField(nullptr, list, &position, field, sizeof field);
        if (field[0] == 0) continue;
        Echo(label, field);
        std::string full;
        // A name that cannot be completed has been listed by now but does not join the names
        // checked against punch and output files.
        if (Complete(folder.c_str(), field, "", full) == 0) data.push_back(full);
    }
}

// The data files of a DATA stage; 0 or -1.
int DataFiles(ADS* ads, clvars* run, HWND owner, const CLPENTRY* clp, std::vector<std::string>& data) {
    // A run already stopped does not go on to ask for files.
    if (run->nStop != CL_RUNNING) return -1;
    // An entry not given is passed on as empty text, not as null.
    auto value = [&](int entry) { return clp[entry].nState != 0 ? clp[entry].szText : ""; };
    // Each stream is settled in the application record first and echoed from there, so a call and
    // the EchoStream after it must stay in this order.
    if (DataFilesACL(owner, value(RCP_C_A)) != 0) return -1;
    EchoStream({ads->cDataNameA, ads->nDataCountA, ads->lpDataListA, ads->lpDataRowsA, ads->bDataHeadingA},
               "C(A)=", "C(A)<listdata>=", data);
    if (DataFilesBCL(owner, value(RCP_C_B)) != 0) return -1;
    EchoStream({ads->cDataNameB, ads->nDataCountB, ads->lpDataListB, ads->lpDataRowsB, ads->bDataHeadingB},
               "C(B)=", "C(B)<listdata>=", data);
    if (DataFileCCL(owner, value(RCP_C_C)) != 0) return -1;
    // This stream and the next hold a single name each, empty when not in use.
    if (ads->cDataNameC[0]) {
        Echo("C(C)=", ads->cDataNameC);
        data.push_back(ads->cDataNameC);
    }
    if (DataFileDCL(owner, value(RCP_C_D)) != 0) return -1;
    if (ads->cDataNameD[0]) {
        Echo("C(D)=", ads->cDataNameD);
        data.push_back(ads->cDataNameD);
    }
    return 0;
}

// Compares the spelling only, ignoring case; two different paths to one file do not match. An
// empty first name matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
    return !a.empty() && _stricmp(a.c_str(), b.c_str()) == 0;
}

// Shows the clash and gives -1 for the caller to return.
int Duplicate(HWND owner, const std::string& name) {
    MessageTextCL(owner, MSG_DUPLICATE, name.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

// Punch files A to L; 0 or -1. Their completed names join the list of the run's files.
int PunchFiles(ADS* ads, clvars* run, HWND owner, CLPENTRY* clp, const std::vector<std::string>& data,
               std::vector<std::string>& punch) {
    for (int letter = 0; letter < CL_PUNCH_FILES; ++letter) {
        // The letters follow each other in the record: A is entry 51 and L is entry 62.
        CLPENTRY& e = clp[RCP_PUNCH_A + letter];
        if (e.nState == 0) continue;
        std::string name = e.szText;
        char letterText[2] = {(char)('A' + letter), 0};
        // Asks for the name: <> chooses with mode 1, <>(NEW) with mode 2. The chosen name skips
        // the branches below, so an ending in it is not read as (ADD) or (NEW).
        if (name.compare(0, 2, "<>") == 0) {
            bool fresh = name.size() > 2 && EndsWithNoCase(name, "(NEW)");
            char chosen[PATH_LENGTH + 1] = "";
            std::string title = std::string(kDataFileTitle) + letterText + ")";
            if (ChooseDataFileCL(owner, title.c_str(), fresh ? 2 : 1, chosen, sizeof chosen) != 0) return -1;
            name = chosen;
        } else if (name.size() > 5 && EndsWithNoCase(name, "(ADD)")) {
            // OUT.DAT(ADD) becomes OUT.DAT and is not started anew. A bare (ADD) has just 5
            // characters, fails the length test and is taken as a file name.
            name.resize(name.size() - 5);
            ads->bPunchAnew[letter] = 0;
        } else if (name.size() > 5 && EndsWithNoCase(name, "(NEW)")) {
            name.resize(name.size() - 5);
            std::string full;
            // (NEW) promises a file that does not exist yet, so the full path is needed here to
            // look for it.
            if (Complete(run->szScriptDir, name, "", full) != 0) return FaultyKeyword("PUNCH");
            if (RunFileExists(full.c_str())) {
                std::string head = full.substr(0, 64);
                LogErrorCL(ads, CL_NAME_IN_USE, head.c_str(), (int)head.size());
                return -1;
            }
        }
        // A letter without a name keeps its blank field and its default.
        if (name.empty()) continue;
        // The field holds 260 characters; Pad would cut a longer name into a different one.
        if (name.size() > 260) return FaultyKeyword("PUNCH");
        if (RunRefuseDevice(run, name.c_str())) return -1;
        // The name is stored as it was given; the completed form below serves only for comparing.
        Pad(ads->cPunchFile[letter], 260, name);
        std::string full;
        // If it cannot be completed, the plain name stands in, so the comparisons still have
        // something to work with.
        if (Complete(run->szScriptDir, name, "", full) != 0) full = name;
        // Both spellings are tried, since a data name may have been recorded with its folder or
        // without.
        for (const std::string& d : data)
            if (SameFile(d, full) || SameFile(d, name)) return Duplicate(owner, name);
        // Passed back so that Body can also keep the output files off the punch files.
        punch.push_back(full);
        Echo((std::string("P(") + letterText + ")=").c_str(), name);
    }
    return 0;
}

// The setup names of IDF= in a TABLES stage; 0 or -1.
int IdfFiles(ADS* ads, HWND owner, const CLPENTRY* clp) {
    memset(ads->cIdfFile, ' ', sizeof ads->cIdfFile);
    std::string value = clp[RCP_IDF].nState != 0 ? clp[RCP_IDF].szText : "";
    // A TABLES stage needs its internal data file, so leaving IDF= out asks for it just as <>
    // does.
    if (clp[RCP_IDF].nState == 0 || value == "<>") {
        char chosen[PATH_LENGTH + 1] = "";
        if (ChooseSetupFileCL(owner, "CL - internal data file name", 1, chosen, sizeof chosen) != 0)
            return -1;
        value = chosen;
    }
    std::vector<std::string> names = SplitRCPListCL(value);
    // More rows or longer names than the table holds would be cut into other names.
    if (names.size() > CL_IDF_FILES) return FaultyKeyword("IDF");
    for (const std::string& name : names)
        if (name.size() > IDF_NAME) return FaultyKeyword("IDF");
    int row = 0;
    for (const std::string& name : names) {
        Pad(ads->cIdfFile[row++], IDF_NAME, name);
        if (CheckSetupFileCL(owner, 1, name.c_str()) != 0) return -1;
    }
    // Set only after each name has passed, so a failure leaves the count at the 0 of SetDefaults.
    ads->nIdfCount = (int16_t)names.size();
    return 0;
}

int ItfFile(ADS* ads, HWND owner, const CLPENTRY* clp) {
    std::string value = clp[RCP_ITF].nState != 0 ? clp[RCP_ITF].szText : "";
    // Stage kind 4 asks when ITF= is left out. In other stages only <> asks, and without ITF= the
    // field stays blank.
    if ((ads->nStageKind == 4 && clp[RCP_ITF].nState == 0) || (clp[RCP_ITF].nState != 0 && value == "<>")) {
        char chosen[PATH_LENGTH + 1] = "";
        if (ChooseSetupFileCL(owner, "CL - internal tables file name", 2, chosen, sizeof chosen) != 0)
            return -1;
        value = chosen;
    }
    if (value.empty()) return 0;
    if (value.size() > 260) return FaultyKeyword("ITF");
    if (CheckSetupFileCL(owner, 2, value.c_str()) != 0) return -1;
    Pad(ads->cItfFile, 260, value);
    return 0;
}

int OutputFile(ADS* ads, clvars* run, HWND owner, const CLPENTRY* clp) {
    std::string value = clp[RCP_OUTPUT].nState != 0 ? clp[RCP_OUTPUT].szText : "";
    if (value == "<>") {
        char chosen[PATH_LENGTH + 1] = "";
        if (ChooseOutputFileCL(owner, "CL - output file name", chosen, sizeof chosen) != 0) return -1;
        value = chosen;
    }
    // No OUTPUT=, or an empty name from the dialog, puts the output beside the script under its
    // name.
    if (value.empty()) {
        SetOutputBaseCL(ads, run, run->szScriptPath);
        return 0;
    }
    // Lists the value as given, before it is completed, so the listing shows it even when it is
    // then refused.
    Echo("OUTPUT=", value);
    std::string full;
    if (Complete(run->szScriptDir, value, "stp", full) != 0) return FaultyKeyword("OUTPUT");
    if (RunRefuseDevice(run, full.c_str())) return -1;
    SetOutputBaseCL(ads, run, full.c_str());
    return 0;
}

// A run must not write an output over one of its own data or punch files.
int OutputOverInput(clvars* run, HWND owner, const std::vector<std::string>& files) {
    typedef int (*NameFn)(HWND, const char*, int, char*);
    // The functions share one signature, so a further kind of output is covered by adding it here.
    // Each name is checked whether or not this run will write that file.
    static const NameFn kNames[] = {ContentsFileName, IndexFileName,     ListingFileName,
                                    LogFileName,      ReportFileName,    ReportCSVFileName,
                                    TablesFileName,   TablesCSVFileName, TablesXMLFileName};
    for (NameFn fn : kNames) {
        char name[PATH_LENGTH + 32];
        // Depends on the settled output base and on OLDNAMES, so this check must come after
        // OutputFile and the switches.
        fn(nullptr, OutputBaseCL(run), run->bOldNames, name);
        for (const std::string& f : files)
            if (SameFile(f, name)) return Duplicate(owner, f);
    }
    return 0;
}

int NewTables(ADS* ads, clvars* run, const CLPENTRY* clp) {
    // Only the print step is held to NEWTAB; without that step an existing tables file is no
    // obstacle.
    if (clp[RCP_NEWTAB].nState == 0 || !ads->bStepP) return 0;
    char name[PATH_LENGTH + 32];
    TablesFileName(nullptr, OutputBaseCL(run), run->bOldNames, name);
    if (!RunFileExists(name)) return 0;
    LogErrorCL(ads, CL_NAME_IN_USE, name, 64);
    return -1;
}

void PrinterAndCharset(ADS* ads, clvars* run, const CLPENTRY* clp) {
    if (clp[RCP_CC].nState != 0) {
        std::string value = clp[RCP_CC].szText;
        if (value != "STANDARD" && value != "FORTRAN" && value != "NONE") {
            // A wrong CC= does not end the run: it is logged and the standard style is used, which
            // also keeps value[0] below a valid letter.
            LogErrorNumberCL(ads, CL_FAULTY_PRINTER);
            value = "STANDARD";
        }
        Pad(ads->cPrinter, 8, value);
        // The tables, contents and report files are written in the style of its first letter.
        ads->cPrintStyle = value[0];
        // STANDARD is the default and is not listed.
        if (value[0] != 'S') Echo("CC=", value);
    }
    if (clp[RCP_CHARSET].nState != 0) {
        std::string value = clp[RCP_CHARSET].szText;
        if (value == "DOUBLE") {
            run->nCharSet = 2;
            Echo("CHARSET=", value);
        } else if (value != "SINGLE") {
            // Logged only; the run goes on with the single character set from SetDefaults.
            LogErrorCL(ads, CL_FAULTY_CHARSET, value.c_str(), (int)value.size());
        }
    }
}

int Body(HWND owner, CLPENTRY* clp, ADS* ads, clvars* run) {
    // Defaults, run steps and output switches.
    SetDefaults(ads, run, clp);
    std::string steps;
    if (ads->bStepC) steps += 'C';
    if (ads->bStepE) steps += 'E';
    if (ads->bStepP) steps += 'P';
    if (ads->bStepX) steps += 'X';
    // Compile and print give the line CP. With no step set, the text is empty and EchoSettingCL
    // lists nothing.
    Echo("", steps);
    if (ads->bIntprt) Echo("", "INTPRT");
    if (ads->bInfo) Echo("", "INFO");
    EchoCsv(ads);
    if (run->bXtabml) Echo("", run->nXtabmlRounding ? "XTABML + Rounded numbers" : "XTABML");
    StampDateTime(ads, run);

    // Numeric values.
    int32_t cardCols = ads->nCardCols;
    // The range is 10 to 99. A local takes the number, so a refused one leaves the default of 80
    // in the record.
    if (!Number(clp, RCP_CARDCOLS, "CARDCOLS=", 10, &cardCols) || cardCols > 99)
        return FaultyKeyword("CARDCOLS");
    ads->nCardCols = cardCols;
    // For this and the next three values 0 stands for not given, because a given number must be at
    // least 1.
    if (!Number(clp, RCP_MAXIDF, "MAXIDF=", 1, &ads->nMaxIdf)) return FaultyKeyword("MAXIDF");
    if (!Number(clp, RCP_MAXREC, "MAXREC=", 1, &ads->nMaxRec)) return FaultyKeyword("MAXREC");
    if (!Number(clp, RCP_RPTLPP, "RPTLPP=", 1, &ads->nRptLpp)) return FaultyKeyword("RPTLPP");
    if (!Number(clp, RCP_RPTSPL, "RPTSPL=", 1, &ads->nRptSpl)) return FaultyKeyword("RPTSPL");
    int32_t maxPpOut = ads->nMaxPpOut;
    if (!Number(clp, RCP_MAXPPOUT, "MAXPPOUT=", 1, &maxPpOut)) return FaultyKeyword("MAXPPOUT");
    // Loses nothing, as Number has already narrowed the value to 16 bits.
    ads->nMaxPpOut = (int16_t)maxPpOut;
    if (!Number(clp, RCP_MINSHOW, "MINSHOW=", 0, &run->nMinShow)) return FaultyKeyword("MINSHOW");
    // With 5 in the application record, MINSHOW=3 gives 5 and MINSHOW=8 stays 8.
    if (run->nMinShow < ads->nMinShow) run->nMinShow = ads->nMinShow;

    if (EchoRCPCL(nullptr, clp, "IC=", RCP_IC) != 0) {
        std::string value = clp[RCP_IC].szText;
        // The ending is taken off before the text is stored; a bare (LIST) is too short for the
        // test and is kept as the text itself.
        if (value.size() > 6 && EndsWithNoCase(value, "(LIST)")) {
            ads->bIcList = 1;
            value.resize(value.size() - 6);
        }
        Pad(ads->cIC, sizeof ads->cIC, value);
    }

    // Switches.
    ads->bAddTab = Switch(clp, RCP_ADDTAB) != 0;
    ads->bBig = Switch(clp, RCP_BIG) != 0;
    ads->bBra = Switch(clp, RCP_BRA) != 0;
    ads->bBrp = Switch(clp, RCP_BRP) != 0;
    ads->bFixedRead = Switch(clp, RCP_FIXEDREAD) != 0;
    ads->bBinaryData = Switch(clp, RCP_BINARYDATA) != 0;
    ads->bCsvData = Switch(clp, RCP_CSVDATA) != 0;
    if (ads->bBinaryData && ads->bCsvData) {
        const char* text = "You cannot use both CSVDATA and BINARYDATA RCPs";
        RunListLine(run, LIST_MESSAGE, text);
        // A message box would hold up a background run, so there the line in the listing has to
        // do.
        if (!RunInBackground(run))
            ShowMessageBox(RunBoxOwner(run), text, run->szDialect, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    ads->bInx = Switch(clp, RCP_INX) != 0;
    // A test for below 0 reacts only to the NO form: NODIS sets the field, while DIS leaves it at
    // 0 like no entry at all.
    ads->bNoDis = Switch(clp, RCP_DIS) < 0;
    ads->bNoWrite = Switch(clp, RCP_WRITE) < 0;
    ads->bToc = Switch(clp, RCP_TOC) != 0;
    ads->bAddWrt = Switch(clp, RCP_ADDWRT) != 0;
    // Kept as the opposite of bAddWrt; the two must change together.
    ads->bIdfAnew = !ads->bAddWrt;
    ads->bIntEd = Switch(clp, RCP_INTED) != 0;
    ads->bInteractive = Switch(clp, RCP_INTERACTIVE) != 0;
    ads->bNoLoop = Switch(clp, RCP_LOOP) < 0;
    ads->bNoLsum = Switch(clp, RCP_LSUM) < 0;
    ads->bNoLst = Switch(clp, RCP_LST) < 0;
    ads->bNoPrintItf = Switch(clp, RCP_PRINTITF) < 0;
    ads->bNoRpt = Switch(clp, RCP_RPT) < 0;
    run->bOldNames = Switch(clp, RCP_OLDNAMES) != 0;
    run->bOldWq = Switch(clp, RCP_OLDWQ) != 0;
    run->bXNotTemp = Switch(clp, RCP_XNOTTEMP) != 0;
    // Called just to list the entry; its state is not used here. The same holds for HERE below.
    Switch(clp, RCP_ADDINI);
    run->bShortCharTest = Switch(clp, RCP_SHORTCHARTEST) != 0;
    run->bTidy = Switch(clp, RCP_TIDY) != 0;
    run->bFirstPage = Switch(clp, RCP_FIRSTPAGE) != 0;
    run->bNoPpInDb = Switch(clp, RCP_PPINDB) < 0;
    run->bNoPpInCsv = Switch(clp, RCP_PPINCSV) < 0;
    ads->bNoTab = Switch(clp, RCP_TAB) < 0;
    ads->bRoundToEven = Switch(clp, RCP_ROUNDTOEVEN) != 0;
    if (clp[RCP_MARKERSEP].nState != 0) {
        const char* text = clp[RCP_MARKERSEP].szText;
        // The text may carry the keyword or just the value; the label is added only in the second
        // case, so the keyword is not listed twice.
        EchoRCPCL(nullptr, clp, strncmp(text, "MARKERSEP", 9) == 0 ? "" : "MARKERSEP=", RCP_MARKERSEP);
        ads->nMarkerSep = 1;
        ads->bMarkerSepGiven = 1;
        // Searched in the order 4, 3, 2, 0, and the first digit found decides. Without any of them
        // the value is 1; 0 also withdraws the given mark.
        if (strchr(text, '4') != nullptr)
            ads->nMarkerSep = 4;
        else if (strchr(text, '3') != nullptr)
            ads->nMarkerSep = 3;
        else if (strchr(text, '2') != nullptr)
            ads->nMarkerSep = 2;
        else if (strchr(text, '0') != nullptr)
            ads->nMarkerSep = ads->bMarkerSepGiven = 0;
    }
    if (Switch(clp, RCP_PPONLY) != 0)
        run->nPpOnly = strcmp(clp[RCP_PPONLY].szText, "PPONLY(STRIP)") == 0 ? 2 : 1;
    ads->bStripRpt = Switch(clp, RCP_STRIPRPT) != 0;
    ads->bTerse = Switch(clp, RCP_TERSE) != 0;
    ads->bUpc = Switch(clp, RCP_UPC) != 0;
    ads->bUndefined = Switch(clp, RCP_UNDEFINED) != 0;
    if (Switch(clp, RCP_NEWTAB) != 0) ads->bNewTabOff = 0;
    ads->bXref = Switch(clp, RCP_XREF) != 0;
    Switch(clp, RCP_HERE);

    // Export requests.
    if (EchoRCPCL(nullptr, clp, "EXPORT=", RCP_EXPORT) != 0 &&
        ExportRequestsCL(run, clp[RCP_EXPORT].szText) != 0)
        return -1;

    // Files of the run.
    if (InternalFiles(ads, run) != 0) return -1;
    // Stay empty unless stage kind 1 executes, and the later check against the output names then
    // finds nothing to refuse.
    std::vector<std::string> data, punch;
    if (ads->bStepE && ads->nStageKind == 1) {
        // With bNoRead set no data files are settled, but the punch files still are.
        if (!ads->bNoRead && DataFiles(ads, run, owner, clp, data) != 0) return -1;
        if (PunchFiles(ads, run, owner, clp, data, punch) != 0) return -1;
    }
    if (ads->nStageKind == 2 && IdfFiles(ads, owner, clp) != 0) return -1;
    if (ItfFile(ads, owner, clp) != 0) return -1;
    if (OutputFile(ads, run, owner, clp) != 0) return -1;
    // Joined only now, because PunchFiles compares its names with the data files alone.
    data.insert(data.end(), punch.begin(), punch.end());
    if (OutputOverInput(run, owner, data) != 0) return -1;
    if (NewTables(ads, run, clp) != 0) return -1;
    PrinterAndCharset(ads, run, clp);
    return 0;
}

} // namespace

// Gives the state back, so a caller can list an entry and test it in one step. An entry not given
// is not listed.
int EchoRCPCL(HWND, const CLPENTRY* clp, const char* label, int entry) {
    const CLPENTRY& e = clp[entry];
    if (e.nState == 0) return 0;
    std::string line = label != nullptr ? label : "";
    // NO goes between label and text, so a switch with the text DIS and an empty label is listed
    // as NODIS.
    if (e.nState < 0) line += "NO";
    line += e.szText;
    RunListLine(CurrentRunCL(lpads), LIST_NORMAL, line.c_str());
    return e.nState;
}

int EchoSettingCL(HWND, const char* label, const char* text) {
    if (text == nullptr || text[0] == 0) return 0;
    std::string line = label != nullptr ? label : "";
    line += text;
    RunListLine(CurrentRunCL(lpads), LIST_NORMAL, line.c_str());
    return 1;
}

// Reads requests parted by semicolons, each a name with an optional (DTV=file), into rows of
// run->nExport. The count goes up only when a request is complete, so a faulty one leaves no
// counted row, though those before it remain.
int ExportRequestsCL(clvars* run, const char* value) {
    // Searched from the top for the first name the text begins with, ignoring case. Two names
    // share type 9, so asking for both is reported as a duplicate.
    static const struct {
        const char* name;
        int type;
        int version;
    } kNames[] = {{"<>", 0, 0},      {"CSV", 3, 2}, {"QUANTUM", 6, 1}, {"ZARPO", 10, 1}, {"CORVANE", 9, 1},
                  {"TENVALE", 9, 1}, {"SAS", 5, 2}, {"SPSS", 4, 4},    {"SSS", 11, 4},   {"TSXE", 12, 1}};
    auto faulty = [&](int n) {
        RunErrorMessage(run, n, "EXPORT");
        return -1;
    };
    const char* at = value;
    for (;;) {
        int match = -1;
        for (int i = 0; i < (int)(sizeof kNames / sizeof kNames[0]); ++i) {
            if (_strnicmp(at, kNames[i].name, strlen(kNames[i].name)) == 0) {
                match = i;
                break;
            }
        }
        if (match < 0) return faulty(RUN_MSG_EXPORT_FAULTY);
        at += strlen(kNames[match].name);
        // A longer word that begins with the name counts as it.
        while (*at != 0 && *at != ';' && *at != '(')
            ++at;
        // Tested before the limit, so repeating a type is reported as a duplicate even when the
        // table is full.
        for (int i = 0; i < run->nExportCount; ++i)
            if (run->nExport[i][EXPORT_WORD_TYPE] == kNames[match].type)
                return faulty(RUN_MSG_EXPORT_DUPLICATE);
        if (run->nExportCount >= CL_EXPORT_REQUESTS) return faulty(RUN_MSG_EXPORT_MANY);
        int32_t* request = run->nExport[run->nExportCount];
        // Clears the whole row, so a request without DTV= has an empty file name there.
        memset(request, 0, sizeof(int32_t) * CL_EXPORT_WORDS);
        request[EXPORT_WORD_TYPE] = kNames[match].type;
        request[EXPORT_WORD_VERSION] = kNames[match].version;
        if (*at == '(') {
            if (_strnicmp(at + 1, "DTV=", 4) != 0) return faulty(RUN_MSG_EXPORT_FAULTY);
            // Skips the five characters of (DTV= to reach the file name.
            at += 5;
            std::string name;
            bool quoted = false;
            bool closed = false;
            for (; *at != 0; ++at) {
                // Quotes are dropped and only switch the meaning of the bracket: 'A(1)' gives the
                // name A(1), while without quotes the name would end at A(1.
                if (*at == '\'') {
                    quoted = !quoted;
                } else if (*at == ')' && !quoted) {
                    closed = true;
                    ++at;
                    break;
                } else {
                    name += *at;
                }
            }
            // Without its ')' or beyond 260 characters the name is not the one meant.
            if (!closed || name.size() > 260) return faulty(RUN_MSG_EXPORT_FAULTY);
            std::string full;
            if (Complete(run->szScriptDir, name, "dtv", full) != 0) return faulty(RUN_MSG_EXPORT_FAULTY);
            if (!RunFileExists(full.c_str())) {
                RunErrorMessage(run, RUN_MSG_DTV_MISSING, full.c_str());
                return -1;
            }
            // The name starts at word 2 of the row as plain bytes. At most 260 characters and the
            // closing zero make 261 bytes, within the 264 set aside.
            memcpy(reinterpret_cast<char*>(request + EXPORT_WORD_DTV), full.c_str(), full.size() + 1);
        }
        ++run->nExportCount;
        if (*at == 0) return 0;
        // After a name or its closing bracket only a semicolon or the end may follow.
        if (*at != ';') return faulty(RUN_MSG_EXPORT_FAULTY);
        // Another request must follow the semicolon: CSV; comes round with empty text, matches no
        // name and is faulty.
        ++at;
    }
}

// Needs a current run, as the settings and the listing belong to it; without one it gives -1 and
// changes nothing.
int ControlRCPsCL(HWND owner, CLPENTRY* clp) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    if (run == nullptr) return -1;
    return Body(owner, clp, ads, run);
}
