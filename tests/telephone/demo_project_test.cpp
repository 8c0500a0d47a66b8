// The telephone demo project in examples/telephone: its sample files are the sample writer's bytes,
// and its start dialog opens on them with the sample counts and the quota to do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../records/fixtures/sample/sample_session.h"
#include "call_support.h"
#include "telephone/call_state.h"
#include "telephone/start_record.h"

namespace {

// Built from the source folder, so the test finds the files whatever the working directory is.
std::string Demo(const std::string& name) {
    return std::string(ZARPO_SOURCE_DIR) + "/examples/telephone/" + name;
}

std::string DemoText(const std::string& name) {
    // Binary mode keeps line ends as they are for the byte comparison; a file that can't be opened
    // gives an empty text, which then fails it.
    std::ifstream in(Demo(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithoutCR(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

} // namespace

// ZARPO_WRITE_DEMO=1 writes the demo's sample files afresh with the writer.
TEST(TelephoneDemo, SampleFilesAndStartDialog) {
    auto rows = sample::Rows(50);
    std::string data = sample::SampleData(rows), index = sample::Zsp().Bytes(rows);
    // Any value of the variable counts, even 0. The writing comes before the comparisons, which
    // then read the new files back.
    if (getenv("ZARPO_WRITE_DEMO") != nullptr) {
        ASSERT_TRUE(sample::WriteFileBytes(Demo("Sample.asc"), data));
        ASSERT_TRUE(sample::WriteFileBytes(Demo("Sample.zsp"), index));
    }
    EXPECT_EQ(DemoText("Sample.asc"), data);
    EXPECT_EQ(DemoText("Sample.zsp"), index);

    sample::Session s("tel_demo", WithoutCR(DemoText("Tel.zdf")).c_str());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.Sample(rows));
    // The quota file has to be in place, with its path and flag set, before the dialog opens, as
    // the to-do figure is checked there.
    WriteBytes(s.quotaPath, DemoText("Tel Quota.csv"));
    strcpy(s.dds->vovev.szQuotaFile, s.quotaPath.c_str());
    s.dds->vovev.bHasQuotas = 1;
    projset.bNoAddSerial = 1;
    std::string shown;
    calltest::DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        // The order of the ids fixes the expected string: 50, 50 and 50 for the sample counts,
        // then 25 to do and 0 current.
        for (int id : {IDD_STOTAL, IDD_SFRESH, IDD_SREMAI, IDD_POINTTODO1, IDD_POINTCURR1})
            shown += calltest::Text(h, id) + " ";
        // Ends the modal loop with START_CLOSE; without it the driver would end the dialog with
        // -99 after its wait.
        calltest::Click(h, IDD_CLOSE);
    });
    BoxHost host;
    EXPECT_EQ(driver.Run([&] { return CallFlowDialog(nullptr, s.dds, "DATASTARTBOXS", DataStart); }),
              START_CLOSE);
    EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
    EXPECT_EQ(shown, "50 50 50 25 0 ");
    CallFlowForget(s.dds);
    memset(&projset, 0, sizeof projset);
}
