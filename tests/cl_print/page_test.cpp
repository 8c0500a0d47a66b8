// Page buffer and print styles of the tables file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cl/print/pr_print.h"
#include "cl_run/cl_run_fixture.h"

namespace {

// Checks the page buffer by emitting lines into it and comparing the bytes of the tables file.
// Page links a PrComm to a compose buffer and to one part of width 40. Emit composes one text from
// a reset buffer and puts it on the page. Bytes comes last, since it runs PR_OpenPrintFile and
// RunKeepOutputs before it reads the file back.
struct Page {
    CurrentRun run{1};
    ClScratch dir{"page"};
    std::unique_ptr<PrComm> pc = std::make_unique<PrComm>();
    std::unique_ptr<PrCompose> c = std::make_unique<PrCompose>();
    PrPart part{};

    explicit Page(char style, int firstPage = 0) {
        pc->run = run.get();
        pc->style = style;
        pc->firstPageGiven = firstPage;
        pc->outMode = PR_OUT_TEXT;
        pc->hTables = pc->hContents = pc->hIndex = INVALID_HANDLE_VALUE;
        strcpy(pc->szTables, dir.Path("t Tables.txt").c_str());
        pc->compose = c.get();
        *c = PrCompose{};
        c->formats = part.fmt;
        c->width = 40;
        c->outMode = PR_OUT_TEXT;
        part.width = 40;
        PR_ClearPage(pc.get());
        PR_ComposeReset(c.get());
    }
    void Emit(const wchar_t* text) {
        PR_ComposeReset(c.get());
        PR_ComposeText(c.get(), text, -1, 0, 0);
        PR_EmitLine(pc.get(), &part, 0, 99, 40, 1);
    }
    std::string Bytes() {
        PR_OpenPrintFile(pc.get(), 0);
        RunKeepOutputs(pc->run);
        std::string b = ReadFileBytes(dir.Path("t Tables.txt"));
        if (b.compare(0, 3, "\xEF\xBB\xBF") == 0) b.erase(0, 3);
        return b;
    }
};

TEST(PrintStyles, PageStartLinesAndUnderlines) {
    struct {
        char style;
        int firstPage;
        const char* bytes;
    } cases[] = {
        {'S', 0, "\f\r\nab\r__\r\nx\r\n\r\n"},
        {'F', 0, "1\r\n ab\r\n+__\r\n x\r\n \r\n"},
        {'N', 0, "ab\r\nx\r\n\r\n"},
        {'S', 1, "ab\r__\r\nx\r\n\r\n"},
    };
    for (auto& k : cases) {
        Page p(k.style, k.firstPage);
        // Format numbers count from 1 and fmt from 0, hence the - 1.
        p.part.fmt[FMT_UAU - 1] = 1;
        p.Emit(L"_ab_");
        p.Emit(L"x");
        PR_WriteBlankLine(p.pc.get(), &p.part);
        EXPECT_EQ(p.Bytes(), k.bytes) << k.style << k.firstPage;
        // Three text lines went out, so line is 3: the page start and the overprinted underlines
        // are not counted.
        EXPECT_EQ(p.pc->line, 3);
    }
}

TEST(PageBuffer, JoinedLinesJustificationAndMargin) {
    Page p('N');
    p.part.fmt[FMT_IBM - 1] = 2;
    p.Emit(L"Left<J+>");
    p.Emit(L"Right<JR>");
    p.Emit(L"mid<JC>");
    EXPECT_EQ(p.Bytes(), "  Left                               Right\r\n"
                         "                    mid\r\n");
}

TEST(PageBuffer, UnderlinedBlanksAtTheEndAreKept) {
    Page p('S');
    // Index 1 is the first print column: the letter stands there, and column 3 has only its
    // underline mark. The line must still run three places, and the overprint skips two before its
    // underscore.
    p.pc->page[1] = L'a';
    p.pc->pageAttr[3] = 1;
    PR_FlushPage(p.pc.get(), &p.part);
    EXPECT_EQ(p.Bytes(), "\f\r\na  \r  _\r\n");
}

} // namespace
