// Data locations of the record: the flat table, its layout check and the clash check.
#include "records/locations.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"

namespace {

// After a 0 the caller must free the working record with EntryStorageFree; after -1 there is
// nothing left to free.
int ReadEntry(HWND hwnd, int entry, EDS* work, int withResponses) {
    memset(work, 0, sizeof *work);
    EDS index{};
    if (EntryGetByNumber(entry, &index) < 0) return -1;
    int32_t position = index.nLineOffset;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, work, &index, withResponses) != 0) {
        EntryStorageFree(hwnd, work);
        return -1;
    }
    return 0;
}

bool BinaryData() {
    // Any switch value but 'A' counts as binary. Binary data takes two bytes per column in
    // RecordSizes and lets different punches share a column in Clash.
    return lpads->cSwitch[6] != 'A';
}

// Tells whether a field lies inside the record. A position is a plain column in a long record,
// otherwise card * 100 + column, so 312 is column 12 of card 3. The length is that of the whole
// record or of one card.
struct Layout {
    bool longRecord;
    int32_t length;
    bool Used(int card) const {
        return card >= 1 && card <= CARD_TYPE_COUNT && lpads->nCardType[card - 1] != CARD_UNDEFINED;
    }
    // A field of width w at position p (w 0: a punch location).
    bool Fits(int32_t p, int32_t w) const {
        int32_t last = w > 0 ? p + w - 1 : p;
        if (longRecord) return p >= 1 && last <= length;
        // With cards of 80 columns, width 3 at 378 ends in column 80 and fits, while width 4 would
        // end in 81 and does not. A position such as 300 has column 0 and is refused.
        int card = p / 100, col = p % 100;
        if (!Used(card)) return false;
        return col >= 1 && (w > 0 ? col + w - 1 : col) <= length;
    }
};

// Both columns are inclusive; the name goes into the clash text.
struct KeyField {
    int32_t first, last;
    const char* name;
};

// Both ends are inclusive: 5 to 8 meets 8 to 10, but 5 to 7 does not.
bool RangesMeet(int32_t a1, int32_t a2, int32_t b1, int32_t b2) {
    return a1 <= b2 && b1 <= a2;
}

// Does location a meet location b (full positions)?
bool Clash(const DataLocation& a, const DataLocation& b, bool ascii, bool sameSingle) {
    // A negative nRowOrWidth is the width of a column field, zero or more is a punch row. Position
    // 10 with -3 therefore covers columns 10 to 12.
    bool af = a.nRowOrWidth < 0, bf = b.nRowOrWidth < 0;
    if (af && bf)
        return RangesMeet(a.nPosition, a.nPosition - a.nRowOrWidth - 1, b.nPosition,
                          b.nPosition - b.nRowOrWidth - 1);
    if (af) return b.nPosition >= a.nPosition && b.nPosition <= a.nPosition - a.nRowOrWidth - 1;
    if (bf) return a.nPosition >= b.nPosition && a.nPosition <= b.nPosition - b.nRowOrWidth - 1;
    if (a.nPosition != b.nPosition) return false;
    if (a.nRowOrWidth == b.nRowOrWidth) return true;
    // Different rows in one column clash only in ASCII data, and not when both belong to the same
    // single-response item.
    return ascii && !sameSingle;
}

// The row of each punch code 1 to 12 (V X 0 ... 9 as 0 to 11) in the project's code order.
void CodeRows(int32_t rowOf[13]) {
    static const char kRows[] = "VX0123456789";
    int orderLength = (int)strlen(lpads->szCodeOrder);
    for (int k = 1; k <= 12; ++k) {
        // Codes beyond the project's order keep the 0 that LocationFill starts with.
        if (k > orderLength) continue;
        const char* at = strchr(kRows, lpads->szCodeOrder[k - 1]);
        // The index in kRows is the row: V gives 0, X 1, 0 gives 2 and 9 gives 11. If the order
        // starts with "1", code 1 gets row 3. An unlisted character gets row 0.
        rowOf[k] = at != nullptr && *at != 0 ? (int32_t)(at - kRows) : 0;
    }
}

