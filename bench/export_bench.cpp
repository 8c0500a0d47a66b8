// Export of 1,000,000 records of a dozen fields of every value type to each export type, each timed
// against a reference measured in the same run: the input's bytes read and the output's bytes written
// as plain buffered file copies (64 KiB blocks), best of three. The file system calls each export
// makes (reads, writes, seeks, counted at this program's imports) are printed beside.
// A checksum of each export's output files (FNV-1a over their names and bytes; not the Triple-S
// descriptions, which hold the time) is printed last, so that two builds can be shown to write the
// same bytes.
// Exit code 2 when an export takes more than five times its reference.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cl/export/export.h"
#include "cl/run/clvars.h"
#include "cl/run/icf_layout.h"
#include "cl/run/idf_file.h"
#include "cl/run/internal_files.h"
#include "common/ads.h"

namespace {

using bench::Now;
using bench::ReadBytes;
using bench::WriteBytes;

// ---- file system calls counted at the program's import table ----

long g_reads = 0, g_writes = 0, g_seeks = 0;
decltype(&ReadFile) g_readFile = nullptr;
decltype(&WriteFile) g_writeFile = nullptr;
decltype(&SetFilePointer) g_setFilePointer = nullptr;
decltype(&SetFilePointerEx) g_setFilePointerEx = nullptr;

BOOL WINAPI CountRead(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o) {
    ++g_reads;
    return g_readFile(h, b, n, got, o);
}
BOOL WINAPI CountWrite(HANDLE h, LPCVOID b, DWORD n, LPDWORD put, LPOVERLAPPED o) {
    ++g_writes;
    return g_writeFile(h, b, n, put, o);
}
DWORD WINAPI CountSeek(HANDLE h, LONG low, PLONG high, DWORD how) {
    ++g_seeks;
    return g_setFilePointer(h, low, high, how);
}
BOOL WINAPI CountSeekEx(HANDLE h, LARGE_INTEGER to, PLARGE_INTEGER at, DWORD how) {
    ++g_seeks;
    return g_setFilePointerEx(h, to, at, how);
}

// Every import of the function by this program goes to the counter instead.
void Redirect(void* real, void* counter) {
    HMODULE self = GetModuleHandleA(nullptr);
    auto* base = reinterpret_cast<BYTE*>(self);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d)
        for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function != 0; ++t) {
            if (reinterpret_cast<void*>(t->u1.Function) != real) continue;
            DWORD old = 0;
            VirtualProtect(&t->u1.Function, sizeof t->u1.Function, PAGE_READWRITE, &old);
            t->u1.Function = reinterpret_cast<decltype(t->u1.Function)>(counter);
            VirtualProtect(&t->u1.Function, sizeof t->u1.Function, old, &old);
        }
}

void CountFileCalls() {
    HMODULE k = GetModuleHandleA("kernel32.dll");
    g_readFile =
        reinterpret_cast<decltype(&ReadFile)>(reinterpret_cast<void*>(GetProcAddress(k, "ReadFile")));
    g_writeFile =
        reinterpret_cast<decltype(&WriteFile)>(reinterpret_cast<void*>(GetProcAddress(k, "WriteFile")));
    g_setFilePointer = reinterpret_cast<decltype(&SetFilePointer)>(
        reinterpret_cast<void*>(GetProcAddress(k, "SetFilePointer")));
    g_setFilePointerEx = reinterpret_cast<decltype(&SetFilePointerEx)>(
        reinterpret_cast<void*>(GetProcAddress(k, "SetFilePointerEx")));
    Redirect(reinterpret_cast<void*>(g_readFile), reinterpret_cast<void*>(&CountRead));
    Redirect(reinterpret_cast<void*>(g_writeFile), reinterpret_cast<void*>(&CountWrite));
    Redirect(reinterpret_cast<void*>(g_setFilePointer), reinterpret_cast<void*>(&CountSeek));
    Redirect(reinterpret_cast<void*>(g_setFilePointerEx), reinterpret_cast<void*>(&CountSeekEx));
}

