// Entry index and detail blocks of the loaded questionnaire.
#include "questionnaire/entry_store.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"

// Keeps the loaded questionnaire as one moveable global block of EDS records in entry order, with
// each record holding handles to its own detail blocks. Records are copied in and out byte for
// byte, so a copy shares the detail blocks of the indexed record, and removing a record from the
// index leaves those blocks to the caller. Look-ups by name go through hash tables that are built
// on demand, extended when an entry is appended and dropped on other changes. Functions that fail
// mostly show a numbered message and return -1; the look-ups fail silently.
const char kValueTypeLetters[] = "SMWICTVYH";
const char kOptionLetters[] = "BRULVFESQIZPADOXMCY";
const char kAddLetters[] = "BAPRQIC";
const char kRespFlagLetters[] = "SRUPFIKD";
const char kTableOptLetters[] = "BREPVZSCQX";
const char kLayoutLetters[] = "BDU";
const char kPageLetters[] = "WLCSRGN";

HGLOBAL hglbEDS = nullptr;
// Entries in use, numbered 0 to nEntries - 1. The global block can hold more slots than
// nEntriesAlloc admits, because AddEntry enlarges it ahead of need.
int32_t nEntries = 0;
int32_t nEntriesAlloc = 0;

namespace {

// Where each name is first found in the index, so that look-ups need not walk it. Additions at the
// end keep it in step; any other change drops it and the next look-up builds it again. Names outside
// ASCII compare by the locale: with one of them in the index, or looked up, the index is walked.
// A name in upper case, padded with zeros (names and looked-up names are at most 32 characters).
struct NameKey {
    // The padding is part of the key: TableFind and TableAdd compare all 40 bytes with memcmp.
    char text[40];
};

// Clears the whole key first, since stray bytes after the name would make equal names differ.
// Lower-case ASCII letters are folded by subtracting 32; other bytes are kept, which is why names
// outside ASCII are not looked up this way. At most 39 characters are taken, so a zero byte
// remains at the end.
NameKey UpperKey(const char* text, size_t n) {
    NameKey k;
    memset(&k, 0, sizeof k);
    if (n > sizeof k.text - 1) n = sizeof k.text - 1;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        k.text[i] = c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
    }
    return k;
}

// FNV-1a over the characters before the padding. Equal keys give equal hashes; the reverse does
// not hold, so callers compare the keys as well.
uint32_t KeyHash(const NameKey& k) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < sizeof k.text && k.text[i] != 0; ++i)
        h = (h ^ (unsigned char)k.text[i]) * 16777619u;
    return h;
}

// Open addressing over the entries' keys: entry number + 1 in a slot, 0 for an empty one.
struct NameTable {
    // The size is zero or a power of two, so that "& (size - 1)" can stand for the remainder when
    // probing.
    std::vector<int32_t> slot;
    // Counts distinct names, not entries: a repeated name takes no slot.
    int32_t used = 0;
};

// The tables may be trusted for a look-up when valid is set and both block and entries still match
// hglbEDS and nEntries. The slots refer to keys and hashes by entry number, so those vectors must
// be filled before an entry goes into a table.
struct NameIndex {
    bool valid = false;
    HGLOBAL block = nullptr;
    int32_t entries = 0;
    // Set once a name with a byte of 0x80 or above is added, and reset when NamesReady rebuilds.
    // While it is set, EntryFindByName walks the index instead.
    bool wide = false;
    std::vector<NameKey> keys;    // every entry's name, by entry number
    std::vector<uint32_t> hashes; // and its hash
    NameTable names;              // every entry
    NameTable grids;              // grid entries, for element names ("G1%a")
};
NameIndex g_names;

bool AsciiText(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char)text[i] >= 0x80) return false;
    return true;
}

// The first entry of the key in the table, or -1.
int TableFind(const NameTable& t, const NameKey& k, uint32_t h) {
    if (t.slot.empty()) return -1;
    size_t mask = t.slot.size() - 1;
    // Linear probing ends at an empty slot; there is one because TableAdd keeps the table at most
    // half full. The hash is compared first to spare most of the key comparisons.
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        int32_t s = t.slot[i];
        if (s == 0) return -1;
        if (g_names.hashes[s - 1] == h && memcmp(&g_names.keys[s - 1], &k, sizeof k) == 0) return s - 1;
    }
}