// The flat table being filled: its rows, the first entry whose field does not fit the layout and the
// highest column used.
struct LocationFill {
    DataLocation* table = nullptr;
    int capacity = 0;
    Layout layout{};
    int32_t extent = 1;
    int32_t rowOf[13] = {};
    int k = 0;
    bool overflow = false;
    std::string firstFaulty;

    void Put(int32_t position, int32_t rowOrWidth) {
        if (k < capacity)
            table[k] = {position, rowOrWidth};
        else
            overflow = true;
        // Counts on even when the table is full, so k ends as the number of rows needed, which
        // ScanDataLocations reports beside the capacity.
        ++k;
    }
    void Check(const IDS& d, int32_t position, int32_t width) {
        // Only the first misfit is kept, as one message names one entry. The scan goes on, and the
        // extent still grows with the faulty field.
        if (!layout.Fits(position, width) && firstFaulty.empty()) firstFaulty = d.szName;
        int32_t last = width > 0 ? position + width - 1 : position;
        if (last > extent) extent = last;
    }
};

// The location of a filter, where it has one.
void FilterLocation(HWND hwnd, LocationFill& fill, IDS& d) {
    EDS work;
    if (ReadEntry(hwnd, d.nEntry, &work, 0) != 0) return;
    const FDS* f = work.hglbFDS ? (const FDS*)GlobalLock(work.hglbFDS) : nullptr;
    if (f != nullptr && f->bLocation) {
        // Taken before Put, so it is the index of the row about to be filled.
        d.nFirstLocation = fill.k;
        fill.Put(f->nLocation, -1);
        fill.Check(d, f->nLocation, 1);
    }
    if (f != nullptr) GlobalUnlock(work.hglbFDS);
    EntryStorageFree(hwnd, &work);
}

// The locations of a question or grid item: one field, or one punch per response.
void QuestionLocations(LocationFill& fill, IDS& d, const EDS& work, const QDS* qs, const RDS* rs) {
    const QDS* q = qs;
    int32_t base = q->nLocation;
    if (d.nKind == KIND_GRID) {
        // The letter after the last % is the element's number across all questions of the grid, as
        // BuildStatusItems gave it. With 2 and 3 elements, %d starts as 3, passes the first
        // question and becomes element 1 of the second, one grid width to the right of its
        // location.
        const char* pct = strrchr(d.szName, '%');
        int n = pct != nullptr ? pct[1] - 'a' : 0;
        int qn = 0;
        while (qn < work.nQuestions - 1 && n >= qs[qn].nElements)
            n -= qs[qn++].nElements;
        q = &qs[qn];
        base = q->nLocation + n * q->nGridWidth;
    }
    int type = d.nValueType;
    if (type == VALUE_SINGLE || type == VALUE_MULTIPLE) {
        d.nFirstLocation = fill.k;
        // With a width the answers are codes in columns, so the item takes one field however many
        // responses it has. A multiple item of width 2 with 5 number fields is stored as a width
        // of -10.
        if (d.nWidth > 0) {
            int fields = d.nNumberFields > 0 ? d.nNumberFields : 1;
            int32_t width = type == VALUE_MULTIPLE ? d.nWidth * fields : d.nWidth;
            fill.Put(base, -width);
            fill.Check(d, base, width);
            return;
        }
        for (int r = 0; r < work.nResponses && r < d.nExtent; ++r) {
            if (rs == nullptr || rs[r].nFlag[RF_U] || rs[r].nFlag[RF_P]) {
                // The empty row keeps response r at nFirstLocation + r; LocationsClash skips such
                // rows.
                fill.Put(0, 0);
                continue;
            }
            // In a grid the response columns count from the element's base; otherwise nColumn is
            // already the full position.
            int32_t position = (d.nKind == KIND_GRID ? base : 0) + rs[r].nColumn;
            int punch = rs[r].nPunch;
            fill.Put(position, punch >= 1 && punch <= 12 ? fill.rowOf[punch] : 0);
            // Ends as the count up to the last response with a location: if only the first and
            // third of five have one, it is 3.
            d.nRespLocations = r + 1;
            fill.Check(d, position, 0);
        }
    } else if (d.nKind == KIND_QUESTION && (type == VALUE_REAL || type == VALUE_INTEGER ||
                                            type == VALUE_TEXT || type == VALUE_DATE || type == VALUE_TIME)) {
        d.nFirstLocation = fill.k;
        fill.Put(q->nLocation, -d.nWidth);
        fill.Check(d, q->nLocation, d.nWidth);
    }
}

