// Entry and response texts, re-read from the ZWF image every time so they match the loaded file.
#include "questionnaire/entry_texts.h"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_fields.h"
#include "common/text_files.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"

namespace {

// A null buffer or a size below 1 is ignored, so callers may pass outputs they do not want. A
// longer text is cut to size - 1 bytes and still ends in a zero.
void Put(char* out, int size, const std::string& s) {
    if (out == nullptr || size <= 0) return;
    lstrcpynA(out, s.c_str(), size);
}

// Re-reads an index record's entry into a working record.
bool ReRead(HWND hwnd, const EDS& index, EDS* work, int withResponses) {
    // The reader gets a copy of the offset, so the index record keeps its own. After a true result
    // the callers here release the working record with EntryStorageFree.
    int32_t pos = index.nLineOffset;
    return EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &pos, work, &index, withResponses) == 0;
}

// The part of a response text from the caret of its last "\^" on.
std::string DisplayPart(const char* text) {
    const char* last = nullptr;
    // Stepping by one byte finds each mark in turn and the last one wins; last + 1 skips the
    // backslash but keeps the caret. "Yes\^No\^Maybe" gives "^Maybe"; a text without the mark
    // comes back whole.
    for (const char* p = strstr(text, "\\^"); p != nullptr; p = strstr(p + 1, "\\^"))
        last = p;
    return last != nullptr ? std::string(last + 1) : std::string(text);
}

} // namespace

// Looks the name up in the index, re-reads that entry and picks the text its kind keeps. An
// unknown name or a failed read returns -1 with out left empty. An entry of a kind not handled
// here returns 0 with an empty text, or just its name when withName is set.
int GetEntryText(HWND hwnd, int withName, const char* name, char* out, int size) {
    if (out != nullptr && size > 0) out[0] = 0;
    EDS index{};
    if (EntryFindByName(name, &index) < 0) return -1;
    EDS work{};
    if (!ReRead(hwnd, index, &work, 0)) return -1;
    std::string shownName = work.szName;
    std::string text;
    switch (work.nKind) {
    case KIND_QUESTION:
    case KIND_VARIABLE: {
        QDS* q = (QDS*)GlobalLock(work.hglbQDS);
        if (q) text = q->szText, GlobalUnlock(work.hglbQDS);
        break;
    }
    case KIND_FILTER: {
        FDS* f = (FDS*)GlobalLock(work.hglbFDS);
        if (f) text = f->szText, GlobalUnlock(work.hglbFDS);
        break;
    }
    case KIND_GRID: {
        QDS* q = (QDS*)GlobalLock(work.hglbQDS);
        GDS* g = (GDS*)GlobalLock(work.hglbGDS);
        if (q != nullptr && g != nullptr) {
            // Element 0 stands for the grid as a whole. With several questions the grid's own text
            // is shown; with a single one, that question's text and name take its place.
            if (index.nElement == 0) {
                if (work.nQuestions > 1) {
                    text = g->szText;
                } else {
                    text = q[0].szText;
                    shownName = q[0].szName;
                }
            } else {
                // Element numbers count from 1 and run on through the grid's questions. With
                // questions of 3 and 4 elements, nElement 5 starts as n = 4, is past the first
                // question, becomes 1 and so picks the second element of the second question.
                int n = index.nElement - 1;
                for (int i = 0; i < work.nQuestions; ++i) {
                    if (n < q[i].nElements) {
                        text = q[i].szText;
                        // The element's text is added only if at least 5 bytes remain after the
                        // terminator, the question's text and the name with its three-byte
                        // separator. With size 80, a text of 60 and a name of 5, 11 remain and it
                        // is added.
                        if (size - 1 - (int)text.size() - (withName ? (int)strlen(name) + 3 : 0) >= 5 &&
                            q[i].hglbGEDS != nullptr) {
                            const char* e = (const char*)GlobalLock(q[i].hglbGEDS);
                            if (e) {
                                text += " - ";
                                // Element texts lie in slots of TEXT_SIZE bytes each, so a
                                // zero-based n is enough to find one.
                                text += e + (size_t)n * TEXT_SIZE;
                                GlobalUnlock(q[i].hglbGEDS);
                            }
                        }
                        break;
                    }
                    n -= q[i].nElements;
                }
                // An element goes under the name asked for, since the re-read record carries the
                // name of the whole entry.
                shownName = name;
            }
        }
        if (q) GlobalUnlock(work.hglbQDS);
        if (g) GlobalUnlock(work.hglbGDS);
        break;
    }
    default:
        break;
    }
    EntryStorageFree(hwnd, &work);
    Put(out, size, withName ? shownName + ".  " + text : text);
    return 0;
}

