// Export of 1,000,000 records of a dozen fields of every value type to each export type, each timed
// against references measured in the same run on the same output bytes (min and median of the rounds):
// the host's `cp` of the output files, started from here and timed by its shell around the copies (and
// around the copies put on the disk after them, as the export puts its files before renaming them), and
// the input read once with the outputs written once from this program (64 KiB blocks). Each of the three
// starts after the files written before it are put on the disk (sync). The file system
// calls each export makes (reads, writes, seeks, counted at this program's imports) are printed beside.
// A checksum of each export's output files (FNV-1a over their names and bytes; not the Triple-S
// descriptions, which hold the time) is printed last, so that two builds can be shown to write the
// same bytes.
// Exit code 2 when an export takes more than three times the `cp` of its outputs.
//   export_bench [records] [cases whose name begins with this] [rounds]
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
using bench::Times;
using bench::UnixPath;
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

// ---- the references: `cp` of the outputs, and the input read once with the outputs written ----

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

// Runs the shell commands in the folder through the host system and waits for them: whether they
// ended (they touch the file named done last).
bool HostShell(const std::string& dir, const std::string& commands, const std::string& done) {
    DeleteFileA((dir + "\\" + done).c_str());
    std::string command =
        "start.exe /unix /bin/sh -c \"cd '" + UnixPath(dir) + "' && " + commands + "; touch " + done + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir.c_str(),
                        &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string path = dir + "\\" + done;
    const double start = Now();
    while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && Now() - start < 120)
        Sleep(5);
    return DeleteFileA(path.c_str()) != 0;
}

// The files written so far put on the disk, so that neither an export nor a copy waits for the one
// before it to be written out.
void Sync(const std::string& dir) {
    HostShell(dir, "sync", "sync.done");
}

