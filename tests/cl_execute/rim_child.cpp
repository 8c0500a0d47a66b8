// Rim weighting of one case, for the cross-check against an independent implementation: reads the
// case, writes the targets into a table file, runs TXRIM and writes the weights and the listing.
//   rim_child <case file> <result file>
// Case file: the number of rims R and the desired total; the R category counts; the actual table
// (the product of the counts, last rim fastest); per rim its stated total and its targets.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/execute/rim.h"
#include "cl/execute/txcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/clvars.h"
#include "common/ads.h"
#include "questionnaire/line_io.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* in = fopen(argv[1], "r");
    if (in == nullptr) return 2;
    int rims = 0;
    double total = 0;
    if (fscanf(in, "%d %lf", &rims, &total) != 2 || rims < 1 || rims > 100) return 2;
    std::vector<int32_t> counts((size_t)rims);
    long cells = 1;
    for (int32_t& k : counts) {
        if (fscanf(in, "%d", &k) != 1 || k < 1) return 2;
        cells *= k;
    }
    std::vector<double> actual((size_t)cells);
    for (double& a : actual)
        if (fscanf(in, "%lf", &a) != 1) return 2;
    std::vector<std::vector<double>> targets((size_t)rims);
    for (int r = 0; r < rims; ++r) {
        targets[(size_t)r].resize((size_t)counts[(size_t)r] + 1);
        for (double& t : targets[(size_t)r])
            if (fscanf(in, "%lf", &t) != 1) return 2;
    }
    fclose(in);

    const std::string out = argv[2];
    const std::string log = out + ".log", itf = out + ".itf";
    clvars* run = static_cast<clvars*>(calloc(1, sizeof(clvars)));
    for (HANDLE& h : run->hInternal)
        h = INVALID_HANDLE_VALUE;
    run->nOutputEncoding = 3;
    run->nBackground = 3;
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    lpads->lpclvars = run;
    pfnCodedLineLog = LogErrorCL;
    TXCOMM* tx = new TXCOMM();
    lpads->lptxcomm = tx;
    HANDLE file =
        CreateFileA(itf.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ItfCacheSetUp(&tx->cache, run, file, 64, false, false) != 0) return 3;
    int32_t word = 1;
    for (int r = 0; r < rims; ++r) {
        tx->rimStarts.push_back(word * 2 - 1);
        tx->rimCounts.push_back(counts[(size_t)r]);
        for (double t : targets[(size_t)r]) {
            tx->cache.dReg64 = t;
            ItfCacheAccess(&tx->cache, run, ITF_PUT_DOUBLE, word);
            word += 4;
        }
    }
    tx->work = actual;
    TXRIM(total, rims);
    FlushFileBuffers(run->hLog);
    CloseHandle(run->hLog);

    FILE* o = fopen(out.c_str(), "w");
    if (o == nullptr) return 2;
    fprintf(o, "faults %ld\n", (long)tx->nFaults);
    for (long i = 0; i < cells; ++i)
        fprintf(o, "%.17g\n", tx->work[(size_t)i]);
    fclose(o);
    ItfCacheFree(&tx->cache);
    CloseHandle(file);
    DeleteFileA(itf.c_str());
    return 0;
}
