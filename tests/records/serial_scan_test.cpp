#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "fixtures/recio/session_fixture.h"
#include "records/serial_scan.h"
#include "support/box_host.h"
#include "support/lock_child.h"
#include "support/scratch.h"

namespace {

// An ASCII line: the serial, for cards the card number, then filler to the minimum length.
std::string Line(int serial, int card = -1, const char* rest = "abc") {
    char text[64];
    if (card >= 0)
        snprintf(text, sizeof text, "%05d%02d%s\r\n", serial, card, rest);
    else
        snprintf(text, sizeof text, "%05d%s\r\n", serial, rest);
    return text;
}

struct ScanRun {
    recio::Session s;
    ScratchDir dir;
    std::string report;
    int result = 0;
    ScanRun(bool cards, const std::string& content, const char* name) : s(true, cards), dir(name) {
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        std::string path = dir.Path("Main.asc");
        WriteBytes(path, content);
        strcpy(s.dds->szDataFile, path.c_str());
        s.dds->hDataFile =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    }
    void Run() {
        result = SerialScanMain(nullptr, s.dds, 1);
        report = s.dds->szScanReport[0] ? ReadBytes(s.dds->szScanReport) : "";
        if (s.dds->szScanReport[0]) DeleteFileA(s.dds->szScanReport);
    }
    ~ScanRun() {
        CloseHandle(s.dds->hDataFile);
        s.dds->hDataFile = INVALID_HANDLE_VALUE;
    }
    SerialItem Row(int i) {
        SerialItem* rows = (SerialItem*)GlobalLock(s.dds->hglbSerialMain);
        SerialItem r = rows[i];
        GlobalUnlock(s.dds->hglbSerialMain);
        return r;
    }
    bool Has(const std::string& text) { return report.find(text) != std::string::npos; }
};

} // namespace

TEST(SerialScan, DuplicateSerialKeepsTheLaterRecord) {
    ScanRun r(false, Line(1) + Line(2) + Line(2, -1, "xyz"), "scan_dup");
    r.Run();
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(r.s.dds->nSerialMain, 2);
    EXPECT_TRUE(r.Has("Duplicate serial 2 at line 3 - earlier ignored\r\n")) << r.report;
    EXPECT_EQ(r.Row(1).nFirst, 20);
    EXPECT_EQ(r.Row(1).nLast, 29);
    EXPECT_TRUE(r.Has("Records on file 2\r\n"));
    printf("Scan report:\n%s", r.report.c_str());
}

// Serial fields of every width from 1 to 9 digits, at the line's start and further in: each line's
// digits are its serial (leading zeros, all nines); a field with a character just below '0' or just
// above '9' is reported and not indexed.
TEST(SerialScan, SerialFieldsOfEveryWidth) {
    for (int width = 1; width <= 9; ++width) {
        for (int location : {1, 4}) {
            SCOPED_TRACE("width " + std::to_string(width) + " at " + std::to_string(location));
            int64_t top = 1;
            for (int i = 0; i < width; ++i)
                top *= 10;
            std::vector<int64_t> serials;
            for (int64_t v = 1; v < top - 1; v += std::max<int64_t>(1, (top - 2) / 40))
                serials.push_back(v);
            serials.push_back(top - 1);
            std::string content;
            std::vector<int32_t> starts;
            std::vector<std::string> faulty;
            long line = 0;
            for (size_t i = 0; i < serials.size(); ++i) {
                char field[16];
                snprintf(field, sizeof field, "%0*lld", width, (long long)serials[i]);
                starts.push_back((int32_t)content.size());
                content += std::string("xyz").substr(0, location - 1) + field + "-filler-filler\r\n";
                ++line;
                if (i == serials.size() / 2) {
                    for (char odd : {'/', ':'}) {
                        std::string bad = field;
                        bad[bad.size() / 2] = odd;
                        content += std::string("xyz").substr(0, location - 1) + bad + "-filler-filler\r\n";
                        faulty.push_back("Faulty serial [" + bad + "] ignored at line " + std::to_string(++line));
                    }
                }
            }
            ScanRun r(false, content, "scan_widths");
            lpads->nSerialWidth = width;
            lpads->nSerialLocation = location;
            r.Run();
            EXPECT_EQ(r.result, 0);
            ASSERT_EQ(r.s.dds->nSerialMain, (int)serials.size());
            for (size_t i = 0; i < serials.size(); ++i) {
                EXPECT_EQ(r.Row((int)i).nSerial, serials[i]) << i;
                EXPECT_EQ(r.Row((int)i).nFirst, starts[i]) << i;
            }
            for (const std::string& f : faulty)
                EXPECT_TRUE(r.Has(f)) << f << "\n" << r.report;
        }
    }
}

