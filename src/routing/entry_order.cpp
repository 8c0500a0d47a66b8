// The per-record entry order (random blocks) and the entry list rows.
#include "routing/entry_order.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/seeds.h"
#include "routing/conditions_eval.h"
#include "questionnaire/entry_store.h"
#include "records/items.h"
#include "records/system_entries.h"

namespace {

// One element of the block list.
#pragma pack(push, 4)
struct BlockElement {
    int32_t nGroup; // 0 a run of items, else the set name's number
    int32_t nIndex; // layout index of the run's first item or of the marker
    int32_t nCount; // items in a run; -1 block begin; -2 block end
    // For a run, items may still be added; for a begin marker, its end has not been found yet.
    int32_t bOpen;
};
#pragma pack(pop)
static_assert(sizeof(BlockElement) == 16, "block list elements are 16 bytes");

// Negative, so that a marker cannot be mistaken for the length of a run, which is at least 1.
enum : int32_t { BLOCK_BEGIN = -1, BLOCK_END = -2 };

// A text value read as hexadecimal; 0 when empty or not a text.
uint32_t HexTextValue(DDS* dds, const IDS& d) {
    if (d.nValueType != VALUE_TEXT || dds->lpValues == nullptr) return 0;
    const char* text = (const char*)dds->lpValues + d.nValueOffset;
    if (text[0] == 0) return 0;
    // Reading stops at the first character that is not hexadecimal: "1F" gives 31, and a text
    // without leading hexadecimal digits gives 0, which the callers take as no seed.
    return (uint32_t)strtoul(text, nullptr, 16);
}

// The value of ZZZRAN comes first; if it is absent or 0 the serial number is used, so the same
// record gets the same order each time.
int32_t RecordSeed(DDS* dds) {
    int32_t seed = 0;
    int row = dds->nSysRow[SYS_ZZZRAN];
    if (row >= 0 && row < dds->nPdsAll) seed = (int32_t)HexTextValue(dds, dds->pdsAll[row]);
    if (seed == 0) seed = ValueNarrow(dds->key.nSerial);
    return seed;
}

void OutOfMemory(HWND hwnd) {
    MessageShowText(hwnd, 102, "NameListCopy", MB_OK | MB_ICONEXCLAMATION);
}
void Internal(HWND hwnd) {
    MessageShowText(hwnd, 99, "NameListCopy", MB_OK | MB_ICONEXCLAMATION);
}

// Turns the layout into a flat list of runs and block markers, then shuffles the blocks set by
// set. Build has to run before Shuffle. The list memory belongs to NameListCopy, which also reads
// the finished order from it.
struct Builder {
    HWND hwnd;
    DDS* dds;
    BlockElement* list;
    int size = 0;
    int capacity;
    bool failed = false;
    std::vector<std::string> groupNames; // group g at g - 1

    const IDS& Layout(int i) const { return dds->StatusAsZDF[i]; }

    // Build adds at most one element per layout item, so the capacity of the item count plus 10 is
    // enough.
    void Append(int32_t group, int32_t index, int32_t count, int32_t open) {
        if (size < capacity) list[size++] = {group, index, count, open};
    }
    // Ends the last run, so that items behind a marker start a new one and do not join items in
    // front of it.
    void CloseRun() {
        if (size > 0 && list[size - 1].nGroup == 0) list[size - 1].bOpen = 0;
    }
    // Set names are compared without case. The result is the 1-based group number, with 0 for a
    // new name, which is also the number that marks runs.
    int EarlierGroup(const char* name) const {
        for (size_t g = 0; g < groupNames.size(); ++g)
            if (lstrcmpiA(groupNames[g].c_str(), name) == 0) return (int)g + 1;
        return 0;
    }
    int OpenBegin(int group) const {
        for (int i = size - 1; i >= 0; --i)
            if (list[i].nGroup == group && list[i].nCount == BLOCK_BEGIN && list[i].bOpen) return i;
        return -1;
    }

