// Table reference check.
#include "questionnaire/table_check.h"

#include <commctrl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "questionnaire/definition_checks.h"
#include "reference_check_ids.h"

namespace {

bool SameName(const char* a, const char* b) {
    return lstrcmpiA(a, b) == 0;
}

// Count of an axis entry: 1 filter, response count for codes, -1 numbers, -2 character text,
// 0 when the entry cannot be counted (*usable false).
int AxisCount(const EDS& e, bool* usable) {
    *usable = true;
    if (e.nKind == KIND_FILTER) return 1;
    switch (e.nSubtype) {
    case VTYPE_SINGLE:
    case VTYPE_MULTIPLE:
        if (e.nResponses <= 0) *usable = false;
        return e.nResponses;
    case VTYPE_WEIGHT:
    case VTYPE_INTEGER:
    case VTYPE_DATE:
    case VTYPE_TIME:
        return -1;
    case VTYPE_CHARACTER:
        return -2;
    default:
        *usable = false;
        return 0;
    }
}

// A grid named without an element: its name's last but one character is not '%'.
bool WholeGrid(const EDS& e, const char* name) {
    size_t len = strlen(name);
    return e.nKind == KIND_GRID && !(len >= 2 && name[len - 2] == '%');
}

std::string TableName(const EDS* t) {
    return std::string("#") + t->szName;
}

int Add(HWND hwnd, FaultList* list, int fault, int level, const EDS* t, const char* refersTo) {
    return FaultListAdd(hwnd, list, fault, level, TableName(t).c_str(), refersTo);
}

const char* SetFileName(const TableSet* set, char* out, size_t size) {
    const char* p = set->szFile;
    for (const char* q = set->szFile; *q; ++q)
        if (*q == '\\' || *q == '/' || *q == ':') p = q + 1;
    std::string name(p);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    snprintf(out, size, "%s.ztf", name.c_str());
    return out;
}

// The arithmetic check; *named counts the tables the text names that were found.
int ArithCheck(HWND hwnd, FaultList* list, TableSet* set, int n, const EDS* table, TDS* firstPart,
               const char* text, int* named) {
    *named = 0;
    if (firstPart != nullptr) memset(firstPart, 0, sizeof(TDS));
    if (text == nullptr || *text == 0) return 0;
    const EDS* tables = static_cast<const EDS*>(GlobalLock(set->hglbTables));
    if (tables == nullptr) return 0;
    int worst = 0;
    auto add = [&](int fault, int level, const char* refersTo) {
        Add(hwnd, list, fault, level, table, refersTo);
        if (level > worst) worst = level;
    };
    int found = 0, columns = 0, rows = 0;
    const char* p = text;
    while (true) {
        while (*p == ' ')
            ++p;
        char* end = nullptr;
        strtod(p, &end);
        if (end != nullptr && end != p) {
            p = end;
        } else {
            if (*p == '#') ++p;
            char name[16] = {};
            size_t len = 0;
            bool bad = false;
            if (*p == '[' || *p == '\'') {
                char close = *p == '[' ? ']' : '\'';
                const char* c = nullptr;
                for (int i = 1; i <= 10 && p[i] != 0; ++i)
                    if (p[i] == close) {
                        c = p + i;
                        break;
                    }
                if (c == nullptr) {
                    bad = true;
                } else {
                    len = (size_t)(c - p - 1);
                    if (len >= 1 && len <= 8) memcpy(name, p + 1, len);
                    p = c + 1;
                }
            } else {
                const char* s = p;
                while (*p && !strchr(" +-*/", *p))
                    ++p;
                len = (size_t)(p - s);
                if (len >= 1 && len <= 8) memcpy(name, s, len);
            }
            if (bad || len == 0 || len > 8) {
                add(65, 2, "");
                GlobalUnlock(set->hglbTables);
                return worst;
            }
            std::string refers = std::string("#") + name;
            int at = -1;
            for (int i = 0; i < set->nTables; ++i)
                if (SameName(tables[i].szName, name)) {
                    at = i;
                    break;
                }
            if (at < 0) {
                add(65, 2, refers.c_str());
            } else if (at == n) {
                add(67, 2, refers.c_str());
            } else {
                const TDS* other = static_cast<const TDS*>(GlobalLock(tables[at].hglbTDS));
                if (other == nullptr) {
                    MessageShowText(nullptr, 102, "ScanTableArith hglbTDS", MB_OK | MB_ICONEXCLAMATION);
                    GlobalUnlock(set->hglbTables);
                    return 3;
                }
                int oc = other->nColumns, orow = other->nRows;
                if (oc == -2) {
                    GlobalUnlock(tables[at].hglbTDS);
                    add(75, 2, refers.c_str());
                    GlobalUnlock(set->hglbTables);
                    return worst;
                }
                if (found == 0) {
                    if (firstPart != nullptr) *firstPart = *other;
                    columns = oc;
                    rows = orow;
                } else {
                    if (oc != columns) add(78, 2, refers.c_str());
                    if (orow != rows) add(78, 2, refers.c_str());
                }
                ++found;
                *named = found;
                GlobalUnlock(tables[at].hglbTDS);
            }
        }
        while (*p == ' ')
            ++p;
        if (*p == 0) {
            if (found == 0) add(79, 1, "");
            break;
        }
        if (!strchr("*+-/", *p)) {
            add(65, 1, "");
            break;
        }
        ++p;
        while (*p == ' ')
            ++p;
        if (*p == 0) {
            add(65, 2, "");
            GlobalUnlock(set->hglbTables);
            return 2;
        }
        if (worst >= 3) break;
    }
    GlobalUnlock(set->hglbTables);
    return worst;
}

} // namespace

