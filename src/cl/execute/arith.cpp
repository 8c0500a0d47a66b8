// Expressions and the run-time functions of compiled CL code, day numbers, and the value,
// condition and expression instructions of the interpreter.
#include "cl/execute/arith.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cl/execute/operands.h"
#include "cl/execute/faults.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/output.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "common/punch_codes.h"

using namespace txops;

namespace {

constexpr double M = -DBL_MAX;
constexpr int64_t kUndef64 = INT64_MIN;

bool Uza() {
    return lpads->nSetfmtValue[FMT_UZA - 1] != 0;
}

int64_t Long64(const int16_t* w) {
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint64_t)(uint16_t)w[i] << (16 * i);
    return (int64_t)v;
}

double Double(const int16_t* w) {
    const uint64_t bits = (uint64_t)Long64(w);
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

// A record error: the message with the code position, the error count and its system variable.
void RecordError(int n, int slot) {
    TXCOMM* tx = TxComm();
    // The message goes to the display, not into a half-built output line.
    if (n == 446 || n == 449 || n == 460 || n == 467) txOutputToDisplay();
    txCodeError(n);
    ++tx->nStageErrors;
    if (slot != 0) txCountEvent(slot);
}

int Fault(const char* label) {
    return txCodeFault(label);
}

using txwords::Get32;
using txwords::Get64;
using txwords::Put32;
using txwords::Put64;

double GetReal(int32_t w) {
    const uint64_t bits = (uint64_t)Get64(w);
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

void PutReal(int32_t w, double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    Put64(w, (int64_t)bits);
}

// ---- Truth and operator stacks ----------------------------------------------------------------

bool PushOperator(TXCOMM* tx, int16_t v) {
    if ((int)tx->operators.size() >= TX_STACK_DEPTH) {
        Fault("STACK OPERATOR");
        return false;
    }
    tx->operators.push_back(v);
    return true;
}

// The reduction after a push (or a closing parenthesis).
bool Reduce(TXCOMM* tx) {
    for (;;) {
        if (tx->operators.empty()) {
            Fault("LOGIC 28");
            return false;
        }
        const int16_t op = tx->operators.back();
        tx->operators.pop_back();
        if (op == 0) return true;
        if (op >= 1 && op <= 4) {
            if (tx->truth.size() < 2) {
                Fault("LOGIC 28");
                return false;
            }
            const int16_t b = tx->truth.back();
            tx->truth.pop_back();
            int16_t& a = tx->truth.back();
            switch (op) {
            case 1:
                if (a == 0 && b != 0) a = 1;
                break;
            case 2:
                if (a != 0 && b == 0) a = 0;
                break;
            case 3:
                if (a == 0 && b != 0)
                    a = 1;
                else if (a != 0 && b != 0)
                    a = 0;
                break;
            default:
                if (a == 0 && b == 0)
                    a = 1;
                else if (a != 0 && b == 0)
                    a = 0;
                break;
            }
            return true;
        }
        if (op == 5) {
            if (tx->truth.empty()) {
                Fault("LOGIC 28");
                return false;
            }
            tx->truth.back() = tx->truth.back() == 0 ? 1 : 0;
            continue;
        }
        Fault("LOGIC 28");
        return false;
    }
}

bool PushTruth(TXCOMM* tx, int16_t v) {
    if ((int)tx->truth.size() >= TX_STACK_DEPTH) {
        Fault("STACK TRUTH");
        return false;
    }
    tx->truth.push_back(v);
    return Reduce(tx);
}

bool PushOperand(TXCOMM* tx, double v) {
    if ((int)tx->operands.size() >= TX_STACK_DEPTH) {
        Fault("STACK OPERAND");
        return false;
    }
    tx->operands.push_back(v);
    return true;
}

// ---- Code lists -------------------------------------------------------------------------------

std::vector<int16_t>& CurrentList(TXCOMM* tx) {
    return tx->nCurrentList == 2 ? tx->listB : tx->listA;
}

void Append(TXCOMM* tx, int32_t code) {
    std::vector<int16_t>& list = CurrentList(tx);
    if ((int32_t)list.size() >= TX_LIST_MAX) {
        RecordError(467, SV_XERRMK);
        return;
    }
    list.push_back((int16_t)code);
}

// ---- Significance table -----------------------------------------------------------------------

const double* ConfidenceTable() {
    static double table[101];
    static bool made = false;
    if (!made) {
        // Two-sided normal critical values, 4 decimals, by Acklam's inverse with a Newton step.
        auto inverse = [](double p) {
            static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                       1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
            static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                       6.680131188771972e+01, -1.328068155288572e+01};
            static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                       -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
            static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                       3.754408661907416e+00};
            double x;
            if (p > 0.97575) {
                const double q = std::sqrt(-2 * std::log(1 - p));
                x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                    ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
            } else {
                const double q = p - 0.5, r = q * q;
                x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
                    (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
            }
            const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
            const double u = e * std::sqrt(2 * 3.14159265358979323846) * std::exp(x * x / 2);
            return x - u / (1 + x * u / 2);
        };
        table[0] = 0;
        for (int i = 1; i <= 99; ++i)
            table[i] = std::round(inverse(0.5 + i / 200.0) * 10000) / 10000;
        table[100] = 3.2905;
        made = true;
    }
    return table;
}

bool IsM(double v) {
    return v == M;
}

} // namespace

// ---- Day numbers -------------------------------------------------------------------------------

void txJulCal(int type, double* value) {
    static const int kMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (type != 1 && type != 2) {
        LogErrorCL(lpads, 433, "%JUL %CAL", 9);
        return;
    }
    const double t = std::trunc(*value);
    const double invalid = (double)INT32_MIN;
    if (!(t >= (double)INT32_MIN && t <= (double)INT32_MAX)) {
        *value = invalid;
        return;
    }
    const int32_t v = (int32_t)t;
    if (type == 1) {
        const int32_t year = v / 10000, month = (v / 100) % 100, day = v % 100;
        if (year < 1900 || year > 2099 || month < 1 || month > 12 || day < 1 || day > kMonth[month - 1] ||
            (month == 2 && day == 29 && year % 4 != 0)) {
            *value = invalid;
            return;
        }
        int32_t n = day;
        for (int32_t y = 1900; y < year; ++y)
            n += y % 4 == 0 ? 366 : 365;
        for (int m = 1; m < month; ++m)
            n += kMonth[m - 1];
        if (year % 4 != 0 && month > 2) n -= 1;
        *value = n;
        return;
    }
    if (v < 1 || v > 73050) {
        *value = invalid;
        return;
    }
    int32_t rest = v, year = 1900;
    for (;;) {
        const int32_t days = year % 4 == 0 ? 366 : 365;
        if (rest <= days) break;
        rest -= days;
        ++year;
    }
    int month = 1;
    for (;; ++month) {
        const int32_t days = month == 2 && year % 4 != 0 ? 28 : kMonth[month - 1];
        if (rest <= days) break;
        rest -= days;
    }
    *value = (double)year * 10000 + month * 100 + rest;
}

int txRandDraw() {
    TXCOMM* tx = TxComm();
    if (!tx->bRandSeeded) {
        tx->nRandState = 1;
        tx->bRandSeeded = true;
    }
    tx->nRandState = tx->nRandState * 214013u + 2531011u;
    return (int)((tx->nRandState >> 16) & 0x7FFF);
}

