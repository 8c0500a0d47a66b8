// The export field list: variables of the first stage, or the order and sizes of a .dtv entry list,
// and their places in the output record; the type table, the internal-file reader and export names.
#include "cl/export/export_fields.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "common/numbers.h"

const char kExportTypeLetters[12] = ".SMWIxxCIF?";

char ExportTypeLetterCL(int kind) {
    return kind >= 0 && kind <= 10 ? kExportTypeLetters[kind] : '?';
}

const EXPORTTYPE* ExportTypeCL(int type, int version, int modeLetter) {
    static const EXPORTTYPE kTypes[] = {
        {"", "", "", 0, 0},
        {" Fixed80", ".asc", "Output data (asc)|*.asc|", EX_LINE_LIMIT, 1},
        {" Fixed", ".asc", "Output data (asc)|*.asc|", EX_LINE_LIMIT, 1},
        {" CSV", ".csv", "Output data (csv)|*.csv|", EX_LINE_LIMIT, 0},
        {" SPSS", ".sps", "Output SPSS (sps)|*.sps|", 254, 0},
        {" SAS", ".sas", "Output SAS (txt)|*.txt|", 512, 0},
        {" Quantum", ".run", "Output Quantum (asc)|*.asc|", EX_LINE_LIMIT, 1},
        {"", "", "", 0, 0},
        {" DTV", ".dtv", "", 999999, 1},
        {" Corvane", ".zrfx", "Output Harbinet Corvane (zrfx)|*.zrfx|", 999999, 1},
        {" ZARPO", ".zdf", "Output ZARPO Harbinet (asc)|*.asc|", EX_LINE_LIMIT, 1},
        {" SSS", ".sss", "Output triple-s file (asc)|*.asc|", 999999, 1},
        {" TSXE", ".xml", "Output triple-s file (asc)|*.asc|", 999999, 1},
    };
    static const EXPORTTYPE kSpssNew = {" SPSS", ".sps", "Output SPSS (sps)|*.sps|", 1000, 0};
    static const EXPORTTYPE kSssXml = {" SSS", ".xml", "Output triple-s file (asc)|*.asc|", 999999, 1};
    static const EXPORTTYPE kTenvale = {" Tenvale", ".zrfx", "Output Corvane/Tenvale (zrfx)|*.zrfx|", 999999,
                                        1};
    if (type < 1 || type > EXPORT_TSXE || type == 7) return nullptr;
    if (type == EXPORT_SPSS && version >= 3) return &kSpssNew;
    if (type == EXPORT_SSS && version >= 3) return &kSssXml;
    if (type == EXPORT_CORVANE && (modeLetter == 'H' || modeLetter == 'I')) return &kTenvale;
    return &kTypes[type];
}

// ---- reading the internal files ---------------------------------------------------------------

bool ExReadAt(HANDLE file, int64_t position, void* buffer, int32_t bytes) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr || position < 1) return false;
    LARGE_INTEGER at;
    at.QuadPart = position - 1;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    DWORD got = 0;
    return ReadFile(file, buffer, (DWORD)bytes, &got, nullptr) && got == (DWORD)bytes;
}

bool ExReadFieldEntryCL(HWND owner, const EXFIELD* f, VARDIRENTRY* v) {
    clvars* run = CurrentRunCL(lpads);
    if (!ExReadAt(run->hInternal[KFILE_ICF - 1], f->nVarPos, v, sizeof *v)) {
        MessageFileCL(owner, 141, run->szInternal[KFILE_ICF - 1], MB_OK | MB_ICONSTOP);
        return false;
    }
    v->cName[sizeof v->cName - 1] = 0;
    return true;
}

bool ExReaderInit(EXREADER* r, HANDLE file, int32_t size) {
    r->hFile = file;
    r->llBase = 0;
    r->nFilled = r->nAt = 0;
    r->nSize = size;
    // Room past the end for readers that read a few bytes ahead (the data pass's unpacking).
    r->lpBuf = static_cast<char*>(malloc((size_t)size + 32));
    return r->lpBuf != nullptr;
}