// Reads a question or grid entry and adds its item's locations.
void EntryLocations(HWND hwnd, LocationFill& fill, IDS& d) {
    RebuildBoxEntry(d.szName);
    // QuestionLocations only raises this count, so it starts again from 0 for each scan.
    d.nRespLocations = 0;
    EDS work;
    // The responses are read too, since the punches of a coded item come from them.
    if (ReadEntry(hwnd, d.nEntry, &work, 1) != 0) return;
    const QDS* qs = work.hglbQDS ? (const QDS*)GlobalLock(work.hglbQDS) : nullptr;
    const RDS* rs = work.hglbRDS ? (const RDS*)GlobalLock(work.hglbRDS) : nullptr;
    if (qs != nullptr) QuestionLocations(fill, d, work, qs, rs);
    if (rs != nullptr) GlobalUnlock(work.hglbRDS);
    if (qs != nullptr) GlobalUnlock(work.hglbQDS);
    EntryStorageFree(hwnd, &work);
}

// The job, serial and card fields of the record key; the first two that overlap, or empty.
std::string KeyFieldsOf(std::vector<KeyField>* keys) {
    int jobWidth = (int)strlen(projset.szJobNumber);
    if (jobWidth > 0) keys->push_back({lpads->nJobLocation, lpads->nJobLocation + jobWidth - 1, "JOB"});
    if (lpads->nSerialWidth > 0)
        keys->push_back({lpads->nSerialLocation, lpads->nSerialLocation + lpads->nSerialWidth - 1, "SERIAL"});
    if (lpads->nCardWidth > 0)
        keys->push_back({lpads->nCardLocation, lpads->nCardLocation + lpads->nCardWidth - 1, "CARD"});
    for (size_t a = 0; a < keys->size(); ++a)
        for (size_t b = a + 1; b < keys->size(); ++b)
            if (RangesMeet((*keys)[a].first, (*keys)[a].last, (*keys)[b].first, (*keys)[b].last))
                return std::string((*keys)[a].name) + " + " + (*keys)[b].name;
    return "";
}

// The locations of one item, in order.
struct ItemLocs {
    int item;
    int first, count;
    bool single;
};

// Lists the items that have locations, with the table rows each owns. The test for punched items
// must match QuestionLocations, which puts one row per response for them and one row for a field.
std::vector<ItemLocs> ItemLocations(const DDS* dds, int k) {
    std::vector<ItemLocs> items;
    for (int i = 0; i < dds->nStatusAsZDF; ++i) {
        const IDS& d = dds->StatusAsZDF[i];
        if (d.nFirstLocation < 0) continue;
        bool punched = (d.nValueType == VALUE_SINGLE || d.nValueType == VALUE_MULTIPLE) && d.nWidth == 0 &&
                       d.nKind != KIND_FILTER;
        int count = punched ? d.nExtent : 1;
        // Keeps the range inside the filled rows: 10 responses starting at row 95 of 100 are cut
        // to 5.
        if (d.nFirstLocation + count > k) count = k - d.nFirstLocation;
        items.push_back({i, d.nFirstLocation, count, punched && d.nValueType == VALUE_SINGLE});
    }
    return items;
}