void TXSIGTEST(int mode, double* result, double a, double b, double c, double* d) {
    const double* table = ConfidenceTable();
    if (mode == 3) {
        const double level = *result;
        double out = 1;
        if (level >= 68 && level <= 100 && !IsM(a) && !IsM(b) && a > 1e-9 && b <= a) {
            const double q = (b / a) * (1 - b / a) / a;
            if (q > 1e-9) {
                const int k = level >= 99.8999 ? 100 : (int)level;
                out = std::sqrt(q) * table[k];
            }
        }
        *result = out;
        return;
    }
    double dd = *d;
    double out = 0;
    if (!IsM(a) && !IsM(b) && !IsM(c) && !IsM(dd)) {
        if (mode == 2) {
            c -= a;
            dd -= b;
        }
        if (a > 1e-9 && c > 1e-9 && b <= a && dd <= c && std::fabs(dd / c - b / a) > 1e-9) {
            const double p = (b + dd) / (a + c);
            const double variance = p * (1 - p) * (1 / c + 1 / a);
            if (variance > 1e-9) {
                const double z = std::fabs(dd / c - b / a) / std::sqrt(variance);
                if (z > table[100]) {
                    out = 99.9;
                } else {
                    for (int i = 99; i >= 1; --i)
                        if (z > table[i]) {
                            out = i;
                            break;
                        }
                }
            }
        }
    }
    *result = out;
}

namespace {

double Scalar(int f, double x) {
    switch (f) {
    case 1:
        return std::exp(x);
    case 2:
        return std::pow(10.0, x);
    case 3:
        return std::log(x);
    case 4:
        return std::log10(x);
    case 5:
        return x > 0 ? std::sqrt(x) : x == 0 ? 0 : M;
    case 6:
        return x * txRandDraw() / 32767.0;
    case 7:
        return std::sin(x);
    case 8:
        return std::cos(x);
    case 9:
        return std::atan(x);
    case 10:
        return x - std::trunc(x);
    case 11:
        return std::trunc(x);
    case 12:
        return RoundHalf(x);
    case 14:
        txJulCal(1, &x);
        return x;
    case 15:
        txJulCal(2, &x);
        return x;
    default:
        return x;
    }
}

// Code selection by value (WMAX 86, WMIN 87, 88).
void SelectCode(TXCOMM* tx, int f) {
    std::vector<double>& s = tx->operands;
    const int32_t code = tx->nCounter;
    if (f == 88) {
        if (!IsM(s.back())) {
            tx->listA.assign(1, (int16_t)code);
        }
        ++tx->nCounter;
        return;
    }
    const double z = s.back();
    s.pop_back();
    double& best = s.back();
    if (!IsM(z)) {
        const bool better = f == 86 ? z > best : z < best;
        if (IsM(best)) {
            best = z;
            tx->listA.push_back((int16_t)code);
        } else if (better) {
            best = z;
            tx->listA.assign(1, (int16_t)code);
        } else if (z == best) {
            tx->listA.push_back((int16_t)code);
        }
    }
    ++tx->nCounter;
}

} // namespace

namespace {

constexpr int kAgain = -2; // the step is done and the next operator applies too

// + - * / of the top two operands.
int Binary(std::vector<double>& s, int16_t op) {
    if (s.size() < 2) return Fault("ARITH 1902");
    double top = s.back();
    s.pop_back();
    double& second = s.back();
    const bool uza = Uza();
    if (op <= 12) {
        if (IsM(second) || IsM(top)) {
            if (!uza) {
                second = M;
                return TXC_GO;
            }
            if (IsM(second)) second = 0;
            if (IsM(top)) top = 0;
        }
        second = op == 11 ? second + top : second - top;
    } else if (IsM(second) || IsM(top)) {
        second = uza ? 0 : M;
    } else if (op == 13) {
        second = second * top;
    } else if (second == 0) {
        second = 0;
    } else if (top == 0) {
        if (uza) {
            second = 0;
        } else {
            second = M;
            RecordError(459, SV_XERRDZ);
        }
    } else {
        second = second / top;
    }
    return TXC_GO;
}

int Negate(std::vector<double>& s) {
    if (s.empty()) return Fault("ARITH 1902");
    if (IsM(s.back()))
        s.back() = Uza() ? 0 : M;
    else
        s.back() = -s.back();
    return kAgain;
}

// The function named by the next operator.
int Function(TXCOMM* tx, std::vector<double>& s, std::vector<int16_t>& ops) {
    if (ops.empty() || s.empty()) return Fault("ARITH 1902");
    const int f = ops.back();
    ops.pop_back();
    if (f >= 1 && f <= 15) {
        if (!IsM(s.back())) s.back() = Scalar(f, s.back());
        return kAgain;
    }
    if (f == 16 || f == 17) {
        if (s.size() < 2) return Fault("ARITH 1902");
        const double z = s.back();
        s.pop_back();
        double& t = s.back();
        if (!IsM(z) && (IsM(t) || (f == 16 ? z > t : z < t))) t = z;
        return TXC_GO;
    }
    if (f == 18 || f == 19) {
        if (s.size() < 4) return Fault("ARITH 1902");
        const size_t i = s.size() - 4;
        double result = 0;
        TXSIGTEST(f == 18 ? 2 : 1, &result, s[i], s[i + 1], s[i + 2], &s[i + 3]);
        s.resize(i + 1);
        s[i] = result;
        return kAgain;
    }
    if (f == 20) {
        if (s.size() < 3) return Fault("ARITH 1902");
        const size_t i = s.size() - 3;
        double d = 0;
        TXSIGTEST(3, &s[i], s[i + 1], s[i + 2], 0, &d);
        s.resize(i + 1);
        return kAgain;
    }
    if (f >= 86 && f <= 88) {
        if (s.empty() || (f != 88 && s.size() < 2)) return Fault("ARITH 1902");
        SelectCode(tx, f);
        return TXC_GO;
    }
    return Fault("ARITH 1902 %");
}

// The value of kind 1 (byte or word), 3 (double), 4 (long) or 8 (64-bit) at p; M when undefined.
double ArrayValue(const BYTE* p, int kind, double size) {
    switch (kind) {
    case 1:
        return size == 1 ? (double)p[0] : (double)*(const int16_t*)p;
    case 3: {
        double value;
        memcpy(&value, p, 8);
        return value;
    }
    case 4: {
        int32_t i32;
        memcpy(&i32, p, 4);
        return i32 == INT32_MIN ? M : i32;
    }
    case 8: {
        int64_t i64;
        memcpy(&i64, p, 8);
        return i64 == kUndef64 ? M : (double)i64;
    }
    default:
        return M;
    }
}

// An element of the temporary array area: kind, start, size, the d dimensions and the d indexes
// on the stack give way to the element's value.
int ArrayElement(TXCOMM* tx, std::vector<double>& s, std::vector<int16_t>& ops) {
    if (ops.empty()) return Fault("ARITH 1902");
    const int d = ops.back();
    ops.pop_back();
    if (d < 1 || d > 3 || (int)s.size() < 2 * d + 3) return Fault("ARITH 1902");
    const size_t v = s.size() - (2 * d + 3);
    const int kind = (int)s[v];
    const double start = s[v + 1], size = s[v + 2];
    double e = 0;
    for (int i = 0; i < d; ++i) {
        const double dim = s[v + 3 + i], x = s[v + 3 + d + i];
        if (!(x >= 0 && x <= 1e9)) return Fault("ARITH ARRAY 1");
        const double k = RoundHalf(x);
        // An index of 0 has no element: refused like one above the size.
        if (k < 1 || k > dim) return Fault("ARITH ARRAY 2");
        e = e * dim + (k - 1);
    }
    const int64_t at = (int64_t)start + (int64_t)size * (int64_t)e;
    // An element outside the area: never read past it.
    if (tx->lpArray == nullptr || at < 0 || size < 1 || at + (int64_t)size > tx->sh.nArrayTempBytes)
        return Fault("ARITH ARRAY 3");
    const double value = ArrayValue(tx->lpArray + at, kind, size);
    s.resize(v + 1);
    s[v] = value;
    return kAgain;
}

} // namespace

