// Each call result of a retrieved sample or partial record through the start loop: the start dialog,
// the call dialog and what is written to the sample index, sample file, partial and main files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_session.h"
#include "../telephone/call_support.h"
#include "datawindow/record_start.h"
#include "questionnaire/project.h"
#include "records/partial_file.h"
#include "records/record_locks.h"
#include "records/sample_index.h"
#include "telephone/call_state.h"

using calltest::Click;
using calltest::DialogDriver;
using calltest::SelectReason;

namespace {

// The sample project with the last-call entries where Q2 was: ZZZSR0 84 (the call results),
// ZZZDT0 85-92, ZZZTM0 93-98, ZZZSTR 99-100.
std::string Master() {
    std::string m = sample::kMaster;
    size_t q2 = m.find("Q B\nQ [Q2]");
    m.erase(q2, m.find("Q E\n", q2) + 4 - q2);
    m.erase(m.rfind("Z \n"));
    m += "Q B\nQ [ZZZSR0] Last call\nT S\nL 84L0\nR Not tried\nR No answer\nR Busy\nR Refused\nR Call back\n"
         "R Wrong number\nQ E\n"
         "Q B\nQ [ZZZDT0] Last call date\nT Y\nL 85L8\nQ E\n"
         "Q B\nQ [ZZZTM0] Last call time\nT H\nL 93L6\nQ E\n"
         "Q B\nQ [ZZZSTR] Calls\nT I\nL 99L2\nQ E\n"
         "Z \n";
    return m;
}

// A record's line with the bytes of the call columns shown: the date and time of the call are
// replaced by "D" and "T" so that the lines can be compared.
std::string Shown(std::string line) {
    if (line.size() >= 98) {
        for (int i = 84; i < 92; ++i)
            if (line[i] != ' ') line[i] = 'D';
        for (int i = 92; i < 98; ++i)
            if (line[i] != ' ') line[i] = 'T';
    }
    std::string out;
    for (char c : line)
        out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

std::string StatusBytes(const SampleStatusEntry& s) {
    char text[40];
    snprintf(text, sizeof text, "%02x %02x %02x %02x", s.nState, s.nAttempts, s.nOutcome, s.nPrevious);
    return text;
}

std::string PartialLine(int64_t serial) {
    std::string line = sample::RecordLine(sample::Row{serial, 2, "0207333444"});
    line.replace(28, 14, "20991231120000");
    line.replace(52, 1, "5"); // ZZZEND: partial
    return line;
}

class CallResults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(s.ok);
        hwnd = CreateWindowA("STATIC", "data", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        s.dds->hwnd = hwnd;
        s.dds->bMenu = s.dds->bToolbar = 1;
        projset.bNoAddSerial = 1;
        projset.nApptFrom = 3; // "Busy": an appointment; positions in the reason list are codes less 2
        projset.nApptTo = 3;
        projset.nDeadFrom = 6; // "Wrong number": dead
        projset.nDeadTo = 6;
    }
    void TearDown() override {
        CallFlowForget(s.dds);
        DestroyWindow(hwnd);
        memset(&projset, 0, sizeof projset);
    }
    // The start dialog takes a record (Sample, or Get serial for a partial), the call dialog ends with
    // the action; the start dialog of the next pass, when there is one, is closed.
    int Call(bool partial, std::function<void(DialogDriver&)> call) {
        DialogDriver driver;
        driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
            if (partial) {
                SetDlgItemTextA(h, IDD_SERIAL, "3001");
                Click(h, IDD_GETSERIAL);
            } else {
                Click(h, IDD_SAMPLE);
            }
        });
        call(driver);
        int result = driver.Run([&] { return StartNextRecord(hwnd, s.dds); });
        return result;
    }
    static void CloseNext(DialogDriver& d) {
        d.Then("ZARPO - start of interview with sample file", [](HWND h) { Click(h, IDD_CLOSE); });
    }
    static void Fail(DialogDriver& d, int reason, int button) {
        d.Then("ZARPO - retrieved serial information", [](HWND h) { Click(h, IDD_FAILURE); });
        d.Then("ZARPO - failed contact", [=](HWND h) {
            SelectReason(h, reason - 2);
            Click(h, button);
        });
    }
    static void Appointment(DialogDriver& d) {
        Fail(d, 3, IDD_APPOINT);
        d.Then("ZARPO - appointment", [](HWND h) {
            Click(h, IDD_LATER);
            Click(h, IDOK);
        });
    }
    std::string SampleLine(int n) { return ReadBytes(s.samplePath).substr(n * sample::kLine, sample::kLine); }
    std::string Report(const char* what, int n) {
        std::string out = std::string(what) + "\n  status  " + StatusBytes(s.FileStatus(n, 20)) +
                          "\n  sample  " + Shown(SampleLine(n)) + "\n  partial ";
        std::string partial = ReadBytes(s.partialPath);
        for (size_t at = 0; at < partial.size(); at += sample::kLine)
            out += (at ? "\n          " : "") + Shown(partial.substr(at, sample::kLine));
        out += "\n  main    " + Shown(ReadBytes(s.dataPath));
        printf("%s\n", out.c_str());
        return out;
    }
    sample::Session s{"call_results", Master().c_str()};
    HWND hwnd = nullptr;
};

} // namespace

