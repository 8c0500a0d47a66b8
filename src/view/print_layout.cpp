// Laying out a text file on printed pages.
#include "view/print_layout.h"

#include <cstring>

// Decides where the lines of a text go on paper, without drawing anything. TextLineStarts finds
// the lines, PrintSplitLine cuts one into blocks, and PrintBlockFont and PrintBlockX give a block
// its font and left edge. PageComposer is asked once per line, in order, and keeps the page, line
// and height between calls. When it reports OVERFLOW, the caller gets an answer and passes it to
// Overflow before the next line.
void PrintSplitLine(PrintLineBlocks* b, const wchar_t* line, int length) {
    if (length > PRINT_LINE_MAX) length = PRINT_LINE_MAX;
    if (length < 0) length = 0;
    int textLen = length;
    const wchar_t* overlay = nullptr;
    int overlayLen = 0;
    for (int i = 0; i < length; ++i) {
        if (line[i] == L'\r') {
            textLen = i;
            overlay = line + i + 1;
            overlayLen = length - i - 1;
            break;
        }
    }
    memcpy(b->text, line, textLen * sizeof(wchar_t));
    b->text[textLen] = 0;
    b->count = 0;
    // The overlay is matched by column: in "Name" CR "____" all four letters are underlined.
    auto under = [&](int i) { return overlay != nullptr && i < overlayLen && overlay[i] == L'_'; };
    bool inBlock = false, full = false;
    auto start = [&](int i, bool underlined) {
        if (b->count == PRINT_BLOCKS) {
            full = true; // the last block takes the rest of the line
            return;
        }
        b->start[b->count] = i;
        b->length[b->count] = 0;
        b->underlined[b->count] = underlined ? 1 : 0;
        b->count++;
        inBlock = true;
    };
    for (int i = 0; i < textLen; ++i) {
        wchar_t c = b->text[i];
        bool u = under(i);
        // An underscore over an underscore would show twice, so the text keeps a blank and the
        // block's underline mark stands for it. This comes before the test of full so that the
        // tail of an overlong line is treated alike.
        if (u && c == L'_') b->text[i] = L' ';
        if (full) continue;
        if (!inBlock) {
            if (u)
                start(i, true);
            else if (c != L' ')
                start(i, false);
        } else {
            bool blockUnder = b->underlined[b->count - 1] != 0;
            if (c == L'|' || c == L'%') {
                start(i, u);
            } else if (u) {
                // Underlining that begins inside a plain block cuts it here.
                if (!blockUnder) start(i, true);
            } else if (c == L' ' && i + 1 < textLen && b->text[i + 1] == L' ') {
                // Two blanks end a block, one does not: "ab  cd" gives blocks at 0 and 4 of length
                // 2, "a b" one block of length 3.
                inBlock = false;
                continue;
            } else if (blockUnder) {
                // The block after an underlined one starts at once, even on a single blank, so the
                // blank is kept.
                start(i, false);
            }
        }
        if (inBlock && !full) b->length[b->count - 1] = i + 1 - b->start[b->count - 1];
    }
    if (full) b->length[PRINT_BLOCKS - 1] = textLen - b->start[PRINT_BLOCKS - 1];
}

std::vector<int32_t> TextLineStarts(const wchar_t* text, int length) {
    std::vector<int32_t> starts;
    starts.reserve(1000);
    int i = 0;
    while (i < length) {
        starts.push_back(i);
        // A lone carriage return does not end a line, since PrintSplitLine needs it to find the
        // underlining.
        while (i < length && !(text[i] == L'\r' && i + 1 < length && text[i + 1] == L'\n'))
            ++i;
        if (i < length) i += 2;
    }
    // The closing entry bounds the last line, so there is one entry more than lines: "a" CR LF "b"
    // gives 0, 3, 4.
    starts.push_back(length);
    return starts;
}

int PrintTextStart(const wchar_t* text, int length) {
    if (length <= 260 || wcsncmp(text, L"PRS=", 4) != 0) return 0;
    for (int i = 0; i + 1 < length; ++i)
        if (text[i] == L'\r' && text[i + 1] == L'\n') return i + 2;
    // The first line is the whole text, so nothing is left to print.
    return length;
}

// Pages of the geometry, printing those from firstPage to lastPage.
PageComposer::PageComposer(const PrintGeometry& g, int firstPage, int lastPage)
    : g_(g), first_(firstPage), last_(lastPage) {}

// Starts a new sheet at its first line.
PageComposer::Step PageComposer::NewSheet() {
    Step s{PRINT, true, page_, 1, 0};
    // The page number stays: a sheet started by an overflow continues the same page.
    lineOnPage_ = 1;
    y_ = g_.linePos[1];
    s.y = y_;
    pageOpen_ = true;
    return s;
}

// The place of the next line: skipped, stopped, on a new sheet, overflowing or printed.
PageComposer::Step PageComposer::Next(bool startsPage) {
    if (startsPage) page_++;
    if (page_ < first_) return Step{SKIP, false, page_, 0, 0};
    if (page_ > last_) return Step{STOP, false, page_, 0, 0};
    if (startsPage || !pageOpen_) return NewSheet();
    lineOnPage_++;
    y_ = lineOnPage_ <= g_.linesPerPage ? g_.linePos[lineOnPage_] : y_ + g_.lineHeight;
    if (y_ > g_.deviceHeight - g_.bottom) {
        if (answer_ == 'N') return Step{DROP, false, page_, lineOnPage_, y_};
        if (answer_ == 'Y') return NewSheet();
        return Step{OVERFLOW, false, page_, lineOnPage_, y_};
    }
    return Step{PRINT, false, page_, lineOnPage_, y_};
}

// The operator's answer to an overflowing page: Y a new sheet, otherwise the rest dropped.
PageComposer::Step PageComposer::Overflow(char answer) {
    // The answer holds for later pages too. Anything but Y or N drops this line only, and the next
    // one asks again.
    answer_ = answer;
    if (answer == 'Y') return NewSheet();
    return Step{DROP, false, page_, lineOnPage_, y_};
}

// Between 100 and 500 a block 200 wide goes to 100, 200 or 300 for left, centre and right. The
// current x is applied last, so avoiding overlap outranks the right limit.
int PrintBlockX(int alignment, int left, int right, int width, int rightLimit, int currentX) {
    int x;
    if (alignment < 0)
        x = left;
    else if (alignment == 0)
        x = left + (right - width - left) / 2;
    else
        x = right - width;
    if (x + width > rightLimit) x = rightLimit - width;
    return x > currentX ? x : currentX;
}

int PrintBlockFont(const PrintStyle& style, const bool usable[PRS_EXTRA_FONTS], int lineOnPage, int j,
                   int startColumn, int* alignment) {
    int font = -1;
    *alignment = startColumn == 0 ? -1 : 0;
    // The loop runs on after a match, so where ranges overlap the last usable extra font wins.
    for (int k = 0; k < PRS_EXTRA_FONTS; ++k) {
        const PrsExtraFont& e = style.extra[k];
        if (style.area.extraFontLength[k] <= 0 || !usable[k]) continue;
        if (e.firstLine <= lineOnPage && lineOnPage <= e.lastLine && e.firstBlock <= j && j <= e.lastBlock) {
            font = k;
            *alignment = e.alignment;
        }
    }
    return font;
}

bool PrintIsDashBlock(const wchar_t* text, int length) {
    if (length <= 2) return false;
    for (int i = 0; i < length; ++i)
        if (text[i] != L'-') return false;
    return true;
}
