// Deep compare and deep copy of working entry records.
#include "questionnaire/entry_compare.h"

#include <cstring>

#include "common/messages.h"

namespace {

const UINT kBox = MB_OK | MB_ICONEXCLAMATION;

// Two blocks locked together; either may be absent.
struct Locked {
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

// A new zero-filled block holding n bytes copied from src; null after message 102.
HGLOBAL Duplicate(HWND hwnd, const void* src, SIZE_T n, const char* what) {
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

} // namespace

int CompareQuestionDetails(HWND hwnd, const QDS* a, const QDS* b) {
    QDS local;
    memcpy(&local, a, sizeof local);
    local.hglbADD = b->hglbADD;
    local.hglbGEDS = b->hglbGEDS;
    if (!SameBytes(&local, b, sizeof local)) return 1;
    if (b->nAdd > 0) {
        Locked la(a->hglbADD), lb(b->hglbADD);
        if (la.p == nullptr || lb.p == nullptr) {
            MessageShowText(hwnd, 121, "CompareQuestionDetails", kBox);
            return -1;
        }
        if (!SameBytes(la.p, lb.p, (size_t)b->nAdd * sizeof(ADDITEM))) return 1;
    }
    if (b->nElements > 0) {
        Locked la(a->hglbGEDS), lb(b->hglbGEDS);
        if (la.p == nullptr || lb.p == nullptr) {
            MessageShowText(hwnd, 121, "CompareQuestionDetails", kBox);
            return -1;
        }
        if (!SameBytes(la.p, lb.p, (size_t)b->nElements * TEXT_SIZE)) return 1;
    }
    return 0;
}

int CompareResponseDetails(HWND hwnd, const RDS* a, const RDS* b) {
    RDS local;
    memcpy(&local, a, sizeof local);
    local.hglbADD = b->hglbADD;
    if (!SameBytes(&local, b, sizeof local)) return 1;
    if (b->nAdd > 0) {
        Locked la(a->hglbADD), lb(b->hglbADD);
        if (la.p == nullptr || lb.p == nullptr) {
            MessageShowText(hwnd, 121, "CompareResponseDetails", kBox);
            return -1;
        }
        if (!SameBytes(la.p, lb.p, (size_t)b->nAdd * sizeof(ADDITEM))) return 1;
    }
    return 0;
}

int CompareAllQuestions(HWND hwnd, const EDS* a, const EDS* b) {
    if (a->nQuestions != b->nQuestions || a->nElements != b->nElements) return 1;
    if (b->nQuestions <= 0) return 0;
    Locked la(a->hglbQDS), lb(b->hglbQDS);
    if (la.p == nullptr || lb.p == nullptr) {
        MessageShowText(hwnd, 121, "CompareAllQuestions", kBox);
        return -1;
    }
    const QDS* qa = static_cast<const QDS*>(la.p);
    const QDS* qb = static_cast<const QDS*>(lb.p);
    for (int i = 0; i < b->nQuestions; ++i)
        if (CompareQuestionDetails(hwnd, qa + i, qb + i) != 0) return 1;
    return 0;
}

int CompareAllResponses(HWND hwnd, const EDS* a, const EDS* b) {
    if (a->nResponses != b->nResponses) return 1;
    // A filter counts one response and holds no response block.
    if (b->nResponses <= 0 || (a->hglbRDS == nullptr && b->hglbRDS == nullptr)) return 0;
    Locked la(a->hglbRDS), lb(b->hglbRDS);
    if (la.p == nullptr || lb.p == nullptr) {
        MessageShowText(hwnd, 121, "CompareAllResponses", kBox);
        return -1;
    }
    const RDS* ra = static_cast<const RDS*>(la.p);
    const RDS* rb = static_cast<const RDS*>(lb.p);
    for (int i = 0; i < b->nResponses; ++i)
        if (CompareResponseDetails(hwnd, ra + i, rb + i) != 0) return 1;
    return 0;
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
        if ((block.a == nullptr) != (block.b == nullptr)) return 1;
        if (block.b == nullptr) continue;
        Locked la(block.a), lb(block.b);
        if (la.p == nullptr || lb.p == nullptr) {
            MessageShowText(hwnd, 121, "CompareWholeEntry", kBox);
            return -1;
        }
        if (block.kind == 2) {
            SIZE_T na = GlobalSize(block.a), nb = GlobalSize(block.b);
            if (strncmp(static_cast<const char*>(la.p), static_cast<const char*>(lb.p), na < nb ? na : nb) !=
                0)
                return 1;
            continue;
        }
        if (!SameBytes(la.p, lb.p, block.size)) return 1;
        if (block.kind == 1) {
            SIZE_T n = sizeof(TDS) + (SIZE_T) static_cast<const TDS*>(lb.p)->nTextLength;
            if (GlobalSize(block.a) < n || GlobalSize(block.b) < n || !SameBytes(la.p, lb.p, n)) return 1;
        }
    }
    return 0;
}

int CopyResponseDetails(HWND hwnd, RDS* target, const RDS* source) {
    memcpy(target, source, sizeof *target);
    target->hglbADD = nullptr;
    target->nAdd = 0;
    if (source->nAdd > 0 && source->hglbADD != nullptr) {
        if (DuplicateBlock(hwnd, source->hglbADD, (SIZE_T)source->nAdd * sizeof(ADDITEM), &target->hglbADD,
                           "CopyResponseDetails") != 0)
            return -1;
        target->nAdd = source->nAdd;
    }
    return 0;
}

int CopyQuestionDetails(HWND hwnd, QDS* target, const QDS* source) {
    memcpy(target, source, sizeof *target);
    target->hglbADD = target->hglbGEDS = nullptr;
    target->nAdd = target->nElements = 0;
    if (source->nElements > 0 && source->hglbGEDS != nullptr) {
        if (DuplicateBlock(hwnd, source->hglbGEDS, (SIZE_T)source->nElements * TEXT_SIZE, &target->hglbGEDS,
                           "CopyQuestionDetails") != 0)
            return -1;
        target->nElements = source->nElements;
    }
    if (source->nAdd > 0 && source->hglbADD != nullptr) {
        if (DuplicateBlock(hwnd, source->hglbADD, (SIZE_T)source->nAdd * sizeof(ADDITEM), &target->hglbADD,
                           "CopyQuestionDetails") != 0)
            return -1;
        target->nAdd = source->nAdd;
    }
    return 0;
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
        target->nElements += q->nElements;
    }
    return 0;
}

int CopyWholeEntry(HWND hwnd, EDS* target, const EDS* source) {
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
        if (DuplicateBlock(hwnd, block.from, n, block.to, "CopyWholeEntry") != 0) return -1;
    }
    return result;
}
