// Deep compare and deep copy of working entry records.
#include "questionnaire/entry_compare.h"

#include <cstring>

#include "common/messages.h"

namespace {

// Compares and copies entry records together with the global memory blocks their handles lead to.
// Equal records hold different handles, so the compare functions put one side's handles into a
// local copy of the other, compare the bytes and then compare what the blocks contain. The copy
// functions take over the bytes, clear the handles and duplicate the blocks, so that target shares
// none with source. CompareWholeEntry and CopyWholeEntry work downwards from the entry through its
// questions and responses to their item lists, and failures come back as -1.
const UINT kBox = MB_OK | MB_ICONEXCLAMATION;

// Two blocks locked together; either may be absent.
struct Locked {
    // No handle gives a null pointer without a lock. The destructor unlocks what was locked, so
    // early returns need no cleanup; a copy of this object would unlock twice.
    Locked(HGLOBAL h) : h(h), p(h ? GlobalLock(h) : nullptr) {}
    ~Locked() {
        if (p) GlobalUnlock(h);
    }
    bool Failed() const { return h != nullptr && p == nullptr; }
    HGLOBAL h;
    void* p;
};

bool SameBytes(const void* a, const void* b, size_t n) {
    return memcmp(a, b, n) == 0;
}

// Two blocks locked for a comparison; message 121 naming the place when either is not there.
struct LockedPair {
    LockedPair(HWND hwnd, HGLOBAL ha, HGLOBAL hb, const char* where) : a(ha), b(hb) {
        if (Failed()) MessageShowText(hwnd, 121, where, kBox);
    }
    bool Failed() const { return a.p == nullptr || b.p == nullptr; }
    Locked a, b;
};

// n bytes of two blocks: 0 the same, 1 different, -1 after message 121.
int CompareBlocks(HWND hwnd, HGLOBAL a, HGLOBAL b, size_t n, const char* where) {
    // n is not checked against the block sizes, so it has to lie within both.
    LockedPair both(hwnd, a, b, where);
    if (both.Failed()) return -1;
    return SameBytes(both.a.p, both.b.p, n) ? 0 : 1;
}

// The first n items of two blocks, each pair by its own comparison: 0 all the same, 1 a pair differs,
// -1 after message 121.
template <typename T>
int CompareEach(HWND hwnd, HGLOBAL a, HGLOBAL b, int n, const char* where,
                int (*compare)(HWND, const T*, const T*)) {
    LockedPair both(hwnd, a, b, where);
    if (both.Failed()) return -1;
    const T* ta = static_cast<const T*>(both.a.p);
    const T* tb = static_cast<const T*>(both.b.p);
    // Stops at the first pair that is not the same; a -1 from compare, such as for a block that
    // could not be locked, also comes out as 1.
    for (int i = 0; i < n; ++i)
        if (compare(hwnd, ta + i, tb + i) != 0) return 1;
    return 0;
}

// A new zero-filled block holding n bytes copied from src; null after message 102.
HGLOBAL Duplicate(HWND hwnd, const void* src, SIZE_T n, const char* what) {
    // A movable block of size 0 is created as discarded and could not be locked, hence at least 1
    // byte.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n > 0 ? n : 1);
    if (h == nullptr) {
        MessageShowText(hwnd, 102, what, kBox);
        return nullptr;
    }
    void* p = GlobalLock(h);
    if (p == nullptr) {
        GlobalFree(h);
        MessageShowText(hwnd, 121, what, kBox);
        return nullptr;
    }
    if (src != nullptr) memcpy(p, src, n);
    GlobalUnlock(h);
    return h;
}

// Copies the block of handle `from` (n bytes in use) into a new block at *to.
int DuplicateBlock(HWND hwnd, HGLOBAL from, SIZE_T n, HGLOBAL* to, const char* what) {
    *to = nullptr;
    Locked src(from);
    if (src.p == nullptr) {
        MessageShowText(hwnd, 121, what, kBox);
        return -1;
    }
    *to = Duplicate(hwnd, src.p, n, what);
    return *to != nullptr ? 0 : -1;
}

// The n items of the given size of block `from` copied into a new block at *to, their count at *count;
// nothing without items or block.
int DuplicateItems(HWND hwnd, HGLOBAL from, int32_t n, SIZE_T size, HGLOBAL* to, int32_t* count,
                   const char* what) {
    // This return leaves *to and *count as they are, so callers clear both first. The count is set
    // after the copy, so it does not speak for a block that is not there.
    if (n <= 0 || from == nullptr) return 0;
    if (DuplicateBlock(hwnd, from, (SIZE_T)n * size, to, what) != 0) return -1;
    *count = n;
    return 0;
}

} // namespace

