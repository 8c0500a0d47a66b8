// The display ring, the reply rules of ACCEPT and the hold command line.
#include "cl/execute/hold_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "common/punch_codes.h"

// ---- Ring --------------------------------------------------------------------------------------

void DisplayRing::Add(const std::wstring& text) {
    // Cuts the text into pieces of at most DISPLAY_WIDTH characters, each stored as a line of its
    // own.
    size_t at = 0;
    // The test comes last so that an empty text still adds one empty line.
    do {
        const std::wstring piece = text.substr(at, DISPLAY_WIDTH);
        if (count_ < DISPLAY_LINES) {
            lines_[(first_ + count_++) % DISPLAY_LINES] = piece;
        } else {
            // When the ring is full, the slot of the oldest line takes the new one, and first_
            // moves on to the next oldest.
            lines_[first_] = piece;
            first_ = (first_ + 1) % DISPLAY_LINES;
        }
        at += DISPLAY_WIDTH;
    } while (at < text.size());
}

// Only the indexes are reset; the old strings stay in their slots until Add overwrites them.
void DisplayRing::Clear() {
    first_ = count_ = 0;
}

const std::wstring& DisplayRing::Line(int i) const {
    return lines_[(first_ + i) % DISPLAY_LINES];
}

// ---- Replies -----------------------------------------------------------------------------------

std::wstring TrimUpper(const std::wstring& reply) {
    std::wstring out = reply;
    // Only trailing spaces and tabs go; leading ones stay and count as characters of the reply.
    while (!out.empty() && (out.back() == L' ' || out.back() == L'\t'))
        out.pop_back();
    for (wchar_t& c : out)
        c = (wchar_t)towupper(c);
    return out;
}

namespace {

// A is 1 and Z is 26. Lower case gives 0, so replies have to be in upper case before they reach
// the letter rules.
int LetterNumber(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? c - L'A' + 1 : 0;
}

} // namespace

// Returns 0 or the number of a rejection that AcceptRejection puts into words. An empty reply is
// accepted with code 0; with 3 responses "C" gives code 3 and "D" gives 38.
int AcceptLetter(const std::wstring& reply, int responses, int* code) {
    *code = 0;
    if (reply.empty()) return 0;
    if (reply.size() > 1) return 37;
    const int n = LetterNumber(reply[0]);
    if (n < 1 || n > responses) return 38;
    *code = n;
    return 0;
}

// With 3 responses "CA" gives 3, 1: the order typed is kept, and so are repeats. One bad letter
// empties the whole list, so a caller never sees part of a reply.
int AcceptLetters(const std::wstring& reply, int responses, std::vector<int>* codes) {
    codes->clear();
    for (wchar_t c : reply) {
        const int n = LetterNumber(c);
        if (n < 1 || n > responses) {
            codes->clear();
            return 40;
        }
        codes->push_back(n);
    }
    return 0;
}

// Turns each character into its 1-based place in kRows: "&" is 1, "-" is 2, "0" is 3 and "9" is
// 12.
int AcceptPunches(const std::wstring& reply, std::vector<int>* rows) {
    static const wchar_t kRows[] = L"&-0123456789";
    rows->clear();
    for (wchar_t c : reply) {
        // wcschr also finds the terminating null, so a null character in the reply has to be
        // turned away first.
        const wchar_t* at = c != 0 ? wcschr(kRows, c) : nullptr;
        if (at == nullptr) {
            rows->clear();
            return 39;
        }
        rows->push_back((int)(at - kRows) + 1);
    }
    return 0;
}

namespace {

std::wstring Trimmed(const std::wstring& text) {
    const size_t a = text.find_first_not_of(L' ');
    if (a == std::wstring::npos) return L"";
    return text.substr(a, text.find_last_not_of(L' ') - a + 1);
}

} // namespace

// Takes an optional sign and digits with blanks around them, such as " -12 ". On false the value
// is left untouched.
bool ReadWhole(const std::wstring& text, int32_t* value) {
    const std::wstring t = Trimmed(text);
    size_t i = t.size() > 0 && (t[0] == L'-' || t[0] == L'+') ? 1 : 0;
    if (i >= t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return false;
        v = v * 10 + (t[i] - L'0');
        // Checking after every digit keeps v far from overflowing 64 bits, however long the text
        // is.
        if (v > INT32_MAX) return false;
    }
    // The smallest value marks an undefined one and is not taken as a number.
    *value = (int32_t)(t[0] == L'-' ? -v : v);
    return true;
}