    // Items Q1, Q2, begin of A, Q3, end of A become a run at 0 of 2 items, a begin marker, a run
    // at 3 of 1 item and an end marker. Errors in the markers are reported and the scan goes on,
    // so one call shows them all.
    void Build() {
        for (int i = 0; i < dds->nStatusAsZDF; ++i) {
            const IDS& d = Layout(i);
            if (d.nKind != KIND_SET) {
                if (size > 0 && list[size - 1].nGroup == 0 && list[size - 1].bOpen)
                    ++list[size - 1].nCount;
                else
                    Append(0, i, 1, 1);
                continue;
            }
            CloseRun();
            int group = EarlierGroup(d.szName);
            // On a set marker, zero nRespLocations means the begin of a block and any other value
            // its end.
            if (d.nRespLocations == 0) {
                if (group == 0) {
                    groupNames.push_back(d.szName);
                    group = (int)groupNames.size();
                }
                int open = OpenBegin(group);
                // A set may have many blocks but they cannot overlap, so a second begin while one
                // is open is an error. The older one is closed so that the final scan does not
                // report it again.
                if (open >= 0) {
                    MessageShowText(hwnd, 440, Layout(list[open].nIndex).szName, MB_OK | MB_ICONEXCLAMATION);
                    list[open].bOpen = 0;
                    failed = true;
                }
                Append(group, i, BLOCK_BEGIN, 1);
            } else {
                if (group == 0) {
                    MessageShowText(hwnd, 441, d.szName, MB_OK | MB_ICONEXCLAMATION);
                    failed = true;
                    // An end whose set name has not been seen has no group number, so no element
                    // is added for it.
                    continue;
                }
                int open = OpenBegin(group);
                if (open >= 0) {
                    list[open].bOpen = 0;
                } else {
                    MessageShowText(hwnd, 441, d.szName, MB_OK | MB_ICONEXCLAMATION);
                    failed = true;
                }
                Append(group, i, BLOCK_END, 0);
            }
        }
        CloseRun();
        for (int i = 0; i < size; ++i) {
            if (list[i].nCount == BLOCK_BEGIN && list[i].bOpen) {
                MessageShowText(hwnd, 440, Layout(list[i].nIndex).szName, MB_OK | MB_ICONEXCLAMATION);
                list[i].bOpen = 0;
                failed = true;
            }
        }
    }

    // Index of the end that closes the block beginning at b, or b when it has none.
    int BlockEnd(int b) const {
        int group = list[b].nGroup;
        for (int i = b + 1; i < size; ++i) {
            if (list[i].nGroup != group) continue;
            if (list[i].nCount == BLOCK_END) return i;
            if (list[i].nCount == BLOCK_BEGIN) break;
        }
        return b;
    }

    uint32_t GroupSeed(int group, uint32_t* second) const {
        for (int i = 0; i < size; ++i) {
            if (list[i].nGroup != group) continue;
            const IDS& marker = Layout(list[i].nIndex);
            // nLinkedRow counts from 1, so 0 becomes -1 and means no linked item.
            int seedRow = marker.nLinkedRow - 1;
            if (seedRow >= 0 && seedRow < dds->nStatusAsZDF) {
                uint32_t v = HexTextValue(dds, Layout(seedRow));
                // A linked value that is positive as a signed number is the whole seed. Otherwise
                // the record's seed is joined with a hash of the set name, so that sets in one
                // record do not have to share the same order.
                if ((int32_t)v > 0) {
                    *second = 0;
                    return v;
                }
            }
            *second = TextHash(marker.szName);
            return (uint32_t)RoutingOf(dds)->nRecordSeed;
        }
        *second = 0;
        return 0;
    }

    // Shuffles the blocks of one group; false after an internal error.
    bool Shuffle(int group, BlockElement* out) {
        std::vector<int> begins;
        for (int i = 0; i < size; ++i)
            if (list[i].nGroup == group && list[i].nCount == BLOCK_BEGIN) begins.push_back(i);
        // With one block or none there is nothing to exchange.
        if (begins.size() <= 1) return true;
        RandomList rl{};
        rl.nSeed1 = GroupSeed(group, &rl.nSeed2);
        rl.nItems = (int32_t)begins.size();
        rl.nPermute = 1;
        if (GetRandomList(hwnd, RANDOM_CREATE, &rl) != 0) return false;
        int n = 0;
        for (int i = 0; i < size;) {
            // Each place where a block stood takes the drawn block, and i then passes the block
            // that was there. With blocks X and Y around a fixed run R, the draws 1 and 0 turn X R
            // Y into Y R X. Elements outside the blocks keep their place.
            if (list[i].nGroup == group && list[i].nCount == BLOCK_BEGIN) {
                int v = GetRandomList(hwnd, RANDOM_NEXT, &rl);
                if (v < 0 || v >= (int)begins.size()) v = 0;
                int from = begins[v], to = BlockEnd(from);
                for (int k = from; k <= to && n < capacity; ++k)
                    out[n++] = list[k];
                i = BlockEnd(i) + 1;
            } else {
                if (n < capacity) out[n++] = list[i];
                ++i;
            }
        }
        GetRandomList(hwnd, RANDOM_FREE, &rl);
        // The list is replaced only if the rebuilt one has the same length; otherwise it stays as
        // it was. The next set is shuffled on top of this result.
        if (n != size) {
            Internal(hwnd);
            return false;
        }
        memcpy(list, out, size * sizeof *list);
        return true;
    }
};

bool IsSystemName(const char* name) {
    return _strnicmp(name, "ZZZ", 3) == 0;
}

} // namespace