// Lines of a finished record name its last line, also at the end of the file.
TEST(SerialScan, CardFaultsAreReported) {
    struct Case {
        std::string content;
        int needCard2;
        int records;
        std::vector<std::string> lines;
    } cases[] = {
        {Line(1, 1) + Line(2, 1),
         1,
         2,
         {"Serial 1 at line 1 is missing card 2", "Serial 2 at line 2 is missing card 2"}},
        {Line(1, 1) + Line(1, 0) + Line(1, 2), 0, 1, {"Faulty card 0 for serial 1 ignored at line 2"}},
        {Line(1, 1) + Line(1, 2) + Line(1, 1),
         0,
         1,
         {"Duplicate card 1 for serial 1 at line 3 - previous ignored"}},
        {Line(1, 1) + Line(1, 2) + Line(1, 2),
         0,
         1,
         {"Duplicate serial 1 at line 3 with a card missing - ignored",
          "Serial 1 at line 3 is missing card 1"}},
        {Line(1, 1) + std::string("0000A01abc\r\n"), 0, 1, {"Faulty serial [0000A] ignored at line 2"}},
        {Line(1, 1) + std::string("-000301abc\r\n"), 0, 1, {"Faulty serial [-0003] ignored at line 2"}},
        {std::string("0000001abc\r\n") + Line(1, 1), 0, 1, {"Faulty serial [00000] ignored at line 1"}},
        {Line(1, 1) + Line(2, 9), 0, 1, {"Faulty card 9 for serial 2 ignored at line 2"}},
    };
    for (const Case& c : cases) {
        ScanRun r(true, c.content, "scan_cards");
        lpads->nCardType[1] = c.needCard2 ? CARD_NEEDED : CARD_OPTIONAL;
        r.Run();
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.s.dds->nSerialMain, c.records) << c.content;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(r.Has(line + "\r\n")) << r.report;
    }
}

// A card-layout record cut after whole card lines (a save or a moving update killed part-way) lacks a card
// every record has: it is reported, and it never replaces a whole copy of its serial in the index; a whole
// copy later in the file still does, and a cut record with no other copy is still indexed.
TEST(SerialScan, CardRecordCutShortNeverReplacesAWholeCopy) {
    struct Case {
        const char* name;
        std::string content;
        int32_t first, last; // serial 1's row
        std::vector<std::string> lines;
    } cases[] = {
        {"cut copy after the whole one",
         Line(1, 1) + Line(1, 2) + Line(2, 1) + Line(2, 2) + Line(1, 1),
         0,
         23,
         {"Serial 1 at line 5 is missing card 2",
          "Duplicate serial 1 at line 5 with a card missing - ignored"}},
        {"whole copy after a cut one",
         Line(1, 1) + Line(2, 1) + Line(2, 2) + Line(1, 1) + Line(1, 2),
         36,
         59,
         {"Serial 1 at line 1 is missing card 2", "Duplicate serial 1 at line 5 - earlier ignored"}},
        {"a cut record alone",
         Line(2, 1) + Line(2, 2) + Line(1, 1),
         24,
         35,
         {"Serial 1 at line 3 is missing card 2"}},
    };
    for (const Case& c : cases) {
        ScanRun r(true, c.content, "scan_cards_cut");
        lpads->nCardType[1] = CARD_NEEDED;
        r.Run();
        ASSERT_EQ(r.s.dds->nSerialMain, 2) << c.name;
        EXPECT_EQ(r.Row(0).nSerial, 1);
        EXPECT_EQ(r.Row(0).nFirst, c.first) << c.name;
        EXPECT_EQ(r.Row(0).nLast, c.last) << c.name;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(r.Has(line + "\r\n")) << c.name << "\n" << r.report;
    }
    // With cards 1, 2, 2 (card 1 needed) the later copy lacks card 1: the whole first record stays.
    ScanRun r(true, Line(1, 1) + Line(1, 2) + Line(1, 2), "scan_cards2");
    r.Run();
    EXPECT_EQ(r.Row(0).nFirst, 0);
    EXPECT_EQ(r.Row(0).nLast, 23);
}

