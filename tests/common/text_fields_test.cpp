// CSV fields, text tails, hashes, pair numbers, bitmap files and data columns.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/text_fields.h"
#include "common/seeds.h"
#include "common/bitmaps.h"
#include "common/program.h"

namespace {

// Reads fields until the position reaches the end of the line, so it relies on CSVGetField moving
// the position on with every call. A line that ends in a comma gives no empty last field, since
// the position is then already at the end.
std::vector<std::string> AllFields(const char* line, int size, int* end) {
    std::vector<std::string> fields;
    int pos = 0;
    int len = static_cast<int>(strlen(line));
    std::vector<char> field(size > 0 ? size : 1);
    while (pos < len) {
        int n = CSVGetField(nullptr, line, &pos, field.data(), size);
        EXPECT_EQ(n, static_cast<int>(strlen(field.data())));
        fields.push_back(field.data());
    }
    *end = pos;
    return fields;
}

} // namespace

TEST(CSV, Fields) {
    // Blanks around a field are dropped, and a doubled quote inside quotes becomes one. In the
    // last case the opening quote is followed by q and two doubled quotes, so the quoting is still
    // open when the line ends; q and two quotes plus the terminator just fill size 4.
    struct Case {
        const char* line;
        int size;
        std::vector<std::string> fields;
    } cases[] = {
        {" \"A\",\"B\"\"C\",D  ", 32, {"A", "B\"C", "D"}},
        {"ABCDE,F", 3, {"AB", "F"}}, // the rest of a long field is passed over
        {"a b , c", 32, {"a b", "c"}},
        {"\"x,y\",z", 32, {"x,y", "z"}},
        {"ab\"c,d\"e,f", 32, {"abc,de", "f"}}, // a quote inside an unquoted field opens quoting
        {",,x", 32, {"", "", "x"}},
        {"\"\"\"\"", 32, {"\""}},
        {"\"q\"\"\"\"", 4, {"q\"\""}},
    };
    for (const Case& c : cases) {
        int end = -1;
        EXPECT_EQ(AllFields(c.line, c.size, &end), c.fields) << c.line;
        EXPECT_EQ(end, static_cast<int>(strlen(c.line))) << c.line;
    }
    // The position stops just past the comma that ended the field.
    char field[8];
    int pos = 0;
    CSVGetField(nullptr, "ab,cd", &pos, field, 8);
    EXPECT_EQ(pos, 3);
}

TEST(CSV, WideFieldsStopAtTheLastIndex) {
    const wchar_t* line = L" \"\x20ac\",\"B\"\"C\",D  \r\nnext";
    // The last index is inclusive: it points at the final blank before the line break, so "next"
    // is not read. After the last field the position is one past it, which ends the loop below.
    int last = static_cast<int>(wcslen(L" \"\x20ac\",\"B\"\"C\",D  ")) - 1;
    wchar_t field[16];
    std::vector<std::wstring> got;
    int pos = 0;
    while (pos <= last) {
        CSVGetFieldW(nullptr, line, &pos, last, field, 16);
        got.push_back(field);
    }
    EXPECT_EQ(got, (std::vector<std::wstring>{L"\x20ac", L"B\"C", L"D"}));
    EXPECT_EQ(pos, last + 1);
    pos = 0;
    CSVGetFieldW(nullptr, L"ABCDE", &pos, 4, field, 3);
    EXPECT_STREQ(field, L"AB");
    pos = 0;
    // Last index 2 admits characters 0 to 2, so the field ends at "ABC" without a comma or
    // terminator; in the call before, the field size made the cut.
    CSVGetFieldW(nullptr, L"ABCDE", &pos, 2, field, 16);
    EXPECT_STREQ(field, L"ABC");
}

TEST(TextTail, KeepsTheEnd) {
    std::string path(300, 'x');
    for (int i = 0; i < 300; i++)
        path[i] = static_cast<char>('a' + i % 26);
    char field[260];
    memset(field, '#', sizeof(field));
    CopyTextTail(field, 260, path.c_str());
    // A field of 260 holds 259 characters and the terminator, so the first 300 - 259 = 41
    // characters are dropped.
    EXPECT_EQ(std::string(field), path.substr(41));
    EXPECT_EQ(field[259], 0);

    char small[8];
    memset(small, '#', sizeof(small));
    CopyTextTail(small, 8, "abc");
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(small[7], 0); // zero-filled
    CopyTextTail(small, 8, "1234567");
    EXPECT_STREQ(small, "1234567");
    CopyTextTail(small, 8, "12345678"); // as long as the field: its end is kept
    EXPECT_STREQ(small, "2345678");
    CopyTextTail(small, 8, "");
    EXPECT_STREQ(small, "");
}

TEST(Hash, FoldsBytes) {
    EXPECT_EQ(TextHash(""), 0u);
    EXPECT_EQ(TextHash("ab"), 0x6261u);
    EXPECT_EQ(TextHash("abcd"), 0x64636261u);
    // Bytes are XORed into a 32-bit value from the low byte up, and the fifth starts again at the
    // low byte: 0x61 ^ 0x65 = 0x04, giving 0x64636204.
    EXPECT_EQ(TextHash("abcde"), 0x64636261u ^ 'e');
    // The byte must be taken as unsigned; sign extension would give 0xFFFFFFFF.
    EXPECT_EQ(TextHash("\xFF"), 0xFFu);
    uint32_t ticks = GetTickCount();
    uint32_t mixed = TextHashTicks("ab") ^ 0x6261u;
    // XOR with the plain hash leaves the tick count used by the call. The unsigned difference
    // stays right even if the counter wraps between the two readings.
    EXPECT_LE(mixed - ticks, 1000u);
}

