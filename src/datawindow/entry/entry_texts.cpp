// Texts of stored values, response texts, verbatim texts and the verbatim file's line.
#include "datawindow/entry/entry_texts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/punch_codes.h"
#include "routing/conditions_eval.h"
#include "datawindow/window_state.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "records/data_files.h"
#include "records/record_io.h"
#include "records/value_text.h"

namespace {

// Stored values become text here, for display, for lookups and for putting into question texts. A
// value lies at its item's offset in the session's value block and is decoded by the item's type;
// names and links of responses come from the questionnaire entry, which is read into a work
// structure and freed again. TextSubstitute replaces names in brackets through EntryValueText,
// which in turn uses ResponseCodeText for coded answers. The short codes of the current entry come
// from the session's response text block, which has to be locked while it is read.
constexpr int MULTI_TEXT_LIMIT = 4992;

// The text is cut to size - 1 characters and always closed with a zero; a null or empty target is
// left alone.
void Put(char* out, int size, const std::string& text) {
    if (out == nullptr || size <= 0) return;
    lstrcpynA(out, text.c_str(), size);
}

// The value block is part of the test, so a true result also allows the item's slot to be read.
bool ValidItem(DDS* dds, int item) {
    return item >= 0 && item < dds->nPdsAll && dds->pdsAll != nullptr && dds->lpValues != nullptr;
}

bool CodeType(int type) {
    return type == VALUE_SINGLE || type == VALUE_MULTIPLE;
}

// Codes count from 1 and bits from 0: code 10 is bit 1 of byte 1, since 9 / 8 = 1 and 9 % 8 = 1.
bool BitSet(const unsigned char* slot, int code) {
    return (slot[(code - 1) / 8] >> ((code - 1) % 8)) & 1;
}

// The copy avoids reading through a cast pointer, as a slot need not be aligned for its type.
int32_t Load32(const unsigned char* slot) {
    int32_t v;
    memcpy(&v, slot, 4);
    return v;
}

// The item's entry read with or without its responses; false when it cannot be read.
bool ReadItemEntry(HWND hwnd, const IDS& d, EDS* work, int withResponses) {
    // After true the caller owns the storage in work and must release it with EntryStorageFree;
    // when the reading fails, it has already been released here.
    EDS index{};
    if (EntryGetByNumber(d.nEntry, &index) < 0) return false;
    int32_t position = index.nLineOffset;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, work, &index, withResponses) != 0) {
        EntryStorageFree(hwnd, work);
        return false;
    }
    return true;
}

std::string NumberText(double v, int decimals) {
    char text[64];
    if (decimals < 1)
        DoubleToText(v, text);
    else
        RoundToText(v, decimals, text);
    return text;
}

std::string DateOrTimeText(HWND hwnd, DDS* dds, int type, int32_t v, int size) {
    // The smallest 32-bit number marks a missing date or time and must not reach the conversion.
    if (v == INT32_MIN) return "U";
    char text[128] = "";
    DateTimeText(hwnd, dds, type == VALUE_DATE ? 1 : 2, v, text, size < (int)sizeof text ? size : sizeof text,
                 nullptr);
    return text;
}

} // namespace

