#include "pricing/BjerksundStensland.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "pricing/BlackScholes.h"

using namespace Pricing;

namespace {

long double Cdf(long double x) { return std::erfc(-x / std::sqrt(2.0L)) / 2; }

// Bjerksund and Stensland, "Closed-form approximation of American options", Scandinavian Journal of
// Management 9 (1993), as Haug ("The Complete Guide to Option Pricing Formulas", 2nd ed., 3.3) gives
// it, written out in long double: the value of exercising a call at the flat trigger
//   I = B0 + (Binf - B0)(1 - e^h(T)),  h(T) = -(bT + 2 sigma sqrt(T)) B0 / (Binf - B0),
//   B0 = max(X, r / (r - b) X),  Binf = beta / (beta - 1) X.
// A put is the call with S and X swapped, r - b as its rate and -b as its carry.
long double Phi(long double S, long double T, long double gamma, long double H, long double I, long double r,
                long double b, long double sigma) {
    const long double v2 = sigma * sigma;
    const long double lambda = (-r + gamma * b + gamma * (gamma - 1) * v2 / 2) * T;
    const long double d = -(std::log(S / H) + (b + (gamma - 0.5L) * v2) * T) / (sigma * std::sqrt(T));
    const long double kappa = 2 * b / v2 + (2 * gamma - 1);
    return std::exp(lambda) * std::pow(S, gamma) *
           (Cdf(d) - std::pow(I / S, kappa) * Cdf(d - 2 * std::log(I / S) / (sigma * std::sqrt(T))));
}

// Which side of the trigger and of the carry the call fell on.
enum class CallCase { kNoEarlyExercise, kExercisedAtOnce, kNegativeCarry, kZeroCarry, kCarryBelowRate };

long double PaperCall(long double S, long double X, long double T, long double r, long double b, long double sigma,
                      CallCase& which) {
    if (b >= r) {
        which = CallCase::kNoEarlyExercise;
        const long double d1 = (std::log(S / X) + (b + sigma * sigma / 2) * T) / (sigma * std::sqrt(T));
        return S * std::exp((b - r) * T) * Cdf(d1) - X * std::exp(-r * T) * Cdf(d1 - sigma * std::sqrt(T));
    }
    const long double v2 = sigma * sigma;
    const long double beta = (0.5L - b / v2) + std::sqrt((b / v2 - 0.5L) * (b / v2 - 0.5L) + 2 * r / v2);
    const long double bInf = beta / (beta - 1) * X;
    const long double b0 = std::max(X, r / (r - b) * X);
    const long double h = -(b * T + 2 * sigma * std::sqrt(T)) * b0 / (bInf - b0);
    const long double I = b0 + (bInf - b0) * (1 - std::exp(h));
    if (S >= I) {
        which = CallCase::kExercisedAtOnce;
        return S - X;
    }
    which = b < 0 ? CallCase::kNegativeCarry : b == 0 ? CallCase::kZeroCarry : CallCase::kCarryBelowRate;
    const long double alpha = (I - X) * std::pow(I, -beta);
    return alpha * std::pow(S, beta) - alpha * Phi(S, T, beta, I, I, r, b, sigma) + Phi(S, T, 1, I, I, r, b, sigma) -
           Phi(S, T, 1, X, I, r, b, sigma) - X * Phi(S, T, 0, I, I, r, b, sigma) + X * Phi(S, T, 0, X, I, r, b, sigma);
}

long double Paper(char type, long double S, long double X, long double T, long double r, long double b,
                  long double sigma, CallCase& which) {
    return type == 'c' ? PaperCall(S, X, T, r, b, sigma, which) : PaperCall(X, S, T, r - b, -b, sigma, which);
}

}  // namespace

TEST(BjerksundStensland, HaugReferenceValues) {
    EXPECT_NEAR(BjerksundStensland('c', 42, 40, 0.75, 0.04, -0.04, 0.35), 5.2704, 5e-5);
    EXPECT_NEAR(BjerksundStensland('p', 36, 40, 1.0, 0.06, 0.06, 0.20), 4.4531, 5e-5);
}