// The first location that meets a key field or a later location: the names of the two, or empty.
std::string LocationsClash(const DDS* dds, const LocationFill& fill, const std::vector<KeyField>& keys,
                           bool ascii) {
    const DataLocation* table = fill.table;
    std::vector<ItemLocs> items = ItemLocations(dds, fill.k);
    std::string clash;
    // At least 1, as the percentage divides by its square.
    const long n = dds->nStatusAsZDF > 0 ? dds->nStatusAsZDF : 1;
    long shown = -1;
    for (size_t a = 0; a < items.size() && clash.empty(); ++a) {
        long r = n - items[a].item;
        // Each item is compared with those after it, so the work left shrinks with the square of
        // the items left: at item 5 of 10 the box shows 75%.
        long percent = 100 - (long)((long long)r * r * 100 / ((long long)n * n));
        if (percent != shown) {
            char step[16];
            snprintf(step, sizeof step, "%ld%%", percent);
            RebuildBoxStage(step);
            shown = percent;
        }
        const IDS& da = dds->StatusAsZDF[items[a].item];
        for (int x = items[a].first; x < items[a].first + items[a].count && clash.empty(); ++x) {
            const DataLocation& la = table[x];
            if (la.nPosition == 0 && la.nRowOrWidth == 0) continue;
            // The key fields hold plain columns, so without a long record the card is taken off
            // first: 312 is compared as column 12.
            int32_t p = fill.layout.longRecord ? la.nPosition : la.nPosition % 100;
            int32_t plast = la.nRowOrWidth < 0 ? p - la.nRowOrWidth - 1 : p;
            for (const KeyField& key : keys) {
                if (RangesMeet(p, plast, key.first, key.last)) {
                    clash = std::string(da.szName) + " + JOB/SERIAL/CARD";
                    break;
                }
            }
            // Starting at the item itself, and there at the next row, tests each pair once and
            // also finds clashes within one item.
            for (size_t b = a; b < items.size() && clash.empty(); ++b) {
                int from = b == a ? x + 1 : items[b].first;
                for (int y = from; y < items[b].first + items[b].count; ++y) {
                    const DataLocation& lb = table[y];
                    if (lb.nPosition == 0 && lb.nRowOrWidth == 0) continue;
                    if (Clash(la, lb, ascii, b == a && items[a].single)) {
                        clash = std::string(da.szName) + " + " + dds->StatusAsZDF[items[b].item].szName;
                        break;
                    }
                }
            }
        }
    }
    return clash;
}

// The bytes of a record and the highest column of the record buffer.
void RecordSizes(DDS* dds, const Layout& layout, bool binary, int32_t extent) {
    // A record of 80 columns gives 82 bytes in ASCII and 162 in binary.
    int cardBytes = lpads->nRecordLength * (binary ? 2 : 1) + 2;
    if (layout.longRecord) {
        dds->nRecordBytes = cardBytes;
        if (lpads->nRecordLength > extent) extent = lpads->nRecordLength;
    } else {
        dds->nRecordBytes = 0;
        // Each card type in use adds its own bytes: three of 80 ASCII columns give 246. The extent
        // keeps the card in the position, so card 3 reaches 380.
        for (int c = 1; c <= CARD_TYPE_COUNT; ++c) {
            if (!layout.Used(c)) continue;
            dds->nRecordBytes += cardBytes;
            if (c * 100 + lpads->nRecordLength > extent) extent = c * 100 + lpads->nRecordLength;
        }
    }
    dds->nColumnExtent = extent;
}

} // namespace