void ExReaderFree(EXREADER* r) {
    free(r->lpBuf);
    r->lpBuf = nullptr;
}

void ExReaderSeek(EXREADER* r, int64_t position) {
    const int64_t offset = position - 1;
    if (offset >= r->llBase && offset <= r->llBase + r->nFilled) {
        r->nAt = (int32_t)(offset - r->llBase);
        return;
    }
    r->llBase = offset;
    r->nFilled = r->nAt = 0;
}

int64_t ExReaderTell(const EXREADER* r) {
    return r->llBase + r->nAt + 1;
}

bool ExReaderRead(EXREADER* r, void* out, int32_t bytes) {
    char* to = static_cast<char*>(out);
    while (bytes > 0) {
        if (r->nAt >= r->nFilled) {
            r->llBase += r->nFilled;
            r->nFilled = r->nAt = 0;
            LARGE_INTEGER at;
            at.QuadPart = r->llBase;
            if (!SetFilePointerEx(r->hFile, at, nullptr, FILE_BEGIN)) return false;
            DWORD got = 0;
            if (!ReadFile(r->hFile, r->lpBuf, (DWORD)r->nSize, &got, nullptr) || got == 0) return false;
            r->nFilled = (int32_t)got;
        }
        int32_t take = r->nFilled - r->nAt;
        if (take > bytes) take = bytes;
        memcpy(to, r->lpBuf + r->nAt, (size_t)take);
        r->nAt += take;
        to += take;
        bytes -= take;
    }
    return true;
}

const char* ExReaderSpan(EXREADER* r, int32_t bytes) {
    if (bytes < 0 || r->nFilled - r->nAt < bytes) return nullptr;
    const char* at = r->lpBuf + r->nAt;
    r->nAt += bytes;
    return at;
}

// ---- the field list ---------------------------------------------------------------------------

namespace {

int CountDigits(int32_t count) {
    return count <= 9 ? 1 : count <= 99 ? 2 : count <= 999 ? 3 : count <= 9999 ? 4 : 5;
}

// One usable line of a .dtv.
struct DTVLINE {
    char name[EX_NAME_SIZE];
    char kindLetter;
    int32_t width, number, start;
};

// Splits the .dtv text into its usable lines (seven comma-ended fields each).
std::vector<DTVLINE> DtvLines(const char* text, int length, bool lower) {
    std::vector<DTVLINE> lines;
    int at = 0;
    while (at < length) {
        int end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string line(text + at, (size_t)(end - at > 1000 ? 1000 : end - at));
        at = end;
        if (at < length && text[at] == '\r') ++at;
        if (at < length && text[at] == '\n') ++at;
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            parts.push_back(line.substr(from, comma - from));
        if (parts.size() < 7) continue;
        std::string name = parts[0];
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name.empty() || name.size() >= EX_NAME_SIZE) continue;
        DTVLINE d{};
        for (size_t i = 0; i < name.size(); ++i)
            d.name[i] = lower ? (char)tolower((unsigned char)name[i]) : name[i];
        size_t k = parts[3].find_first_not_of(' ');
        d.kindLetter = k == std::string::npos ? ' ' : parts[3][k];
        d.width = atoi(parts[4].c_str());
        d.number = atoi(parts[5].c_str());
        d.start = atoi(parts[6].c_str());
        lines.push_back(d);
    }
    return lines;
}