TEST(BjerksundStensland, QuantLibReferenceValues) {
    // QuantLib 1.29, BjerksundStenslandApproximationEngine (the 1993 approximation) on flat curves with
    // q = r - b and Actual/360 over 90, 144, 180, 360 and 720 days. One case for each sign of b and of
    // r - b, either type.
    struct Case {
        char type;
        double S, X, T, r, b, sigma, value;
    };
    const Case cases[] = {
        {'c', 100, 100, 1.0, 0.08, 0.04, 0.30, 13.214151788529},   // 0 < b < r
        {'c', 110, 100, 0.4, 0.10, 0.02, 0.25, 12.929280292812},   // 0 < b < r
        {'c', 90, 100, 2.0, 0.06, 0.03, 0.20, 7.911126501269},     // 0 < b < r
        {'c', 100, 100, 0.5, 0.08, 0.00, 0.25, 6.809901813808},    // b = 0
        {'c', 100, 100, 1.0, 0.08, -0.04, 0.30, 9.653744739968},   // b < 0
        {'p', 100, 100, 1.0, 0.08, -0.04, 0.30, 12.706831539539},  // b < 0: the call's 0 < b' < r'
        {'p', 90, 100, 0.4, 0.10, -0.02, 0.25, 12.302082128528},   // b < 0
        {'p', 100, 100, 1.0, 0.08, 0.04, 0.30, 9.879388963626},    // 0 < b < r
        {'p', 100, 100, 1.0, 0.08, 0.10, 0.30, 8.291547172757},    // r - b < 0
        {'p', 100, 100, 0.5, 0.08, 0.00, 0.25, 6.809901813808},    // b = 0
    };
    for (const Case& c : cases)
        EXPECT_NEAR(BjerksundStensland(c.type, c.S, c.X, c.T, c.r, c.b, c.sigma), c.value, 1e-9)
            << c.type << " S " << c.S << " b " << c.b;
}

TEST(BjerksundStensland, Is1993FormulaAcrossTheSignsOfTheCarryAndOfTheRateLessTheCarry) {
    // Calls and puts, in, at and out of the money, short and long, with the carry below 0, at 0, between 0
    // and the rate, at the rate, a hair above it and well above it, and a rate that is 0 or negative after the put's
    // transformation: every branch of the approximation, the trigger exercised at once included.
    int seen[5] = {};
    const double r = 0.08, X = 100;
    for (char type : {'c', 'p'})
        for (double b : {-0.04, 0.0, 0.03, 0.08, 0.085, 0.12})
            for (double S : {70.0, 95.0, 100.0, 110.0, 140.0})
                for (double T : {0.25, 1.0, 3.0})
                    for (double sigma : {0.15, 0.35}) {
                        CallCase which;
                        const long double want = Paper(type, S, X, T, r, b, sigma, which);
                        ++seen[static_cast<int>(which)];
                        EXPECT_NEAR(BjerksundStensland(type, S, X, T, r, b, sigma), static_cast<double>(want),
                                    1e-9 * std::max(1.0L, want))
                            << type << " S " << S << " T " << T << " b " << b << " sigma " << sigma;
                    }
    for (int which = 0; which < 5; ++which)
        EXPECT_GT(seen[which], 0) << "case " << which;
}

TEST(BjerksundStensland, CallWithoutEarlyExerciseIsBlackScholes) {
    EXPECT_EQ(BjerksundStensland('c', 42, 40, 0.75, 0.04, 0.04, 0.35),
              BlackScholesCarry(42, 40, 0.75, 0.04, 0.04, 0.35, 'c'));
    EXPECT_EQ(BjerksundStensland('c', 42, 40, 0.75, 0.04, -0.04, 0.01),
              BlackScholesCarry(42, 40, 0.75, 0.04, -0.04, 0.01, 'c'));
}

TEST(BjerksundStensland, AmericanBoundsAndInvalidInputs) {
    // Never below the European value nor the intrinsic value; deep in the money exercise at once.
    for (double S : {30.0, 40.0, 50.0}) {
        const double put = BjerksundStensland('p', S, 40, 1.0, 0.08, 0.08, 0.25);
        EXPECT_GE(put, BlackScholesCarry(S, 40, 1.0, 0.08, 0.08, 0.25, 'p') - 1e-12);
        EXPECT_GE(put, std::max(40 - S, 0.0));
    }
    EXPECT_EQ(BjerksundStensland('p', 10, 40, 1.0, 0.08, 0.08, 0.25), 30.0);
    EXPECT_EQ(BjerksundStensland('x', 36, 40, 1.0, 0.06, 0.06, 0.2), 0.0);
    EXPECT_EQ(BjerksundStensland('c', 0, 40, 1.0, 0.06, 0.0, 0.2), 0.0);
    EXPECT_EQ(BjerksundStensland('p', 36, 40, NAN, 0.06, 0.06, 0.2), 0.0);
}
