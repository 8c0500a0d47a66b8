// Distributions and column statistics of printed tables, for the cross-check against scipy.
//   stats_child <case file> <result file>
// Lines of the case file:
//   d <name> <arguments...>       one distribution value
//   s <chi> <kst> <mww> <ttv> <shg> <ttf> <med> <sig>   settings of the following table
//   t <rows> <columns> <total column> <groups> <first column of each group...>
//   r <score> <lower> <upper> <count per column...>    one score row (repeated)
//   e                             end of the table: its statistics and pair tests are written
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/print/pr_stats.h"
#include "common/numbers.h"

static void put(FILE* out, double v) {
    if (v == MISSING_DOUBLE)
        fputs(" M", out);
    else
        fprintf(out, " %.17g", v);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* in = fopen(argv[1], "r");
    FILE* out = fopen(argv[2], "w");
    if (in == nullptr || out == nullptr) return 2;
    char kind[16];
    PrStatSettings s;
    PrScoreTable t;
    while (fscanf(in, "%15s", kind) == 1) {
        if (strcmp(kind, "d") == 0) {
            char name[16];
            double a = 0, b = 0, c = 0;
            if (fscanf(in, "%15s %lf", name, &a) != 2) return 2;
            std::string n = name;
            double v;
            if (n == "chi" || n == "t" || n == "beta" || n == "f") {
                if (fscanf(in, "%lf", &b) != 1) return 2;
            }
            if (n == "beta" || n == "f") {
                if (fscanf(in, "%lf", &c) != 1) return 2;
            }
            if (n == "chi")
                v = PR_ChiSquareTail(a, b);
            else if (n == "t")
                v = PR_StudentT2(a, b);
            else if (n == "beta")
                v = PR_IncompleteBeta(a, b, c);
            else if (n == "f")
                v = PR_FTail(a, b, c);
            else if (n == "normal")
                v = PR_NormalTail(a);
            else if (n == "erfc")
                v = PR_Erfc(a);
            else if (n == "gamma")
                v = PR_Gamma(a);
            else if (n == "lgamma")
                v = PR_LogGamma(a);
            else
                return 2;
            fprintf(out, "d");
            put(out, v);
            fputc('\n', out);
        } else if (strcmp(kind, "s") == 0) {
            s = PrStatSettings();
            if (fscanf(in, "%d %d %d %d %d %d %d %d", &s.chi, &s.kst, &s.mww, &s.ttv, &s.shg, &s.ttf, &s.med,
                       &s.sig) != 8)
                return 2;
            s.ile = 4;
        } else if (strcmp(kind, "t") == 0) {
            t = PrScoreTable();
            int rows = 0, groups = 0;
            if (fscanf(in, "%d %d %d %d", &rows, &t.columns, &t.totalColumn, &groups) != 4) return 2;
            for (int g = 0; g < groups; ++g) {
                int first = 0;
                if (fscanf(in, "%d", &first) != 1) return 2;
                t.groupStart.push_back(first);
            }
            t.groupedStatistics = groups > 0;
        } else if (strcmp(kind, "r") == 0) {
            double sc, lo, up;
            if (fscanf(in, "%lf %lf %lf", &sc, &lo, &up) != 3) return 2;
            t.score.push_back(sc);
            t.lower.push_back(lo);
            t.upper.push_back(up);
            std::vector<double> row((size_t)t.columns);
            for (double& v : row)
                if (fscanf(in, "%lf", &v) != 1) return 2;
            t.w.push_back(row);
            t.n.push_back(row);
        } else if (strcmp(kind, "e") == 0) {
            auto st = PR_ColumnStatistics(s, t);
            for (const PrColumnStats& c : st) {
                fprintf(out, "c");
                for (int f = 0; f < ST_QUANTILE + 3; ++f)
                    put(out, c[(size_t)f]);
                fputc('\n', out);
            }
            auto pairs = PR_PairTests(s, st);
            for (auto& row : pairs) {
                fprintf(out, "p");
                for (auto& tp : row) {
                    put(out, tp[0]);
                    put(out, tp[1]);
                }
                fputc('\n', out);
            }
        } else {
            return 2;
        }
    }
    fclose(out);
    return 0;
}
