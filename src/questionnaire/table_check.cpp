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
// An arithmetic definition's check: what its steps share.
struct ArithScan {
    HWND hwnd;
    FaultList* list;
    TableSet* set;
    int n; // the checked table's place in the set
    const EDS* table;
    const EDS* tables;
    TDS* firstPart;
    int* named;
    int worst = 0;
    int found = 0, columns = 0, rows = 0;

    void Fault(int fault, int level, const char* refersTo) {
        Add(hwnd, list, fault, level, table, refersTo);
        if (level > worst) worst = level;
    }
};

const int kGoOn = -1; // a step's result when the definition is read on

void SkipSpaces(const char** p) {
    while (**p == ' ')
        ++*p;
}

// A table's name: "#name", "#[name]" or "#'name'", of 1 to 8 characters; false when faulty. *pp moves past
// it.
bool ReadArithName(const char** pp, char* name) {
    const char* p = *pp;
    if (*p == '#') ++p;
    size_t len = 0;
    if (*p == '[' || *p == '\'') {
        char close = *p == '[' ? ']' : '\'';
        const char* c = nullptr;
        for (int i = 1; i <= 10 && p[i] != 0; ++i)
            if (p[i] == close) {
                c = p + i;
                break;
            }
        if (c == nullptr) return false;
        len = (size_t)(c - p - 1);
        if (len >= 1 && len <= 8) memcpy(name, p + 1, len);
        p = c + 1;
    } else {
        const char* s = p;
        while (*p && !strchr(" +-*/", *p))
            ++p;
        len = (size_t)(p - s);
        if (len >= 1 && len <= 8) memcpy(name, s, len);
    }
    *pp = p;
    return len >= 1 && len <= 8;
}

// A named table: in the set, not the table itself, not of texts, and of the first named table's size.
int TakeArithTable(ArithScan& a, const char* name) {
    std::string refers = std::string("#") + name;
    int at = -1;
    for (int i = 0; i < a.set->nTables && at < 0; ++i)
        if (SameName(a.tables[i].szName, name)) at = i;
    if (at < 0) {
        a.Fault(65, 2, refers.c_str());
        return kGoOn;
    }
    if (at == a.n) {
        a.Fault(67, 2, refers.c_str());
        return kGoOn;
    }
    const TDS* other = static_cast<const TDS*>(GlobalLock(a.tables[at].hglbTDS));
    if (other == nullptr) {
        MessageShowText(nullptr, 102, "ScanTableArith hglbTDS", MB_OK | MB_ICONEXCLAMATION);
        return 3;
    }
    int oc = other->nColumns, orow = other->nRows;
    if (oc == -2) {
        GlobalUnlock(a.tables[at].hglbTDS);
        a.Fault(75, 2, refers.c_str());
        return a.worst;
    }
    if (a.found == 0) {
        if (a.firstPart != nullptr) *a.firstPart = *other;
        a.columns = oc;
        a.rows = orow;
    } else {
        if (oc != a.columns) a.Fault(78, 2, refers.c_str());
        if (orow != a.rows) a.Fault(78, 2, refers.c_str());
    }
    *a.named = ++a.found;
    GlobalUnlock(a.tables[at].hglbTDS);
    return kGoOn;
}

// A number or a named table.
int ArithOperand(ArithScan& a, const char** p) {
    char* end = nullptr;
    strtod(*p, &end);
    if (end != nullptr && end != *p) {
        *p = end;
        return kGoOn;
    }
    char name[16] = {};
    if (!ReadArithName(p, name)) {
        a.Fault(65, 2, "");
        return a.worst;
    }
    return TakeArithTable(a, name);
}

// The operator after an operand, or the definition's end.
int ArithOperator(ArithScan& a, const char** p) {
    SkipSpaces(p);
    if (**p == 0) {
        if (a.found == 0) a.Fault(79, 1, "");
        return a.worst;
    }
    if (!strchr("*+-/", **p)) {
        a.Fault(65, 1, "");
        return a.worst;
    }
    ++*p;
    SkipSpaces(p);
    if (**p == 0) {
        a.Fault(65, 2, "");
        return 2;
    }
    return a.worst >= 3 ? a.worst : kGoOn;
}