int CompareQuestionDetails(HWND hwnd, const QDS* a, const QDS* b) {
    QDS local;
    // memcpy takes padding bytes along, which the comparison below sees as well. With b's handles
    // in the copy, differing handles do not count as a difference.
    memcpy(&local, a, sizeof local);
    local.hglbADD = b->hglbADD;
    local.hglbGEDS = b->hglbGEDS;
    // Equal bytes mean equal nAdd and nElements, so b's counts used below hold for a as well.
    if (!SameBytes(&local, b, sizeof local)) return 1;
    if (b->nAdd > 0) {
        int r = CompareBlocks(hwnd, a->hglbADD, b->hglbADD, (size_t)b->nAdd * sizeof(ADDITEM),
                              "CompareQuestionDetails");
        if (r != 0) return r;
    }
    if (b->nElements > 0)
        return CompareBlocks(hwnd, a->hglbGEDS, b->hglbGEDS, (size_t)b->nElements * TEXT_SIZE,
                             "CompareQuestionDetails");
    return 0;
}

int CompareResponseDetails(HWND hwnd, const RDS* a, const RDS* b) {
    RDS local;
    memcpy(&local, a, sizeof local);
    local.hglbADD = b->hglbADD;
    if (!SameBytes(&local, b, sizeof local)) return 1;
    if (b->nAdd > 0)
        return CompareBlocks(hwnd, a->hglbADD, b->hglbADD, (size_t)b->nAdd * sizeof(ADDITEM),
                             "CompareResponseDetails");
    return 0;
}

int CompareAllQuestions(HWND hwnd, const EDS* a, const EDS* b) {
    if (a->nQuestions != b->nQuestions || a->nElements != b->nElements) return 1;
    if (b->nQuestions <= 0) return 0;
    return CompareEach<QDS>(hwnd, a->hglbQDS, b->hglbQDS, b->nQuestions, "CompareAllQuestions",
                            CompareQuestionDetails);
}

int CompareAllResponses(HWND hwnd, const EDS* a, const EDS* b) {
    if (a->nResponses != b->nResponses) return 1;
    // A filter counts one response and holds no response block.
    if (b->nResponses <= 0 || (a->hglbRDS == nullptr && b->hglbRDS == nullptr)) return 0;
    // If just one side has a block, this ends in message 121 and -1, not in 1.
    return CompareEach<RDS>(hwnd, a->hglbRDS, b->hglbRDS, b->nResponses, "CompareAllResponses",
                            CompareResponseDetails);
}