// Returns 0 with the text, 1 with "?" for an entry not yet answered, and -1 with an empty text
// when there is no active record, no such item or only a display. TextSubstitute relies on the 1
// to leave out unanswered entries.
int EntryValueText(HWND hwnd, DDS* dds, int item, char* out, int size) {
    Put(out, size, "");
    if (!DataWindowOf(dds)->bRecordActive || !ValidItem(dds, item)) return -1;
    const IDS& d = dds->pdsAll[item];
    const unsigned char* slot = dds->lpValues + d.nValueOffset;
    // Filters are handled before the state is looked at, so they give TRUE or FALSE whatever their
    // state.
    if (d.nKind == KIND_FILTER) {
        Put(out, size, slot[0] ? "TRUE" : "FALSE");
        return 0;
    }
    if (d.nValueType == VALUE_DISPLAY) return -1;
    if (d.nState < 2) {
        Put(out, size, "?");
        return 1;
    }
    std::string text;
    switch (d.nValueType) {
    case VALUE_SINGLE: {
        int32_t code = Load32(slot);
        if (code <= 0) break;
        char buffer[VALUE_TEXT_SIZE];
        // On 1 the buffer holds the name of the linked entry, which is replaced by that entry's
        // value. Only text and verbatim entries are followed, and their cases follow no links, so
        // this goes one level deep. If the name is not listed, it stays as the text.
        if (ResponseCodeText(hwnd, dds, item, code, buffer, sizeof buffer) == 1) {
            // The response takes its text from the linked text or verbatim entry.
            int linked = FindListedItem(dds, buffer);
            if (linked >= 0 && linked != item &&
                (dds->pdsAll[linked].nValueType == VALUE_TEXT ||
                 dds->pdsAll[linked].nValueType == VALUE_VERBATIM)) {
                EntryValueText(hwnd, dds, linked, buffer, sizeof buffer);
            }
        }
        text = buffer;
        break;
    }
    case VALUE_MULTIPLE: {
        char buffer[VALUE_TEXT_SIZE];
        for (int code = 1; code <= d.nExtent; ++code) {
            if (!BitSet(slot, code)) continue;
            // The length is tested before each further response, so the text can pass the limit by
            // one response before the dots close it.
            if ((int)text.size() >= MULTI_TEXT_LIMIT) {
                text += " + ...";
                break;
            }
            ResponseCodeText(hwnd, dds, item, code, buffer, sizeof buffer);
            if (!text.empty()) text += " + ";
            text += buffer;
        }
        break;
    }
    case VALUE_REAL: {
        double v;
        memcpy(&v, slot, 8);
        text = v == MISSING_DOUBLE ? "U" : NumberText(v, d.nDecimals);
        break;
    }
    case VALUE_INTEGER: {
        int64_t v;
        memcpy(&v, slot, 8);
        text = v == MISSING_INT64 ? "U" : std::to_string((long long)v);
        break;
    }
    case VALUE_TEXT:
        // The length is bounded by the width, so text without a closing zero cannot run on through
        // the values behind it.
        text.assign((const char*)slot, strnlen((const char*)slot, d.nWidth + 1));
        break;
    case VALUE_VERBATIM: {
        // GetVerbatimText is not told a size, so the buffer has to be VERBATIM_TEXT_SIZE long.
        char buffer[VERBATIM_TEXT_SIZE];
        GetVerbatimText(hwnd, dds, item, buffer);
        text = buffer;
        break;
    }
    case VALUE_DATE:
    case VALUE_TIME:
        text = DateOrTimeText(hwnd, dds, d.nValueType, Load32(slot), 128);
        break;
    default:
        break;
    }
    Put(out, size, text);
    return 0;
}

// Returns 1 when the response leads to a character or verbatim entry, and out then holds that
// entry's name in place of the response's text. In other cases it returns 0, with out empty if the
// code or the entry cannot be found.
int ResponseCodeText(HWND hwnd, DDS* dds, int item, int code, char* out, int size) {
    Put(out, size, "");
    if (!ValidItem(dds, item)) return 0;
    EDS work{};
    if (!ReadItemEntry(hwnd, dds->pdsAll[item], &work, 1)) return 0;
    int result = 0;
    const RDS* r = work.hglbRDS != nullptr ? (const RDS*)GlobalLock(work.hglbRDS) : nullptr;
    if (r != nullptr && code >= 1 && code <= work.nResponses) {
        const RDS& p = r[code - 1];
        Put(out, size, p.szText);
        EDS linked{};
        if (p.nRoute == ROUTE_ENTRY && p.szRoute[0] != 0 && EntryFindByName(p.szRoute, &linked) >= 0 &&
            linked.nKind != KIND_FILTER &&
            (linked.nSubtype == VTYPE_CHARACTER || linked.nSubtype == VTYPE_VERBATIM)) {
            Put(out, size, p.szRoute);
            result = 1;
        }
    }
    if (r != nullptr) GlobalUnlock(work.hglbRDS);
    EntryStorageFree(hwnd, &work);
    return result;
}

