// The entry index a load builds: a large file of every entry kind, faulty entries among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"
#include "support/box_host.h"

namespace {

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= ((const unsigned char*)p)[i];
            h *= 1099511628211ull;
        }
    }
    void Int(int64_t v) { Bytes(&v, sizeof v); }
};

// Every field of an index record, the same on both builds (handles only as set or not).
void AddEntry(Digest& d, const EDS& e) {
    for (HGLOBAL h : {e.hglbFDS, e.hglbGDS, e.hglbQDS, e.hglbRDS, e.hglbTDS, e.hglbSYN})
        d.Int(h != nullptr);
    for (int32_t v : {e.nLineOffset, e.nKind, e.nSubtype, e.nVariant, e.nWidth, e.nResponses,
                      e.nResponsesAlloc, e.nQuestions, e.nElements, e.nElement})
        d.Int(v);
    d.Bytes(e.szName, sizeof e.szName);
    d.Bytes(e.szName2, sizeof e.szName2);
}

// The entries of the every-code fixture, names and references given the copy's suffix.
std::string Renamed(const std::string& entries, int copy) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        out += entries[i];
        if (entries[i] != '[') continue;
        size_t close = entries.find(']', i);
        std::string name = entries.substr(i + 1, close - i - 1);
        if (name.empty() || name[0] == '{') continue;
        out += name + "_" + std::to_string(copy) + "]";
        i = close;
    }
    return out;
}

std::string LargeMasterFile(int copies) {
    std::string fixture = FixtureText("every_code.zdf");
    size_t from = fixture.find("\nF B\n") + 1, to = fixture.find("\nZ ");
    std::string entries = fixture.substr(from, to + 1 - from);
    std::string s = "C Q [Large] Large\nC O 1234567890\nC S 1L5\nC C 6L2\nC L 80\nC V 25.1\n";
    for (int k = 0; k < copies; ++k) {
        s += Renamed(entries, k);
        // Responses enough to grow the response block a few times.
        std::string q = "Q B\nQ [QR_" + std::to_string(k) + "] Many\nT " + (k % 2 ? "M" : "S") + "\nL " +
                        std::to_string(300 + k % 50) + "L0\n";
        for (int r = 0; r < (k * 37) % 140; ++r)
            q += "R Response " + std::to_string(r) + "\n";
        s += q + "Q E\n";
        if (k % 5 == 0) {
            // An unknown line, a repeated line, two reject categories, a stray line, a missing end.
            s += "Q B\nQ [QX_" + std::to_string(k) +
                 "] Faulty\nT S\nL 400L0\nW what is this\nD one\nD two\n"
                 "R Yes\nT R\nR No\nT R\nQ E\nW stray\nF B\nF [FX_" +
                 std::to_string(k) + "] No end\nY Q1/1\n";
        }
    }
    s += "Z \n";
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : s) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

class LoadIndex : public ::testing::Test {
  protected:
    void SetUp() override { FreshStore(); }
    void TearDown() override { FreshStore(); }
};

} // namespace

// The index records and the messages of the load, against the values of the load that built every entry's
// details in full; each record also equals a full reading of its entry.
TEST_F(LoadIndex, LargeFileGivesTheSameRecordsAndMessages) {
    QuestDir dir("load_index");
    std::string path = dir.Path("Large.zdf");
    PutFile(path, LargeMasterFile(400));
    UseProject(path);
    BoxHost host(std::vector<std::string>(100000, "O"));
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    Digest index, boxes;
    for (int i = 0; i < nEntries; ++i) {
        EDS e{};
        ASSERT_EQ(EntryGetByNumber(i, &e), i);
        AddEntry(index, e);
    }
    for (const SeenBox& b : host.Seen()) {
        boxes.Bytes(b.text.data(), b.text.size() + 1);
        boxes.Int(b.type);
    }
    size_t loadBoxes = host.Count();
    printf("%d entries, %zu messages, index %016llx, messages %016llx\n", nEntries, loadBoxes,
           (unsigned long long)index.h, (unsigned long long)boxes.h);
    EXPECT_EQ(nEntries, 9360);
    EXPECT_EQ(loadBoxes, 403u);
    EXPECT_EQ(index.h, 0x31bd8eb8ab461ac6ull);
    EXPECT_EQ(boxes.h, 0x9c910185a3b1f2b3ull);

    for (int i = 0; i < nEntries; ++i) {
        EDS e{};
        EntryGetByNumber(i, &e);
        int32_t pos = e.nLineOffset;
        EDS full{};
        ASSERT_EQ(EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &pos, &full, nullptr, 1), 0) << e.szName;
        EDS kept = full;
        kept.hglbFDS = kept.hglbGDS = kept.hglbQDS = kept.hglbRDS = kept.hglbTDS = kept.hglbSYN = nullptr;
        EntryStorageFree(nullptr, &full);
        Digest a, b;
        AddEntry(a, e);
        AddEntry(b, kept);
        ASSERT_EQ(a.h, b.h) << "entry " << i << " " << e.szName;
    }
}
