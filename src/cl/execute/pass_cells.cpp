// The records of a TABLES pass through plain table statements, their cells added straight.
#include "cl/execute/pass_cells.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "cl/execute/pass_threads.h"
#include "cl/execute/tables.h"
#include "cl/execute/values.h"
#include "cl/run/cl_words.h"
#include "cl/run/itf_cache.h"

namespace {

// The code of a single-coded variable in its record word.
inline int32_t Code(uint16_t word, int16_t up, int16_t down) {
    return (uint16_t)((uint16_t)(word << up) >> down);
}

// x added to the cell.
template <class T> inline void AddAt(BYTE* cell, T x) {
    T sum;
    memcpy(&sum, cell, sizeof sum);
    sum += x;
    memcpy(cell, &sum, sizeof sum);
}

// The cells of the table space by page, each the page's memory in its slot once an add through the
// cache has brought it there (every page fits, so none leaves its slot in the pass).
class Pages {
  public:
    Pages(TXCOMM* tx, clvars* run)
        : tx(tx), run(run), at((size_t)tx->cache.nBlocks * ITF_BLOCK / ITF_PAGE_SIZE + 1, nullptr) {}

    // v added to the cell at the word position, as an add through the cache makes it: false when
    // the run stops.
    template <class T> bool Add(int32_t pos, T v) {
        ITFCACHE* cache = &tx->cache;
        const uint32_t page = (uint32_t)(pos - 1) / ITF_PAGE_WORDS,
                       offset = (uint32_t)(pos - 1) % ITF_PAGE_WORDS;
        BYTE* memory = page < at.size() ? at[page] : nullptr;
        if (memory != nullptr && offset * 2 + sizeof(T) <= ITF_PAGE_SIZE) {
            AddAt<T>(memory + offset * 2, v);
            return true;
        }
        if constexpr (sizeof(T) == 4)
            cache->fReg32 = v;
        else
            cache->dReg64 = v;
        TXDIS(sizeof(T) == 4 ? ITF_ADD_FLOAT : ITF_ADD_DOUBLE, pos);
        if (run->nStop != CL_RUNNING) return false;
        const int32_t last = cache->nLastSlot;
        if (page < at.size() && cache->bSetUp && last >= 0 && cache->lpPage[last] == (int32_t)page &&
            cache->lpState[last] == 2)
            at[page] = cache->lpSlots + (size_t)last * ITF_PAGE_SIZE;
        return true;
    }

    // The memory of the words first to first + size - 1 when they lie in one page that is in a slot;
    // null otherwise.
    BYTE* Whole(int32_t first, int32_t size) {
        const uint32_t page = (uint32_t)(first - 1) / ITF_PAGE_WORDS,
                       offset = (uint32_t)(first - 1) % ITF_PAGE_WORDS;
        if (page >= at.size() || at[page] == nullptr || offset + (uint32_t)size > (uint32_t)ITF_PAGE_WORDS)
            return nullptr;
        return at[page] + offset * 2;
    }

    // Whether every page of the words first to first + size - 1 is in a slot.
    bool Span(int32_t first, int32_t size) const {
        for (uint32_t page = (uint32_t)(first - 1) / ITF_PAGE_WORDS;
             page <= (uint32_t)(first + size - 2) / ITF_PAGE_WORDS; ++page)
            if (page >= at.size() || at[page] == nullptr) return false;
        return true;
    }

    // The memory of the word at the position, its page in a slot.
    BYTE* Word(int32_t pos) const {
        return at[(uint32_t)(pos - 1) / ITF_PAGE_WORDS] + (uint32_t)(pos - 1) % ITF_PAGE_WORDS * 2;
    }