TEST(SerialScan, WastedSpaceAndCleanFiles) {
    std::string half;
    for (int i = 1; i <= 12; ++i)
        half += Line(i) + std::string(8, ' ') + "\r\n";
    ScanRun wasted(false, half, "scan_wasted");
    wasted.Run();
    EXPECT_EQ(wasted.s.dds->nSerialMain, 12);
    EXPECT_TRUE(wasted.Has("Space wasted (updated/deleted) 50.00%\r\n")) << wasted.report;

    std::string clean;
    for (int i = 1; i <= 5; ++i)
        clean += Line(i);
    ScanRun ok(false, clean, "scan_clean");
    ok.Run();
    EXPECT_EQ(ok.s.dds->nSerialMain, 5);
    EXPECT_EQ(ok.report, "");
    EXPECT_EQ(ok.s.dds->szScanReport[0], 0);

    BoxHost host({"O"});
    ScanRun empty(false, "", "scan_empty");
    empty.Run();
    EXPECT_EQ(empty.result, 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("completely empty"), std::string::npos);
}

// Records across the piece boundary are read whole; a file ending without CR LF keeps its last record,
// and the missing line end is reported.
TEST(SerialScan, RecordsAcrossPiecesAndLastLineWithoutEnding) {
    std::string content;
    std::vector<int32_t> starts;
    for (int i = 1; i <= 12000; ++i) {
        starts.push_back((int32_t)content.size());
        content += Line(i, -1, "0123456789012345678901");
    }
    content += "12001tail";
    ScanRun r(false, content, "scan_pieces");
    r.Run();
    // The last record, cut short, is reported and left out of the index.
    ASSERT_EQ(r.s.dds->nSerialMain, 12000);
    for (int i = 0; i < 12000; ++i) {
        SerialItem row = r.Row(i);
        ASSERT_EQ(row.nSerial, i + 1);
        ASSERT_EQ(row.nFirst, starts[i]);
        ASSERT_EQ(row.nLast, starts[i] + 28);
    }
    char torn[100];
    snprintf(torn, sizeof torn,
             "Line 12001 at offset %d has no line end (a write cut short?) - not indexed\r\n",
             (int)content.size() - 9);
    EXPECT_NE(r.report.find(torn), std::string::npos) << r.report.substr(0, 300);
}

// Where a piece ends inside a line ending, or just before or after one, the lines either side are read
// whole and once, whatever the ending (the next piece is read ahead from where the lines end).
TEST(SerialScan, LineEndingsAtThePieceBoundary) {
    const char* endings[] = {"\r\n", "\n", "\r", "\r\r\n"};
    for (const char* ending : endings) {
        for (int shift = 0; shift <= 4; ++shift) {
            std::string content;
            std::vector<int32_t> starts;
            int serial = 1;
            auto add = [&](int fill, const char* end) {
                starts.push_back((int32_t)content.size());
                char text[16];
                snprintf(text, sizeof text, "%05d", serial++);
                content += text + std::string(fill, 'x') + end;
            };
            // Lines no longer than the record (60): the line at the boundary takes 14 to 55 fill bytes.
            while (content.size() + 60 < (size_t)SCAN_PIECE)
                add(30, "\r\n");
            // Its ending begins `shift` bytes before the piece's end.
            add(SCAN_PIECE - shift - (int)content.size() - 5, ending);
            add(20, ending);
            for (int i = 0; i < 20; ++i)
                add(30, "\r\n");
            std::string name =
                "scan_boundary_" + std::to_string(strlen(ending)) + "_" + std::to_string(shift);
            ScanRun r(false, content, name.c_str());
            r.Run();
            SCOPED_TRACE(name + (ending[0] == '\n' ? " LF" : ending[1] == '\n' ? " CR LF" : " CR"));
            ASSERT_EQ(r.s.dds->nSerialMain, (int)starts.size());
            for (size_t i = 0; i < starts.size(); ++i) {
                SerialItem row = r.Row((int)i);
                int32_t last = i + 1 < starts.size() ? starts[i + 1] - 1 : (int32_t)content.size() - 1;
                ASSERT_EQ(row.nSerial, (int64_t)i + 1);
                ASSERT_EQ(row.nFirst, starts[i]) << i;
                ASSERT_EQ(row.nLast, last) << i;
            }
            EXPECT_EQ(r.report, "");
        }
    }
}