// Must run before ScanDataLocations, which takes nLocations as the capacity of dds->Locations. The
// cases here must count at least as many rows as the scan puts, or the scan stops with an
// overflow.
int CountDataLocations(HWND hwnd, DDS* dds) {
    int count = 0;
    for (int i = 0; i < dds->nStatusAsZDF; ++i) {
        const IDS& d = dds->StatusAsZDF[i];
        if (d.nKind == KIND_GRID || d.nKind == KIND_QUESTION) {
            if (d.nValueType > 2 || d.nWidth > 0)
                ++count;
            else
                count += d.nExtent;
        } else if (d.nKind == KIND_FILTER) {
            EDS work;
            if (ReadEntry(hwnd, d.nEntry, &work, 0) == 0) {
                const FDS* f = work.hglbFDS ? (const FDS*)GlobalLock(work.hglbFDS) : nullptr;
                if (f != nullptr) {
                    if (f->bLocation) ++count;
                    GlobalUnlock(work.hglbFDS);
                }
                EntryStorageFree(hwnd, &work);
            }
        }
    }
    dds->nLocations = count;
    return count;
}

// Fills the table and the first location of each item, then checks the layout and looks for
// clashes. It works on StatusAsZDF, so pdsAll gets the results only if CopyStatusItems runs
// afterwards. Returns 0, or -1 after a message.
int ScanDataLocations(HWND hwnd, DDS* dds) {
    const bool binary = BinaryData();
    LocationFill fill;
    fill.table = reinterpret_cast<DataLocation*>(dds->Locations);
    fill.capacity = dds->nLocations;
    fill.layout = Layout{LongRecordLayout() != 0, lpads->nRecordLength};
    int opened = RebuildBoxOpen(hwnd, "Scanning entries for data locations");
    RebuildBoxStage("Startup");
    // The serial field may lie beyond every item, so in a long record the extent starts at its
    // last column: position 1 and width 6 give 6.
    if (fill.layout.longRecord && lpads->nSerialLocation + lpads->nSerialWidth - 1 > 1)
        fill.extent = lpads->nSerialLocation + lpads->nSerialWidth - 1;
    CodeRows(fill.rowOf);

    for (int i = 0; i < dds->nStatusAsZDF; ++i) {
        IDS& d = dds->StatusAsZDF[i];
        // Cleared for every row, so an item that gets no location in this scan is passed over by
        // ItemLocations.
        d.nFirstLocation = -1;
        if (d.nKind == KIND_FILTER)
            FilterLocation(hwnd, fill, d);
        else if (d.nKind == KIND_GRID || d.nKind == KIND_QUESTION)
            EntryLocations(hwnd, fill, d);
    }
    // Has to stop before the clash check, because rows beyond the capacity were counted but not
    // stored. The two numbers shown are the capacity and the rows needed.
    if (fill.overflow) {
        RebuildBoxClose(opened);
        MessageShowText(hwnd, 99, "OutputList", MB_OK | MB_ICONSTOP);
        MessageShowValue(hwnd, 99, fill.capacity, MB_OK | MB_ICONSTOP);
        MessageShowValue(hwnd, 99, fill.k, MB_OK | MB_ICONSTOP);
        return -1;
    }

    RebuildBoxOpen(hwnd, "Scanning entries for duplicate data locations");
    RebuildBoxStage("Startup");
    std::vector<KeyField> keys;
    std::string clash = KeyFieldsOf(&keys);
    // The items are compared only when the key fields do not already overlap each other.
    if (clash.empty()) clash = LocationsClash(dds, fill, keys, !binary);
    RebuildBoxStage("All Done");
    RecordSizes(dds, fill.layout, binary, fill.extent);
    RebuildBoxClose(opened);
    // A misfit is reported before a clash, so a scan that finds both shows only message 438. The
    // record sizes are already set by then.
    if (!fill.firstFaulty.empty()) {
        MessageShowText(hwnd, 438, fill.firstFaulty.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (!clash.empty()) {
        MessageShowText(hwnd, 429, clash.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}