// Seconds the host's `cp` takes to copy the named files of the folder (each to "plain <name>"), timed
// by the shell around the copies alone, and in *synced the same copies then put on the disk (`sync`
// of the copies), as an export puts its files before it renames them; -1 when it did not run.
double CopySeconds(const std::string& dir, const std::vector<std::string>& names, double* synced) {
    const std::string figure = dir + "\\cp.ns";
    DeleteFileA(figure.c_str());
    std::string copies, copied;
    for (const std::string& name : names) {
        copies += "cp '" + name + "' 'plain " + name + "'; ";
        copied += " 'plain " + name + "'";
    }
    if (!HostShell(dir,
                   "sync; s=$(date +%s%N); " + copies + "e=$(date +%s%N); sync" + copied +
                       "; f=$(date +%s%N); echo $((e - s)) $((f - s)) >cp.ns; rm -f plain*",
                   "cp.done"))
        return -1;
    long long ns = -1, syncedNs = -1;
    if (sscanf(ReadBytes(figure).c_str(), "%lld %lld", &ns, &syncedNs) != 2) return -1;
    DeleteFileA(figure.c_str());
    *synced = syncedNs / 1e9;
    return ns / 1e9;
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

// Seconds of processor time the process has used, on all its threads.
double ProcessorSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& f) {
        return (double)(((ULONGLONG)f.dwHighDateTime << 32) | f.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// One export through the export phase's entry; its seconds, and the processor seconds of its threads.
double ExportOnce(clvars* run, int type, int version, const std::string& dtv, double* processor = nullptr) {
    int32_t request[CL_EXPORT_WORDS] = {};
    request[0] = type;
    request[1] = version;
    memcpy(&request[2], dtv.c_str(), dtv.size());
    for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
        CloseInternalFileCL(run, k);
    const double c0 = ProcessorSeconds(), t0 = Now();
    ExportCL(nullptr, 0, request, 3);
    const double t1 = Now();
    if (processor != nullptr) *processor = ProcessorSeconds() - c0;
    return t1 - t0;
}

// The run's files: .ICF, .ILF and an .IDF of the records' packed values.
void WriteInputs(const std::string& dir, int32_t records) {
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
}

// The run as the export phase finds it.
clvars* SetUpRun(const std::string& dir) {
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

    return run;
}

struct Case {
    const char* what;
    int type, version;
    bool measure;
};

// One export's figures over the rounds.
struct Figures {
    Times exported, copied, synced, plain, processor;
    size_t bytes = 0;
    uint64_t checksum = 0;
    long reads = 0, writes = 0, seeks = 0;
};

const char* const kInputs[] = {"\\kfile\\job.icf", "\\kfile\\job.ilf", "\\kfile\\job.idf"};

bool IsInput(const std::string& name) {
    return name == "job.dtv" || name == "job Map.txt";
}

void ClearOutputs(const std::string& dir) {
    for (const std::string& name : FilesIn(dir))
        if (!IsInput(name)) DeleteFileA((dir + "\\" + name).c_str());
}

// The export run in rounds, each followed by its references on the same output bytes: the host's `cp`
// of the output files, and the input read once with the outputs written once from this program.
bool MeasureCase(const std::string& dir, clvars* run, const Case& c, int rounds, Figures* f) {
    const std::string dtv = dir + "\\job.dtv";
    for (int rep = 0; rep < rounds; ++rep) {
        ClearOutputs(dir);
        Sync(dir);
        g_reads = g_writes = g_seeks = 0;
        double processor = 0;
        f->exported.Add(ExportOnce(run, c.type, c.version, c.measure ? "" : dtv, &processor));
        f->processor.Add(processor);
        f->reads = g_reads;
        f->writes = g_writes;
        f->seeks = g_seeks;
        std::vector<std::string> names = FilesIn(dir), outNames;
        std::sort(names.begin(), names.end());
        std::vector<std::pair<std::string, std::string>> outs;
        f->bytes = 0;
        f->checksum = 14695981039346656037ull;
        for (const std::string& name : names)
            if (!IsInput(name)) {
                outNames.push_back(name);
                outs.emplace_back(dir + "\\plain " + name, ReadBytes(dir + "\\" + name));
                f->bytes += outs.back().second.size();
                const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
                if (ext != ".sss" && ext != ".xml")
                    f->checksum = Fnv(Fnv(f->checksum, name), outs.back().second);
            }
        double synced = 0;
        const double copied = CopySeconds(dir, outNames, &synced);
        if (copied < 0) return false;
        f->copied.Add(copied);
        f->synced.Add(synced);
        Sync(dir);
        const double p0 = Now();
        for (const char* in : kInputs)
            PlainRead(dir + in);
        for (const auto& o : outs)
            PlainWrite(o.first, o.second);
        f->plain.Add(Now() - p0);
        for (const auto& o : outs)
            DeleteFileA(o.first.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CountFileCalls();
    const int32_t records = argc > 1 ? atoi(argv[1]) : 1000000;
    // A second argument picks the cases whose name begins with it; a third sets the rounds.
    const std::string only = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    bench::PrintLoad("at the start");
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    const std::string dir = std::string(temp) + "zar_export_bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\kfile").c_str(), nullptr);
    WriteInputs(dir, records);
    clvars* run = SetUpRun(dir);
    // The entry list with measured sizes, for the exports without the measuring pass.
    ExportOnce(run, 8, 1, "");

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
    int result = 0;
    std::printf(
        "%d records, %d rounds, min / median seconds; cp: the host's cp of the output files, timed "
        "around the copies; cp+sync: the same copies then put on the disk, as the export puts its files "
        "before renaming them; read+write: the input read once and the outputs written from here; cpu: "
        "the export's processor seconds on all its threads\n",
        records, rounds);
    std::printf("%-20s %6s %6s %13s %13s %13s %13s %13s %11s %11s %11s %6s %6s %5s %16s\n", "export",
                "MB out", "passes", "export s", "cpu s", "cp s", "cp+sync s", "read+write s", "/ cp",
                "/ cp+sync", "/ r+w", "reads", "writes", "seeks", "checksum");
    for (const Case& c : cases) {
        if (std::string(c.what).compare(0, only.size(), only) != 0) continue;
        Figures f;
        if (!MeasureCase(dir, run, c, rounds, &f)) {
            std::printf("%-20s cp did not run\n", c.what);
            return 1;
        }
        const double ratio = f.exported.Min() / f.copied.Min();
        std::printf("%-20s %6.1f %6d %6.3f/%6.3f %6.3f/%6.3f %6.3f/%6.3f %6.3f/%6.3f %6.3f/%6.3f %5.2f/%5.2f "
                    "%5.2f/%5.2f %5.2f/%5.2f %6ld %6ld %5ld %016llx%s\n",
                    c.what, f.bytes / 1048576.0, c.measure ? 2 : 1, f.exported.Min() / 1000,
                    f.exported.Median() / 1000, f.processor.Min() / 1000, f.processor.Median() / 1000,
                    f.copied.Min() / 1000, f.copied.Median() / 1000, f.synced.Min() / 1000,
                    f.synced.Median() / 1000, f.plain.Min() / 1000, f.plain.Median() / 1000, ratio,
                    f.exported.Median() / f.copied.Median(), f.exported.Min() / f.synced.Min(),
                    f.exported.Median() / f.synced.Median(), f.exported.Min() / f.plain.Min(),
                    f.exported.Median() / f.plain.Median(), f.reads, f.writes, f.seeks,
                    (unsigned long long)f.checksum, ratio <= 3 ? "" : "  (goal 3)");
        std::fflush(stdout);
        if (ratio > 3) result = 2;
    }
    bench::PrintLoad("at the end");
    ClearOutputs(dir);
    for (const char* name :
         {"\\job.dtv", "\\job Map.txt", "\\kfile\\job.icf", "\\kfile\\job.ilf", "\\kfile\\job.idf"})
        DeleteFileA((dir + name).c_str());
    RemoveDirectoryA((dir + "\\kfile").c_str());
    RemoveDirectoryA(dir.c_str());
    return result;
}