int ScanTableArith(HWND hwnd, FaultList* list, TableSet* set, int n, const EDS* table, TDS* firstPart,
                   const char* text) {
    int named = 0;
    return ArithCheck(hwnd, list, set, n, table, firstPart, text, &named);
}

int ScanTableOne(HWND hwnd, TableSet* set, FaultList* list, int n, const EDS* table) {
    TDS* t = static_cast<TDS*>(GlobalLock(table->hglbTDS));
    if (t == nullptr) {
        MessageShowText(nullptr, 102, "ScanTableOne hglbTDS", MB_OK | MB_ICONEXCLAMATION);
        return 3;
    }
    auto add = [&](int fault, int level, const char* refersTo) {
        Add(hwnd, list, fault, level, table, refersTo);
    };
    auto done = [&]() {
        GlobalUnlock(table->hglbTDS);
        return 0;
    };
    bool standard = table->nSubtype == TABLE_STANDARD && table->nVariant >= 0 && table->nVariant <= 3;
    bool arith = table->nSubtype == TABLE_ARITHMETIC && table->nVariant == 0;
    if (!standard && !arith) {
        add(77, 2, "");
        return done();
    }
    if (strpbrk(table->szName, "$[]%/'() ") != nullptr) add(70, 2, "");

    TDS first{};
    bool continuing = false;
    bool haveFirst = false; // sizes are compared only with a table that exists
    const EDS* tables = static_cast<const EDS*>(GlobalLock(set->hglbTables));
    if (tables != nullptr) {
        for (int i = n - 1; i >= 0; --i) {
            if (!SameName(tables[i].szName, table->szName)) continue;
            if (i == n - 1) {
                const TDS* prev = static_cast<const TDS*>(GlobalLock(tables[i].hglbTDS));
                if (prev != nullptr) {
                    first = *prev;
                    haveFirst = true;
                    GlobalUnlock(tables[i].hglbTDS);
                }
                continuing = true;
            } else {
                add(72, 2, "");
            }
            break;
        }
        GlobalUnlock(set->hglbTables);
    }
    if (arith) {
        const char* def = TableText(t, TT_ARITHMETIC);
        if (*def != 0) {
            TDS named{};
            int found = 0;
            int level = ArithCheck(hwnd, list, set, n, table, &named, def, &found);
            if (level >= 3) {
                GlobalUnlock(table->hglbTDS);
                return 3;
            }
            first = named;
            haveFirst = found > 0;
        }
        if (continuing) add(78, 1, "");
    }
    if (set->bLevels && (t->nLevel < 0 || t->nLevel > set->nLevelCount - 1)) add(71, 2, "");
    if (list->nWorst >= 3) return done();

    if (t->szColEntry[0] == 0 && t->szRowEntry[0] == 0) add(73, 1, "");
    if (list->nWorst >= 3) return done();

    int count = 0;
    bool rowsFromGrid = false;
    if (t->szColEntry[0] != 0) {
        const char* name = t->szColEntry;
        EDS e{};
        bool skipRules = false;
        if (EntryFindByName(name, &e) < 0) {
            add(74, 2, name);
            skipRules = true;
        } else {
            bool usable = true;
            count = AxisCount(e, &usable);
            if (!usable && e.nKind != KIND_GRID) {
                add(75, 2, name);
                skipRules = true;
            }
            if (WholeGrid(e, name)) {
                rowsFromGrid = true;
                const char* r = t->szRowEntry;
                if (r[0] != 0 && lstrcmpiA(r, "(grid)") != 0 && lstrcmpiA(r, "{grid}") != 0) add(76, 1, r);
                if (!(table->nSubtype == TABLE_STANDARD && table->nVariant == 2)) add(75, 1, name);
            }
            if (!skipRules) {
                bool bad = false;
                if (standard && table->nVariant == 0) bad = count < 0;
                if (standard && table->nVariant == 1)
                    bad = count > 0 || (count == -2 && t->nColumnCount <= 0);
                if (standard && table->nVariant == 2) bad = !WholeGrid(e, name);
                if (arith) bad = t->nColumnCount > 0;
                if (bad) add(75, 1, name);
            }
        }
        if (list->nWorst >= 3) return done();
        if (haveFirst && continuing && standard && (table->nVariant == 0 || table->nVariant == 2) &&
            count != first.nColumns)
            add(78, 1, name);
        if (haveFirst && continuing && standard && table->nVariant == 1 &&
            t->nColumnCount != first.nColumnCount)
            add(78, 1, name);
        if (haveFirst && arith && count != first.nColumns) add(78, 1, name);
    }
    if (list->nWorst >= 3) return done();

    if (t->szRowEntry[0] != 0 && !rowsFromGrid) {
        const char* name = t->szRowEntry;
        EDS e{};
        if (EntryFindByName(name, &e) < 0) {
            add(74, 2, name);
        } else if (e.nKind == KIND_FILTER) {
        } else if (WholeGrid(e, name)) {
            add(75, 1, name);
        } else if (e.nSubtype == VTYPE_SINGLE || e.nSubtype == VTYPE_MULTIPLE) {
            if (e.nResponses <= 0) add(75, 2, name);
        } else {
            add(75, 2, name);
        }
        if (haveFirst && (continuing || arith) && t->nRows != first.nRows) add(78, 1, name);
    }
    if (list->nWorst >= 3) return done();

    const char* options = TableText(t, TT_OPTIONS);
    if (*options != 0) {
        char work[DEF_SIZE];
        lstrcpynA(work, options, sizeof work);
        if (CheckFormatList(hwnd, continuing ? 1 : 0, work) != 0) add(80, 1, "");
    }
    if (list->nWorst >= 3) return done();

    if (standard) {
        const char* base = TableText(t, TT_BASE_DEF);
        if (*base != 0) ScanCondition(hwnd, list, table, nEntries, base);
    }
    if (list->nWorst >= 3) return done();

    if (t->szWeight[0] != 0) {
        EDS e{};
        if (EntryFindByName(t->szWeight, &e) < 0)
            add(74, 2, t->szWeight);
        else if (e.nKind == KIND_FILTER ||
                 !(e.nSubtype == 1 || e.nSubtype == 3 || e.nSubtype == 4 || e.nSubtype == 7))
            add(75, 2, t->szWeight);
    }
    return done();
}