  private:
    TXCOMM* tx;
    clvars* run;
    std::vector<BYTE*> at;
};

// An unweighted table whose rows are the code of one variable (or none), without range checks, its
// records counted rather than added one by one: each record adds 1 to every cell it reaches, and the
// counts go to the cells once, at the end of the pass, as that many adds of 1 leave them. By row
// index (its code, 0 for none): for columns of bits, the records of each value of each group of
// four bits (from the first bit); for a column code, the records of each column index (0 none). A
// table is counted once kCountFrom records of the pass are done or at least as many are left (a few
// records do not pay for the counts).
constexpr int32_t kGroup = 4, kValues = 1 << kGroup, kCountFrom = 256;
struct Counted {
    int32_t rows = 0, cols = 0;
    int32_t groups = 0; // columns of bits: their groups; 0 a column code
    std::vector<uint32_t> n;
};

// A table of the pass as its records add to it: its increment's operands, and its cell (0, 0) in
// memory once the page that holds its whole part is in a slot (null while not, or when the part
// spans pages: its cells then go one by one). Counts: its records counted, once every page of its
// part is in a slot (counting).
struct Table {
    int32_t weightWord;
    PassList rowList, colList;
    const int16_t* increment;
    bool isFloat, counts, counting;
    int32_t base, cols, size; // size: the part's words
    BYTE* cells;
    Counted counted;
};

// The codes of list l in the record (ascending) into codes: their count.
inline int ListCodes(const int16_t* record, const PassList& l, int32_t* codes) {
    if (l.word == 0) return 0;
    if (!l.bits) {
        const int32_t code = Code((uint16_t)record[l.word], l.up, l.down);
        codes[0] = code;
        return code >= 1 && code <= l.n ? 1 : 0;
    }
    // the variable's words as one number from its first bit, the most significant
    const int32_t words = (l.lo + l.n + 15) / 16;
    uint64_t bits = 0;
    for (int32_t i = 0; i < 4; ++i)
        bits = bits << 16 | (i < words ? (uint16_t)record[l.word + i] : 0u);
    bits = bits << l.lo & (l.n >= 64 ? ~0ull : ~(~0ull >> l.n));
    int k = 0;
    for (; bits != 0; ++k) {
        const int32_t i = __builtin_clzll(bits);
        codes[k] = i + 1;
        bits &= ~(0x8000000000000000ull >> i);
    }
    return k;
}

// x added to the cell (r, c) of t: false when the run stops.
template <class T> inline bool AddCell(Pages& pages, Table& t, T x, int32_t r, int32_t c) {
    constexpr int32_t s = sizeof(T) == 4 ? 2 : 4;
    if (t.cells != nullptr) {
        AddAt<T>(t.cells + (size_t)(r * t.cols + c) * (s * 2), x);
        return true;
    }
    return pages.Add<T>(t.base + (r * t.cols + c) * s, x);
}

// The cells of one record's increment of t by the codes a (nA of them) and b (nB) with the value v,
// as the increment of lists A and B has them: false when the run stops.
template <class T>
bool AddRecord(Pages& pages, Table& t, double v, const int32_t* a, int nA, const int32_t* b, int nB) {
    const int16_t* op = t.increment;
    const int32_t cols = op[2], rows = op[3];
    const int16_t ccheck = op[5], rcheck = op[6];
    const bool rowTotal = (op[7] & 2) != 0, colTotal = (op[7] & 1) != 0;
    if (v == 0 || (nA == 0 && (!rowTotal || rcheck != 0)) ||
        ((rcheck & 0x8000) && nA > 0 && a[0] >= rows + rcheck) || (nB == 0 && (!colTotal || ccheck != 0)) ||
        (ccheck < 0 && nB > 0 && b[0] >= cols + ccheck))
        return true;
    // the rows and the columns, each with its total first when it has one
    int32_t r[65], c[65];
    int nr = 0, nc = 0;
    if (rowTotal) r[nr++] = 0;
    for (int i = 0; i < nA; ++i)
        if (a[i] < rows) r[nr++] = a[i];
    if (colTotal) c[nc++] = 0;
    for (int j = 0; j < nB; ++j)
        if (b[j] < cols) c[nc++] = b[j];
    const T x = (T)v;
    const bool straight = t.cells != nullptr;
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j)
            if (!AddCell<T>(pages, t, x, r[i], c[j])) return false;
    if (!straight) t.cells = pages.Whole(t.base, t.size);
    return true;
}

