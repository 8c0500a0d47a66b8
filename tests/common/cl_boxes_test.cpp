/*
 * Runs the message box functions against a BoxHost, which is given the button answers in advance
 * and keeps the text and type of each box shown. A test builds the host first, calls the function,
 * and then compares the return value with the scripted answer and the recorded text with the
 * expected wording. The shared record lpads carries the line-code tables and is passed to the
 * functions that use it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/cl_boxes.h"
#include "support/box_host.h"

TEST(ShowFaultyLineBox, LineCodeLettersBeforeTheLine) {
    // With the tables in lpads, code 205 comes out as "C C " and 301 as "K B " before the line,
    // while code 0 adds no letters.
    memcpy(lpads->nLineCodeC, kLineCodeC, sizeof lpads->nLineCodeC);
    memcpy(lpads->nLineCodeK, kLineCodeK, sizeof lpads->nLineCodeK);
    memcpy(lpads->nLineCodeFirst, kLineCodeFirst, sizeof lpads->nLineCodeFirst);
    BoxHost host({"C", "OK", "OK", "OK"});
    EXPECT_EQ(ShowFaultyLineBox(lpads, 65, "C C 6L2", 7, 205), IDCANCEL);
    EXPECT_EQ(ShowFaultyLineBox(lpads, 65, "the line", 8, 0), IDOK);
    EXPECT_EQ(ShowFaultyLineBox(lpads, 65, "K B B", 5, 301), IDOK);
    std::string longLine(100, 'x');
    // Code 4 adds "Q ", and the line is cut to 78 characters, so the two make 80.
    ShowFaultyLineBox(lpads, 65, longLine.c_str(), 100, 4);
    ASSERT_EQ(host.Count(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(host.Text(i).substr(0, 4), "Q065") << i;
        EXPECT_EQ(host.Seen()[i].type, (unsigned)(MB_OKCANCEL | MB_ICONWARNING));
    }
    std::string first = host.Text(0);
    EXPECT_EQ(first.substr(first.find("\r\n") + 2), "C C C C 6L2");
    std::string second = host.Text(1);
    EXPECT_EQ(second.substr(second.find("\r\n") + 2), "the line");
    std::string third = host.Text(2);
    EXPECT_EQ(third.substr(third.find("\r\n") + 2), "K B K B B");
    std::string fourth = host.Text(3);
    EXPECT_EQ(fourth.substr(fourth.find("\r\n") + 2), "Q " + std::string(78, 'x'));
}

TEST(ShowErrorNameCL, NameThenTheMessageFromItsNumber) {
    BoxHost host({"OK", "OK", "OK"});
    ShowErrorNameCL(nullptr, 65, "SETFMT   ", 9);
    ShowErrorNameCL(nullptr, 65, "", 0);
    ShowErrorCL(nullptr, 65);
    ASSERT_EQ(host.Count(), 3u);
    EXPECT_EQ(host.Text(0).substr(0, 12), "SETFMT\r\n065 ");
    EXPECT_EQ(host.Text(1).substr(0, 4), "065 ");
    EXPECT_EQ(host.Text(2).substr(1, 5), " 065 ");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OK | MB_ICONWARNING));
}

TEST(ImportantNotice, DeclinedTopicIsNotOfferedAgain) {
    BoxHost host({"N"});
    EXPECT_EQ(ImportantNotice(lpads, 7), 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0),
              "There is some important information concerning the action you have just requested.  "
              "Would you like to see it ?");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    // The host has one answer only, so the unchanged count proves that the refusal is remembered.
    EXPECT_EQ(ImportantNotice(lpads, 7), 0);
    EXPECT_EQ(host.Count(), 1u);
}