// Sample records: the status bytes, ZZZSST and the call notes in the sample record, and the partial
// file for an appointment.
TEST_F(CallResults, SampleRecordResults) {
    struct Case {
        const char* what;
        std::function<void(DialogDriver&)> call;
        int result;
        const char* status; // state, attempts, outcome, previous
        char sst;           // ZZZSST in the sample record
        bool partial;       // an appointment record in the partial file
    } cases[] = {
        {"interview",
         [](DialogDriver& d) {
             d.Then("ZARPO - retrieved serial information", [](HWND h) { Click(h, IDD_SUCCESS); });
         },
         0, "01 01 01 00", '1', false},
        {"not tried",
         [](DialogDriver& d) {
             d.Then("ZARPO - retrieved serial information", [](HWND h) { Click(h, IDD_NOT); });
             CloseNext(d);
         },
         -1, "00 00 00 00", ' ', false},
        {"appointment",
         [](DialogDriver& d) {
             Appointment(d);
             CloseNext(d);
         },
         -1, "01 01 01 00", '1', true},
        {"dead",
         [](DialogDriver& d) {
             Fail(d, 6, IDD_DEAD);
             CloseNext(d);
         },
         -1, "02 01 06 00", '2', false},
        {"leave as sample",
         [](DialogDriver& d) {
             Fail(d, 4, IDD_SAMPLE);
             CloseNext(d);
         },
         -1, "00 01 04 00", ' ', false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only record n is free, so Sample takes it.
        auto rows = sample::Rows(20);
        for (int j = 0; j < 20; ++j)
            if (j != n) rows[j].state = SAMPLE_USED;
        ASSERT_TRUE(s.Sample(rows));
        WriteBytes(s.partialPath, PartialLine(3001));
        s.dds->bInput = 1; // Close left the window in view mode
        s.dds->nMode = 2;
        BoxHost host;
        int result = Call(false, c.call);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
        EXPECT_EQ(s.dds->nSampleRecord, n);
        std::string report = Report(c.what, n);
        EXPECT_EQ(StatusBytes(s.FileStatus(n, 20)), c.status) << report;
        EXPECT_EQ(SampleLine(n)[27], c.sst) << report;
        EXPECT_EQ(ReadBytes(s.partialPath).size() > (size_t)sample::kLine, c.partial) << report;
        if (result == 0) {
            // The interview is on screen, its status already written and its index entry free.
            EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_SAMPLE);
            s.dds->key = SerialItem{};
        }
        PartialFileClose(nullptr, s.dds, 0);
        ++n;
    }
}

// A partial record retrieved by serial: not tried leaves it as it was, an interview starts, an
// appointment writes it back to the partial file, dead ends it as aborted in the main file.
TEST_F(CallResults, PartialRecordResults) {
    struct Case {
        const char* what;
        std::function<void(DialogDriver&)> call;
        int result;
    } cases[] = {
        {"not tried",
         [](DialogDriver& d) {
             d.Then("ZARPO - retrieved serial information", [](HWND h) { Click(h, IDD_NOT); });
             CloseNext(d);
         },
         -1},
        {"interview",
         [](DialogDriver& d) {
             d.Then("ZARPO - retrieved serial information", [](HWND h) { Click(h, IDD_SUCCESS); });
         },
         0},
        {"appointment",
         [](DialogDriver& d) {
             Appointment(d);
             CloseNext(d);
         },
         -1},
        {"dead",
         [](DialogDriver& d) {
             Fail(d, 6, IDD_DEAD);
             CloseNext(d);
         },
         -1},
    };
    std::vector<std::string> partials, mains;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows = sample::Rows(20);
        ASSERT_TRUE(s.Sample(rows));
        PartialFileClose(nullptr, s.dds, 0);
        WriteBytes(s.partialPath, PartialLine(3001));
        WriteBytes(s.dataPath, "");
        s.dds->nPartScanned = 0;
        s.dds->nSerialPart = 0;
        s.dds->bInput = 1;
        s.dds->nMode = 2;
        BoxHost host;
        EXPECT_EQ(Call(true, c.call), c.result);
        EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
        Report(c.what, 0);
        if (c.result == 0) {
            EXPECT_EQ(s.dds->key.nSerial, 3001);
            EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_PARTIAL);
            UnlockDataRecord(nullptr, s.dds, &s.dds->key);
            s.dds->key = SerialItem{};
        }
        PartialFileClose(nullptr, s.dds, 0);
        partials.push_back(Shown(ReadBytes(s.partialPath)));
        mains.push_back(Shown(ReadBytes(s.dataPath)));
        // The sample itself is not touched by a partial record's call.
        EXPECT_EQ(StatusBytes(s.FileStatus(0, 20)), "00 00 00 00");
    }
    std::string untouched = Shown(PartialLine(3001));
    EXPECT_EQ(partials[0], untouched);
    EXPECT_EQ(mains[0], "");
    EXPECT_EQ(partials[1], untouched);
    // Appointment: the record written again with its new appointment, due after now.
    EXPECT_NE(partials[2], untouched);
    EXPECT_NE(partials[2].find("03001"), std::string::npos);
    EXPECT_EQ(partials[2].find("20991231"), std::string::npos) << partials[2];
    EXPECT_EQ(mains[2], "");
    // Dead: in the main file as aborted (ZZZEND 4), no longer a partial.
    EXPECT_EQ(mains[3].substr(0, 5), "03001");
    EXPECT_EQ(mains[3][52], '4') << mains[3];
    EXPECT_EQ(partials[3].find("03001"), std::string::npos) << partials[3];
}
