// Export data pass: 1,000,000 records of a dozen fields of every value type to fixed columns and to
// CSV without the measuring pass (sizes from a .dtv list), and to fixed columns with it; each against
// a plain write of the same output bytes (WriteFile, 64 KiB blocks) in the same run, best of three.
// Exit code 2 when fixed or CSV without the measuring pass takes more than five times the plain write.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Plain write of the bytes in 64 KiB blocks: seconds.
double PlainWrite(const std::string& path, const std::string& bytes) {
    const double t0 = Now();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    for (size_t at = 0; at < bytes.size(); at += 65536)
        WriteFile(h, bytes.data() + at, (DWORD)std::min<size_t>(bytes.size() - at, 65536), &put, nullptr);
    CloseHandle(h);
    return Now() - t0;
}

struct Var {
    const char* name;
    int16_t type, count, bits;
    int32_t word;
};

} // namespace

int main(int argc, char** argv) {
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

    struct Case {
        const char* what;
        int type, version;
        bool measure;
        const char* file;
        bool goal; // ratio at most 5
    };
    const Case cases[] = {{"fixed, no measuring", 2, 1, false, "Job Fixed.asc", true},
                          {"CSV, no measuring", 3, 1, false, "Job CSV.csv", true},
                          {"fixed, measuring", 2, 1, true, "Job Fixed.asc", false},
                          {"SPSS 4, no measuring", 4, 4, false, "Job SPSS.txt", false}};
    int result = 0;
    for (const Case& c : cases) {
        double best = 1e9, plainBest = 1e9;
        size_t bytes = 0;
        for (int rep = 0; rep < 3; ++rep) {
            const double t = exportOnce(c.type, c.version, c.measure ? "" : dtv);
            if (t < best) best = t;
            const std::string out = ReadBytes(dir + "\\" + c.file);
            bytes = out.size();
            const double p = PlainWrite(dir + "\\plain.out", out);
            if (p < plainBest) plainBest = p;
        }
        const double ratio = best / plainBest;
        std::printf("%-22s %d records, %.1f MB: export %.3f s, plain write %.3f s, ratio %.2f%s\n", c.what,
                    (int)records, bytes / 1048576.0, best, plainBest, ratio,
                    !c.goal || ratio <= 5 ? "" : "  (goal 5)");
        if (c.goal && ratio > 5) result = 2;
    }
    for (const char* name :
         {"\\Job Fixed.asc", "\\Job Fixed Map.txt", "\\Job CSV.csv", "\\Job CSV Map.txt", "\\Job SPSS.sps",
          "\\Job SPSS.txt", "\\Job SPSS Map.txt", "\\job.dtv", "\\job Map.txt", "\\plain.out",
          "\\kfile\\job.icf", "\\kfile\\job.ilf", "\\kfile\\job.idf"})
        DeleteFileA((dir + name).c_str());
    RemoveDirectoryA((dir + "\\kfile").c_str());
    RemoveDirectoryA(dir.c_str());
    return result;
}