// The bits of list l (of bits) in the record, from its first bit as the most significant, its codes
// past limit left out: the first 32 and the next 32.
inline void ListHalves(const int16_t* record, const PassList& l, int32_t limit, uint32_t* first,
                       uint32_t* second) {
    const int32_t words = (l.lo + l.n + 15) / 16, n = std::min<int32_t>(l.n, limit);
    uint32_t w[4];
    for (int32_t i = 0; i < 4; ++i)
        w[i] = i < words ? (uint16_t)record[l.word + i] : 0u;
    uint32_t a = w[0] << 16 | w[1], b = w[2] << 16 | w[3];
    if (l.lo >= 32) {
        a = b << (l.lo - 32);
        b = 0;
    } else if (l.lo > 0) {
        a = a << l.lo | b >> (32 - l.lo);
        b <<= l.lo;
    }
    // the first n bits
    if (n <= 0) {
        a = b = 0;
    } else if (n < 32) {
        a &= ~(~0u >> n);
        b = 0;
    } else if (n < 64) {
        b &= ~(~0u >> (n - 32));
    }
    *first = a;
    *second = b;
}

// The record counted in t, into the counts n (laid out as t.counted.n).
inline void Count(const Table& t, const int16_t* record, uint32_t* n) {
    const Counted& c = t.counted;
    int32_t a = 0;
    if (t.rowList.word != 0) {
        const int32_t code = Code((uint16_t)record[t.rowList.word], t.rowList.up, t.rowList.down);
        a = code <= t.rowList.n && code < c.rows ? code : 0;
    }
    if (c.groups == 0) {
        const int32_t code =
            t.colList.word != 0 ? Code((uint16_t)record[t.colList.word], t.colList.up, t.colList.down) : 0;
        ++n[(size_t)(a * c.cols + (code <= t.colList.n && code < c.cols ? code : 0))];
        return;
    }
    // the bits' codes less than the columns, by halves: a group never spans two, and a 32-bit
    // shift is one instruction in the 32-bit product
    uint32_t first, second;
    ListHalves(record, t.colList, c.cols - 1, &first, &second);
    constexpr int32_t kHalf = 32 / kGroup;
    n += (size_t)a * c.groups * kValues;
    const int32_t inFirst = std::min(c.groups, kHalf);
    for (int32_t k = 0; k < inFirst; ++k)
        ++n[k * kValues + (first >> (32 - kGroup - kGroup * k) & (kValues - 1))];
    for (int32_t k = kHalf; k < c.groups; ++k)
        ++n[k * kValues + (second >> (64 - kGroup - kGroup * k) & (kValues - 1))];
}

// Records counted by threads that take a share each: every table's counts of a share apart, added
// to the tables' counts at the end (sums of whole numbers: the same in any order).
class CountThreads {
  public:
    static CountThreads& Get() {
        static CountThreads pool;
        return pool;
    }

    // The records at bases (each a record's base in vars) counted in every table of ts.
    void Run(const int16_t* vars, const std::vector<int32_t>& bases, std::vector<Table>& ts) {
        size_t words = 0;
        offsets.assign(ts.size() + 1, 0);
        for (size_t k = 0; k < ts.size(); ++k)
            offsets[k + 1] = words += Reached(ts[k]);
        const size_t shares =
            std::min(txShareThreads() + 1, std::max<size_t>(1, bases.size() / kShareRecords));
        for (size_t i = 0; i < shares; ++i)
            counts[i].assign(words, 0u);
        job = {vars, &bases, &ts, shares};
        txRunShares(
            shares, [](void* self, size_t i) { static_cast<CountThreads*>(self)->Share(i); }, this);
        for (size_t i = 0; i < shares; ++i)
            for (size_t k = 0; k < ts.size(); ++k) {
                uint32_t* to = ts[k].counted.n.data();
                const uint32_t* from = counts[i].data() + offsets[k];
                for (size_t j = 0, n = offsets[k + 1] - offsets[k]; j < n; ++j)
                    to[j] += from[j];
            }
    }

    // The list of record bases the caller fills for Run (kept from pass to pass).
    std::vector<int32_t>& Bases() { return bases; }

  private:
    static constexpr size_t kMost = 4, kShareRecords = 2048;

    // The counts of t that a record can reach: those of the rows up to its row list's last code (the
    // rows come first in the counts).
    static size_t Reached(const Table& t) {
        const Counted& c = t.counted;
        const int32_t last = t.rowList.word != 0 ? std::min<int32_t>(t.rowList.n, c.rows - 1) : 0;
        const size_t rows = (size_t)std::max<int32_t>(last, 0) + 1;
        return std::min(c.n.size(), rows * (size_t)(c.groups > 0 ? c.groups * kValues : c.cols));
    }

