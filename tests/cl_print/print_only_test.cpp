// A print-only run reads the cells beside its source script; NOPRINTITF leaves out the tables taken over
// from another script's control file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl/print/pr_print.h"
#include "print_phase_fixture.h"
#include "support/box_host.h"

namespace {

TableSpec Named(const char* name, const char* title) {
    TableSpec t;
    t.name = name;
    t.rows = {"One", "Two"};
    t.cols = {"Yes", "No"};
    t.it = title;
    t.cells = {10, 6, 4, 5, 3, 2, 5, 3, 2};
    return t;
}

TEST_F(PrintPhase, PrintOnlyRunReadsTheCellsBesideItsScript) {
    PrintRunFiles files(run.get(), dir.Dir());
    files.stageName = "PRINT";
    files.printOnly = true;
    files.printCode = PrintRecord("T1", "T1", {});
    files.printCode.push_back(110);
    files.Write({Named("T1", "First")});
    // The cells of the earlier run stand in kfile beside the print script, under its name.
    snprintf(lpads->szPrintSource, sizeof lpads->szPrintSource, "%s\\older.stp", dir.Dir().c_str());
    std::string cells = ReadFileBytes(files.ItfName());
    {
        SCOPED_TRACE("missing, retried, then cancelled");
        BoxHost host({"RETRY", "CANCEL"});
        run->nBackground = 0; // the box is asked, not listed
        EXPECT_EQ(Print(), -1);
        run->nBackground = 1;
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_NE(host.Text(0).find("older.itf"), std::string::npos) << host.Text(0);
        EXPECT_EQ(host.Text(1), host.Text(0));
        EXPECT_EQ(Tables().find("Table T1"), std::string::npos);
    }
    Again();
    snprintf(lpads->szPrintSource, sizeof lpads->szPrintSource, "%s\\older.stp", dir.Dir().c_str());
    PutFile(dir.Path("kfile\\older.itf"), cells);
    files.Write({Named("T1", "First")});
    ASSERT_EQ(Print(), 0) << Log();
    EXPECT_NE(Log().find("Using print stage"), std::string::npos) << Log();
    EXPECT_NE(Tables().find("\r\nFirst\r\n"), std::string::npos) << Tables();
}

TEST_F(PrintPhase, NoPrintItfLeavesOutTablesTakenOver) {
    for (int noPrintItf : {0, 1}) {
        SCOPED_TRACE(noPrintItf);
        PrintRunFiles files(run.get(), dir.Dir());
        files.tablesTaken = 1;
        files.Write({Named("T1", "Taken over"), Named("T2", "Own")});
        lpads->bNoPrintItf = noPrintItf;
        ASSERT_EQ(Print(), 0) << Log();
        std::string b = Tables();
        EXPECT_EQ(b.find("Taken over") != std::string::npos, noPrintItf == 0) << b;
        EXPECT_NE(b.find("Own"), std::string::npos) << b;
        Again();
    }
}

} // namespace
