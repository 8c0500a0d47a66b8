// HasVerbatimEntry over the loaded entry index.
#include <gtest/gtest.h>

#include <cstring>

#include "questionnaire/verbatim_entry.h"
#include "questionnaire/entry_store.h"

namespace {

void Add(const char* name, int kind, int subtype) {
    EDS eds{};
    strcpy(eds.szName, name);
    eds.nKind = kind;
    eds.nSubtype = subtype;
    ASSERT_EQ(addent(nullptr, nEntries, &eds), 0);
}

} // namespace

TEST(VerbatimEntry, FoundOnlyAsAValueType) {
    EntryIndexFree(nullptr);
    EXPECT_EQ(HasVerbatimEntry(nullptr), 0); // no questionnaire
    Add("Q1", KIND_QUESTION, 1);
    Add("T1", KIND_TABLE, 81);
    Add("F1", KIND_FILTER, 0);
    EXPECT_EQ(HasVerbatimEntry(nullptr), 0);
    Add("V1", KIND_VARIABLE, 7);
    EXPECT_EQ(HasVerbatimEntry(nullptr), 1);
    EntryIndexFree(nullptr);
    Add("Q2", KIND_QUESTION, 7);
    EXPECT_EQ(HasVerbatimEntry(nullptr), 1);
    EntryIndexFree(nullptr);
}