    struct Job {
        const int16_t* vars = nullptr;
        const std::vector<int32_t>* bases = nullptr;
        std::vector<Table>* ts = nullptr;
        size_t shares = 1;
    };

    // Share i of the job's records counted into counts[i].
    void Share(size_t i) {
        const std::vector<int32_t>& bases = *job.bases;
        const size_t from = bases.size() * i / job.shares, to = bases.size() * (i + 1) / job.shares;
        uint32_t* n = counts[i].data();
        const std::vector<Table>& ts = *job.ts;
        for (size_t r = from; r < to; ++r) {
            const int16_t* record = job.vars + bases[r] - 1;
            for (size_t k = 0; k < ts.size(); ++k)
                Count(ts[k], record, n + offsets[k]);
        }
    }

    Job job;
    std::vector<size_t> offsets;
    std::vector<uint32_t> counts[kMost];
    std::vector<int32_t> bases;
};

// x0 after k adds of 1, each rounded to T as an add to the cell leaves it: whole numbers climb to
// 2^24 (float) or 2^53 (double) and stay there. Every step is rounded in memory, so that the 32-bit
// product, whose registers hold more bits than a float or a double, gives what the 64-bit build gives.
template <class T> T AddOnes(T x0, uint64_t k) {
    constexpr double most = sizeof(T) == 4 ? 16777216.0 : 9007199254740992.0;
    if (x0 >= -most && x0 <= most && (double)x0 == (double)(int64_t)x0)
        return (T)std::min((double)x0 + (double)k, most);
    volatile T x = x0;
    for (; k > 0; --k) {
        const T before = x;
        x = before + (T)1;
        if (x == before) break; // no add moves it further
    }
    return x;
}

} // namespace

float txAddOnes(float x0, uint64_t k) {
    return AddOnes<float>(x0, k);
}

double txAddOnes(double x0, uint64_t k) {
    return AddOnes<double>(x0, k);
}

namespace {

// The counts of t to its cells.
template <class T> void PutCounts(Table& t, const Pages& pages) {
    Counted& c = t.counted;
    const int16_t* op = t.increment;
    const bool rowTotal = (op[7] & 2) != 0, colTotal = (op[7] & 1) != 0;
    std::vector<uint64_t> cell((size_t)c.rows * c.cols, 0);
    // rows a (when it has a code) and its total, by column j
    auto add = [&](int32_t a, int32_t j, uint64_t k) {
        if (a > 0) cell[(size_t)(a * c.cols + j)] += k;
        if (rowTotal) cell[(size_t)j] += k;
    };
    for (int32_t a = 0; a < c.rows; ++a) {
        if (c.groups == 0) {
            // column 0: none (the total alone)
            uint64_t all = 0;
            for (int32_t j = 0; j < c.cols; ++j) {
                const uint32_t k = c.n[(size_t)(a * c.cols + j)];
                all += k;
                if (j > 0 && k > 0) add(a, j, k);
            }
            if (colTotal && all > 0) add(a, 0, all);
            continue;
        }
        const uint32_t* n = c.n.data() + (size_t)a * c.groups * kValues;
        uint64_t all = 0;
        for (int32_t v = 0; v < kValues; ++v)
            all += n[v];
        if (colTotal && all > 0) add(a, 0, all);
        for (int32_t g = 0; g < c.groups; ++g)
            for (int32_t v = 1; v < kValues; ++v)
                if (n[g * kValues + v] != 0)
                    for (int32_t i = 0; i < kGroup; ++i)
                        if (v & (kValues >> 1 >> i)) add(a, kGroup * g + i + 1, n[g * kValues + v]);
    }
    constexpr int32_t s = sizeof(T) == 4 ? 2 : 4;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == 0) continue;
        BYTE* at = pages.Word(t.base + (int32_t)i * s);
        T x;
        memcpy(&x, at, sizeof x);
        x = AddOnes<T>(x, cell[i]);
        memcpy(at, &x, sizeof x);
    }
}