int CompareWholeEntry(HWND hwnd, const EDS* a, const EDS* b) {
    EDS local;
    memcpy(&local, a, sizeof local);
    local.hglbFDS = b->hglbFDS;
    local.hglbGDS = b->hglbGDS;
    local.hglbQDS = b->hglbQDS;
    local.hglbRDS = b->hglbRDS;
    local.hglbTDS = b->hglbTDS;
    local.hglbSYN = b->hglbSYN;
    // These three fields are levelled, so the same entry read from another line offset, or with
    // room for more responses, still compares equal.
    local.nLineOffset = b->nLineOffset;
    local.nResponsesAlloc = b->nResponsesAlloc;
    local.nElement = b->nElement;
    if (!SameBytes(&local, b, sizeof local)) return 1;
    int r = CompareAllQuestions(hwnd, a, b);
    if (r != 0) return r;
    r = CompareAllResponses(hwnd, a, b);
    if (r != 0) return r;
    struct Block {
        HGLOBAL a, b;
        int kind; // 0 fixed size, 1 table, 2 text
        SIZE_T size;
    } blocks[] = {{a->hglbFDS, b->hglbFDS, 0, sizeof(FDS)},
                  {a->hglbGDS, b->hglbGDS, 0, sizeof(GDS)},
                  {a->hglbTDS, b->hglbTDS, 1, sizeof(TDS)},
                  {a->hglbSYN, b->hglbSYN, 2, 0}};
    for (const Block& block : blocks) {
        // A block on one side alone is a difference and gives 1 without a message.
        if ((block.a == nullptr) != (block.b == nullptr)) return 1;
        if (block.b == nullptr) continue;
        LockedPair both(hwnd, block.a, block.b, "CompareWholeEntry");
        if (both.Failed()) return -1;
        const void* pa = both.a.p;
        const void* pb = both.b.p;
        if (block.kind == 2) {
            // GlobalSize may be larger than the size asked for, so text is compared up to its
            // closing zero, with the smaller block as the limit. Bytes behind the zero do not
            // count.
            SIZE_T na = GlobalSize(block.a), nb = GlobalSize(block.b);
            if (strncmp(static_cast<const char*>(pa), static_cast<const char*>(pb), na < nb ? na : nb) != 0)
                return 1;
            continue;
        }
        // For a table this covers the fixed part with nTextLength; once that is equal, b's length
        // holds for both.
        if (!SameBytes(pa, pb, block.size)) return 1;
        if (block.kind == 1) {
            SIZE_T n = sizeof(TDS) + (SIZE_T) static_cast<const TDS*>(pb)->nTextLength;
            // Sizes are tested first so that the comparison does not read past a block: a text
            // length of 40 needs sizeof(TDS) + 40 bytes in both.
            if (GlobalSize(block.a) < n || GlobalSize(block.b) < n || !SameBytes(pa, pb, n)) return 1;
        }
    }
    return 0;
}

int CopyResponseDetails(HWND hwnd, RDS* target, const RDS* source) {
    memcpy(target, source, sizeof *target);
    // The copied handle still belongs to source; if it stayed, releasing both records would free
    // it twice. target's former handle is overwritten without being freed, so target must own no
    // block on entry.
    target->hglbADD = nullptr;
    target->nAdd = 0;
    return DuplicateItems(hwnd, source->hglbADD, source->nAdd, sizeof(ADDITEM), &target->hglbADD,
                          &target->nAdd, "CopyResponseDetails");
}

int CopyQuestionDetails(HWND hwnd, QDS* target, const QDS* source) {
    memcpy(target, source, sizeof *target);
    target->hglbADD = target->hglbGEDS = nullptr;
    target->nAdd = target->nElements = 0;
    if (DuplicateItems(hwnd, source->hglbGEDS, source->nElements, TEXT_SIZE, &target->hglbGEDS,
                       &target->nElements, "CopyQuestionDetails") != 0)
        return -1;
    // If this second step fails, the element block from the first stays in target with its count,
    // to be released with it.
    return DuplicateItems(hwnd, source->hglbADD, source->nAdd, sizeof(ADDITEM), &target->hglbADD,
                          &target->nAdd, "CopyQuestionDetails");
}

int CopyAllResponses(HWND hwnd, EDS* target, const EDS* source) {
    FreeResponseBlocks(hwnd, target);
    target->nResponses = target->nResponsesAlloc = 0;
    if (source->hglbRDS == nullptr) {
        target->nResponses = source->nResponses; // a filter's count without a block
        return 0;
    }
    if (source->nResponses <= 0) return 0;
    target->hglbRDS = Duplicate(hwnd, nullptr, (SIZE_T)source->nResponses * sizeof(RDS), "CopyAllResponses");
    if (target->hglbRDS == nullptr) return -1;
    target->nResponsesAlloc = source->nResponses;
    Locked from(source->hglbRDS), to(target->hglbRDS);
    if (from.p == nullptr || to.p == nullptr) {
        MessageShowText(hwnd, 121, "CopyAllResponses", kBox);
        return -1;
    }
    for (int i = 0; i < source->nResponses; ++i) {
        if (CopyResponseDetails(hwnd, static_cast<RDS*>(to.p) + i, static_cast<const RDS*>(from.p) + i) != 0)
            return -1;
        // Counts finished responses: when the third of five fails, nResponses is 2 while
        // nResponsesAlloc is 5.
        ++target->nResponses;
    }
    return 0;
}