// Applies the stacked operators down to a bracket (0), a two-operand operation or a code selection.
int ARITH() {
    TXCOMM* tx = TxComm();
    std::vector<double>& s = tx->operands;
    std::vector<int16_t>& ops = tx->operators;
    for (;;) {
        if (ops.empty()) return Fault("ARITH 1902");
        const int16_t op = ops.back();
        ops.pop_back();
        int rc;
        if (op == 0)
            return TXC_GO;
        else if (op >= 11 && op <= 14)
            rc = Binary(s, op);
        else if (op == 15)
            rc = Negate(s);
        else if (op == 16)
            rc = Function(tx, s, ops);
        else if (op == 17)
            rc = ArrayElement(tx, s, ops);
        else
            rc = Fault("ARITH 1902");
        if (rc != kAgain) return rc;
    }
}

// ---- Array functions --------------------------------------------------------------------------

namespace {

void SortWork(std::vector<double>& w, int32_t n) {
    // M sorts first.
    std::sort(w.begin(), w.begin() + n, [](double a, double b) { return a < b; });
}

// Ranks from the largest value (1) down, equal values ranked in turn; M keeps its place.
void Ranks(std::vector<double>& w, int32_t n, bool layered) {
    std::vector<bool> done(n, false);
    double r = 1;
    for (;;) {
        int32_t best = -1;
        for (int32_t i = 0; i < n; ++i)
            if (!done[i] && !IsM(w[i]) && (best < 0 || w[i] > w[best])) best = i;
        if (best < 0) break;
        const double value = w[best];
        const double rank = r;
        for (int32_t i = 0; i < n; ++i)
            if (!done[i] && !IsM(w[i]) && w[i] == value) {
                w[i] = rank;
                if (layered) w[n + i] = rank;
                done[i] = true;
                r += 1;
            }
    }
}

// Count, sum, sum of squares, largest and smallest of the defined values.
struct Summary {
    double K = 0, S = 0, Q = 0, vmax = M, vmin = M;
    bool any = false;
    double Mean() const { return K < 0.01 ? 0 : S / K; }
};

Summary Summarise(const std::vector<double>& w, int32_t n) {
    Summary t;
    for (int32_t i = 0; i < n; ++i) {
        if (IsM(w[i])) continue;
        t.K += 1;
        t.S += w[i];
        t.Q += w[i] * w[i];
        if (!t.any || w[i] > t.vmax) t.vmax = w[i];
        if (!t.any || w[i] < t.vmin) t.vmin = w[i];
        t.any = true;
    }
    return t;
}

// The statistics rows (mean, standard deviation, error, error variance) of the weight, sum and
// sum-of-squares rows of the m = n / 4 columns from base; the error's base from eBase when given.
void StatisticsRows(std::vector<double>& w, int32_t n, int32_t base, int32_t eBase) {
    const int32_t m = n / 4;
    for (int32_t j = 0; j < m; ++j) {
        const double Wj = w[base + m + j], Sj = w[base + 2 * m + j], Qj = w[base + 3 * m + j];
        const double Ej = eBase >= 0 ? w[eBase + m + j] : Wj;
        for (int r = 4; r < 8; ++r)
            w[base + r * m + j] = M;
        if (!(Wj > 0) || IsM(Wj)) continue;
        w[base + 4 * m + j] = Sj / Wj;
        if (Wj > 1) {
            const double v = (Qj - Sj * Sj / Wj) / (Wj - 1);
            if (v <= 0) {
                w[base + 5 * m + j] = w[base + 6 * m + j] = w[base + 7 * m + j] = 0;
            } else {
                w[base + 5 * m + j] = std::sqrt(v);
                if (Ej > 0) {
                    w[base + 7 * m + j] = v / Ej;
                    w[base + 6 * m + j] = std::sqrt(v / Ej);
                }
            }
        }
    }
}

void Statistics(std::vector<double>& w, int32_t n, bool layered) {
    if ((int32_t)w.size() < 3 * n) w.resize((size_t)3 * n, M);
    if (layered) {
        // The second layer's inputs follow the first layer's on entry.
        for (int32_t i = 0; i < n; ++i)
            w[2 * n + i] = w[n + i];
        StatisticsRows(w, n, 0, 2 * n);
        StatisticsRows(w, n, 2 * n, -1);
    } else {
        StatisticsRows(w, n, 0, -1);
    }
}

// N, count, sum, sum of squares, mean, standard deviation, error and error variance.
void Describe(std::vector<double>& w, int32_t n, const Summary& t) {
    double sd = 0, se = 0, wv = 0;
    if (t.K >= 1.01) {
        const double v = (t.Q - t.S * t.S / t.K) / (t.K - 1);
        sd = v > 0 ? std::sqrt(v) : 0;
        wv = v / t.K;
        se = wv > 0 ? std::sqrt(wv) : 0;
    }
    if (w.size() < 8) w.resize(8, M);
    const double out[8] = {(double)n, t.K, t.S, t.Q, t.Mean(), sd, se, wv};
    for (int i = 0; i < 8; ++i)
        w[i] = out[i];
}

// The most frequent defined value (the largest of equals); M when none repeats.
double Mode(std::vector<double>& w, int32_t n) {
    SortWork(w, n);
    double mode = M;
    int32_t bestRun = 1;
    for (int32_t i = 0; i < n;) {
        int32_t j = i;
        while (j < n && w[j] == w[i])
            ++j;
        if (!IsM(w[i]) && j - i >= bestRun && j - i > 1) {
            bestRun = j - i;
            mode = w[i];
        }
        i = j;
    }
    return mode;
}

// The median of the defined values, spread over a run of equal middles by the MDR setting.
double Median(std::vector<double>& w, int32_t n) {
    SortWork(w, n);
    int32_t f = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!IsM(w[i])) {
            f = i + 1;
            break;
        }
    if (f == 0) return M;
    const int32_t u = n - f;
    const int32_t mid = f + u / 2; // 1-based
    const double middle = w[mid - 1];
    if (u % 2 == 1 && mid < n && w[mid] != middle) return (middle + w[mid]) / 2;
    const int mdr = lpads->nSetfmtValue[FMT_MDR - 1];
    int32_t c = 0, g = 0;
    for (int32_t i = 0; i < n; ++i)
        if (w[i] == middle) {
            if (g == 0) g = i + 1;
            ++c;
        }
    if (mdr > 0 && c > 1) {
        const double R = mdr, h = R / c;
        const double h2 = u % 2 == 0 ? h / 2 : h;
        return middle - R / 2 + (f - g + u / 2) * h + h2;
    }
    return middle;
}

} // namespace

// Function `function` of the n values in the work array (kinds 2, 4 and 5 with a second layer):
// each value in place (1-15), ranks (51), statistics rows (52), a description (53), or one result
// into R (101 sum, 102 mean, 103 largest, 104 smallest, 105 mode, 106 median).
int TXARRAYFN(int32_t n, int function, int kind) {
    TXCOMM* tx = TxComm();
    std::vector<double>& w = tx->work;
    const bool layered = kind == 2 || kind == 4 || kind == 5;
    if (n == 0) n = tx->nPartCells; // a part whose range ends at a variable, as loaded
    if (n < 0) n = 0;
    if ((int32_t)w.size() < n * (layered ? 3 : 1)) w.resize((size_t)n * (layered ? 3 : 1), M);
    if (function >= 1 && function <= 15) {
        const int32_t cells = layered ? 2 * n : n;
        for (int32_t i = 0; i < cells; ++i)
            if (!IsM(w[i])) w[i] = Scalar(function, w[i]);
        return TXC_GO;
    }
    if (function == 51) {
        Ranks(w, n, layered);
        return TXC_GO;
    }
    const Summary t = Summarise(w, n);
    switch (function) {
    case 52:
        Statistics(w, n, layered);
        return TXC_GO;
    case 53:
        Describe(w, n, t);
        return TXC_GO;
    case 101:
        tx->dR = t.S;
        return TXC_GO;
    case 102:
        tx->dR = t.Mean();
        return TXC_GO;
    case 103:
        tx->dR = t.any ? t.vmax : M;
        return TXC_GO;
    case 104:
        tx->dR = t.any ? t.vmin : M;
        return TXC_GO;
    case 105:
        tx->dR = Mode(w, n);
        return TXC_GO;
    case 106:
        tx->dR = Median(w, n);
        return TXC_GO;
    default:
        return TXC_FAULT;
    }
}