// The DTV file's lines when the export follows one (mode 1; 2 also takes its positions); mode 0
// without. -1 when the file cannot be read (reported).
int ReadDtv(HWND owner, EXCOMM* ex, std::vector<DTVLINE>* dtv) {
    if (ex->bMeasuring || ex->nDtvUsage < 3) return 0;
    if (ex->lpDtvText == nullptr) {
        void* text = nullptr;
        ex->nDtvLength = ReadWholeFileCL(CurrentRunCL(lpads), ex->szDtvPath, TEXT_LOCALE, &text);
        ex->lpDtvText = static_cast<char*>(text);
    }
    if (ex->nDtvLength <= 0 || ex->lpDtvText == nullptr) {
        MessageFileCL(owner, 107, ex->szDtvPath, MB_OK | MB_ICONSTOP);
        return -1;
    }
    *dtv = DtvLines(ex->lpDtvText, ex->nDtvLength, ex->bLowerNames != 0);
    return ex->nDtvUsage == 4 ? 2 : 1;
}

// A variable of the first stage and where its entry lies.
struct STAGEVAR {
    VARDIRENTRY v;
    int32_t position;
};

// The first stage's variables, as far as they can be read.
std::vector<STAGEVAR> ReadStageVariables(HWND owner, EXCOMM* ex) {
    clvars* run = CurrentRunCL(lpads);
    std::vector<STAGEVAR> vars;
    HANDLE icf = run->hInternal[KFILE_ICF - 1];
    for (int32_t i = 0; i < ex->nFields; ++i) {
        STAGEVAR s;
        s.position = ex->nVarListPos + i * ICF_VAR_ENTRY_SIZE;
        if (!ExReadAt(icf, s.position, &s.v, sizeof s.v)) {
            MessageFileCL(owner, 141, run->szInternal[KFILE_ICF - 1], MB_OK | MB_ICONSTOP);
            break;
        }
        s.v.cName[sizeof s.v.cName - 1] = 0;
        if (ex->bLowerNames)
            for (char* c = s.v.cName; *c; ++c)
                *c = (char)tolower((unsigned char)*c);
        vars.push_back(s);
    }
    return vars;
}

// A variable to export and, in DTV mode, its line.
struct SOURCE {
    const STAGEVAR* var;
    const DTVLINE* line;
};

// The variables in order: all of the stage's, or those the DTV lines name, in the lines' order.
std::vector<SOURCE> Sources(const std::vector<STAGEVAR>& vars, const std::vector<DTVLINE>& dtv, int dtvMode) {
    std::vector<SOURCE> sources;
    if (dtvMode == 0) {
        for (const STAGEVAR& s : vars)
            sources.push_back({&s, nullptr});
        return sources;
    }
    for (const DTVLINE& d : dtv)
        for (const STAGEVAR& s : vars)
            if (_stricmp(d.name, s.v.cName) == 0) {
                sources.push_back({&s, &d});
                break;
            }
    return sources;
}

// A field's width by the variable's type, or the DTV line's.
int32_t FieldWidth(const EXCOMM* ex, const SOURCE& s) {
    if (s.line != nullptr) return s.line->width;
    const VARDIRENTRY& v = s.var->v;
    switch (v.nType) {
    case VAR_SINGLE:
    case VAR_MULTI:
        return CountDigits(v.nCount);
    case VAR_REAL:
        return 20;
    case VAR_INTEGER:
        return 10;
    case VAR_INT64:
        return 15;
    case VAR_TEXT:
        return v.nCount + (ex->bFixed ? 0 : 2);
    default:
        return 1;
    }
}

