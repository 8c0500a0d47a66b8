// Distribution tails behind the significance tests of printed tables.
#pragma once

// Distributions. A result that cannot be computed is MISSING_DOUBLE.
double PR_ChiSquareTail(double x, double nu);           // P(chi2_nu > x)
double PR_FTail(double f, double nu1, double nu2);      // P(F_nu1,nu2 > f)
double PR_StudentT2(double t, double nu);               // two-tailed P(|T_nu| > |t|)
double PR_NormalTail(double z);                         // P(Z > z)
double PR_IncompleteBeta(double x, double a, double b); // regularized I_x(a, b)
double PR_Erfc(double x);                               // complementary error function
double PR_Gamma(double x);
double PR_LogGamma(double x); // ln Gamma(x)