bool ReadDecimal(const std::wstring& text, double* value) {
    const std::wstring t = Trimmed(text);
    if (t.empty()) return false;
    wchar_t* end = nullptr;
    const double v = wcstod(t.c_str(), &end);
    // The number must use up the whole text, and the finite test refuses overflow as well as the
    // "inf" and "nan" that wcstod reads.
    if (end == nullptr || *end != 0 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

const wchar_t* AcceptRejection(int n) {
    switch (n) {
    case 37:
        return L">> E37 Only one letter please";
    case 38:
        return L">> E38 You must enter a valid letter";
    case 39:
        return L">> E39 Enter only valid codes (&-0123456789)";
    case 40:
        return L">> E40 You must enter only valid letters";
    default:
        return L"";
    }
}

// ---- Hold commands -----------------------------------------------------------------------------

namespace {

const wchar_t kRuler[] =
    L"....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8...."
    L"+....9....+....0";

// Row bit of a code character; 0 for B and blank (the column is cleared), -1 for no code.
int RowBit(wchar_t c) {
    // The 12 rows fill the word from the top bit down: "0" is 0x2000, "1" is 0x1000 and "9" is
    // 0x0010. The low four bits stay unused.
    if (c == L'&' || c == L'Y' || c == L'V') return 0x8000;
    if (c == L'-' || c == L'X') return 0x4000;
    if (c >= L'0' && c <= L'9') return 0x2000 >> (c - L'0');
    if (c == L'B' || c == L' ') return 0;
    return -1;
}

// The characters of a column's punches: one, several between two "/", or "EMPTY".
std::wstring Codes(uint16_t code) {
    static const wchar_t kRows[] = L"&-0123456789";
    std::wstring out;
    // Walks the rows in the same order as RowBit, so 0xA000 comes out as "/&0/".
    for (int r = 0; r < 12; ++r)
        if (code & (0x8000 >> r)) out.push_back(kRows[r]);
    if (out.empty()) return L"EMPTY";
    return out.size() == 1 ? out : L"/" + out + L"/";
}

// Interprets one reply from left to right, one command at a time. Changes go straight into the
// caller's record and location, which are held by reference, as is the reply; all three must
// outlive the reader.
class Reader {
  public:
    Reader(const std::wstring& reply, HoldRecord& record, HoldLocation& at, bool hasCheckpoint)
        : s_(reply), r_(record), at_(at), checkpoint_(hasCheckpoint) {}

    // Stops at the first command that sets a message. Commands completed before it keep their
    // changes to the record, because only the failing one is undone.
    HoldOutcome Run() {
        while (i_ < s_.size() && out_.message == 0) {
            const wchar_t c = s_[i_];
            if (c == L',' || c == L'=' || c == L' ') {
                ++i_;
                continue;
            }
            // Changes of a faulty command are taken back.
            std::vector<std::pair<int32_t, uint16_t>> saved;
            // Points at a list local to this pass, so Set may be called only from within Command.
            undo_ = &saved;
            const HoldLocation before = at_;
            Command();
            if (out_.message != 0) {
                // Undone newest first, so a column set twice by the command ends with the value it
                // had before the first change.
                for (auto it = saved.rbegin(); it != saved.rend(); ++it)
                    r_.set(it->first, it->second);
                at_ = before;
                // Also cancels a closing command given earlier on the same line: after an error
                // the state is 1 again.
                out_.state = 1;
                out_.confirm = out_.finish = out_.toCheckpoint = false;
            }
        }
        return out_;
    }

  private:
    const std::wstring& s_;
    HoldRecord& r_;
    HoldLocation& at_;
    bool checkpoint_;
    size_t i_ = 0;
    HoldOutcome out_;
    std::vector<std::pair<int32_t, uint16_t>>* undo_ = nullptr;

    void Fail(int n, const std::string& text = "") {
        out_.message = n;
        out_.messageText = text;
    }

    // Message 267 quotes up to nine characters from the faulty place, with "?" for anything
    // outside ASCII.
    void Faulty(size_t from) {
        std::string text;
        for (size_t k = from; k < s_.size() && text.size() < 9; ++k)
            text.push_back(s_[k] < 128 ? (char)s_[k] : '?');
        Fail(267, text);
    }

    // Remembers the old code only once the record has accepted the new one, so refused changes
    // leave nothing to undo.
    bool Set(int32_t column, uint16_t code) {
        const uint16_t old = r_.get(column);
        if (!r_.set(column, code)) return false;
        undo_->push_back({column, old});
        return true;
    }

    // In a card record, card 2 column 5 is 205; otherwise the column stands alone.
    int32_t Absolute(const HoldLocation& l) const { return r_.cards ? l.card * 100 + l.column : l.column; }

    // Whether n columns fit from the location.
    bool Fits(int32_t n) const {
        // With a width of 80, two columns fit from column 79 (79 + 2 - 1 = 80) but not from column
        // 80.
        if (r_.cards) return at_.card >= 1 && at_.card <= r_.cardCount && at_.column + n - 1 <= r_.cardWidth;
        return at_.column + n - 1 <= r_.length;
    }

    // Returns false without moving on when no digit stands here, which lets callers treat the
    // number as optional.
    bool Number(int32_t* n) {
        if (i_ >= s_.size() || !iswdigit(s_[i_])) return false;
        int64_t v = 0;
        while (i_ < s_.size() && iswdigit(s_[i_])) {
            // The cap keeps a long run of digits within 32 bits while the rest of the run is still
            // consumed.
            v = std::min<int64_t>(v * 10 + (s_[i_] - L'0'), 999999999);
            ++i_;
        }
        *n = (int32_t)v;
        return true;
    }

    // A location number: false (message 13) when it names no column of the record.
    bool Location(int32_t n, HoldLocation* l) {
        if (r_.cards) {
            // 205 is card 2 column 5, while a plain 5 keeps the current card. 200 gives column 0
            // and is refused.
            const int32_t card = n / 100 == 0 ? at_.card : n / 100, column = n % 100;
            if (card < 1 || card > r_.cardCount || column < 1 || column > r_.cardWidth) return false;
            *l = {card, column};
            return true;
        }
        if (n < 1 || n > r_.length) return false;
        *l = {0, n};
        return true;
    }

    // Carries out the command at i_. Each path must either move i_ on or set a message, otherwise
    // Run would loop forever.
    void Command() {
        const size_t from = i_;
        const wchar_t c = s_[i_];
        if (iswdigit(c)) {
            // n= sets the location; other digits are punch codes.
            size_t k = i_;
            while (k < s_.size() && iswdigit(s_[k]))
                ++k;
            if (k < s_.size() && s_[k] == L'=') {
                int32_t n = 0;
                Number(&n);
                ++i_;
                HoldLocation l;
                if (!Location(n, &l)) return Fail(13, std::to_string(n));
                at_ = l;
                return;
            }
            return Punches();
        }
        // Tested before the switch, so B, V, X and Y are always codes and cannot serve as command
        // letters.
        if (RowBit(c) >= 0 || c == L'/') return Punches();
        ++i_;
        switch (c) {
        case L'A': {
            // One blank after A is a separator; everything after it, commas included, is text up
            // to the end of the reply. No other command can follow on the line.
            if (i_ < s_.size() && s_[i_] == L' ') ++i_;
            const std::wstring text = s_.substr(i_);
            i_ = s_.size();
            if (!Fits((int32_t)text.size())) return Fail(310);
            for (size_t k = 0; k < text.size(); ++k)
                if (!Set(Absolute(at_) + (int32_t)k, Code(text[k]))) return Faulty(from);
            at_.column += (int32_t)text.size();
            return;
        }
        case L'D':
            return Show();
        // Shows one column, the given or the current one, without moving the location. Card 2
        // column 5 with rows & and 0 appears as "$205=/&0/".
        case L'C': {
            int32_t n = 0;
            HoldLocation l = at_;
            if (Number(&n) && !Location(n, &l)) return Fail(13, std::to_string(n));
            if (r_.cards && (l.card < 1 || l.card > r_.cardCount)) return Fail(13);
            out_.shown.push_back(L"$" + HoldLocationText(r_, l) + L"=" + Codes(r_.get(Absolute(l))));
            return;
        }
        case L'G':
        case L'I':
        case L'E':
        case L'F':
        case L'Q':
            if (out_.state != 1) return Faulty(from); // one closing command a line
            if (c == L'G') {
                out_.toCheckpoint = checkpoint_;
                // Without a checkpoint to go to, G ends in the same state as I.
                out_.state = checkpoint_ ? 3 : 4;
            } else if (c == L'I') {
                out_.state = 4;
            } else if (c == L'E') {
                out_.state = 5;
            } else {
                // F and Q both ask for confirmation; F also sets finish and shares state 4 with I,
                // while Q has state 6.
                out_.confirm = true;
                out_.finish = c == L'F';
                out_.state = c == L'Q' ? 6 : 4;
            }
            return;
        case L'$': {
            std::wstring name;
            while (i_ < s_.size() && s_[i_] != L',' && s_[i_] != L' ' && s_[i_] != L'=')
                name.push_back(s_[i_++]);
            // The name must have 1 to 30 characters, and the record must supply a showVariable
            // that accepts it.
            if (name.empty() || name.size() > 30 || !r_.showVariable || !r_.showVariable(name)) {
                std::string text;
                for (wchar_t ch : name)
                    text.push_back(ch < 128 ? (char)ch : '?');
                return Fail(158, text);
            }
            return;
        }
        default:
            return Faulty(from);
        }
    }

    // The card code of a character of A.
    static uint16_t Code(wchar_t c) { return c < 256 ? kPunchCode[c] : 0; }

    // Sets one column per code and steps right, up to the next comma. A blank inside the run is a
    // code too: "1 2" sets a column, clears the next and sets a third.
    void Punches() {
        while (i_ < s_.size() && s_[i_] != L',') {
            const size_t from = i_;
            uint16_t code = 0;
            if (s_[i_] == L'/') {
                ++i_;
                while (i_ < s_.size() && s_[i_] != L'/') {
                    const int bit = RowBit(s_[i_]);
                    if (bit < 0) return Faulty(i_);
                    // The rows between two slashes are combined into one column: "/&1/" gives
                    // 0x8000 | 0x1000 = 0x9000. "//" gives 0 and clears it.
                    code = (uint16_t)(code | bit);
                    ++i_;
                }
                if (i_ >= s_.size()) return Faulty(from);
                ++i_;
            } else {
                const int bit = RowBit(s_[i_]);
                if (bit < 0) return Faulty(i_);
                code = (uint16_t)bit;
                ++i_;
            }
            // Checked for each column, since the location may stand one past the end after the
            // last was filled. Run then takes back the columns this command had already set.
            if (!Fits(1)) return Fail(310);
            // A text record takes only the punches of a character.
            if (!Set(Absolute(at_), code)) return Faulty(from);
            ++at_.column;
        }
    }

    // The number after D is a card in a card record and a starting column otherwise. Showing also
    // moves the location to the first column shown.
    void Show() {
        int32_t n = 0;
        const bool given = Number(&n);
        int32_t from = 0, count = 0;
        if (r_.cards) {
            const int32_t card = given ? n : at_.card;
            if (card < 1 || card > r_.cardCount) return Fail(13, std::to_string(card));
            at_ = {card, 1};
            from = card * 100 + 1;
            count = std::min(r_.cardWidth, (int32_t)DISPLAY_WIDTH);
        } else {
            const int32_t column = given ? n : at_.column;
            if (column < 1 || column > r_.length) return Fail(13, std::to_string(column));
            at_ = {0, column};
            from = column;
            count = std::min({r_.cardWidth, (int32_t)DISPLAY_WIDTH, r_.length - column + 1});
        }
        // Copies count characters out of a ruler of 100, so DISPLAY_WIDTH must not exceed 100.
        std::wstring ruler(kRuler, (size_t)count);
        auto mark = [&](const std::vector<int>& columns, wchar_t letter) {
            for (int c : columns) {
                // For cards the card part is dropped, so 205 and 5 both mark place 5. Otherwise
                // places count from the first column shown: column 12 in a display from 10 is
                // place 3.
                const int32_t place = r_.cards ? (c > 100 ? c % 100 : c) : c - from + 1;
                if (place >= 1 && place <= count) ruler[(size_t)place - 1] = letter;
            }
        };
        mark(r_.rColumns, L'R');
        // Runs second, so a column in both lists shows C.
        mark(r_.cColumns, L'C');
        std::wstring text;
        for (int32_t k = 0; k < count; ++k) {
            const uint16_t code = r_.get(from + k);
            text.push_back(code == 0 ? L' ' : r_.character(code));
        }
        while (!text.empty() && text.back() == L' ')
            text.pop_back();
        out_.shown.push_back(ruler);
        out_.shown.push_back(text.empty() ? L"EMPTY" : text);
    }
};

} // namespace

// The record and the location are changed in place; the outcome carries the state, the message and
// the lines to show.
HoldOutcome HoldCommandLine(const std::wstring& reply, HoldRecord& record, HoldLocation& at,
                            bool hasCheckpoint) {
    Reader reader(reply, record, at, hasCheckpoint);
    return reader.Run();
}

// Card 2 column 5 reads "205", the same form that the n= command takes.
std::wstring HoldLocationText(const HoldRecord& record, const HoldLocation& at) {
    return std::to_wstring(record.cards ? at.card * 100 + at.column : at.column);
}