int ArithCheck(HWND hwnd, FaultList* list, TableSet* set, int n, const EDS* table, TDS* firstPart,
               const char* text, int* named) {
    *named = 0;
    if (firstPart != nullptr) memset(firstPart, 0, sizeof(TDS));
    if (text == nullptr || *text == 0) return 0;
    const EDS* tables = static_cast<const EDS*>(GlobalLock(set->hglbTables));
    if (tables == nullptr) return 0;
    ArithScan a{hwnd, list, set, n, table, tables, firstPart, named};
    const char* p = text;
    int result = kGoOn;
    while (result == kGoOn) {
        SkipSpaces(&p);
        result = ArithOperand(a, &p);
        if (result == kGoOn) result = ArithOperator(a, &p);
    }
    GlobalUnlock(set->hglbTables);
    return result;
}

} // namespace

int ScanTableArith(HWND hwnd, FaultList* list, TableSet* set, int n, const EDS* table, TDS* firstPart,
                   const char* text) {
    int named = 0;
    return ArithCheck(hwnd, list, set, n, table, firstPart, text, &named);
}

namespace {

// One table's check: what its steps share.
struct TableScan {
    HWND hwnd;
    TableSet* set;
    FaultList* list;
    int n; // the table's place in the set
    const EDS* table;
    const TDS* t;
    bool standard, arith;
    TDS first{};             // the table this one continues, or the one its arithmetic names
    bool continuing = false; // the table before has the same name
    bool haveFirst = false;  // sizes are compared only with a table that exists
    bool rowsFromGrid = false;

