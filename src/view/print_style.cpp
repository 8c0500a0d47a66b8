// Print styles: .prs reading and writing, and page geometry.
#include "view/print_style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Rounds half up to a whole number.
int Round(double v) {
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    return (int)std::floor(v + 0.5);
}

// A 16-bit length at the given file offset.
int16_t Word(const uint8_t* p) {
    int16_t v;
    // Copying the bytes avoids a misaligned read, as the file offset need not suit an int16_t.
    memcpy(&v, p, 2);
    return v;
}

// The printer names block holds together: its three names inside it, each ended.
bool DevNamesSound(const std::vector<uint8_t>& b) {
    if (b.size() < sizeof(DEVNAMES)) return false;
    DEVNAMES dn;
    memcpy(&dn, b.data(), sizeof dn);
    for (WORD off : {dn.wDriverOffset, dn.wDeviceOffset, dn.wOutputOffset}) {
        // An offset inside the DEVNAMES header would take the offsets themselves for text.
        if (off < sizeof(DEVNAMES) || off >= b.size()) return false;
        // The terminator must lie within the block, or a reader of the name would run past its
        // end.
        if (memchr(b.data() + off, 0, b.size() - off) == nullptr) return false;
    }
    return true;
}

// The printer mode block holds together: its sizes inside it, the device name ended.
bool DevModeSound(const std::vector<uint8_t>& b) {
    // The shortest block accepted reaches to the end of dmFields, which tells which settings are
    // valid.
    if (b.size() < offsetof(DEVMODEA, dmFields) + sizeof(DWORD)) return false;
    DEVMODEA dm;
    memset(&dm, 0, sizeof dm);
    // A block may be shorter or longer than this DEVMODEA; what it lacks stays zero, and the
    // driver's extra bytes are not needed here.
    memcpy(&dm, b.data(), std::min(b.size(), sizeof dm));
    if (dm.dmSize < offsetof(DEVMODEA, dmFields) + sizeof(DWORD)) return false;
    // The driver's private data follows the public part, so both sizes together must fit in the
    // block.
    if ((size_t)dm.dmSize + dm.dmDriverExtra > b.size()) return false;
    return memchr(dm.dmDeviceName, 0, sizeof dm.dmDeviceName) != nullptr;
}

// The font's face name is ended within its field.
bool FaceSound(const LOGFONTA& f) {
    return memchr(f.lfFaceName, 0, sizeof f.lfFaceName) != nullptr;
}

} // namespace

// Sets the area and the extra font ranges but leaves the fonts and printer blocks as they are.
// Margins are in thousandths of an inch, the font size in tenths of a point and the spacings in
// thousandths: 50 is 0.05 inch, 100 is 10 points, 1000 is single spacing.
void PrintStyleDefaults(PrintStyle* s) {
    memset(&s->area, 0, sizeof s->area);
    memset(s->extra, 0, sizeof s->extra);
    PrsStyleArea& a = s->area;
    a.topMargin = a.bottomMargin = a.leftMargin = a.rightMargin = 50;
    a.roundedBorder = 1;
    a.borderWidth = 10;
    a.roundWidth = a.roundHeight = 100;
    a.dashWidth = 3;
    a.underline = 1;
    a.logoWidth = a.logoHeight = 200;
    a.fontSize = 100;
    a.lineSpacing = 1000;
    a.charSpacing = 1000;
}

