// Plain logic of the CL display window and its edits: the line ring, the reply rules of ACCEPT
// and the hold command line. The window and the dialogs (display.cpp) call these.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The display window's lines: the newest DISPLAY_LINES lines of at most DISPLAY_WIDTH characters.
enum : int {
    DISPLAY_LINES = 50,
    DISPLAY_WIDTH = 100,
};

class DisplayRing {
  public:
    // Cuts text into pieces of DISPLAY_WIDTH characters; each piece is a line.
    void Add(const std::wstring& text);
    void Clear();
    int Count() const { return count_; }
    // Line i, 0 the oldest kept.
    const std::wstring& Line(int i) const;

  private:
    std::wstring lines_[DISPLAY_LINES];
    int first_ = 0, count_ = 0;
};

// Replies of ACCEPT: trimmed of trailing blanks and in capitals.
std::wstring TrimUpper(const std::wstring& reply);
// One response letter of a single-coded variable with responses codes: 0 and the code (0 for an
// empty reply), or the number of the rejection message (37 two or more letters, 38 no valid letter).
int AcceptLetter(const std::wstring& reply, int responses, int* code);
// Letters of a multi-coded variable: 0 and the codes, or 40.
int AcceptLetters(const std::wstring& reply, int responses, std::vector<int>* codes);
// Punch codes of a column ("&-0123456789", row numbers 1 to 12): 0 and the rows, or 39.
int AcceptPunches(const std::wstring& reply, std::vector<int>* rows);
// A signed whole number (blanks around it allowed) and a decimal number of the value dialogs.
bool ReadWhole(const std::wstring& text, int32_t* value);
bool ReadDecimal(const std::wstring& text, double* value);
// The display line of a rejection message 37 to 40.
const wchar_t* AcceptRejection(int n);

// The record the hold commands work on: punch codes by absolute column.
struct HoldRecord {
    bool cards = true;                                     // card layout: location = card * 100 + column
    int32_t cardWidth = 80;                                // columns of a card
    int32_t cardCount = 0;                                 // cards of the record (card layout)
    int32_t length = 0;                                    // columns of the record (long-record layout)
    std::vector<int> rColumns;                             // columns marked "R" in the ruler of D
    std::vector<int> cColumns;                             // columns marked "C"
    std::function<uint16_t(int32_t)> get;                  // punch code of an absolute column
    std::function<bool(int32_t, uint16_t)> set;            // sets it; false when the record cannot hold it
    std::function<wchar_t(uint16_t)> character;            // the character of a punch code (blank for none)
    std::function<bool(const std::wstring&)> showVariable; // false when no variable has the name
};

struct HoldLocation {
    int32_t card = 0, column = 1;
};

struct HoldOutcome {
    int state = 1;                   // the hold state
    bool confirm = false;            // F or Q: ask before it takes effect
    bool finish = false;             // the command was F
    bool toCheckpoint = false;       // G with a continue position
    std::vector<std::wstring> shown; // lines for the display window
    int message = 0;                 // CL message number, 0 none
    std::string messageText;         // its text
};

// Runs one hold command line (trimmed, in capitals) from the location; the record keeps the
// changes of the commands before a faulty one.
HoldOutcome HoldCommandLine(const std::wstring& reply, HoldRecord& record, HoldLocation& at,
                            bool hasCheckpoint);
// "205" in card layout, "5" in long-record layout.
std::wstring HoldLocationText(const HoldRecord& record, const HoldLocation& at);
