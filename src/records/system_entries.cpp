// System entries: the table of ZZZ, TELNUM, Encrypt_Key, sample-point and quota rows, and their filling.
#include "records/system_entries.h"

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_fields.h"
#include "common/seeds.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "records/items.h"

// Finds the questionnaire rows with reserved names and fills them with values such as user, time,
// serial and random numbers. ScanSystemEntries checks each row's type, kind and size and stores
// the index of accepted ZZZ and TELNUM rows in the DDS; the fill and telephone functions reach the
// rows through those indexes, so the scan must come first. Usable guards the stored indexes before
// a value is touched. The order of this table must match the SYS_ enumeration, because the
// position of a name is its slot.
const char* const kSystemSlotNames[SYS_SINGLE_COUNT] = {
    "ZZZSEQ", "ZZZUNS", "ZZZCNS", "ZZZDTS", "ZZZTMS", "ZZZRAN", "ZZZGNS", "ZZZGES", "ZZZEND",
    "ZZZKSN", "ZZZKSC", "ZZZVFC", "ZZZQWA", "ZZZSIT", "ZZZQFE", "ZZZQCC", "ZZZQCP", "ZZZQCF",
    "ZZZSST", "ZZZSTR", "ZZZSTD", "ZZZLQN", "ZZZADT", "ZZZATM", "ZZZUSV", "ZZZUSM", "ZZZUSA",
    "ZZZUNV", "ZZZUNM", "ZZZUNF", "ZZZSTU", "ZZZCEI", "ZZZPRI", "ZZZDEL", "ZZZCOM", "ZZZDET",
};

