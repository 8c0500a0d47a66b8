// Values stored by variable kind, CSV field values, the table increment and the report pages,
// each over a common area set up by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cl/execute/arith.h"
#include "cl/execute/csv_fields.h"
#include "cl/execute/data_out.h"
#include "cl/execute/report.h"
#include "cl/execute/rim.h"
#include "cl/execute/txcomm.h"
#include "cl/run/cl_opcodes.h"
#include "cl/execute/values.h"
#include "cl/run/csv_readers.h"
#include "cl/run/idf_file.h"
#include "cl/run/run_files.h"
#include "cl_execute_fixture.h"

namespace {

// A common area with a variable data block of `words` words, attached to the application record.
class TxFixture : public ::testing::Test {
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
    }
    void TearDown() override {
        ItfCacheFree(&tx_->cache);
        lpads->lptxcomm = nullptr;
        *lpads = *saved_;
        delete saved_;
    }
    // The records packed one after another into file r.idf of scratch, opened, and the stage set to read
    // them into slots (Z words each, perPass of them) by index; the handle, to close.
    HANDLE OpenIdfOf(const std::vector<std::vector<int16_t>>& records, int32_t W, ClScratch& scratch,
                     std::vector<int16_t>& slots, std::vector<int32_t> index, int32_t Z, int32_t perPass) {
        std::string stream;
        std::vector<int16_t> previous((size_t)W), packed((size_t)IdfPackedWords(W));
        for (const auto& r : records) {
            const int32_t w = IdfPackRecord(r.data(), W, previous.data(), packed.data());
            stream.append((const char*)packed.data(), (size_t)w * 2);
        }
        WriteFileBytes(scratch.Path("r.idf"), stream);
        HANDLE h = CreateFileA(scratch.Path("r.idf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        slots.assign((size_t)Z * perPass + 1, 0x5555);
        tx_->lpVars = slots.data();
        tx_->nVarBlockWords = (int32_t)slots.size();
        tx_->index = std::move(index);
        tx_->sh.nDataWords = W;
        tx_->nWordsPerRecord = Z;
        tx_->nRecordsPerPass = perPass;
        tx_->idfPrevious.assign(packed.size(), 0);
        tx_->idfPacked.assign(packed.size(), 0);
        tx_->hIdf = h;
        tx_->nIdfLayout = IDF_LAYOUT;
        tx_->nIdfToRead = tx_->nIdfFileRecords = (int32_t)records.size();
        return h;
    }
    // The fields of the CSV line of text from pos as unit L's current line, with the formats a CSV
    // field is read under: leading blanks and negatives accepted, a faulty field missing.
    // The CSV text held by the unit as UTF-16, or as its bytes (ASCII text: the same positions).
    static void HoldText(TXUNIT& unit, std::wstring& wide, std::string& bytes, bool narrow) {
        bytes.assign(wide.begin(), wide.end());
        unit.text.lpBuf = narrow ? &bytes[0] : reinterpret_cast<char*>(&wide[0]);
        unit.text.nUnit = narrow ? 1 : 2;
        unit.text.nEnd = (int32_t)wide.size();
        unit.text.bWhole = true;
        unit.cSeparator = L',';
    }
    void ReadCsvLine(TXLETTER& L, const std::wstring& text, int pos) {
        int count = 0;
        int32_t* starts = nullptr;
        CSVFileLineW(nullptr, text.c_str(), L',', &pos, &count, &starts);
        L.fields.assign(starts, starts + count);
        L.nFields = count;
        free(starts);
        tx_->nSelectedFile = 1;
        for (int k = 0; k < SETFMT_COUNT; ++k)
            lpads->nSetfmtValue[k] = 0;
        lpads->nSetfmtValue[187 - 1] = 1;     // ABF
        lpads->nSetfmtValue[3 - 1] = 1;       // ANF
        lpads->nSetfmtValue[57 - 1] = -12345; // IFF: the missing marker
    }
    int AddVar(const VARDIRENTRY& v) {
        tx_->vars.push_back(v);
        return (int)tx_->vars.size();
    }
    std::unique_ptr<TXCOMM> tx_;
    int16_t block_[64];
    ADS* saved_ = nullptr;
    CurrentRun run_{1};
};

} // namespace

TEST_F(TxFixture, StoresByStorageKind) {
    // Single-coded: 5 at bit 3, width 4 sets bits 12..9 to 0101 and keeps the other 12 bits.
    block_[4] = (int16_t)0xFFFF;
    txLoadVar(AddVar(MakeVar("s", VAR_SINGLE, 1, 9, 3, 4)));
    tx_->nCounter = 5;
    TXSTV();
    EXPECT_EQ((uint16_t)block_[4], 0xEBFF);
    block_[4] = 0;
    TXSTV();
    EXPECT_EQ((uint16_t)block_[4], 0x0A00);

    // Multi-coded at bit 14 with 6 codes spans two words: codes {1, 3} set bit 1 of the first
    // and bit 15 of the second; the field is cleared first, the bits around it kept.
    block_[5] = (int16_t)0xFFFF;
    block_[6] = (int16_t)0xFFFF;
    txLoadVar(AddVar(MakeVar("m", VAR_MULTI, 2, 6, 14, 1)));
    tx_->listA = {1, 3};
    tx_->nListACount = 2;
    TXSTV();
    EXPECT_EQ((uint16_t)block_[5], 0xFFFE);
    EXPECT_EQ((uint16_t)block_[6], 0x8FFF);

    // 32-bit and 64-bit integers and doubles, low word first; the 64-bit marker narrows to 32.
    txLoadVar(AddVar(MakeVar("i", VAR_INTEGER, 10, 1, 0, 32)));
    tx_->llA = INT64_MIN;
    TXSTV();
    EXPECT_EQ((uint16_t)block_[13], 0x0000);
    EXPECT_EQ((uint16_t)block_[14], 0x8000);
    txLoadVar(AddVar(MakeVar("j", VAR_INT64, 12, 1, 0, 64)));
    tx_->llA = 0x0001000200030004LL;
    TXSTV();
    EXPECT_EQ(block_[15], 4);
    EXPECT_EQ(block_[18], 1);
    txLoadVar(AddVar(MakeVar("w", VAR_REAL, 16, 1, 0, 64)));
    tx_->dR = -DBL_MAX;
    TXSTV();
    double back;
    memcpy(&back, &block_[19], 8);
    EXPECT_EQ(back, -DBL_MAX);
}

TEST_F(TxFixture, TextPartsOfAField) {
    const int v = AddVar(MakeVar("t", VAR_TEXT, 30, 10, 0, 8));
    struct Case {
        const wchar_t* stored;
        int from, to;
        const wchar_t* put;
        const wchar_t* result;
    } cases[] = {
        {L"XYZ", 5, 8, L"AB", L"XYZ AB"},
        {L"ABCDEFG", 2, 4, L"AB", L"AAB "},
        {L"", 1, 10, L"123456789012", L"1234567890"},
    };
    for (const Case& c : cases) {
        txLoadVar(v);
        wcscpy(tx_->text1, c.stored);
        txColumnText(2, tx_->nVarFirst, 10, 1, 10);
        wcscpy(tx_->text1, c.put);
        txColumnText(2, tx_->nVarFirst, 10, c.from, c.to);
        txColumnText(1, tx_->nVarFirst, 10, 1, 10);
        std::wstring got(tx_->text1);
        while (!got.empty() && got.back() == L' ')
            got.pop_back();
        std::wstring want(c.result);
        while (!want.empty() && want.back() == L' ')
            want.pop_back();
        EXPECT_EQ(got, want) << (const char*)nullptr;
    }
}

TEST_F(TxFixture, CsvFieldValues) {
    std::wstring text =
        L"a,b,c,d,e,f,g,h\r\n31/12/2024,3.5,3;1;3;7,23:59:07,,U5,2000000000000000000,1500000000\r\n";
    TXUNIT unit{};
    std::string bytes;
    HoldText(unit, text, bytes, false);
    tx_->units[31] = &unit;
    TXLETTER& L = tx_->letters[1];
    for (int c = 0; c < 7; ++c)
        AddVar(MakeVar("v", VAR_INTEGER, 1 + 2 * c, 1, 0, 32));
    L.column = {-1, 0, 1, 2, 3, 4, 5, 6};
    const int start = (int)text.find(L"31/");
    ReadCsvLine(L, text, start);

    struct Case {
        int variable, type;
        int64_t whole;
    } wholes[] = {
        {1, 8, 20241231},  // day/month/year
        {2, 8, INT64_MIN}, // 3.5 in a whole-number field is faulty
        {4, 8, 235907},    // hours:minutes:seconds
        {5, 8, 0},         // blank gives IFB
        {6, 8, INT64_MIN}, // U
        {7, 8, INT64_MIN}, // beyond 10^18
    };
    for (const Case& c : wholes) {
        tx_->llA = 99;
        TXCSVFIELD(c.variable, c.type);
        EXPECT_EQ(tx_->llA, c.whole) << c.variable;
    }
    TXCSVFIELD(2, 3);
    EXPECT_DOUBLE_EQ(tx_->dR, 3.5);
    TXCSVFIELD(3, 2);
    EXPECT_EQ(tx_->listB, (std::vector<int16_t>{1, 3, 7}));
    TXCSVFIELD(6, 2);
    EXPECT_TRUE(tx_->listB.empty());
    // Whole numbers stored into the variable as `DEFINE I $V = $*` stores them: a 32-bit variable
    // takes at most 10^9, more is missing with an error.
    const int wide = AddVar(MakeVar("w", VAR_INT64, 20, 1, 0, 64));
    L.column.push_back(7);
    struct Stored {
        int column;
        int64_t narrow, wide;
        int errors;
    } stores[] = {
        {0, 20241231, 20241231, 0},
        {5, INT32_MIN, INT64_MIN, 0},  // U
        {6, INT32_MIN, INT64_MIN, 0},  // beyond 10^18
        {7, INT32_MIN, 1500000000, 1}, // beyond 10^9
    };
    for (const Stored& c : stores) {
        tx_->nStageErrors = 0;
        L.column[1] = L.column[wide] = (int16_t)c.column;
        TXCSVFIELD(1, CURRENT_STORE_WHOLE);
        TXCSVFIELD(wide, CURRENT_STORE_WHOLE);
        int32_t narrow;
        int64_t whole;
        memcpy(&narrow, &block_[4], 4);
        memcpy(&whole, &block_[23], 8);
        EXPECT_EQ(narrow, c.narrow) << c.column;
        EXPECT_EQ(whole, c.wide) << c.column;
        EXPECT_EQ(tx_->nStageErrors, c.errors) << c.column;
    }
    L.column[1] = 0;
    lpads->nSetfmtValue[56 - 1] = -12345; // IFB: the missing marker
    TXCSVFIELD(5, 8);
    EXPECT_EQ(tx_->llA, INT64_MIN);
    tx_->units[31] = nullptr;
    unit.text.lpBuf = nullptr;
}

// Numbers of CSV fields as the runtime's wcstod reads them: plain decimals, their edges, and the
// forms that are not plain (exponents, quoted blanks, stray characters). Expected values by hand.
TEST_F(TxFixture, CsvFieldNumbers) {
    struct Case {
        const wchar_t* field;
        double real;   // type 3; -DBL_MAX: missing
        int64_t whole; // type 8 without decimals allowed
    } cases[] = {
        {L"12", 12, 12},
        {L"-3", -3, -3},
        {L"+7", 7, 7},
        {L"007", 7, 7},
        {L"4.25", 4.25, INT64_MIN},
        {L"0.1", 0.1, INT64_MIN},
        {L"5.", 5, INT64_MIN},
        {L".5", 0.5, INT64_MIN},
        {L"123456789012345", 123456789012345.0, 123456789012345},
        {L"999999999999999.9", 999999999999999.9, INT64_MIN},
        {L"1234567890123456789", 1234567890123456789.0, INT64_MIN}, // beyond 10^18
        {L"1e3", 1000, INT64_MIN},
        {L"\" 42 \"", 42, 42},
        {L"-", -DBL_MAX, INT64_MIN},
        {L"12a", -DBL_MAX, INT64_MIN},
        {L"1.2.3", -DBL_MAX, INT64_MIN},
        {L"\"1\"\"2\"", -DBL_MAX, INT64_MIN},
    };
    std::wstring text = L"a\r\n";
    for (const Case& c : cases)
        text += std::wstring(c.field) + L",";
    text += L"\r\n";
    TXUNIT unit{};
    std::string bytes;
    tx_->units[31] = &unit;
    TXLETTER& L = tx_->letters[1];
    const int n = (int)(sizeof cases / sizeof cases[0]);
    L.column.assign(1, -1);
    for (int c = 0; c < n; ++c) {
        AddVar(MakeVar("v", VAR_INTEGER, 1 + 2 * c, 1, 0, 32));
        L.column.push_back((int16_t)c);
    }
    // The same from UTF-16 text and from the bytes of a UTF-8 file.
    for (bool narrow : {false, true}) {
        HoldText(unit, text, bytes, narrow);
        ReadCsvLine(L, text, 3);
        ++L.nLineStamp;
        for (int c = 0; c < n; ++c) {
            TXCSVFIELD(c + 1, 3);
            EXPECT_EQ(tx_->dR, cases[c].real) << cases[c].field << narrow;
            TXCSVFIELD(c + 1, 8);
            EXPECT_EQ(tx_->llA, cases[c].whole) << cases[c].field << narrow;
        }
        lpads->nSetfmtValue[3 - 1] = 0; // a minus sign is faulty without ANF
        ++L.nLineStamp;
        TXCSVFIELD(2, 8);
        EXPECT_EQ(tx_->llA, INT64_MIN) << narrow;
        lpads->nSetfmtValue[148 - 1] = 1; // ADF: decimals allowed in whole numbers, cut off
        ++L.nLineStamp;
        TXCSVFIELD(5, 8);
        EXPECT_EQ(tx_->llA, 4) << narrow;
    }
    tx_->units[31] = nullptr;
    unit.text.lpBuf = nullptr;
}

class TxTables : public TxFixture {
  protected:
    void SetUp() override {
        TxFixture::SetUp();
        path_ = scratch_.Path("t.itf");
        file_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
        ASSERT_EQ(ItfCacheSetUp(&tx_->cache, run_.get(), file_, 4, false, false), 0);
    }
    void TearDown() override {
        ItfCacheFree(&tx_->cache);
        CloseHandle(file_);
        TxFixture::TearDown();
    }
    // Runs one instruction held in `code`.
    void Run(std::vector<int16_t> code, void (*routine)()) {
        code_ = code;
        tx_->lpCode = code_.data();
        tx_->nCodeWords = (int32_t)code_.size();
        tx_->nPos = 1;
        routine();
        EXPECT_EQ(tx_->nPos, (int32_t)code_.size() + 1);
    }
    float Float(int32_t word) {
        ItfCacheAccess(&tx_->cache, run_.get(), ITF_GET_32, word);
        return tx_->cache.fReg32;
    }
    double Double(int32_t word) {
        ItfCacheAccess(&tx_->cache, run_.get(), ITF_GET_DOUBLE, word);
        return tx_->cache.dReg64;
    }
    void Lists(std::vector<int16_t> a, std::vector<int16_t> b) {
        tx_->listA = a;
        tx_->nListACount = (int32_t)a.size();
        tx_->listB = b;
        tx_->nListBCount = (int32_t)b.size();
    }
    ClScratch scratch_{"tables"};
    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::vector<int16_t> code_;
};

TEST_F(TxTables, FloatTableRowAndColumnTotals) {
    // 3 rows x 4 columns of floats from byte 1, flags: column 0 and row 0.
    Lists({2}, {1, 3});
    tx_->dW1 = 2;
    tx_->dW2 = 1;
    Run({OP_TABULATE, 1, 0, 4, 3, 1, 0, 0, 3}, txIncrementTable);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            const bool grown = (r == 0 || r == 2) && (c == 0 || c == 1 || c == 3);
            EXPECT_FLOAT_EQ(Float(1 + (r * 4 + c) * 2), grown ? 2.0f : 0.0f) << r << "," << c;
        }
}

