// The four CL internal files and label sets of the .ILF.
#include "cl/run/internal_files.h"

#include <cstring>
#include <string>

#include "cl/run/cl_messages.h"
#include "cl/run/cl_words.h"
#include "cl/run/run_files.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"

// Opens, closes and deletes the four internal files through handles kept by kind in the run, and
// turns the tagged records of a label set into three growing tables. A buffered reader feeds the
// tag loop of ReadLabelSetCL, which hands text records and markup blocks to handlers that share
// one parsing state. Entries refer to their texts and items by offset. An entry's item list is
// settled only when the next text record after its closing one arrives or the set ends, so markup
// in between still belongs to it. A failed read of a set shows a message and returns -1.
const char kIdfMagic[41] = "ZZAARR........IIDDFF..SSEERRIIEESS..AA..";
const char kItfMagic[41] = "ZZAARR........IITTFF..SSEERRIIEESS..AA..";
const char kIcfTag[17] = "ZAR.....CODE....";
const char kIlfTag[17] = "ZAR.....LABELS..";

namespace {

// Indexed by the kind itself, which runs from 1 to 4, so place 0 stays empty.
const char* const kExtension[5] = {"", "icf", "ilf", "idf", "itf"};

HWND MainWindow() {
    return lpads != nullptr ? lpads->hwndMain : nullptr;
}

// Full name of the internal file of a kind, in the kfile folder or in the script's own folder.
std::string InternalName(clvars* run, int kind, bool kfile) {
    char field[PATH_LENGTH + 1];
    const char* dir = run->szScriptDir;
    const char* name = run->szScriptName;
    int rc = kfile ? BuildKfileName(dir, (int)strlen(dir), name, (int)strlen(name), kExtension[kind], field,
                                    PATH_LENGTH)
                   : BuildFileName(dir, (int)strlen(dir), name, (int)strlen(name), kExtension[kind], field,
                                   PATH_LENGTH);
    // An empty name tells OpenInternalFileCL that none could be built: it then opens nothing under
    // that name and shows the script name in its message. A temporary file needs no built name.
    if (rc != 0) return std::string();
    char text[PATH_LENGTH + 1];
    FieldToString(text, field, PATH_LENGTH);
    return text;
}

} // namespace

// Can be called on a kind that is not open. The handle and the deletion mark are reset either way,
// so a second call closes and deletes nothing.
int CloseInternalFileCL(clvars* run, int kind) {
    if (run == nullptr || kind < 1 || kind > 4) return 0;
    int k = kind - 1;
    if (run->hInternal[k] != INVALID_HANDLE_VALUE && run->hInternal[k] != nullptr) {
        CloseHandle(run->hInternal[k]);
        // The deletion has to follow CloseHandle: the temporary file is opened without sharing,
        // and Windows refuses to delete it while that handle is open.
        if (run->bDeleteOnClose[k]) DeleteFileA(run->szInternal[k]);
    }
    run->hInternal[k] = INVALID_HANDLE_VALUE;
    run->bDeleteOnClose[k] = 0;
    return 0;
}

