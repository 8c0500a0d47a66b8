// Rim weighting: one weight per cell of the cross-classification of the rims, found by raking all
// rims at once until every rim's weighted margins meet its targets.
#include "cl/execute/rim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cl/execute/faults.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_words.h"
#include "cl/run/itf_cache.h"
#include "common/numbers.h"

namespace {

enum : int {
    RIM_MAX_RIMS = 100,
    RIM_MAX_ITERATIONS = 250,
};
const int64_t kRimMaxCells = 1 << 26; // work array cells the call may ask for

void RimError(int n, const char* label) {
    LogErrorCL(lpads, n, label, (int)strlen(label));
}

void ListText(int kind, const char* label, const std::string& text) {
    RunListLine(TxRun(), kind, (std::string(label) + text).c_str());
}

std::string Plain(double v) {
    char b[64];
    DoubleToText(v, b);
    return b;
}

std::string Rounded(double v, int decimals) {
    char b[64];
    RoundToText(v, decimals, b);
    return b;
}

// One rim weighting: the shape of the cells and the work array's four parts (actuals, weights,
// targets, achieved sums).
struct Rim {
    TXCOMM* tx = nullptr;
    int R = 0;
    int32_t N = 0;
    int64_t cats = 0;
    std::vector<int64_t> stride, first; // cell stride and first target of each rim
    std::vector<double> stated;         // the stated total of each rim's targets
    double *a = nullptr, *w = nullptr, *target = nullptr, *achieved = nullptr;
    double total = 0, A = 0;
    int errors = 0;