namespace {

uint64_t Digest(const void* data, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ ((const unsigned char*)data)[i]) * 1099511628211ull;
    return h;
}

struct Unordered {
    std::string content;
    uint32_t seed = 1;
    uint32_t Next() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    // A record line with some blank and faulty lines, NUL bytes and odd line endings among them.
    void Add(int serial, int card) {
        uint32_t r = Next() % 1000;
        if (r < 8) content += "          \r\n";
        if (r == 9) content += std::string("x2x4x") + (card >= 0 ? "01" : "") + "faulty\r\n";
        char text[64];
        if (card >= 0)
            snprintf(text, sizeof text, "%05d%02d%c%u", serial, card, r == 11 ? '\0' : 'a', r);
        else
            snprintf(text, sizeof text, "%05d%c%u", serial, r == 11 ? '\0' : 'a', r);
        content.append(text, strlen(text) + (r == 11 ? 1 + strlen(text + strlen(text) + 1) : 0));
        content += r == 12 ? "\n" : r == 13 ? "\r\r\n" : r == 14 ? "\r" : "\r\n";
    }
};

struct ScanDigest {
    int32_t rows, alloc, listCount, serialRow, listPos;
    int64_t high;
    uint64_t report, index, key;
};

ScanDigest DigestOf(ScanRun& r) {
    DDS* d = r.s.dds;
    SerialItem* rows = (SerialItem*)GlobalLock(d->hglbSerialMain);
    ScanDigest g = {d->nSerialMain,
                    d->nSerialMainAlloc,
                    d->nListCount,
                    d->nSerialRow,
                    d->nListPos,
                    d->nHighSerial,
                    0,
                    Digest(rows, (size_t)d->nSerialMain * sizeof(SerialItem)),
                    Digest(&d->key, sizeof d->key)};
    GlobalUnlock(d->hglbSerialMain);
    // The report without its first line, the data file's path.
    size_t body = r.report.find("\r\n");
    g.report = body == std::string::npos ? 0 : Digest(r.report.data() + body, r.report.size() - body);
    return g;
}

void ExpectDigest(const ScanDigest& g, const ScanDigest& want) {
    EXPECT_EQ(g.rows, want.rows);
    EXPECT_EQ(g.alloc, want.alloc);
    EXPECT_EQ(g.listCount, want.listCount);
    EXPECT_EQ(g.serialRow, want.serialRow);
    EXPECT_EQ(g.listPos, want.listPos);
    EXPECT_EQ(g.high, want.high);
    EXPECT_EQ(g.report, want.report);
    EXPECT_EQ(g.index, want.index);
    EXPECT_EQ(g.key, want.key);
    if (g.index != want.index || g.report != want.report)
        printf("{%d, %d, %d, %d, %d, %lld, 0x%llxull, 0x%llxull, 0x%llxull}\n", g.rows, g.alloc, g.listCount,
               g.serialRow, g.listPos, (long long)g.high, (unsigned long long)g.report,
               (unsigned long long)g.index, (unsigned long long)g.key);
}

} // namespace

