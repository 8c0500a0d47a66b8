// Table parts, the work array of table manipulation, cells as values and value lists, run as
// hand-made instructions over a table file of a scratch folder.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cl/execute/arith.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/pass_cells.h"
#include "cl/execute/tables.h"
#include "cl/execute/txcomm.h"
#include "cl_execute_fixture.h"

namespace {

constexpr double M = -DBL_MAX;

class TableOps : public ::testing::Test {
  protected:
    void SetUp() override {
        tx_.reset(new TXCOMM());
        lpads->lptxcomm = tx_.get();
        tx_->nVarBlockWords = 64;
        tx_->lpVars = block_;
        memset(block_, 0, sizeof block_);
        tx_->index.resize(66);
        for (int w = 0; w < 66; ++w)
            tx_->index[w] = w + 4;
        saved_ = new ADS(*lpads);
        file_ = CreateFileA(scratch_.Path("t.itf").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_EQ(ItfCacheSetUp(&tx_->cache, run_.get(), file_, 16, false, false), 0);
        log_ = scratch_.Path("run.log");
        run_->hLog =
            CreateFileA(log_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    void TearDown() override {
        CloseHandle(run_->hLog);
        run_->hLog = INVALID_HANDLE_VALUE;
        ItfCacheFree(&tx_->cache);
        CloseHandle(file_);
        lpads->lptxcomm = nullptr;
        *lpads = *saved_;
        delete saved_;
    }
    // Runs one instruction; its continuation code.
    int Op(std::vector<int16_t> code) {
        code_ = code;
        tx_->lpCode = code_.data();
        tx_->nCodeWords = (int32_t)code_.size();
        tx_->nPos = 1;
        const int rc = txRunOp(code_.data(), code_[0], (int32_t)code_.size() + 1);
        if (rc == TXC_GO) {
            EXPECT_EQ(tx_->nPos, (int32_t)code_.size() + 1);
        }
        return rc;
    }
    static std::vector<int16_t> Ref(int32_t start, int cols, int rows, int kind) {
        return {OP_TABLEREF,  (int16_t)(start & 0xFFFF), (int16_t)(start >> 16), (int16_t)cols, (int16_t)rows,
                (int16_t)kind};
    }
    static std::vector<int16_t> Range(int32_t c1, int32_t r1, int c2, int r2) {
        return {OP_PARTRANGE,
                (int16_t)(c1 & 0xFFFF),
                (int16_t)((uint32_t)c1 >> 16),
                (int16_t)(r1 & 0xFFFF),
                (int16_t)((uint32_t)r1 >> 16),
                (int16_t)c2,
                (int16_t)r2};
    }
    void PutDouble(int32_t word, double v) {
        tx_->cache.dReg64 = v;
        ItfCacheAccess(&tx_->cache, run_.get(), ITF_PUT_DOUBLE, word);
    }
    double Double(int32_t word) {
        ItfCacheAccess(&tx_->cache, run_.get(), ITF_GET_DOUBLE, word);
        return tx_->cache.dReg64;
    }
    int Count(const std::string& text) {
        FlushFileBuffers(run_->hLog);
        int n = 0;
        for (const std::string& l : LogLines(log_))
            n += l.find(text) != std::string::npos;
        return n;
    }
    ClScratch scratch_{"tabops"};
    std::unique_ptr<TXCOMM> tx_;
    int16_t block_[64];
    ADS* saved_ = nullptr;
    CurrentRun run_{1};
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string log_;
    std::vector<int16_t> code_;
};

// A double table of 3 rows and 4 columns from word 101 (byte 201): cell k holds 10 * k.
// A pass's counts go to a cell as that many adds of 1, each rounded as the cell keeps it: a float
// cell stops at 2^24 and a double cell at 2^53, in both builds (expected values: numpy float32 and
// float64 adds of 1, one after another).
TEST(CountedCells, AddsOfOneRoundedAsTheCellKeepsThem) {
    const struct {
        float x0;
        uint64_t k;
        float want;
    } floats[] = {
        {0.0f, 16777216, 16777216.0f},
        {0.0f, 67000000, 16777216.0f},
        {16777000.0f, 1000, 16777216.0f},
        {-5.0f, 10, 5.0f},
        {0.5f, 3, 3.5f},
        {16777218.0f, 5, 16777220.0f},
        {33554432.0f, 1000000, 33554432.0f},
    };
    for (const auto& c : floats)
        EXPECT_EQ(txAddOnes(c.x0, c.k), c.want) << c.x0 << " + " << c.k;
    EXPECT_EQ(txAddOnes(9007199254740982.0, 100), 9007199254740992.0);
    EXPECT_EQ(txAddOnes(1.0e6, 67000000), 68000000.0);
}

TEST_F(TableOps, PartsOfATableLoadedCombinedAndStored) {
    const int32_t base = 101;
    for (int k = 0; k < 12; ++k)
        PutDouble(base + 4 * k, 10.0 * k);
    // Rows 2-3, columns 2-4: 3 columns, 6 cells, from 20 words on.
    Op(Ref(base * 2 - 1, 4, 3, 3));
    Op(Range(2, 2, 4, 3));
    TXTABLEPART();
    EXPECT_EQ(tx_->nPartStart[0], base + 20);
    EXPECT_EQ(tx_->nPartCells, 6);
    EXPECT_EQ(tx_->nPartCols, 3);
    Op({OP_LOADPART});
    EXPECT_EQ(tx_->work, (std::vector<double>{50, 60, 70, 90, 100, 110}));
    // Element by element: plus the same cells, then stored back.
    Op({OP_COMBINEPART, 1});
    Op({OP_STOREPART});
    EXPECT_EQ(Double(base + 4 * 5), 100);
    EXPECT_EQ(Double(base + 4 * 11), 220);
    EXPECT_EQ(Double(base + 4 * 8), 80) << "the first column is outside the part";
    Op({OP_FIRSTCELL});
    EXPECT_EQ(tx_->dR, 100);

    // Kind 5: three layers of 12 cells, each 48 words after the one before.
    Op(Ref(base * 2 - 1, 4, 3, 5));
    TXTABLEPART();
    EXPECT_EQ(tx_->nPartStart[1] - tx_->nPartStart[0], 48);
    EXPECT_EQ(tx_->nPartStart[2] - tx_->nPartStart[1], 48);
    EXPECT_EQ(tx_->nPartWork, 36);

    // A part without a table: the value in R spread over its cells.
    tx_->dR = 2.5;
    Op({OP_PARTCOLUMN, 4, 0, 3});
    Op({OP_LOADPART});
    EXPECT_EQ(tx_->work, (std::vector<double>{2.5, 2.5, 2.5, 2.5}));
}

TEST_F(TableOps, PartIdOutOfRange) {
    // A row chosen by the whole-number variable at data address 2 (word 6 of the record).
    tx_->vars.push_back(MakeVar("ROW", VAR_INTEGER, 2, 1, 0, 32));
    for (int32_t value : {2, 3}) {
        block_[5] = (int16_t)value;
        tx_->operands = {7};
        const int32_t errors = tx_->nStageErrors;
        Op(Ref(1, 4, 3, 3));
        Op(Range(1, -2, 4, 0));
        TXTABLEPART();
        if (value == 2) {
            EXPECT_EQ(tx_->nPartStart[0], 1 + 2 * 4 * 4) << "value 2 selects row 3";
            EXPECT_EQ(tx_->nPartCells, 4);
            EXPECT_EQ(tx_->nStageErrors, errors);
        } else {
            EXPECT_EQ(tx_->nPartStart[0], 0);
            EXPECT_EQ(tx_->operands[0], M);
            EXPECT_EQ(tx_->nStageErrors, errors + 1);
        }
    }
    EXPECT_EQ(Count("387 Table part-id out of range"), 1);
}

TEST_F(TableOps, DivisionByZeroCells) {
    // Work array 6, 0, 4 divided by the cells 3, 0, 0.
    const double cells[] = {3, 0, 0};
    for (int k = 0; k < 3; ++k)
        PutDouble(1 + 4 * k, cells[k]);
    Op(Ref(1, 3, 1, 3));
    tx_->work = {6, 0, 4};
    Op({OP_COMBINEPART, 4});
    EXPECT_EQ(tx_->work, (std::vector<double>{2, 0, M}));
    EXPECT_EQ(Count("377 Table manipulation divide by zero, cell set to UNDEFINED"), 1);
    // The element's index is the message's text, on the line before it.
    const std::vector<std::string> lines = LogLines(log_);
    size_t at = 0;
    while (at < lines.size() && lines[at].find(" 377 ") == std::string::npos)
        ++at;
    ASSERT_TRUE(at > 0 && at < lines.size());
    EXPECT_NE(lines[at - 1].find('3'), std::string::npos) << lines[at - 1];
    EXPECT_EQ(tx_->nStageErrors, 1);
    // An undefined element or cell gives undefined.
    tx_->work = {M, 5, 5};
    Op({OP_COMBINEPART, 1});
    EXPECT_EQ(tx_->work[0], M);
}

TEST_F(TableOps, TextValueAndNegationOverTheWorkArray) {
    const uint64_t textBits = 0xFFFF00070003FFFFull; // a text reference (x1 3, x2 7)
    double text;
    memcpy(&text, &textBits, 8);
    const std::vector<double> start = {0, 5, 10, 11, -1, text};
    tx_->work = start;
    tx_->operands = {0, 10, -1};
    EXPECT_EQ(Op({OP_TVAL, 6, 0, 3}), TXC_GO);
    EXPECT_EQ(tx_->work[0], -1);
    EXPECT_EQ(tx_->work[1], -1);
    EXPECT_EQ(tx_->work[2], -1);
    EXPECT_EQ(tx_->work[3], 11);
    EXPECT_EQ(tx_->work[4], -1) << "outside the range: left";
    EXPECT_EQ(memcmp(&tx_->work[5], &textBits, 8), 0) << "a text reference is left alone";
    EXPECT_TRUE(tx_->operands.empty());

    tx_->work = start;
    tx_->operands = {5, 11};
    Op({OP_TNEG, 6, 0, 3});
    EXPECT_EQ(tx_->work[1], -5);
    EXPECT_EQ(tx_->work[3], -11);
    EXPECT_EQ(tx_->work[0], 0);

    tx_->work = start;
    tx_->operands = {9, 10};
    Op({OP_TEX, 6, 0, 0x12, 0x34, 3});
    uint64_t bits;
    memcpy(&bits, &tx_->work[2], 8);
    EXPECT_EQ(bits, 0xFFFF00340012FFFFull);
    EXPECT_EQ(tx_->work[1], 5);

    // The operand stack must hold exactly the operands: else program error 433 and a fault.
    tx_->operands = {0, 10};
    EXPECT_EQ(Op({OP_TVAL, 6, 0, 3}), TXC_FAULT);
    EXPECT_EQ(Count("%TVAL"), 1);
    EXPECT_EQ(tx_->nFaults, 1);
}

TEST_F(TableOps, CellOfACode) {
    // 3 columns (total and two codes) by 3 rows: code A is the A-th cell of the grid without totals.
    for (int k = 0; k < 9; ++k)
        PutDouble(1 + 4 * k, 100.0 + k);
    const struct {
        int64_t a;
        double r;
    } cases[] = {{1, 104}, {2, 105}, {3, 107}, {4, 108}, {0, M}};
    for (const auto& c : cases) {
        tx_->llA = c.a;
        Op({OP_CELLOF, 1, 0, 3, 3, 3});
        EXPECT_EQ(tx_->dR, c.r) << c.a;
    }
}

// A value list from word 201: count, overflow count, then the items.
class ValueLists : public TableOps {
  protected:
    int Lookup(int kind, int most, int caseMode, int missing) {
        tx_->nListACount = 0;
        tx_->listA.clear();
        Op({OP_LISTLOOKUP, 401, 0, (int16_t)kind, (int16_t)most, (int16_t)caseMode, (int16_t)missing});
        return tx_->nListACount > 0 ? tx_->listA[0] : 0;
    }
    int Text(const wchar_t* value, int caseMode, int most = 5) {
        wcscpy(tx_->text1, value);
        return Lookup(17, most, caseMode, 0);
    }
    int32_t Items() {
        ItfCacheAccess(&tx_->cache, run_.get(), ITF_GET_32, 201);
        return tx_->cache.nReg32;
    }
};

TEST_F(ValueLists, NumbersGetItemNumbersInTheOrderSeen) {
    const struct {
        double value;
        int item;
    } cases[] = {{7.5, 1}, {2, 2}, {7.5, 1}, {M, 3}, {2, 2}};
    for (const auto& c : cases) {
        tx_->dR = c.value;
        EXPECT_EQ(Lookup(3, 10, 0, 0), c.item) << c.value;
    }
    EXPECT_EQ(Items(), 3);
    // With the missing-value switch on, a missing value adds nothing and sets the flag.
    tx_->dR = M;
    EXPECT_EQ(Lookup(3, 10, 0, 1), 0);
    EXPECT_TRUE(tx_->bNotFound);
    // Whole numbers the same way.
    tx_->llA = 42;
    EXPECT_EQ(Lookup(4, 10, 0, 0), 4);
}

// As a table runs them: each record's list begins empty and holds its own item alone, never rows 0
// (the total row) left from the record before.
TEST_F(ValueLists, EachRecordsCodeListHoldsItsItemAlone) {
    for (double v : {7.5, 2.0, 7.5, 2.0}) {
        tx_->dR = v;
        txListOp(nullptr, OP_TABLESTART);
        Op({OP_LISTLOOKUP, 401, 0, 3, 10, 0, 0});
        txListOp(nullptr, OP_ENDLIST);
        ASSERT_EQ(tx_->nListACount, 1) << v;
        EXPECT_EQ(tx_->listA, std::vector<int16_t>{(int16_t)(v == 2 ? 2 : 1)}) << v;
    }
}

TEST_F(ValueLists, TextsByCaseMode) {
    EXPECT_EQ(Text(L"abc", 0), 1);
    EXPECT_EQ(Text(L"abc   ", 0), 1) << "trailing blanks do not matter";
    EXPECT_EQ(Text(L"ABC", 0), 2) << "exact case: a new item";
    EXPECT_EQ(Text(L"ABC", 1), 1) << "without regard to case: the first";
    EXPECT_EQ(Text(L"xyz", 2), 3);
    ItfCacheAccess(&tx_->cache, run_.get(), ITF_GET_16, 201 + 4 + 2 * 20);
    EXPECT_EQ(tx_->cache.nReg16, L'X') << "case mode 2 stores capitals";
}

TEST_F(ValueLists, AFullListDropsNewValuesAndAsksOnce) {
    for (int v = 1; v <= 3; ++v) {
        tx_->dR = v;
        EXPECT_EQ(Lookup(3, 2, 0, 0), v <= 2 ? v : 0) << v;
    }
    tx_->dR = 9;
    Lookup(3, 2, 0, 0);
    tx_->dR = 1;
    EXPECT_EQ(Lookup(3, 2, 0, 0), 1) << "a value already held still finds its item";
    EXPECT_EQ(Items(), 2);
    ItfCacheAccess(&tx_->cache, run_.get(), ITF_GET_32, 203);
    EXPECT_EQ(tx_->cache.nReg32, 2) << "two values did not fit";
    EXPECT_EQ(tx_->nFaults, 1);
    EXPECT_EQ(Count("There were more rows in the data than were allocated for a table"), 1);
}

} // namespace

// Parts whose range ends at an integer variable (its value + 1), summed by %TSUM in a MANIP stage
// over the table of Q by Q for Q = 1, 2, 1, 2: rows and columns total, 1, 2, the cells by rows
// 4 2 2 / 2 2 0 / 2 0 2.
TEST(TableParts, RangesEndingAtAVariable) {
    // A part out of range is 387, and the sum is over no cells.
    const struct {
        const char* part;
        int k;
        const char* sum;
        bool outOfRange;
    } cases[] = {
        {"E0-$K", 2, "8.0", false}, {"E4-$K", 8, "6.0", false}, {"C0-$K", 1, "12.0", false},
        {"C1-$K", 2, "8.0", false}, {"R2-$K", 2, "4.0", false}, {"E5-$K", 3, "0.0", true},
        {"C1-$K", 3, "0.0", true},
    };
    ClScratch dir("tparts");
    WriteFileBytes(dir.Path("data.asc"), "000011\r\n000022\r\n000031\r\n000042\r\n");
    for (const auto& c : cases) {
        WriteFileBytes(dir.Path("s.stp"),
                       std::string("START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
                                   "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN "
                                   "COLUMNS 1-5,\r\nDEFINE S $Q = $6/1-2,\r\nFINISH DATA,\r\n"
                                   "START TABLES,\r\nTABULATE #T1 = $Q * $Q,\r\nFINISH TABLES,\r\n"
                                   "START MANIP,\r\nDEFINE I $K = ") +
                           std::to_string(c.k) + ",\r\nDEFINE W $S = %TSUM(#T1(" + c.part +
                           ")),\r\nLIST CSV $S,\r\nFINISH MANIP,\r\n");
        ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
        std::string csv = ReadFileBytes(dir.Path("s Report.csv"));
        if (csv.compare(0, 3, "\xEF\xBB\xBF") == 0) csv.erase(0, 3);
        EXPECT_EQ(csv, std::string(c.sum) + "\r\n") << c.part << " " << c.k << "\n" << run.output;
        EXPECT_EQ(run.output.find("F 386"), std::string::npos) << c.part << run.output;
        EXPECT_EQ(run.output.find("F 387 Table part-id out of range") != std::string::npos, c.outOfRange)
            << c.part << " " << c.k << "\n"
            << run.output;
    }
}
