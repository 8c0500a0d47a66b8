// The data files of the delimited and fixed exports, byte for byte, for records enough to fill
// several batches of the data pass: each file's checksum against the one the single-threaded data
// pass wrote for the same records (before its records were formatted side by side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "export_fixture.h"

namespace {

// FNV-1a of the bytes, continuing from h.
uint64_t Fnv(uint64_t h, const std::string& bytes) {
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// The data files in the folder: .asc, .csv and .txt but the map.
std::vector<std::string> Outputs(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "listing.txt" &&
            (ext == ".asc" || ext == ".csv" || ext == ".txt") &&
            (name.size() < 8 || name.substr(name.size() - 8) != " Map.txt"))
            names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// 30,000 records of every value type: missing values, negative and wide numbers, texts with quotes,
// separators and (accented) locale letters where asked, a text long enough to break SPSS's lines
// and a spread variable of 40 codes.
void Fill(ExportFixture& fx, bool accents) {
    std::vector<FxVar> vars = ExportFixture::AllTypes();
    FxVar longText{"NOTE", VAR_TEXT, 120};
    longText.title = {{1, "Note"}};
    vars.push_back(longText);
    FxVar many{"M40", VAR_MULTI, 40};
    many.title = {{1, "Forty"}};
    for (int c = 1; c <= 40; ++c)
        many.values.push_back({2, "Code " + std::to_string(c)});
    vars.push_back(many);
    fx.Layout(vars);
    std::vector<std::vector<int16_t>> records;
    uint32_t seed = 2024;
    auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
    static const char* const kNames[] = {"Ann & Co", "Bob \"B\"", "semi;colon", "comma, here",
                                         "tab\tx",   "  blank  ", "\"",         ""};
    for (int32_t r = 1; r <= 30000; ++r) {
        std::vector<int16_t> rec = fx.Record();
        const uint32_t x = next();
        fx.SetInt(rec, "IOBS", r);
        if (x % 5) fx.SetSingle(rec, "Q1", 1 + (int)(x % 3));
        std::vector<int> q5, m40;
        for (int c = 1; c <= 12; ++c)
            if ((x >> c) & 1) q5.push_back(c);
        fx.SetMulti(rec, "Q5", q5);
        const uint32_t y = next();
        for (int c = 1; c <= 40; ++c)
            if ((y >> (c % 24)) & (c & 1)) m40.push_back(c);
        fx.SetMulti(rec, "M40", m40);
        if (x % 7) fx.SetReal(rec, "SCORE", ((double)(int32_t)(y % 2000001) - 1000000.0) / 1000.0);
        if (x % 11) fx.SetInt(rec, "AGE", (int32_t)(y % 200) - 50);
        if (x % 13) fx.SetInt64(rec, "BIG", (int64_t)y * 1000003 * (x & 1 ? -1 : 1));
        std::string name = kNames[x % 8];
        if (accents && x % 3 == 0) name += "\xE9t\xE9";
        fx.SetText(rec, "NAME", name);
        if (x % 17) fx.SetReal(rec, "WEIGHT", (double)(y % 100000) / 7.0);
        std::string note;
        for (uint32_t i = 0, n = y % 121; i < n; ++i)
            note += (char)(i % 10 == 9 ? ',' : 'a' + (y >> (i % 20)) % 26);
        fx.SetText(rec, "NOTE", note);
        records.push_back(rec);
    }
    fx.Write(records);
}

struct Case {
    int type, version, encoding;
    uint64_t plain, accented; // checksums of the files with ASCII texts and with accented ones
};

TEST(ExportBytes, DataFilesAsTheSingleThreadedPassWroteThem) {
    const Case cases[] = {
        {EXPORT_FIXED, 1, 3, 0xeeb0314121e53ef8ull, 0xde411322ec2e9da3ull},
        {EXPORT_CSV, 1, 3, 0x1f1196680bc17672ull, 0xa177dbce9119312cull},
        {EXPORT_CSV, 2, 1, 0x5b3982f0b25ca710ull, 0x62b4e6c003aaac6dull},
        {EXPORT_CSV, 2, 2, 0x1a723117ebbc5ecfull, 0x653c8b4e2076b9a2ull},
        {EXPORT_SPSS, 1, 3, 0x084948a6909593afull, 0x13493978677271edull},
        {EXPORT_SPSS, 2, 3, 0x576e1e47e68a5a3bull, 0xdc2cc4ce3d03ab61ull},
        {EXPORT_SPSS, 4, 3, 0x0eb24e556ec867bcull, 0x3dd5b37da942df25ull},
        {EXPORT_SAS, 1, 3, 0x808b8d68f3693f1cull, 0x842d931b40311e0bull},
        {EXPORT_SAS, 2, 3, 0x808b8d68f3693f1cull, 0x842d931b40311e0bull},
        {EXPORT_QUANTUM, 1, 3, 0x338ceba41c0baa2full, 0x6a9d13df3fb9c95cull},
    };
    // Accented letters are the ones of the Western European code page.
    const bool accents = GetACP() == 1252;
    for (int set = 0; set < (accents ? 2 : 1); ++set) {
        ExportFixture fx(set == 0 ? "bytes0" : "bytes1");
        Fill(fx, set == 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " version " << c.version << " encoding "
                                            << c.encoding << (set ? " accented" : ""));
            for (const std::string& name : Outputs(fx.Dir()))
                DeleteFileA(fx.Path(name).c_str());
            ASSERT_EQ(0, fx.Export(c.type, c.version, "", 0, c.encoding));
            uint64_t h = 14695981039346656037ull;
            size_t bytes = 0;
            for (const std::string& name : Outputs(fx.Dir())) {
                const std::string data = fx.Read(name);
                h = Fnv(Fnv(h, name), data);
                bytes += data.size();
            }
            // A line or more for each record.
            EXPECT_GT(bytes, 30000u * 20);
            EXPECT_EQ(set ? c.accented : c.plain, h);
        }
    }
}

} // namespace