int CopyAllQuestions(HWND hwnd, EDS* target, const EDS* source) {
    FreeQuestionBlocks(hwnd, target);
    if (source->nQuestions <= 0 || source->hglbQDS == nullptr) return 0;
    target->hglbQDS = Duplicate(hwnd, nullptr, (SIZE_T)source->nQuestions * sizeof(QDS), "CopyAllQuestions");
    if (target->hglbQDS == nullptr) return -1;
    Locked from(source->hglbQDS), to(target->hglbQDS);
    if (from.p == nullptr || to.p == nullptr) {
        MessageShowText(hwnd, 121, "CopyAllQuestions", kBox);
        return -1;
    }
    for (int i = 0; i < source->nQuestions; ++i) {
        QDS* q = static_cast<QDS*>(to.p) + i;
        if (CopyQuestionDetails(hwnd, q, static_cast<const QDS*>(from.p) + i) != 0) return -1;
        ++target->nQuestions;
        // Adds the copied count, which is 0 when the source question has no element block. Both
        // sums start from what target holds, which CopyWholeEntry has set to 0.
        target->nElements += q->nElements;
    }
    return 0;
}

int CopyWholeEntry(HWND hwnd, EDS* target, const EDS* source) {
    // Has to come before the memcpy, which overwrites the handles. target must be an initialised
    // record and not source itself, whose blocks would be gone.
    EntryStorageFree(hwnd, target);
    memcpy(target, source, sizeof *target);
    target->hglbFDS = target->hglbGDS = target->hglbQDS = nullptr;
    target->hglbRDS = target->hglbTDS = target->hglbSYN = nullptr;
    target->nQuestions = target->nElements = target->nResponses = target->nResponsesAlloc = 0;
    // A failed part is reported where it failed; the rest is still copied so the record can be
    // released whole, and the caller learns the copy is not complete.
    int result = 0;
    if (CopyAllQuestions(hwnd, target, source) != 0) result = -1;
    if (CopyAllResponses(hwnd, target, source) != 0) result = -1;
    struct Block {
        HGLOBAL from;
        HGLOBAL* to;
    } blocks[] = {{source->hglbFDS, &target->hglbFDS},
                  {source->hglbGDS, &target->hglbGDS},
                  {source->hglbTDS, &target->hglbTDS},
                  {source->hglbSYN, &target->hglbSYN}};
    for (const Block& block : blocks) {
        if (block.from == nullptr) continue;
        // GlobalSize can exceed the bytes in use, so the fixed parts below take their own size;
        // the hglbSYN block is copied at its full size.
        SIZE_T n = GlobalSize(block.from);
        if (block.to == &target->hglbFDS) n = sizeof(FDS);
        if (block.to == &target->hglbGDS) n = sizeof(GDS);
        if (block.to == &target->hglbTDS) {
            Locked t(block.from);
            if (t.p == nullptr) {
                MessageShowText(hwnd, 121, "CopyWholeEntry", kBox);
                return -1;
            }
            n = sizeof(TDS) + (SIZE_T) static_cast<const TDS*>(t.p)->nTextLength;
            if (n > GlobalSize(block.from)) n = GlobalSize(block.from);
        }
        // A failure here ends the copy at once; handles not reached yet are still null from the
        // clearing above, so target can be released.
        if (DuplicateBlock(hwnd, block.from, n, block.to, "CopyWholeEntry") != 0) return -1;
    }
    return result;
}
