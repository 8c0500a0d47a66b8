// SHEETS and DECK statements: DECK, SLIDE and SH are checked for their form; no code is compiled.
#include "cl/compile/backend/deck.h"

#include <cstring>

#include "cl/compile/backend/keywords.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/statement.h"

namespace {

// Faults of a statement of the wrong form, a second S in a DECK item list, a second name in one item.
enum : int16_t { DECK_FORM = 291, DECK_SECOND_S = 293, DECK_SECOND_NAME = 297 };

// Keyword tests these against ST_DECK and ST_SLIDE only, so a statement with another code is held
// back by neither limit.
enum : int { BOTH = 0, DECK_ONLY = 1, SLIDE_ONLY = 2 };

// One keyword that may follow '.'; next is the state in which Statement goes on once the keyword
// has been read.
struct DeckKeyword {
    const char* text;
    int allowed;
    int next;
};

const DeckKeyword kDeckKeywords[] = {
    {"ARRANGE", DECK_ONLY, 513},   {"BKGND", BOTH, 512},      {"CONTENT", SLIDE_ONLY, 512},
    {"FIND", BOTH, 512},           {"FREPLACE", BOTH, 512},   {"FOOTER", BOTH, 512},
    {"FILENAME", DECK_ONLY, 512},  {"HIDE", SLIDE_ONLY, 512}, {"HEADER", BOTH, 512},
    {"INSERT", DECK_ONLY, 512},    {"LAYOUT", BOTH, 530},     {"OPT", DECK_ONLY, 501},
    {"POSITION", SLIDE_ONLY, 512}, {"REMOVE", BOTH, 580},     {"SRC", DECK_ONLY, 512},
    {"TITLE", BOTH, 512},          {"TFONT", BOTH, 514},      {"TRANSITION", BOTH, 514},
    {"TEMPLATE", DECK_ONLY, 512},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// What one statement has shown so far. Both items and sSeen carry over from one item list to the
// next within the statement.
struct DeckState {
    int16_t code;
    int items;
    bool sSeen;
};

// The keyword after '.': the next state, 0 when the statement ends there without a fault, or -fault.
int Keyword(rtcomm* rt, DeckState& st) {
    char c = rt->cUpper;
    // The '=' is left unread, because states 512 and 513 both begin by testing for it.
    if (c == '=') {
        if (rt->cNext == '\'') return 512;
        if (rt->cNext == '(') return 513;
        return 0;
    }
    if (c == 'W' || c == 'X' || c == 'Y') return -DECK_FORM;
    // Tells a misspelt keyword from a letter that begins none: .FOO shares its F with FIND and is
    // a fault, while .Z returns 0 and ends the check quietly.
    bool any = false;
    for (const DeckKeyword& k : kDeckKeywords) {
        if (k.text[0] != c) continue;
        any = true;
        if (!rtkeyw(k.text)) continue;
        bool deck = st.code == ST_DECK, slide = st.code == ST_SLIDE;
        if ((k.allowed == DECK_ONLY && slide) || (k.allowed == SLIDE_ONLY && deck)) return -DECK_FORM;
        // ARRANGE must come before any counted item, and INSERT needs exactly one. NAME entries
        // are not counted, so (S,NAME'A') still leaves items at 1.
        if (strcmp(k.text, "ARRANGE") == 0 && st.items > 0) return -DECK_FORM;
        if (strcmp(k.text, "INSERT") == 0 && st.items != 1) return -DECK_FORM;
        return k.next;
    }
    return any ? -DECK_FORM : 0;
}

// An item list from '(' up to and past ')'.
int ItemList(rtcomm* rt, DeckState& st) {
    rtchar(1);
    bool named = false;
    // The loop also ends at 0x1A, so a list that is never closed comes out as DECK_FORM below.
    while (!RtStopped() && rt->cChar != ')' && rt->cChar != 0x1A) {
        char c = rt->cUpper;
        if (c == ',') {
            rtchar(1);
            // A comma begins a new item, which may have a name of its own again.
            named = false;
            continue;
        }
        ++st.items;
        if (c == 'N') {
            rtkeyw("NAME");
            // NAME may be shortened to N: when rtkeyw does not match, the single letter is passed
            // over here, and the quote must follow directly.
            if (rt->cChar == 'N' || rt->cUpper == 'N') rtchar(1);
            if (rt->cChar != '\'') return DECK_FORM;
            if (named) return DECK_SECOND_NAME;
            named = true;
            char value[501];
            if (rtnamel(value, 500) != 0) return DECK_FORM;
            // Takes back the count made above, since a name belongs to an item and is not one
            // itself.
            --st.items;
            continue;
        }
        if (c == '\'') {
            if (named) return DECK_SECOND_NAME;
            named = true;
            char value[501];
            if (rtnamel(value, 500) != 0) return DECK_FORM;
            continue;
        }
        // This test comes before the one for a DECK's S, so that SH is not taken for a lone S.
        if (c == 'T' || (c == 'S' && rt->cNext == 'H')) {
            // T#table, TCH#..., SH#...: passed over to the next ',' '.' or ')'.
            while (!RtStopped() && rt->cChar != ',' && rt->cChar != '.' && rt->cChar != ')' &&
                   rt->cChar != 0x1A)
                rtchar(1);
            if (rt->cChar == '.') return DECK_FORM;
            continue;
        }
        if (st.code == ST_DECK && c == 'S') {
            if (st.sSeen) return DECK_SECOND_S;
            st.sSeen = true;
            rtchar(1);
            continue;
        }
        // Outside DECK these letters need at least one digit. No comma is asked for between them,
        // so X10Y20 is read as two items.
        if (st.code != ST_DECK && strchr("CHRWXY", c) != nullptr) {
            rtchar(1);
            if (!IsDigit(rt->cChar)) return DECK_FORM;
            while (IsDigit(rt->cChar))
                rtchar(1);
            continue;
        }
        return DECK_FORM;
    }
    if (rt->cChar != ')') return DECK_FORM;
    rtchar(1);
    return 0;
}

// Runs the states of one statement; returns a fault, 0 when it ended well.
int Statement(rtcomm* rt) {
    DeckState st{rt->nCode, 0, false};
    // The statement code serves as the first state; a code without a case below ends in DECK_FORM.
    int state = st.code;
    while (!RtStopped()) {
        switch (state) {
        case 501:
        case 502:
        case 503:
            if (rt->cChar != '#') return DECK_FORM;
            rtchar(1);
            state = 505;
            break;
        case 505:
            // strchr also finds the terminating zero of its string, so a zero character stops this
            // scan too and is then refused as DECK_FORM.
            while (!RtStopped() && strchr("(,.=", rt->cChar) == nullptr && rt->cChar != 0x1A)
                rtchar(1);
            state = rt->cChar == ','   ? 580
                    : rt->cChar == '=' ? 512
                    : rt->cChar == '(' ? 511
                    : rt->cChar == '.' ? 506
                                       : 0;
            if (state == 0) return DECK_FORM;
            break;
        case 506: {
            rtchar(1);
            int next = Keyword(rt, st);
            // Keyword hands back faults negated, to keep them apart from the state numbers.
            if (next < 0) return -next;
            if (next == 0) return 0; // the recogniser reads on from here
            state = next;
            break;
        }
        case 511: {
            int fault = ItemList(rt, st);
            if (fault != 0) return fault;
            state = rt->cChar == '=' ? 512 : rt->cChar == '.' ? 506 : rt->cChar == ',' ? 580 : 0;
            if (state == 0) return DECK_FORM;
            break;
        }
        case 512: {
            if (rt->cChar != '=') return DECK_FORM;
            // Whatever stands between '=' and the quote is passed over, but a comma or 0x1A met
            // first means there is no text.
            while (!RtStopped() && rt->cChar != '\'' && rt->cChar != ',' && rt->cChar != 0x1A)
                rtchar(1);
            if (rt->cChar != '\'') return DECK_FORM;
            char value[501];
            if (rtnamel(value, 500) != 0) {
                // Clears the error left by the failed read; rtdeck then stores DECK_FORM in its
                // place.
                rt->nError = 0;
                return DECK_FORM;
            }
            if (rt->cChar == ',') rtchar(1);
            return 0;
        }
        case 513:
            if (rt->cChar != '=') return DECK_FORM;
            rtchar(1);
            if (rt->cChar != '(') return DECK_FORM;
            // The content of the brackets is not looked at: the first ')' ends it, and a comma has
            // to follow.
            while (!RtStopped() && rt->cChar != ')' && rt->cChar != 0x1A)
                rtchar(1);
            if (rt->cChar != ')') return DECK_FORM;
            rtchar(1);
            if (rt->cChar != ',') return DECK_FORM;
            state = 580;
            break;
        case 514:
            while (!RtStopped() && rt->cChar != ',' && rt->cChar != 0x1A)
                rtchar(1);
            state = 580;
            break;
        case 530: {
            if (rt->cChar != '=') return DECK_FORM;
            rtchar(1);
            // Longer names stand first: T would match the start of TC and leave the reader on C,
            // where the comma test fails.
            static const char* const layouts[] = {"T2C", "TC", "T", "CC", "PC"};
            bool ok = false;
            for (const char* l : layouts)
                if (rtkeyw(l)) {
                    ok = true;
                    break;
                }
            if (!ok || rt->cChar != ',') return DECK_FORM;
            state = 580;
            break;
        }
        case 580:
            if (rt->cChar != ',') return DECK_FORM;
            rtchar(1);
            return 0;
        default:
            return DECK_FORM;
        }
        // A comma left by any state ends the statement here, before the next state runs. State 580
        // therefore follows another state only when some other character stands there, as when 514
        // stops at 0x1A, and reports the fault.
        if (rt->cChar == ',') {
            rtchar(1);
            return 0;
        }
    }
    return 0;
}

} // namespace

// A statement that begins with a comma has nothing to check and only loses the comma. In either
// case rtstmt runs last, after a fault has been put in nError.
void rtdeck() {
    rtcomm* rt = RT();
    if (rt->cChar == ',') {
        rtchar(1);
    } else {
        int fault = Statement(rt);
        if (fault != 0) rt->nError = (int16_t)fault;
    }
    rtstmt();
}