// 50,000 records whose serials come late, again and shuffled give the index and report lines the
// record-by-record insertion gave, with a fresh index and with the index of the scan before.
TEST(SerialScan, UnorderedSerialsKeepIndexAndReport) {
    Unordered u;
    std::vector<int> late, again;
    for (int i = 1; i <= 20000; ++i) {
        if (u.Next() % 100 == 0)
            late.push_back(i);
        else
            u.Add(i, -1);
        if (u.Next() % 100 == 0) again.push_back(i);
    }
    for (int i : late)
        u.Add(i, -1);
    for (int i : again)
        u.Add(i, -1);
    std::vector<int> mixed;
    for (int i = 20001; i <= 45000; ++i)
        mixed.push_back(i);
    for (int i = 0; i < 1000; ++i)
        mixed.push_back(20001 + (int)(u.Next() % 25000));
    for (size_t i = mixed.size() - 1; i > 0; --i)
        std::swap(mixed[i], mixed[u.Next() % (i + 1)]);
    for (int i : mixed)
        u.Add(i, -1);
    for (int i = 45001; i <= 48000; ++i)
        u.Add(i, -1);
    u.Add(17, -1);

    ScanRun r(false, u.content, "scan_unordered");
    const ScanDigest want = {48000,
                             48128,
                             48000,
                             16,
                             48000,
                             48000,
                             0xed5d7efd4a3ebd13ull,
                             0x4cb8db7f0b971c87ull,
                             0x4911010e27b10149ull};
    for (int round = 0; round < 2; ++round) {
        r.Run();
        EXPECT_EQ(r.result, 0);
        ExpectDigest(DigestOf(r), want);
        // Every fault line is in the report: cut after its first 1,000, it is the report the scan wrote
        // when it kept no more.
        size_t at = r.report.find("\r\n\r\n") + 4;
        for (int n = 0; n < 1000; ++n)
            at = r.report.find("\r\n", at) + 2;
        const std::string cut =
            r.report.substr(0, at) + r.report.substr(r.report.rfind("\r\n\r\nRecords on file") + 2);
        const size_t body = cut.find("\r\n");
        EXPECT_EQ(Digest(cut.data() + body, cut.size() - body), 0x45f2ac004a2f542full);
        EXPECT_EQ(std::count(r.report.begin(), r.report.end(), '\n'), 1330);
    }

    // Cards: missing and duplicate cards and duplicate serials of late records, with the lines each
    // finished record gives in their order; a later copy missing a card replaces no earlier copy.
    Unordered c;
    c.seed = 7;
    std::vector<int> serials;
    for (int i = 1; i <= 3000; ++i)
        serials.push_back(c.Next() % 10 == 0 ? (int)(c.Next() % 3000) + 1 : i);
    for (int s : serials) {
        uint32_t k = c.Next() % 20;
        if (k != 0) c.Add(s, 1);
        if (k != 1) c.Add(s, 2);
        if (k == 2) c.Add(s, 1);
        if (k == 3) c.Add(s, 2);
    }
    ScanRun cards(true, c.content, "scan_unordered_cards");
    const ScanDigest wantCards = {2718,
                                  3072,
                                  2718,
                                  2717,
                                  2718,
                                  3000,
                                  0xeb3a6be54f9e8cb2ull,
                                  0xfd9ca351cdc9b613ull,
                                  0xab8eed6c2f8e2ac2ull};
    cards.Run();
    EXPECT_EQ(cards.result, 0);
    ExpectDigest(DigestOf(cards), wantCards);
}

