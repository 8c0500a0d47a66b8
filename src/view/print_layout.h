// Laying out a text file on printed pages: lines cut into text blocks, page and sheet breaks, where
// each block goes.
#pragma once
#include <cstdint>
#include <vector>

#include "view/print_style.h"

enum : int {
    PRINT_LINE_MAX = 2000, // characters of a line that are printed
    PRINT_BLOCKS = 80,     // text blocks a line holds; the last takes the rest of the line
};

// One line cut into text blocks.
struct PrintLineBlocks {
    wchar_t text[PRINT_LINE_MAX + 1]; // the line up to a carriage return; underlined underscores blank
    int32_t count;
    int32_t start[PRINT_BLOCKS];
    int32_t length[PRINT_BLOCKS];
    uint8_t underlined[PRINT_BLOCKS];
};

// Splits a line: blocks start at a non-blank after two blanks, at "|" and "%", and where underlining
// under the text (after a carriage return) begins or ends.
void PrintSplitLine(PrintLineBlocks* b, const wchar_t* line, int length);

// Line starts of a text: offsets of each line's first character, then the text's length. A final line
// without CR LF is a line too.
std::vector<int32_t> TextLineStarts(const wchar_t* text, int length);
// Where printing starts: after a "PRS=" first line of a text longer than 260 characters, else 0.
int PrintTextStart(const wchar_t* text, int length);

// Steps through the lines of a print, deciding pages and sheets.
class PageComposer {
  public:
    enum Action {
        SKIP,     // before the first page: not printed (page shown when it changed)
        STOP,     // past the last page: the print ends normally
        PRINT,    // print at y; newSheet: finish the open page and start one first
        OVERFLOW, // the page is full and no answer yet: call Overflow with the answer
        DROP,     // the page is full and the answer was No
    };
    struct Step {
        Action action;
        bool newSheet;
        int page;
        int lineOnPage;
        int y;
    };
    PageComposer(const PrintGeometry& g, int firstPage, int lastPage);
    // The next line; startsPage when it begins with a form feed or is the first line.
    Step Next(bool startsPage);
    // The answer to the overflow question: 'Y' a new sheet for this page, 'N' drop full pages' lines.
    Step Overflow(char answer);
    bool PageOpen() const { return pageOpen_; }

  private:
    Step NewSheet();
    const PrintGeometry& g_;
    int first_, last_;
    int page_ = 0;
    int lineOnPage_ = 0;
    int y_ = 0;
    bool pageOpen_ = false;
    char answer_ = 0;
};

// Left edge of a block of text placed by its alignment within [left, right), kept inside the printable
// width and never before the current x.
int PrintBlockX(int alignment, int left, int right, int width, int rightLimit, int currentX);
// The font and alignment of block j (from 1) on a page line: -1 for the main font, else the extra font.
int PrintBlockFont(const PrintStyle& style, const bool usable[PRS_EXTRA_FONTS], int lineOnPage, int j,
                   int startColumn, int* alignment);
// A run of more than two dashes and nothing else.
bool PrintIsDashBlock(const wchar_t* text, int length);