TEST_F(TxTables, OneCodeEachWithOrWithoutTheirTotals) {
    // A room of 40 blocks (10 pages); each case adds weight 2 twice (the second time into the page
    // the first one used) to a fresh table.
    ItfCacheFree(&tx_->cache);
    ASSERT_EQ(ItfCacheSetUp(&tx_->cache, run_.get(), file_, 40, false, false), 0);
    struct Case {
        const char* what;
        int16_t kind, flags, cols, rows;
        int32_t base; // the first cell's word
        std::vector<int16_t> a, b;
        std::vector<std::pair<int, int>> grown; // (row, column) of each add, a cell twice when listed twice
    };
    const Case cases[] = {
        {"floats, both totals", 1, 3, 4, 3, 1, {2}, {3}, {{0, 0}, {0, 3}, {2, 0}, {2, 3}}},
        {"doubles, no totals", 3, 0, 3, 2, 101, {1}, {2}, {{1, 2}}},
        {"row code 0 beside the row total", 3, 2, 3, 2, 201, {0}, {1}, {{0, 1}, {0, 1}}},
        {"a row code past the rows, no row total", 1, 1, 4, 3, 301, {5}, {1}, {}},
        {"a row code past the rows beside its total", 1, 3, 4, 3, 401, {5}, {1}, {{0, 0}, {0, 1}}},
        {"no column code, the column total", 1, 1, 4, 3, 501, {1}, {}, {{1, 0}}},
        {"cells across a page's end", 3, 3, 2, 2, 2041, {1}, {1}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        Lists(c.a, c.b);
        tx_->dW1 = 2;
        tx_->dW2 = 1;
        const int32_t start = 2 * c.base - 1;
        for (int k = 0; k < 2; ++k)
            Run({OP_TABULATE, (int16_t)(start & 0xFFFF), (int16_t)(start >> 16), c.cols, c.rows, c.kind, 0, 0,
                 c.flags},
                txIncrementTable);
        const int s = c.kind == 1 ? 2 : 4;
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                const double want =
                    4.0 * (double)std::count(c.grown.begin(), c.grown.end(), std::make_pair(r, col));
                const int32_t word = c.base + (r * c.cols + col) * s;
                EXPECT_EQ(c.kind == 1 ? (double)Float(word) : Double(word), want)
                    << c.what << " " << r << "," << col;
            }
    }
}

