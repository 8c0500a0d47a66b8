#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cl/print/pr_print.h"
#include "print_phase_fixture.h"

namespace {
struct MarkerTable : PrintPhase {};
} // namespace

TEST_F(MarkerTable, TextsAreHeldOnceAndAFullTableGivesMessage501Once) {
    run->nBackground = 1;
    auto pc = std::make_unique<PrComm>();
    pc->run = run.get();
    PrPart part{};
    strcpy(part.outputAs, "Table #T1 output as T1");
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, L""), 0);
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, L"++"), 1);
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, L"AB"), 2);
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, L"++"), 1);
    EXPECT_EQ(PR_MarkerAt(pc.get(), 2), L"AB");
    EXPECT_EQ(PR_MarkerAt(pc.get(), 0), L"");
    // 29,996 more characters fill the table to 30,000; a further text is refused, once with the message.
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, std::wstring(29996, L'x')), 3);
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, L"y"), 0);
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, L"z"), 0);
    EXPECT_EQ(PR_MarkerIntern(pc.get(), &part, L"AB"), 2);
    EXPECT_EQ(pc->warnings, 1);
    CloseHandle(run->hLog);
    run->hLog = INVALID_HANDLE_VALUE;
    std::string log = Log();
    const char* text = "Too many markers are needed for the print phase, remainder ignored.";
    size_t at = log.find(text);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(text, at + 1), std::string::npos) << log;
    EXPECT_NE(log.find("Table #T1 output as T1"), std::string::npos) << log;
}