// For a question, variable or grid, n must lie between 1 and nResponses and the subtype must be
// single or multiple, else the result is -1. A filter ignores n and withKey and gives its own
// text.
int GetResponseText(HWND hwnd, const EDS* index, int n, int withKey, char* out, int size) {
    if (out == nullptr || size < 1) return -1;
    out[0] = 0;
    if (index == nullptr) return -1;
    int kind = index->nKind;
    if (kind != KIND_GRID && kind != KIND_QUESTION && kind != KIND_VARIABLE && kind != KIND_FILTER) return 0;
    EDS work{};
    if (!ReRead(hwnd, *index, &work, 1)) return -1;
    int rc = 0;
    if (kind == KIND_FILTER) {
        FDS* f = (FDS*)GlobalLock(work.hglbFDS);
        if (f) Put(out, size, f->szText), GlobalUnlock(work.hglbFDS);
    } else if ((work.nSubtype != VTYPE_SINGLE && work.nSubtype != VTYPE_MULTIPLE) || n < 1 ||
               n > work.nResponses) {
        rc = -1;
    } else {
        RDS* r = (RDS*)GlobalLock(work.hglbRDS);
        if (r == nullptr) {
            rc = -1;
        } else {
            std::string s;
            if (withKey) {
                char key[32];
                if (kind == KIND_VARIABLE)
                    snprintf(key, sizeof key, "%-5d", n + 1);
                else
                    snprintf(key, sizeof key, "%-5s", r[n - 1].szKey);
                s = key;
            }
            // The text is built in a string first, so that key and text are cut together to the
            // caller's size.
            s += DisplayPart(r[n - 1].szText);
            Put(out, size, s);
            GlobalUnlock(work.hglbRDS);
        }
    }
    EntryStorageFree(hwnd, &work);
    return rc;
}

// Each condition becomes a name, with "not " before it when the second code is 'F' and braces
// around it when the first is 'R': codes "RF" with Q5 give "{not Q5}". At most MAX_CONDITIONS are
// read, whatever count says.
int FilterConditionText(HWND, int count, const FilterCondition* c, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    std::string s;
    for (int i = 0; i < count && i < MAX_CONDITIONS; ++i) {
        std::string one =
            c[i].szCode[1] == 'F' ? std::string("not ") + c[i].szName : std::string(c[i].szName);
        if (c[i].szCode[0] == 'R') one = "{" + one + "}";
        std::string next = s.empty() ? one : s + "  " + one;
        // A name goes in whole or not at all. With size 100 the list stops growing at 80 bytes,
        // which leaves room for the " ..." that tells of further conditions.
        if ((int)next.size() > size - 20) {
            s += " ...";
            break;
        }
        s = next;
    }
    Put(out, size, s);
    return 0;
}

int PrintSettingLetters(HWND, const int32_t* page, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    std::string s;
    for (int k = 0; k < PAGE_SETTING_COUNT; ++k) {
        // A setting is shown only when it is positive and differs from the value in lpads, so an
        // empty result means that nothing departs from those values.
        if (page[k] <= 0 || page[k] == lpads->nPage[k]) continue;
        // Four bytes are reckoned for the next letter and its blanks: with size 10 no letter is
        // added once the text is 6 bytes long.
        if ((int)s.size() + 4 > size - 1) break;
        if (!s.empty()) s += "  ";
        s += kPageLetters[k];
    }
    Put(out, size, s);
    return 0;
}