// A file of many pieces whose usual lines (some very short, some ended by LF alone) have blank, faulty,
// cut-by-CR and repeated lines among them gives the rows and report lines a line-by-line reading of the
// file gives, with a fresh index and with the index of the scan before, with and without its lines
// found ahead.
TEST(SerialScan, ManyPiecesOfUsualLinesWithOthersAmongThem) {
    struct Kind {
        enum { Record, Blank, Faulty } what;
        int serial;
    };
    std::string content;
    std::vector<std::pair<Kind, std::pair<int32_t, int32_t>>> lines; // kind, first and last byte
    auto add = [&](Kind kind, const std::string& text, const char* ending) {
        int32_t first = (int32_t)content.size();
        content += text + ending;
        lines.push_back({kind, {first, (int32_t)content.size() - 1}});
    };
    auto record = [&](int serial, int fill, const char* ending = "\r\n") {
        char text[8];
        snprintf(text, sizeof text, "%05d", serial);
        add({Kind::Record, serial}, text + std::string(fill, 'z'), ending);
    };
    for (int i = 1; i <= 90000; ++i) {
        // Short lines in the middle: more lines to a piece than elsewhere.
        record(i, i > 30000 && i <= 75000 ? 0 : 31, i % 1201 == 0 ? "\n" : i % 4999 == 0 ? "\r" : "\r\n");
        if (i % 997 == 0) record(i / 2 + 1, 12);
        if (i % 1499 == 0) add({Kind::Blank, 0}, std::string(36, ' '), "\r\n");
        if (i % 2003 == 0) add({Kind::Faulty, 0}, "12a45" + std::string(20, 'q'), "\r\n");
    }
    ASSERT_GT(content.size(), (size_t)SCAN_PIECE * 5);

    // The file read line by line: each record finished when the next begins, at the line before it.
    std::string want;
    std::vector<std::pair<int32_t, int32_t>> place(100000, {-1, -1});
    std::vector<bool> seen(100000, false);
    int64_t wasted = 0;
    int pending = -1;
    std::pair<int32_t, int32_t> pendingPlace;
    char text[128];
    auto finish = [&](long line) {
        if (pending < 0) return;
        if (seen[pending]) {
            snprintf(text, sizeof text, "Duplicate serial %d at line %ld - earlier ignored\r\n", pending,
                     line);
            want += text;
        }
        seen[pending] = true;
        place[pending] = pendingPlace;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const long line = (long)i + 1;
        const Kind& kind = lines[i].first;
        if (kind.what == Kind::Blank) {
            wasted += lines[i].second.second - lines[i].second.first + 1;
        } else if (kind.what == Kind::Faulty) {
            snprintf(text, sizeof text, "Faulty serial [12a45] ignored at line %ld\r\n", line);
            want += text;
        } else {
            finish(line - 1);
            pending = kind.serial;
            pendingPlace = lines[i].second;
        }
    }
    finish((long)lines.size());
    int records = 0;
    for (bool s : seen)
        records += s;
    snprintf(text, sizeof text, "\r\nRecords on file %d\r\nSpace wasted (updated/deleted) %4.2f%%\r\n",
             records, (double)wasted / (double)content.size() * 100.0);
    want += text;

    // With the lines of the pieces ahead found on threads of their own from the first piece, and as a
    // scan that keeps up with its reading goes (no such threads).
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "found ahead" : "as read");
        ScanRun r(false, content, ahead ? "scan_many_pieces_ahead" : "scan_many_pieces");
        const int before = SerialScanFindAfter(ahead ? 0 : 1000000);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "fresh index" : "kept index");
            r.Run();
            EXPECT_EQ(r.result, 0);
            ASSERT_EQ(r.s.dds->nSerialMain, records);
            int row = 0;
            for (int serial = 1; serial < (int)seen.size(); ++serial) {
                if (!seen[serial]) continue;
                SerialItem item = r.Row(row++);
                ASSERT_EQ(item.nSerial, serial);
                ASSERT_EQ(item.nFirst, place[serial].first) << serial;
                ASSERT_EQ(item.nLast, place[serial].second) << serial;
                ASSERT_EQ(item.bOnList, 1);
                ASSERT_EQ(item.nFileKind, SERIAL_FILE_MAIN);
            }
            size_t body = r.report.find("\r\n\r\n");
            ASSERT_NE(body, std::string::npos);
            EXPECT_EQ(r.report.substr(body + 4), want);
        }
        SerialScanFindAfter(before);
    }
}