TEST(Pairs, Numbering) {
    EXPECT_EQ(PairCount(4), 6);
    EXPECT_EQ(PairCount(1), 0);
    EXPECT_EQ(PairCount(0), 0);
    // For four items the order is 1-2, 1-3, 1-4, 2-3, 2-4, 3-4, numbered from 1. The two items may
    // come in either order, so 3,2 and 2,3 both give 4. Equal items or items outside 1 to n give
    // 0, which is no pair's number.
    struct Case {
        int n, b, c, number;
    } cases[] = {
        {4, 3, 2, 4}, {4, 2, 3, 4}, {4, 1, 4, 3}, {4, 2, 2, 0}, {4, 1, 2, 1},
        {4, 3, 4, 6}, {4, 0, 2, 0}, {4, 2, 5, 0}, {1, 1, 1, 0}, {2, 1, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PairNumber(c.n, c.b, c.c), c.number) << c.n << c.b << c.c;
    // Every pair of 7 items gets its own number, in order.
    int expected = 1;
    for (int s = 1; s < 7; s++)
        for (int t = s + 1; t <= 7; t++)
            EXPECT_EQ(PairNumber(7, t, s), expected++);
    EXPECT_EQ(expected - 1, PairCount(7));
}

namespace {

// Builds a 24-bit bitmap file whose headers describe the full picture, while bitsBytes alone sets
// how much pixel data follows; that allows files shorter than they claim.
std::string BitmapBytes(int width, int height, int bitsBytes) {
    std::string bytes;
    auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    // Rows are padded to whole 4-byte units: width 3 needs 72 bits, (72 + 31) / 32 = 3 units, so
    // 12 bytes. Two such rows make the 24 bytes of the good file.
    int rowBytes = ((width * 24 + 31) / 32) * 4;
    bytes += "BM";
    put32(54 + rowBytes * height);
    put32(0);
    put32(54);
    put32(40);
    put32(width);
    put32(height);
    put16(1);
    put16(24);
    put32(BI_RGB);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    bytes.append(bitsBytes, '\x7f');
    return bytes;
}

std::string WriteFile(const char* name, const std::string& bytes) {
    std::string path = std::string(ZARPO_BINARY_DIR) + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is used. Binary mode keeps newline bytes from being expanded, which would shift the
    // data.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(Bitmap, LoadsAndRefusesShortFiles) {
    HDC hdc = GetDC(nullptr);
    ASSERT_NE(hdc, nullptr);
    // The output values start out wrong on purpose, so that the checks pass only if the call sets
    // them.
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    int width = 5, height = 5;

    std::string good = WriteFile("ads_good.bmp", BitmapBytes(3, 2, 24));
    ASSERT_EQ(LoadBitmapFile(good.c_str(), hdc, &bitmap, &width, &height), 0);
    EXPECT_NE(bitmap, nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    BITMAP bm{};
    GetObject(bitmap, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    // The loaded bitmap belongs to the caller, who must delete it.
    DeleteObject(bitmap);

    struct Case {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"ads_header.bmp", std::string("BM\0\0", 4)},
        {"ads_nobits.bmp", BitmapBytes(3, 2, 0)},
        {"ads_fewbits.bmp", BitmapBytes(3, 2, 12)}, // the header promises more rows than the file holds
        {"ads_shortinfo.bmp", BitmapBytes(3, 2, 24).substr(0, 30)},
    };
    for (const Case& c : bad) {
        std::string path = WriteFile(c.name, c.bytes);
        // Set again for each file; otherwise the null and zeros of the previous failure would
        // satisfy the checks.
        bitmap = reinterpret_cast<HBITMAP>(1);
        width = height = 5;
        EXPECT_EQ(LoadBitmapFile(path.c_str(), hdc, &bitmap, &width, &height), -1) << c.name;
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
    EXPECT_EQ(LoadBitmapFile("no such file.bmp", hdc, &bitmap, &width, &height), -1);
    ReleaseDC(nullptr, hdc);
}

TEST(DataColumn, ByLayout) {
    // ValidDataColumn takes only the column and finds the layout and record length in the shared
    // lpads, so the whole structure is saved here and put back for later tests.
    ADS saved = *lpads;
    struct Case {
        char layout;
        int recordLength, column, valid;
    } cases[] = {
        {'S', 80, 0, 0}, {'S', 80, 1, -1}, {'S', 80, 81, -1}, {'S', 80, 350000, -1}, {'S', 80, 350001, 0},
        {'M', 80, 0, 0}, {'M', 80, 1, -1}, {'M', 80, 80, -1}, {'M', 80, 81, 0},      {' ', 100, 100, -1},
    };
    // Valid is -1 and invalid 0. Layout S accepts columns 1 to 350000 whatever the record length,
    // while M stops at the record length: 80 passes and 81 fails.
    for (const Case& c : cases) {
        lpads->cSwitch[11] = c.layout;
        lpads->nRecordLength = c.recordLength;
        EXPECT_EQ(ValidDataColumn(c.column), c.valid) << c.layout << " " << c.column;
    }
    *lpads = saved;
}

TEST(ConvertInstance, Recorded) {
    HINSTANCE hinst = GetModuleHandle(nullptr);
    // The handle goes into the global hinstConvert and stays there after this test.
    SetConvertInstance(hinst);
    EXPECT_EQ(hinstConvert, hinst);
}
