// Data and setup files of a CL run: the checks, the file choosers and the data files of the input
// streams C(A) to C(D).
#include "cl/run/data_files.h"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/run/csv_readers.h"
#include "cl/run/rcp_words.h"
#include "cl/run/run_files.h"
#include "common/data_file_types.h"
#include "common/file_boxes.h"
#include "common/messages.h"
#include "common/paths.h"

namespace {

enum : int {
    // Numbers starting MSG_ are message numbers for the operator. CHOOSER_NAME_CODE is compared
    // with the file box's error code in FileDialog, so it must not be used as a message.
    MSG_INTERNAL = 99,
    MSG_WRONG_SUFFIX = 111,
    MSG_FAULTY_NAME = 119,
    MSG_NO_OPEN = 107,
    MSG_NOT_FOUND = 135,
    MSG_OPEN = 136,
    MSG_ANOTHER_A = 801,
    MSG_ANOTHER_B = 802,
    MSG_TREATED_ASC = 808,
    MSG_BACKGROUND = 810,
    MSG_TOO_MANY = 820,
    CL_FAULTY_RCP = 150,
    CHOOSER_NAME_CODE = 9999,
    // Bytes of one name slot with its ending zero, so a full path of 270 characters is the longest
    // stored. The strcpy calls below rely on the size test made against it first.
    DATA_NAME = 271,
};

const char kBinaryAscii[] = "With RCP BINARYDATA the data file can only contain standard ASCII characters";

// The range test depends on the order of the DFT_ constants: a type added or moved between DFT_CBI
// and DFT_CSG becomes column binary here. DFT_CBU is tested by itself.
bool ColumnBinary(int type) {
    return type == DFT_CBU || (type >= DFT_CBI && type <= DFT_CSG);
}

// Reads at most width characters, so a field filled to its end without a zero is not overrun. Only
// blanks at the end go: "ab c  " gives "ab c", and an all-blank field gives an empty string.
std::string Trimmed(const char* field, size_t width) {
    std::string s(field, strnlen(field, width));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The name completed against the folder; the extension (blank keeps the name's own). False when the
// completed name does not fit 260 characters.
bool Join(const char* folder, const std::string& name, const char* extension, std::string& out) {
    char field[PATH_LENGTH];
    int r = BuildFileName(folder, (int)strlen(folder), name.c_str(), (int)name.size(), extension, field,
                          (int)sizeof field);
    // A failed join leaves out empty, so no caller can go on with a name from an earlier call.
    out = r == 0 ? Trimmed(field, sizeof field) : std::string();
    return r == 0;
}

// The last slash of either kind is dropped with the name: "C:\job\a.csv" gives "C:\job". A bare
// name gives an empty string.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int Warn(HWND owner, int n, const std::string& text) {
    return MessageTextCL(owner, n, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

// Returns 0 when the path can be used, or -1 after telling the operator. The path is what gets
// tested; shown is only the name put in the messages. The device test must stay first, because the
// open further down could hang on a device.
int DataFileThereCL(HWND owner, const char* path, const char* shown) {
    // A device is refused by its name: opening one may wait for ever (COM1) or read nothing (NUL).
    char device[8];
    if (RunDeviceName(path, device)) {
        Warn(owner, MSG_NO_OPEN,
             std::string(shown) + ": " + device +
                 " is a name the system reserves for a device, not a data file");
        return -1;
    }
    // A folder is refused by its reading, with the system's reason.
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return 0;
    // Saved at once, since any later system call may replace the last error.
    DWORD error = GetLastError();
    const char* what = nullptr;
    // Only these two codes mean that the file is missing. Other failures, such as access denied,
    // go on to an open that finds a more exact reason.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        Warn(owner, MSG_NOT_FOUND, shown);
        return -1;
    } else {
        // Not a file the system describes: a device (its reading would never end) or the system's
        // own reason.
        HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // The open can succeed although the attributes could not be read. A disk file is then
            // accepted with 0; a pipe or a console is refused with the text in what.
            if (GetFileType(h) != FILE_TYPE_DISK) what = "a device, not a file on disk";
            CloseHandle(h);
            if (what == nullptr) return 0;
        } else {
            // The open's own error replaces the one from the attributes, as it is the later and
            // closer reason.
            error = GetLastError();
        }
    }
    if (what != nullptr) {
        Warn(owner, MSG_NO_OPEN, std::string(shown) + ": " + what);
    } else {
        // Puts the saved code back as the system's last error just before the message about the
        // file is shown.
        SetLastError(error);
        MessageFileCL(owner, MSG_NO_OPEN, shown, MB_OK | MB_ICONEXCLAMATION);
    }
    return -1;
}

namespace {

// Lists where the keyword stands and logs error 150. It always returns -1, so that callers can
// report and fail in one statement.
int FaultyKeyword(const char* keyword) {
    ListRcpPlaceCL(keyword);
    LogErrorCL(lpads, CL_FAULTY_RCP, keyword, (int)strlen(keyword));
    return -1;
}

// A standard file dialog: to save or to open, its title, filter, default extension and flags, and the
// title of the box that reports its failure.
struct FileBox {
    bool save;
    const char* title;
    const char* filter;
    const char* defExt;
    DWORD flags;
    const char* errorTitle;
};

// Shows the standard file dialog box into name (size bytes); 1 chosen, 0 cancelled, -1 failed
// (shown).
int FileDialog(HWND owner, const FileBox& box, char* name, int size) {
    const bool save = box.save;
    const char *title = box.title, *filter = box.filter, *defExt = box.defExt, *errorTitle = box.errorTitle;
    const DWORD flags = box.flags;
    clvars* run = CurrentRunCL(lpads);
    // The second pass exists for one case: the box rejects the name already in the buffer as
    // invalid. The name is then emptied and the box shown once more; the same error on the second
    // pass is reported like any other.
    for (int attempt = 0; attempt < 2; ++attempt) {
        char fileTitle[261] = "";
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = filter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = name;
        ofn.nMaxFile = (DWORD)size;
        ofn.lpstrFileTitle = fileTitle;
        ofn.nMaxFileTitle = sizeof fileTitle;
        // The box starts in the script's folder; without a current run the system picks the
        // folder.
        ofn.lpstrInitialDir = run != nullptr ? run->szScriptDir : nullptr;
        ofn.lpstrTitle = title;
        ofn.lpstrDefExt = defExt;
        ofn.Flags = flags;
        BOOL ok = save ? SaveFileBox(&ofn) : OpenFileBox(&ofn);
        if (ok) return 1;
        DWORD code = FileBoxError();
        // A false result with code 0 means that the operator cancelled, which is not an error and
        // shows nothing.
        if (code == 0) return 0;
        // This code counts as a choice although the box returned false; the caller goes on with
        // the name in the buffer.
        if (code == CHOOSER_NAME_CODE) return 1;
        if (code == FNERR_INVALIDFILENAME && attempt == 0) {
            name[0] = 0;
            continue;
        }
        char text[64];
        snprintf(text, sizeof text, "Hex error number %lx", (unsigned long)code);
        ShowMessageBox(owner, text, errorTitle, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return -1;
}

bool RefusedInBackground(HWND owner, const char* title, bool dataChooser) {
    clvars* run = CurrentRunCL(lpads);
    int mode = run != nullptr ? run->nBackground : 0;
    // The two kinds of chooser differ at mode 3: a data chooser is refused at 1 and 2 only, the
    // others at 1 and above. With no current run the mode is 0 and nothing is refused.
    bool refuse = dataChooser ? (mode == 1 || mode == 2) : mode >= 1;
    if (refuse) Warn(owner, MSG_BACKGROUND, title);
    return refuse;
}

// Pairs of label and pattern, each ended by a zero. The list needs a second zero at its end, which
// the literal's own terminator supplies, so the last "\0" must stay. The first pair is the one
// preselected by nFilterIndex.
const char kDataFilter[] =
    "Data file (csv,uni,asc,cba,csi)\0*.csv;*.uni;*.asc;*.cba;*.csi\0"
    "Comma separated value (csv)\0*.csv\0"
    "Unicode fixed (uni)\0*.uni\0"
    "ASCII fixed (asc)\0*.asc\0"
    "Column binary (cba)\0*.cba\0"
    "Column binary (any)\0*.cba;*.cbi;*.cbe;*.cbu;*.cbj;*.cbt;*.cbc;*.cbd;*.cbr;*.cbg;*.csi;"
    "*.csu;*.csj;*.csa;*.cst;*.csg\0"
    "Fixed (any)\0*.*\0";

// Judges the type of a chosen data file; 0 accepted, 1 ask again, -1 refused.
int JudgeChosenType(HWND owner, int mode, const char* name) {
    // For a file to open (mode 0), CheckDataFileCL has already run and may have set the CSV or
    // binary flag, so a CSV file picked first meets bCsvData already set here. For a file to save,
    // this is the only check of its type.
    ADS* ads = lpads;
    int type = DataFileType(name);
    auto again = [&](int n) {
        return MessageTextCL(owner, n, name, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY ? 1 : -1;
    };
    // An extension that gives type 0 is accepted for reading, with message 808, but not for a new
    // file, where the operator must choose again or cancel.
    if (type == 0) {
        if (mode == 0) {
            Warn(owner, MSG_TREATED_ASC, name);
            return 0;
        }
        return again(MSG_WRONG_SUFFIX);
    }
    if (ads->bCsvData) return type == DFT_CSV ? 0 : again(MSG_FAULTY_NAME);
    if (ads->bBinaryData) {
        if (ColumnBinary(type)) return 0;
        if (type == DFT_ASC) {
            RunListLine(CurrentRunCL(ads), LIST_SUMMARY, kBinaryAscii);
            return 0;
        }
        return again(MSG_FAULTY_NAME);
    }
    if (type < 0) return again(MSG_FAULTY_NAME);
    // The first file of a kind fixes the kind for the run: later files are held to these flags.
    if (ColumnBinary(type)) ads->bBinaryData = 1;
    if (type == DFT_CSV) ads->bCsvData = 1;
    return 0;
}

// Binds one input stream to its fields in the ADS. The members are pointers into that block, so
// DataFiles and ListFile write their results there directly and the Stream itself can be a local.
struct Stream {
    // CL_DATA_NAMES slots. With a list file only the first is used, and it holds the path of the
    // list file itself.
    char (*names)[DATA_NAME];
    // Above 0: the number of names in the slots. Below 0: the names are in a list file, and the
    // value is minus its row count.
    int16_t* count;
    // Text of the list file, released with free by the next DataFiles call or by FreeDataListsCL;
    // rows has the same life.
    char** list;
    // Start of each row as a position in the list text, so it is of use only together with that
    // text.
    int32_t** rows;
    int32_t* heading;
    size_t listMax;       // characters of a name list
    const char* tooMany;  // text of message 820
    const char* title;    // chooser title
    const char* keyword;  // for a refused value
    bool chooseWhenEmpty; // C(A): no value asks; C(B): no value gives no files
    int question;         // "Another input data file" message
};

int ListFile(HWND owner, const Stream& s, const std::string& value) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    std::string full;
    // Takes off the angle brackets: "<names.csv>" is 11 characters, and the 9 from position 1 give
    // "names.csv". DataFiles passes values of at least 3 characters, so something is left between
    // the brackets.
    if (!Join(run->szScriptDir, value.substr(1, value.size() - 2), "", full) || full.size() >= DATA_NAME)
        return FaultyKeyword(s.keyword);
    strcpy(s.names[0], full.c_str());
    if (DataFileThereCL(owner, full.c_str(), full.c_str()) != 0) return -1;
    void* text = nullptr;
    if (ReadWholeFileCL(run, full.c_str(), TEXT_LOCALE, &text) < 1) {
        free(text);
        return -1;
    }
    *s.list = static_cast<char*>(text);
    // The text already belongs to the stream here, so the failure returns below need not free it.
    int width = 0, rows = 0;
    if (CSVFileRows(owner, *s.list, &width, &rows, s.rows) != 0) return -1;
    // Names in the list are completed against the list file's own folder, not the script's.
    std::string folder = FolderOf(full);
    for (int r = 0; r < rows; ++r) {
        // A copy, because CSVFileField gets its address; the stored start of the row must stay as
        // it is.
        int position = (*s.rows)[r];
        char field[PATH_LENGTH + 1];
        CSVFileField(owner, *s.list, &position, field, sizeof field);
        // A heading counts only in the first row, in upper or lower case. It is not checked as a
        // file but stays in the row count: a heading and three names give a count of -4.
        if (r == 0 && _stricmp(field, "DATAFILE") == 0) {
            *s.heading = 1;
            continue;
        }
        // An empty first field is passed over without a check, yet its row is still counted.
        if (field[0] != 0 && CheckDataFileCL(owner, folder.c_str(), field) != 0) return -1;
    }
    *s.count = (int16_t)-rows;
    return 0;
}

// Fills one stream from its keyword value. "<name>" is a list file, "<>" asks the operator, other
// text of two characters or more is a list of names, and anything shorter follows chooseWhenEmpty.
// Returns 0, or -1 to end.
int DataFiles(HWND owner, const Stream& s, const char* valueText) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    std::string value = valueText != nullptr ? valueText : "";
    *s.heading = 0;
    // Frees what an earlier call left, so the function can be called again for the same stream;
    // free accepts the null of a first call.
    free(*s.list);
    free(*s.rows);
    *s.list = nullptr;
    *s.rows = nullptr;
    // The size is spelled out because s.names is a pointer, and its sizeof would not cover the
    // slots.
    memset(s.names, 0, sizeof(char[DATA_NAME]) * CL_DATA_NAMES);
    *s.count = 0;

    if (value.size() >= 3 && value.front() == '<' && value.back() == '>') return ListFile(owner, s, value);

    // True for no value as well as for "<>". It also decides below whether C(A) may take more than
    // one file.
    bool asked = value.empty() || value.compare(0, 2, "<>") == 0;
    if (value.size() >= 2 && !asked) {
        if (value.size() > s.listMax) return FaultyKeyword(s.keyword);
        bool refused = false;
        for (const std::string& name : SplitRCPListCL(value)) {
            ++*s.count;
            if (*s.count > CL_DATA_NAMES) {
                Warn(owner, MSG_TOO_MANY, s.tooMany);
                return -1;
            }
            std::string full;
            if (!Join(run->szScriptDir, name, "", full) || full.size() >= DATA_NAME)
                return FaultyKeyword(s.keyword);
            strcpy(s.names[*s.count - 1], full.c_str());
            // The slot holds the completed path, while the check gets the name as typed and
            // completes it again, so that its messages show what the user wrote.
            if (CheckDataFileCL(owner, run->szScriptDir, name.c_str()) != 0) {
                // One refused name drops the whole list: the slots are cleared below and the
                // operator starts afresh.
                refused = true;
                break;
            }
        }
        if (!refused) return 0;
        // A console run has nobody at a file box: a named file that is refused ends the run.
        if (run->nBackground == 3) return -1;
    } else if (!s.chooseWhenEmpty && value.size() <= 1) {
        return 0;
    }

    // The operator chooses.
    memset(s.names, 0, sizeof(char[DATA_NAME]) * CL_DATA_NAMES);
    *s.count = 0;
    for (;;) {
        char chosen[DATA_NAME] = "";
        if (ChooseDataFileCL(owner, s.title, 0, chosen, sizeof chosen) != 0) return -1;
        strcpy(s.names[(*s.count)++], chosen);
        // With all slots filled the loop ends without asking for another file.
        if (*s.count >= CL_DATA_NAMES) break;
        // A C(A) chooser that replaces a refused list takes one file only. With no value or "<>"
        // it goes on to ask for more, and C(B) asks in either case.
        if (s.question == MSG_ANOTHER_A && !asked) break;
        if (MessageCL(owner, s.question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) break;
    }
    return 0;
}

// For a stream of at most one file. A value of up to one character means no file and is a success
// with an empty name; "<>" or a refused name leads to the chooser. The name buffer must hold
// DATA_NAME bytes.
int SingleFile(HWND owner, char* name, const char* valueText, const char* title, const char* keyword) {
    clvars* run = CurrentRunCL(lpads);
    std::string value = valueText != nullptr ? valueText : "";
    if (value.size() > 1 && value.compare(0, 2, "<>") != 0) {
        std::string full;
        if (!Join(run->szScriptDir, value, "", full) || full.size() >= DATA_NAME)
            return FaultyKeyword(keyword);
        strcpy(name, full.c_str());
        if (CheckDataFileCL(owner, run->szScriptDir, value.c_str()) == 0) return 0;
        if (run->nBackground == 3) return -1;
    }
    // Cleared before the chooser, so a cancelled choice does not leave the refused name behind.
    name[0] = 0;
    if (value.size() <= 1) return 0;
    char chosen[DATA_NAME] = "";
    if (ChooseDataFileCL(owner, title, 0, chosen, sizeof chosen) != 0) return -1;
    strcpy(name, chosen);
    return 0;
}

} // namespace

// Besides checking that the file is there, this holds it to the kind of data the run already
// reads, and sets that kind when the file is the first to show one. The order in which files are
// checked therefore matters.
int CheckDataFileCL(HWND owner, const char* folder, const char* name) {
    ADS* ads = lpads;
    std::string full;
    if (!Join(folder != nullptr ? folder : "", name, "", full)) {
        Warn(owner, MSG_NOT_FOUND, name);
        return -1;
    }
    char path[PATH_LENGTH + 1];
    strcpy(path, full.c_str());
    // Works on a copy: the file is sought and its type judged by the stripped path, while messages
    // keep the name as given.
    StripFixedLenCL(path);
    if (DataFileThereCL(owner, path, name) != 0) return -1;
    int type = DataFileType(path);
    if (ads->bBinaryData) {
        if (type == DFT_ASC) {
            RunListLine(CurrentRunCL(ads), LIST_SUMMARY, kBinaryAscii);
        } else if (!ColumnBinary(type)) {
            Warn(owner, MSG_WRONG_SUFFIX, name);
            return -1;
        }
    }
    if (ads->bCsvData && type != DFT_CSV) {
        Warn(owner, MSG_WRONG_SUFFIX, name);
        return -1;
    }
    // Reached only by an accepted file. After a CSV file, any other type is refused. An ASC file
    // sets neither flag and leaves the kind open.
    if (ColumnBinary(type)) ads->bBinaryData = 1;
    if (type == DFT_CSV) ads->bCsvData = 1;
    return 0;
}

int CheckSetupFileCL(HWND owner, int mode, const char* name) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    std::string script;
    if (!Join(run->szScriptDir, name, "stp", script)) {
        Warn(owner, MSG_NOT_FOUND, name);
        return -1;
    }
    // The join gave the extension stp, so four characters come off: "C:\job\a.stp" gives the base
    // "C:\job\a" and, below, "C:\job\kfile\a".
    std::string base = script.substr(0, script.size() - 4);
    std::string kfile = FolderOf(script) + "\\kfile\\" + script.substr(FolderOf(script).size() + 1);
    kfile.resize(kfile.size() - 4);
    std::string at = base;
    // The .icf alone decides between the script's folder and its kfile folder. The other files
    // must then be in the same place; they are not looked for in both.
    if (!RunFileExists((at + ".icf").c_str())) at = kfile;
    for (const char* ext : {".icf", ".ilf"}) {
        if (!RunFileExists((at + ext).c_str())) {
            Warn(owner, MSG_NOT_FOUND, at + ext);
            return -1;
        }
    }
    // The data file, and with it a valid mode, is required only when bStepE is set.
    if (!ads->bStepE) return 0;
    if (mode != 1 && mode != 2) {
        Warn(owner, MSG_INTERNAL, "CheckSetupFileCL");
        return -1;
    }
    std::string data = at + (mode == 1 ? ".idf" : ".itf");
    if (!RunFileExists(data.c_str())) {
        Warn(owner, MSG_NOT_FOUND, data);
        return -1;
    }
    return 0;
}

// Mode 0 chooses a file to read; other modes choose one to write and create it. A cancelled or
// failed box gives -1, and so does a file that CheckDataFileCL refuses; only JudgeChosenType can
// bring the box back.
int ChooseDataFileCL(HWND owner, const char* title, int mode, char* name, int size) {
    if (RefusedInBackground(owner, title, true)) return -1;
    DWORD flags = mode == 0 ? OFN_READONLY | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST
                            : OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    for (;;) {
        int chosen = FileDialog(owner, {mode != 0, title, kDataFilter, "cba", flags, "Data file name error"},
                                name, size);
        if (chosen <= 0) return -1;
        if (mode == 0) {
            clvars* run = CurrentRunCL(lpads);
            if (CheckDataFileCL(owner, run != nullptr ? run->szScriptDir : "", name) != 0) return -1;
        } else {
            bool made = false;
            while (!made) {
                // Creating the file now shows that it can be written. Mode 2 fails if the name
                // exists, other modes empty an existing file. Retry repeats the attempt with the
                // same name.
                HANDLE h =
                    CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                mode == 2 ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h != INVALID_HANDLE_VALUE) {
                    CloseHandle(h);
                    made = true;
                } else if (MessageFileCL(owner, MSG_OPEN, name, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                           IDRETRY) {
                    return -1;
                }
            }
        }
        int judged = JudgeChosenType(owner, mode, name);
        if (judged == 0) return 0;
        if (judged < 0) return -1;
        name[0] = 0;
    }
}

// Only obtains a name, without creating the file. Cancelled and failed both become -1.
int ChooseOutputFileCL(HWND owner, const char* title, char* name, int size) {
    if (RefusedInBackground(owner, title, false)) return -1;
    int chosen = FileDialog(owner,
                            {true, title, "Output files (out)\0*.out\0", "out",
                             OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, "Output file name error"},
                            name, size);
    return chosen > 0 ? 0 : -1;
}

int ChooseSetupFileCL(HWND owner, const char* title, int mode, char* name, int size) {
    if (RefusedInBackground(owner, title, false)) return -1;
    for (;;) {
        int chosen = FileDialog(
            owner,
            {false, title, "CL script (stpx, stp, stpxu, stpu, stpn)\0*.stpx;*.stp;*.stpxu;*.stpu;*.stpn\0",
             "stpx", OFN_READONLY | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
             "Setup file name error"},
            name, size);
        if (chosen <= 0) return -1;
        // A refused setup file brings the box back with the name still in it, until one passes or
        // the operator cancels.
        if (CheckSetupFileCL(owner, mode, name) == 0) return 0;
    }
}

int DataFilesACL(HWND owner, const char* value) {
    ADS* ads = lpads;
    Stream s{ads->cDataNameA,
             &ads->nDataCountA,
             &ads->lpDataListA,
             &ads->lpDataRowsA,
             &ads->bDataHeadingA,
             2000,
             "C (A)",
             "CL - data file name - C(A)",
             "C(A)",
             true,
             MSG_ANOTHER_A};
    return DataFiles(owner, s, value);
}

int DataFilesBCL(HWND owner, const char* value) {
    ADS* ads = lpads;
    Stream s{ads->cDataNameB,
             &ads->nDataCountB,
             &ads->lpDataListB,
             &ads->lpDataRowsB,
             &ads->bDataHeadingB,
             1000,
             "C (B)",
             "CL - data file name - C(B)",
             "C(B)",
             false,
             MSG_ANOTHER_B};
    return DataFiles(owner, s, value);
}

int DataFileCCL(HWND owner, const char* value) {
    return SingleFile(owner, lpads->cDataNameC, value, "CL - data file name - C(C)", "C(C)");
}

int DataFileDCL(HWND owner, const char* value) {
    return SingleFile(owner, lpads->cDataNameD, value, "CL - data file name - C(D)", "C(D)");
}

// Sets the pointers to null after freeing, so a second call, or DataFiles afterwards, does not
// free the same memory twice.
void FreeDataListsCL(ADS* ads) {
    if (ads == nullptr) return;
    free(ads->lpDataListA);
    free(ads->lpDataListB);
    free(ads->lpDataRowsA);
    free(ads->lpDataRowsB);
    ads->lpDataListA = ads->lpDataListB = nullptr;
    ads->lpDataRowsA = ads->lpDataRowsB = nullptr;
}