PrsReadResult PrsParse(const uint8_t* data, size_t size, bool oldLayouts, PrintStyle* out) {
    // The header is 16 bytes, ten of tag and six of layout name.
    if (size < 16 || memcmp(data, "ZAR Style ", 10) != 0) return PRS_NOT_STYLE;
    const char* layout = (const char*)data + 10;
    bool a4 = memcmp(layout, "A4    ", 6) == 0;
    bool a3 = oldLayouts && memcmp(layout, "A3    ", 6) == 0;
    bool a2 = oldLayouts && memcmp(layout, "A2    ", 6) == 0;
    // Without oldLayouts, A2 and A3 end here too, so a caller can tell an older style from a file
    // that is no style.
    if (!a4 && !a3 && !a2) return PRS_OLD_LAYOUT;

    // Everything is read into a local style, so a failure at any point leaves *out untouched.
    PrintStyle s;
    memset(&s.area, 0, sizeof s.area);
    memset(s.extra, 0, sizeof s.extra);
    memset(&s.mainFont, 0, sizeof s.mainFont);
    memset(s.extraFont, 0, sizeof s.extraFont);
    // These stand when the stored area is too short to contain the spacings; zero would collapse
    // lines and characters.
    s.area.lineSpacing = 1000;
    s.area.charSpacing = 1000;
    size_t pos = 16;
    uint8_t* area = (uint8_t*)&s.area;
    if (a2) {
        // An A2 area has a fixed size and no length word before it.
        if (size < pos + PRS_A2_AREA) return PRS_BROKEN;
        memcpy(area, data + pos, PRS_A2_AREA);
        pos += PRS_A2_AREA;
        // Set again after the copy, which may have written over these fields. With the extra font
        // lengths at zero, no extra fonts are read below.
        s.area.lineSpacing = 1000;
        s.area.charSpacing = 1000;
        memset(s.area.extraFontLength, 0, sizeof s.area.extraFontLength);
    } else {
        if (size < 18) return PRS_BROKEN;
        int length = Word(data + 16);
        pos = 18;
        if (length < 0 || size < pos + length) return PRS_BROKEN;
        // A longer area is cut to the known fields; a shorter one leaves the rest at the values
        // set above.
        memcpy(area, data + pos, std::min(length, (int)PRS_AREA_LENGTH));
        pos += length; // an area longer than this reader's is skipped
        if (a3) {
            // An A3 area lacks one byte at this place. The 24 bytes from there move up by one and
            // the gap becomes zero, so the fields line up with the present layout. Source and
            // target overlap, hence memmove.
            memmove(area + PRS_A3_SHIFT_AT + 1, area + PRS_A3_SHIFT_AT, 24);
            area[PRS_A3_SHIFT_AT] = 0;
        }
    }
    PrsStyleArea& a = s.area;
    // Takes the next length bytes and moves pos past them. Since pos never exceeds size, the
    // subtraction cannot wrap; a negative length is refused before it is converted.
    auto block = [&](int length, std::vector<uint8_t>* v) {
        if (length < 0 || size - pos < (size_t)length) return false;
        v->assign(data + pos, data + pos + length);
        pos += length;
        return true;
    };
    // The parts follow in the order PrsBuild writes them: names, mode, main font, then the extra
    // fonts. Each starts where the last ended, so the order of reading is fixed.
    if (!block(a.devNamesLength, &s.devNames) || !block(a.devModeLength, &s.devMode)) return PRS_BROKEN;
    // An empty block is allowed, for a style saved without a printer.
    if (!s.devNames.empty() && !DevNamesSound(s.devNames)) return PRS_BROKEN;
    if (!s.devMode.empty() && !DevModeSound(s.devMode)) return PRS_BROKEN;
    if (a.mainFontLength != PRS_FONT_LENGTH || size - pos < PRS_FONT_LENGTH) return PRS_BROKEN;
    memcpy(&s.mainFont, data + pos, PRS_FONT_LENGTH);
    pos += PRS_FONT_LENGTH;
    if (!FaceSound(s.mainFont)) return PRS_BROKEN;
    for (int i = 0; i < PRS_EXTRA_FONTS; ++i) {
        int length = a.extraFontLength[i];
        // An unused extra font takes no room in the file.
        if (length == 0) continue;
        // Each used one is 16 bytes of range and placement data followed by its font.
        if (length != PRS_FONT_LENGTH || size - pos < 16 + (size_t)PRS_FONT_LENGTH) return PRS_BROKEN;
        memcpy(&s.extra[i], data + pos, 16);
        memcpy(&s.extraFont[i], data + pos + 16, PRS_FONT_LENGTH);
        pos += 16 + PRS_FONT_LENGTH;
        if (!FaceSound(s.extraFont[i])) return PRS_BROKEN;
    }
    // The logo texts come straight from the file, so an end is forced before they are read as
    // strings.
    a.logoFile[sizeof a.logoFile - 1] = 0;
    a.logoBitmap[sizeof a.logoBitmap - 1] = 0;
    *out = std::move(s);
    return PRS_OK;
}