TEST_F(TxTables, PartsOfADoubleTable) {
    // Part count 5: weight, count and squared weight, each a 2 x 2 part of doubles.
    Lists({1}, {1});
    tx_->dW1 = 2;
    tx_->dW2 = 1.5;
    Run({OP_TABULATE, 1, 0, 2, 2, 5, 0, 0, 0}, txIncrementTable);
    const int32_t cell11 = 1 + (1 * 2 + 1) * 4;
    EXPECT_DOUBLE_EQ(Double(cell11), 3.0);
    EXPECT_DOUBLE_EQ(Double(cell11 + 16), 1.0);
    EXPECT_DOUBLE_EQ(Double(cell11 + 32), 9.0);
    // An undefined weight adds to the count part only.
    tx_->dW1 = -DBL_MAX;
    Run({OP_TABULATE, 1, 0, 2, 2, 5, 0, 0, 0}, txIncrementTable);
    EXPECT_DOUBLE_EQ(Double(cell11), 3.0);
    EXPECT_DOUBLE_EQ(Double(cell11 + 16), 2.0);
    EXPECT_DOUBLE_EQ(Double(cell11 + 32), 9.0);
}

TEST_F(TxTables, StatisticsIncrementByKind) {
    // Parts of m = 3 cells: weight, count, sum and sum of squares of code 1.
    struct Case {
        int kind;
        double w1, w2, x;
        int flags;
        std::vector<double> first, second; // the four parts of code 1 in the first and second set
    } const cases[] = {
        {1, 2, 3, 4, 0, {6, 6, 24, 96}, {0, 0, 0, 0}},
        {3, 2, 3, 4, 0, {6, 6, 24, 96}, {0, 0, 0, 0}},
        {2, 2, 3, 4, 0, {6, 6, 24, 96}, {3, 3, 12, 48}},
        {4, 2, 3, 4, 0, {6, 6, 24, 96}, {1, 1, 4, 16}},
        {1, 2, 3, -DBL_MAX, 0, {6, 0, 0, 0}, {0, 0, 0, 0}},
        {1, 2, 3, -DBL_MAX, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {1, -DBL_MAX, 3, 4, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    int32_t base = 1;
    for (const Case& k : cases) {
        Lists({}, {1, 7}); // code 7 lies outside the part and has no cell
        tx_->dW1 = k.w1;
        tx_->dW2 = k.w2;
        tx_->dStat = k.x;
        const int s = k.kind <= 2 ? 2 : 4;
        const int32_t start = base * 2 - 1;
        Run({OP_INCSTATS, (int16_t)start, 0, 3, 4, (int16_t)k.kind, 0, 0, (int16_t)k.flags},
            txIncrementStats);
        for (int set = 0; set < 2; ++set)
            for (int part = 0; part < 4; ++part) {
                const int32_t at = base + set * 3 * 4 * s + (1 + part * 3) * s;
                const double got = s == 2 ? Float(at) : Double(at);
                EXPECT_DOUBLE_EQ(got, (set == 0 ? k.first : k.second)[part]) << k.kind << " part " << part;
                // Code 0 and code 2 are untouched.
                EXPECT_EQ(s == 2 ? Float(at - s) : Double(at - s), 0) << k.kind;
            }
        base += 3 * 4 * s * 3;
    }
}

TEST_F(TxTables, PairCodesAndPunchedLists) {
    Lists({}, {1, 3, 4});
    Run({OP_EXPANDPAIRS, 10, 5}, txExpandPairs); // low word the first pair code, high word n
    EXPECT_EQ(std::vector<int16_t>(tx_->listB.begin(), tx_->listB.begin() + tx_->nListBCount),
              (std::vector<int16_t>{1, 3, 4, 11, 12, 17}));

    uint16_t raw[8] = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0};
    tx_->lpRaw = raw;
    tx_->nRawCols = 6;
    tx_->nRecordKind = RK_PUNCH;
    Lists({13, 14}, {});
    Run({OP_PUNCHLIST, 1, 0, 24}, txPunchRecord);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(raw[2], 0xC000);
    EXPECT_EQ(raw[3], 0xFFFF);
    tx_->lpRaw = nullptr;
}

TEST_F(TxFixture, ReportPagesWithAndWithoutAFooting) {
    ClScratch dir("report");
    strcpy(tx_->szReport, dir.Path("r.txt").c_str());
    ASSERT_EQ(RunCreateFile(run_.get(), tx_->szReport, TEXT_UTF8, FILE_SHARE_READ, &tx_->hReport), 0);
    lpads->nRptLpp = 60;
    lpads->nRptPage = 0;
    lpads->bStripRpt = 0;
    lpads->cPrintStyle = 'S';
    lpads->nCLMode = 0;
    strcpy(lpads->szTitle, "Title");
    for (int i = 0; i < 120; ++i)
        txReportWrite(("line " + std::to_string(i)).c_str());
    // With a footing variable bound to XRPTJF.
    const int v = AddVar(MakeVar("XRPTJF", VAR_TEXT, 40, 10, 0, 8));
    tx_->preserveVar = {v};
    tx_->preserveWords = {6};
    tx_->sysSlot[SV_XRPTJF] = 1;
    txLoadVar(v);
    wcscpy(tx_->text1, L"Foot");
    txColumnText(2, tx_->nVarFirst, 10, 1, 10);
    int32_t zero = 0;
    txLineCount(1, &zero);
    for (int i = 0; i < 120; ++i)
        txReportWrite(("more " + std::to_string(i)).c_str());
    CloseHandle(tx_->hReport);
    tx_->hReport = INVALID_HANDLE_VALUE;

    std::vector<std::string> lines = LogLines(tx_->szReport);
    // Pages begin with a form feed line; count the lines of each page up to the next.
    std::vector<int> pageLines;
    std::vector<std::string> firstAfterFeed;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "\f") {
            pageLines.push_back(0);
            firstAfterFeed.push_back(i + 1 < lines.size() ? lines[i + 1] : "");
        } else if (!pageLines.empty() && lines[i] != " " && lines[i].find("Foot") == std::string::npos) {
            ++pageLines.back();
        }
    }
    ASSERT_GE(pageLines.size(), 4u);
    EXPECT_EQ(firstAfterFeed[0], " ZARPO  Title" + std::string(75, ' ') + "      Page 1");
    // The form feed line counts as the page's first line: 60 in all without a footing.
    EXPECT_EQ(pageLines[0] + 1, 60);
    // With the footing the page closes at 58, the footing lines after it uncounted.
    int footed = -1;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == " " && lines[i + 1] == std::string(15, ' ') + "Foot") {
            footed = (int)i;
            break;
        }
    ASSERT_GE(footed, 0);
    int feed = footed;
    while (feed > 0 && lines[feed] != "\f")
        --feed;
    EXPECT_EQ(footed - feed, 58);
}