// A create closes the kind's old file first. An open of a kind that is already open returns 0 and
// keeps the handle with the access it was opened with. The handle is stored only on success, so
// after a failure the kind counts as closed.
int OpenInternalFileCL(clvars* run, int kind, int how) {
    if (run == nullptr || kind < 1 || kind > 4) return -1;
    int k = kind - 1;
    const bool create = how == 1 || how == 3;
    if (create)
        CloseInternalFileCL(run, kind);
    else if (run->hInternal[k] != INVALID_HANDLE_VALUE && run->hInternal[k] != nullptr)
        return 0;
    run->bDeleteOnClose[k] = 0;
    std::string name = InternalName(run, kind, true);
    // Packed .IDF records build on the record before and are taken in order, so Windows is told to
    // read ahead.
    DWORD scan = kind == KFILE_IDF ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
    HANDLE h = INVALID_HANDLE_VALUE;

    if (create) {
        if (run->bTidy) {
            char folder[MAX_PATH + 1] = "";
            char temp[MAX_PATH + 1] = "";
            DWORD len = GetTempPathA(sizeof folder, folder);
            // GetTempPathA returns the length it needs when the buffer is too small, hence the
            // upper limit on len. With 0 as its number GetTempFileNameA also creates the file, so
            // CreateFileA below replaces an empty one.
            if (len > 0 && len <= MAX_PATH && GetTempFileNameA(folder, "zar", 0, temp) != 0) {
                name = temp;
                h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | scan, nullptr);
                if (h == INVALID_HANDLE_VALUE) {
                    // DeleteFileA can change the last error, so the code of the failed create is
                    // kept and put back after the empty temporary file is removed.
                    DWORD err = GetLastError();
                    DeleteFileA(temp);
                    SetLastError(err);
                } else {
                    run->bDeleteOnClose[k] = 1;
                }
            } else {
                // With no temporary file name to show, the message below names the folder instead.
                name = folder;
            }
        } else if (!name.empty()) {
            h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            how == 3 ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | scan, nullptr);
        }
        // CloseInternalFileCL deletes by this name, so it must be the one the file was really
        // opened under.
        snprintf(run->szInternal[k], CL_PATH, "%s", name.c_str());
        if (h == INVALID_HANDLE_VALUE) {
            MessageFileCL(MainWindow(), MSG_FILE_WRITE, name.empty() ? run->szScriptName : name.c_str(),
                          MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        run->hInternal[k] = h;
        return 0;
    }

    // The .ITF, and an .IDF to be updated, are looked for in the kfile folder alone. The others
    // may also lie beside the script, but the kfile copy wins when both exist.
    bool fromScriptFolder = kind == KFILE_ICF || kind == KFILE_ILF || (kind == KFILE_IDF && how != 2);
    if (fromScriptFolder && !RunFileExists(name.c_str())) {
        std::string beside = InternalName(run, kind, false);
        if (!beside.empty() && RunFileExists(beside.c_str())) name = beside;
    }
    snprintf(run->szInternal[k], CL_PATH, "%s", name.c_str());
    // For an .ICF or .ILF, how 2 gives plain reading.
    bool update = how == 2 && (kind == KFILE_IDF || kind == KFILE_ITF);
    DWORD access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // An update shuts out every other opener. A reader lets in other readers only, so it also
    // fails to open while a writer holds the file.
    DWORD share = update ? 0 : FILE_SHARE_READ;
    if (!name.empty())
        h = CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | scan,
                        nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        MessageFileCL(MainWindow(), MSG_FILE_OPEN, name.empty() ? run->szScriptName : name.c_str(),
                      MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    run->hInternal[k] = h;
    return 0;
}

// "C:\work" and "C:\work\" both give "C:\work\kfile". A null or empty folder gives "kfile" in the
// current directory.
int MakeKfileFolderCL(const char* folder) {
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += "kfile";
    if (CreateDirectoryA(path.c_str(), nullptr)) return 0;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : -1;
}

namespace {

enum : int { MSG_NO_MEMORY = 102, MSG_LABEL_TEXT = 815, MSG_TOO_MUCH = 816 };

// Sequential reading of the label records through a buffer.
class LabelReader {
  public:
    explicit LabelReader(HANDLE file) : file_(file) {}
    // The buffered bytes belong to the old place in the file, so they are dropped before the move.
    bool Seek(int64_t offset) {
        LARGE_INTEGER at;
        at.QuadPart = offset;
        have_ = used_ = 0;
        return SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) != FALSE;
    }
    // Copies across buffer ends: with 3 bytes left and 8 wanted, it takes 3, refills and takes 5.
    // Returns false on a read error or at the end of the file, when out may be partly filled.
    bool Bytes(void* out, DWORD n) {
        BYTE* p = static_cast<BYTE*>(out);
        while (n > 0) {
            if (used_ == have_) {
                DWORD got = 0;
                if (!ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr) || got == 0) return false;
                have_ = got;
                used_ = 0;
            }
            DWORD take = have_ - used_ < n ? have_ - used_ : n;
            memcpy(p, buffer_ + used_, take);
            used_ += take;
            p += take;
            n -= take;
        }
        return true;
    }
    bool Word(int16_t* w) { return Bytes(w, 2); }
    bool Tag(char* tag) { return Bytes(tag, 2); }

  private:
    HANDLE file_;
    BYTE buffer_[65536];
    DWORD have_ = 0;
    DWORD used_ = 0;
};

