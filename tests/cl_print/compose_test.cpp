// Page-line composer: tags, escapes, margins, line limits and splitting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cl/print/pr_compose.h"
#include "cl/run/set_formats.h"

namespace {

// A composer set up for text output 60 places wide, with its formats, tags and collected messages.
// The PrCompose points back at members of this object and at the object itself, so a Composer must
// not be copied or moved.
struct Composer {
    std::unique_ptr<PrCompose> c = std::make_unique<PrCompose>();
    // Zeros leave the options off. A test switches one on at its FMT number less one, as those
    // numbers count from 1.
    int16_t formats[220] = {};
    PrTagContext tags;
    std::vector<std::pair<int, std::string>> messages;

    Composer() {
        *c = PrCompose{};
        c->formats = formats;
        c->tags = &tags;
        c->width = 60;
        c->outMode = PR_OUT_TEXT;
        // The lambda captures nothing, so it finds its Composer again through the owner pointer
        // set below.
        c->message = [](void* owner, int n, const char* text) {
            static_cast<Composer*>(owner)->messages.emplace_back(n, text);
        };
        c->messageOwner = this;
        PR_ComposeReset(c.get());
    }
    std::wstring Line(int i) {
        wchar_t buf[PR_TEXT];
        PR_LineText(c.get(), i, buf, PR_TEXT);
        return buf;
    }
    // Composes one text from a clean start and returns its first line only; further lines are read
    // with Line. Messages, width and formats carry over from call to call.
    std::wstring One(const wchar_t* text) {
        PR_ComposeReset(c.get());
        PR_ComposeText(c.get(), text, -1, 0, 0);
        return Line(0);
    }
};

TEST(Composer, InsertingTags) {
    Composer k;
    // Ten characters let the three identification tags be told apart: TID takes six, TBLID eight
    // and the long form all ten.
    strcpy(k.tags.ident, "ABCDEFGHIJ");
    // The weekday is worked out from this date: 14 December 2026 is a Monday.
    strcpy(k.tags.date, "2026:12:14");
    strcpy(k.tags.time, "20:35:07");
    struct {
        const wchar_t* text;
        const wchar_t* line;
    } cases[] = {
        {L"Page <&PAG>", L"Page 1"},
        {L"<&TID>", L"ABCDEF"},
        {L"<&TABLEIDENTIFICATION>", L"ABCDEFGHIJ"},
        {L"<&TBLID>", L"ABCDEFGH"},
        {L"<&DD>/<&MM>/<&YY> <&HH>:<&NN>:<&SS>", L"14/12/26 20:35:07"},
        {L"<&YEAR> <&MONTH>", L"2026 December"},
        {L"<&WEEKDAY>", L"Monday"},
        {L"Table <&CONTINUATION>", L"Table"},
        {L"<<JR>", L"<JR>"},
        {L"`<JR>", L"<JR>"},
        {L"a<&L>b", L"ab"},
    };
    for (auto& c : cases)
        EXPECT_EQ(k.One(c.text), c.line) << (const wchar_t*)c.text;
    // This looks at the last case, where <&L> vanished from the text without setting a
    // justification.
    EXPECT_EQ(k.c->line[0].just, PR_JUST_NONE);
    // Until here continuation was 0, so the tag gave nothing and even the space before it was
    // dropped.
    k.c->continuation = 1;
    EXPECT_EQ(k.One(L"<&CONTINUATION>"), L"(continuation)");
    EXPECT_EQ(k.One(L"<&CONTINUATION=(cont`>d)>"), L"(cont>d)");
    k.tags.horizontalPart = 25;
    EXPECT_EQ(k.One(L"<&TPHID>"), L"z");
    // Parts count from 0 with "a" as the digit zero, so 25 is "z" and 26 is 1 * 26 + 0, "ba" and
    // not "aa".
    k.tags.horizontalPart = 26;
    EXPECT_EQ(k.One(L"<&TPHID>"), L"ba");
    EXPECT_TRUE(k.messages.empty());
}

TEST(Composer, JustificationMarginsAndUnknownTags) {
    Composer k;
    k.One(L"Right<JR><J+>");
    EXPECT_EQ(k.c->line[0].just, PR_JUST_RIGHT);
    EXPECT_EQ(k.c->line[0].join, 1);
    k.One(L"<MLW10>x");
    EXPECT_EQ(k.c->line[0].left, 50) << "MLW10 is the width less 10, not ML";
    k.One(L"<ML 7><MR-0>x");
    EXPECT_EQ(k.c->line[0].left, 7);
    k.c->ignoreMargins = 1;
    k.One(L"<ML7>x");
    EXPECT_EQ(k.c->line[0].left, 0);
    // An unknown tag is printed as it stands and reported with message 419, whose text starts
    // after the "<".
    EXPECT_EQ(k.One(L"a<XYZ>b"), L"a<XYZ>b");
    ASSERT_EQ(k.messages.size(), 1u);
    EXPECT_EQ(k.messages[0].first, 419);
    EXPECT_EQ(k.messages[0].second, "XYZ>");
    EXPECT_EQ(k.One(L"<JR x"), L"<JR x");
    EXPECT_EQ(k.messages.back().second, "<..");
}

TEST(Composer, UnderlineSwitchAndWideCharacters) {
    Composer k;
    k.formats[FMT_UAU - 1] = 1;
    k.One(L"a_bc_d");
    EXPECT_EQ(k.Line(0), L"abcd");
    // The start counts from 1 and attr from 0. The underscores are gone from the text, and only
    // "b" and "c" between them carry the underline, -1.
    int s = k.c->line[0].start - 1;
    EXPECT_EQ(k.c->attr[s], 0);
    EXPECT_EQ(k.c->attr[s + 1], -1);
    EXPECT_EQ(k.c->attr[s + 2], -1);
    EXPECT_EQ(k.c->attr[s + 3], 0);
    k.One(L"\x4E00x");
    // The ideograph takes two places, the second filled with a zero-width character, so with "x"
    // the length is 3.
    EXPECT_EQ(k.c->line[0].length, 3);
    EXPECT_EQ(k.c->text[k.c->line[0].start], (wchar_t)0x200B);
}

TEST(Composer, SixtyLinesAtMost) {
    Composer k;
    for (int i = 0; i < 61; ++i)
        PR_ComposeText(k.c.get(), L"line", -1, 0, 0);
    EXPECT_EQ(k.c->nLines, 60);
    ASSERT_EQ(k.messages.size(), 1u);
    EXPECT_EQ(k.messages[0], std::make_pair(428, std::string(">60 lines")));
}

TEST(Composer, SplittingToWidth) {
    Composer k;
    k.c->width = 12;
    // "alpha beta" takes 10 places and " gamma" would make it 16, over the 12 allowed.
    k.One(L"alpha beta gamma delta");
    ASSERT_EQ(k.c->nLines, 2);
    EXPECT_EQ(k.Line(0), L"alpha beta");
    EXPECT_EQ(k.Line(1), L"gamma delta");
    // A repeated character is cut to the width.
    k.One(L"--------------------");
    EXPECT_EQ(k.c->nLines, 1);
    EXPECT_EQ(k.Line(0), L"------------");
    // Warning 429 only with WST.
    k.formats[FMT_WST - 1] = 1;
    k.One(L"alpha beta gamma delta");
    EXPECT_EQ(k.messages.back().first, 429);
    // Pieces come out even: a short last piece is avoided.
    k.c->width = 10;
    k.formats[FMT_WST - 1] = 0;
    // Filling the first line would give "aaaa bbbb" (9 places) and leave "cc" alone, so the break
    // comes one word earlier.
    k.One(L"aaaa bbbb cc");
    ASSERT_EQ(k.c->nLines, 2);
    EXPECT_EQ(k.Line(0), L"aaaa");
    EXPECT_EQ(k.Line(1), L"bbbb cc");
}

} // namespace