// Returns 1 for an answered entry and 0 for an empty one. No size is passed, so out must have room
// for RESPONSE_TEXTS_SIZE characters.
int CurrentResponseTexts(HWND hwnd, DDS* dds, int fromVerify, char* out) {
    DataWindowState* w = DataWindowOf(dds);
    out[0] = 0;
    int item = w->nCurrentItem;
    if (w->nCurrentKind == 0 || !ValidItem(dds, item) || w->nCurrentType == VALUE_DISPLAY) return 0;
    const IDS& d = dds->pdsAll[item];
    // The verify values use the same offsets as the record's own, so only the base changes.
    const unsigned char* values =
        fromVerify && dds->lpVerify != nullptr ? (const unsigned char*)dds->lpVerify : dds->lpValues;
    const unsigned char* slot = values + d.nValueOffset;
    std::string text = "unknown";
    int result = 1;
    switch (w->nCurrentType) {
    case VALUE_SINGLE: {
        int32_t code = Load32(slot);
        if (code <= 0) {
            text = "*NO RESPONSES*";
            result = 0;
        } else {
            std::string key;
            // Codes count from 1, response lines from 0. The lines are those of the current entry,
            // so this works only for the item being shown.
            ResponseLineTexts(dds, code - 1, &key, nullptr);
            text = key;
        }
        break;
    }
    case VALUE_MULTIPLE: {
        text.clear();
        bool any = false;
        for (int code = 1; code <= d.nExtent; ++code) {
            if (!BitSet(slot, code)) continue;
            any = true;
            if ((int)text.size() > MULTI_TEXT_LIMIT) break;
            std::string key;
            ResponseLineTexts(dds, code - 1, &key, nullptr);
            // A blank follows each key, the last one too: keys A and C give "A C ".
            text += key + " ";
        }
        if (!any) {
            text = "*NO RESPONSES*";
            result = 0;
        }
        break;
    }
    case VALUE_REAL: {
        double v;
        memcpy(&v, slot, 8);
        if (v == MISSING_DOUBLE) {
            text = "U";
            result = 0;
        } else {
            char number[64];
            DoubleToText(v, number);
            CheckNumberText(hwnd, dds, number, w->nCurrentDecimals, w->nCurrentWidth);
            text = number;
        }
        break;
    }
    case VALUE_INTEGER: {
        int64_t v;
        memcpy(&v, slot, 8);
        if (v == MISSING_INT64) {
            text = "U";
            result = 0;
        } else {
            text = std::to_string((long long)v);
        }
        break;
    }
    case VALUE_TEXT:
        text.assign((const char*)slot, strnlen((const char*)slot, d.nWidth + 1));
        result = text.empty() ? 0 : 1;
        break;
    case VALUE_VERBATIM: {
        char buffer[VERBATIM_TEXT_SIZE];
        GetVerbatimText(hwnd, dds, item, buffer);
        text = buffer;
        result = text.empty() ? 0 : 1;
        break;
    }
    case VALUE_DATE:
    case VALUE_TIME: {
        int32_t v = Load32(slot);
        text = DateOrTimeText(hwnd, dds, w->nCurrentType, v, 51);
        result = v == INT32_MIN ? 0 : 1;
        break;
    }
    default:
        break;
    }
    Put(out, RESPONSE_TEXTS_SIZE, text);
    return result;
}

