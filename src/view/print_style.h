// Print styles: the .prs file layout, its reader and writer, and the page geometry of a style on a printer.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
// One extra font's settings (8 signed 16-bit words).
struct PrsExtraFont {
    int16_t size;        // tenths of a point
    int16_t firstLine;   // first page line (from 1)
    int16_t lastLine;    // last page line
    int16_t firstBlock;  // first text block (from 1)
    int16_t lastBlock;   // last text block
    int16_t alignment;   // < 0 left, 0 centred, > 0 right
    int16_t lineHeight;  // printer pixels
    int16_t lineSpacing; // thousandths
};
static_assert(sizeof(PrsExtraFont) == 16);

// The style area: file offsets 18 to 391, read and written as one block.
struct PrsStyleArea {
    int16_t spacesPerLine;       // 18
    int16_t linesPerPage;        // 20
    int16_t topMargin;           // 22, thousandths of an inch
    int16_t bottomMargin;        // 24
    int16_t leftMargin;          // 26
    int16_t rightMargin;         // 28
    int16_t borderWanted;        // 30
    int16_t roundedBorder;       // 32
    int16_t borderWidth;         // 34
    int16_t borderTop;           // 36
    int16_t borderBottom;        // 38
    int16_t borderLeft;          // 40
    int16_t borderRight;         // 42
    int16_t roundWidth;          // 44
    int16_t roundHeight;         // 46
    int16_t dashWidth;           // 48, printer pixels
    int16_t underline;           // 50
    int16_t bold;                // 52
    int16_t italic;              // 54
    int16_t printLogo;           // 56
    int16_t logoLeft;            // 58
    int16_t logoTop;             // 60
    int16_t logoWidth;           // 62
    int16_t logoHeight;          // 64
    int16_t fontSize;            // 66, tenths of a point
    int16_t reserved1;           // 68
    int16_t devModeLength;       // 70
    int16_t devNamesLength;      // 72
    int16_t mainFontLength;      // 74
    char logoFile[260];          // 76
    char logoBitmap[31];         // 336
    char reserved2;              // 367
    int16_t lineSpacing;         // 368, thousandths
    int16_t extraFontLength[10]; // 370
    int16_t charSpacing;         // 390, thousandths
};
static_assert(sizeof(PrsStyleArea) == 374);
static_assert(offsetof(PrsStyleArea, topMargin) == 22 - 18);
static_assert(offsetof(PrsStyleArea, dashWidth) == 48 - 18);
static_assert(offsetof(PrsStyleArea, fontSize) == 66 - 18);
static_assert(offsetof(PrsStyleArea, devModeLength) == 70 - 18);
static_assert(offsetof(PrsStyleArea, mainFontLength) == 74 - 18);
static_assert(offsetof(PrsStyleArea, logoFile) == 76 - 18);
static_assert(offsetof(PrsStyleArea, logoBitmap) == 336 - 18);
static_assert(offsetof(PrsStyleArea, lineSpacing) == 368 - 18);
static_assert(offsetof(PrsStyleArea, extraFontLength) == 370 - 18);
static_assert(offsetof(PrsStyleArea, charSpacing) == 390 - 18);

// The file header: tag, layout and (A3, A4) the area length.
struct PrsHeader {
    char tag[10];   // "ZAR Style "
    char layout[6]; // "A4    "
    int16_t areaLength;
};
static_assert(sizeof(PrsHeader) == 18);
static_assert(offsetof(PrsHeader, areaLength) == 16);
#pragma pack(pop)

// A font description as stored: 60 bytes with a single-byte face name.
static_assert(sizeof(LOGFONTA) == 60);
static_assert(offsetof(LOGFONTA, lfFaceName) == 28);

enum : int {
    PRS_AREA_LENGTH = 374,
    PRS_FIXED_LENGTH = 392, // header and area
    PRS_FONT_LENGTH = 60,
    PRS_EXTRA_FONTS = 10,
    PRS_A2_AREA = 349,
    PRS_A3_SHIFT_AT = 349, // A3: the 24 area bytes from here sit one byte early
    PRS_FIELD_MAX = 32767, // largest value a style field holds
};