// The fields of one variable: a multi-coded one spreads over one field a code (or a DTV line's
// number) unless written fixed or in one column.
void AddVariableFields(HWND owner, EXCOMM* ex, const SOURCE& s, int dtvMode, std::vector<EXFIELD>& fields) {
    const VARDIRENTRY& v = s.var->v;
    const int32_t width = FieldWidth(ex, s);
    const bool codeList =
        v.nType == VAR_MULTI && (s.line != nullptr ? s.line->kindLetter == 'F' : ex->bSpread != 0);
    int32_t n = 1;
    if (v.nType == VAR_MULTI && !ex->bFixed && !ex->bOneColumn)
        n = s.line != nullptr && s.line->kindLetter == 'F' ? s.line->number : v.nCount;
    if (n < 1) n = 1;

    // The name check, then the fields.
    snprintf(ex->szCurName, sizeof ex->szCurName, "%.35s", s.line != nullptr ? s.line->name : v.cName);
    ex->nCurType = v.nType;
    ex->nCurCount = v.nCount;
    ExportNameCL(owner, ex);
    for (int32_t i = 1; i <= n; ++i) {
        EXFIELD f{};
        memcpy(f.szBase, ex->szCurName, sizeof f.szBase);
        if (n > 1)
            snprintf(f.szName, sizeof f.szName, "%s_%d", f.szBase, (int)i);
        else
            snprintf(f.szName, sizeof f.szName, "%s", f.szBase);
        f.nVarPos = s.var->position;
        f.nWordPos = v.nAddress;
        f.nCount = v.nCount;
        f.nBitOffset = v.nFirstBit;
        f.nBitCount = v.nWidth;
        f.nType = f.nKind = v.nType;
        f.nWidth = width;
        if (v.nType == VAR_MULTI) {
            if (codeList) f.nKind = KIND_CODE_LIST;
            if (s.line != nullptr) f.nLargest = s.line->number > 0 ? s.line->number : 1;
            if (n == 1 && v.nCount > 1) {
                f.bWhole = 1;
            } else {
                f.nElement = i;
                if (f.nKind == VAR_MULTI) f.nCount = 1;
                if (n > 1) f.nRunMark = i == 1 ? 1 : i == n ? 2 : 3;
            }
        }
        if (v.nType == VAR_REAL) f.nElement = s.line != nullptr ? s.line->number : 4;
        if (ex->bMeasuring) {
            if (v.nType == VAR_MULTI) f.nLargest = 1;
            if (v.nType == VAR_REAL || v.nType == VAR_INTEGER || v.nType == VAR_INT64) f.nWidth = 1;
        }
        if (dtvMode == 2 && ex->bFixed && !ex->bMeasuring) f.nStart = s.line->start + (i - 1) * width;
        fields.push_back(f);
    }
}

} // namespace

int BuildExportFieldsCL(HWND owner, EXCOMM* ex) {
    std::vector<DTVLINE> dtv;
    const int dtvMode = ReadDtv(owner, ex, &dtv);
    if (dtvMode < 0) return 1;
    const std::vector<STAGEVAR> vars = ReadStageVariables(owner, ex);
    std::vector<EXFIELD> fields;
    for (const SOURCE& s : Sources(vars, dtv, dtvMode)) {
        if (s.var->v.nType == VAR_TEXT && s.var->v.nCount < 0) continue;
        AddVariableFields(owner, ex, s, dtvMode, fields);
    }

    free(ex->lpFields);
    ex->lpFields = static_cast<EXFIELD*>(calloc(fields.size() + 1, sizeof(EXFIELD)));
    if (ex->lpFields == nullptr) {
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return 1;
    }
    if (!fields.empty()) memcpy(ex->lpFields, fields.data(), fields.size() * sizeof(EXFIELD));
    ex->nFields = (int32_t)fields.size();
    return 0;
}

int ExportFieldSpanCL(const EXFIELD* f) {
    if (f->nKind == VAR_MULTI) return f->nCount;
    if (f->nKind == KIND_CODE_LIST) return f->nWidth * (f->nLargest < 1 ? 1 : f->nLargest);
    return f->nWidth;
}