// Returns the number of the first response with this text, ignoring case, counted from 1, or 0 if
// there is none. Later duplicates are not found, and a response that cannot be read is passed
// over.
int ResponseFindText(HWND hwnd, DDS* dds, int item, int skipFirst, const char* text) {
    if (!ValidItem(dds, item)) return 0;
    const IDS& d = dds->pdsAll[item];
    if (!CodeType(d.nValueType) || d.nKind == KIND_FILTER) {
        MessageShowText(hwnd, 607, d.szName, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    EDS index{};
    if (EntryGetByNumber(d.nEntry, &index) < 0) return 0;
    char response[5083];
    for (int n = skipFirst ? 2 : 1; n <= index.nResponses; ++n) {
        if (GetResponseText(hwnd, &index, n, 0, response, sizeof response) != 0) continue;
        if (lstrcmpiA(response, text) == 0) return n;
    }
    return 0;
}

// On an early return both outputs are untouched, and entry is written only if the question names
// one, so the caller has to set them beforehand.
void VerbatimQuestion(HWND hwnd, DDS* dds, int item, char* which, int whichSize, char* entry, int entrySize) {
    if (!ValidItem(dds, item)) return;
    const IDS& d = dds->pdsAll[item];
    EDS work{};
    if (!ReadItemEntry(hwnd, d, &work, 0)) return;
    int element = -1;
    int detail = QuestionDetailOf(&work, d, &element);
    const QDS* q = work.hglbQDS != nullptr ? (const QDS*)GlobalLock(work.hglbQDS) : nullptr;
    if (q != nullptr) {
        // With values only, which gets just the values of the bracketed names and none of the
        // question's wording.
        TextSubstitute(hwnd, dds, q[detail].szText, 1, which, whichSize);
        if (q[detail].szCodeTo[0] != 0) lstrcpynA(entry, q[detail].szCodeTo, entrySize);
        GlobalUnlock(work.hglbQDS);
    }
    EntryStorageFree(hwnd, &work);
}

namespace {
constexpr int SUBSTITUTE_AGAIN_SIZE = 5001;
} // namespace

// The session's RespAllText block, locked; null when there is none.
char* LockRespAllText(DDS* dds) {
    // Each lock that succeeds needs one UnlockRespAllText, and pointers into the block are good
    // only until then.
    return dds->hglbRespAllText != nullptr ? (char*)GlobalLock(dds->hglbRespAllText) : nullptr;
}

void UnlockRespAllText(DDS* dds) {
    GlobalUnlock(dds->hglbRespAllText);
}

// The item's element number within its grid, from the last letter of its name (a is 0).
int GridElement(const IDS& d) {
    size_t n = strnlen(d.szName, sizeof d.szName);
    if (n == 0) return 0;
    // A grid item named "Q5c" gives 'c' - 'a' = 2.
    return (unsigned char)d.szName[n - 1] - 'a';
}

int QuestionDetailOf(const EDS* work, const IDS& item, int* element) {
    *element = -1;
    if (item.nKind != KIND_GRID || work->hglbQDS == nullptr) return 0;
    // The element number is counted down through the details. With details of 3 and 4 elements,
    // element 4 passes the first and becomes element 1 of detail 1. The last detail takes whatever
    // is left, so the index stays within the details.
    int n = GridElement(item);
    const QDS* q = (const QDS*)GlobalLock(work->hglbQDS);
    if (q == nullptr) return 0;
    int details = work->nQuestions > 0 ? work->nQuestions : 1;
    int k = 0;
    for (; k < details - 1 && n >= q[k].nElements; ++k)
        n -= q[k].nElements;
    GlobalUnlock(work->hglbQDS);
    *element = n;
    return k;
}

bool ResponseLineTexts(DDS* dds, int response, std::string* key, std::string* text) {
    DataWindowState* w = DataWindowOf(dds);
    if (key != nullptr) key->clear();
    if (text != nullptr) text->clear();
    if (response < 0 || response >= w->nResponses || response >= (int)w->nRespLine.size()) return false;
    const char* all = LockRespAllText(dds);
    if (all == nullptr) return false;
    const char* line = all + w->nRespLine[response];
    // Both texts are copied before the block is unlocked.
    if (key != nullptr) *key = line;
    if (text != nullptr) *text = line + strlen(line) + 1;
    UnlockRespAllText(dds);
    return true;
}

// With "Age [AGE]?" and a value of 42 the result is "Age 42?", or just "42" with valuesOnly, where
// further values are joined by " - ". It returns the length after cutting to size.
int TextSubstitute(HWND hwnd, DDS* dds, const char* text, int valuesOnly, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    std::string result;
    int values = 0;
    auto value = [&](const std::string& v) {
        if (valuesOnly && values++ > 0) result += " - ";
        result += v;
    };
    const char* p = text != nullptr ? text : "";
    while (*p != 0 && (int)result.size() < size - 1) {
        const char* close = *p == '[' ? strchr(p + 1, ']') : nullptr;
        if (close == nullptr) {
            if (!valuesOnly) result += *p;
            ++p;
            continue;
        }
        // The name ends at a blank or the bracket, and anything between them is dropped. A name of
        // no length or over 30 characters is no name, and its bracket is kept as plain text.
        size_t length = strcspn(p + 1, " ]");
        if (length < 1 || length > 30) {
            if (!valuesOnly) result += *p;
            ++p;
            continue;
        }
        std::string name(p + 1, length);
        int item = FindListedItem(dds, name.c_str());
        if (item >= 0) {
            static char buffer[VALUE_TEXT_SIZE];
            if (EntryValueText(hwnd, dds, item, buffer, sizeof buffer) != 1) {
                // The copy is needed because the static buffer is used again by the nested call.
                std::string v = buffer;
                if (v.find('[') != std::string::npos) {
                    // One further pass; a value naming itself must not substitute for ever.
                    std::vector<char> again(SUBSTITUTE_AGAIN_SIZE);
                    static int depth = 0;
                    if (depth == 0) {
                        ++depth;
                        int n = TextSubstitute(hwnd, dds, v.c_str(), 0, again.data(), (int)again.size());
                        --depth;
                        // A result that fills the buffer may have been cut, so the value is then
                        // kept with its brackets.
                        if (n < SUBSTITUTE_AGAIN_SIZE - 1) v = again.data();
                    }
                }
                value(v);
            }
        } else if (lstrcmpiA(name.c_str(), "SERIAL") == 0) {
            value(std::to_string((long long)dds->key.nSerial));
        } else if (lstrcmpiA(name.c_str(), "THISQUESTION") == 0) {
            value(DataWindowOf(dds)->szCurrentName);
        } else if (!valuesOnly) {
            // An unknown name stays as written, brackets included.
            result.append(p, close - p + 1);
        }
        p = close + 1;
    }
    lstrcpynA(out, result.c_str(), size);
    return (int)strlen(out);
}