// Empty slots for at least count names at most half full; the table's memory is kept from before.
void TableRoom(NameTable& t, size_t count) {
    // The smallest power of two from 64 up that is at least twice the count: 100 names give 256
    // slots.
    size_t n = 64;
    while (n < count * 2)
        n *= 2;
    // An empty table of up to four times that size is kept as it is, which saves an allocation on
    // repeated loads of similar size.
    if (t.used == 0 && t.slot.size() >= n && t.slot.size() <= n * 4) return;
    std::vector<int32_t> old;
    old.swap(t.slot);
    t.slot.assign(n, 0);
    // Slots depend on the table size, so names already present are placed anew. They are distinct,
    // so no key comparison is needed.
    for (int32_t s : old) {
        if (s == 0) continue;
        size_t i = g_names.hashes[s - 1] & (n - 1);
        while (t.slot[i] != 0)
            i = (i + 1) & (n - 1);
        t.slot[i] = s;
    }
}

// Adds the entry unless its name is already there (the first entry of a name is the one found).
void TableAdd(NameTable& t, int entry) {
    // Grows before probing, so that an empty slot remains to end the loop below. With 64 slots the
    // 33rd name doubles the table to 128, since 33 * 2 exceeds 64.
    if ((size_t)(t.used + 1) * 2 > t.slot.size()) {
        std::vector<int32_t> old;
        old.swap(t.slot);
        t.slot.assign(old.empty() ? 64 : old.size() * 2, 0);
        size_t mask = t.slot.size() - 1;
        for (int32_t s : old) {
            if (s == 0) continue;
            size_t i = g_names.hashes[s - 1] & mask;
            while (t.slot[i] != 0)
                i = (i + 1) & mask;
            t.slot[i] = s;
        }
    }
    const NameKey& k = g_names.keys[entry];
    uint32_t h = g_names.hashes[entry];
    size_t mask = t.slot.size() - 1;
    size_t i = h & mask;
    for (; t.slot[i] != 0; i = (i + 1) & mask) {
        int32_t s = t.slot[i];
        // Entries are added in ascending number, so the one already in the slot is the earlier and
        // stays.
        if (g_names.hashes[s - 1] == h && memcmp(&g_names.keys[s - 1], &k, sizeof k) == 0) return;
    }
    t.slot[i] = entry + 1;
    ++t.used;
}

// The names no longer in step; their tables are emptied, keeping their memory.
void NamesDrop() {
    g_names.valid = false;
    g_names.keys.clear();
    g_names.hashes.clear();
    for (NameTable* t : {&g_names.names, &g_names.grids}) {
        // A table with nothing in it has no slots to clear, so repeated drops cost little.
        if (t->used > 0) std::fill(t->slot.begin(), t->slot.end(), 0);
        t->used = 0;
    }
}

// Entries must come in ascending order with i the next number, because the vectors are cut or
// extended to i + 1. The key and hash are stored before TableAdd reads them. A grid goes into both
// tables: under its full name and as a possible base of element names.
void NamesAdd(const EDS& e, int i) {
    size_t n = strnlen(e.szName, NAME_SIZE);
    if (!AsciiText(e.szName, n)) g_names.wide = true;
    g_names.keys.resize((size_t)i + 1);
    g_names.hashes.resize((size_t)i + 1);
    g_names.keys[i] = UpperKey(e.szName, n);
    g_names.hashes[i] = KeyHash(g_names.keys[i]);
    if (e.nKind == KIND_GRID) TableAdd(g_names.grids, i);
    TableAdd(g_names.names, i);
}

// True when the names are in step with the index (built now when they are not).
bool NamesReady(const EDS* lpall) {
    // The handle and the count are checked besides the flag, so a replaced block or a changed
    // number of entries also leads to a rebuild.
    if (g_names.valid && g_names.block == hglbEDS && g_names.entries == nEntries) return true;
    NamesDrop();
    g_names.wide = false;
    // Ascending order makes the first entry of a repeated name the one that is found.
    for (int i = 0; i < nEntries; ++i)
        NamesAdd(lpall[i], i);
    g_names.valid = true;
    g_names.block = hglbEDS;
    g_names.entries = nEntries;
    return true;
}

// The first entry of the name, or of the grid the element name's base names (*grid set); -2 when none.
int NamesFind(const char* name, size_t len, const char* base, size_t baseLen, int element, bool* grid) {
    // INT_MAX stands for "not found", so the lower number wins without special cases. For "G1%c",
    // with an entry of exactly that name at 7 and the grid G1 at 4, the result is 4 with *grid
    // true. When nothing matches, *grid is left unset.
    int exact = INT_MAX, first = INT_MAX;
    NameKey k = UpperKey(name, len);
    int e = TableFind(g_names.names, k, KeyHash(k));
    if (e >= 0) exact = e;
    if (element > 0) {
        NameKey b = UpperKey(base, baseLen);
        int g = TableFind(g_names.grids, b, KeyHash(b));
        if (g >= 0) first = g;
    }
    if (exact == INT_MAX && first == INT_MAX) return -2;
    *grid = exact > first;
    return exact <= first ? exact : first;
}