void LayoutExportFieldsCL(HWND owner, EXCOMM* ex) {
    int64_t next = ex->nType == EXPORT_FIXED80 ? 108 : 1;
    for (int32_t k = 0; k < ex->nFields; ++k) {
        EXFIELD* f = &ex->lpFields[k];
        if (!ex->bFixed) {
            f->nStart = k + 1;
            continue;
        }
        if (f->nKind == KIND_CODE_LIST && f->nLargest < 1) f->nLargest = 1;
        const int32_t span = ExportFieldSpanCL(f);
        if (f->nStart > 0) {
            if (f->nStart + span > next) next = f->nStart + span;
            continue;
        }
        int64_t start = next;
        if (ex->nType == EXPORT_FIXED80 && start + span - 100 * (next / 100) - 1 > 80)
            start = 100 * (next / 100) + 108;
        f->nStart = (int32_t)start;
        next = start + span;
    }
    if (next > EX_LINE_LIMIT && ex->nType != EXPORT_CORVANE) {
        clvars* run = CurrentRunCL(lpads);
        MessageFileCL(owner, 756, run != nullptr ? run->szInitialScript : "", MB_OK | MB_ICONEXCLAMATION);
    }
    if (ex->bFixed) {
        int64_t length = next - 1;
        if (ex->nType == EXPORT_FIXED80) length = ((next - 1) / 100 + 1) * 100;
        ex->nLineLimit = length > INT32_MAX / 2 ? INT32_MAX / 2 : (int32_t)length;
    }
}

int DtvLineCL(const EXFIELD* f, char* out) {
    char line[600];
    memset(line, ' ', 513);
    line[513] = 0;
    StringToField(f->szName, line, 30);
    // Numbers too wide for their five columns widen the line; readers split at commas.
    const int number = f->nType == VAR_MULTI ? f->nLargest : f->nType == VAR_REAL ? f->nElement : 0;
    int n = 30;
    n += snprintf(line + n, sizeof line - (size_t)n, ",%c,%5d,%c,%5d,%5d,%5ld,\r\n",
                  ExportTypeLetterCL(f->nType), (int)f->nCount, ExportTypeLetterCL(f->nKind), (int)f->nWidth,
                  number, (long)f->nStart);
    memcpy(out, line, (size_t)n + 1);
    return n;
}

int ExMapText(EXCOMM* ex, const char* text) {
    if (ex->hMap == INVALID_HANDLE_VALUE) return 0;
    return RunWriteText(CurrentRunCL(lpads), ex->hMap, ex->szMapPath, ex->nTextEncoding, ex->nMapEncoding,
                        text, -1);
}

void ExportNameCL(HWND, EXCOMM* ex) {
    const bool spss = ex->nType == EXPORT_SPSS;
    if (!spss && ex->nType != EXPORT_SAS) return;
    char* name = ex->szCurName;
    bool rename = false;
    static const char* const kReserved[] = {"all", "and", "by",  "eq", "ge", "gt",  "le",
                                            "lt",  "ne",  "not", "or", "to", "with"};
    for (const char* r : kReserved) {
        if (_stricmp(name, r) == 0) rename = true;
        if (!spss) break;
    }
    if (!isalpha((unsigned char)name[0])) rename = true;
    const size_t len = strlen(name);
    for (size_t i = 1; i < len && !rename; ++i) {
        char& c = name[i];
        if (spss) {
            if (c == '%' || c == '/' || (c == '.' && i == len - 1)) c = '#';
        } else if (c == '%' || c == '/' || c == '.') {
            c = '_';
        }
        const bool ok = isalnum((unsigned char)c) || (spss ? strchr("@._$#", c) != nullptr : c == '_');
        if (!ok) rename = true;
    }
    if (!rename && ex->nCurType == VAR_MULTI && !ex->bOneColumn &&
        ((spss && ex->nVersion <= 3) || (!spss && ex->nVersion == 1))) {
        const int c = ex->nCurCount;
        const int suffix = c <= 9 ? 2 : c <= 99 ? 3 : c <= 999 ? 4 : c <= 9999 ? 5 : 6;
        if ((int)len + suffix >= 9) rename = true;
    }
    if (!rename) return;
    char line[120];
    ++ex->nRenames;
    char renamed[EX_NAME_SIZE];
    snprintf(renamed, sizeof renamed, "%c%ld", spss ? '@' : '_', (long)ex->nRenames);
    snprintf(line, sizeof line, "%s Renamed %s\r\n", name, renamed);
    ExMapText(ex, line);
    strcpy(name, renamed);
}
