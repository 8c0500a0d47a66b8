// User list "User Numbers.CSV": reading, look-ups and appending.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/settings.h"
#include "records/users.h"
#include "support/user_session.h"

TEST(UserList, LinesThatCountAndLinesThatDoNot) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"12,\"Ann Smith\"\r\n", "12=Ann Smith;"},
        {"0,Zero\r\n12,\r\n-3,Neg\r\nabc,Text\r\nNoComma\r\n", ""},
        {" +7,Bob\r\n\n8,Cy\n9,Di", "7=Bob;8=Cy;9=Di;"},
        {"5,First\r\n5,Second\r\n", "5=First;5=Second;"},
        {"3,O\"Brien\r\n4,\"Half\r\n", "3=O\"Brien;4=Half;"},           // old files: one quote off each end
        {"6,\"Ann \"Big\" Smith\"\r\n", "6=Ann \"Big\" Smith;"},        // a lone quote inside: read plainly
        {"2,\"Lee, \"\"Jr\"\"\"\r\n", "2=Lee, \"Jr\";"},                // a CSV field with comma and quotes
        {"2,\"Two\r\nLines\"\r\n3,Next\r\n", "2=Two\r\nLines;3=Next;"}, // a line break inside a CSV field
    };
    for (const Case& c : cases) {
        std::string got;
        for (const UserItem& u : ParseUserList(c.text, (int)strlen(c.text)))
            got += std::to_string(u.nUser) + "=" + u.szLogin + ";";
        EXPECT_EQ(got, c.want) << c.text;
    }
    // Only the first 256 characters of a line count, and names keep at most 100.
    std::string longLine = "1," + std::string(300, 'x') + "\r\n";
    auto users = ParseUserList(longLine.c_str(), (int)longLine.size());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(strlen(users[0].szLogin), 100u);
}

TEST(UserList, ReadFindAndName) {
    UserSession s;
    EXPECT_EQ(DataGetUserList(nullptr, s.dds), 0); // no file: no list
    EXPECT_EQ(s.dds->nUsers, 0);
    char name[32] = "junk";
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 5, name, sizeof name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(DataFindUserLogin(nullptr, s.dds, "x"), 0);

    s.Write("5,First\r\n12,\"Ann Smith\"\r\n5,Second\r\n");
    EXPECT_EQ(DataGetUserList(nullptr, s.dds), 0);
    EXPECT_EQ(Names(s.dds), "5=First;12=Ann Smith;5=Second;");
    EXPECT_EQ(DataFindUserLogin(nullptr, s.dds, "ann smith"), 12);
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 5, name, sizeof name), 0);
    EXPECT_STREQ(name, "First");
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 5, name, 4), 0);
    EXPECT_STREQ(name, "Fir");
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 99, name, sizeof name), 0);
    EXPECT_STREQ(name, "");

    // A file of only invalid lines leaves the list as it was.
    s.Write("0,Zero\r\n");
    DataGetUserList(nullptr, s.dds);
    EXPECT_EQ(s.dds->nUsers, 3);
}

TEST(UserList, AppendedNamesStayOneFieldAndReadBack) {
    UserSession s;
    s.Write("1,Old"); // a last line without its line end
    const char* names[] = {"Plain Name", "Lee, Jr", "Say \"hi\"", "Two\r\nLines"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(AppendUserLine(nullptr, s.File().c_str(), 40 + i, names[i]), 0);
    EXPECT_EQ(ReadBytes(s.File()), "1,Old\r\n40,Plain Name\r\n41,\"Lee, Jr\"\r\n42,\"Say \"\"hi\"\"\"\r\n"
                                   "43,\"Two\r\nLines\"\r\n");
    DataGetUserList(nullptr, s.dds);
    EXPECT_EQ(Names(s.dds), "1=Old;40=Plain Name;41=Lee, Jr;42=Say \"hi\";43=Two\r\nLines;");
    // A missing file is created.
    DeleteFileA(s.File().c_str());
    ASSERT_EQ(AppendUserLine(nullptr, s.File().c_str(), 7, "New"), 0);
    EXPECT_EQ(ReadBytes(s.File()), "7,New\r\n");
}