PrsReadResult PrsReadFile(const char* path, bool oldLayouts, PrintStyle* out, bool* readFailed) {
    *readFailed = true;
    // Until the whole file is in memory *readFailed stays true, and the PRS_NOT_STYLE returned
    // meanwhile only fills the result. Callers test the flag first.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PRS_NOT_STYLE;
    LARGE_INTEGER size;
    std::vector<uint8_t> bytes;
    // Files of 1048576 bytes or more count as unreadable, which bounds the allocation.
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (1 << 20);
    if (ok) {
        bytes.resize((size_t)size.QuadPart);
        DWORD got = 0;
        // An empty file counts as read; PrsParse then refuses it for its size.
        ok = bytes.empty() ||
             (ReadFile(h, bytes.data(), (DWORD)bytes.size(), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(h);
    if (!ok) return PRS_NOT_STYLE;
    *readFailed = false;
    return PrsParse(bytes.data(), bytes.size(), oldLayouts, out);
}

std::vector<uint8_t> PrsBuild(const PrintStyle& style) {
    std::vector<uint8_t> out;
    // The lengths are stored in 16 bits, so larger blocks cannot be written. The empty result is
    // the sign of failure.
    if (style.devNames.size() > PRS_FIELD_MAX || style.devMode.size() > PRS_FIELD_MAX) return out;
    PrsHeader h;
    memcpy(h.tag, "ZAR Style ", 10);
    memcpy(h.layout, "A4    ", 6);
    h.areaLength = PRS_AREA_LENGTH;
    PrsStyleArea a = style.area;
    // The lengths come from the actual blocks, not from the area, which may be out of date; the
    // caller's style is not changed.
    a.devNamesLength = (int16_t)style.devNames.size();
    a.devModeLength = (int16_t)style.devMode.size();
    a.mainFontLength = PRS_FONT_LENGTH;
    // The total must count exactly what put copies below, as put itself does not check for room.
    size_t total = sizeof h + sizeof a + style.devNames.size() + style.devMode.size() + PRS_FONT_LENGTH;
    for (int i = 0; i < PRS_EXTRA_FONTS; ++i)
        if (a.extraFontLength[i] > 0) total += 16 + PRS_FONT_LENGTH;
    out.resize(total);
    size_t at = 0;
    auto put = [&](const void* p, size_t n) {
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (n) memcpy(out.data() + at, p, n);
        at += n;
    };
    put(&h, sizeof h);
    put(&a, sizeof a);
    put(style.devNames.data(), style.devNames.size());
    put(style.devMode.data(), style.devMode.size());
    put(&style.mainFont, PRS_FONT_LENGTH);
    for (int i = 0; i < PRS_EXTRA_FONTS; ++i) {
        if (a.extraFontLength[i] <= 0) continue;
        put(&style.extra[i], 16);
        put(&style.extraFont[i], PRS_FONT_LENGTH);
    }
    return out;
}

// Writes to a neighbouring .new file and renames it over the target at the end, so a failure on
// the way leaves the old style file whole. Returns 0 or a Windows error code.
DWORD PrsWriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    char temp[MAX_PATH + 8];
    snprintf(temp, sizeof temp, "%s.new", path);
    HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD put = 0;
    bool ok = WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr) && put == bytes.size();
    // The flush comes first in the expression so that it runs even after a failed write.
    ok = FlushFileBuffers(h) && ok;
    // The error is fetched before CloseHandle can replace it.
    DWORD err = ok ? 0 : GetLastError();
    CloseHandle(h);
    // The handle was opened without sharing, so it must be closed before the rename.
    if (ok && !MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = GetLastError();
        ok = false;
    }
    if (!ok) {
        DeleteFileA(temp);
        // A short write may set no error code; a general one then keeps the result from looking
        // like success.
        return err ? err : ERROR_WRITE_FAULT;
    }
    return 0;
}

double ParseDecimal(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false, begun = false, point = false;
    double value = 0, scale = 1;
    for (; *p; ++p) {
        char c = *p;
        if (c == '+' || c == '-') {
            // A sign counts only at the start: "5-3" reads as 5.
            if (begun) break;
            negative = c == '-';
            begun = true;
        } else if (c == '.') {
            if (point) break;
            point = true;
            begun = true;
        } else if (c >= '0' && c <= '9') {
            begun = true;
            if (point) {
                // Each digit after the point weighs a tenth of the one before: "1.25" is 1 + 2 *
                // 0.1 + 5 * 0.01. A comma ends the number, so "1,5" gives 1.
                scale /= 10;
                value += (c - '0') * scale;
            } else {
                value = value * 10 + (c - '0');
            }
        } else {
            break; // a blank after the number, or any other character
        }
    }
    return negative ? -value : value;
}

bool SpacingFromText(const char* text, int16_t* thousandths) {
    double v = ParseDecimal(text);
    // Text without a number parses as 0 and is refused here. Both limits are excluded, and
    // *thousandths keeps its value on refusal.
    if (!(v > 0.01) || !(v < 100)) return false;
    // "1.5" becomes 1500.
    int t = (int)(v * 1000 + 0.5);
    if (t > PRS_FIELD_MAX) return false;
    *thousandths = (int16_t)t;
    return true;
}

bool StyleFieldFromText(const char* text, int16_t* value) {
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '+') ++p;
    // A minus sign, a leading point and empty text all fail here.
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Testing after each digit stops long input well before v could overflow.
        if (v > PRS_FIELD_MAX) return false;
    }
    while (*p == ' ')
        ++p;
    // Only blanks may follow: " +50 " gives 50, while "50a" and "5.0" are refused.
    if (*p != 0) return false;
    *value = (int16_t)v;
    return true;
}

