// Text data files read in pieces into one buffer used again and again: the lines at hand stay where
// the reader stands, the rest of the file comes in as they are used up.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

enum : int {
    PIECES_BYTES = 1,  // bytes as stored (no mark, Ctrl-Z at the end cut)
    PIECES_LOCALE = 2, // bytes, UTF-16 text converted to the locale code page
    PIECES_WIDE = 3,   // UTF-16, other text converted by its mark or as UTF-8 when all of it is
    PIECES_CSV = 4,    // UTF-16 text as UTF-16, other text as its bytes (code page as PIECES_WIDE's)
};

struct TXPIECES {
    HANDLE hFile = INVALID_HANDLE_VALUE;
    int nUnit = 1;           // bytes a unit: 2 for UTF-16
    int nConvert = 0;        // 0 as stored; 1 bytes to UTF-16; 2 UTF-16 to the locale code page
    UINT nCodePage = CP_ACP; // of byte text
    int32_t nCode = 0;       // the conversion code the run's memory report lists (0 none)
    int64_t llFirst = 0;     // where the text begins (after its mark)
    int64_t llText = 0;      // bytes of text (Ctrl-Z at the end cut)
    int64_t llLeft = 0;      // bytes of text still to read
    int64_t llUnits = 0;     // units of the whole text handed out (memory report only)
    char* lpBuf = nullptr;   // units at hand, then two zero bytes (C runtime heap)
    size_t nCap = 0;         // bytes of lpBuf
    int32_t nPos = 0;        // the reader's unit
    int32_t nEnd = 0;        // units at hand
    std::vector<char> raw;   // bytes read ahead of a conversion (after the last line end)
    bool bWhole = false;     // the whole text read at once (small files and files holding a NUL)
    bool bFailed = false;    // a read failed (reported)
};

// The piece size in bytes: 1 MB, or what the environment's ZARPO_PIECE_BYTES gives (tests make it
// small so that small files cross pieces); 0 goes back to that.
void txSetPieceBytes(int32_t bytes);
int32_t txPieceBytes();

// Opens a data file for reading in pieces in the form asked for, as ReadWholeFileCL reads it whole:
// units of text (1 for an empty file), 0 empty, -1 a failure already reported, -2 a NUL in the text
// (to be read whole, as ReadWholeFileCL's checks name it). info: the conversion code is listed.
int64_t txPiecesOpen(TXPIECES& p, const char* name, int form, bool info);
// Takes a whole text as ReadWholeFileCL gave it (units, wide or not) as the only piece.
void txPiecesAdopt(TXPIECES& p, void* text, int32_t units, bool wide);
// Keeps the units from nPos (moved to the front) and reads more: false at the end of the text or
// after a failed read (bFailed, reported with the file's name).
bool txPiecesMore(TXPIECES& p, const char* name);
// Back to the first unit of the text: 0, or -1.
int txPiecesRewind(TXPIECES& p);
void txPiecesClose(TXPIECES& p);
inline bool txPiecesAtEnd(const TXPIECES& p) {
    return p.llLeft == 0 && p.raw.empty();
}
