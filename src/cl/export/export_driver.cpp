// The export driver: checks the internal files, names and opens the output files, builds the field
// list and runs the writer and the data pass.
#include "cl/export/export_driver.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cl/export/export_data.h"
#include "cl/export/export_fields.h"
#include "cl/export/export_labels.h"
#include "cl/export/export_quantum.h"
#include "cl/export/export_spss.h"
#include "cl/export/export_sss.h"
#include "cl/export/export_zdf.h"
#include "cl/run/cl_messages.h"
#include "cl/run/idf_file.h"
#include "cl/run/internal_files.h"
#include "cl/run/run_files.h"
#include "common/file_boxes.h"
#include "common/messages.h"
#include "common/numbers.h"

std::string ExportWithExtensionCL(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of("\\/:");
    const size_t dot = path.find_last_of('.');
    std::string base =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    return base + extension;
}

namespace {

bool CopyPath(char* to, const std::string& from) {
    if (from.size() >= CL_PATH) return false;
    strcpy(to, from.c_str());
    return true;
}

void CloseFiles(EXCOMM* ex) {
    clvars* run = CurrentRunCL(lpads);
    RunCloseOutput(run, &ex->hMap);
    RunCloseOutput(run, &ex->hOutput);
}

void FreeBlocks(EXCOMM* ex) {
    free(ex->lpFields);
    free(ex->lpPrevious);
    free(ex->lpPacked);
    free(ex->lpCurrent);
    free(ex->lpOutput);
    ex->lpFields = nullptr;
    ex->lpPrevious = ex->lpPacked = ex->lpCurrent = nullptr;
    ex->lpOutput = nullptr;
    if (ex->lpDtvText != nullptr) FreeHeapCL(nullptr, reinterpret_cast<void**>(&ex->lpDtvText));
    ex->lpDtvText = nullptr;
    ExReaderFree(&ex->ilf);
    FreeExportMarksCL(ex);
    FreeExportPassesCL(ex);
}

// The save box of an interactive export; false when the export is not to be made.
bool AskOutputPath(HWND owner, EXCOMM* ex, const EXPORTTYPE* t, const char* filterExtension) {
    clvars* run = CurrentRunCL(lpads);
    char filter[200];
    snprintf(filter, sizeof filter, "%s", t->filter);
    for (char* c = filter; *c; ++c)
        if (*c == '|') *c = 0;
    for (;;) {
        char path[CL_PATH];
        snprintf(path, sizeof path, "%s", ex->szOutputPath);
        char title[14] = "";
        OPENFILENAMEA of{};
        of.lStructSize = sizeof of;
        of.hwndOwner = owner;
        of.lpstrFilter = filter;
        of.nFilterIndex = 1;
        of.lpstrFile = path;
        of.nMaxFile = CL_PATH - 1;
        of.lpstrFileTitle = title;
        of.nMaxFileTitle = 13;
        of.lpstrInitialDir = ex->szScriptDir;
        of.lpstrDefExt = t->extension + 1;
        of.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        const BOOL chosen = SaveFileBox(&of);
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        if (!chosen) {
            const DWORD error = FileBoxError();
            if (error != 0) {
                char hex[40];
                snprintf(hex, sizeof hex, "Hex error number %lx", (unsigned long)error);
                ShowMessageBox(owner, "File name error", hex, MB_OK | MB_ICONSTOP);
            }
            return false;
        }
        const std::string chosenPath = ExportWithExtensionCL(path, filterExtension);
        const std::string script = run->szInitialScript;
        if (chosenPath.size() == script.size() && chosenPath.size() > 4 &&
            _strnicmp(chosenPath.c_str(), script.c_str(), chosenPath.size() - 4) == 0) {
            MessageFileCL(owner, 760, script.c_str(), MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        if (ex->nType == EXPORT_CORVANE) {
            const std::string zdf = ExportWithExtensionCL(chosenPath, ".zdf"),
                              ztf = ExportWithExtensionCL(chosenPath, ".ztf");
            if (RunFileExists(zdf.c_str()) || RunFileExists(ztf.c_str())) {
                MessageFileCL(owner, 760, RunFileExists(zdf.c_str()) ? zdf.c_str() : ztf.c_str(),
                              MB_OK | MB_ICONEXCLAMATION);
                continue;
            }
        } else if (RunFileExists(chosenPath.c_str())) {
            MessageFileCL(owner, 758, chosenPath.c_str(), MB_OK | MB_ICONEXCLAMATION);
            if (MessageFileCL(owner, 759, chosenPath.c_str(), MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) !=
                IDYES)
                continue;
        }
        return CopyPath(ex->szOutputPath, chosenPath);
    }
}

// Ends an export that could not write all of its file; its files are not kept.
void Incomplete(clvars* run, const char* path) {
    std::string line = std::string("Export file not completed: ") + path;
    RunListLine(run, LIST_MESSAGE, line.c_str());
}

// What each export type writes around its data.
struct EXPORTSTEPS {
    int32_t type;
    void (*describe)(HWND, EXCOMM*); // the syntax, description or questionnaire file the data come with
    const char* dataExtension;       // the data go to a file of their own beside it, or nullptr
    bool realPass;                   // the data pass runs after the measuring one
};

const EXPORTSTEPS kSteps[] = {
    {EXPORT_FIXED80, WriteSpssSasCL, nullptr, true},
    {EXPORT_FIXED, WriteSpssSasCL, nullptr, true},
    {EXPORT_CSV, WriteSpssSasCL, nullptr, true},
    {EXPORT_SPSS, WriteSpssSasCL, ".txt", true},
    {EXPORT_SAS, WriteSpssSasCL, ".txt", true},
    {EXPORT_QUANTUM, WriteQuantumCL, ".asc", true},
    {EXPORT_DTV, WriteSpssSasCL, nullptr, false}, // its list only: measured, no data written
    {EXPORT_CORVANE, WriteQuestionnaireTextCL, nullptr, true},
    {EXPORT_ZDF, WriteQuestionnaireTextCL, ".asc", true},
    {EXPORT_SSS, WriteTripleSCL, ".asc", true},
    {EXPORT_TSXE, WriteTripleSCL, ".asc", true},
};

const EXPORTSTEPS& StepsOf(int type) {
    static const EXPORTSTEPS kOther = {EXPORT_NONE, WriteSpssSasCL, nullptr, true};
    for (const EXPORTSTEPS& s : kSteps)
        if (s.type == type) return s;
    return kOther;
}

// Opens the internal files and checks their headers: the stage's variable list, the record layout,
// the record count; false when the export cannot be made (its message shown).
bool ReadInternalHeaders(HWND owner, EXCOMM* ex, clvars* run, int type) {
    const char* script = run->szInitialScript;
    for (int kind = KFILE_ICF; kind <= KFILE_IDF; ++kind)
        if (OpenInternalFileCL(run, kind, 0) != 0) return false;
    if (!ExReadAt(run->hInternal[KFILE_ICF - 1], 1, &ex->icf, sizeof ex->icf) ||
        !ExReadAt(run->hInternal[KFILE_ICF - 1], ex->icf.nStageHeader[0], &ex->stage, sizeof ex->stage)) {
        MessageFileCL(owner, 141, run->szInternal[KFILE_ICF - 1], MB_OK | MB_ICONSTOP);
        return false;
    }
    ex->nVarListPos = ex->stage.nIdfVarDir;
    if (ex->nVarListPos == 0) {
        MessageFileCL(owner, 751, script, MB_OK | MB_ICONSTOP);
        return false;
    }
    ex->nFields = ex->stage.nIdfVars;

    IDFHEADER idf;
    if (!ExReadAt(run->hInternal[KFILE_IDF - 1], 1, &idf, sizeof idf)) {
        MessageFileCL(owner, 141, run->szInternal[KFILE_IDF - 1], MB_OK | MB_ICONSTOP);
        return false;
    }
    ex->nIdfLayout = idf.nLayout;
    if (idf.nLayout != IDF_LAYOUT) {
        MessageFileCL(owner, idf.nLayout > IDF_LAYOUT ? 158 : 159, script, MB_OK | MB_ICONSTOP);
        return false;
    }
    if (!IdfMagicGood(&idf) ||
        !(idf.nKind == IDF_KIND_COMPLETE || (idf.nKind == IDF_KIND_MINSHOW && type == EXPORT_CORVANE))) {
        MessageFileCL(owner, 751, script, MB_OK | MB_ICONSTOP);
        return false;
    }
    ex->nWordsPerRecord = idf.nWordsPerRec;
    ex->nRecords = idf.nRecords;
    if (ex->nRecords <= 0) {
        MessageFileCL(owner, 752, script, MB_OK | MB_ICONSTOP);
        return false;
    }
    if (ex->nWordsPerRecord < 1) {
        MessageFileCL(owner, 751, script, MB_OK | MB_ICONSTOP);
        return false;
    }
    // Card numbers of 80-column records have five digits for the record.
    if (type == EXPORT_FIXED80 && ex->nRecords > FIXED80_MAX_RECORDS) {
        MessageTextCL(owner, 762, script, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

// The separator of delimited types: the locale's list separator where the user takes it.
void ChooseSeparator(HWND owner, EXCOMM* ex, clvars* run, int type) {
    ex->cSeparator = ',';
    if (type != EXPORT_CSV && type != EXPORT_SPSS && type != EXPORT_SAS) return;
    char list[8] = "";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, list, sizeof list) > 0 && list[0] != 0 &&
        list[0] != ',') {
        if (run->nBackground > 0 || MessageTextCL(owner, 761, list, MB_YESNO | MB_ICONQUESTION) == IDYES)
            ex->cSeparator = list[0];
    }
}

// The output path: the .dtv, or the default name (the user's choice in the save box of an
// interactive run) with the type's extension; false when there is none (bCancelled set when the user
// cancelled the save box).
bool NameOutput(HWND owner, EXCOMM* ex, clvars* run, const EXPORTTYPE* t, int type) {
    if (type == EXPORT_DTV) {
        strcpy(ex->szOutputPath, ex->szDtvPath);
        return true;
    }
    // The filter's extension: the three letters after its first bar, asterisk and point.
    char filterExtension[8] = ".";
    const char* bar = strchr(t->filter, '|');
    if (bar != nullptr && bar[1] == '*' && bar[2] == '.') strncat(filterExtension, bar + 3, 3);
    std::string base = ExportWithExtensionCL(lpads->szOutputBase, "") + t->label;
    if (!CopyPath(ex->szDefaultPath, base) || !CopyPath(ex->szOutputPath, base)) {
        MessageFileCL(owner, 109, base.c_str(), MB_OK | MB_ICONSTOP);
        return false;
    }
    if (run->nBackground <= 0 && !ex->bTypeGiven && !AskOutputPath(owner, ex, t, filterExtension)) {
        ex->bCancelled = 1;
        return false;
    }
    if (!CopyPath(ex->szOutputPath, ExportWithExtensionCL(ex->szOutputPath, t->extension))) {
        MessageFileCL(owner, 109, ex->szOutputPath, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

// Corvane: copies of the internal files under the output name, the files opened again.
bool CopyInternalFiles(HWND owner, EXCOMM* ex, clvars* run) {
    static const char* const kCopies[3] = {".icf", ".ilf", ".idf"};
    for (int kind = KFILE_ICF; kind <= KFILE_IDF; ++kind)
        CloseInternalFileCL(run, kind);
    for (int kind = KFILE_ICF; kind <= KFILE_IDF; ++kind) {
        const std::string to = ExportWithExtensionCL(ex->szOutputPath, kCopies[kind - KFILE_ICF]);
        // Copied under a temporary name, kept with the export's other files.
        char temp[MAX_PATH + 64];
        RunOutputTempName(to.c_str(), temp, sizeof temp);
        if (!CopyFileA(run->szInternal[kind - 1], temp, FALSE)) {
            const DWORD error = GetLastError();
            DeleteFileA(temp);
            SetLastError(error);
            MessageFileCL(owner, 109, to.c_str(), MB_OK | MB_ICONSTOP);
            return false;
        }
        RunAddOutput(run, temp, to.c_str());
    }
    for (int kind = KFILE_ICF; kind <= KFILE_IDF; ++kind)
        if (OpenInternalFileCL(run, kind, 0) != 0) return false;
    return true;
}

// The map's path beside the output, the .dtv given in place of the measuring pass (read before any
// output exists: a DTV export may write the list it reads) and the label reader.
bool PrepareInputs(HWND owner, EXCOMM* ex, clvars* run) {
    const std::string mapPath = ExportWithExtensionCL(ex->szOutputPath, "") + " Map.txt";
    if (!CopyPath(ex->szMapPath, mapPath)) {
        MessageFileCL(owner, 109, mapPath.c_str(), MB_OK | MB_ICONSTOP);
        return false;
    }
    strcpy(ex->szDataPath, ex->szOutputPath);
    if (!ex->bMeasuring && ex->nDtvUsage >= 3) {
        void* text = nullptr;
        ex->nDtvLength = ReadWholeFileCL(run, ex->szDtvPath, TEXT_LOCALE, &text);
        ex->lpDtvText = static_cast<char*>(text);
        if (ex->nDtvLength <= 0 || ex->lpDtvText == nullptr) {
            MessageFileCL(owner, 107, ex->szDtvPath, MB_OK | MB_ICONSTOP);
            return false;
        }
    }
    if (!ExReaderInit(&ex->ilf, run->hInternal[KFILE_ILF - 1], 4096)) {
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

// Under UNITEXT the texts are UTF-8, which the locale's code page may not hold: files of the locale
// are UTF-8 then (the .dtv keeps the locale's: it holds names only, read back as written).
int LocaleOrUnitext(const EXCOMM* ex) {
    return ex->nTextEncoding == TEXT_UTF8 && ex->nType != EXPORT_DTV ? TEXT_UTF8 : TEXT_LOCALE;
}

// The output and map files, in the run's encoding where the type takes it. The map is written
// whole in the encoding its mark declares.
bool CreateOutputs(EXCOMM* ex, clvars* run, int type, int version) {
    const bool runEncoding = type == EXPORT_CSV || (type == EXPORT_SSS && version >= 3) ||
                             type == EXPORT_CORVANE || type == EXPORT_TSXE;
    ex->nFileEncoding = runEncoding ? ex->nRunEncoding : LocaleOrUnitext(ex);
    ex->nMapEncoding = ex->nFileEncoding;
    // Fixed-column data, and a Quantum spec, read by its columns, take no mark before their first line.
    const bool columns = type == EXPORT_FIXED || type == EXPORT_FIXED80 || type == EXPORT_QUANTUM;
    // A file that could not take its mark (a full disk) has been named: nothing more is begun.
    return RunCreateOutput(run, ex->szOutputPath, columns ? TEXT_LOCALE : ex->nFileEncoding, FILE_SHARE_READ,
                           &ex->hOutput) == 0 &&
           !RunOutputFailed(ex->hOutput) &&
           RunCreateOutput(run, ex->szMapPath, ex->nMapEncoding, FILE_SHARE_READ, &ex->hMap) == 0 &&
           !RunOutputFailed(ex->hMap);
}

// 80-column cards hold 73 columns of data and card numbers of two digits: false when a field or the
// record does not fit.
bool CardsFit(HWND owner, EXCOMM* ex, clvars* run) {
    bool fits = ex->nLineLimit / 100 - 1 <= FIXED80_MAX_CARDS;
    for (int32_t k = 0; k < ex->nFields && fits; ++k)
        if (ExportFieldSpanCL(&ex->lpFields[k]) > FIXED80_DATA_COLUMNS) {
            MessageTextCL(owner, 762, ex->lpFields[k].szName, MB_OK | MB_ICONSTOP);
            fits = false;
        }
    if (fits) return true;
    if (ex->nLineLimit / 100 - 1 > FIXED80_MAX_CARDS)
        MessageTextCL(owner, 762, run->szInitialScript, MB_OK | MB_ICONSTOP);
    return false;
}

// CSV version 2: the names of the fields as its first line.
bool WriteCsvHeader(EXCOMM* ex, clvars* run) {
    std::string header;
    for (int32_t k = 0; k < ex->nFields; ++k) {
        if (k > 0) header += ex->cSeparator;
        header += std::string("\"") + ex->lpFields[k].szName + "\"";
    }
    header += "\r\n";
    return RunWriteText(run, ex->hOutput, ex->szOutputPath, ex->nTextEncoding, ex->nFileEncoding,
                        header.data(), (int)header.size()) >= 0;
}

// The data's own file beside the output, in the locale's encoding (UTF-8 under UNITEXT), without a
// mark.
bool OpenDataFile(HWND owner, EXCOMM* ex, clvars* run, const char* extension) {
    RunCloseOutput(run, &ex->hOutput);
    if (!CopyPath(ex->szDataPath, ExportWithExtensionCL(ex->szOutputPath, extension))) {
        MessageFileCL(owner, 109, ex->szOutputPath, MB_OK | MB_ICONSTOP);
        return false;
    }
    ex->nFileEncoding = LocaleOrUnitext(ex);
    return RunCreateOutput(run, ex->szDataPath, TEXT_LOCALE, FILE_SHARE_READ, &ex->hOutput) == 0;
}

// Before the real data pass: the cards checked, the type's description, CSV's header and the data
// file.
bool WriteDescription(HWND owner, EXCOMM* ex, clvars* run, const EXPORTSTEPS& steps, int type, int version) {
    if (type == EXPORT_FIXED80 && !CardsFit(owner, ex, run)) return false;
    steps.describe(owner, ex);
    if (type == EXPORT_CSV && version == 2 && !WriteCsvHeader(ex, run)) return false;
    return steps.dataExtension == nullptr || OpenDataFile(owner, ex, run, steps.dataExtension);
}

// The .dtv list of the fields as measured.
void WriteDtvList(EXCOMM* ex, clvars* run) {
    char line[600];
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const int n = DtvLineCL(&ex->lpFields[k], line);
        if (RunWriteText(run, ex->hOutput, ex->szOutputPath, TEXT_LOCALE, ex->nFileEncoding, line, n) < 0) {
            Incomplete(run, ex->szOutputPath);
            break;
        }
    }
}

} // namespace

// The export of one type: its inputs checked, its files named and made, then the measuring pass (if
// any), the description and the real pass, and the map.
int ExportDataCL(HWND owner, EXCOMM* ex, int type, int version, int measure, int dtvUsage) {
    clvars* run = CurrentRunCL(lpads);
    HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ex->nType = type;
    ex->nVersion = version;
    ex->bMeasuring = measure;
    ex->nDtvUsage = dtvUsage;
    const EXPORTSTEPS& steps = StepsOf(type);
    // The files closed and the blocks freed; -1 when the export failed, 0 when it was made or the user
    // cancelled it. The files of a made export replace the old ones; a failed export leaves them.
    auto done = [&](bool made = false) {
        CloseFiles(ex);
        if (made && RunKeepOutputs(run) != 0) made = false;
        if (!made) RunDropOutputs(run);
        FreeBlocks(ex);
        SetCursor(before);
        return made || ex->bCancelled ? 0 : -1;
    };

    if (!ReadInternalHeaders(owner, ex, run, type)) return done();
    if (type != EXPORT_CORVANE && (steps.realPass || ex->bMeasuring)) StartExportPassesCL(ex);
    const EXPORTTYPE* t = ExportTypeCL(type, version, ex->nModeLetter);
    if (t == nullptr) return done();
    ex->nLineLimit = t->lineLimit;
    ex->bFixed = (char)t->fixed;
    ChooseSeparator(owner, ex, run, type);
    if (!NameOutput(owner, ex, run, t, type)) return done();
    if (type == EXPORT_CORVANE && !CopyInternalFiles(owner, ex, run)) return done();
    if (!PrepareInputs(owner, ex, run) || !CreateOutputs(ex, run, type, version)) return done();
    if (BuildExportFieldsCL(owner, ex) != 0) return done();
    if (!ex->bMeasuring) LayoutExportFieldsCL(owner, ex);

    for (;;) {
        if (!ex->bMeasuring && !WriteDescription(owner, ex, run, steps, type, version)) return done();
        // Corvane writes no data; a DTV export only measures them.
        if (type != EXPORT_CORVANE && (steps.realPass || ex->bMeasuring) &&
            ExportDataPassCL(owner, ex) != 0) {
            Incomplete(run, ex->szDataPath);
            return done();
        }
        if (!ex->bMeasuring) break;
        CompactExportFieldsCL(ex);
        LayoutExportFieldsCL(owner, ex);
        if (!steps.realPass) break;
        ex->bMeasuring = 0;
    }
    StopExportPassesCL(ex);
    WriteExportMapCL(owner, ex);
    if (type == EXPORT_DTV) WriteDtvList(ex, run);
    return done(true);
}