int MarginPixels(int thousandths, int resolution) {
    // At 600 pixels per inch a margin of 50 gives 30 + 1 = 31.
    return Round((double)thousandths * resolution / 1000) + 1;
}

int FontHeightFor(int tenths, int resolution) {
    // A point is 1/72 inch, so tenths divide by 720: 100 at 600 pixels per inch is 83.3, giving
    // -83. The negative sign makes GDI take it as character height without internal leading.
    return -Round((double)tenths * resolution / 720);
}

void PrintPageMetrics(const PrsStyleArea& a, int horzRes, int vertRes, int deviceWidth, int deviceHeight,
                      PrintGeometry* g) {
    g->horzRes = horzRes;
    g->vertRes = vertRes;
    g->deviceWidth = deviceWidth;
    g->deviceHeight = deviceHeight;
    // Read as unsigned, a stored margin with the top bit set is a large one, not a negative one.
    g->top = MarginPixels((uint16_t)a.topMargin, vertRes);
    g->bottom = MarginPixels((uint16_t)a.bottomMargin, vertRes);
    g->left = MarginPixels((uint16_t)a.leftMargin, horzRes);
    g->right = MarginPixels((uint16_t)a.rightMargin, horzRes);
    // Without a resolution the sizes in thousandths of an inch are left as they were, avoiding a
    // division by zero.
    if (vertRes > 0) {
        // A height of 6600 pixels at 600 per inch gives 11000. The product is formed in 64 bits so
        // that it cannot overflow.
        g->pageHeight = (int)((long long)deviceHeight * 1000 / vertRes);
        g->printableHeight = (int)((long long)(deviceHeight - g->top - g->bottom) * 1000 / vertRes);
    }
    if (horzRes > 0) {
        g->pageWidth = (int)((long long)deviceWidth * 1000 / horzRes);
        g->printableWidth = (int)((long long)(deviceWidth - g->left - g->right) * 1000 / horzRes);
    }
}

void PrintFontSizes(const PrsStyleArea& a, int charHeight, int externalLeading, int digitsWidth,
                    int averageWidth, PrintGeometry* g) {
    // A height of 80 with leading 20 at spacing 1500 gives 150.
    g->lineHeight = Round((double)(charHeight + externalLeading) * a.lineSpacing / 1000);
    int w = digitsWidth / 10;
    // The wider of digit and average width is used, so columns of digits fit and a failed digit
    // measure of 0 does no harm.
    if (w < averageWidth) w = averageWidth;
    g->charWidth = Round((double)w * a.charSpacing / 1000);
}

void PrintPageLines(const PrintStyle& style, PrintGeometry* g) {
    // With no character width the earlier count stays.
    if (g->charWidth > 0) g->spacesPerLine = (g->deviceWidth - g->right - g->left) / g->charWidth;
    g->linesPerPage = 0;
    int y = g->top;
    // Lines count from 1, so linePos[0] is not set here. The first position is one line height
    // below the top margin.
    for (int i = 1; i <= 200; ++i) {
        int height = g->lineHeight;
        for (int k = 0; k < PRS_EXTRA_FONTS; ++k) {
            const PrsExtraFont& e = style.extra[k];
            // The tallest extra font whose line range covers this line sets its height, whichever
            // blocks it applies to; it can only raise the height.
            if (style.area.extraFontLength[k] > 0 && e.firstLine <= i && i <= e.lastLine &&
                e.lineHeight > height)
                height = e.lineHeight;
        }
        y += height;
        // The top margin counts twice: y began at it.
        if (y > g->deviceHeight - g->bottom - g->top) break;
        g->linePos[i] = y;
        g->linesPerPage++;
    }
}