    int32_t Count(int r) const { return tx->rimCounts[(size_t)r]; }
    // The target of cell i in rim r.
    int64_t Category(int32_t i, int r) const { return first[(size_t)r] + (i / stride[(size_t)r]) % Count(r); }
};

// The cells and categories of the rims; false when there are too many.
bool RimShape(Rim& rim) {
    const int R = rim.R;
    int64_t cells = 1;
    for (int r = 0; r < R && cells <= kRimMaxCells; ++r) {
        const int64_t k = std::max(rim.Count(r), 0);
        cells *= k;
        rim.cats += k;
    }
    if (cells > kRimMaxCells) return false;
    rim.N = (int32_t)cells;
    rim.stride.assign((size_t)R, 1);
    for (int r = R - 2; r >= 0; --r)
        rim.stride[(size_t)r] = rim.stride[(size_t)r + 1] * std::max(rim.Count(r + 1), 0);
    rim.first.assign((size_t)R, 0);
    for (int r = 1; r < R; ++r)
        rim.first[(size_t)r] = rim.first[(size_t)r - 1] + std::max(rim.Count(r - 1), 0);
    return true;
}

// The work array's parts, and the targets and stated totals read from the target tables.
size_t RimLoadTargets(Rim& rim) {
    TXCOMM* tx = rim.tx;
    const size_t need = (size_t)(2 * (int64_t)rim.N + 2 * rim.cats);
    if (tx->work.size() < need) tx->work.resize(need, 0.0);
    rim.a = tx->work.data();
    rim.w = rim.a + rim.N;
    rim.target = rim.w + rim.N;
    rim.achieved = rim.target + rim.cats;
    rim.stated.assign((size_t)rim.R, 0.0);
    for (int r = 0; r < rim.R; ++r) {
        const int32_t base = (tx->rimStarts[(size_t)r] + 1) / 2;
        TXDIS(ITF_GET_DOUBLE, base);
        rim.stated[(size_t)r] = tx->cache.dReg64;
        for (int32_t c = 0; c < rim.Count(r); ++c) {
            TXDIS(ITF_GET_DOUBLE, base + 4 * (c + 1));
            rim.target[rim.first[(size_t)r] + c] = tx->cache.dReg64;
        }
    }
    return need;
}

// Each rim's targets: some positive, none negative, summing to the stated total.
void RimCheckTargets(Rim& rim) {
    for (int r = 0; r < rim.R; ++r) {
        const int32_t k = rim.Count(r);
        const double* t = rim.target + rim.first[(size_t)r];
        double sum = 0;
        for (int32_t c = 0; c < k; ++c)
            sum += t[c];
        if (k < 1 || sum <= 0) {
            RimError(471, "%RIM TAR=0");
            ++rim.errors;
        }
        for (int32_t c = 0; c < k; ++c)
            if (t[c] < 0) {
                RimError(471, "%RIM TAR<0");
                ++rim.errors;
            }
        const double ratio = sum != 0 ? rim.stated[(size_t)r] / sum : 0;
        if (!(ratio > 0.99999 && ratio < 1.000001)) {
            RimError(470, "%RIM TAR");
            ++rim.errors;
        }
    }
}

// The actuals: cells in a category without a target dropped; their total and the desired total.
void RimActuals(Rim& rim) {
    for (int32_t i = 0; i < rim.N; ++i)
        for (int r = 0; r < rim.R; ++r)
            if (rim.target[rim.Category(i, r)] <= 0) rim.a[i] = 0;
    rim.A = 0;
    for (int32_t i = 0; i < rim.N; ++i)
        rim.A += rim.a[i];
    ListText(1, "Rim weighting table of actuals total ", Plain(rim.A));
    if (rim.A <= 0) {
        RimError(471, "%RIM ACT");
        ++rim.errors;
    }
    if (rim.total <= 0) rim.total = rim.A;
    ListText(1, "Rim weighting desired total ", Plain(rim.total));
}

// Every counted cell starts at the desired total over the actual total.
void RimStartWeights(Rim& rim) {
    for (int32_t i = 0; i < rim.N; ++i) {
        rim.w[i] = rim.a[i] > 0 ? rim.total / rim.A : 0;
        if (rim.a[i] < 0) {
            RimError(471, "%RIM ACT<0");
            ++rim.errors;
        }
    }
}

// The weighted sums of each category.
void RimSums(Rim& rim) {
    std::fill(rim.achieved, rim.achieved + rim.cats, 0.0);
    for (int32_t i = 0; i < rim.N; ++i)
        if (rim.a[i] != 0) {
            for (int r = 0; r < rim.R; ++r)
                rim.achieved[rim.Category(i, r)] += rim.a[i] * rim.w[i];
        }
}

// Turns the sums into each category's signed squared log factor; true when all factors are 1.
bool RimFactors(Rim& rim, std::vector<bool>& reportedEmpty) {
    bool converged = true;
    double low = 1, high = 1;
    for (int r = 0; r < rim.R; ++r)
        for (int32_t c = 0; c < rim.Count(r); ++c) {
            const int64_t at = rim.first[(size_t)r] + c;
            if (rim.target[at] <= 0) continue;
            double f = 1;
            if (rim.achieved[at] == 0) {
                if (!reportedEmpty[(size_t)r]) RimError(471, "%RIM ACT<0");
                reportedEmpty[(size_t)r] = true;
            } else {
                f = rim.target[at] / rim.achieved[at];
            }
            if (!(f > 0.999999 && f < 1.000001)) converged = false;
            low = std::min(low, f);
            high = std::max(high, f);
            const double l = std::log(f);
            rim.achieved[at] = l >= 0 ? l * l : -(l * l);
        }
    if (!converged && lpads->bInfo)
        ListText(0, "Rim weighting range of weights ", Plain(low) + "-" + Plain(high));
    return converged;
}

// Moves each weight by the exponential of the signed root mean square of its rims' log factors.
void RimStep(Rim& rim) {
    for (int32_t i = 0; i < rim.N; ++i) {
        if (rim.a[i] == 0) continue;
        double m = 0;
        for (int r = 0; r < rim.R; ++r)
            m += rim.achieved[rim.Category(i, r)];
        m /= rim.R;
        rim.w[i] *= m >= 0 ? std::exp(std::sqrt(m)) : std::exp(-std::sqrt(-m));
    }
}

// Rakes until every factor is 1 or the iterations run out; the iterations used.
int RimIterate(Rim& rim) {
    for (int r = 0; r < rim.R; ++r)
        for (int32_t c = 0; c < rim.Count(r); ++c)
            rim.target[rim.first[(size_t)r] + c] *= rim.total / rim.stated[(size_t)r];
    std::vector<bool> reportedEmpty((size_t)rim.R, false);
    int iteration = 0;
    for (int k = 1; k <= RIM_MAX_ITERATIONS; ++k) {
        iteration = k;
        char status[40];
        snprintf(status, sizeof status, "Iteration %ld ", (long)k);
        StatusTextCL(nullptr, 2, status);
        RimSums(rim);
        if (RimFactors(rim, reportedEmpty)) break;
        RimStep(rim);
    }
    if (iteration >= RIM_MAX_ITERATIONS) {
        RimError(469, "%RIM");
        rim.errors = 1;
    }
    return iteration;
}

// The final sums against the targets, the range of the weights and the effective sample size;
// the weights replace the actuals at the start of the work array.
void RimReport(Rim& rim, int iteration) {
    RimSums(rim);
    bool off = false;
    for (int64_t at = 0; at < rim.cats; ++at)
        if (rim.target[at] > 0) {
            const double q = rim.achieved[at] / rim.target[at];
            if (!(q > 0.999999 && q < 1.000001)) off = true;
        }
    if (off) {
        RimError(469, "%RIM");
        ++rim.errors;
    }
    double smallest = 99999999999.9, largest = 0;
    for (int32_t i = 0; i < rim.N; ++i)
        if (rim.a[i] != 0) {
            smallest = std::min(smallest, rim.w[i]);
            largest = std::max(largest, rim.w[i]);
        }
    ListText(1, "Rim weighting range of weights ", Plain(smallest) + "-" + Plain(largest));
    double U = 0, S1 = 0, S2 = 0;
    for (int32_t i = 0; i < rim.N; ++i) {
        const double a = rim.a[i], w = rim.w[i];
        U += a;
        S1 += a * w;
        S2 += a * w * w;
        rim.a[i] = w;
    }
    const double ess = S2 > 0 ? S1 * S1 / S2 : 0;
    ListLongCL(nullptr, 1, "Rim weighting iterations used", iteration);
    ListText(1, "Rim weighting total unweighted: ", Rounded(U, 0));
    ListText(1, "Rim weighting total ESS: ", Rounded(ess, 4));
    ListText(1, "Rim weighting efficiency: ", Rounded(U > 0 ? ess / U * 100 : 0, 2) + "%");
}

} // namespace

