// The TCP dialler client against a dialler server of the tests' own (dialler_server_child), a real
// process on 127.0.0.1 that logs the bytes of each connection and replies from a script.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "questionnaire/project.h"
#include "records/system_entries.h"
#include "dialler_server.h"
#include "support/box_host.h"
#include "support/scratch.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers/tcp_dialler.h"

namespace {

class TcpDialler : public ::testing::Test {
  protected:
    void SetUp() override {
        dds = (DDS*)calloc(1, sizeof(DDS));
        for (int& row : dds->nSysRow)
            row = -1;
        dds->key.nSerial = 1234;
        saved_ = *lpads;
        strcpy(lpads->szLogin, "jsmith");
        memset(&projset, 0, sizeof projset);
        strcpy(projset.szStudyName, "PC-07");
        strcpy(projset.szDiallerHost, "127.0.0.1");
        projset.nDiallerKind = 1;
        // The longest ready wait: a loaded machine's server answers in time.
        projset.nDiallerWait = 300;
        BoxHost host;
        ASSERT_EQ(DiallerInit(nullptr, dds), 0);
    }
    void TearDown() override {
        StopServer();
        *lpads = saved_;
        memset(&projset, 0, sizeof projset);
        free(dds);
    }
    // Starts the server with the script lines ("Command|reply").
    void StartServer(const std::vector<std::string>& script) {
        std::string text;
        for (const auto& line : script)
            text += line + "\n";
        std::string port = server_.Start(dir_.Dir(), text);
        ASSERT_FALSE(port.empty());
        lstrcpynA(projset.szDiallerPort, port.c_str(), sizeof projset.szDiallerPort);
    }
    void StopServer() { server_.Stop(); }
    // The messages the server logged, waiting until there are at least n (the server logs a message
    // once the client has closed its connection; only a server that hangs reaches the limit).
    std::vector<std::string> Logged(size_t n) {
        std::vector<std::string> lines;
        for (int i = 0; i < 12000; ++i) {
            lines.clear();
            std::string bytes = ReadBytes(dir_.Path("log.bin"));
            size_t at = 0, nl;
            while ((nl = bytes.find('\n', at)) != std::string::npos) {
                lines.push_back(bytes.substr(at, nl - at));
                at = nl + 1;
            }
            if (lines.size() >= n) break;
            Sleep(10);
        }
        return lines;
    }
    DDS* dds = nullptr;
    ScratchDir dir_{"tcp_dialler"};
    DiallerServer server_;
    ADS saved_;
};

TEST_F(TcpDialler, EveryMessageGoesOutAsItsBytes) {
    StartServer({"Ready|Called,0123456789,", "Finished|EndInfo,answered,42s,"});
    BoxHost host;
    char number[41];
    EXPECT_EQ(DiallerStart(nullptr, dds), 0);
    EXPECT_EQ(DiallerReady(nullptr, dds, number, sizeof number), 0);
    EXPECT_STREQ(number, "0123456789");
    EXPECT_EQ(dds->nDiallerState, 2);
    EXPECT_STREQ(DiallerStatusText(), "LIVE (READY)");
    EXPECT_EQ(DiallerDial(nullptr, dds, "0123456789"), 0);
    EXPECT_STREQ(DiallerStatusText(), "LIVE (DIAL)");
    EXPECT_EQ(DiallerHangUp(nullptr, dds, "0123456789"), 0);
    EXPECT_EQ(dds->nDiallerState, 0);
    char info[101];
    dds->nSysRow[SYS_ZZZCEI] = 0; // the project keeps call end information
    EXPECT_EQ(DiallerFinished(nullptr, dds, "0123456789", info, sizeof info), 13);
    EXPECT_STREQ(info, "answered,42s,");
    EXPECT_EQ(DiallerClose(nullptr, dds), 0);
    EXPECT_EQ(host.Count(), 0u);
    std::vector<std::string> expected = {"Start,jsmith,",
                                         "Ready,jsmith,PC-07,",
                                         "Dial,0123456789,jsmith,1234,",
                                         "Hangup,0123456789,jsmith,PC-07,",
                                         "Finished,0123456789,jsmith,",
                                         "Close,jsmith,"};
    EXPECT_EQ(Logged(expected.size()), expected);

    // A login in the locale code page goes out in UTF-8.
    strcpy(lpads->szLogin, "jos\xE9");
    EXPECT_EQ(DiallerStart(nullptr, dds), 0);
    std::vector<std::string> lines = Logged(expected.size() + 1);
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines.back(), "Start,jos\xC3\xA9,");
}