// ---- Data columns -----------------------------------------------------------------------------

namespace {

bool BlankColumn(TXCOMM* tx, int32_t c) {
    return tx->nRecordKind == RK_PUNCH ? tx->lpRaw[c] == 0 : ColumnChar(tx, c) == ' ';
}

// The number in n columns from c: false when undefined.
bool ColumnsNumber(TXCOMM* tx, int32_t c, int32_t n, bool real, double* out) {
    auto setting = [&](int k) {
        const int16_t v = Fmt(k);
        if (v == FMT_MISSING) return false;
        *out = v;
        return true;
    };
    if (!ColumnsInside(tx, c, n)) return setting(FMT_IFF);
    // Columns of digits only (the common case) are the number whatever the settings.
    if (n >= 1 && n <= 9 && tx->nRecordKind != RK_PUNCH) {
        int32_t whole = 0;
        int32_t i = 0;
        for (; i < n; ++i) {
            const uint16_t ch =
                tx->nRecordKind == RK_NARROW ? (uint8_t)((const char*)tx->lpRaw)[c + i] : tx->lpRaw[c + i];
            if (ch < '0' || ch > '9') break;
            whole = whole * 10 + (ch - '0');
        }
        if (i == n) {
            *out = (double)whole;
            return true;
        }
    }
    bool blank = true;
    for (int32_t i = 0; i < n; ++i)
        if (!BlankColumn(tx, c + i)) blank = false;
    if (blank) return setting(FMT_IFB);
    std::string text;
    for (int32_t i = 0; i < n && i < 2000; ++i)
        text.push_back(ColumnChar(tx, c + i));
    if (Fmt(FMT_ATF) != 0)
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    bool faulty = false;
    for (char ch : text) {
        if ((!real || Fmt(FMT_ADF) == 0) && strchr(".deDE", ch) != nullptr) faulty = true;
        if (Fmt(FMT_ABF) == 0 && ch == ' ') faulty = true;
        if (Fmt(FMT_ANF) == 0 && ch == '-') faulty = true;
    }
    // The standard conversion: leading blanks are passed over, and it must take the whole text, so a
    // blank inside or after the number (kept without ATF) makes it faulty.
    size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    // Whole numbers of up to 15 digits are exact without strtod, which takes a lock every call.
    const bool negative = at < text.size() && text[at] == '-';
    const size_t first = at + (negative ? 1 : 0);
    bool plain = text.size() > first && text.size() - first <= 15;
    int64_t whole = 0;
    for (size_t i = first; plain && i < text.size(); ++i) {
        plain = text[i] >= '0' && text[i] <= '9';
        whole = whole * 10 + (text[i] - '0');
    }
    double v = 0;
    if (plain) {
        v = (double)(negative ? -whole : whole);
    } else if (!faulty) {
        // Only a decimal number: no hexadecimal, inf or nan, and none beyond the doubles.
        char* end = nullptr;
        if (txDecimalText(text.data(), text.size())) v = strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size() || !std::isfinite(v)) faulty = true;
    }
    if (faulty) return setting(FMT_IFF);
    *out = v;
    return true;
}

} // namespace

int txColumnsOp(const int16_t* w, int op) {
    TXCOMM* tx = TxComm();
    const int32_t c = ClLong(w + 1), n = ClLong(w + 3);
    switch (op) {
    case OP_COLSTOREAL: {
        double v;
        tx->dR = ColumnsNumber(tx, c, n, true, &v) ? v : M;
        return TXC_GO;
    }
    case OP_COLSTOINT: {
        double v;
        if (!ColumnsNumber(tx, c, n, false, &v) || std::fabs(v) > 1e18)
            tx->llA = kUndef64;
        else
            tx->llA = (int64_t)std::trunc(v);
        return TXC_GO;
    }
    case OP_BLANKCOLS:
        if (!ColumnsInside(tx, c, n)) return Fault("COLUMNS");
        for (int32_t i = 0; i < n; ++i) {
            if (tx->nRecordKind == RK_PUNCH)
                tx->lpRaw[c + i] = 0;
            else
                SetColumnChar(tx, c + i, ' ');
        }
        return TXC_GO;
    default: { // OP_REALTOCOLS
        if (!ColumnsInside(tx, c, n)) return Fault("COLUMNS");
        const double r = tx->dR;
        const int d = Fmt(FMT_OFD);
        std::string field;
        bool over = false;
        if (IsM(r)) {
            field.assign(n, (char)Fmt(FMT_OFU) ? (char)Fmt(FMT_OFU) : ' ');
        } else if (n > 100 || d >= n) {
            over = true;
        } else {
            int room = d > 0 ? n - d - 1 : n;
            if (r < 0) --room;
            const double scaled = std::floor(std::fabs(r) * std::pow(10.0, d) + 0.5);
            char buffer[400];
            snprintf(buffer, sizeof buffer, "%.0f", scaled);
            std::string all(buffer);
            if ((int)all.size() < d + 1) all.insert(0, d + 1 - all.size(), '0');
            std::string whole = all.substr(0, all.size() - d);
            const std::string fraction = all.substr(all.size() - d);
            if (whole == "0") whole.clear();
            if (!std::isfinite(scaled) || room < 0 || (int)whole.size() > room) {
                over = true;
            } else {
                field = (r < 0 ? "-" : "") + std::string(room - whole.size(), '0') + whole;
                if (d > 0) field += "." + fraction;
            }
        }
        if (over) {
            field.assign(n, (char)Fmt(FMT_OFO) ? (char)Fmt(FMT_OFO) : '*');
            char text[120];
            snprintf(text, sizeof text, "Value %g too big for $%ld-%ld", r, (long)c, (long)(c + n - 1));
            RunListLine(TxRun(), LIST_NORMAL, text);
            ++tx->nStageErrors;
            txCountEvent(SV_XERRNT);
        }
        for (int32_t i = 0; i < n && i < (int32_t)field.size(); ++i)
            SetColumnChar(tx, c + i, field[i]);
        return TXC_GO;
    }
    }
}

// ---- Code lists -------------------------------------------------------------------------------