// ---- the reference: plain buffered copies ----

// The file read in 64 KiB blocks.
void PlainRead(const std::string& path) {
    static char block[65536];
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    while (g_readFile(h, block, sizeof block, &got, nullptr) && got > 0) {
    }
    CloseHandle(h);
}

// The bytes written in 64 KiB blocks.
void PlainWrite(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    for (size_t at = 0; at < bytes.size(); at += 65536)
        g_writeFile(h, bytes.data() + at, (DWORD)std::min<size_t>(bytes.size() - at, 65536), &put, nullptr);
    CloseHandle(h);
}

// Names of the files in the folder (not its subfolders).
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

// FNV-1a of the bytes, continuing from h.
uint64_t Fnv(uint64_t h, const std::string& bytes) {
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

struct Var {
    const char* name;
    int16_t type, count, bits;
    int32_t word;
};

} // namespace

int main(int argc, char** argv) {
    CountFileCalls();
    const int32_t records = argc > 1 ? atoi(argv[1]) : 1000000;
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    const std::string dir = std::string(temp) + "zar_export_bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\kfile").c_str(), nullptr);

    Var vars[] = {
        {"IOBS", VAR_INTEGER, 1, 0, 0}, {"Q1", VAR_SINGLE, 5, 4, 0},   {"Q2", VAR_SINGLE, 12, 4, 0},
        {"Q5", VAR_MULTI, 12, 12, 0},   {"M2", VAR_MULTI, 20, 20, 0},  {"SCORE", VAR_REAL, 1, 0, 0},
        {"WEIGHT", VAR_REAL, 1, 0, 0},  {"AGE", VAR_INTEGER, 1, 0, 0}, {"INCOME", VAR_INTEGER, 1, 0, 0},
        {"BIG", VAR_INT64, 1, 0, 0},    {"NAME", VAR_TEXT, 12, 0, 0},  {"CITY", VAR_TEXT, 8, 0, 0}};
    int32_t W = 1;
    for (Var& v : vars) {
        v.word = W;
        W += v.type == VAR_SINGLE    ? 1
             : v.type == VAR_MULTI   ? (v.count + 15) / 16
             : v.type == VAR_TEXT    ? (v.count + 2) / 2
             : v.type == VAR_INTEGER ? 2
                                     : 4;
    }
    --W;

    // .ICF and .ILF.
    std::string icf(ICF_HEADER_SIZE, '\0');
    ICFHEADER* h = reinterpret_cast<ICFHEADER*>(&icf[0]);
    memcpy(h->cTag, kIcfTag, 16);
    h->nStages = 1;
    h->nStageHeader[0] = ICF_HEADER_SIZE + 1;
    STAGEHEADER sh{};
    strcpy(sh.cName, "DATA");
    sh.nIdfVarDir = ICF_HEADER_SIZE + ICF_STAGE_HEADER_SIZE + 1;
    sh.nIdfVars = (int16_t)(sizeof vars / sizeof vars[0]);
    icf.append(reinterpret_cast<const char*>(&sh), sizeof sh);
    for (const Var& v : vars) {
        VARDIRENTRY d{};
        strcpy(d.cName, v.name);
        d.nAddress = v.word;
        d.nType = v.type;
        d.nCount = v.count;
        d.nWidth = v.bits;
        icf.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
    WriteBytes(dir + "\\kfile\\job.icf", icf);
    std::string ilf(ILF_HEADER_SIZE, '\0');
    memcpy(&ilf[0], kIlfTag, 16);
    WriteBytes(dir + "\\kfile\\job.ilf", ilf);

    // .IDF of packed records.
    IDFHEADER ih;
    IdfNewHeader(&ih, "25.1", (int)(sizeof vars / sizeof vars[0]), 0, W);
    ih.nKind = IDF_KIND_COMPLETE;
    ih.nRecords = records;
    std::string idf(reinterpret_cast<const char*>(&ih), sizeof ih);
    std::vector<int16_t> rec((size_t)W), previous((size_t)W, 0), packed((size_t)IdfPackedWords(W) + 2);
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    for (int32_t r = 1; r <= records; ++r) {
        std::fill(rec.begin(), rec.end(), 0);
        for (const Var& v : vars) {
            int16_t* at = &rec[(size_t)v.word - 1];
            const uint32_t x = next() >> 8;
            switch (v.type) {
            case VAR_SINGLE:
                at[0] = (int16_t)((1 + x % v.count) << (16 - v.bits));
                break;
            case VAR_MULTI:
                for (int c = 0; c < v.count; ++c)
                    if ((x >> c) & 1) at[c / 16] = (int16_t)((uint16_t)at[c / 16] | (0x8000u >> (c % 16)));
                break;
            case VAR_REAL: {
                double d = (double)(x % 1000000) / 100.0;
                memcpy(at, &d, 8);
                break;
            }
            case VAR_INTEGER: {
                int32_t n = strcmp(v.name, "IOBS") == 0 ? r : (int32_t)(x % 100000);
                memcpy(at, &n, 4);
                break;
            }
            case VAR_INT64: {
                int64_t n = (int64_t)x * 1000003;
                memcpy(at, &n, 8);
                break;
            }
            case VAR_TEXT: {
                char* t = reinterpret_cast<char*>(at);
                const int len = 3 + (int)(x % (v.count - 3));
                for (int i = 0; i < len; ++i)
                    t[i] = (char)('a' + (x >> i) % 26);
                break;
            }
            default:
                break;
            }
        }
        const int32_t n = IdfPackRecord(rec.data(), W, previous.data(), packed.data());
        idf.append(reinterpret_cast<const char*>(packed.data()), (size_t)n * 2);
    }
    WriteBytes(dir + "\\kfile\\job.idf", idf);
    idf.clear();
    idf.shrink_to_fit();

    clvars* run = static_cast<clvars*>(calloc(1, sizeof(clvars)));
    run->hLog = INVALID_HANDLE_VALUE;
    for (HANDLE& hi : run->hInternal)
        hi = INVALID_HANDLE_VALUE;
    run->nOutputEncoding = 3;
    run->nBackground = 1;
    strcpy(run->szDialect, "ZARPO CL 32");
    snprintf(run->szScriptDir, sizeof run->szScriptDir, "%s", dir.c_str());
    strcpy(run->szScriptName, "job.stp");
    snprintf(run->szInitialScript, sizeof run->szInitialScript, "%s\\job.stp", dir.c_str());
    lpads->lpclvars = run;
    snprintf(lpads->szOutputBase, sizeof lpads->szOutputBase, "%s\\Job.stp", dir.c_str());
    strcpy(lpads->szVersion, "25.1h");

    auto exportOnce = [&](int type, int version, const std::string& dtv) {
        int32_t request[CL_EXPORT_WORDS] = {};
        request[0] = type;
        request[1] = version;
        memcpy(&request[2], dtv.c_str(), dtv.size());
        for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
            CloseInternalFileCL(run, k);
        const double t0 = Now();
        ExportCL(nullptr, 0, request, 3);
        return Now() - t0;
    };
    // The entry list with measured sizes, for the exports without the measuring pass.
    exportOnce(8, 1, "");
    const std::string dtv = dir + "\\job.dtv";
    auto isInput = [](const std::string& name) { return name == "job.dtv" || name == "job Map.txt"; };
    auto clearOutputs = [&]() {
        for (const std::string& name : FilesIn(dir))
            if (!isInput(name)) DeleteFileA((dir + "\\" + name).c_str());
    };

    struct Case {
        const char* what;
        int type, version;
        bool measure;
    };
    const Case cases[] = {{"fixed", 2, 1, true},
                          {"fixed, no measuring", 2, 1, false},
                          {"CSV 1", 3, 1, true},
                          {"CSV 2", 3, 2, true},
                          {"CSV 2, no measuring", 3, 2, false},
                          {"SPSS 1", 4, 1, true},
                          {"SPSS 2", 4, 2, true},
                          {"SPSS 3", 4, 3, true},
                          {"SPSS 4", 4, 4, true},
                          {"SAS 1", 5, 1, true},
                          {"SAS 2", 5, 2, true},
                          {"Quantum", 6, 1, true},
                          {"Triple-S 2 (text)", 11, 2, true},
                          {"Triple-S 4 (XML)", 11, 4, true},
                          {"TSXE", 12, 1, true}};
    const std::string inputs[] = {dir + "\\kfile\\job.icf", dir + "\\kfile\\job.ilf",
                                  dir + "\\kfile\\job.idf"};
    int result = 0;
    // 80-column cards number their records with five digits: not made of more than 99,999 records.
    std::printf("%-22s %8s %8s %10s %10s %7s %8s %8s %6s %16s\n", "export of 1,000,000", "MB out", "passes",
                "export s", "copies s", "ratio", "reads", "writes", "seeks", "checksum");
    // A second argument picks the cases whose name begins with it.
    const std::string only = argc > 2 ? argv[2] : "";
    for (const Case& c : cases) {
        if (std::string(c.what).compare(0, only.size(), only) != 0) continue;
        double best = 1e9, plainBest = 1e9;
        size_t bytes = 0;
        uint64_t checksum = 0;
        long reads = 0, writes = 0, seeks = 0;
        for (int rep = 0; rep < 3; ++rep) {
            clearOutputs();
            g_reads = g_writes = g_seeks = 0;
            const double t = exportOnce(c.type, c.version, c.measure ? "" : dtv);
            reads = g_reads;
            writes = g_writes;
            seeks = g_seeks;
            if (t < best) best = t;
            // The reference: the input read once for each pass over it, the outputs written.
            std::vector<std::pair<std::string, std::string>> outs;
            bytes = 0;
            std::vector<std::string> names = FilesIn(dir);
            std::sort(names.begin(), names.end());
            checksum = 14695981039346656037ull;
            for (const std::string& name : names)
                if (!isInput(name)) {
                    outs.emplace_back(dir + "\\plain " + name, ReadBytes(dir + "\\" + name));
                    bytes += outs.back().second.size();
                    const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
                    if (ext != ".sss" && ext != ".xml")
                        checksum = Fnv(Fnv(checksum, name), outs.back().second);
                }
            const double p0 = Now();
            for (int pass = 0; pass < (c.measure ? 2 : 1); ++pass)
                for (const std::string& in : inputs)
                    PlainRead(in);
            for (const auto& o : outs)
                PlainWrite(o.first, o.second);
            const double p = Now() - p0;
            for (const auto& o : outs)
                DeleteFileA(o.first.c_str());
            if (p < plainBest) plainBest = p;
        }
        const double ratio = best / plainBest;
        std::printf("%-22s %8.1f %8d %10.3f %10.3f %7.2f %8ld %8ld %6ld %016llx%s\n", c.what,
                    bytes / 1048576.0, c.measure ? 2 : 1, best, plainBest, ratio, reads, writes, seeks,
                    (unsigned long long)checksum, ratio <= 5 ? "" : "  (goal 5)");
        std::fflush(stdout);
        if (ratio > 5) result = 2;
    }
    clearOutputs();
    for (const char* name :
         {"\\job.dtv", "\\job Map.txt", "\\kfile\\job.icf", "\\kfile\\job.ilf", "\\kfile\\job.idf"})
        DeleteFileA((dir + name).c_str());
    RemoveDirectoryA((dir + "\\kfile").c_str());
    RemoveDirectoryA(dir.c_str());
    return result;
}