int SetTitleBracket(HWND hwnd, const char* text, int flag) {
    std::string t = text != nullptr ? text : "";
    if (t.size() > 100) t.resize(100);
    // With flag set, an empty text is shown as "[?]" instead of taking the bracket away.
    if (t.empty() && flag) t = "?";
    char title[512] = "";
    GetWindowTextA(hwnd, title, sizeof title);
    std::string s = title;
    size_t open = s.find('[');
    // The title is cut at its first '[', so whatever follows the old bracket goes too. With an
    // empty text the two blanks put before the bracket are removed as well: "ZARPO  [ABC]" becomes
    // "ZARPO".
    if (open != std::string::npos) {
        if (!t.empty())
            s = s.substr(0, open) + "[" + t + "]";
        else
            s = s.substr(0, open >= 2 ? open - 2 : open);
    } else {
        if (t.empty()) return 0;
        s += "  [" + t + "]";
    }
    SetWindowTextA(hwnd, s.c_str());
    return 0;
}

int ReadFileToBuffer(HWND hwnd, const char* path, char* buffer, int size) {
    // The copy below moves just the file's bytes; this clearing is what supplies the zero behind
    // them.
    if (buffer != nullptr && size > 0) memset(buffer, 0, (size_t)size);
    HGLOBAL hglb = nullptr;
    int found = 0;
    FILETIME ft{};
    int len = ReadWholeFile(hwnd, path, 0, TEXT_BYTES, &found, INVALID_HANDLE_VALUE, &hglb, &ft);
    // The error exits below go through here, so the block from the read is released whichever step
    // fails.
    auto fail = [&](const char* what) {
        std::string s = std::string(what) + path;
        ShowMessageBox(hwnd, s.c_str(), "ZARPO file error", MB_OK | MB_ICONEXCLAMATION);
        if (hglb != nullptr) GlobalFree(hglb);
        return -1;
    };
    if (len <= 0 && len != 0) return fail("Unable to read file ");
    // One byte is kept for the terminator: a buffer of 4096 takes at most 4095 bytes.
    if (len > size - 1) return fail("File contents too large ");
    const char* p = hglb != nullptr ? (const char*)GlobalLock(hglb) : nullptr;
    if (p == nullptr) return fail("Unable to lock contents ");
    memcpy(buffer, p, (size_t)len);
    GlobalUnlock(hglb);
    GlobalFree(hglb);
    return 0;
}

int CSVReadInt64(HWND hwnd, const char* line, int* position, int width, int64_t* value) {
    *value = MISSING64;
    if (line == nullptr || line[*position] == 0) return 0;
    char field[33];
    CSVGetField(hwnd, line, position, field, sizeof field);
    if (field[0] == 0) return -1;
    // A lone U is a valid entry for a missing value: the result is 1 while *value stays MISSING64.
    // An empty field is an error instead.
    if ((field[0] == 'U' || field[0] == 'u') && field[1] == 0) return 1;
    int64_t v = TypedNumberValue64(hwnd, 0, field, width);
    if (v == MISSING64) return -1;
    *value = v;
    return 1;
}

// The numbers are split by decimal places: date 20240315 gives 2024, 3 and 15, and time 93005
// gives 9, 30 and 5. A negative number leaves its three fields as they were.
int YmdHmsToSystemTime(HWND, int32_t date, int32_t time, SYSTEMTIME* out) {
    if (date >= 0) {
        out->wYear = (WORD)(date / 10000);
        out->wMonth = (WORD)(date / 100 % 100);
        out->wDay = (WORD)(date % 100);
    }
    if (time >= 0) {
        out->wHour = (WORD)(time / 10000);
        out->wMinute = (WORD)(time / 100 % 100);
        out->wSecond = (WORD)(time % 100);
    }
    return 0;
}

