// Deep compare and copy of entries read from the questionnaire image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/entry_compare.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"
#include "support/box_host.h"
#include "support/import_swap.h"

namespace {

class EntryCompare : public ::testing::Test {
  protected:
    void SetUp() override {
        FreshStore();
        dir_ = std::make_unique<QuestDir>("compare");
        std::string text = FixtureText("every_code.zdf");
        // The grid's second question gets an additional text of its own.
        size_t at = text.find("Q [G1b] Second question");
        ASSERT_NE(at, std::string::npos);
        at = text.find('\n', at) + 1;
        text.insert(at, "X B Before two\n");
        std::string path = dir_->Path("C.zdf");
        PutFile(path, text);
        UseProject(path);
        BoxHost quiet;
        ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    }
    void TearDown() override {
        FreshStore();
        dir_.reset();
    }
    // A working record of the named entry with all its blocks, read from the image.
    void Read(const char* name, EDS* e) {
        EDS index{};
        ASSERT_GE(EntryFindByName(name, &index), 0) << name;
        *e = EDS{};
        int32_t position = index.nLineOffset;
        ASSERT_EQ(EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &position, e, &index, 1), 0) << name;
    }
    std::unique_ptr<QuestDir> dir_;
};

template <typename T> void Edit(HGLOBAL h, void (*change)(T*)) {
    T* p = static_cast<T*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    change(p);
    GlobalUnlock(h);
}

TEST_F(EntryCompare, SameLinesAreTheSameAndOneChangedTextIsNot) {
    for (const char* name : {"Q1", "G1", "F1", "T1"}) {
        EDS a{}, b{};
        Read(name, &a);
        Read(name, &b);
        EXPECT_NE(a.hglbQDS == nullptr && a.hglbTDS == nullptr && a.hglbFDS == nullptr, true) << name;
        BoxHost host;
        EXPECT_EQ(CompareWholeEntry(nullptr, &a, &b), 0) << name;
        EDS copy{};
        EXPECT_EQ(CopyWholeEntry(nullptr, &copy, &a), 0) << name;
        EXPECT_EQ(CompareWholeEntry(nullptr, &copy, &b), 0) << name;
        EXPECT_NE(copy.hglbQDS, a.hglbQDS == nullptr ? (HGLOBAL)1 : a.hglbQDS) << name;
        EXPECT_EQ(host.Count(), 0u);
        EntryStorageFree(nullptr, &a);
        EntryStorageFree(nullptr, &b);
        EntryStorageFree(nullptr, &copy);
    }
    // One character of one additional text of the grid's second question.
    EDS a{}, b{};
    Read("G1", &a);
    Read("G1", &b);
    ASSERT_EQ(b.nQuestions, 2);
    QDS* q = static_cast<QDS*>(GlobalLock(b.hglbQDS));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q[1].nAdd, 1);
    Edit<ADDITEM>(q[1].hglbADD, [](ADDITEM* item) { item->szText[0] ^= 1; });
    GlobalUnlock(b.hglbQDS);
    EXPECT_EQ(CompareAllQuestions(nullptr, &a, &b), 1);
    EXPECT_EQ(CompareWholeEntry(nullptr, &a, &b), 1);
    EntryStorageFree(nullptr, &a);
    EntryStorageFree(nullptr, &b);
    // A table with one more character of text.
    Read("T1", &a);
    Read("T1", &b);
    ASSERT_NE(b.hglbTDS, nullptr);
    TDS* t = static_cast<TDS*>(GlobalLock(b.hglbTDS));
    ASSERT_NE(t, nullptr);
    SIZE_T size = GlobalSize(b.hglbTDS);
    int32_t length = t->nTextLength;
    GlobalUnlock(b.hglbTDS);
    if (size < sizeof(TDS) + (SIZE_T)length + 1) {
        HGLOBAL grown = GlobalReAlloc(b.hglbTDS, sizeof(TDS) + length + 2, GMEM_MOVEABLE | GMEM_ZEROINIT);
        ASSERT_NE(grown, nullptr);
        b.hglbTDS = grown;
    }
    t = static_cast<TDS*>(GlobalLock(b.hglbTDS));
    reinterpret_cast<char*>(t + 1)[length] = 'x';
    ++t->nTextLength;
    GlobalUnlock(b.hglbTDS);
    EXPECT_EQ(CompareWholeEntry(nullptr, &a, &b), 1);
    EntryStorageFree(nullptr, &a);
    EntryStorageFree(nullptr, &b);
}