    TableScan(HWND h, TableSet* s, FaultList* l, int place, const EDS* e, const TDS* details)
        : hwnd(h), set(s), list(l), n(place), table(e), t(details),
          standard(e->nSubtype == TABLE_STANDARD && e->nVariant >= 0 && e->nVariant <= 3),
          arith(e->nSubtype == TABLE_ARITHMETIC && e->nVariant == 0) {}
    void Fault(int fault, int level, const char* refersTo) { Add(hwnd, list, fault, level, table, refersTo); }
};

// A table of the same name just before continues it (fault 72 when one stands further back).
void FindEarlierPart(TableScan& sc) {
    const EDS* tables = static_cast<const EDS*>(GlobalLock(sc.set->hglbTables));
    if (tables == nullptr) return;
    for (int i = sc.n - 1; i >= 0; --i) {
        if (!SameName(tables[i].szName, sc.table->szName)) continue;
        if (i == sc.n - 1) {
            const TDS* prev = static_cast<const TDS*>(GlobalLock(tables[i].hglbTDS));
            if (prev != nullptr) {
                sc.first = *prev;
                sc.haveFirst = true;
                GlobalUnlock(tables[i].hglbTDS);
            }
            sc.continuing = true;
        } else {
            sc.Fault(72, 2, "");
        }
        break;
    }
    GlobalUnlock(sc.set->hglbTables);
}

// An arithmetic table's definition, and the table it names for the sizes; false for a fault of level 3.
bool CheckArithmetic(TableScan& sc) {
    const char* def = TableText(sc.t, TT_ARITHMETIC);
    if (*def != 0) {
        TDS named{};
        int found = 0;
        int level = ArithCheck(sc.hwnd, sc.list, sc.set, sc.n, sc.table, &named, def, &found);
        if (level >= 3) return false;
        sc.first = named;
        sc.haveFirst = found > 0;
    }
    if (sc.continuing) sc.Fault(78, 1, "");
    return true;
}

void CheckLevel(TableScan& sc) {
    if (sc.set->bLevels && (sc.t->nLevel < 0 || sc.t->nLevel > sc.set->nLevelCount - 1)) sc.Fault(71, 2, "");
}

void CheckAxesGiven(TableScan& sc) {
    if (sc.t->szColEntry[0] == 0 && sc.t->szRowEntry[0] == 0) sc.Fault(73, 1, "");
}

// Fault 75 when the columns' entry does not fit the table's kind.
void CheckColumnKind(TableScan& sc, const EDS& e, const char* name, int count) {
    const TDS* t = sc.t;
    int variant = sc.table->nVariant;
    bool bad = false;
    if (sc.standard && variant == 0) bad = count < 0;
    if (sc.standard && variant == 1) bad = count > 0 || (count == -2 && t->nColumnCount <= 0);
    if (sc.standard && variant == 2) bad = !WholeGrid(e, name);
    if (sc.arith) bad = t->nColumnCount > 0;
    if (bad) sc.Fault(75, 1, name);
}

// The columns' entry: found, usable, of the table's kind, and as wide as the table it continues.
void CheckColumns(TableScan& sc) {
    const TDS* t = sc.t;
    const char* name = t->szColEntry;
    if (name[0] == 0) return;
    int count = 0;
    EDS e{};
    if (EntryFindByName(name, &e) < 0) {
        sc.Fault(74, 2, name);
    } else {
        bool usable = true;
        count = AxisCount(e, &usable);
        bool kindFault = !usable && e.nKind != KIND_GRID;
        if (kindFault) sc.Fault(75, 2, name);
        if (WholeGrid(e, name)) {
            sc.rowsFromGrid = true;
            const char* r = t->szRowEntry;
            if (r[0] != 0 && lstrcmpiA(r, "(grid)") != 0 && lstrcmpiA(r, "{grid}") != 0) sc.Fault(76, 1, r);
            if (!(sc.table->nSubtype == TABLE_STANDARD && sc.table->nVariant == 2)) sc.Fault(75, 1, name);
        }
        if (!kindFault) CheckColumnKind(sc, e, name, count);
    }
    if (sc.list->nWorst >= 3 || !sc.haveFirst) return;
    int variant = sc.table->nVariant;
    if (sc.continuing && sc.standard && (variant == 0 || variant == 2) && count != sc.first.nColumns)
        sc.Fault(78, 1, name);
    if (sc.continuing && sc.standard && variant == 1 && t->nColumnCount != sc.first.nColumnCount)
        sc.Fault(78, 1, name);
    if (sc.arith && count != sc.first.nColumns) sc.Fault(78, 1, name);
}

// The rows' entry, unless the columns' grid gives them: found, with responses, as long as the first part.
void CheckRows(TableScan& sc) {
    const TDS* t = sc.t;
    const char* name = t->szRowEntry;
    if (name[0] == 0 || sc.rowsFromGrid) return;
    EDS e{};
    if (EntryFindByName(name, &e) < 0) {
        sc.Fault(74, 2, name);
    } else if (e.nKind == KIND_FILTER) {
    } else if (WholeGrid(e, name)) {
        sc.Fault(75, 1, name);
    } else if (e.nSubtype == VTYPE_SINGLE || e.nSubtype == VTYPE_MULTIPLE) {
        if (e.nResponses <= 0) sc.Fault(75, 2, name);
    } else {
        sc.Fault(75, 2, name);
    }
    if (sc.haveFirst && (sc.continuing || sc.arith) && t->nRows != sc.first.nRows) sc.Fault(78, 1, name);
}

void CheckOptions(TableScan& sc) {
    const char* options = TableText(sc.t, TT_OPTIONS);
    if (*options == 0) return;
    char work[DEF_SIZE];
    lstrcpynA(work, options, sizeof work);
    if (CheckFormatList(sc.hwnd, sc.continuing ? 1 : 0, work) != 0) sc.Fault(80, 1, "");
}

void CheckBase(TableScan& sc) {
    if (!sc.standard) return;
    const char* base = TableText(sc.t, TT_BASE_DEF);
    if (*base != 0) ScanCondition(sc.hwnd, sc.list, sc.table, nEntries, base);
}

// The weight: an entry of numbers.
void CheckWeight(TableScan& sc) {
    const char* weight = sc.t->szWeight;
    if (weight[0] == 0) return;
    EDS e{};
    if (EntryFindByName(weight, &e) < 0)
        sc.Fault(74, 2, weight);
    else if (e.nKind == KIND_FILTER ||
             !(e.nSubtype == 1 || e.nSubtype == 3 || e.nSubtype == 4 || e.nSubtype == 7))
        sc.Fault(75, 2, weight);
}

// The checks after the table's kind and name, in order; a fault of level 3 ends them.
void (*const kTableChecks[])(TableScan&) = {CheckLevel,   CheckAxesGiven, CheckColumns, CheckRows,
                                            CheckOptions, CheckBase,      CheckWeight};

int ScanTableSteps(TableScan& sc) {
    if (!sc.standard && !sc.arith) {
        sc.Fault(77, 2, "");
        return 0;
    }
    if (strpbrk(sc.table->szName, "$[]%/'() ") != nullptr) sc.Fault(70, 2, "");
    FindEarlierPart(sc);
    if (sc.arith && !CheckArithmetic(sc)) return 3;
    for (auto check : kTableChecks) {
        check(sc);
        if (sc.list->nWorst >= 3) break;
    }
    return 0;
}

} // namespace

int ScanTableOne(HWND hwnd, TableSet* set, FaultList* list, int n, const EDS* table) {
    TDS* t = static_cast<TDS*>(GlobalLock(table->hglbTDS));
    if (t == nullptr) {
        MessageShowText(nullptr, 102, "ScanTableOne hglbTDS", MB_OK | MB_ICONEXCLAMATION);
        return 3;
    }
    TableScan sc(hwnd, set, list, n, table, t);
    int result = ScanTableSteps(sc);
    GlobalUnlock(table->hglbTDS);
    return result;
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
