// Distribution tails behind the significance tests of printed tables.
#include <cmath>

#include "cl/print/pr_distrib.h"
#include "common/numbers.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LN_SQRT_2PI = 0.9189385332046727;

// Gamma on [1, 2): rational approximation of degree 8 over 8 in x - 1.
double gammaOneTwo(double x) {
    static const double p[8] = {-1.71618513886549492533811e+0, 2.47656508055759199108314e+1,
                                -3.79804256470945635097577e+2, 6.29331155312818442661052e+2,
                                8.66966202790413211295064e+2,  -3.14512729688483675254357e+4,
                                -3.61444134186911729807069e+4, 6.64561438202405440627855e+4};
    static const double q[8] = {-3.08402300119738975254353e+1, 3.15350626979604161529144e+2,
                                -1.01515636749021914166146e+3, -3.10777167157231109440444e+3,
                                2.25381184209801510330112e+4,  4.75584627752788110767815e+3,
                                -1.34659959864969306392456e+5, -1.15132259675553483497211e+5};
    // The num loop multiplies by z last, so num has no constant term and Gamma(1) comes out as
    // exactly 1.
    double z = x - 1, num = 0, den = 1;
    for (int i = 0; i < 8; ++i) {
        num = (num + p[i]) * z;
        den = den * z + q[i];
    }
    return num / den + 1;
}

// ln Gamma for x > 12 by Stirling's series.
double stirlingLog(double x) {
    double r = (x - 0.5) * std::log(x) - x + LN_SQRT_2PI;
    double u = 1 / x;
    // For x beyond about 3.6e16 the correction, roughly u / 12, is too small to change r.
    if (u >= 2.775557562e-17) {
        double y = u * u;
        r += u * (0.08333333333333333 +
                  y * (-0.002777777777769526 +
                       y * (0.00079365078409227 +
                            y * (-0.00059523334141881 + y * (0.000840596949829 + y * -0.0017816839846)))));
    }
    return r;
}

// Continued fraction of the incomplete beta function (modified Lentz).
double betaFraction(double x, double a, double b) {
    // Stands in for a c or d that comes near zero, so the divisions below stay finite.
    const double tiny = 1e-300;
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    if (std::fabs(d) < tiny) d = tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 10000; ++m) {
        double m2 = 2.0 * m;
        // Each pass applies two coefficients of the fraction, the even one here and the odd one
        // below; convergence is tested only after the pair.
        double e = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
        d = 1 + e * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1 + e / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        h *= d * c;
        e = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
        d = 1 + e * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1 + e / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < 1e-15) break;
    }
    return h;
}

} // namespace