// Rim weighting of the actual table at the start of the work array by the rims' target tables;
// the weights replace the actuals.
void TXRIM(double total, int32_t rims) {
    TXCOMM* tx = TxComm();
    RunListLine(TxRun(), 1, " ");
    ListLongCL(nullptr, 1, "Rim weighting start, number of rims", rims);
    Rim rim;
    rim.tx = tx;
    rim.R = rims;
    rim.total = total;
    if (rims < 1 || rims > RIM_MAX_RIMS || (int32_t)tx->rimCounts.size() < rims ||
        (int32_t)tx->rimStarts.size() < rims) {
        RimError(433, "%RIM NUM");
        ++tx->nFaults;
        return;
    }
    if (!RimShape(rim)) {
        RimError(433, "%RIM SIZE");
        ++tx->nFaults;
        return;
    }
    ListLongCL(nullptr, 1, "Rim weighting number of cells", rim.N);
    const size_t kept = tx->work.size();
    const size_t need = RimLoadTargets(rim);
    if (lpads->bInfo) ListLongCL(nullptr, 1, "Rim weighting space allocated", (int32_t)(need * 4));
    RimCheckTargets(rim);
    RimActuals(rim);
    if (rim.errors == 0) RimStartWeights(rim);
    if (rim.errors == 0) RimReport(rim, RimIterate(rim));
    tx->work.resize(std::max(kept, (size_t)rim.N));
    tx->nFaults += rim.errors;
}

// The rim instruction: n, the n category counts, the n positions of the target tables; the
// desired total on the operand stack.
int txRim(const int16_t* op) {
    TXCOMM* tx = TxComm();
    const int32_t n = op[1];
    if (tx->operands.size() != 1) return txCodeFault("%RIM");
    const double total = tx->operands[0];
    tx->operands.clear();
    txResetStacks();
    tx->rimCounts.clear();
    tx->rimStarts.clear();
    for (int32_t r = 0; r < n && r < RIM_MAX_RIMS; ++r) {
        tx->rimCounts.push_back(op[2 + r]);
        tx->rimStarts.push_back(ClJoin32(op[2 + n + 2 * r], op[3 + n + 2 * r]));
    }
    TXRIM(total, n);
    return TXC_GO;
}