TEST_F(TcpDialler, ReadyReplies) {
    struct Case {
        const char* reply;
        int result;
        const char* number;
        std::vector<std::string> boxes;
    } cases[] = {
        {"Called,0123456789,", 0, "0123456789", {}},
        {"Called,0123<pause>456789,", 0, "0123456789", {}}, // a reply split in two
        {"called,555 ,", 0, "555", {}},
        {"Called,12345678901234567,", -1, "", {"Telephone number from PDS too many digits"}},
        {"Called,123<close>", -1, "", {"Incomplete reply from PDS"}}, // cut off by the server
        {"Calling,1,", -1, "", {"Faulty reply from PDS, expected Called", "[Calling,1,]"}},
    };
    std::vector<std::string> script;
    for (const Case& c : cases)
        script.push_back(std::string("Ready|") + c.reply);
    StartServer(script);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        BoxHost host(std::vector<std::string>(c.boxes.size(), "O"));
        char number[41] = "x";
        EXPECT_EQ(DiallerReady(nullptr, dds, number, sizeof number), c.result);
        EXPECT_STREQ(number, c.number);
        std::vector<std::string> boxes;
        for (const auto& b : host.Seen())
            boxes.push_back(b.text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(dds->nDiallerState, c.result == 0 ? 2 : 0);
    }
}

TEST_F(TcpDialler, SilenceAsksThenHangsUp) {
    StartServer({"Ready|<silent>", "Ready|<silent>"});
    projset.nDiallerWait = 1; // the server never answers: its waits run out
    char number[41];
    {
        // Yes waits once more; No leaves a last second, then a hang-up goes out.
        BoxHost host({"Y", "N"});
        EXPECT_EQ(DiallerReady(nullptr, dds, number, sizeof number), -1);
        std::string seen;
        for (const auto& b : host.Seen())
            seen += "[" + b.text + "] ";
        ASSERT_EQ(host.Count(), 2u) << seen;
        EXPECT_EQ(host.Text(0), "No number from the PDS. Do you want to continue waiting?");
        EXPECT_TRUE(host.AllAnswered());
    }
    std::vector<std::string> lines = Logged(2);
    EXPECT_EQ(lines, (std::vector<std::string>{"Ready,jsmith,PC-07,", "Hangup,,jsmith,PC-07,"}));
    EXPECT_EQ(dds->nDiallerState, 0);
    EXPECT_STREQ(DiallerStatusText(), "");
}

TEST_F(TcpDialler, DialFinishedAndAFailedLookUp) {
    StartServer({});
    BoxHost host({"O"});
    // An empty number sends nothing.
    EXPECT_EQ(DiallerDial(nullptr, dds, ""), 0);
    // Without ZZZCEI "Finished," goes out and no reply is awaited: the server sends none, so a wait would
    // end in the question whether to go on waiting, a box this host was not asked for.
    char info[101] = "x";
    EXPECT_EQ(DiallerFinished(nullptr, dds, "777", info, sizeof info), 0);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_STREQ(info, "");
    // A host that cannot be looked up fails that message only.
    char port[51];
    strcpy(port, projset.szDiallerPort);
    strcpy(projset.szDiallerPort, "no-such-service-here");
    EXPECT_EQ(DiallerStart(nullptr, dds), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).rfind("getaddrinfo failed with error: ", 0), 0u);
    strcpy(projset.szDiallerPort, port);
    EXPECT_EQ(DiallerClose(nullptr, dds), 0);
    EXPECT_EQ(host.Count(), 1u);
    EXPECT_EQ(Logged(2), (std::vector<std::string>{"Finished,777,jsmith,", "Close,jsmith,"}));
}

} // namespace