int ViewAddColumn(HWND hwnd, HWND hwndList, int column, int width, int alignment, const char* title) {
    LVCOLUMNA col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = alignment == 1 ? LVCFMT_CENTER : alignment == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    col.cx = width;
    col.pszText = const_cast<char*>(title);
    // The column number serves as both the insert position and the subitem, so callers should add
    // columns in rising order from 0.
    col.iSubItem = column;
    if (SendMessageA(hwndList, LVM_INSERTCOLUMNA, (WPARAM)column, (LPARAM)&col) < 0) {
        MessageShowText(hwnd, 102, "ViewAddColumn", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

int EntryFilterCondition(HWND hwnd, const char* name, char* condition, char* description, int size) {
    if (condition != nullptr && size > 0) condition[0] = 0;
    if (description != nullptr && size > 0) description[0] = 0;
    EDS index{};
    if (EntryFindByName(name, &index) < 0) return -1;
    EDS work{};
    if (!ReRead(hwnd, index, &work, 0)) return -1;
    QDS* q = work.hglbQDS ? (QDS*)GlobalLock(work.hglbQDS) : nullptr;
    if (q == nullptr) {
        EntryStorageFree(hwnd, &work);
        return -1;
    }
    std::string cond, desc = q->szDescription, lastFilter;
    bool lastNot = false;
    for (int i = 0; i < q->nConditions; ++i) {
        const FilterCondition& c = q->cond[i];
        // Conditions with another first code take no part. Q1, and Q2 with second code 'F', give
        // "($Q1/1.$Q2/n1)".
        if (c.szCode[0] != 'Q') continue;
        cond += cond.empty() ? "(" : ".";
        cond += std::string("$") + c.szName + (c.szCode[1] == 'F' ? "/n1" : "/1");
        lastFilter = c.szName;
        lastNot = c.szCode[1] == 'F';
    }
    if (!cond.empty()) cond += ")";
    // Everything needed has been copied into strings by now, so the entry can be released before
    // GetEntryText re-reads another one.
    GlobalUnlock(work.hglbQDS);
    EntryStorageFree(hwnd, &work);
    // The entry's own description has precedence. Without one, the text of the last filter used
    // above stands in, after "NOT " if that filter was negated.
    if (desc.empty() && !lastFilter.empty()) {
        char text[TEXT_SIZE];
        GetEntryText(hwnd, 0, lastFilter.c_str(), text, sizeof text);
        desc = (lastNot ? "NOT " : "") + std::string(text);
    }
    Put(condition, size, cond);
    Put(description, size, desc);
    return 0;
}

int FillLevelCombo(HWND hwnd, HWND hwndCombo) {
    EDS index{};
    if (EntryFindByName("LEVEL", &index) < 0) return -1;
    EDS work{};
    if (!ReRead(hwnd, index, &work, 1)) return -1;
    RDS* r = work.hglbRDS ? (RDS*)GlobalLock(work.hglbRDS) : nullptr;
    for (int i = 0; r != nullptr && i < work.nResponses; ++i) {
        // The number shown is the response's position counted from 1, so the first line reads "/1
        // " and its text. Lines are added to whatever the box already holds.
        std::string s = "/" + std::to_string(i + 1) + "  " + DisplayPart(r[i].szText);
        SendMessageA(hwndCombo, CB_ADDSTRING, 0, (LPARAM)s.c_str());
    }
    if (r) GlobalUnlock(work.hglbRDS);
    EntryStorageFree(hwnd, &work);
    return 0;
}

int FileWriteConverted(HWND hwnd, FILE* stream, const char* name, int fromKind, int toKind,
                       const char* text) {
    void* converted = nullptr;
    int count = ConvertStringEncoding(hwnd, fromKind, toKind, text, &converted);
    if (count < 0 || converted == nullptr) return -1;
    // The count includes the closing zero, which is not written: a count of 6 gives 5 bytes, or 10
    // for UTF-16. An empty text gives 0 bytes and counts as written.
    size_t bytes = (size_t)(count - 1) * (toKind == TEXT_UTF16 ? 2 : 1);
    int rc = 0;
    while (fwrite(converted, 1, bytes, stream) != bytes) {
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, name, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            rc = -1;
            break;
        }
    }
    FreeTextBuffer(&converted);
    return rc;
}
