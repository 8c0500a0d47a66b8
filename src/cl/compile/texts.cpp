// Label text statements of variables (V, H, X, VT, HT, BT, FT, XT, FL): items, lines and the
// label records of the .ILF.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cl/compile/rtcomm.h"

namespace {

const int FMT_CDL = 16; // line delimiter
const int FMT_CDI = 15; // item delimiter

int Pending(int n) {
    RT()->nError = (int16_t)n;
    return n;
}

char Delimiter(int format, char fallback) {
    int16_t v = FMT(format);
    if (v == 0) return fallback;
    return (char)v;
}

// Text kinds by statement code 201 .. 210: HT BT FT H VT V X XT IT FL.
int KindOf(int16_t code) {
    return code >= 201 && code <= 210 ? code - 200 : 0;
}

struct Line {
    std::string text;
    int breakKind; // 1 line, 2 item
};

// Reads one quoted item list; fills the lines and returns the number of items, or -1.
int ReadText(rtcomm* rt, bool items, std::vector<Line>* lines) {
    char quote = rt->cChar;
    if (quote != '\'' && quote != '"') return -Pending(38);
    char cdl = Delimiter(FMT_CDL, '*'), cdi = Delimiter(FMT_CDI, ';');
    std::string current;
    int count = 1;
    int delimiters = 0;
    auto endLine = [&](int kind) {
        lines->push_back({current, kind});
        current.clear();
    };
    rtchar(0);
    for (;;) {
        if (RtStopped() || rt->cChar == 0x1A) return -Pending(38);
        char c = rt->cChar;
        if (c == quote) {
            rtchar(0);
            if (rt->cChar == quote) {
                current += quote;
                rtchar(0);
                continue;
            }
            break;
        }
        if (c == '`') {
            current += c;
            rtchar(0);
            current += rt->cChar;
            rtchar(0);
            continue;
        }
        if (c == cdl && cdl != ' ') {
            // Runs of line delimiters: 1 a line, 2 an item, 3 a header, 4 an overheader, 5 a superheader.
            delimiters = 0;
            while (rt->cChar == cdl) {
                ++delimiters;
                rtchar(0);
            }
            if (delimiters > 5) {
                rterror(274);
                delimiters = 5;
            }
            if (delimiters >= 2 && !items) {
                rterror(123);
                delimiters = 1;
            }
            if (delimiters >= 2) ++count;
            endLine(delimiters >= 2 ? delimiters : 1);
            continue;
        }
        if (c == cdi && cdi != ' ') {
            if (!items) {
                rterror(123);
            } else {
                ++count;
            }
            endLine(2);
            rtchar(0);
            continue;
        }
        current += c;
        rtchar(0);
    }
    if (rt->cChar == ' ') rtchar(1);
    endLine(2);
    if (lines->size() > 20) rterror(122);
    if (lines->size() == 1 && lines->front().text.empty()) return -Pending(38);
    return count;
}

} // namespace

int rttxit(int use, int32_t* position) {
    rtcomm* rt = RT();
    std::vector<Line> lines;
    if (ReadText(rt, false, &lines) < 0) return rt->nError;
    if (use == 2 && lines.size() > 1) rterror(125);
    for (Line& l : lines) {
        // Output statements show the character after a backtick as it is.
        std::string plain;
        for (size_t i = 0; i < l.text.size(); ++i) {
            if (l.text[i] == '`' && i + 1 < l.text.size()) ++i;
            plain += l.text[i];
        }
        l.text = plain;
    }
    KATEXT(7, nullptr, 0, position);
    for (const Line& l : lines)
        rtlabel(l.text.data(), (int)l.text.size(), l.breakKind);
    KATEXT(2, nullptr, 0, nullptr);
    return 0;
}

int rttlit() {
    return -Pending(38);
}

namespace {

void TextStatement(rtcomm* rt) {
    int kind = KindOf(rt->nCode);
    std::vector<VARENTRY> targets;
    if (rt->cChar == '=') {
        if (rt->targ.nNumber <= 0) {
            Pending(111);
            return;
        }
        targets.push_back(rt->lpVars[rt->targ.nNumber - 1]);
    } else {
        for (;;) {
            if (rt->cChar == '#') {
                rtpassover(false);
                rtlistline("Statement not compiled in this build: texts of tables");
                return;
            }
            if (rt->cChar != '$') {
                Pending(106);
                return;
            }
            if (targets.size() >= 100) {
                Pending(105);
                return;
            }
            if (rtvarr(0) != 0) return;
            if (rt->opnd.nClass != 0) {
                Pending(101);
                return;
            }
            targets.push_back(rt->opnd);
            if (rt->cChar == ',') {
                rtchar(1);
                continue;
            }
            break;
        }
        if (kind == 9) {
            Pending(109);
            return;
        }
    }
    if (rt->cChar != '=') {
        Pending(182);
        return;
    }
    rtchar(1);
    bool items = kind == 4 || kind == 6 || kind == 7;
    std::vector<Line> lines;
    int count = ReadText(rt, items, &lines);
    if (count < 0) return;
    if (rt->cChar == '+') {
        Pending(124); // joined items are not in this build
        return;
    }
    int32_t position = 0;
    KATEXT(7, nullptr, 0, &position);
    for (const Line& l : lines)
        rtlabel(l.text.data(), (int)l.text.size(), l.breakKind);
    KATEXT(2, nullptr, 0, nullptr);
    for (VARENTRY& v : targets) {
        bool coded = v.d.nType == VAR_SINGLE || v.d.nType == VAR_MULTI;
        if (items && coded && count != v.d.nCount) {
            char line[120];
            snprintf(line, sizeof line, "%d items, $%s has %ld", count, v.d.cName, (long)v.d.nCount);
            rtlistline(line);
            Pending(242);
            return;
        }
        if (items && !coded && count != 1) {
            Pending(102);
            return;
        }
        switch (kind) {
        case 1:
            v.d.nText[VTEXT_HT] = position;
            break;
        case 2:
            v.d.nText[VTEXT_BT] = position;
            break;
        case 3:
            v.d.nText[VTEXT_FT] = position;
            break;
        case 4:
            v.d.nText[VTEXT_H] = position;
            break;
        case 5:
            v.d.nText[VTEXT_VT] = position;
            break;
        case 6:
            v.d.nText[VTEXT_V] = v.d.nText[VTEXT_FL] = position;
            break;
        case 7:
            v.d.nText[VTEXT_V] = v.d.nText[VTEXT_H] = v.d.nText[VTEXT_FL] = position;
            break;
        case 8:
            v.d.nText[VTEXT_VT] = v.d.nText[VTEXT_HT] = position;
            break;
        case 10:
            v.d.nText[VTEXT_FL] = position;
            break;
        default:
            break;
        }
        rtvarf(&v, 0);
    }
    if (rt->cChar != ',')
        Pending(44);
    else
        rtchar(1);
}

} // namespace

void rttext(int) {
    rtcomm* rt = RT();
    for (;;) {
        if (KindOf(rt->nCode) == 0) {
            // Special texts and the GLOBAL forms are not in this build.
            rtpassover(true);
        } else {
            TextStatement(rt);
            rtstmt();
        }
        if (RtStopped() || rt->nCode < 201 || rt->nCode > 299) return;
    }
}
