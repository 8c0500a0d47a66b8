/*
 * Drives the punched-card data files through whole files on disk: records are written with udwrite
 * or raw bytes are put in a file, and the result is compared as bytes or as the column codes that
 * udread gives back. A unit goes through alloc, open, reads or writes, close and free in that
 * order, and its counters of read, blank, faulty, skipped and written records are checked along
 * the way. Failures are provoked with unreadable handles, refused types and overlong lines, with a
 * BoxHost answering the boxes that follow. The fixture holds the temporary directory that the
 * files of a test share.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/data_file_types.h"
#include "common/punch_codes.h"
#include "support/box_host.h"

namespace {

using Record = std::vector<uint16_t>;

// Gives each test its own directory and removes it afterwards. A test must get its file names from
// Path, or TearDown will not know them.
class DataFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        PunchTableInit(lpads);
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for the tests within one process.
        static int serial = 0;
        dir_ = std::string(tmp) + "zarpo_dft_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(++serial);
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    void TearDown() override {
        for (const std::string& f : made_)
            DeleteFileA(f.c_str());
        // RemoveDirectoryA removes only an empty directory, so the files have to go first. A name
        // registered twice, as in the loops that reuse one file, merely makes the second delete
        // fail, and that result is ignored.
        RemoveDirectoryA(dir_.c_str());
    }

    // Only notes the name for TearDown and creates nothing, so a file that a test never writes
    // does no harm.
    std::string Path(const std::string& name) {
        std::string p = dir_ + "\\" + name;
        made_.push_back(p);
        return p;
    }
    static void Put(const std::string& path, const std::string& bytes) {
        // Binary mode matters here: text mode would turn each LF into CR LF and change the very
        // bytes under test.
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static std::string Get(const std::string& path) {
        std::string s;
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr) return s;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
        return s;
    }

    // Writes the records to a new file of the type; each udwrite must succeed.
    void WriteAll(const std::string& path, int type, const std::vector<Record>& records) {
        // The function returns void because the ASSERT macros need that. They leave only this
        // helper, not the calling test, so the caller's own comparison of the file still runs.
        RawDataUnit* unit = DataUnitAlloc();
        ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), type, DATA_UNIT_CREATE), 0);
        for (const Record& r : records)
            ASSERT_EQ(udwrite(nullptr, lpads, unit, r.data(), (int)r.size()), 0);
        EXPECT_EQ(unit->nWritten, (int)records.size());
        EXPECT_EQ(DataUnitClose(nullptr, unit), 0);
        DataUnitFree(unit);
    }

    // Reads records of n columns until the end.
    std::vector<Record> ReadAll(const std::string& path, int type, int n, RawDataUnit** keep = nullptr,
                                int capacity = 0) {
        std::vector<Record> out;
        // With keep set, the unit is handed over closed but not freed: the caller reads its
        // counters and then calls DataUnitFree. A small capacity, such as 8 or 16, makes records
        // run across the end of the buffer.
        RawDataUnit* unit = DataUnitAlloc();
        EXPECT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), type, DATA_UNIT_READ, capacity), 0);
        Record r(n);
        while (udread(nullptr, lpads, unit, r.data(), n) == 0) {
            out.push_back(r);
            std::fill(r.begin(), r.end(), 0x1230); // a later short record must not keep old codes
        }
        DataUnitClose(nullptr, unit);
        if (keep != nullptr)
            *keep = unit;
        else
            DataUnitFree(unit);
        return out;
    }

    // Gives an open reading unit a handle that cannot read (Wine's byte-range locks do not stop reads).
    static void MakeUnreadable(RawDataUnit* unit) {
        CloseHandle(unit->hFile);
        // GENERIC_WRITE without GENERIC_READ makes each ReadFile on the handle fail, while
        // OPEN_EXISTING leaves the content and length of the file as they were.
        unit->hFile = CreateFileA(unit->szFileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(unit->hFile, INVALID_HANDLE_VALUE);
    }

    std::string dir_;
    std::vector<std::string> made_;
};

// The index is the type number, so the order of the list is fixed and type must lie between 0 and
// 20.
const char* Ext(int type) {
    static const char* ext[] = {"",     ".bin", ".cbu", ".asc", ".csv", ".cbi", ".cbj",
                                ".cba", ".cbc", ".csi", ".csj", ".csu", ".cbt", ".cst",
                                ".csa", ".cbd", ".cbr", ".cbe", ".cbg", ".csg", ".uni"};
    return ext[type];
}

// Appends byte by byte because a string made from a plain literal would end at the first zero
// byte, and many of the expected files contain zeros.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s += (char)c;
    return s;
}

} // namespace

TEST(DataFileType, FromTheLastFourCharacters) {
    // Only the last four characters count, in either case: "x.cbax" ends in "cbax" and gives 0,
    // while ".cba" alone is enough for 7. An unknown ending or a name that is too short gives 0,
    // and a name ending in four dots gives -1.
    struct Case {
        const char* name;
        int type;
    } cases[] = {
        {"DATA.CBA", 7}, {"x.dts", 7},  {"abc", 0},    {"x....", -1}, {"....", -1},  {"notes.txt", 0},
        {"a.cbu", 2},    {"B.ASC", 3},  {"c.csv", 4},  {"d.cbi", 5},  {"e.cbj", 6},  {"f.cbc", 8},
        {"g.csi", 9},    {"h.csj", 10}, {"i.csu", 11}, {"j.CbT", 12}, {"k.cst", 13}, {"l.csa", 14},
        {"m.cbd", 15},   {"n.cbr", 16}, {"o.cbe", 17}, {"p.cbg", 18}, {"q.csg", 19}, {"r.uni", 20},
        {"", 0},         {"cba", 0},    {".cba", 7},   {"x.cbax", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataFileType(c.name), c.type) << c.name;
}

TEST(DataFileType, CopyToolListMatchesTheTable) {
    for (const DataFileTypeRow& row : kDataFileTypeList) {
        std::string name = std::string("file") + row.szExt;
        EXPECT_EQ(DataFileType(name.c_str()), row.nType) << row.szExt;
        // szExt + 1 skips the dot, since the description names the extension without it, as in
        // "(cba)".
        EXPECT_NE(strstr(row.szDescription, row.szExt + 1), nullptr) << row.szDescription;
    }
    EXPECT_STREQ(kDataFileTypeList[0].szRow, "7  .cba Velto Binary data (cba)");
    EXPECT_STREQ(kDataFileTypeList[4].szRow, "17 .cbe Quantum (cbe)");
}

// One record of four columns ("A", blank, row 9, all twelve rows) written in every type, byte for byte.
TEST_F(DataFiles, WrittenByteForByte) {
    // A column code holds the twelve rows in its upper bits, from row 12 at 0x8000, 11 at 0x4000
    // and 0 at 0x2000 down to row 9 at 0x0010; the low four bits stay zero. "A" is rows 12 and 1,
    // so 0x8000 + 0x1000 = 0x9000.
    const Record rec = {0x9000, 0x0000, 0x0010, 0xFFF0};
    // The bytes follow from the codes. Types 6 and 10 store 0x9000 itself, low or high byte first;
    // 2 and 11 store it shifted down by four, 0x0900. Types 5 and 9 split the rows into two halves
    // of six bits, 0x24 and 0x00; types 7 and 14 add 0x20 to each half, and 12 and 13 add 0x40.
    // Types 18 and 19 reverse the bits of each half before adding 0x40, so 0x24 becomes 0x09 and
    // then 0x49. Types 1 and 16 run the columns together as 900 000 001 FFF and swap the bytes of
    // each pair.
    struct Case {
        int type;
        // Where a column has no character, types 3 and 15 write "?", which loses the punches. Type
        // 17 writes an asterisk and keeps the punches as a pair after byte 127 at the end of the
        // line, and type 8 lists the rows between slashes.
        std::string bytes;
    } cases[] = {
        {1, Bytes({0x00, 0x90, 0x00, 0x00, 0xFF, 0x1F})},
        {16, Bytes({0x00, 0x90, 0x00, 0x00, 0xFF, 0x1F})},
        {2, Bytes({0x00, 0x09, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x0F})},
        {3, "A 9?\r\n"},
        {5, Bytes({0x00, 0x24, 0x00, 0x00, 0x01, 0x00, 0x3F, 0x3F})},
        {6, Bytes({0x00, 0x90, 0x00, 0x00, 0x10, 0x00, 0xF0, 0xFF})},
        {7, Bytes({0x44, 0x20, 0x20, 0x20, 0x20, 0x21, 0x5F, 0x5F, 13, 10})},
        {8, "/&1/ 9/&-0123456789/\r\n"},
        {9, Bytes({0x24, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3F, 0x3F})},
        {10, Bytes({0x90, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xF0})},
        {11, Bytes({0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0F, 0xFF})},
        {12, Bytes({0x64, 0x40, 0x40, 0x40, 0x40, 0x41, 0x7F, 0x7F, 13, 10})},
        {13, Bytes({0x40, 0x64, 0x40, 0x40, 0x41, 0x40, 0x7F, 0x7F, 13, 10})},
        {14, Bytes({0x20, 0x44, 0x20, 0x20, 0x21, 0x20, 0x5F, 0x5F, 13, 10})},
        {15, "A 9?"},
        {17, Bytes({'A', ' ', '9', '*', 127, 0x7F, 0x7F, 13, 10})},
        {18, Bytes({0x40, 0x49, 0x40, 0x40, 0x60, 0x40, 0x7F, 0x7F})},
        {19, Bytes({0x49, 0x40, 0x40, 0x40, 0x40, 0x60, 0x7F, 0x7F})},
    };
    for (const Case& c : cases) {
        std::string path = Path(std::string("four") + Ext(c.type));
        WriteAll(path, c.type, {rec});
        EXPECT_EQ(Get(path), c.bytes) << "type " << c.type;
    }
}

// Line types write up to the last used column; one blank column at least.
TEST_F(DataFiles, LineTypesTrimTrailingBlankColumns) {
    const Record a00 = {0x9000, 0, 0};
    const Record blank = {0, 0, 0};
    // For a blank record .cba still writes one pair of blanks and .cbc one blank, but .asc and
    // .cbe write the line end alone. In the .cbe pair, 0x9800 splits into 0x26 and 0x00, which
    // with 0x40 added give 0x66 and 0x40.
    struct Case {
        int type;
        Record rec;
        std::string bytes;
    } cases[] = {
        {7, a00, "D \r\n"},
        {12, a00, Bytes({0x64, 0x40, 13, 10})},
        {14, a00, Bytes({0x20, 0x44, 13, 10})},
        {13, a00, Bytes({0x40, 0x64, 13, 10})},
        {8, a00, "/&1/\r\n"},
        {8, {0x0100}, "5\r\n"},
        {3, a00, "A\r\n"},
        {17, a00, "A\r\n"},
        {17, {0x9800}, Bytes({'*', 127, 0x66, 0x40, 13, 10})}, // rows 12, 1, 2: no character
        {7, blank, "  \r\n"},
        {8, blank, " \r\n"},
        {3, blank, "\r\n"},
        {17, blank, "\r\n"},
    };
    int k = 0;
    for (const Case& c : cases) {
        std::string path = Path("trim" + std::to_string(++k) + Ext(c.type));
        WriteAll(path, c.type, {c.rec});
        EXPECT_EQ(Get(path), c.bytes) << "type " << c.type;
        std::vector<Record> back = ReadAll(path, c.type, 3);
        ASSERT_EQ(back.size(), 1u);
        Record want = c.rec;
        // Reading always asks for three columns, so the cases with a single column are filled up
        // with the zeros that udread supplies.
        want.resize(3, 0);
        EXPECT_EQ(back[0], want) << "type " << c.type;
    }
}

// Every writable type: records covering all 4,096 row patterns (multi-punched columns included),
// blank records and records used only at one end come back as they were written.
TEST_F(DataFiles, EveryTypeRoundTrips) {
    const int n = 80;
    std::vector<Record> binary;
    // 4,096 patterns at 80 to a record make 52 records; the last holds 16 patterns and is blank
    // after them.
    for (int p = 0; p < 4096; p += n) {
        Record r(n, 0);
        // 1031 is odd, so multiplying by it modulo 4,096 gives each pattern exactly once but in
        // scattered order. Index 1 gives 1031, or 0x407, and the shift puts it in the row bits as
        // 0x4070.
        for (int i = 0; i < n && p + i < 4096; ++i)
            r[i] = (uint16_t)(((p + i) * 1031 % 4096) << 4);
        binary.push_back(r);
    }
    binary.push_back(Record(n, 0));
    Record first(n, 0), last(n, 0);
    first[0] = 0xFFF0;
    last[n - 1] = 0x9800;
    binary.push_back(first);
    binary.push_back(last);
    binary.push_back(Record(n, 0x1A00)); // ends in byte 26 in the fixed types that store the code itself

    // Text types hold only codes with a character: all 256 for .cbd, all but CR and LF in .asc lines.
    std::vector<Record> chars;
    // Four records start at 0, 80, 160 and 240. The last one runs past 255 and wraps round to 0,
    // so all records are full and no character is left out.
    for (int start = 0; start < 256; start += n) {
        Record r(n, 0);
        for (int i = 0; i < n; ++i) {
            int c = (start + i) % 256;
            r[i] = kPunchCode[c];
        }
        chars.push_back(r);
    }
    chars.push_back(Record(n, 0));
    chars.push_back(Record(n, kPunchCode[26])); // Ctrl-Z as the last byte of a whole record is data
    std::vector<Record> asc = chars;
    for (Record& r : asc)
        for (uint16_t& c : r)
            if (c == kPunchCode['\r'] || c == kPunchCode['\n']) c = kPunchCode['x'];

    // Types 4 and 20 are absent because udwrite refuses them.
    const int types[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int type : types) {
        const std::vector<Record>& records = type == 3 ? asc : type == 15 ? chars : binary;
        std::string path = Path(std::string("all") + Ext(type));
        WriteAll(path, type, records);
        RawDataUnit* unit = nullptr;
        std::vector<Record> back = ReadAll(path, type, n, &unit);
        ASSERT_EQ(back.size(), records.size()) << "type " << type;
        int same = 0, multi = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(back[i], records[i]) << "type " << type << " record " << i;
            if (back[i] == records[i]) ++same;
            // Clearing the lowest set bit leaves something only when a second bit is set: 0x9000 &
            // 0x8FFF is 0x8000, so the column is multi-punched, while 0x1000 & 0x0FFF is 0.
            for (uint16_t c : records[i])
                if (c != 0 && (c & (c - 1)) != 0) ++multi;
        }
        int blanks = 0;
        for (const Record& r : records)
            if (r == Record(n, 0)) ++blanks;
        if (type == DFT_CBC) blanks = 0; // a blank .cbc record is a line of one blank: not empty
        // Blank records count in nBlank and not in nRead, so the two add up to the number of
        // records. The 56 binary records give 1 and 55, or 0 and 56 for .cbc.
        EXPECT_EQ(unit->nBlank, blanks) << type;
        EXPECT_EQ(unit->nRead, (int)records.size() - blanks) << type;
        EXPECT_EQ(unit->nFaulty, 0);
        DataUnitFree(unit);
        printf("type %2d %s: %2d of %2zu records written by udwrite and read back by udread unchanged "
               "(%d multi-punched columns)\n",
               type, Ext(type), same, records.size(), multi);
    }
}

TEST_F(DataFiles, AppendWritesAtTheEnd) {
    std::string path = Path("app.cba");
    Put(path, "D \r\n");
    RawDataUnit* unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBA, DATA_UNIT_APPEND), 0);
    Record r = {0x1000};
    ASSERT_EQ(udwrite(nullptr, lpads, unit, r.data(), 1), 0);
    // llOffset is where the record begins, just after the four bytes already in the file. Code
    // 0x1000 splits into 0x04 and 0x00, which become "$" and a blank.
    EXPECT_EQ(unit->llOffset, 4);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);
    EXPECT_EQ(Get(path), "D \r\n$ \r\n");
}

TEST_F(DataFiles, LineReading) {
    // The cases with a capacity of 16 place the buffer end at awkward points. In the first, the
    // second line starts at offset 12 and has to be carried over. In the next, a line of 20
    // characters gives its first 16, and "GHIJ" is dropped rather than returned as a record. In
    // the last, 15 characters and the CR fill the buffer exactly and the LF is still to come, yet
    // the CR must not count as part of the line.
    struct Case {
        const char* what;
        std::string file;
        int capacity;
        std::vector<std::string> lines;
    } cases[] = {
        {"last line without a line end", "AB\r\nCD", 0, {"AB", "CD"}},
        {"trailing Ctrl-Z", "AB\r\nCD\x1a", 0, {"AB", "CD"}},
        {"Ctrl-Z after the last line end", "AB\r\n\x1a", 0, {"AB"}},
        {"empty lines and bare LF", "\r\n\nX\n", 0, {"", "", "X"}},
        {"one CR dropped", "A\r\r\n", 0, {"A\r"}},
        {"line across the buffer end",
         "0123456789\r\nabcdefghij\r\nZ",
         16,
         {"0123456789", "abcdefghij", "Z"}},
        {"line longer than the buffer", "0123456789ABCDEFGHIJ\r\nXY\r\n", 16, {"0123456789ABCDEF", "XY"}},
        {"long line ending with CR at the buffer end",
         "0123456789ABCDE\r\nXY",
         16,
         {"0123456789ABCDE", "XY"}},
    };
    for (const Case& c : cases) {
        std::string path = Path("lines.asc");
        Put(path, c.file);
        RawDataUnit* unit = DataUnitAlloc();
        // The type passed here decides how the file is read, not the ".asc" in its name.
        ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CSV, DATA_UNIT_READ, c.capacity), 0);
        std::vector<std::string> got;
        int len;
        // The return value is the length and nRecordStart the place in the buffer. An empty line
        // gives 0, so only a negative value may end the loop. The text is copied at once because a
        // later read may refill the buffer.
        while ((len = DataUnitRead(nullptr, unit, 0, unit->lpBuffer)) >= 0)
            got.emplace_back(unit->lpBuffer + unit->nRecordStart, len);
        EXPECT_EQ(got, c.lines) << c.what;
        EXPECT_EQ(DataUnitRead(nullptr, unit, 0, unit->lpBuffer), -1) << c.what; // stays at the end
        DataUnitClose(nullptr, unit);
        DataUnitFree(unit);
    }
}

TEST_F(DataFiles, AscReadingIntoCodes) {
    std::string path = Path("r.asc");
    Put(path, "A1\r\n\r\n0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nZ\r\n");
    RawDataUnit* unit = nullptr;
    // The third line has 36 characters and the buffer 32, so this also checks that the unread rest
    // of a long line does not turn up as a record of its own.
    std::vector<Record> got = ReadAll(path, DFT_ASC, 4, &unit, 32);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (Record{0x9000, 0x1000, 0, 0}));
    EXPECT_EQ(got[1], (Record{0, 0, 0, 0}));
    EXPECT_EQ(got[2], (Record{0x2000, 0x1000, 0x0800, 0x0400})); // first part of a long line
    EXPECT_EQ(got[3], (Record{kPunchCode['Z'], 0, 0, 0}));       // the next read begins at the next line
    EXPECT_EQ(unit->nBlank, 1);
    EXPECT_EQ(unit->nRead, 3);
    DataUnitFree(unit);
}

TEST_F(DataFiles, FixedRecords) {
    // A .cbj file of 160-byte records read with 80 columns gives one record per 160 bytes.
    std::string path = Path("fixed.cbj");
    std::string file;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 80; ++i)
            file += Bytes({0x00, 0x10 * (r + 1)});
    Put(path, file);
    // The file has 480 bytes, and two bytes to a column make 160 for each record of 80 columns.
    std::vector<Record> got = ReadAll(path, DFT_CBJ, 80);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], Record(80, 0x3000));

    // Records across the buffer end are read again from their start; a short last record reads as zeros.
    std::string path2 = Path("short.cbj");
    Put(path2, Bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0}));
    RawDataUnit* unit = nullptr;
    // Three columns take six bytes. The second record starts at offset 6 of an 8-byte buffer, so
    // only two of its bytes are there at first, and the file holds just four in all: two columns
    // and a zero.
    got = ReadAll(path2, DFT_CBJ, 3, &unit, 8);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Record{0x2010, 0x4030, 0x6050}));
    EXPECT_EQ(got[1], (Record{0x8070, 0xA090, 0}));
    DataUnitFree(unit);

    // A Ctrl-Z that leaves a part record behind is no data: two whole records and the marker.
    std::string path3 = Path("marker.cbd");
    Put(path3, "ABCD\x1a");
    // Without the rule for the marker, the fifth byte would count as a short third record.
    got = ReadAll(path3, DFT_CBD, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (Record{kPunchCode['C'], kPunchCode['D']}));
}

TEST_F(DataFiles, RecordAtATime) {
    std::string path = Path("stride.cbd");
    Put(path, "AAAA--BBBB--CC");
    RawDataUnit* unit = DataUnitAlloc();
    // The last argument is the distance from one record start to the next. With 6, reading starts
    // at offsets 0, 6 and 12, takes four columns and passes over the two dashes.
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBD, DATA_UNIT_READ, 0, 6), 0);
    std::vector<std::string> got;
    Record r(4);
    while (udread(nullptr, lpads, unit, r.data(), 4) == 0) {
        char text[8];
        PunchToText(lpads, r.data(), 4, text);
        got.push_back(text);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"AAAA", "BBBB", "CC"}));
    EXPECT_EQ(unit->nSkipped, 0);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);

    // Records that cannot be read below the end of the file are skipped without a message.
    unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBD, DATA_UNIT_READ, 0, 6), 0);
    // The handle is swapped after the open, since DataUnitOpen itself has to succeed with a
    // readable one.
    MakeUnreadable(unit);
    // No box is expected here, unlike the stream reading of line types, which asks; the records
    // are only counted in nSkipped.
    EXPECT_EQ(udread(nullptr, lpads, unit, r.data(), 4), 1);
    EXPECT_EQ(unit->nSkipped, 3); // offsets 0, 6 and 12 lie below the end
    EXPECT_EQ(unit->bEnd, 1);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);
}

TEST_F(DataFiles, StreamReadFailureAsksRetryOrCancel) {
    std::string path = Path("unreadable.asc");
    Put(path, "ABC\r\n");
    RawDataUnit* unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_ASC, DATA_UNIT_READ), 0);
    MakeUnreadable(unit);
    Record r(3);
    {
        // Retry starts the tries afresh and Cancel ends the reading, which udread reports with 1,
        // the same value as at the end of the file.
        BoxHost host({"R", "C"});
        DWORD t0 = GetTickCount();
        EXPECT_EQ(udread(nullptr, lpads, unit, r.data(), 3), 1);
        EXPECT_GE(GetTickCount() - t0, 900u); // five tries, twice
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_NE(host.Text(0).find(path), std::string::npos);
        EXPECT_NE(host.Text(0).find("Unable to read from the file shown above."), std::string::npos);
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_RETRYCANCEL | MB_ICONEXCLAMATION));
    }
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);
}

TEST_F(DataFiles, CbcReading) {
    // A pair of slashes encloses the punches of one column, which are combined: "&" is 0x8000 and
    // "1" is 0x1000, together 0x9000. Outside a group each character is a column of its own, so
    // "A" gives the same code. An empty group "//" is a blank column.
    struct Case {
        const char* line;
        Record want;
    } cases[] = {
        {"/&1/ 5", {0x9000, 0, 0x0100, 0}},
        {"/& 1/A-", {0x9000, 0x9000, 0x4000, 0}}, // a blank inside a group is ignored
        {"//&", {0, 0x8000, 0, 0}},
        {"12345678", {0x1000, 0x0800, 0x0400, 0x0200}}, // characters past n are ignored
        {"9/&1", {0x0010, 0, 0, 0}},                    // a group left open is not a column
    };
    for (const Case& c : cases) {
        std::string path = Path("c.cbc");
        Put(path, std::string(c.line) + "\r\n");
        std::vector<Record> got = ReadAll(path, DFT_CBC, 4);
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_EQ(got[0], c.want) << c.line;
    }
}

TEST_F(DataFiles, CbcFaultyRecordsAskForTheFirstEleven) {
    std::string path = Path("faulty.cbc");
    // The "1" before the faulty group is kept, but the "2" after it is lost, because the rest of
    // the record is zeroed.
    std::string file = "1/&X/2\r\n";
    for (int i = 0; i < 11; ++i)
        file += "/&X/\r\n";
    Put(path, file);
    RawDataUnit* unit = nullptr;
    std::vector<Record> got;
    {
        // Twelve records are faulty but only eleven answers are given: from the twelfth on, faults
        // are counted in nFaulty and the zeroed record is returned without asking.
        BoxHost host(std::vector<std::string>(11, "O"));
        got = ReadAll(path, DFT_CBC, 3, &unit);
        EXPECT_EQ(host.Count(), 11u);
        EXPECT_EQ(host.Text(0), path + "\nThere is a faulty record in the file shown above.");
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OKCANCEL | MB_ICONEXCLAMATION));
    }
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[0], (Record{0x1000, 0, 0})); // the rest of the record is zeroed
    EXPECT_EQ(unit->nFaulty, 12);
    DataUnitFree(unit);

    BoxHost host({"C"});
    got = ReadAll(path, DFT_CBC, 3);
    EXPECT_TRUE(got.empty()); // Cancel ends the reading
}

TEST_F(DataFiles, CbeReading) {
    std::string path = Path("e.cbe");
    // Special characters of other writers, then two asterisk columns with their pairs.
    Put(path, std::string("`!|*A*") + (char)127 + Bytes({0x66, 0x40, 0x7F, 0x7F}) + "\r\n*\r\n");
    // Pairs belong to the asterisks in order from the left. The first, 0x66 0x40, gives 0x26 and
    // 0x00 without the 0x40, hence 0x9800 for column four; the second gives 0xFFF0 for column six.
    std::vector<Record> got = ReadAll(path, DFT_CBE, 7);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Record{0x9020, 0x4820, 0x8820, 0x9800, 0x9000, 0xFFF0, 0}));
    EXPECT_EQ(got[1], (Record{kPunchCode['*'], 0, 0, 0, 0, 0, 0})); // no pair: the asterisk itself
}

// A .cbc line would be cut at 350,000 characters: the record is reported and nothing is written.
TEST_F(DataFiles, CbcLineTooLongIsNotWritten) {
    std::string path = Path("long.cbc");
    RawDataUnit* unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBC, DATA_UNIT_CREATE), 0);
    // 25 groups of 5 characters and single punches: exactly 350,000 characters fit.
    Record fits(DATA_MAX_COLUMNS - 4 * 25, 0x0100);
    // 0x9800 is written as "/&12/", five characters for one column. With 349,900 columns, 25
    // groups take 125 characters and the other 349,875 columns one each, which makes 350,000.
    for (int i = 0; i < 25; ++i)
        fits[i] = 0x9800;
    ASSERT_EQ(udwrite(nullptr, lpads, unit, fits.data(), (int)fits.size()), 0);

    Record over = fits;
    over[25] = 0x9800; // one more group: 350,004 characters
    {
        BoxHost host({"O"});
        EXPECT_EQ(udwrite(nullptr, lpads, unit, over.data(), (int)over.size()), UDWRITE_FAILED);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), path + "\nThere is a faulty record in the file shown above.");
    }
    // The refused record counts as faulty but not as written, and the unit stays usable.
    EXPECT_EQ(unit->nFaulty, 1);
    EXPECT_EQ(unit->nWritten, 1);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);
    EXPECT_EQ(Get(path).size(),
              (size_t)DATA_MAX_COLUMNS + 2); // nothing of the faulty record reached the file

    std::vector<Record> back = ReadAll(path, DFT_CBC, (int)fits.size());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], fits);
}

// A group that begins after the 1,023rd character makes the record faulty; it is still written whole.
TEST_F(DataFiles, CbcLateGroupIsFaulty) {
    std::string path = Path("late.cbc");
    Record rec(1100, 0x0100);
    // The 1,030 columns before this one take one character each, so the group begins past the
    // limit.
    rec[1030] = 0x9800;
    RawDataUnit* unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBC, DATA_UNIT_CREATE), 0);
    {
        // Here the answer decides: OK writes the record and returns 0, and Cancel leaves it out
        // and returns UDWRITE_FAILED.
        BoxHost host({"O", "C"});
        EXPECT_EQ(udwrite(nullptr, lpads, unit, rec.data(), (int)rec.size()), 0);
        EXPECT_EQ(udwrite(nullptr, lpads, unit, rec.data(), (int)rec.size()), UDWRITE_FAILED); // Cancel
        EXPECT_EQ(host.Count(), 2u);
    }
    rec[1030] = 0x0100;
    rec[1000] = 0x9800; // a group that begins in time
    EXPECT_EQ(udwrite(nullptr, lpads, unit, rec.data(), (int)rec.size()), 0);
    EXPECT_EQ(unit->nFaulty, 2);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);
    std::vector<Record> back = ReadAll(path, DFT_CBC, 1100);
    // Three calls leave two records, the one accepted with OK and the one whose group begins at
    // column 1,000. nFaulty is 2 because the cancelled record counts too.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0][1030], 0x9800);
    EXPECT_EQ(back[1][1000], 0x9800);
}

// .cbe pairs that would pass their limit would lose columns: reported, nothing written.
TEST_F(DataFiles, CbeLineTooLongIsNotWritten) {
    std::string path = Path("long.cbe");
    RawDataUnit* unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBE, DATA_UNIT_CREATE), 0);
    // None of these columns has a character, so the line would need 200,000 asterisks and another
    // 400,000 bytes for the pairs.
    Record rec(200000, 0x9800);
    {
        BoxHost host({"O"});
        EXPECT_EQ(udwrite(nullptr, lpads, unit, rec.data(), (int)rec.size()), UDWRITE_FAILED);
        EXPECT_EQ(host.Count(), 1u);
    }
    EXPECT_EQ(unit->nWritten, 0);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);
    EXPECT_EQ(Get(path), "");
}

TEST_F(DataFiles, WriteFailureAsksRetryOrCancel) {
    std::string path = Path("ro.cba");
    // Opening for reading needs an existing file, so an empty one is made first.
    Put(path, "");
    RawDataUnit* unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBA, DATA_UNIT_READ), 0);
    Record r = {0x9000};
    BoxHost host({"R", "C"}); // the unit's handle is read-only, so every write fails
    EXPECT_EQ(udwrite(nullptr, lpads, unit, r.data(), 1), UDWRITE_FAILED);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(1).find("Unable to write to the file shown above."), std::string::npos);
    EXPECT_EQ(unit->nWritten, 0);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);
}

TEST_F(DataFiles, RefusedUnitsAndTypes) {
    Record r(4, 0);
    {
        BoxHost host({"O", "O"});
        EXPECT_EQ(udread(nullptr, lpads, nullptr, r.data(), 4), 1);
        EXPECT_EQ(udwrite(nullptr, lpads, nullptr, r.data(), 4), UDWRITE_FAILED);
        ASSERT_EQ(host.Count(), 2u);
        // rfind with position 0 can match only at the very start, so this tests that the text
        // begins with the function's name.
        EXPECT_EQ(host.Text(0).rfind("udread\nOut of memory", 0), 0u);
        EXPECT_EQ(host.Text(1).rfind("udwrite\nOut of memory", 0), 0u);
    }
    // These are the two listed types that udwrite does not handle, then 0 and the numbers just
    // outside the list. The open accepts them all, and the refusal comes only with the write. The
    // file name uses type + 1 so that -1 gives "t0.dat".
    for (int type : {(int)DFT_CSV, (int)DFT_UNI, 0, -1, 21}) {
        std::string path = Path("t" + std::to_string(type + 1) + ".dat");
        RawDataUnit* unit = DataUnitAlloc();
        ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), type, DATA_UNIT_CREATE), 0);
        BoxHost host({"O"});
        EXPECT_EQ(udwrite(nullptr, lpads, unit, r.data(), 4), UDWRITE_FAILED) << type;
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0).rfind("udwrite\nInternal error.", 0), 0u) << host.Text(0);
        DataUnitClose(nullptr, unit);
        DataUnitFree(unit);
    }
    std::string path = Path("x.uni");
    Put(path, "AB\r\n");
    RawDataUnit* unit = DataUnitAlloc();
    ASSERT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_UNI, DATA_UNIT_READ), 0);
    {
        BoxHost host({"O"});
        EXPECT_EQ(udread(nullptr, lpads, unit, r.data(), 4), 1);
        EXPECT_EQ(host.Text(0).rfind("udread\nInternal error.", 0), 0u);
    }
    // A .csv line is passed on unconverted and uncounted.
    unit->nType = DFT_CSV;
    // The line is still there to be read, so the refused udread before this did not use it up.
    EXPECT_EQ(udread(nullptr, lpads, unit, r.data(), 4), 0);
    EXPECT_EQ(std::string(unit->lpBuffer + unit->nRecordStart, 2), "AB");
    EXPECT_EQ(unit->nRead + unit->nBlank, 0);
    DataUnitClose(nullptr, unit);
    DataUnitFree(unit);

    uint16_t w[1] = {0};
    BoxHost host({"O", "O"});
    // The two conversion functions refuse types that they do not convert with -1 and a box headed
    // by their own name.
    EXPECT_EQ(UDGECI(lpads, DFT_ASC, 1, w), -1);
    EXPECT_EQ(UDGECO(lpads, DFT_CBE, 1, w, w), -1);
    EXPECT_EQ(host.Text(0).rfind("UDGECI\n", 0), 0u);
    EXPECT_EQ(host.Text(1).rfind("UDGECO\n", 0), 0u);
}

TEST_F(DataFiles, OpenFailureAsksRetryOrCancel) {
    // Built without Path because no file comes into being that TearDown would have to delete.
    std::string path = dir_ + "\\missing.cba";
    RawDataUnit* unit = DataUnitAlloc();
    BoxHost host({"C"});
    EXPECT_EQ(DataUnitOpen(nullptr, unit, path.c_str(), DFT_CBA, DATA_UNIT_READ), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Unable to open the file shown above."), std::string::npos);
    // After a failed open the unit has no buffer, and the test only frees it, without a close.
    EXPECT_EQ(unit->lpBuffer, nullptr);
    DataUnitFree(unit);
}