// Whether t's records can be counted (the counts at most 65,536).
void SetCounted(Table& t) {
    const int16_t* op = t.increment;
    const int32_t cols = op[2], rows = op[3];
    Counted& c = t.counted;
    c.rows = rows, c.cols = cols;
    c.groups = t.colList.bits ? (std::min<int32_t>(t.colList.n, cols - 1) + kGroup - 1) / kGroup : 0;
    t.counts = t.weightWord == 0 && op[5] == 0 && op[6] == 0 && !(t.rowList.word != 0 && t.rowList.bits) &&
               rows >= 1 && cols >= 1 && !(t.colList.bits && c.groups == 0) &&
               (int64_t)rows * (c.groups > 0 ? c.groups * kValues : cols) <= 65536;
}

// Whether t counts its records from here: its counts made ready when every page of its part is in a slot.
bool StartCounting(Table& t, const Pages& pages) {
    if (!pages.Span(t.base, t.size)) return false;
    Counted& c = t.counted;
    c.n.assign(c.groups > 0 ? (size_t)c.rows * c.groups * kValues : (size_t)c.rows * c.cols, 0u);
    return true;
}

// The cell values of a store by code, each read once in the pass (the cells read are none of those
// added to, so they stay as they are).
struct StoreCells {
    std::vector<double> value;
    std::vector<uint8_t> known;
};

// The next record after r that runs the block from its start, as the block's next record finds it:
// those after r that wait at a destination outside the block are passed over; 0 when none does (or
// one goes on inside the block), which leaves r to the statements.
int32_t NextRecord(const TXCOMM* tx, int32_t r) {
    const int16_t* vars = tx->lpVars;
    const int32_t words = tx->nVarBlockWords, z = tx->nWordsPerRecord;
    for (int32_t next = r + 1; next <= tx->nPassRecords; ++next) {
        const int32_t w = (next - 1) * z;
        if (w < 0 || w + 2 > words) return 0;
        const int32_t d = ClJoin32(vars[w], vars[w + 1]);
        if (d == 0) return next;
        if (d >= tx->nBlockFirst && d <= tx->nBlockLast) return 0;
    }
    return 0;
}

} // namespace

bool txPassTableFits(const int16_t* op) {
    return (op[4] == 1 || op[4] == 3) && (op[7] & 8) == 0 && (ClLong(op) + 1) / 2 >= 1;
}