// Makes at least needed bytes of a reserved range usable, in steps of 65,536 and never past cap.
// With cap 1,000,000 and 983,040 committed, the last step is cut to 16,960. The base never moves,
// so references into the range stay valid as it grows.
bool Commit(void* base, int32_t* committed, int64_t needed, int32_t cap) {
    if (needed <= *committed) return true;
    if (needed > cap) return false;
    int64_t grow = ((needed - *committed + 65535) / 65536) * 65536;
    if (*committed + grow > cap) grow = cap - *committed;
    if (VirtualAlloc(static_cast<BYTE*>(base) + *committed, (SIZE_T)grow, MEM_COMMIT, PAGE_READWRITE) ==
        nullptr)
        return false;
    *committed += (int32_t)grow;
    return true;
}

// State of one ReadLabelSetCL call. The three lists live for different spans: tList is emptied
// with each entry, fList holds until an entry brings its own F= items, and kList gathers over the
// whole set.
struct LabelState {
    HWND owner;
    const char* name;
    LABELSET* set;
    int32_t fList[LABEL_LIST_MAX], tList[LABEL_LIST_MAX], kList[LABEL_LIST_MAX];
    int fCount = 0, tCount = 0, kCount = 0;
    bool fChanged = false;  // the F= list changed since the last finished entry
    bool fSeenHere = false; // an F= item came in the current entry
    bool closed = false;    // the current entry had its closing text record
    // Where the last stored F= list lies in the items, so that later entries without lists can
    // point at it.
    int32_t lastFStart = 0, lastFPairs = 0;
};