TEST_F(EntryCompare, CopiesOwnTheirBlocks) {
    EDS source{};
    Read("Q3", &source); // a number: no responses
    EDS target{};
    EXPECT_EQ(CopyAllResponses(nullptr, &target, &source), 0);
    EXPECT_EQ(target.hglbRDS, nullptr);
    EXPECT_EQ(target.nResponses, 0);
    EntryStorageFree(nullptr, &source);
    // Released in either order, each record frees only its own blocks.
    for (bool sourceFirst : {true, false}) {
        EDS a{}, b{}, copy{};
        Read("Q1", &a);
        Read("Q1", &b);
        ASSERT_EQ(CopyWholeEntry(nullptr, &copy, &a), 0);
        EXPECT_NE(copy.hglbRDS, a.hglbRDS);
        EXPECT_EQ(copy.nResponses, a.nResponses);
        if (sourceFirst) {
            EntryStorageFree(nullptr, &a);
            EXPECT_EQ(CompareWholeEntry(nullptr, &copy, &b), 0);
            EntryStorageFree(nullptr, &copy);
        } else {
            EntryStorageFree(nullptr, &copy);
            EXPECT_EQ(CompareWholeEntry(nullptr, &a, &b), 0);
            EntryStorageFree(nullptr, &a);
        }
        EntryStorageFree(nullptr, &b);
    }
}

// Fault injection: the process's own import of GlobalAlloc fails at the nth call.
int allocCalls = 0;
int allocFailAt = 0;
decltype(&GlobalAlloc) realAlloc = nullptr;

HGLOBAL WINAPI FailingAlloc(UINT flags, SIZE_T bytes) {
    if (++allocCalls == allocFailAt) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return realAlloc(flags, bytes);
}

// Each allocation of a whole copy failing in turn: the copy reports -1, still holds every part
// that could be copied (the responses after failed questions) and is released cleanly.
TEST_F(EntryCompare, CopyWithAFailedPartReturnsMinusOneAndReleases) {
    void* real = KernelFunction("GlobalAlloc");
    realAlloc = reinterpret_cast<decltype(&GlobalAlloc)>(real);
    int failures = 0;
    for (const char* name : {"G1", "Q1"}) {
        int questionAllocs = 0; // allocations of the questions' part, counted on a copy that works
        {
            EDS a{}, q{};
            Read(name, &a);
            allocCalls = 0;
            allocFailAt = 0;
            ASSERT_NE(SwapImport(real, reinterpret_cast<void*>(FailingAlloc)), nullptr);
            EXPECT_EQ(CopyAllQuestions(nullptr, &q, &a), 0);
            SwapImport(reinterpret_cast<void*>(FailingAlloc), real);
            questionAllocs = allocCalls;
            EntryStorageFree(nullptr, &q);
            EntryStorageFree(nullptr, &a);
        }
        ASSERT_GT(questionAllocs, 0);
        for (int at = 1;; ++at) {
            SCOPED_TRACE(std::string(name) + " allocation " + std::to_string(at));
            EDS a{}, copy{};
            Read(name, &a);
            BoxHost host({"O"});
            allocCalls = 0;
            allocFailAt = at;
            ASSERT_NE(SwapImport(real, reinterpret_cast<void*>(FailingAlloc)), nullptr);
            int result = CopyWholeEntry(nullptr, &copy, &a);
            SwapImport(reinterpret_cast<void*>(FailingAlloc), real);
            bool failed = allocCalls >= at;
            if (failed) {
                ++failures;
                EXPECT_EQ(result, -1);
                ASSERT_EQ(host.Count(), 1u);
                EXPECT_NE(host.Text(0).find("Out of memory (RAM)"), std::string::npos);
                if (at <= questionAllocs) { // the questions failed: the responses are still copied
                    EXPECT_EQ(copy.nResponses, a.nResponses);
                    EXPECT_GT(copy.nResponses, 0);
                }
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(CompareWholeEntry(nullptr, &copy, &a), 0);
            }
            BoxHost release; // no block left locked (message 98) when the copy is released
            EntryStorageFree(nullptr, &copy);
            EntryStorageFree(nullptr, &a);
            EXPECT_EQ(release.Count(), 0u);
            if (!failed) break;
        }
    }
    printf("    copies made to fail: %d, each -1 and released cleanly\n", failures);
    EXPECT_GE(failures, 4);
}

} // namespace