bool txPassCells(TXCOMM* tx, clvars* run, const std::vector<PassStore>& stores,
                 const std::vector<PassTable>& tables) {
    const ITFCACHE& cache = tx->cache;
    if (!tx->bBlock || tx->bNoTabulate || tx->lpVars == nullptr || !cache.bSetUp ||
        (int64_t)cache.nBlocks * ITF_BLOCK / ITF_PAGE_SIZE + 2 > cache.nSlots || !tx->truth.empty() ||
        tx->operators.size() != 1 || tx->operators[0] != 0 || !tx->operands.empty())
        return true;
    // the highest word of a record that the stores and tables read or write
    int32_t most = 2;
    for (const PassStore& s : stores)
        most = std::max({most, s.fieldWord, s.storeWord + 3});
    std::vector<Table> ts;
    // the last word of a list in a record
    auto lastWord = [](const PassList& l) { return l.bits ? l.word + (l.lo + l.n - 1) / 16 : l.word; };
    for (const PassTable& p : tables) {
        const int16_t* op = p.increment;
        Table t{};
        // a weight of W1 or W2 (the other 1): their product is the weight itself
        t.weightWord = p.weightWord;
        t.rowList = p.rows, t.colList = p.cols;
        t.isFloat = op[4] == 1;
        t.increment = op;
        t.base = (ClLong(op) + 1) / 2, t.cols = op[2];
        t.size = op[3] * t.cols * (t.isFloat ? 2 : 4);
        SetCounted(t);
        ts.push_back(std::move(t));
        most = std::max({most, lastWord(p.rows), lastWord(p.cols), p.weightWord > 0 ? p.weightWord + 3 : 0});
    }
    // a table counted adds to no cell another adds to
    std::vector<std::pair<int32_t, size_t>> from(ts.size());
    for (size_t k = 0; k < ts.size(); ++k)
        from[k] = {ts[k].base, k};
    std::sort(from.begin(), from.end());
    for (size_t k = 0, reach = 0; k < from.size(); ++k) {
        const Table& t = ts[from[k].second];
        if (k > 0 && t.base < ts[reach].base + ts[reach].size) {
            ts[reach].counts = ts[from[k].second].counts = false;
            if (t.base + t.size <= ts[reach].base + ts[reach].size) continue;
        }
        reach = from[k].second;
    }
    Pages pages(tx, run);
    for (Table& t : ts)
        t.cells = pages.Whole(t.base, t.size);
    std::vector<StoreCells> cells(stores.size());
    for (size_t k = 0; k < stores.size(); ++k)
        if (stores[k].down >= 4) {
            cells[k].value.resize((size_t)(0xFFFF >> stores[k].down) + 1);
            cells[k].known.resize(cells[k].value.size(), 0);
        }
    int16_t* const vars = tx->lpVars;
    const int32_t words = tx->nVarBlockWords, z = tx->nWordsPerRecord, records = tx->nPassRecords;
    const volatile int32_t& stop = run->nStop;
    int32_t r = tx->nBlockRecord, base = tx->nRecordBase, done = 0;
    bool going = true, counted = false;
    while (going) {
        if (stop != CL_RUNNING) {
            going = false;
            break;
        }
        if (counted) {
            // every table counts: the records left that run the block, counted by threads
            std::vector<int32_t>& bases = CountThreads::Get().Bases();
            bases.clear();
            for (int32_t next; (next = NextRecord(tx, r)) > 0 && base + most <= words;) {
                bases.push_back(base);
                r = next;
                base = (next - 1) * z;
            }
            CountThreads::Get().Run(vars, bases, ts);
            break;
        }
        const int32_t next = NextRecord(tx, r);
        if (next == 0 || base + most > words) break;
        int16_t* record = vars + base - 1; // record[w]: word w of the record
        for (size_t k = 0; k < stores.size() && going; ++k) {
            const PassStore& s = stores[k];
            const int32_t code = Code((uint16_t)record[s.fieldWord], s.up, s.down);
            StoreCells& c = cells[k];
            double value;
            if ((size_t)code < c.known.size() && c.known[(size_t)code]) {
                value = c.value[(size_t)code];
            } else {
                tx->llA = code;
                txCellOf(tx, s.cell, s.reciprocal);
                value = tx->dR;
                going = run->nStop == CL_RUNNING;
                if ((size_t)code < c.known.size()) {
                    c.value[(size_t)code] = value;
                    c.known[(size_t)code] = 1;
                }
            }
            memcpy(record + s.storeWord, &value, 8);
        }
        for (size_t k = 0; k < ts.size() && going; ++k) {
            Table& t = ts[k];
            double v = 1.0;
            if (t.weightWord > 0) {
                memcpy(&v, record + t.weightWord, 8);
                if (v == -DBL_MAX) continue; // undefined
            }
            if (t.counting || (t.counts && (done >= kCountFrom || records - r >= kCountFrom) &&
                               (t.counting = StartCounting(t, pages)))) {
                Count(t, record, t.counted.n.data());
                continue;
            }
            int32_t a[64], b[64];
            const int nA = ListCodes(record, t.rowList, a), nB = ListCodes(record, t.colList, b);
            going = t.isFloat ? AddRecord<float>(pages, t, v, a, nA, b, nB)
                              : AddRecord<double>(pages, t, v, a, nA, b, nB);
        }
        if (!going) break;
        r = next;
        base = (next - 1) * z;
        ++done;
        counted = stores.empty() && !ts.empty() &&
                  std::all_of(ts.begin(), ts.end(), [](const Table& t) { return t.counting; });
    }
    for (Table& t : ts)
        if (t.counting) t.isFloat ? PutCounts<float>(t, pages) : PutCounts<double>(t, pages);
    if (r != tx->nBlockRecord) {
        tx->nBlockRecord = r;
        tx->nRecordBase = base;
        tx->nPos = tx->nBlockFirst;
        tx->nReturnDepth = 0;
    }
    return going && run->nStop == CL_RUNNING;
}
