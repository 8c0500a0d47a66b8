// The records of a TABLES pass through plain table statements, their cells added straight.
#include "cl/execute/pass_cells.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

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

  private:
    TXCOMM* tx;
    clvars* run;
    std::vector<BYTE*> at;
};

// A table of the pass as its records add to it: its increment's operands, and its cell (0, 0) in
// memory once the page that holds its whole part is in a slot (null while not, or when the part
// spans pages: its cells then go one by one).
struct Table {
    int32_t weightWord, rowWord, colWord;
    int16_t rowUp, rowDown, rowN, colUp, colDown, colN;
    const int16_t* increment;
    bool isFloat;
    int32_t base, cols, size; // size: the part's words
    BYTE* cells;
};

// The cells of one record's increment of t by the codes a and b (0 none) with the value v, as the
// increment of lists A and B of at most one code each has them: false when the run stops.
template <class T> inline bool AddRecord(Pages& pages, Table& t, double v, int32_t a, int32_t b) {
    TxFewCells f;
    if (v == 0 || !txFewCells(t.increment, a != 0, a, b != 0, b, &f)) return true;
    constexpr int32_t s = sizeof(T) == 4 ? 2 : 4;
    const T x = (T)v;
    if (t.cells != nullptr) {
        for (int i = 0; i < f.nr; ++i) {
            BYTE* row = t.cells + (size_t)(f.r[i] * t.cols) * (s * 2);
            for (int j = 0; j < f.nc; ++j)
                AddAt<T>(row + (size_t)f.c[j] * (s * 2), x);
        }
        return true;
    }
    for (int i = 0; i < f.nr; ++i)
        for (int j = 0; j < f.nc; ++j)
            if (!pages.Add<T>(t.base + (f.r[i] * t.cols + f.c[j]) * s, x)) return false;
    t.cells = pages.Whole(t.base, t.size);
    return true;
}

// The cell values of a store by code, each read once in the pass (the cells read are none of those
// added to, so they stay as they are).
struct StoreCells {
    std::vector<double> value;
    std::vector<uint8_t> known;
};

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
    for (const PassTable& p : tables) {
        const int16_t* op = p.increment;
        Table t{};
        // a weight of W1 or W2 (the other 1): their product is the weight itself
        t.weightWord = p.weightWord;
        t.rowWord = p.rowWord, t.colWord = p.colWord;
        t.rowUp = p.rowUp, t.rowDown = p.rowDown, t.rowN = p.rowN;
        t.colUp = p.colUp, t.colDown = p.colDown, t.colN = p.colN;
        t.isFloat = op[4] == 1;
        t.increment = op;
        t.base = (ClLong(op) + 1) / 2, t.cols = op[2];
        t.size = op[3] * t.cols * (t.isFloat ? 2 : 4);
        ts.push_back(t);
        most = std::max({most, p.rowWord, p.colWord, p.weightWord > 0 ? p.weightWord + 3 : 0});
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
    int32_t r = tx->nBlockRecord, base = tx->nRecordBase;
    bool going = true;
    while (going) {
        if (stop != CL_RUNNING) {
            going = false;
            break;
        }
        // the next record that runs the block from its start, as the block's next record finds it:
        // those after this one that wait at a destination outside the block are passed over; none
        // (or one that goes on inside the block) leaves this record to the statements
        int32_t next = r + 1;
        bool found = false;
        for (; next <= records; ++next) {
            const int32_t w = (next - 1) * z;
            if (w < 0 || w + 2 > words) break;
            const int32_t d = ClJoin32(vars[w], vars[w + 1]);
            if (d == 0) {
                found = true;
                break;
            }
            if (d >= tx->nBlockFirst && d <= tx->nBlockLast) break;
        }
        if (!found || base + most > words) break;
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
            int32_t a = t.rowWord > 0 ? Code((uint16_t)record[t.rowWord], t.rowUp, t.rowDown) : 0;
            int32_t b = t.colWord > 0 ? Code((uint16_t)record[t.colWord], t.colUp, t.colDown) : 0;
            if (a > t.rowN) a = 0;
            if (b > t.colN) b = 0;
            going = t.isFloat ? AddRecord<float>(pages, t, v, a, b) : AddRecord<double>(pages, t, v, a, b);
        }
        if (!going) break;
        r = next;
        base = (next - 1) * z;
    }
    if (r != tx->nBlockRecord) {
        tx->nBlockRecord = r;
        tx->nRecordBase = base;
        tx->nPos = tx->nBlockFirst;
        tx->nReturnDepth = 0;
    }
    return going && run->nStop == CL_RUNNING;
}