// Uses one rational approximation per range of |x|: erf itself below 0.477, a ratio in y up to 4,
// and one in 1/y² beyond. Negative x is reflected as 2 - erfc(|x|). In the tables the leading
// numerator coefficient is stored last (a[4], c[8], p[5]), and the loops start from it.
double PR_Erfc(double x) {
    static const double a[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                                3.20937758913846947e03, 1.85777706184603153e-1};
    static const double b[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                                2.84423683343917062e03};
    static const double c[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                                2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                                2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
    static const double d[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                                1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                                3.43936767414372164e03, 1.23033935480374942e03};
    static const double p[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                                1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
    static const double q[5] = {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
                                6.05183413124413191e-2, 2.33520497626869185e-3};
    if (x > 13.3) return 0;
    // Here erfc(|x|) is about 2e-19, too small to alter 2 in a double.
    if (x <= -6.375) return 2;
    double y = std::fabs(x);
    if (y < 0.477) {
        double erfv;
        // Only the constant terms a[3] / b[3] matter here; their quotient is 2/sqrt(pi), the slope
        // of erf at 0.
        if (y < 1e-10) {
            erfv = x * 3209.377589138469 / 2844.236833439171;
        } else {
            double ysq = y * y, num = a[4] * ysq, den = ysq;
            for (int i = 0; i < 3; ++i) {
                num = (num + a[i]) * ysq;
                den = (den + b[i]) * ysq;
            }
            erfv = x * (num + a[3]) / (den + b[3]);
        }
        // erf is at most about 0.5 in this range, so the subtraction loses no significant digits.
        return 1 - erfv;
    }
    double r;
    if (y <= 4) {
        double num = c[8] * y, den = y;
        for (int i = 0; i < 7; ++i) {
            num = (num + c[i]) * y;
            den = (den + d[i]) * y;
        }
        r = (num + c[7]) / (den + d[7]);
    } else {
        double ysq = 1 / (y * y), num = p[5] * ysq, den = ysq;
        for (int i = 0; i < 4; ++i) {
            num = (num + p[i]) * ysq;
            den = (den + q[i]) * ysq;
        }
        r = ysq * (num + p[4]) / (den + q[4]);
        r = (0.5641895835477563 - r) / y;
    }
    // Both branches above yield erfc(y) * exp(y²); the factor is taken out here.
    r *= std::exp(-y * y);
    return x < 0 ? 2 - r : r;
}

// Scales z by 1/sqrt(2): 1.96 becomes 1.386, whose erfc is 0.05, giving 0.025. A negative z gives
// more than 0.5.
double PR_NormalTail(double z) {
    return 0.5 * PR_Erfc(z * 0.7071067811865475);
}

double PR_Gamma(double x) {
    double ax = std::fabs(x);
    if (ax <= 5.8775e-39 || ax >= 34.844) return MISSING_DOUBLE;
    if (x < 0) {
        double y = -x, whole = std::floor(y), frac = y - whole;
        // Zero and the negative whole numbers are poles of Gamma.
        if (frac == 0) return MISSING_DOUBLE;
        double g = PR_Gamma(1 + y);
        if (g == MISSING_DOUBLE) return MISSING_DOUBLE;
        // Reflection formula, using only the fraction of y; the parity of whole then restores the
        // sign. For x = -0.5, r = pi / Gamma(1.5) = 3.545 and the result is -3.545. The argument 1
        // + y is positive, so the recursion goes one level deep.
        double r = PI / (std::sin(PI * frac) * g);
        return std::fmod(whole, 2) == 0 ? -r : r;
    }
    if (x > 12) return std::exp(stirlingLog(x));
    double f = 1;
    // Steps x down into [1, 2), collecting the factors: 4.5 gives 3.5 * 2.5 * 1.5 = 13.125, times
    // Gamma(1.5) = 0.8862, which is 11.63.
    while (x >= 2) {
        x -= 1;
        f *= x;
    }
    if (x < 1) {
        f /= x;
        x += 1;
    }
    return f * gammaOneTwo(x);
}

// For negative x this is the logarithm of |Gamma(x)|; the sign is not reported.
double PR_LogGamma(double x) {
    double ax = std::fabs(x);
    if (ax >= 2.035e36 || x == 0) return MISSING_DOUBLE;
    if (x < 0) {
        double y = -x, whole = std::floor(y), frac = y - whole;
        if (frac == 0) return MISSING_DOUBLE;
        double g = PR_LogGamma(1 + y);
        if (g == MISSING_DOUBLE) return MISSING_DOUBLE;
        return std::log(PI) - std::log(std::sin(PI * frac)) - g;
    }
    if (x > 12) return stirlingLog(x);
    // Gamma(x) is practically 1/x here, and PR_Gamma refuses the very smallest arguments.
    if (x < 2.775557562e-17) return -std::log(x);
    return std::log(PR_Gamma(x));
}

double PR_IncompleteBeta(double x, double a, double b) {
    if (x < 0 || x > 1 || a <= 0 || b <= 0) return MISSING_DOUBLE;
    // The end points are answered first because the logarithms below would be infinite there.
    if (x == 0) return 0;
    if (x == 1) return 1;
    double front = std::exp(PR_LogGamma(a + b) - PR_LogGamma(a) - PR_LogGamma(b) + a * std::log(x) +
                            b * std::log(1 - x));
    // The fraction converges quickly only below this point; above it the symmetry I_x(a, b) = 1 -
    // I_(1-x)(b, a) is used, with the same front factor. For a = 4, b = 0.5 the switch is at 5 /
    // 6.5 = 0.77.
    if (x < (a + 1) / (a + b + 2)) return front * betaFraction(x, a, b) / a;
    return 1 - front * betaFraction(1 - x, b, a) / b;
}

// f = 0 maps to x = 1 and so to a tail of 1; growing f moves x towards 0.
double PR_FTail(double f, double nu1, double nu2) {
    if (nu1 <= 0 || nu2 <= 0 || f < 0) return MISSING_DOUBLE;
    return PR_IncompleteBeta(nu2 / (nu1 * f + nu2), nu2 / 2, nu1 / 2);
}

double PR_StudentT2(double t, double nu) {
    // Written as a negation so that a NaN is refused too.
    if (!(nu >= 1)) return MISSING_DOUBLE;
    double q = t * t;
    if (nu <= q) return PR_IncompleteBeta(nu / (nu + q), nu / 2, 0.5);
    double y = q / nu, b = 1 + y;
    bool whole = nu == std::floor(nu);
    // q is below nu by now, so fractional nu and whole nu from 20 up take this normal
    // approximation. Only whole nu from 1 to 19 go on to the exact series.
    if (!whole || (nu >= 20 && q < nu) || nu > 200) {
        if (b - 1 != 0) y = std::log(b) * (nu - 0.5);
        double a = (nu - 0.5) * 48 * (nu - 0.5);
        // z is the normal deviate with the same two-tailed probability: t = 2 with nu = 30 gives z
        // = 1.92 and 0.055.
        double z = std::sqrt(y) *
                   (1 + (y + 3 + ((((-0.4 * y - 3.3) * y - 24) * y - 85.5) / (0.8 * y * y + 100 + a))) / a);
        return z >= 18.8125 ? 0 : PR_Erfc(z * 0.7071068);
    }
    int n = (int)nu;
    if (nu < 20 && q < 4) {
        // Finite sum for the central probability, subtracted from 1; odd n adds an arctangent.
        // With n = 1 and t = 1 it is 1 - 0.7854 * 0.6366 = 0.5.
        double ry = std::sqrt(y);
        double s = n == 1 ? 0 : ry;
        for (int k = n - 2; k > 1; k -= 2)
            s = s * (k - 1) / (k * b) + ry;
        if (n % 2 == 1) return 1 - (std::atan(ry) + s / b) * 0.6366198;
        return 1 - s / std::sqrt(b);
    }
    // For q of 4 or more the tail is summed directly, avoiding the loss of digits in 1 minus a
    // value near 1. b is at least 1 + 4/19 here, so the terms shrink until adding one no longer
    // changes sum.
    double term = nu, sum = 1;
    for (int g = 2;; g += 2) {
        term = term * (g - 1) / (g * b);
        double next = sum + term / (g + nu);
        if (next == sum) break;
        sum = next;
    }
    for (int k = n; k > 1 && sum >= 1e-30; k -= 2)
        sum *= (double)(k - 1) / (k * b);
    if (n % 2 == 0) return sum;
    return std::sqrt(b) * 0.6366198 * sum / b;
}

double PR_ChiSquareTail(double x, double nu) {
    if (nu < 0.5 || nu > 200000 || x < 0) return MISSING_DOUBLE;
    if (x <= 1e-12) return 1;
    // Up to 66, a is at most 33 and within the range PR_Gamma accepts.
    if (nu <= 66) {
        if (x > 200) return 0;
        double a = nu / 2, h = x / 2, g = PR_Gamma(a);
        if (g == MISSING_DOUBLE) return MISSING_DOUBLE;
        double lead = std::exp(a * std::log(h) - h);
        // Far out, the upper tail is expanded in powers of 1/h. For even nu the series ends by
        // itself: nu = 4, x = 30 gives 16 * exp(-15) = 4.9e-6. The test on term also stops at a
        // zero or negative one.
        if (h >= std::fmax(13, a / 2)) {
            double u = 1 / h, term = (a - 1) * u, sum = 1 + term;
            for (int k = 2; k <= 50; ++k) {
                term *= (a - k) * u;
                if (term <= 1e-6 * sum) break;
                sum += term;
            }
            return lead * u * sum / g;
        }
        // Otherwise the lower tail is summed as a power series and subtracted from 1.
        if (nu <= 25 || x >= 2) {
            double term = 1 / (g * a), sum = term;
            for (int k = 1; k <= 50; ++k) {
                term *= h / (a + k);
                if (term <= 1e-6 * sum) break;
                sum += term;
            }
            return 1 - lead * sum;
        }
        // With nu above 25 and x below 2 the lower tail is under 1e-9.
        return 1;
    }
    if (x < 2) return 1;
    // Wilson-Hilferty: the cube root of x / nu is nearly normal with mean 1 - c and variance c.
    // For nu = 100, x = 124.34 this gives z = 1.645 and a tail of 0.05.
    double c = 0.2222222222222222 / nu;
    double z = (std::pow(x / nu, 0.333333333333333) - (1 - c)) / std::sqrt(c);
    // Tails below about 3e-7 are returned as 0.
    if (z > 5) return 0;
    if (z >= -18.8055) return PR_NormalTail(z);
    return 1;
}
