// Rim weighting: one weight per cell of the cross-classification of the rims, found by raking all
// rims at once until every rim's weighted margins meet its targets.
#include "cl/execute/rim.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cl/execute/arith.h"
#include "cl/execute/interp.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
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

} // namespace

void TXRIM(double total, int32_t rims) {
    TXCOMM* tx = TxComm();
    RunListLine(TxRun(), 1, " ");
    ListLongCL(nullptr, 1, "Rim weighting start, number of rims", rims);
    if (rims < 1 || rims > RIM_MAX_RIMS || (int32_t)tx->rimCounts.size() < rims ||
        (int32_t)tx->rimStarts.size() < rims) {
        RimError(433, "%RIM NUM");
        ++tx->nFaults;
        return;
    }
    const int R = rims;
    std::vector<int64_t> stride((size_t)R, 1);
    int64_t cells = 1, cats = 0;
    for (int r = 0; r < R; ++r) {
        const int64_t k = tx->rimCounts[(size_t)r] > 0 ? tx->rimCounts[(size_t)r] : 0;
        cells *= k;
        cats += k;
        if (cells > kRimMaxCells) break;
    }
    if (cells > kRimMaxCells) {
        RimError(433, "%RIM SIZE");
        ++tx->nFaults;
        return;
    }
    const int32_t N = (int32_t)cells;
    ListLongCL(nullptr, 1, "Rim weighting number of cells", N);
    for (int r = R - 2; r >= 0; --r)
        stride[(size_t)r] =
            stride[(size_t)r + 1] * (tx->rimCounts[(size_t)r + 1] > 0 ? tx->rimCounts[(size_t)r + 1] : 0);
    // Work array: actuals, weights, targets, achieved sums.
    const size_t kept = tx->work.size();
    const size_t need = (size_t)(2 * cells + 2 * cats);
    if (tx->work.size() < need) tx->work.resize(need, 0.0);
    double* a = tx->work.data();
    double* w = a + N;
    double* target = w + N;
    double* achieved = target + cats;
    std::vector<int64_t> first((size_t)R, 0); // first category cell of each rim
    std::vector<double> stated((size_t)R, 0.0);
    for (int r = 0, at = 0; r < R; ++r) {
        first[(size_t)r] = at;
        const int32_t base = (tx->rimStarts[(size_t)r] + 1) / 2;
        TXDIS(ITF_GET_DOUBLE, base);
        stated[(size_t)r] = tx->cache.dReg64;
        for (int32_t c = 0; c < tx->rimCounts[(size_t)r]; ++c, ++at) {
            TXDIS(ITF_GET_DOUBLE, base + 4 * (c + 1));
            target[at] = tx->cache.dReg64;
        }
    }
    if (lpads->bInfo) ListLongCL(nullptr, 1, "Rim weighting space allocated", (int32_t)(need * 4));
    int errors = 0;
    for (int r = 0; r < R; ++r) {
        const int32_t k = tx->rimCounts[(size_t)r];
        double sum = 0;
        for (int32_t c = 0; c < k; ++c)
            sum += target[first[(size_t)r] + c];
        if (k < 1 || sum <= 0) {
            RimError(471, "%RIM TAR=0");
            ++errors;
        }
        for (int32_t c = 0; c < k; ++c)
            if (target[first[(size_t)r] + c] < 0) {
                RimError(471, "%RIM TAR<0");
                ++errors;
            }
        const double ratio = sum != 0 ? stated[(size_t)r] / sum : 0;
        if (!(ratio > 0.99999 && ratio < 1.000001)) {
            RimError(470, "%RIM TAR");
            ++errors;
        }
    }
    auto category = [&](int32_t i, int r) {
        return first[(size_t)r] + (i / stride[(size_t)r]) % tx->rimCounts[(size_t)r];
    };
    for (int32_t i = 0; i < N; ++i)
        for (int r = 0; r < R; ++r)
            if (target[category(i, r)] <= 0) a[i] = 0;
    double A = 0;
    for (int32_t i = 0; i < N; ++i)
        A += a[i];
    ListText(1, "Rim weighting table of actuals total ", Plain(A));
    if (A <= 0) {
        RimError(471, "%RIM ACT");
        ++errors;
    }
    if (total <= 0) total = A;
    ListText(1, "Rim weighting desired total ", Plain(total));
    if (errors == 0) {
        for (int32_t i = 0; i < N; ++i) {
            w[i] = a[i] > 0 ? total / A : 0;
            if (a[i] < 0) {
                RimError(471, "%RIM ACT<0");
                ++errors;
            }
        }
    }
    if (errors == 0) {
        for (int r = 0; r < R; ++r)
            for (int32_t c = 0; c < tx->rimCounts[(size_t)r]; ++c)
                target[first[(size_t)r] + c] *= total / stated[(size_t)r];
        std::vector<bool> reportedEmpty((size_t)R, false);
        auto sums = [&]() {
            std::fill(achieved, achieved + cats, 0.0);
            for (int32_t i = 0; i < N; ++i)
                if (a[i] != 0)
                    for (int r = 0; r < R; ++r)
                        achieved[category(i, r)] += a[i] * w[i];
        };
        int iteration = 0;
        for (int k = 1; k <= RIM_MAX_ITERATIONS; ++k) {
            iteration = k;
            char status[40];
            snprintf(status, sizeof status, "Iteration %ld ", (long)k);
            StatusTextCL(nullptr, 2, status);
            sums();
            bool converged = true;
            double low = 1, high = 1;
            for (int r = 0; r < R; ++r)
                for (int32_t c = 0; c < tx->rimCounts[(size_t)r]; ++c) {
                    const int64_t at = first[(size_t)r] + c;
                    if (target[at] <= 0) continue;
                    double f = 1;
                    if (achieved[at] == 0) {
                        if (!reportedEmpty[(size_t)r]) RimError(471, "%RIM ACT<0");
                        reportedEmpty[(size_t)r] = true;
                    } else {
                        f = target[at] / achieved[at];
                    }
                    if (!(f > 0.999999 && f < 1.000001)) converged = false;
                    low = std::min(low, f);
                    high = std::max(high, f);
                    const double l = std::log(f);
                    achieved[at] = l >= 0 ? l * l : -(l * l);
                }
            if (converged) break;
            if (lpads->bInfo)
                ListText(0, "Rim weighting range of weights ", Plain(low) + "-" + Plain(high));
            for (int32_t i = 0; i < N; ++i) {
                if (a[i] == 0) continue;
                double m = 0;
                for (int r = 0; r < R; ++r)
                    m += achieved[category(i, r)];
                m /= R;
                w[i] *= m >= 0 ? std::exp(std::sqrt(m)) : std::exp(-std::sqrt(-m));
            }
        }
        if (iteration >= RIM_MAX_ITERATIONS) {
            RimError(469, "%RIM");
            errors = 1;
        }
        sums();
        bool off = false;
        for (int64_t at = 0; at < cats; ++at)
            if (target[at] > 0) {
                const double q = achieved[at] / target[at];
                if (!(q > 0.999999 && q < 1.000001)) off = true;
            }
        if (off) {
            RimError(469, "%RIM");
            ++errors;
        }
        double smallest = 99999999999.9, largest = 0;
        for (int32_t i = 0; i < N; ++i)
            if (a[i] != 0) {
                smallest = std::min(smallest, w[i]);
                largest = std::max(largest, w[i]);
            }
        ListText(1, "Rim weighting range of weights ", Plain(smallest) + "-" + Plain(largest));
        double U = 0, S1 = 0, S2 = 0;
        for (int32_t i = 0; i < N; ++i) {
            U += a[i];
            S1 += a[i] * w[i];
            S2 += a[i] * w[i] * w[i];
            a[i] = w[i];
        }
        const double ess = S2 > 0 ? S1 * S1 / S2 : 0;
        ListLongCL(nullptr, 1, "Rim weighting iterations used", iteration);
        ListText(1, "Rim weighting total unweighted: ", Rounded(U, 0));
        ListText(1, "Rim weighting total ESS: ", Rounded(ess, 4));
        ListText(1, "Rim weighting efficiency: ", Rounded(U > 0 ? ess / U * 100 : 0, 2) + "%");
    }
    tx->work.resize(std::max(kept, (size_t)N));
    tx->nFaults += errors;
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
        tx->rimStarts.push_back(
            (int32_t)((uint16_t)op[2 + n + 2 * r] | (uint32_t)(uint16_t)op[3 + n + 2 * r] << 16));
    }
    TXRIM(total, n);
    return TXC_GO;
}