namespace {

// The first flag is for ZZZQFE, the second for ZZZLQN, so each name gives the width warning once
// until the flags are reset.
bool shown470[2];

// Compares without regard to case and accepts longer names, so "zzzran2" begins with "ZZZRAN".
bool Begins(const char* name, const char* prefix) {
    size_t n = strlen(prefix);
    return strlen(name) >= n && _strnicmp(name, prefix, n) == 0;
}

// EXTENT8 and EXTENT10 can reject a row; WARN470 and STUDY just show a message about its width,
// and the row is still recorded.
enum Extra { NONE, WARN470, STUDY, EXTENT8, EXTENT10 };

// Unused names are null, and a zero second type means that one type alone is allowed.
struct Rule {
    const char* names[10];
    int types[2];
    Extra extra;
};

// In checking order.
const Rule kRules[] = {
    {{"ZZZQFE", "ZZZLQN"}, {VALUE_TEXT}, WARN470},
    {{"ZZZCOM", "ZZZDET", "ZZZCEI", "ZZZUN", "ZZZCN", "ZZZLR"}, {VALUE_TEXT}, NONE},
    {{"ZZZSTU"}, {VALUE_TEXT}, STUDY},
    {{"ZZZRAN"}, {VALUE_TEXT}, EXTENT8},
    {{"ZZZKS", "ZZZUS", "ZZZVFC", "ZZZSIT", "ZZZDEL", "ZZZSTD", "ZZZSTA", "ZZZSEC", "ZZZQWA", "ZZZSEQ"},
     {VALUE_INTEGER},
     NONE},
    {{"ZZZSR", "ZZZPRI", "ZZZQCC", "ZZZQCF", "ZZZSST", "ZZZQCP"}, {VALUE_SINGLE}, NONE},
    {{"ZZZDT", "ZZZADT"}, {VALUE_DATE}, NONE},
    {{"ZZZYMD"}, {VALUE_INTEGER, VALUE_DATE}, NONE},
    {{"ZZZTM", "ZZZATM"}, {VALUE_TIME}, NONE},
    {{"ZZZHMS"}, {VALUE_INTEGER, VALUE_TIME}, NONE},
    {{"ZZZEND"}, {VALUE_SINGLE}, NONE},
    {{"ZZZVER"}, {VALUE_INTEGER, VALUE_TEXT}, NONE},
    {{"ZZZSTR"}, {VALUE_SINGLE, VALUE_INTEGER}, NONE},
    {{"ZZZGNS", "ZZZGES"}, {VALUE_REAL}, EXTENT10},
};

// The sixth character of these names is a digit that is added to the slot: ZZZDT3 goes to
// SYS_ZZZDT + 3.
const struct {
    const char* name;
    int slot;
} kNumbered[] = {{"ZZZSR", SYS_ZZZSR}, {"ZZZLR", SYS_ZZZLR}, {"ZZZDT", SYS_ZZZDT},
                 {"ZZZTM", SYS_ZZZTM}, {"ZZZUN", SYS_ZZZUN}, {"ZZZUS", SYS_ZZZUS}};

void Rejected(HWND hwnd, const IDS& d) {
    MessageShowText(hwnd, 608, d.szName, MB_OK | MB_ICONEXCLAMATION);
}

// Checks a ZZZ row; true when it is to be recorded.
bool CheckZZZ(HWND hwnd, const IDS& d) {
    // The first rule with a matching prefix decides and later ones aren't tried. ZZZUNS, for
    // example, is taken by "ZZZUN" and must be text.
    for (const Rule& rule : kRules) {
        const char* matched = nullptr;
        for (const char* name : rule.names)
            if (name != nullptr && Begins(d.szName, name)) {
                matched = name;
                break;
            }
        if (matched == nullptr) continue;
        bool typeOk = d.nValueType == rule.types[0] || (rule.types[1] != 0 && d.nValueType == rule.types[1]);
        if (rule.extra == EXTENT8 && d.nExtent != 8) typeOk = false;
        if (rule.extra == EXTENT10 && d.nExtent < 10) typeOk = false;
        if (!typeOk || d.nKind != KIND_QUESTION) {
            Rejected(hwnd, d);
            return false;
        }
        if (rule.extra == WARN470 && d.nWidth < 30) {
            // matched points to the name in the rule table, so a case-sensitive compare works
            // however the row's own name is written.
            int which = strcmp(matched, "ZZZQFE") == 0 ? 0 : 1;
            if (!shown470[which]) MessageShowText(hwnd, 470, d.szName, MB_OK | MB_ICONEXCLAMATION);
            shown470[which] = true;
        }
        if (rule.extra == STUDY && d.nWidth < (int)strlen(projset.szStudyName))
            MessageShowText(hwnd, 475, d.szName, MB_OK | MB_ICONEXCLAMATION);
        return true;
    }
    ShowMessageBox(hwnd, "ZARPO ZZZ entry name not recognised", d.szName, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// Brings any value into the range 2 to 0x7FFFFFFF: -5 becomes 5, and 0 and 1 become 2. The
// smallest integer negates to itself, which the second test catches; negating as unsigned avoids
// signed overflow.
int32_t MakePositive(int32_t v) {
    if (v < 0) v = (int32_t)(0u - (uint32_t)v);
    if (v < 0) v = 0x7FFFFFFF;
    if (v == 0 || v == 1) v = 2;
    return v;
}

// Text slot of a row (width + 1 bytes).
char* TextSlot(DDS* dds, int row) {
    return (char*)ItemSlot(dds, row);
}
int TextSize(DDS* dds, int row) {
    return dds->pdsAll[row].nWidth + 1;
}

// A value offset of 0 counts as having no value, like an offset at or past the end of the value
// area.
bool Usable(DDS* dds, int row) {
    return row >= 0 && row < dds->nPdsAll && dds->lpValues != nullptr && dds->pdsAll[row].nValueOffset > 0 &&
           dds->pdsAll[row].nValueOffset < dds->nValueSize;
}

// Pads to eight upper-case digits: 255 becomes "000000FF".
void WriteHex(DDS* dds, int row, uint32_t value) {
    char hex[16];
    snprintf(hex, sizeof hex, "%08X", (unsigned)value);
    CopyTextTail(TextSlot(dds, row), TextSize(dds, row), hex);
}

} // namespace

void ResetSystemEntryWarnings() {
    shown470[0] = shown470[1] = false;
}

int ScanSystemEntries(HWND hwnd, DDS* dds) {
    // Cleared first so that rows found by an earlier scan don't linger.
    ClearSystemEntries(dds);
    dds->nPriExtent = 0;
    for (int i = 0; i < dds->nPdsAll; ++i) {
        IDS& d = dds->pdsAll[i];
        d.nLinkedDesc = 0;
        if (d.nLinkedRow != 0) {
            for (int j = 0; j < dds->nPdsAll; ++j)
                if (dds->pdsAll[j].nRow == d.nLinkedRow) {
                    // Stored as index plus 1, because 0 stands for no linked row.
                    d.nLinkedDesc = j + 1;
                    break;
                }
        }
        // The marks are separate bits, so one row can be both quota and sample point. With several
        // quota rows the last one counts.
        if (d.nMarks & 2) dds->nQuotaRow = i;
        if (d.nMarks & 1) {
            if (dds->nSamplePoints < 4)
                dds->nSamplePointRow[dds->nSamplePoints++] = i;
            else
                MessageShowText(hwnd, 706, "SAMPLE POINT ENTRIES (max 4)", MB_OK | MB_ICONEXCLAMATION);
        }
        if (Begins(d.szName, "TELNUM")) {
            // The limit of 32 agrees with TelNumKey, which looks at no more than 32 characters.
            if (d.nValueType != VALUE_TEXT || d.nWidth > 32 || d.nKind != KIND_QUESTION) {
                Rejected(hwnd, d);
                continue;
            }
            int slot = 1;
            // Digits are tried in rising order anywhere after "TELNUM", so the smallest one
            // present wins: "TELNUM42" goes to slot 2. A name without a digit from 1 to 5 goes to
            // slot 1.
            for (char digit = '1'; digit <= '5'; ++digit)
                if (strchr(d.szName + 6, digit) != nullptr) {
                    slot = digit - '0';
                    break;
                }
            // For slot 1 the first row is kept and later ones are refused; in slots 2 to 5 a later
            // row replaces the earlier one.
            if (slot == 1 && dds->nTelNumRow[0] >= 0) {
                ShowMessageBox(hwnd, "ZARPO TELNUM ignored", d.szName, MB_OK | MB_ICONEXCLAMATION);
                continue;
            }
            dds->nTelNumRow[slot - 1] = i;
            // This holds the highest slot found among the first three, not a count of rows:
            // TELNUM3 alone makes it 3. Slots 4 and 5 are recorded without changing it.
            if (slot <= 3 && dds->nTelNums < slot) dds->nTelNums = slot;
            continue;
        }
        if (Begins(d.szName, "Encrypt_Key")) {
            dds->nEncryptRow = i;
            if (d.nValueType != VALUE_TEXT)
                Rejected(hwnd, d);
            else if (d.nWidth < 24)
                ShowMessageBox(hwnd, "The Encrypt_Key entry is too narrow: it needs at least 24 characters",
                               d.szName, MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        if (!Begins(d.szName, "ZZZ")) continue;
        if (!CheckZZZ(hwnd, d)) continue;
        for (int s = 0; s < SYS_SINGLE_COUNT; ++s)
            if (Begins(d.szName, kSystemSlotNames[s])) {
                dds->nSysRow[s] = i;
                if (s == SYS_ZZZPRI) dds->nPriExtent = d.nExtent;
            }
        // A name shorter than six characters gives 0, which isn't a digit. None of the single
        // names has a digit here, so a name such as ZZZDTS can't land in a numbered slot.
        char sixth = strlen(d.szName) >= 6 ? d.szName[5] : 0;
        if (sixth >= '0' && sixth <= '9')
            for (const auto& numbered : kNumbered)
                if (Begins(d.szName, numbered.name)) dds->nSysRow[numbered.slot + (sixth - '0')] = i;
    }
    return 0;
}

uint32_t MakeRecordRandom(int32_t serial, int minute, int second, int millisecond, uint32_t hl, uint32_t hc,
                          uint32_t previous) {
    // Unsigned copies let the products below wrap instead of overflowing.
    uint32_t s = (uint32_t)serial, m = (uint32_t)minute, c = (uint32_t)second, ms = (uint32_t)millisecond;
    // The remainder makes two choices: its group of five picks the time mix, and what is left, 0
    // to 4, picks how serial and hashes are joined. Serial 1237 gives 17, so the first mix is used
    // and case 2 follows.
    int g = serial % 20;
    uint32_t t;
    if (g >= 15)
        t = m * 10003u + ms * 2000007u + c * 109u, g -= 15;
    else if (g >= 10)
        t = c * 11005u + ms * 300009u + m * 101u, g -= 10;
    else if (g >= 5)
        t = ms * 900007u + m * 10701u + c * 117u, g -= 5;
    else
        t = c * 11005u + ms * 300009u + m * 133u;
    // A negative serial can leave a negative remainder, which matches no case and so keeps the
    // previous value.
    uint32_t v = previous;
    switch (g) {
    case 0:
        v = t ^ s;
        break;
    case 1:
        v = t ^ s ^ hl;
        break;
    case 2:
        v = t ^ s ^ hc;
        break;
    case 3:
        v = t ^ s ^ hc ^ hl;
        break;
    case 4:
        v = (s + 30030030u) ^ t ^ hc ^ hl;
        break;
    default:
        break;
    }
    return (uint32_t)MakePositive((int32_t)v);
}

int FillSystemEntries(HWND, DDS* dds) {
    // Values already in the record are kept in the user, computer, date, time, serial and ZZZRAN
    // rows; these are filled just when blank or unset. Their state becomes 3 either way.
    if (dds->pdsAll == nullptr || dds->lpValues == nullptr) return 0;
    const int names[] = {SYS_ZZZUNS, SYS_ZZZCNS};
    const char* values[] = {lpads->szLogin, lpads->szComputer};
    for (int k = 0; k < 2; ++k) {
        int row = dds->nSysRow[names[k]];
        if (!Usable(dds, row)) continue;
        dds->pdsAll[row].nState = 3;
        if (TextSlot(dds, row)[0] == 0) CopyTextTail(TextSlot(dds, row), TextSize(dds, row), values[k]);
    }
    const SYSTEMTIME& st = dds->stRecord;
    // The stamps are decimal numbers taken from the record's own time, not the current one: 9
    // March 2024 gives 20240309 and 14:05:07 gives 140507.
    const struct {
        int name;
        int32_t value;
    } stamps[] = {
        {SYS_ZZZDTS, st.wYear * 10000 + st.wMonth * 100 + st.wDay},
        {SYS_ZZZTMS, st.wHour * 10000 + st.wMinute * 100 + st.wSecond},
    };
    for (const auto& stamp : stamps) {
        int row = dds->nSysRow[stamp.name];
        if (!Usable(dds, row)) continue;
        dds->pdsAll[row].nState = 3;
        int32_t v = ItemGet32(dds, row);
        if (v == 0 || v == (int32_t)0x80000000) SlotPut32(ItemSlot(dds, row), stamp.value);
    }
    int row = dds->nSysRow[SYS_ZZZSEQ];
    if (Usable(dds, row)) {
        dds->pdsAll[row].nState = 3;
        // The serial takes a 64-bit slot, so its unset mark is INT64_MIN rather than the 32-bit
        // one used for the stamps.
        int64_t v = SlotGet64(ItemSlot(dds, row));
        if (v == 0 || v == INT64_MIN) SlotPut64(ItemSlot(dds, row), dds->key.nSerial);
    }
    row = dds->nSysRow[SYS_ZZZRAN];
    if (!Usable(dds, row)) {
        // Without a usable ZZZRAN row the low 32 bits of the serial serve as the random value, so
        // the derived rows below still have a base.
        dds->nRandomValue = (uint32_t)dds->key.nSerial;
    } else {
        dds->pdsAll[row].nState = 3;
        if (TextSlot(dds, row)[0] == 0) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            dds->nRandomValue = MakeRecordRandom((int32_t)(uint32_t)dds->key.nSerial, now.wMinute,
                                                 now.wSecond, now.wMilliseconds, TextHash(lpads->szLogin),
                                                 TextHash(lpads->szComputer), dds->nRandomValue);
            WriteHex(dds, row, dds->nRandomValue);
        }
    }
    // Longer names such as ZZZRAN2 get the record's random value mixed with a hash of their own
    // name, which repeats for the same record value. They are rewritten on each call, and this
    // must follow the steps that settle nRandomValue.
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (d.nValueType != VALUE_TEXT || strlen(d.szName) <= 6 || !Begins(d.szName, "ZZZRAN") ||
            !Usable(dds, i))
            continue;
        WriteHex(dds, i, (uint32_t)MakePositive((int32_t)(TextHash(d.szName) ^ dds->nRandomValue)));
    }
    return 0;
}

int64_t TelNumKey(HWND, DDS*, const char* text) {
    // The leading 1 keeps leading zeros significant: "0123" gives 10123 and "123" gives 1123. Text
    // without digits gives 1.
    char digits[64] = "1";
    int n = 1;
    for (int i = 0; i < 32 && text[i] != 0; ++i)
        if (text[i] >= '0' && text[i] <= '9') digits[n++] = text[i];
    digits[n] = 0;
    const char* tail = digits + 1;
    // From 19 telephone digits on, just the last 18 are used. With the 1 in front the key has at
    // most 19 digits and stays below 2 * 10^18, which fits in 64 bits.
    if (n >= 20) tail = digits + n - 18;
    int64_t v = 1;
    for (const char* p = tail; *p; ++p)
        v = v * 10 + (*p - '0');
    return v;
}

int TelNumsFromRecord(HWND, DDS* dds) {
    // Cleared first, so a slot without a usable row ends up empty rather than keeping the previous
    // record's number.
    memset(dds->szTelNums, 0, sizeof dds->szTelNums);
    for (int k = 0; k < 5; ++k) {
        int row = dds->nTelNumRow[k];
        if (!Usable(dds, row)) continue;
        lstrcpynA(dds->szTelNums[k], TextSlot(dds, row), sizeof dds->szTelNums[k]);
        RemoveBlanks(dds->szTelNums[k]);
    }
    return 0;
}

int64_t TelNumKeyOfEntry(HWND hwnd, DDS* dds, int n) {
    // n counts from 1. A result of 0 means no such entry, which differs from the 1 of an entry
    // without digits.
    if (n < 1 || n > 5) return 0;
    int row = dds->nTelNumRow[n - 1];
    if (!Usable(dds, row)) return 0;
    return TelNumKey(hwnd, dds, TextSlot(dds, row));
}
