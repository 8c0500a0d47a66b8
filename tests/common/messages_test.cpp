/*
 * Checks message texts, the mapping of a typed reply to a message box button, and the boxes that
 * combine the two. A message number becomes text from the string table or a fallback, an extra
 * line may go above it, and the box's answer comes back as a button code. BoxHost stands in for
 * the user: it hands out its replies in order and records the text and type of each box for the
 * test to read. OpenForReadRetry uses the same path in a loop that ends when the file opens or the
 * reply is Cancel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/messages.h"
#include "support/box_host.h"

// The size includes the terminating zero. A tight size does not simply keep the front of the
// fallback: 20 leaves "M00000 !!!" rather than 19 characters, and 5 leaves "!" rather than "M000".
TEST(MessageGetText, FallbackCutToBufferSize) {
    struct Case {
        int n;
        int size;
        const char* want;
    } cases[] = {
        {0, 1001, "M00000 !!!Message not found!!!"},
        {10000, 1001, "M10000 !!!Message not found!!!"},
        {9999, 50, "M09999 !!!Message not found!!!"},
        {0, 20, "M00000 !!!"},
        {0, 11, "M00000 !!!"},
        {0, 10, "M00000 !!"}, // always room for the terminating zero
        {0, 5, "!"},
    };
    for (const Case& c : cases) {
        char buf[1001];
        int len = MessageGetText(c.n, buf, c.size);
        EXPECT_STREQ(buf, c.want) << c.n << " in " << c.size;
        EXPECT_EQ(len, (int)strlen(c.want));
    }
}

TEST(MessageGetText, ReadsStringTable) {
    char buf[1001];
    MessageGetText(136, buf, sizeof buf);
    EXPECT_STREQ(
        buf, "Unable to open the file shown above.  The system message that follows the file name gives the "
             "reason.  Please retry when ready.");
}

// The low four bits of the box type choose the buttons, so 36 (0x24), 52 (0x34) and 292 (0x124)
// are all Yes/No boxes. Button numbers work as replies too, as "6" for IDYES. An unknown reply
// gives IDCANCEL even in a Yes/No box, but an OK-only box takes it as IDOK.
TEST(ReplyToButton, MapsByTheBoxButtons) {
    struct Case {
        const char* reply;
        UINT type;
        int want;
    } cases[] = {
        {"yes", 36, IDYES},  {"Y", 36, IDYES},       {"no", 36, IDNO},         {"maybe", 36, IDCANCEL},
        {"Y", 35, IDYES},    {"N", 35, IDNO},        {"cancel", 35, IDCANCEL}, {"C", 35, IDCANCEL},
        {"R", 53, IDRETRY},  {"retry", 53, IDRETRY}, {"C", 53, IDCANCEL},      {"4", 53, IDRETRY},
        {"Y", 53, IDCANCEL}, {"O", 49, IDOK},        {"ok", 49, IDOK},         {"C", 49, IDCANCEL},
        {"OK", 48, IDOK},    {"anything", 64, IDOK}, {"6", 292, IDYES},        {"7", 292, IDNO},
        {"N", 52, IDNO},     {"yes", 4, IDYES},      {"R", 5, IDRETRY},        {"X", 5, IDCANCEL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyToButton(c.reply, c.type), c.want) << c.reply << " / " << c.type;
    // No reply at all is not an unknown reply: it gives IDOK, even for a Yes/No box.
    EXPECT_EQ(ReplyToButton(nullptr, 36), IDOK);
}

TEST(ShowMessageBox, HostAnswersNumberedMessages) {
    BoxHost host({"yes", "", "R"});
    EXPECT_EQ(MessageShowValue(nullptr, 102, -1, 36), IDYES);
    EXPECT_EQ(host.Text(0).substr(0, 3), "-1\n");
    EXPECT_NE(host.Text(0).find("Out of memory (RAM)"), std::string::npos);
    EXPECT_EQ(MessageShowText(nullptr, 106, "C:\\data\\x.asc", 48), IDOK); // no reply counts as OK
    EXPECT_EQ(host.Text(1), "C:\\data\\x.asc\nUnable to open the above file.");
    EXPECT_EQ(MessageShow(nullptr, 9998, 53), IDRETRY);
    EXPECT_EQ(host.Text(2), "M09998 !!!Message not found!!!");
    EXPECT_EQ(host.Seen()[2].type, 53u);
}

// Only the extra line is cut, to 1000 characters; the message still follows it whole.
TEST(MessageShowText, CutsLongTexts) {
    BoxHost host({"O"});
    std::string extra(3000, 'x');
    MessageShowText(nullptr, 136, extra.c_str(), 48);
    const std::string& t = host.Text(0);
    char msg[1001];
    MessageGetText(136, msg, sizeof msg);
    EXPECT_EQ(t, std::string(1000, 'x') + "\n" + msg);
}

TEST(OpenForReadRetry, RetriesUntilTheFileExists) {
    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // The process id in the name keeps test programs running at the same time off each other's
    // file.
    snprintf(path, sizeof path, "%szarpo_retry_%lu.txt", dir, GetCurrentProcessId());
    // A file left by an earlier run would let the first open succeed without a box.
    DeleteFileA(path);
    BoxHost host({"R", "C"});
    HANDLE h;
    // First Retry: still missing; then Cancel.
    EXPECT_EQ(OpenForReadRetry(nullptr, path, &h), -1);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(host.Count(), 2u);
    const std::string& t = host.Text(0);
    EXPECT_EQ(t.substr(0, strlen(path) + 1), std::string(path) + "\n");
    EXPECT_NE(t.find("Unable to open the file shown above."), std::string::npos);
    EXPECT_EQ(host.Seen()[0].type, 53u);

    // A file that appears while the box is up is opened on Retry.
    static std::string created;
    // The callback is a plain function pointer, so the lambda cannot capture the path and reads it
    // from a static.
    created = path;
    SetHostCallbacks(nullptr, [](const char*, UINT) -> const char* {
        HANDLE f = CreateFileA(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // The file was opened with share mode 0, so the retry could not open it while this handle
        // is held.
        CloseHandle(f);
        return "R";
    });
    EXPECT_EQ(OpenForReadRetry(nullptr, path, &h), 0);
    InstallTestHost();
    CloseHandle(h);
    DeleteFileA(path);
}