// Another copy holds bytes of the file: the piece whose range takes them is refused, the operator
// cancels, and the scan ends with -1 and the records of the pieces before it (the last one entered
// as at the end of the file). Lines of 60 bytes: a piece of 350,002 bytes takes 5,833 whole lines,
// and the next begins after them.
TEST(SerialScan, RangeHeldElsewhereEndsTheScanWithThePiecesBefore) {
    const int kRecords = 20000, kLine = 60, kPieceLines = SCAN_PIECE / kLine;
    const std::string filler(kLine - 7, 'f');
    std::string content;
    for (int i = 1; i <= kRecords; ++i)
        content += Line(i, -1, filler.c_str());
    ASSERT_EQ(content.size(), (size_t)kRecords * kLine);
    SetWaitPercent(10);
    for (const long held : {100L, 800000L}) {
        SCOPED_TRACE(held);
        // The records of the pieces whose ranges end before the held byte.
        long start = 0;
        int before = 0;
        while (held > start + SCAN_PIECE - 1) {
            start += (long)kPieceLines * kLine;
            before += kPieceLines;
        }
        ScanRun r(false, content, held < 1000 ? "scan_held_first" : "scan_held_later");
        PROCESS_INFORMATION child = HoldRange(r.dir, r.s.dds->szDataFile, held, 1, 30000);
        {
            BoxHost host({"C"});
            r.Run();
            EXPECT_EQ(r.result, -1);
            ASSERT_EQ(host.Count(), 1u);
            EXPECT_EQ(host.Seen()[0].type & 0xF, (unsigned)MB_RETRYCANCEL);
            EXPECT_NE(host.Text(0).find("Unable to lock the file shown above"), std::string::npos);
            EXPECT_EQ(host.Seen()[0].thread, GetCurrentThreadId());
        }
        TerminateProcess(child.hProcess, 0);
        EndChild(child);
        ASSERT_EQ(r.s.dds->nSerialMain, before);
        if (before > 0) {
            SerialItem last = r.Row(before - 1);
            EXPECT_EQ(last.nSerial, before);
            EXPECT_EQ(last.nFirst, (before - 1) * kLine);
            EXPECT_EQ(last.nLast, before * kLine - 1);
        }
        // The file free again: the whole file.
        r.Run();
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.s.dds->nSerialMain, kRecords);
    }
    SetWaitPercent(100);
}