namespace {

// Bit b (from the most significant bit of word at) of the record.
bool GetBit(int32_t at, int32_t b) {
    return (TxWord(at + b / 16) & (0x8000 >> (b % 16))) != 0;
}

void SetBit(int32_t at, int32_t b, bool on) {
    int16_t& word = TxWord(at + b / 16);
    const int16_t mask = (int16_t)(0x8000 >> (b % 16));
    word = on ? (int16_t)(word | mask) : (int16_t)(word & ~mask);
}

// Whether bits s to s + n - 1 from word at all lie in the variable data.
bool BitsInside(TXCOMM* tx, int32_t at, int32_t s, int32_t n) {
    return tx->lpVars != nullptr && at >= 1 && s >= 0 && n >= 1 &&
           (int64_t)at + (s + (int64_t)n - 1) / 16 <= tx->nVarBlockWords;
}

void CloseList(TXCOMM* tx) {
    std::vector<int16_t>& list = CurrentList(tx);
    int32_t& count = tx->nCurrentList == 2 ? tx->nListBCount : tx->nListACount;
    count = (int32_t)list.size();
}

void NewList(TXCOMM* tx, int16_t which) {
    tx->nCurrentList = which;
    CurrentList(tx).clear();
    tx->nCounter = 1;
    tx->nElseCode = 0;
}

bool Ascending(const std::vector<int16_t>& list, size_t count) {
    for (size_t i = 1; i < count && i < list.size(); ++i)
        if (list[i] <= list[i - 1]) return false;
    return true;
}

// Single-code rule: the code to store; `several` when more than one code was given.
int32_t SingleCode(TXCOMM* tx, bool* several) {
    std::vector<int16_t>& list = tx->listA;
    *several = false;
    if (list.empty()) return tx->nElseCode;
    if (list.size() >= 2 && tx->nElseCode != 0) {
        list.erase(list.begin() + 1, list.end());
        return tx->nElseCode;
    }
    *several = list.size() > 1;
    return list[0];
}

struct SavedList {
    std::vector<int16_t> list;
    int32_t counter = 1, elseCode = 0, messageVar = 0;
};

SavedList& Saved() {
    static SavedList saved;
    return saved;
}

int32_t& MessageVar() {
    static int32_t v = 0;
    return v;
}

} // namespace

namespace {

// A new list A (with the variable of its messages, or a table's start with weights of 1) or list B.
int StartList(TXCOMM* tx, const int16_t* w, int op) {
    if (op == OP_NEWLISTB) {
        NewList(tx, 2);
        return TXC_GO;
    }
    NewList(tx, 1);
    MessageVar() = op == OP_NEWLISTFOR ? w[1] : 0;
    if (op == OP_TABLESTART) tx->dW1 = tx->dW2 = 1.0;
    return TXC_GO;
}

int SaveList(TXCOMM* tx) {
    Saved() = {tx->listA, tx->nCounter, tx->nElseCode, MessageVar()};
    return TXC_GO;
}

int RestoreList(TXCOMM* tx) {
    tx->listA = Saved().list;
    tx->nCounter = Saved().counter;
    tx->nElseCode = Saved().elseCode;
    MessageVar() = Saved().messageVar;
    tx->nCurrentList = 1;
    return TXC_GO;
}

// The set bits s to s + n - 1 of the variable's record words as codes from the counter.
void BitsToList(TXCOMM* tx, int32_t at, int32_t s, int32_t n) {
    std::vector<int16_t>& list = CurrentList(tx);
    if (BitsInside(tx, at, s, n) && list.size() + (size_t)n < (size_t)TX_LIST_MAX) {
        // The bits straight from the record (the common case).
        const uint16_t* words = (const uint16_t*)tx->lpVars + (at - 1);
        for (int32_t b = s; b < s + n;) {
            // The set bits of one word at a time, from the most significant.
            const int32_t lo = b & 15, span = std::min(16 - lo, s + n - b);
            uint32_t bits = words[b >> 4] & (((1u << span) - 1) << (16 - lo - span));
            while (bits != 0) {
                const int32_t top = 31 - __builtin_clz(bits);
                list.push_back((int16_t)(tx->nCounter + (b - s) + (15 - lo - top)));
                bits &= ~(1u << top);
            }
            b += span;
        }
        tx->nCounter += n;
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (GetBit(at, s + i)) Append(tx, tx->nCounter);
        ++tx->nCounter;
    }
}

// A multi-coded field as codes: from the record's bits, or (no variable) codes s to s + n - 1 of
// the current list renumbered from the counter.
int FieldToList(TXCOMM* tx, const int16_t* w, int op) {
    const int32_t v = ClLong(w + 1), s = w[3], n = w[4];
    if (v > 0) {
        BitsToList(tx, VarWord(tx, v), s, n);
        if (op == OP_BITSTOLIST) CloseList(tx);
        return TXC_GO;
    }
    std::vector<int16_t>& list = CurrentList(tx);
    const int32_t base = tx->nCounter;
    for (size_t i = 0; i < list.size(); ++i) {
        const int32_t c = list[i];
        if (c < s) continue;
        if (c >= s + n) break;
        Append(tx, c - s + base);
    }
    tx->nCounter += n;
    return TXC_GO;
}

// A single-coded field's code (the word's bits shifted out) from the counter.
int SingleToList(TXCOMM* tx, const int16_t* w, int op) {
    const uint16_t word = (uint16_t)TxWord(VarWord(tx, ClLong(w + 1)));
    const int32_t x = (uint16_t)((uint16_t)(word << w[3]) >> w[4]), n = w[5];
    if (x >= 1 && x <= n) Append(tx, tx->nCounter + x - 1);
    tx->nCounter += n;
    if (op == OP_SINGLETOLISTEND) CloseList(tx);
    return TXC_GO;
}

int ConstToList(TXCOMM* tx, const int16_t* w) {
    const int32_t k = w[1], n = w[2];
    tx->llA = k;
    if (k >= 1 && k <= n) Append(tx, tx->nCounter + k - 1);
    tx->nCounter += n;
    return TXC_GO;
}

// The code of A within the range k1 to k2 (either way round).
int RangeCode(TXCOMM* tx, const int16_t* w, int op) {
    const int64_t k1 = op == OP_RANGECODE ? w[1] : ClLong(w + 1);
    const int64_t k2 = op == OP_RANGECODE ? w[2] : ClLong(w + 3);
    const int64_t a = tx->llA;
    if (k1 <= k2 && a >= k1 && a <= k2) Append(tx, (int32_t)(tx->nCounter + (a - k1)));
    if (k1 > k2 && a >= k2 && a <= k1) Append(tx, (int32_t)(tx->nCounter + (k1 - a)));
    tx->nCounter += (int32_t)(std::llabs(k2 - k1) + 1);
    return TXC_GO;
}

// The codes of list B within the range k1 to k2 (either way round).
int RecodeB(TXCOMM* tx, const int16_t* w) {
    const int32_t k1 = ClLong(w + 1), k2 = ClLong(w + 3);
    const int32_t count = std::min<int32_t>(tx->nListBCount, (int32_t)tx->listB.size());
    const std::vector<int16_t> b(tx->listB.begin(), tx->listB.begin() + count);
    if (k1 <= k2) {
        for (int16_t c : b)
            if (c >= k1 && c <= k2) Append(tx, tx->nCounter + c - k1);
    } else {
        for (int32_t i = count - 1; i >= 0; --i)
            if (b[i] >= k2 && b[i] <= k1) Append(tx, tx->nCounter + k1 - b[i]);
    }
    tx->nCounter += std::abs(k2 - k1) + 1;
    return TXC_GO;
}

int AllCodes(TXCOMM* tx, const int16_t* w) {
    if (!tx->listA.empty()) {
        tx->listA.clear();
        for (int32_t k = 1; k <= w[1] && k <= TX_LIST_MAX; ++k)
            tx->listA.push_back((int16_t)k);
    }
    return TXC_GO;
}

int ListAToB(TXCOMM* tx) {
    tx->nListACount = (int32_t)tx->listA.size();
    if (tx->nListACount == 0 && tx->nElseCode != 0) {
        tx->listA.assign(1, (int16_t)tx->nElseCode);
        tx->nListACount = 1;
    }
    tx->listB.assign(tx->listA.begin(), tx->listA.begin() + tx->nListACount);
    tx->nListBCount = tx->nListACount;
    return TXC_GO;
}

// AND, OR, EOR of lists A and B, or NOT A, over codes 1 to n, into A.
int ListLogic(TXCOMM* tx, const int16_t* w, int op) {
    const int32_t n = w[1];
    const size_t bCount = std::min<size_t>((size_t)std::max(tx->nListBCount, 0), tx->listB.size());
    if (!Ascending(tx->listA, tx->listA.size()) || (op != OP_LISTNOT && !Ascending(tx->listB, bCount)))
        return Fault("LIST ORDER");
    std::vector<int16_t> out;
    size_t ia = 0, ib = 0;
    for (int32_t k = 1; k <= n; ++k) {
        while (ia < tx->listA.size() && tx->listA[ia] < k)
            ++ia;
        while (ib < bCount && tx->listB[ib] < k)
            ++ib;
        const int inA = ia < tx->listA.size() && tx->listA[ia] == k;
        const int inB = op != OP_LISTNOT && ib < bCount && tx->listB[ib] == k;
        const int m = inA + inB;
        const bool keep = op == OP_LISTAND   ? m == 2
                          : op == OP_LISTOR  ? m >= 1
                          : op == OP_LISTEOR ? m == 1
                                             : m == 0;
        if (keep) out.push_back((int16_t)k);
    }
    tx->listA = out;
    tx->nListACount = (int32_t)out.size();
    return TXC_GO;
}

// Every code of A with every code of B (A's m codes within each of B's), into A.
int ListProduct(TXCOMM* tx, const int16_t* w) {
    const int32_t m = w[1];
    const size_t bCount = std::min<size_t>((size_t)std::max(tx->nListBCount, 0), tx->listB.size());
    std::vector<int16_t> out;
    for (size_t i = 0; i < bCount; ++i)
        for (int16_t a : tx->listA) {
            if ((int32_t)out.size() >= TX_LIST_MAX) {
                RecordError(449, SV_XERRMK);
                goto done;
            }
            out.push_back((int16_t)(a + (tx->listB[i] - 1) * m));
        }
done:
    tx->listA = out;
    tx->nListACount = (int32_t)out.size();
    return TXC_GO;
}

int GridCode(TXCOMM* tx, const int16_t* w) {
    if (tx->llA > 0 && tx->llB > 0)
        tx->llA = tx->llB = (tx->llB - 1) * w[2] + tx->llA;
    else
        tx->llA = tx->llB = 0;
    return TXC_GO;
}

// Adds to A the codes s to s + n - 1 present in the variable (or in list A).
int CountCodes(TXCOMM* tx, const int16_t* w) {
    const int32_t v = ClLong(w + 1), s = w[3], n = w[4];
    if (v > 0) {
        const int32_t at = VarWord(tx, v);
        for (int32_t i = 0; i < n; ++i)
            if (GetBit(at, s + i)) ++tx->llA;
    } else {
        for (int16_t c : tx->listA)
            if (c >= s && c < s + n) ++tx->llA;
    }
    return TXC_GO;
}

// The list's one code into a single-coded field; more than one code is a record error.
int StoreSingle(TXCOMM* tx, const int16_t* w) {
    bool several = false;
    const int32_t code = SingleCode(tx, &several);
    int16_t& word = TxWord(VarWord(tx, ClLong(w + 1)));
    // the code kept to the variable's own bits (keep holds the others)
    word = (int16_t)(((uint16_t)((uint16_t)code << w[3]) & (uint16_t)~w[4]) | (word & w[4]));
    if (several && MessageVar() != 0) {
        char text[200];
        int len = snprintf(text, sizeof text, "F More than one value in single coded question/variable %d",
                           tx->listA[0]);
        for (size_t i = 1; i < tx->listA.size() && i < 4; ++i)
            len += snprintf(text + len, sizeof text - len, "+%d", tx->listA[i]);
        if (tx->listA.size() >= 5) snprintf(text + len, sizeof text - len, "+...");
        txErrorLine(text);
        RecordError(468, SV_XERRMS);
    }
    return TXC_GO;
}

// List A's codes (1 to n, ascending) as the bits of a multi-coded field.
int StoreMulti(TXCOMM* tx, const int16_t* w) {
    const int32_t at = VarWord(tx, ClLong(w + 1)), s = w[3], n = w[4];
    tx->nListACount = (int32_t)tx->listA.size();
    if (tx->listA.empty() && tx->nElseCode != 0) {
        tx->listA.assign(1, (int16_t)tx->nElseCode);
        tx->nListACount = 1;
    }
    if (!Ascending(tx->listA, tx->listA.size()) || (!tx->listA.empty() && tx->listA.back() > n) ||
        (!tx->listA.empty() && tx->listA.front() < 1))
        return Fault("LIST ORDER");
    if (BitsInside(tx, at, s, n)) {
        // The bits straight in the record (the common case); the codes are 1 to n.
        uint16_t* words = (uint16_t*)tx->lpVars + (at - 1);
        for (int32_t b = s; b < s + n;) {
            // The bits of one word at a time.
            const int32_t lo = b & 15, span = std::min(16 - lo, s + n - b);
            const uint32_t mask = ((1u << span) - 1) << (16 - lo - span);
            words[b >> 4] = (uint16_t)(words[b >> 4] & ~mask);
            b += span;
        }
        for (int16_t c : tx->listA) {
            const int32_t b = s + c - 1;
            words[b >> 4] = (uint16_t)(words[b >> 4] | (0x8000u >> (b & 15)));
        }
        return TXC_GO;
    }
    for (int32_t i = 0; i < n; ++i)
        SetBit(at, s + i, false);
    for (int16_t c : tx->listA)
        SetBit(at, s + c - 1, true);
    return TXC_GO;
}

} // namespace