int Fail(LabelState& s, int n, const char* text) {
    MessageTextCL(s.owner, n, text, MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

// Shows two messages: the failed read, then the label set it happened in.
int ReadError(LabelState& s) {
    MessageFileCL(s.owner, MSG_FILE_READ, "ILF", MB_OK | MB_ICONEXCLAMATION);
    return Fail(s, MSG_LABEL_TEXT, s.name);
}

// Needs at least one entry, which is why ReadLabelSetCL starts one before it reads any record.
LABELENTRY& Current(LabelState& s) {
    return s.set->lpEntries[s.set->nEntries - 1];
}

int StartEntry(LabelState& s) {
    LABELSET* set = s.set;
    if (set->nEntries >= set->nEntryCap) return Fail(s, MSG_TOO_MUCH, s.name);
    if (!Commit(set->lpEntries, &set->nEntryBytes, (int64_t)(set->nEntries + 1) * sizeof(LABELENTRY),
                set->nEntryCap * (int32_t)sizeof(LABELENTRY)))
        return Fail(s, MSG_NO_MEMORY, "ReadLabelSetCL (Ci)");
    LABELENTRY& e = set->lpEntries[set->nEntries++];
    // The range may still hold entries of a set read earlier into the same LABELSET, so the new
    // one is cleared.
    memset(&e, 0, sizeof e);
    e.nFirstText = set->nTextUsed;
    s.tCount = 0;
    s.fSeenHere = false;
    s.closed = false;
    return 0;
}

int AddItems(LabelState& s, const int32_t* values, int count) {
    LABELSET* set = s.set;
    if (set->nItemsUsed + count > set->nItemCap) return Fail(s, MSG_TOO_MUCH, s.name);
    if (!Commit(set->lpItems, &set->nItemBytes, (int64_t)(set->nItemsUsed + count) * 4, set->nItemCap * 4))
        return Fail(s, MSG_NO_MEMORY, "ReadLabelSetCL (Cf)");
    memcpy(set->lpItems + set->nItemsUsed, values, (size_t)count * 4);
    set->nItemsUsed += count;
    return 0;
}

// Settles which items the entry refers to. With F= 1,2 and T= 5,6 it stores 1,2,5,6 and counts 2
// pairs; a following entry without lists shares the 1,2 already stored, as 1 pair. An entry with
// T= items alone gets just those, without the earlier F= list.
int FinishEntry(LabelState& s) {
    LABELENTRY& e = Current(s);
    if (s.fChanged) {
        e.nFirstItem = s.set->nItemsUsed;
        if (AddItems(s, s.fList, s.fCount) != 0 || AddItems(s, s.tList, s.tCount) != 0) return -1;
        s.lastFStart = e.nFirstItem;
        // Counts the F= pairs alone, since T= items are not passed on to later entries.
        s.lastFPairs = s.fCount / 2;
        e.nItemPairs = (s.fCount + s.tCount) / 2;
        s.fChanged = false;
    } else if (s.tCount > 0) {
        e.nFirstItem = s.set->nItemsUsed;
        if (AddItems(s, s.tList, s.tCount) != 0) return -1;
        e.nItemPairs = s.tCount / 2;
    } else {
        e.nFirstItem = s.lastFStart;
        e.nItemPairs = s.lastFPairs;
    }
    return 0;
}

// "1*" texts gather in the current entry, and a digit from 2 up closes it. So "1*" A, "2*" B, "1*"
// C make two entries: A and B with kind 2, then C.
int TextRecord(LabelState& s, LabelReader& r, int digit) {
    if (s.closed) {
        // The new entry must exist before Current is called below, or this text would be added to
        // the closed one.
        if (FinishEntry(s) != 0 || StartEntry(s) != 0) return -1;
    }
    LABELSET* set = s.set;
    LABELENTRY& e = Current(s);
    if (digit >= 2) {
        e.nKind = digit;
        s.closed = true;
        if (digit == 2) e.nKind2 = ++set->nKind2Count;
    }
    uint16_t length = 0;
    if (!r.Bytes(&length, 2)) return ReadError(s);
    // Texts are padded to whole words in the file: a length of 5 reads 6 bytes, and the resize
    // below drops the sixth.
    std::string text((size_t)length + (length & 1), ' ');
    if (!text.empty() && !r.Bytes(text.data(), (DWORD)text.size())) return ReadError(s);
    text.resize(length);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    int64_t need = (int64_t)set->nTextUsed + (int64_t)text.size() + 1;
    if (need > set->nTextCap) return Fail(s, MSG_TOO_MUCH, s.name);
    if (!Commit(set->lpTexts, &set->nTextBytes, need, set->nTextCap))
        return Fail(s, MSG_NO_MEMORY, "ReadLabelSetCL (Ct)");
    // The closing zero is stored too; LabelSetTextCL relies on it to step from one text to the
    // next.
    memcpy(set->lpTexts + set->nTextUsed, text.c_str(), text.size() + 1);
    set->nTextUsed = (int32_t)need;
    ++e.nTexts;
    return 0;
}

void AddPair(int32_t* list, int* count, int16_t a, int16_t b) {
    // The list holds 199 pairs; further ones are left out without an error.
    if (*count + 2 > LABEL_LIST_MAX) return;
    list[(*count)++] = a;
    list[(*count)++] = b;
}

int MarkupBlock(LabelState& s, LabelReader& r) {
    int16_t words = 0;
    if (!r.Word(&words)) return ReadError(s);
    // The length counts 16-bit words, tags included, and is taken as unsigned so that it can reach
    // 65,535. A "<H" item, for example, uses 1 word for the tag and 4 for its double.
    int remaining = (uint16_t)words;
    LABELENTRY& e = Current(s);
    while (remaining > 0) {
        char tag[2];
        if (!r.Tag(tag)) return ReadError(s);
        --remaining;
        if (tag[0] == '<' && tag[1] >= 'A' && tag[1] <= 'Z') {
            int letter = tag[1] - 'A';
            if (tag[1] == 'D' || tag[1] == 'G' || tag[1] == 'I' || tag[1] == 'O') {
                int16_t v = 0;
                if (!r.Word(&v)) return ReadError(s);
                --remaining;
                // "<D" adds one more than its value, so a value of 0 still leaves a mark in the
                // sum.
                e.nMarkup[letter] += tag[1] == 'D' ? v + 1 : v;
            } else if (tag[1] == 'H' || tag[1] == 'L' || tag[1] == 'V') {
                double v = 0;
                if (!r.Bytes(&v, 8)) return ReadError(s);
                remaining -= 4;
                // A repeated tag replaces the value, while nMarkup counts how often it came.
                memcpy(tag[1] == 'H' ? &e.dH : tag[1] == 'L' ? &e.dL : &e.dV, &v, 8);
                ++e.nMarkup[letter];
            } else {
                ++e.nMarkup[letter];
            }
        } else if (tag[0] == '<' && tag[1] == '[') {
            ++e.nItemPairs;
        } else if (tag[0] == '2' && tag[1] == 'G') {
            // A rank control beyond 16 bits: a 32-bit value, low word first.
            uint16_t w[2];
            if (!r.Bytes(w, 4)) return ReadError(s);
            remaining -= 2;
            // Goes into the same sum as the 16-bit "<G" values.
            e.nMarkup['G' - 'A'] += ClJoin32((int16_t)w[0], (int16_t)w[1]);
        } else if (tag[1] == '=' && (tag[0] == 'F' || tag[0] == 'K' || tag[0] == 'T')) {
            int16_t pair[2];
            if (!r.Bytes(pair, 4)) return ReadError(s);
            remaining -= 2;
            if (tag[0] == 'F') {
                // The first F= item of an entry replaces the list carried over, and later ones add
                // to it. The old list can go, as FinishEntry has already stored it for the entry
                // before.
                if (!s.fSeenHere) {
                    s.fSeenHere = true;
                    s.fChanged = true;
                    s.fCount = 0;
                }
                AddPair(s.fList, &s.fCount, pair[0], pair[1]);
            } else if (tag[0] == 'K') {
                AddPair(s.kList, &s.kCount, pair[0], pair[1]);
            } else {
                AddPair(s.tList, &s.tCount, pair[0], pair[1]);
            }
        } else {
            // An unknown tag ends the read, because the number of words that belong to it cannot
            // be known.
            return Fail(s, MSG_LABEL_TEXT, s.name);
        }
    }
    return 0;
}

// Reserves address space only; Commit adds memory as it is needed. A pointer that is not null is
// taken as a range reserved earlier, so a LABELSET must be zeroed before its first use.
bool Reserve(LABELSET* set, HWND owner) {
    struct {
        void** base;
        SIZE_T bytes;
        const char* label;
    } ranges[3] = {
        {reinterpret_cast<void**>(&set->lpEntries), (SIZE_T)LABEL_ENTRY_MAX * sizeof(LABELENTRY),
         "ReadLabelSetCL (Ai)"},
        {reinterpret_cast<void**>(&set->lpTexts), LABEL_TEXT_MAX, "ReadLabelSetCL (At)"},
        {reinterpret_cast<void**>(&set->lpItems), (SIZE_T)LABEL_ITEM_MAX * 4, "ReadLabelSetCL (Af)"}};
    for (auto& range : ranges) {
        if (*range.base != nullptr) continue;
        *range.base = VirtualAlloc(nullptr, range.bytes, MEM_RESERVE, PAGE_NOACCESS);
        if (*range.base == nullptr) {
            MessageTextCL(owner, MSG_NO_MEMORY, range.label, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    set->nEntryCap = LABEL_ENTRY_MAX;
    set->nTextCap = LABEL_TEXT_MAX;
    set->nItemCap = LABEL_ITEM_MAX;
    return true;
}

} // namespace

int ReadLabelSetCL(HWND owner, HANDLE file, const char* name, int64_t offset, LABELSET* set) {
    LabelState s;
    s.owner = owner;
    s.name = name != nullptr ? name : "";
    s.set = set;
    LabelReader r(file);
    char tag[2];
    if (!r.Seek(offset) || !r.Tag(tag)) {
        MessageFileCL(owner, MSG_FILE_READ, "ILF", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (tag[0] != '%' || tag[1] != 'H') return Fail(s, MSG_LABEL_TEXT, s.name);
    if (!Reserve(set, owner)) return -1;
    // The used counts start over, but the committed byte counts stay, since the memory of an
    // earlier read is used again.
    set->nEntries = 0;
    set->nTextUsed = 0;
    set->nItemsUsed = 0;
    set->nKind2Count = 0;
    set->nSetPairs = 0;
    set->nSetStart = 0;
    if (StartEntry(s) != 0) return -1;
    for (;;) {
        if (!r.Tag(tag)) return ReadError(s);
        if (tag[1] == '*' && tag[0] >= '1' && tag[0] <= '5') {
            if (TextRecord(s, r, tag[0] - '0') != 0) return -1;
        } else if (tag[0] == '<' && tag[1] == '>') {
            if (MarkupBlock(s, r) != 0) return -1;
        } else if (tag[0] == '%' && tag[1] == 'E') {
            char next[2];
            // "%E" ends the set unless "%C" follows. Reaching the end of the file here is no
            // error, as the last set has nothing after it.
            if (r.Tag(next) && next[0] == '%' && next[1] == 'C') {
                // The set goes on; a "%H" that opens the continuation is passed over.
                char again[2];
                if (!r.Tag(again)) return ReadError(s);
                if (again[0] == '%' && again[1] == 'H') continue;
                // The tag after "%C" has already been taken from the reader, which cannot step
                // back, so a text or markup record is handled here.
                if (again[1] == '*' && again[0] >= '1' && again[0] <= '5') {
                    if (TextRecord(s, r, again[0] - '0') != 0) return -1;
                    continue;
                }
                if (again[0] == '<' && again[1] == '>') {
                    if (MarkupBlock(s, r) != 0) return -1;
                    continue;
                }
                return Fail(s, MSG_LABEL_TEXT, s.name);
            }
            // No further text record will settle the last entry, so it is done here, before the K=
            // items of the set go in behind its own.
            if (FinishEntry(s) != 0) return -1;
            set->nSetStart = set->nItemsUsed;
            if (AddItems(s, s.kList, s.kCount) != 0) return -1;
            set->nSetPairs = s.kCount / 2;
            return 0;
        } else {
            return Fail(s, MSG_LABEL_TEXT, s.name);
        }
    }
}

void LabelSetTextCL(const LABELSET* set, int index, char* buffer, int size, int* kind, int* kind2) {
    if (kind != nullptr) *kind = 0;
    if (kind2 != nullptr) *kind2 = 0;
    if (buffer == nullptr || size <= 0) return;
    buffer[0] = 0;
    if (set == nullptr || set->lpEntries == nullptr || set->nEntries <= 0 || index < 0 ||
        index >= set->nEntries) {
        snprintf(buffer, (size_t)size, "??");
        return;
    }
    const LABELENTRY& e = set->lpEntries[index];
    if (kind != nullptr) *kind = e.nKind;
    if (kind2 != nullptr) *kind2 = e.nKind2;
    std::string out;
    const char* text = set->lpTexts + e.nFirstText;
    for (int i = 0; i < e.nTexts; ++i) {
        std::string part = out.empty() && i == 0 ? std::string(text) : std::string(" * ") + text;
        // Texts go in whole or not at all: with size 10, "Total" fits, but " * Base" would make 12
        // characters, so the result is "Total".
        if ((int)(out.size() + part.size()) >= size) break;
        out += part;
        text += strlen(text) + 1;
    }
    memcpy(buffer, out.c_str(), out.size() + 1);
}

void FreeLabelSetCL(LABELSET* set) {
    if (set == nullptr) return;
    if (set->lpEntries != nullptr) VirtualFree(set->lpEntries, 0, MEM_RELEASE);
    if (set->lpTexts != nullptr) VirtualFree(set->lpTexts, 0, MEM_RELEASE);
    if (set->lpItems != nullptr) VirtualFree(set->lpItems, 0, MEM_RELEASE);
    // Zeroed pointers and counts let Reserve start afresh if the set is read into again.
    memset(set, 0, sizeof *set);
}