// A style as the dialogs and printing keep it.
struct PrintStyle {
    PrsStyleArea area;
    PrsExtraFont extra[PRS_EXTRA_FONTS];
    LOGFONTA mainFont;
    LOGFONTA extraFont[PRS_EXTRA_FONTS];
    std::vector<uint8_t> devNames; // DEVNAMES as the print setup returned it
    std::vector<uint8_t> devMode;  // DEVMODEA as the print setup returned it
};

// A new style's defaults (the font description is left to the caller).
void PrintStyleDefaults(PrintStyle* style);

enum PrsReadResult : int {
    PRS_OK = 0,
    PRS_NOT_STYLE = 1,  // no "ZAR Style " tag
    PRS_OLD_LAYOUT = 2, // a layout this reader does not take
    PRS_BROKEN = 3,     // lengths or blocks that do not fit the file or each other
};

// Parses a style file's bytes. oldLayouts: A2 and A3 are taken too (the dialog's Open); else only A4.
// An area longer than 374 bytes has its excess skipped. A length past the file's end, a negative or
// odd font length, a DEVMODE whose size and driver extra pass its block, DEVNAMES offsets outside
// their block and a face name without its terminator give PRS_BROKEN.
PrsReadResult PrsParse(const uint8_t* data, size_t size, bool oldLayouts, PrintStyle* out);
// Reads and parses a file; PRS_NOT_STYLE also when the file cannot be read (readFailed set).
PrsReadResult PrsReadFile(const char* path, bool oldLayouts, PrintStyle* out, bool* readFailed);

// The bytes Save writes: A4 header, area (lengths set from the blocks), blocks, main font, extra fonts.
// Empty when a block is too long for its 16-bit length.
std::vector<uint8_t> PrsBuild(const PrintStyle& style);
// Writes the bytes to a file beside the path and replaces the path with it once complete. 0 or the
// system error.
DWORD PrsWriteFile(const char* path, const std::vector<uint8_t>& bytes);

// Reads a decimal number: optional blanks, one sign, digits with at most one point.
double ParseDecimal(const char* text);
// A spacing typed in the spacing dialog: above 0.01, below 100 and within a style field. Thousandths.
bool SpacingFromText(const char* text, int16_t* thousandths);
// A number typed into a 16-bit style field (read unsigned): false when it does not fit.
bool StyleFieldFromText(const char* text, int16_t* value);

// Page geometry.
struct PrintGeometry {
    int horzRes = 0, vertRes = 0; // pixels per inch
    int deviceWidth = 0, deviceHeight = 0;
    int top = 0, bottom = 0, left = 0, right = 0; // margins in pixels
    int printableHeight = 0, printableWidth = 0;  // thousandths
    int pageHeight = 0, pageWidth = 0;            // thousandths
    int lineHeight = 0, charWidth = 0;            // pixels
    int spacesPerLine = 0, linesPerPage = 0;
    int linePos[201] = {}; // [i]: bottom of page line i (from 1)
};

// A margin in thousandths of an inch as printer pixels (rounded, plus one).
int MarginPixels(int thousandths, int resolution);
// Margins and printable sizes from the device's resolution and size.
void PrintPageMetrics(const PrsStyleArea& area, int horzRes, int vertRes, int deviceWidth, int deviceHeight,
                      PrintGeometry* g);
// Line height and character width from the main font's metrics.
void PrintFontSizes(const PrsStyleArea& area, int charHeight, int externalLeading, int digitsWidth,
                    int averageWidth, PrintGeometry* g);
// Spaces per line, lines per page and line positions; extra fonts in use widen their lines.
void PrintPageLines(const PrintStyle& style, PrintGeometry* g);
// Font height for a size in tenths of a point at a resolution.
int FontHeightFor(int tenths, int resolution);