int txListOp(const int16_t* w, int op) {
    TXCOMM* tx = TxComm();
    switch (op) {
    case OP_NEWLIST:
    case OP_NEWLISTFOR:
    case OP_TABLESTART:
    case OP_NEWLISTB:
        return StartList(tx, w, op);
    case OP_SETELSE:
        tx->nElseCode = tx->nCounter;
        return TXC_GO;
    case OP_ENDLIST:
        CloseList(tx);
        return TXC_GO;
    case OP_SAVELIST:
        return SaveList(tx);
    case OP_RESTORELIST:
        return RestoreList(tx);
    case OP_BITSTOLIST:
    case OP_FIELDTOLIST:
        return FieldToList(tx, w, op);
    case OP_SINGLETOLISTEND:
    case OP_SINGLETOLIST:
        return SingleToList(tx, w, op);
    case OP_CONSTTOLIST:
        return ConstToList(tx, w);
    case OP_RANGECODE:
    case OP_RANGECODE32:
        return RangeCode(tx, w, op);
    case OP_RECODEB:
        return RecodeB(tx, w);
    case OP_ALLCODES:
        return AllCodes(tx, w);
    case OP_LISTATOB:
        return ListAToB(tx);
    case OP_LISTAND:
    case OP_LISTOR:
    case OP_LISTEOR:
    case OP_LISTNOT:
        return ListLogic(tx, w, op);
    case OP_LISTPRODUCT:
        return ListProduct(tx, w);
    case OP_GRIDCODE:
        return GridCode(tx, w);
    case OP_COUNTCODES:
        return CountCodes(tx, w);
    case OP_COUNTB:
        tx->llA = tx->nListBCount;
        return TXC_GO;
    case OP_STORESINGLE:
        return StoreSingle(tx, w);
    case OP_STOREMULTI:
        return StoreMulti(tx, w);
    default:
        return TX_NOT_MINE;
    }
}

// ---- The instructions -------------------------------------------------------------------------

namespace {

int Test(TXCOMM* tx, bool value, int32_t next) {
    if (!PushTruth(tx, value ? 1 : 0)) return TXC_FAULT;
    tx->nPos = next;
    return TXC_GO;
}

// Text register without trailing blanks.
std::wstring Trimmed(const wchar_t* t) {
    std::wstring s(t);
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    return s;
}

int CompareTexts(TXCOMM* tx) {
    std::wstring a = Trimmed(tx->text2), b = Trimmed(tx->text1);
    if (lpads->nSetfmtValue[FMT_ICC - 1] != 0) {
        for (wchar_t& c : a)
            c = (wchar_t)towupper(c);
        for (wchar_t& c : b)
            c = (wchar_t)towupper(c);
    }
    return a.compare(b);
}

} // namespace