// A read that fails asks Retry / Cancel naming the file, from the thread that called the scan (which shows
// the box), whichever thread reads; Cancel ends the scan with -1 and an empty index, and the file read
// again whole once it can be.
TEST(SerialScan, FailedReadAsksRetryThenCancelEndsTheScan) {
    const int kRecords = 20000; // about 3.4 pieces
    std::string content;
    for (int i = 1; i <= kRecords; ++i)
        content += Line(i, -1, std::string(53, 'f').c_str());
    ScanRun r(false, content, "scan_read_fails");
    // A handle that cannot read: every read fails, the range locks still work.
    HANDLE readable = r.s.dds->hDataFile;
    r.s.dds->hDataFile = CreateFileA(r.s.dds->szDataFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(r.s.dds->hDataFile, INVALID_HANDLE_VALUE);
    {
        BoxHost host({"R", "C"});
        r.Run();
        EXPECT_EQ(r.result, -1);
        ASSERT_EQ(host.Count(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(host.Seen()[i].type & 0xF, (unsigned)MB_RETRYCANCEL);
            EXPECT_NE(host.Text(i).find("Unable to read from the file shown above"), std::string::npos);
            EXPECT_NE(host.Text(i).find("Main.asc"), std::string::npos) << host.Text(i);
            EXPECT_EQ(host.Seen()[i].thread, GetCurrentThreadId());
        }
    }
    EXPECT_EQ(r.s.dds->nSerialMain, 0);
    EXPECT_EQ(r.s.dds->nHighSerial, 0);
    EXPECT_EQ(r.report, "");
    CloseHandle(r.s.dds->hDataFile);
    r.s.dds->hDataFile = readable;
    r.Run();
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(r.s.dds->nSerialMain, kRecords);
    EXPECT_EQ(r.Row(kRecords - 1).nFirst, (kRecords - 1) * 60);
}

// A line longer than a record (60 columns here) is reported with its number and length and left out of the
// index, whether it lies inside a piece or runs over several; the lines are counted as they are in the
// file. Blanks past the record's length make no line too long.
TEST(SerialScan, LinesLongerThanARecordAreReportedNotIndexed) {
    struct Case {
        const char* name;
        int64_t longBytes; // the long line's text: "00003" and filler
        const char* ending;
        bool blanks; // filler of blanks past 60 columns
    } cases[] = {
        {"1 MB line", 1048576, "\r\n", false},
        {"70,000-byte line", 70000, "\r\n", false},
        {"1 MB line at the end without line end", 1048576, "", false},
        {"a line of two pieces whose CR ending is a piece's last byte", 2 * SCAN_PIECE - 1, "\r", false},
        {"record padded with blanks", 5000, "\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = Line(1) + Line(2);
        std::string longLine = "00003" + std::string(c.blanks ? 55 : (size_t)c.longBytes - 5, 'x');
        if (c.blanks) longLine += std::string((size_t)c.longBytes - 60, ' ');
        std::string content = head + longLine + c.ending;
        const int32_t fourth = (int32_t)content.size();
        if (c.ending[0] != 0) content += Line(4) + "0000Xabc\r\n" + Line(2, -1, "again");
        ScanRun r(false, content, "scan_long_line");
        r.Run();
        printf("%s: scan report:\n%s", c.name, r.report.c_str());
        EXPECT_EQ(r.result, 0);
        std::vector<int64_t> serials;
        for (int i = 0; i < r.s.dds->nSerialMain; ++i)
            serials.push_back(r.Row(i).nSerial);
        char text[160];
        snprintf(text, sizeof text,
                 "Line 3 at offset %d is %lld bytes long, longer than a record (60) - not indexed\r\n",
                 (int)head.size(), (long long)c.longBytes);
        if (c.blanks) {
            EXPECT_EQ(serials, (std::vector<int64_t>{1, 2, 3, 4}));
            EXPECT_FALSE(r.Has("bytes long"));
        } else if (c.ending[0] == 0) {
            EXPECT_EQ(serials, (std::vector<int64_t>{1, 2}));
            EXPECT_TRUE(r.Has(text));
            EXPECT_TRUE(r.Has("Records on file 2\r\n"));
        } else {
            EXPECT_EQ(serials, (std::vector<int64_t>{1, 2, 4}));
            EXPECT_TRUE(r.Has(text));
            // Lines 4 to 6 are numbered as in the file; serial 2 again on line 6 is the only repeat.
            EXPECT_TRUE(r.Has("Faulty serial [0000X] ignored at line 5\r\n"));
            EXPECT_TRUE(r.Has("Duplicate serial 2 at line 6 - earlier ignored\r\n"));
            EXPECT_TRUE(r.Has("Records on file 3\r\n"));
            EXPECT_EQ(r.Row(2).nFirst, fourth);
            EXPECT_EQ(r.Row(2).nLast, fourth + 9);
            EXPECT_EQ(r.Row(1).nFirst, fourth + 20);
        }
    }
}

// Every fault line is written to the report, however many there are.
TEST(SerialScan, ReportHoldsEveryFaultLine) {
    std::string content, want;
    char text[96];
    for (int i = 1; i <= 1300; ++i) {
        content += "0000Xabc\r\n";
        snprintf(text, sizeof text, "Faulty serial [0000X] ignored at line %d\r\n", i);
        want += text;
    }
    for (int i = 1; i <= 1500; ++i)
        content += Line(i);
    for (int i = 1; i <= 1200; ++i) {
        content += Line(i, -1, "new");
        snprintf(text, sizeof text, "Duplicate serial %d at line %d - earlier ignored\r\n", i, 2800 + i);
        want += text;
    }
    ScanRun r(false, content, "scan_every_fault");
    r.Run();
    EXPECT_EQ(r.s.dds->nSerialMain, 1500);
    EXPECT_EQ(r.report,
              std::string(r.s.dds->szDataFile) + "\r\n\r\n" + want + "\r\nRecords on file 1500\r\n");
    EXPECT_EQ(SerialScanFaults(r.s.dds, nullptr), 2500);
}