// lstrcmpiA(name, "iobs") == 0; names of ASCII letters, digits and underscores are compared here.
bool NameIsIobs(const char* name, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return lstrcmpiA(name, "iobs") == 0;
    }
    // Setting bit 0x20 turns upper-case letters into lower case. After the loop above just
    // letters, digits and underscores remain, and none of the digits or the underscore becomes one
    // of the four letters.
    return len == 4 && (name[0] | 0x20) == 'i' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'b' &&
           (name[3] | 0x20) == 's';
}

// Overwrites the record, handles included. Detail blocks that the old record held and the new one
// does not are not freed here.
int PutEntry(HWND hwnd, int n, const EDS* lpeds) {
    if (n < 0 || n >= nEntries || hglbEDS == nullptr) {
        MessageShowText(hwnd, 99, "repent", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    EDS* lpall = (EDS*)GlobalLock(hglbEDS);
    if (lpall == nullptr) {
        MessageShowText(hwnd, 102, "repent", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    lpall[n] = *lpeds;
    GlobalUnlock(hglbEDS);
    return 0;
}

// Moveable blocks are reached through GlobalLock. The zero fill matters: null handles and zero
// counts in new details mean "nothing there" to the freeing functions.
HGLOBAL NewBlock(SIZE_T size) {
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
}

// Allocates a zeroed block, reporting failure with message 102 and the block's name.
// Case-insensitive name comparison: plain ASCII names are compared directly, others by the locale.
bool SameName(const char* a, const char* b) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    for (;; ++p, ++q) {
        // A byte outside ASCII in either name hands both whole names to the locale comparison. A
        // difference found before such a byte has already decided the result.
        if (*p >= 0x80 || *q >= 0x80) return lstrcmpiA(a, b) == 0;
        unsigned char x = *p >= 'a' && *p <= 'z' ? *p - 32 : *p;
        unsigned char y = *q >= 'a' && *q <= 'z' ? *q - 32 : *q;
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// The field is overwritten without freeing what it held, so it must be empty on entry. On failure
// it is null, which FreeGlobalHandle accepts.
bool Allocate(HWND hwnd, HGLOBAL* phglb, SIZE_T size, const char* name) {
    *phglb = NewBlock(size);
    if (*phglb != nullptr) return true;
    MessageShowText(hwnd, 102, name, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

} // namespace

// Accepts a null pointer or an empty handle, so callers can pass every handle field without
// testing it. A block still locked is reported with message 98, and the call goes on to free it.
// The handle is then cleared, which makes a second call do nothing.
int FreeGlobalHandle(HWND hwnd, HGLOBAL* phglb, const char* name) {
    if (phglb == nullptr || *phglb == nullptr) return 0;
    if ((GlobalFlags(*phglb) & GMEM_LOCKCOUNT) != 0)
        MessageShowText(hwnd, 98, name, MB_OK | MB_ICONEXCLAMATION);
    GlobalFree(*phglb);
    *phglb = nullptr;
    return 0;
}

// Clears the record without freeing anything, so it is meant for a new record or one already
// passed through EntryStorageFree. Detail blocks are created per kind; sets and CL syntax get none
// here. A lock failure frees the new block again before -1 is returned.
int EntryStorageInit(HWND hwnd, EDS* lpeds, int kind) {
    memset(lpeds, 0, sizeof *lpeds);
    lpeds->nKind = kind;
    switch (kind) {
    case KIND_GRID: {
        lpeds->nSubtype = VTYPE_MULTIPLE;
        lpeds->nVariant = 1;
        if (!Allocate(hwnd, &lpeds->hglbGDS, sizeof(GDS), "Grid allocate")) return -1;
        GDS* lpgds = (GDS*)GlobalLock(lpeds->hglbGDS);
        if (lpgds == nullptr) {
            MessageShowText(hwnd, 102, "Grid lock", MB_OK | MB_ICONEXCLAMATION);
            FreeGlobalHandle(hwnd, &lpeds->hglbGDS, "hglbGDS");
            return -1;
        }
        lpgds->nOrientation = 1;
        GlobalUnlock(lpeds->hglbGDS);
        return 0;
    }
    case KIND_QUESTION:
    case KIND_VARIABLE: {
        lpeds->nSubtype = VTYPE_MULTIPLE;
        const char* what = kind == KIND_QUESTION ? "Question allocate" : "Variable allocate";
        if (!Allocate(hwnd, &lpeds->hglbQDS, sizeof(QDS), what)) return -1;
        QDS* lpqds = (QDS*)GlobalLock(lpeds->hglbQDS);
        if (lpqds == nullptr) {
            MessageShowText(hwnd, 121, "Question allocate", MB_OK | MB_ICONEXCLAMATION);
            FreeGlobalHandle(hwnd, &lpeds->hglbQDS, "hglbQDS");
            return -1;
        }
        lpqds->nType = VTYPE_MULTIPLE;
        if (kind == KIND_QUESTION) {
            // Zero is a possible bound, so "no bound" needs the marker. For KIND_VARIABLE both
            // bounds keep the zero of the new block.
            lpqds->nMinimum = MISSING64;
            lpqds->nMaximum = MISSING64;
        }
        GlobalUnlock(lpeds->hglbQDS);
        lpeds->nQuestions = 1;
        return 0;
    }
    case KIND_FILTER:
        // The count is set to 1 although no response block is allocated for a filter.
        lpeds->nResponses = 1;
        return Allocate(hwnd, &lpeds->hglbFDS, sizeof(FDS), "Filter allocate") ? 0 : -1;
    case KIND_SET:
        return 0;
    case KIND_SYNTAX:
        lpeds->nSubtype = SYN_TEXT;
        return 0;
    case KIND_TABLE:
        lpeds->nSubtype = TABLE_STANDARD;
        return Allocate(hwnd, &lpeds->hglbTDS, sizeof(TDS), "Table allocate") ? 0 : -1;
    default:
        MessageShowText(hwnd, 99, "EntryStorageInit", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
}

// The inner handles live inside the question block, so they are freed while it is locked, and the
// block itself after it is unlocked.
int FreeQuestionBlocks(HWND hwnd, EDS* lpeds) {
    if (lpeds->hglbQDS != nullptr) {
        QDS* lpqds = (QDS*)GlobalLock(lpeds->hglbQDS);
        if (lpqds != nullptr) {
            // The number comes from the size of the block, not from nQuestions, so that details
            // beyond the count are covered too. Unused ones are passed over if their handles are
            // null.
            int n = (int)(GlobalSize(lpeds->hglbQDS) / sizeof(QDS));
            for (int i = 0; i < n; ++i) {
                FreeGlobalHandle(hwnd, &lpqds[i].hglbADD, "hglbADD");
                FreeGlobalHandle(hwnd, &lpqds[i].hglbGEDS, "hglbGEDS");
                lpqds[i].nAdd = 0;
                lpqds[i].nElements = 0;
            }
            GlobalUnlock(lpeds->hglbQDS);
        }
        FreeGlobalHandle(hwnd, &lpeds->hglbQDS, "hglbQDS");
    }
    lpeds->nQuestions = 0;
    lpeds->nElements = 0;
    return 0;
}

int FreeResponseBlocks(HWND hwnd, EDS* lpeds) {
    if (lpeds->hglbRDS != nullptr) {
        RDS* lprds = (RDS*)GlobalLock(lpeds->hglbRDS);
        if (lprds != nullptr) {
            // Counts the allocated responses, which can be more than nResponses.
            int n = (int)(GlobalSize(lpeds->hglbRDS) / sizeof(RDS));
            for (int i = 0; i < n; ++i)
                FreeGlobalHandle(hwnd, &lprds[i].hglbADD, "hglbADD");
            GlobalUnlock(lpeds->hglbRDS);
        }
        FreeGlobalHandle(hwnd, &lpeds->hglbRDS, "hglbRDS");
    }
    lpeds->nResponses = 0;
    lpeds->nResponsesAlloc = 0;
    return 0;
}

// Frees all detail blocks and clears this record. If it is a copy taken from the index, the
// indexed record still holds the old handle values and has to be replaced or deleted.
int EntryStorageFree(HWND hwnd, EDS* lpeds) {
    if (lpeds == nullptr) return 0;
    FreeQuestionBlocks(hwnd, lpeds);
    FreeResponseBlocks(hwnd, lpeds);
    FreeGlobalHandle(hwnd, &lpeds->hglbGDS, "hglbGDS");
    FreeGlobalHandle(hwnd, &lpeds->hglbFDS, "hglbFDS");
    FreeGlobalHandle(hwnd, &lpeds->hglbTDS, "hglbTDS (1)");
    FreeGlobalHandle(hwnd, &lpeds->hglbSYN, "hglbSYN");
    memset(lpeds, 0, sizeof *lpeds);
    return 0;
}

// Sets the room for count responses, at least one, and leaves nResponses alone. The block may
// move, so pointers from an earlier lock are no longer valid. When shrinking, additional texts of
// the responses cut off must have been freed before, as their handles go with them.
int ResponseAllocate(HWND hwnd, EDS* lpeds, int count) {
    if (count < 1) count = 1;
    if (lpeds->hglbRDS == nullptr || lpeds->nResponsesAlloc <= 0) {
        FreeGlobalHandle(hwnd, &lpeds->hglbRDS, "hglbRDS");
        lpeds->hglbRDS = NewBlock((SIZE_T)count * sizeof(RDS));
        if (lpeds->hglbRDS == nullptr) {
            MessageShowText(hwnd, 102, "Response allocate", MB_OK | MB_ICONEXCLAMATION);
            lpeds->nResponsesAlloc = 0;
            return -1;
        }
    } else {
        HGLOBAL h = GlobalReAlloc(lpeds->hglbRDS, (SIZE_T)count * sizeof(RDS), GMEM_MOVEABLE | GMEM_ZEROINIT);
        // The old block is still valid after a failed reallocation, so the handle and the
        // allocated count stay as they were.
        if (h == nullptr) {
            MessageShowText(hwnd, 102, "Response reallocate", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        lpeds->hglbRDS = h;
        // Zero the added part ourselves: GMEM_ZEROINIT on growth is not relied on everywhere.
        if (count > lpeds->nResponsesAlloc) {
            // Going from 10 to 15 responses clears numbers 10 to 14.
            RDS* lprds = (RDS*)GlobalLock(h);
            if (lprds != nullptr) {
                memset(lprds + lpeds->nResponsesAlloc, 0,
                       (size_t)(count - lpeds->nResponsesAlloc) * sizeof(RDS));
                GlobalUnlock(h);
            }
        }
    }
    lpeds->nResponsesAlloc = count;
    return 0;
}

// Returns n, or -1 without a message. *lpeds is cleared first, so after a failure it holds no old
// handles. lpeds may be null to test just the number.
int EntryGetByNumber(int n, EDS* lpeds) {
    if (lpeds != nullptr) memset(lpeds, 0, sizeof *lpeds);
    if (n < 0 || n >= nEntries || hglbEDS == nullptr) return -1;
    EDS* lpall = (EDS*)GlobalLock(hglbEDS);
    if (lpall == nullptr) return -1;
    if (lpeds != nullptr) *lpeds = lpall[n];
    GlobalUnlock(hglbEDS);
    return n;
}

// Returns the entry number, -1 for the built-in serial number variable "iobs", or -2 when there is
// no such name. Callers test for >= 0 when they need a real entry. On success *lpeds is a copy
// sharing the detail blocks, with nElement set to 1 to 26 if a grid was found by an element name,
// otherwise 0.
int EntryFindByName(const char* name, EDS* lpeds) {
    if (lpeds != nullptr) memset(lpeds, 0, sizeof *lpeds);
    if (name == nullptr) return -2;
    size_t len = strlen(name);
    // This variable has no index record, so one is made up here with type and width but no detail
    // blocks.
    if (lpads->cSwitch[2] != 'M' && lpads->nSerialLocation > 0 && NameIsIobs(name, len)) {
        if (lpeds != nullptr) {
            lpeds->nKind = KIND_QUESTION;
            lpeds->nSubtype = VTYPE_INTEGER;
            lpeds->nWidth = lpads->nSerialWidth;
            lstrcpynA(lpeds->szName, name, NAME_SIZE);
        }
        return -1;
    }
    // The longest useful name is 30 characters plus "%" and a letter, which is 32.
    if (len > 32) return -2;
    char base[40] = "";
    int element = 0;
    // "G1%c" gives base "G1" and element 3. With another character after "%", as in "G1%3",
    // element stays 0 and the base is not looked up.
    if (len >= 3 && name[len - 2] == '%') {
        char c = name[len - 1];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z') element = c - 'a' + 1;
        memcpy(base, name, len - 2);
        base[len - 2] = 0;
    }
    if (nEntries <= 0 || hglbEDS == nullptr) return -2;
    size_t baseLen = strlen(base);
    bool ascii = AsciiText(name, len);
    if (ascii && lpeds == nullptr && g_names.valid && g_names.block == hglbEDS &&
        g_names.entries == nEntries && !g_names.wide) {
        // Only whether it is there: the names answer without the index.
        bool grid = false;
        return NamesFind(name, len, base, baseLen, element, &grid);
    }
    EDS* lpall = (EDS*)GlobalLock(hglbEDS);
    if (lpall == nullptr) return -2;
    int found = -2;
    // Builds the names if needed. They may turn out to hold a name outside ASCII, and then the
    // walk below answers.
    if (ascii && NamesReady(lpall) && !g_names.wide) {
        bool grid = false;
        found = NamesFind(name, len, base, baseLen, element, &grid);
        if (found >= 0 && lpeds != nullptr) {
            *lpeds = lpall[found];
            lpeds->nElement = grid ? element : 0;
        }
        GlobalUnlock(hglbEDS);
        return found;
    }
    // Stops at the first entry matching either way, which gives the same precedence as the lower
    // number in NamesFind.
    for (int i = 0; i < nEntries; ++i) {
        // Cheap rejections first: the locale comparison is slow and most names differ in length.
        size_t n = strnlen(lpall[i].szName, NAME_SIZE);
        if (n != len && (element == 0 || n != baseLen)) continue;
        if (n == len && SameName(lpall[i].szName, name)) {
            found = i;
            if (lpeds != nullptr) {
                *lpeds = lpall[i];
                lpeds->nElement = 0;
            }
            break;
        }
        if (element > 0 && n == baseLen && lpall[i].nKind == KIND_GRID && SameName(lpall[i].szName, base)) {
            found = i;
            if (lpeds != nullptr) {
                *lpeds = lpall[i];
                lpeds->nElement = element;
            }
            break;
        }
    }
    GlobalUnlock(hglbEDS);
    return found;
}

int repent(HWND hwnd, int n, const EDS* lpeds) {
    // The new record may have another name or kind, and the tables cannot take out a single entry,
    // so the next look-up rebuilds them.
    NamesDrop();
    return PutEntry(hwnd, n, lpeds);
}

namespace {

// Inserts a copy of the record before position; position nEntries appends. After success the index
// holds the record's handles; after -1 nothing was stored and they remain with the caller.
int AddEntry(HWND hwnd, int position, const EDS* lpeds) {
    if (nEntries >= MAX_ENTRIES) {
        MessageShow(hwnd, 122, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (position < 0 || position > nEntries) {
        MessageShowText(hwnd, 99, "addent", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (hglbEDS == nullptr || nEntries >= nEntriesAlloc) {
        // nEntriesAlloc rises in steps of 50 while the block grows by half. After a block of 1000
        // slots has grown to 1500, the next steps up to 1500 just raise the count.
        int want = (hglbEDS == nullptr ? 0 : nEntriesAlloc) + ENTRY_GROWTH;
        // The block itself grows by half its size at least, so that a long index is not copied over
        // and over; slots past the entries stay zero (delent clears the one it frees).
        SIZE_T bytes = (SIZE_T)want * sizeof(EDS);
        if (hglbEDS != nullptr && GlobalSize(hglbEDS) >= bytes) {
            nEntriesAlloc = want;
        }
        // Relies on nEntriesAlloc being 0 whenever there is no block; otherwise the loop could end
        // without allocating one.
        for (; nEntriesAlloc < want;) {
            SIZE_T room = hglbEDS == nullptr ? bytes : GlobalSize(hglbEDS) + GlobalSize(hglbEDS) / 2;
            if (room < bytes) room = bytes;
            HGLOBAL h = hglbEDS == nullptr ? NewBlock(bytes)
                                           : GlobalReAlloc(hglbEDS, room, GMEM_MOVEABLE | GMEM_ZEROINIT);
            // If half as much again cannot be had, the bare minimum is tried before the user is
            // asked.
            if (h == nullptr && hglbEDS != nullptr && room > bytes)
                h = GlobalReAlloc(hglbEDS, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (h != nullptr) {
                hglbEDS = h;
                nEntriesAlloc = want;
                break;
            }
            if (MessageShowText(hwnd, 102, "addent", MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
                return -1;
        }
    }
    EDS* lpall = (EDS*)GlobalLock(hglbEDS);
    if (lpall == nullptr) {
        MessageShowText(hwnd, 102, "addent", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    // The ranges overlap, hence memmove. The check above guarantees the slot at nEntries that the
    // last record moves into.
    memmove(lpall + position + 1, lpall + position, (size_t)(nEntries - position) * sizeof(EDS));
    lpall[position] = *lpeds;
    // Must be evaluated before nEntries is raised, as it compares the counts, and after the
    // growth, so that a changed handle counts as out of step.
    bool inStep = g_names.valid && g_names.block == hglbEDS && g_names.entries == nEntries;
    GlobalUnlock(hglbEDS);
    ++nEntries;
    // Appending leaves the other numbers alone, so the names can be extended. An insertion shifts
    // the numbers of later entries.
    if (inStep && position == nEntries - 1) {
        NamesAdd(*lpeds, position);
        g_names.entries = nEntries;
    } else {
        NamesDrop();
    }
    return 0;
}

} // namespace

// Refuses a name that EntryFindByName resolves to an entry, which includes an element name such as
// "G1%a" when grid G1 exists. Sets are added without this check.
int addent(HWND hwnd, int position, const EDS* lpeds) {
    // Nameless entries (CL syntax) cannot clash with anything.
    if (lpeds->nKind != KIND_SET && lpeds->szName[0] != 0 && EntryFindByName(lpeds->szName, nullptr) >= 0) {
        MessageShowText(hwnd, 99, "addent duplicate name", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return AddEntry(hwnd, position, lpeds);
}

int EntryAppendUnique(HWND hwnd, const EDS* lpeds) {
    return AddEntry(hwnd, nEntries, lpeds);
}

// Removes the record but not its detail blocks; a caller who wants them gone needs the handles
// from a copy. Later entries move down by one, so entry numbers held elsewhere change meaning.
int delent(HWND hwnd, int n) {
    if (n < 0 || n >= nEntries || hglbEDS == nullptr) {
        MessageShowText(hwnd, 99, "delent", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    EDS* lpall = (EDS*)GlobalLock(hglbEDS);
    if (lpall == nullptr) {
        MessageShowText(hwnd, 102, "delent", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    memmove(lpall + n, lpall + n + 1, (size_t)(nEntries - n - 1) * sizeof(EDS));
    memset(lpall + nEntries - 1, 0, sizeof(EDS));
    GlobalUnlock(hglbEDS);
    --nEntries;
    NamesDrop();
    return 0;
}

void EntryIndexFree(HWND hwnd) {
    NamesDrop();
    // Unlike NamesDrop, this also gives back the memory of the vectors.
    g_names = NameIndex{};
    FreeGlobalHandle(hwnd, &hglbEDS, "hglbEDS");
    nEntries = 0;
    nEntriesAlloc = 0;
}

// Detail blocks are not freed, and their handles are wiped here, so they must be dealt with first.
// nEntriesAlloc keeps its value because the block stays.
void EntryIndexEmpty(HWND hwnd) {
    NamesDrop();
    if (hglbEDS != nullptr && (GlobalFlags(hglbEDS) & GMEM_LOCKCOUNT) != 0)
        MessageShowText(hwnd, 98, "hglbEDS", MB_OK | MB_ICONEXCLAMATION);
    if (hglbEDS != nullptr && nEntries > 0) {
        EDS* lpall = (EDS*)GlobalLock(hglbEDS);
        if (lpall != nullptr) {
            memset(lpall, 0, (size_t)nEntries * sizeof(EDS));
            GlobalUnlock(hglbEDS);
        }
    }
    nEntries = 0;
}

void EntryIndexReserve(int count) {
    // Up to 50 entries fit into the first growth step of AddEntry anyway.
    if (nEntries != 0 || count <= ENTRY_GROWTH) return;
    if (count > MAX_ENTRIES) count = MAX_ENTRIES;
    // Rounds up to whole growth steps: 120 entries give 150 slots.
    int want = (count + ENTRY_GROWTH - 1) / ENTRY_GROWTH * ENTRY_GROWTH;
    const SIZE_T bytes = (SIZE_T)want * sizeof(EDS);
    // The names of the entries added are kept in step in tables of the same room.
    if (!g_names.valid || g_names.entries == 0) {
        g_names.keys.reserve((size_t)count);
        g_names.hashes.reserve((size_t)count);
        TableRoom(g_names.names, (size_t)count);
    }
    if (hglbEDS != nullptr) {
        // An emptied block of about that size is resized in place where it can be: its pages are in use.
        const SIZE_T had = GlobalSize(hglbEDS);
        // A block of more than about twice the wanted size is not resized but freed and replaced:
        // for 150 slots, one of 300 is still reused.
        HGLOBAL h = had / 2 <= bytes ? GlobalReAlloc(hglbEDS, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT) : nullptr;
        if (h != nullptr) {
            hglbEDS = h;
            nEntriesAlloc = want;
            return;
        }
        FreeGlobalHandle(nullptr, &hglbEDS, "hglbEDS");
        nEntriesAlloc = 0;
    }
    HGLOBAL h = NewBlock(bytes);
    // Failure is not reported: without a block and with nEntriesAlloc at 0, AddEntry allocates as
    // usual.
    if (h == nullptr) return;
    hglbEDS = h;
    nEntriesAlloc = want;
}

int TableTextDel(HWND hwnd, TDS* lptds, int kind) {
    if (lptds == nullptr) {
        MessageShowText(hwnd, 102, "TableTextDel", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (kind < 1 || kind > TABLE_TEXT_KINDS) {
        MessageShowText(hwnd, 99, "TableTextDel", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    // Positions count from 1 so that 0 can mean "absent"; the text starts at area + pos - 1.
    int pos = lptds->nTextPos[kind - 1];
    if (pos <= 0) return 0;
    char* area = reinterpret_cast<char*>(lptds + 1);
    // Includes the terminating zero. With "AB" and "CDE" stored, the length is 7 and the positions
    // are 1 and 4. Deleting "AB" removes 3 bytes, moves 4 to the front, and leaves length 4 and
    // position 1 for "CDE".
    int removed = (int)strlen(area + pos - 1) + 1;
    int after = lptds->nTextLength - (pos - 1 + removed);
    if (after > 0) memmove(area + pos - 1, area + pos - 1 + removed, (size_t)after);
    lptds->nTextLength -= removed;
    memset(area + lptds->nTextLength, 0, (size_t)removed);
    for (int k = 0; k < TABLE_TEXT_KINDS; ++k)
        if (lptds->nTextPos[k] > pos) lptds->nTextPos[k] -= removed;
    lptds->nTextPos[kind - 1] = 0;
    return 0;
}

// Expects lptds to be the locked block of lpeds->hglbTDS. The block may be reallocated, so the
// caller must go on with the returned pointer, which is null if locking again failed, and with the
// handle now in lpeds.
TDS* TableTextAdd(HWND hwnd, EDS* lpeds, TDS* lptds, int kind, const char* text) {
    if (lpeds == nullptr) {
        MessageShowText(hwnd, 102, "TableTextAdd (1)", MB_OK | MB_ICONEXCLAMATION);
        return lptds;
    }
    if (lptds == nullptr) {
        MessageShowText(hwnd, 102, "TableTextAdd (2)", MB_OK | MB_ICONEXCLAMATION);
        return lptds;
    }
    if (kind < 1 || kind > TABLE_TEXT_KINDS) {
        MessageShowText(hwnd, 99, "TableTextAdd", MB_OK | MB_ICONEXCLAMATION);
        return lptds;
    }
    // The old text goes first, so an empty or null text amounts to deletion. It is also gone if
    // the reallocation below fails.
    TableTextDel(hwnd, lptds, kind);
    if (text == nullptr || *text == 0) return lptds;
    int len = (int)strlen(text);
    SIZE_T need = sizeof(TDS) + (SIZE_T)lptds->nTextLength + (SIZE_T)len + 2;
    if (GlobalSize(lpeds->hglbTDS) < need) {
        // Releases the caller's lock so that the block can move; a lock still left after this is
        // reported.
        GlobalUnlock(lpeds->hglbTDS);
        if ((GlobalFlags(lpeds->hglbTDS) & GMEM_LOCKCOUNT) != 0)
            MessageShowText(hwnd, 98, "hglbTDS realloc", MB_OK | MB_ICONEXCLAMATION);
        HGLOBAL h = GlobalReAlloc(lpeds->hglbTDS, need, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (h == nullptr) {
            MessageShowText(hwnd, 102, "TableTextAdd (3)", MB_OK | MB_ICONEXCLAMATION);
            // The old block still exists, so it is locked again to give the caller back a usable
            // pointer.
            return (TDS*)GlobalLock(lpeds->hglbTDS);
        }
        lpeds->hglbTDS = h;
        lptds = (TDS*)GlobalLock(h);
        if (lptds == nullptr) {
            MessageShowText(hwnd, 102, "TableTextAdd (4)", MB_OK | MB_ICONEXCLAMATION);
            return nullptr;
        }
    }
    char* area = reinterpret_cast<char*>(lptds + 1);
    memcpy(area + lptds->nTextLength, text, (size_t)len + 1);
    // With 4 bytes in use, "XY" gets position 5 and the length becomes 7.
    lptds->nTextPos[kind - 1] = lptds->nTextLength + 1;
    lptds->nTextLength += len + 1;
    return lptds;
}