int ScanTableList(HWND hwnd, TableSet* set, FaultList* list, HWND progress) {
    const EDS* tables = static_cast<const EDS*>(GlobalLock(set->hglbTables));
    if (tables == nullptr) return list->nWorst;
    int shown = 0;
    for (int n = 0; n < set->nTables; ++n) {
        const EDS& e = tables[n];
        CheckProgressStep(progress, &shown, n, set->nTables, e.szName);
        if (e.nKind == KIND_SYNTAX) continue;
        if (e.nKind == KIND_TABLE) {
            if (ScanTableOne(hwnd, set, list, n, &e) == 3 && list->nWorst < 3) list->nWorst = 3;
        } else {
            FaultListAdd(hwnd, list, 77, 2, e.szName, "");
        }
        if (list->nWorst > 2) break;
    }
    GlobalUnlock(set->hglbTables);
    return list->nWorst;
}

int ScanTableList(HWND hwnd, TableSet* set, FaultList* list) {
    return ScanTableList(hwnd, set, list, nullptr);
}

int ScanTableReferences(HWND hwnd, TableSet* set, int show) {
    HGLOBAL hglbFD = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(FaultList));
    if (hglbFD == nullptr) {
        MessageShow(nullptr, 102, MB_OK | MB_ICONEXCLAMATION);
        set->nCheckResult = 3;
        return 3;
    }
    HCURSOR oldCursor = nullptr;
    HWND progress = CheckProgressOpen(hwnd, "Checking table references", &oldCursor);
    FaultList list{};
    ScanTableList(hwnd, set, &list, progress);
    CheckProgressClose(progress, oldCursor);

    set->nCheckResult = list.nWorst;
    char file[MAX_PATH + 8];
    SetFileName(set, file, sizeof file);
    return CheckReportFaults(hwnd, hglbFD, &list, file, show);
}