namespace datawindow {

// Brings the item order and the rows in line with the current record. Returns 0, or -1 on missing
// memory, faulty set markers or a failed scan of the system entries.
int NameListCopy(HWND hwnd, DDS* dds) {
    RoutingState* rs = RoutingOf(dds);
    rs->nRecordSeed = RecordSeed(dds);
    // The order is still right when the seed has not changed, or when no random order is in use.
    // Only a changed mode then needs a new scan and list, as the rows depend on the mode.
    if ((rs->nOrderSeed == 0 && !rs->bCapiLook) || rs->nRecordSeed == rs->nOrderSeed) {
        if (rs->bListExists && dds->nMode != rs->nListMode) {
            if (ScanSystemEntries(hwnd, dds) != 0) return -1;
            EntryListFill(hwnd, dds);
        }
        rs->nListMode = dds->nMode;
        return 0;
    }
    CopyStatusItems(hwnd, dds);
    bool failed = false;
    if (rs->bCapiLook && rs->nRecordSeed != 0) {
        rs->nOrderSeed = rs->nRecordSeed;
        SIZE_T bytes = (SIZE_T)(dds->nStatusAsZDF + 10) * sizeof(BlockElement);
        HGLOBAL hglbdran = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        HGLOBAL hglbdran2 = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        BlockElement* list = hglbdran ? (BlockElement*)GlobalLock(hglbdran) : nullptr;
        BlockElement* out = hglbdran2 ? (BlockElement*)GlobalLock(hglbdran2) : nullptr;
        if (list == nullptr || out == nullptr) {
            OutOfMemory(hwnd);
            if (list) GlobalUnlock(hglbdran);
            if (out) GlobalUnlock(hglbdran2);
            // Both handles are passed on here, since either allocation may have succeeded without
            // the other.
            FreeGlobalHandle(hwnd, &hglbdran2, "hglbdran2");
            FreeGlobalHandle(hwnd, &hglbdran, "hglbdran");
            return -1;
        }
        Builder b{hwnd, dds, list, 0, dds->nStatusAsZDF + 10, false, {}};
        b.Build();
        for (int g = 1; g <= (int)b.groupNames.size(); ++g)
            if (!b.Shuffle(g, out)) break;
        int n = 0;
        for (int i = 0; i < b.size; ++i) {
            // Markers are dropped and the runs are copied from the layout in their new sequence,
            // which leaves just the real items in pdsAll.
            if (list[i].nGroup != 0) continue;
            for (int k = 0; k < list[i].nCount; ++k) {
                if (n < dds->nPdsAll) dds->pdsAll[n] = dds->StatusAsZDF[list[i].nIndex + k];
                // Counted even when the item does not fit, so that the comparison below notices a
                // surplus as well as a shortage.
                ++n;
            }
        }
        if (n != dds->nPdsAll) Internal(hwnd);
        failed = b.failed;
        GlobalUnlock(hglbdran2);
        GlobalUnlock(hglbdran);
        FreeGlobalHandle(hwnd, &hglbdran2, "hglbdran2");
        FreeGlobalHandle(hwnd, &hglbdran, "hglbdran");
        // Checked after both blocks have been released, so a faulty layout leaks nothing.
        if (failed) return -1;
    }
    // nSysRow holds positions in pdsAll, which may have moved, so the scan has to follow the new
    // order.
    if (ScanSystemEntries(hwnd, dds) != 0) return -1;
    if (rs->bListExists) EntryListFill(hwnd, dds);
    return 0;
}

} // namespace datawindow

// Rebuilds the rows from pdsAll. An item can be hidden in two ways: left out altogether, or
// without a row but counted in nItemsListed, so that the entry logic still reaches it at the end
// of the list.
int EntryListFill(HWND, DDS* dds) {
    RoutingState* rs = RoutingOf(dds);
    rs->nItemsListed = 0;
    rs->nListRows = 0;
    rs->rows.clear();
    int kind = GetProgramKind();
    bool dataKind = kind == 31 || kind == 32;
    bool keyingMode = dds->bTest || dds->bInput || dds->bVerify;
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        bool filter = d.nKind == KIND_FILTER;
        if (filter && !dds->bShowFilters && d.nRespLocations == 0) continue;
        if (d.nKind == KIND_VARIABLE && !dds->bShowVariables) continue;
        if (d.nValueType == VALUE_DISPLAY && d.nKind != KIND_FILTER && !rs->bShowDisplay) continue;
        // One past the last counted item, not a number of rows. If items 0 to 7 pass and 8 and 9
        // are hidden variables it is 8; a hidden variable at 3 is still inside the range.
        rs->nItemsListed = i + 1;
        if (filter && !dds->bShowFilters) continue;
        // System entries get no row in these modes but are already counted above, so the logic
        // still fills them.
        if (IsSystemName(d.szName) && (dataKind || keyingMode)) continue;
        rs->rows.push_back(i);
    }
    // The end row is added even to an empty list, so the last row can serve as the target for the
    // record end. nListRows includes it.
    rs->rows.push_back(END_ROW_DATA);
    rs->nListRows = (int32_t)rs->rows.size();
    rs->bRepaintList = 1;
    // A window showing the rows refills its list.
    if (rs->pfnRowsChanged != nullptr) rs->pfnRowsChanged(dds);
    return 0;
}