// Operators and stack instructions of conditions.
int txConditionOps(TXCOMM* tx, const int16_t*, int op, int32_t next) {
    switch (op) {
    case OP_LPAREN:
        return PushOperator(tx, 0) ? Done(tx, next) : TXC_FAULT;
    case OP_NOT:
    case OP_OR:
    case OP_AND:
    case OP_EOR:
    case OP_EQV:
        return PushOperator(tx, op == OP_NOT ? 5 : (int16_t)(op - OP_OR + 1)) ? Done(tx, next) : TXC_FAULT;
    case OP_RPAREN:
        return Reduce(tx) ? Done(tx, next) : TXC_FAULT;
    case OP_INVERT:
        if (tx->truth.size() != 1) return Fault("LOGIC NOT");
        tx->truth[0] = tx->truth[0] == 0 ? 1 : 0;
        return Done(tx, next);
    case OP_TRUE:
    case OP_FALSE:
        return Test(tx, op == OP_TRUE, next);
    case OP_CODEIFTRUE: {
        if (tx->truth.size() != 1) return Fault("LOGIC 21");
        if (tx->truth[0] != 0) Append(tx, tx->nCounter);
        ++tx->nCounter;
        txResetStacks();
        return Done(tx, next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Tests.
int txTestOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_TESTWORD: {
        const int32_t at = VarWord(tx, ClLong(w + 1));
        if (!PushTruth(tx, (int16_t)(TxWord(at) & w[3]))) return TXC_FAULT;
        return Done(tx, next);
    }
    case OP_TESTEQ:
        return Test(tx, tx->llA == w[1], next);
    case OP_TESTGT:
        return Test(tx, tx->llA > w[1], next);
    case OP_TESTLT:
        return Test(tx, tx->llA < w[1], next);
    case OP_TESTEQ64:
        return Test(tx, tx->llA == Long64(w + 1), next);
    case OP_TESTGT64:
        return Test(tx, tx->llA > Long64(w + 1), next);
    case OP_TESTLT64:
        return Test(tx, tx->llA < Long64(w + 1), next);
    case OP_CMPEQ:
        return Test(tx, tx->llB == tx->llA, next);
    case OP_CMPGT:
        return Test(tx, tx->llB > tx->llA, next);
    case OP_CMPLT:
        return Test(tx, tx->llB < tx->llA, next);
    case OP_TESTRANGE8: {
        const uint16_t k = (uint16_t)w[1];
        return Test(tx, (k >> 8) <= tx->llA && tx->llA <= (k & 255), next);
    }
    case OP_TESTRANGE16:
        return Test(tx, w[1] <= tx->llA && tx->llA <= w[2], next);
    case OP_TESTRANGE64:
        return Test(tx, Long64(w + 1) <= tx->llA && tx->llA <= Long64(w + 5), next);
    case OP_TESTREQ:
        return Test(tx, tx->dR == Double(w + 1), next);
    case OP_TESTRGT:
        return Test(tx, tx->dR > Double(w + 1), next);
    case OP_TESTRLT:
        return Test(tx, tx->dR < Double(w + 1), next);
    case OP_CMPREQ:
        return Test(tx, tx->dR2 == tx->dR, next);
    case OP_CMPRGT:
        return Test(tx, tx->dR2 > tx->dR, next);
    case OP_CMPRLT:
        return Test(tx, tx->dR2 < tx->dR, next);
    case OP_TESTRRANGE:
        return Test(tx, Double(w + 1) <= tx->dR && tx->dR <= Double(w + 5), next);
    case OP_TESTEMPTY:
        return Test(tx, CurrentList(tx).empty(), next);
    case OP_TESTBHAS:
        return Test(tx,
                    std::find(tx->listB.begin(), tx->listB.end(), (int16_t)ClLong(w + 1)) != tx->listB.end(),
                    next);
    case OP_TESTBRANGE: {
        const int32_t k1 = ClLong(w + 1), k2 = ClLong(w + 3);
        bool any = false;
        for (int16_t c : tx->listB)
            if (c >= k1 && c <= k2) any = true;
        return Test(tx, any, next);
    }
    case OP_LISTSEQUAL:
        tx->nListACount = (int32_t)tx->listA.size();
        return Test(tx, tx->listA == tx->listB, next);
    case OP_TEXTEQ:
        return Test(tx, CompareTexts(tx) == 0, next);
    case OP_TEXTGT:
        return Test(tx, CompareTexts(tx) > 0, next);
    case OP_TEXTLT:
        return Test(tx, CompareTexts(tx) < 0, next);
    default:
        return TX_NOT_MINE;
    }
}

// Registers and constants.
int txRegisterOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_ATOB:
        tx->llB = tx->llA;
        return Done(tx, next);
    case OP_LOADRK16:
        tx->dR = w[1];
        return Done(tx, next);
    case OP_LOADRK:
        tx->dR = Double(w + 1);
        return Done(tx, next);
    case OP_RTOR2:
        tx->dR2 = tx->dR;
        return Done(tx, next);
    case OP_ATOR:
        tx->dR = tx->llA == kUndef64 ? M : (double)tx->llA;
        return Done(tx, next);
    case OP_RTOA:
        if (IsM(tx->dR)) {
            tx->llA = kUndef64;
        } else if (std::fabs(tx->dR) > 1e18) {
            tx->llA = kUndef64;
            RecordError(460, SV_XERRRI);
        } else {
            tx->llA = (int64_t)RoundHalf(tx->dR);
        }
        return Done(tx, next);
    case OP_PICKK: {
        const int32_t count = (w[1] - 1) / 2;
        if (tx->llA < 1) {
            tx->llA = kUndef64;
        } else if (tx->llA > count) {
            return Fault("PICKK");
        } else {
            tx->llA = ClLong(w + 2 + 2 * (tx->llA - 1));
        }
        return Done(tx, next);
    }
    case OP_VALUEOF: {
        const int32_t count = (w[1] - 1) / 4;
        if (tx->llA < 1) {
            tx->dR = M;
        } else if (tx->llA > count) {
            return Fault("VALUEOF");
        } else {
            tx->dR = Double(w + 2 + 4 * (tx->llA - 1));
        }
        return Done(tx, next);
    }
    case OP_VALUEOFMULTI: {
        const int32_t count = (w[1] - 1) / 4;
        double r = M;
        for (int32_t i = 0; i < tx->nListACount && i < (int32_t)tx->listA.size(); ++i) {
            const int32_t c = tx->listA[i];
            if (c < 1 || c > count) return Fault("VALUEOFMULTI");
            const double d = Double(w + 2 + 4 * (c - 1));
            if (!IsM(d)) {
                r = d;
                break;
            }
        }
        tx->dR = r;
        return Done(tx, next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Variables.
int txVariableOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_LOADFIELD: {
        const uint16_t word = (uint16_t)TxWord(VarWord(tx, ClLong(w + 1)));
        tx->llA = (uint16_t)((uint16_t)(word << w[3]) >> w[4]);
        return Done(tx, next);
    }
    case OP_LOADINT:
    case OP_INTTOR:
    case OP_STOREINT: {
        const int32_t at = VarWord(tx, ClLong(w + 1));
        const int size = w[3];
        if (size != 4 && size != 8) {
            RecordError(432, 0);
            return Done(tx, next);
        }
        if (op == OP_STOREINT) {
            const double r = tx->dR;
            if (IsM(r)) {
                size == 4 ? Put32(at, INT32_MIN) : Put64(at, kUndef64);
            } else if ((size == 4 && std::fabs(r) > 1e9) ||
                       (size == 8 && std::fabs(r) >= 9.223372036854776e18)) {
                size == 4 ? Put32(at, INT32_MIN) : Put64(at, kUndef64);
                RecordError(460, SV_XERRRI);
            } else {
                const double k = RoundHalf(r);
                size == 4 ? Put32(at, (int32_t)k) : Put64(at, (int64_t)k);
            }
            return Done(tx, next);
        }
        int64_t v;
        if (size == 4) {
            const int32_t i = Get32(at);
            v = i == INT32_MIN ? kUndef64 : i;
        } else {
            v = Get64(at);
        }
        if (op == OP_LOADINT)
            tx->llA = v;
        else
            tx->dR = v == kUndef64 ? M : (double)v;
        return Done(tx, next);
    }
    case OP_LOADREAL:
        tx->dR = GetReal(VarWord(tx, ClLong(w + 1)));
        return Done(tx, next);
    case OP_STOREREAL:
        PutReal(VarWord(tx, ClLong(w + 1)), tx->dR);
        return Done(tx, next);
    case OP_ORWORD:
    case OP_ANDWORD: {
        int16_t& word = TxWord(VarWord(tx, ClLong(w + 1)));
        word = op == OP_ORWORD ? (int16_t)(word | w[3]) : (int16_t)(word & w[3]);
        return Done(tx, next);
    }
    case OP_STOREFIELD: {
        int16_t& word = TxWord(VarWord(tx, ClLong(w + 1)));
        word = (int16_t)((word & w[4]) | (uint16_t)((uint16_t)w[5] << w[3]));
        return Done(tx, next);
    }
    case OP_CLEARIFEQ:
        if (tx->llA == w[4]) {
            int16_t& word = TxWord(VarWord(tx, ClLong(w + 1)));
            word = (int16_t)(word & w[3]);
        }
        return Done(tx, next);
    default:
        return TX_NOT_MINE;
    }
}

// Texts.
int txTextFunctionOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_TEXTTOT2:
        wcsncpy(tx->text2, tx->text1, TX_TEXT2 - 1);
        return Done(tx, next);
    case OP_TEXTFUNC: {
        const int f = w[1];
        if (f == 151) {
            tx->llA = (int64_t)Trimmed(tx->text1).size();
        } else if (f == 152) {
            const std::wstring hay(tx->text2), needle = Trimmed(tx->text1);
            const size_t at = hay.empty() || needle.empty() ? std::wstring::npos : hay.find(needle);
            tx->llA = at == std::wstring::npos ? kUndef64 : (int64_t)at + 1;
        } else if (f == 201) {
            if (tx->llA == kUndef64)
                tx->text1[0] = 0;
            else
                swprintf(tx->text1, TX_TEXT1, L"%lld", (long long)tx->llA);
        }
        return Done(tx, next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Expressions.
int txExpressionOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_OPEN:
        return PushOperator(tx, 0) ? Done(tx, next) : TXC_FAULT;
    case OP_NEG:
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV: {
        static const int16_t kCode[] = {15, 11, 12, 13, 14};
        return PushOperator(tx, kCode[op - OP_NEG]) ? Done(tx, next) : TXC_FAULT;
    }
    case OP_FUNCTION:
        if (!PushOperator(tx, w[1]) || !PushOperator(tx, 16)) return TXC_FAULT;
        return Done(tx, next);
    case OP_OPERAND:
        if (!PushOperand(tx, tx->dR)) return TXC_FAULT;
        if (ARITH() != TXC_GO) return TXC_FAULT;
        return Done(tx, next);
    case OP_CLOSE:
        if (ARITH() != TXC_GO) return TXC_FAULT;
        return Done(tx, next);
    case OP_TRUNCATE:
        if (!tx->operands.empty() && !IsM(tx->operands.back()))
            tx->operands.back() = std::trunc(tx->operands.back());
        return Done(tx, next);
    case OP_RESULT:
        if (tx->operands.size() != 1) return Fault("ARITH 181");
        tx->dR = tx->operands[0];
        tx->operands.clear();
        tx->operators.assign(1, 0);
        return Done(tx, next);
    case OP_ARRAYFUNC: {
        const int rc = TXARRAYFN(ClLong(w + 1), w[3], w[4]);
        if (rc == TXC_FAULT) {
            txFault();
            return TXC_FAULT;
        }
        if (rc != TXC_GO) return rc;
        return Done(tx, next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Code lists, through txListOp.
int txListOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    const int rc = txListOp(w, op);
    return rc == TXC_GO ? Done(tx, next) : rc;
}

// Numbers in data columns, through txColumnsOp: a DATA stage's only.
int txColumnOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    if (tx->nStageKind != STAGE_DATA) {
        txFault();
        return TX_STOP;
    }
    const int rc = txColumnsOp(w, op);
    return rc == TXC_GO ? Done(tx, next) : rc;
}

// ---- Shared with the record, text and array instructions --------------------------------------

bool txPushTruth(int16_t value) {
    return PushTruth(TxComm(), value);
}

bool txAppendCode(int32_t code) {
    TXCOMM* tx = TxComm();
    if ((int32_t)CurrentList(tx).size() >= TX_LIST_MAX) {
        RecordError(467, SV_XERRMK);
        return false;
    }
    CurrentList(tx).push_back((int16_t)code);
    return true;
}

void txRecordError(int n, int slot) {
    RecordError(n, slot);
}

void txExpandPairs() {
    TXCOMM* tx = TxComm();
    const int16_t* op = tx->lpCode + tx->nPos;
    tx->nPos += 3;
    const int32_t value = ClJoin32(op[0], op[1]);
    const int32_t n = (int32_t)((uint32_t)value >> 16), first = value & 0xFFFF;
    const int32_t count = std::min<int32_t>(tx->nListBCount, (int32_t)tx->listB.size());
    if (count < 2) return;
    std::vector<int16_t> codes(tx->listB.begin(), tx->listB.begin() + count);
    tx->listB.resize((size_t)count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = codes[i];
        if (a < 1 || a > n - 1) continue;
        for (int32_t j = i + 1; j < count; ++j) {
            const int32_t b = codes[j];
            if (b > n || b <= a) continue;
            if ((int32_t)tx->listB.size() >= TX_LIST_MAX) {
                txRecordError(467, SV_XERRMK);
                tx->nListBCount = (int32_t)tx->listB.size();
                return;
            }
            // Pairs (1,2) = 1, (1,3) = 2, ..., (n-1,n).
            const int32_t number = (a - 1) * n - a * (a - 1) / 2 + (b - a);
            tx->listB.push_back((int16_t)(first + number - 1));
        }
    }
    tx->nListBCount = (int32_t)tx->listB.size();
}

int32_t txSingleCode(bool* several) {
    return SingleCode(TxComm(), several);
}

bool txColumnsNumber(int32_t c, int32_t n, bool real, double* out) {
    return ColumnsNumber(TxComm(), c, n, real, out);
}

bool txIntLoadValue(const int16_t* w, int64_t* out) {
    TXCOMM* tx = TxComm();
    if (w[0] == OP_COLSTOINT && tx->nStageKind == STAGE_DATA) {
        if (out == nullptr) return true;
        double v;
        if (!ColumnsNumber(tx, ClLong(w + 1), ClLong(w + 3), false, &v) || std::fabs(v) > 1e18)
            *out = kUndef64;
        else
            *out = (int64_t)std::trunc(v);
        return true;
    }
    if (w[0] == OP_LOADINT && (w[3] == 4 || w[3] == 8)) {
        if (out == nullptr) return true;
        const int32_t at = VarWord(tx, ClLong(w + 1));
        if (w[3] == 4) {
            const int32_t i = Get32(at);
            *out = i == INT32_MIN ? kUndef64 : i;
        } else {
            *out = Get64(at);
        }
        return true;
    }
    return false;
}