TEST_F(TxFixture, HeldRecordsUpdatedSinceAMark) {
    ClScratch dir("held");
    strcpy(tx_->szHold, dir.Path("hold.tmp").c_str());
    tx_->hHold =
        CreateFileA(tx_->szHold, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(tx_->hHold, INVALID_HANDLE_VALUE);
    const int16_t held[6] = {1, 1, 2, 2, 3, 3};
    DWORD done = 0;
    WriteFile(tx_->hHold, held, sizeof held, &done, nullptr);
    tx_->nHeld = 3;
    tx_->nHoldLevels = 4;
    tx_->markCount.assign(5, 0);
    tx_->markPos.assign(5, 0);
    tx_->markCount[3] = 1; // one record was held when mark 3 was set
    tx_->nIdfFirstWord = 5;
    tx_->nIdfLastWord = 6;
    block_[4] = 0x1234; // record word 5
    block_[5] = 0x5678;
    std::vector<int16_t> code = {OP_UPDATEHELD, 3, 4, 4, 0, 8, 0}; // bits 4..11 of the first word
    tx_->lpCode = code.data();
    tx_->nCodeWords = (int32_t)code.size();
    tx_->nPos = 1;
    EXPECT_EQ(txUpdateHeld(), 0);
    EXPECT_EQ(tx_->nPos, 8);
    int16_t back[6] = {};
    SetFilePointer(tx_->hHold, 0, nullptr, FILE_BEGIN);
    ReadFile(tx_->hHold, back, sizeof back, &done, nullptr);
    CloseHandle(tx_->hHold);
    tx_->hHold = INVALID_HANDLE_VALUE;
    // 0x0002 with bits 4..11 (0x0FF0) taken from 0x1234: 0x0232.
    EXPECT_EQ(std::vector<int16_t>(back, back + 6), (std::vector<int16_t>{1, 1, 0x0232, 2, 0x0233, 3}));
}

TEST_F(TxFixture, IdfRecordsReadAcrossReadAheadBuffersAndPasses) {
    // 150,000 records of 3 words (copy, zero and literal runs against the record before), packed into
    // a stream of about 1.8 MB, read in passes of 100,000 into slots of 4 words: slot word 3 takes
    // record word 1, slot word 1 record word 3, and the others (once garbage) are zero.
    const int32_t n = 150000, perPass = 100000, Z = 4;
    std::vector<std::vector<int16_t>> records;
    for (int32_t i = 0; i < n; ++i)
        records.push_back({(int16_t)(i % 30011), (int16_t)(i % 5 == 0 ? 0 : i % 7),
                           (int16_t)(i % 3 == 1 ? records[(size_t)i - 1][2] : i % 13)});
    ClScratch scratch{"idfread"};
    std::vector<int16_t> slots;
    HANDLE h = OpenIdfOf(records, 3, scratch, slots, {0, 3, 0, 1}, Z, perPass);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (int32_t first = 0; first < n; first += perPass) {
        txReadIDF();
        const int32_t count = std::min(perPass, n - first);
        ASSERT_EQ(tx_->nIdfReadSoFar, first + count);
        for (int32_t k = 0; k < count; ++k) {
            const std::vector<int16_t>& r = records[(size_t)(first + k)];
            const int16_t* s = slots.data() + (size_t)k * Z;
            ASSERT_EQ(std::vector<int16_t>(s, s + Z), (std::vector<int16_t>{r[2], 0, r[0], 0})) << first + k;
        }
    }
    CloseHandle(h);
    tx_->hIdf = INVALID_HANDLE_VALUE;
    tx_->lpVars = block_;
    tx_->nVarBlockWords = 64;
}

TEST_F(TxFixture, IdfWordsCopiedForLongTakeTheValueOfTheRecordsBefore) {
    // 150,000 records of 5 words read in passes of 40,000 (the records of a read-ahead buffer go by
    // shares side by side): words that stay the same for all records (7; 9 in no slot), for 5,000
    // records and for a few are copy runs that reach back past any share's first record. Slots of 6
    // words: record words 1-4 at slot words 3, 5, 1 and 6; slot words 2 and 4 zero.
    const int32_t n = 150000, perPass = 40000, Z = 6, W = 5;
    std::vector<std::vector<int16_t>> records;
    for (int32_t i = 0; i < n; ++i)
        records.push_back({(int16_t)(i % 30011), 7, (int16_t)(1 + i / 5000),
                           (int16_t)(i % 3 == 0 ? 1 + i % 11 : records[(size_t)i - 1][3]), 9});
    ClScratch scratch{"idfcopies"};
    std::vector<int16_t> slots;
    HANDLE h = OpenIdfOf(records, W, scratch, slots, {0, 3, 5, 1, 6, 0}, Z, perPass);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (int32_t first = 0; first < n; first += perPass) {
        std::fill(slots.begin(), slots.end(), (int16_t)0x5555);
        txReadIDF();
        const int32_t count = std::min(perPass, n - first);
        ASSERT_EQ(tx_->nIdfReadSoFar, first + count);
        for (int32_t k = 0; k < count; ++k) {
            const std::vector<int16_t>& r = records[(size_t)(first + k)];
            const int16_t* s = slots.data() + (size_t)k * Z;
            ASSERT_EQ(std::vector<int16_t>(s, s + Z), (std::vector<int16_t>{r[2], 0, r[0], 0, r[1], r[3]}))
                << first + k;
        }
    }
    CloseHandle(h);
    tx_->hIdf = INVALID_HANDLE_VALUE;
    tx_->lpVars = block_;
    tx_->nVarBlockWords = 64;
}

TEST_F(TxFixture, OlderIdfValuesTakeTheCurrentWordOrderAndMarkers) {
    AddVar(MakeVar("i", VAR_INTEGER, 1, 2, 0, 32));         // .IDF words 1-4
    AddVar(MakeVar("d", VAR_REAL, 5, 2, 0, 64));            // .IDF words 5-12
    AddVar(MakeVar("s", VAR_SINGLE, 13, 9, 0, 4));          // left alone
    AddVar(MakeVar("u", VAR_INTEGER, 14, 1, 0, 32, false)); // not used by the stage: not in the record
    // The stage's record: .IDF words 1-12 at words 3-14; words 1-2 and 15-16 hold other values.
    tx_->index.assign(66, 0);
    for (int w = 1; w <= 12; ++w)
        tx_->index[w] = w + 2;
    const double oldMarker = -1.23456789e34, value = 2.5;
    uint16_t m[4], v[4];
    memcpy(m, &oldMarker, 8);
    memcpy(v, &value, 8);
    // High word first as the older files hold them.
    const uint16_t words[16] = {0x1234, 0x5678, 0x0001, 0x0002, 0xB669, 0xFD2E, m[3],   m[2],
                                m[1],   m[0],   v[3],   v[2],   v[1],   v[0],   0x9ABC, 0xDEF0};
    int16_t slot[16];
    memcpy(slot, words, sizeof slot);
    txConvertOldValues(slot, 16);
    int32_t i[2];
    double d[2];
    memcpy(i, slot + 2, 8);
    memcpy(d, slot + 6, 16);
    EXPECT_EQ(i[0], 0x00010002);
    EXPECT_EQ((uint32_t)i[1], 0x80000000u);
    EXPECT_EQ(d[0], -DBL_MAX);
    EXPECT_EQ(d[1], 2.5);
    for (int k : {0, 1, 14, 15})
        EXPECT_EQ((uint16_t)slot[k], words[k]) << k;
}

namespace {

// Rim weighting over target tables written into the table file and an actual table in the work
// array; the listing goes to a log.
class TxRim : public TxTables {
  protected:
    void SetUp() override {
        TxTables::SetUp();
        log_ = scratch_.Path("rim.log");
        run_->hLog =
            CreateFileA(log_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    void TearDown() override {
        CloseHandle(run_->hLog);
        run_->hLog = INVALID_HANDLE_VALUE;
        TxTables::TearDown();
    }
    // Each rim: its stated total, then its targets. Returns the faults the call added.
    int Rim(double total, std::vector<double> actual, std::vector<std::vector<double>> rims) {
        tx_->rimCounts.clear();
        tx_->rimStarts.clear();
        int32_t base = 1;
        for (const std::vector<double>& rim : rims) {
            tx_->rimStarts.push_back(base * 2 - 1);
            tx_->rimCounts.push_back((int32_t)rim.size() - 1);
            for (double v : rim) {
                tx_->cache.dReg64 = v;
                ItfCacheAccess(&tx_->cache, run_.get(), ITF_PUT_DOUBLE, base);
                base += 4;
            }
        }
        tx_->work = actual;
        const int32_t before = tx_->nFaults;
        TXRIM(total, (int32_t)rims.size());
        return tx_->nFaults - before;
    }
    bool Listed(const std::string& text) {
        FlushFileBuffers(run_->hLog);
        for (const std::string& l : LogLines(log_))
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::string log_;
};

TEST_F(TxRim, OneRimOfTwoCategories) {
    EXPECT_EQ(Rim(0, {30, 70}, {{100, 50, 50}}), 0);
    ASSERT_GE(tx_->work.size(), 2u);
    EXPECT_DOUBLE_EQ(tx_->work[0], 5.0 / 3);
    EXPECT_DOUBLE_EQ(tx_->work[1], 5.0 / 7);
    for (const char* line : {"Rim weighting start, number of rims 1", "Rim weighting number of cells 2",
                             "Rim weighting table of actuals total 100", "Rim weighting desired total 100",
                             "Rim weighting iterations used 2", "Rim weighting total unweighted: 100",
                             "Rim weighting total ESS: 84.0000", "Rim weighting efficiency: 84.00%"})
        EXPECT_TRUE(Listed(line)) << line;
}

// The memory report lines come with INFO only.
TEST_F(TxRim, SpaceLineUnderInfo) {
    Rim(0, {30, 70}, {{100, 50, 50}});
    EXPECT_FALSE(Listed("Rim weighting space allocated"));
    lpads->bInfo = 1;
    Rim(0, {30, 70}, {{100, 50, 50}});
    lpads->bInfo = 0;
    EXPECT_TRUE(Listed("Rim weighting space allocated 32"));
}

TEST_F(TxRim, DesiredTotalScalesTheWeights) {
    EXPECT_EQ(Rim(1000, {30, 70}, {{100, 50, 50}}), 0);
    EXPECT_DOUBLE_EQ(tx_->work[0], 50.0 / 3);
    EXPECT_DOUBLE_EQ(tx_->work[1], 50.0 / 7);
    EXPECT_TRUE(Listed("Rim weighting desired total 1000"));
    EXPECT_TRUE(Listed("Rim weighting efficiency: 84.00%"));
}

TEST_F(TxRim, TheInstructionTakesTheDesiredTotalFromTheStack) {
    Rim(0, {30, 70}, {{100, 50, 50}});
    tx_->work = {30, 70};
    tx_->operands = {1000};
    const int32_t start = tx_->rimStarts[0];
    const int16_t code[] = {OP_RIM, 1, 2, (int16_t)(start & 0xFFFF), (int16_t)(start >> 16)};
    txRim(code);
    EXPECT_TRUE(tx_->operands.empty());
    EXPECT_DOUBLE_EQ(tx_->work[0], 50.0 / 3);
}

TEST_F(TxRim, TargetsMustAddToTheStatedTotal) {
    struct Case {
        std::vector<double> rim;
        int faults;
        const char* label;
        double first; // the first cell after an error: its actual, zeroed under a target of 0
    } const cases[] = {
        {{100, 50, 50.0005}, 0, nullptr, 0},
        {{100, 50, 50.002}, 1, "470 Values do not add to total", 30},
        // Empty, not adding up, and no actuals left under the targets.
        {{100, 0, 0}, 3, "471 Empty table or cell(s)", 0},
        {{100, 110, -10}, 1, "471 Empty table or cell(s)", 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rim(0, {30, 70}, {c.rim}), c.faults) << c.rim[2];
        if (c.label != nullptr) {
            EXPECT_TRUE(Listed(c.label)) << c.rim[2];
            EXPECT_EQ(tx_->work[0], c.first) << "no weights after an error";
        }
    }
    EXPECT_TRUE(Listed("%RIM TAR"));
    EXPECT_TRUE(Listed("%RIM TAR=0"));
    EXPECT_TRUE(Listed("%RIM TAR<0"));
    EXPECT_TRUE(Listed("%RIM ACT"));
}

TEST_F(TxRim, AZeroTargetZeroesItsCells) {
    // 2 x 3: the second rim's last category has no target.
    EXPECT_EQ(Rim(0, {10, 20, 30, 15, 15, 10}, {{100, 40, 60}, {100, 30, 70, 0}}), 0);
    const std::vector<double> w = tx_->work;
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w[5], 0);
    const double a[] = {10, 20, 30, 15, 15, 10};
    // Actual total 60 once the zeroed cells are left out; the margins meet the scaled targets.
    const double rim0[] = {a[0] * w[0] + a[1] * w[1], a[3] * w[3] + a[4] * w[4]};
    const double rim1[] = {a[0] * w[0] + a[3] * w[3], a[1] * w[1] + a[4] * w[4]};
    EXPECT_NEAR(rim0[0], 24, 1e-4);
    EXPECT_NEAR(rim0[1], 36, 1e-4);
    EXPECT_NEAR(rim1[0], 18, 1e-4);
    EXPECT_NEAR(rim1[1], 42, 1e-4);
    EXPECT_TRUE(Listed("Rim weighting table of actuals total 60"));
}

TEST_F(TxRim, NumberOfRimsAndMarginsThatCannotBeMet) {
    for (int rims : {0, 101}) {
        tx_->rimCounts.assign(101, 2);
        tx_->rimStarts.assign(101, 1);
        const int32_t before = tx_->nFaults;
        TXRIM(0, rims);
        EXPECT_EQ(tx_->nFaults - before, 1) << rims;
    }
    EXPECT_TRUE(Listed("433 Program error"));
    EXPECT_TRUE(Listed("%RIM NUM"));
    // Only the diagonal is filled, so the two rims ask for different splits of the same cells.
    EXPECT_GE(Rim(0, {10, 0, 0, 10}, {{100, 50, 50}, {100, 30, 70}}), 1);
    EXPECT_TRUE(Listed("469 Failed to achieve weighting targets"));
}

} // namespace
