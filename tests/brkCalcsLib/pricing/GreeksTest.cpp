#include "pricing/Greeks.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceFormulas.h"
#include "pricing/PricingModel.h"

using namespace Pricing;

namespace {

const std::vector<double> kNone;

struct Greeks {
    double vega = -1, theta = -1, rho = -1, delta = -1, gamma = -1;
};

Greeks Calc(char type, double S, double r, double b, double T, double sigma, double X, int model = BS,
            bool european = true, const std::vector<double>& amounts = kNone,
            const std::vector<double>& times = kNone) {
    Greeks g;
    CalcGreeks(european, 0, type, S, r, b, T, sigma, X, model, amounts, times, g.vega, g.theta, g.rho, g.delta,
               g.gamma);
    return g;
}

// The generalised Black-Scholes value and Greeks (Haug, "The Complete Guide to Option Pricing
// Formulas", 2.1), in long double and with the library's scaling (100 shares, theta per calendar day,
// vega per unit of volatility), before any cap or clean-up.
struct RawGreeks {
    long double delta, gamma, vega, theta, rho;
};

constexpr double kDay = 1.0 / 365;

long double Density(long double x) { return std::exp(-x * x / 2) / std::sqrt(2 * std::acos(-1.0L)); }
long double Cdf(long double x) { return std::erfc(-x / std::sqrt(2.0L)) / 2; }

struct Terms {
    long double d1, d2, carry, discount;
};

Terms TextbookTerms(long double S, long double r, long double b, long double T, long double sigma, long double X) {
    const long double d1 = (std::log(S / X) + (b + sigma * sigma / 2) * T) / (sigma * std::sqrt(T));
    return {d1, d1 - sigma * std::sqrt(T), std::exp((b - r) * T), std::exp(-r * T)};
}

long double TextbookPrice(char type, long double S, long double r, long double b, long double T, long double sigma,
                          long double X) {
    const Terms t = TextbookTerms(S, r, b, T, sigma, X);
    if (type == 'c')
        return S * t.carry * Cdf(t.d1) - X * t.discount * Cdf(t.d2);
    return X * t.discount * Cdf(-t.d2) - S * t.carry * Cdf(-t.d1);
}

RawGreeks Textbook(char type, long double S, long double r, long double b, long double T, long double sigma,
                   long double X) {
    const Terms t = TextbookTerms(S, r, b, T, sigma, X);
    const long double sqrtT = std::sqrt(T);
    const long double decay = -S * t.carry * Density(t.d1) * sigma / (2 * sqrtT);
    RawGreeks g;
    g.gamma = 100 * t.carry * Density(t.d1) / (S * sigma * sqrtT);
    g.vega = S * t.carry * Density(t.d1) * sqrtT;
    if (type == 'c') {
        g.delta = 100 * t.carry * Cdf(t.d1);
        g.theta = 100 * (decay - (b - r) * S * t.carry * Cdf(t.d1) - r * X * t.discount * Cdf(t.d2)) / 365;
        g.rho = X * T * t.discount * Cdf(t.d2);
    } else {
        g.delta = 100 * t.carry * Cdf(-t.d1);
        g.theta = 100 * (decay + (b - r) * S * t.carry * Cdf(-t.d1) + r * X * t.discount * Cdf(-t.d2)) / 365;
        g.rho = -X * T * t.discount * Cdf(-t.d2);
    }
    return g;
}

}  // namespace

TEST(CalcGreeks, HullStockOptionExample) {
    // Hull: S 49, X 50, r 5 %, sigma 20 %, 20 weeks: delta 0.522, gamma 0.066, vega 12.1, theta -4.31
    // per year, rho 8.91.
    const Greeks g = Calc('c', 49, 0.05, 0.05, 0.3846, 0.20, 50);
    EXPECT_NEAR(g.delta, 52.2, 0.05);
    EXPECT_NEAR(g.gamma, 6.6, 0.05);
    EXPECT_NEAR(g.vega, 12.1, 0.05);
    EXPECT_NEAR(g.theta * 365 / 100, -4.31, 0.005);
    EXPECT_NEAR(g.rho, 8.91, 0.005);
}

TEST(CalcGreeks, AreTheDerivativesOfTheCarryModel) {
    const double S = 100, X = 95, T = 0.75, r = 0.05, b = 0.02, sigma = 0.3, h = 1e-4;
    for (char type : {'c', 'p'}) {
        const bool call = type == 'c';
        const auto V = [&](double s, double rate, double carry, double t, double vol) {
            return PricingReference::BlackScholes(call, s, X, t, rate, carry, vol);
        };
        const Greeks g = Calc(type, S, r, b, T, sigma, X);
        EXPECT_NEAR(g.delta, std::fabs(V(S + h, r, b, T, sigma) - V(S - h, r, b, T, sigma)) / (2 * h) * 100, 1e-6);
        EXPECT_NEAR(g.gamma,
                    (V(S + h, r, b, T, sigma) - 2 * V(S, r, b, T, sigma) + V(S - h, r, b, T, sigma)) / (h * h) * 100,
                    1e-3);
        EXPECT_NEAR(g.vega, (V(S, r, b, T, sigma + h) - V(S, r, b, T, sigma - h)) / (2 * h), 1e-6);
        EXPECT_NEAR(g.theta, -(V(S, r, b, T + h, sigma) - V(S, r, b, T - h, sigma)) / (2 * h) / 365 * 100, 1e-6);
        // Rho moves the discounting of the strike only (the carry stays as given).
        const double dVdr = (V(S, r + h, b + h, T, sigma) - V(S, r - h, b - h, T, sigma)) / (2 * h);
        EXPECT_NEAR(g.rho, dVdr, 1e-5) << type;
    }
}

TEST(CalcGreeks, PutDeltaIsPositive) {
    const Greeks deep = Calc('p', 10, 0.05, 0.05, 0.5, 0.2, 100);
    EXPECT_EQ(deep.delta, 100.0);
    const Greeks atm = Calc('p', 100, 0.05, 0.05, 0.5, 0.2, 100);
    EXPECT_GT(atm.delta, 30.0);
    EXPECT_LT(atm.delta, 50.0);
}

TEST(CalcGreeks, ThetaIsNeverPositive) {
    // A deep in-the-money European put at a high rate gains value with time; its theta shows 0.
    const double S = 40, X = 100, T = 1, r = 0.2, sigma = 0.2, h = 1e-4;
    ASSERT_GT(PricingReference::BlackScholes(false, S, X, T - h, r, r, sigma),
              PricingReference::BlackScholes(false, S, X, T + h, r, r, sigma));
    EXPECT_EQ(Calc('p', S, r, r, T, sigma, X).theta, 0.0);
}

TEST(CalcGreeks, ExpiryLimitsWhenD1CannotBeFormed) {
    for (double T : {0.0, -0.01}) {
        const Greeks itm = Calc('c', 55, 0.05, 0.05, T, 0.3, 50);
        EXPECT_EQ(itm.delta, 100.0);
        EXPECT_EQ(itm.gamma, 0.0);
        EXPECT_EQ(itm.vega, 0.0);
        EXPECT_EQ(itm.theta, 0.0);
        EXPECT_EQ(itm.rho, 0.0);
        EXPECT_EQ(Calc('c', 45, 0.05, 0.05, T, 0.3, 50).delta, 0.0);
        EXPECT_EQ(Calc('p', 45, 0.05, 0.05, T, 0.3, 50).delta, 100.0);
        EXPECT_EQ(Calc('p', 50, 0.05, 0.05, T, 0.3, 50).delta, 0.0);
    }
    const Greeks noVolatility = Calc('p', 45, 0.05, 0.05, 0.5, 0.0, 50);
    EXPECT_EQ(noVolatility.delta, 100.0);
    EXPECT_EQ(noVolatility.gamma, 0.0);
    EXPECT_EQ(Calc('c', NAN, 0.05, 0.05, 0.5, 0.3, 50).delta, 0.0);
}

TEST(CalcGreeksClamps, DeltaStopsAt100WhenTheCarryExceedsTheRate) {
    // With b > r the carry factor e^((b - r)T) lifts a deep in-the-money delta above 100 shares.
    for (char type : {'c', 'p'}) {
        const double S = type == 'c' ? 200 : 50, r = type == 'c' ? 0.0 : -0.2, b = r + 0.1;
        ASSERT_GT(Textbook(type, S, r, b, 1, 0.2, 100).delta, 105.0L) << type;
        EXPECT_EQ(Calc(type, S, r, b, 1, 0.2, 100).delta, 100.0) << type;
        // Just under the cap the delta is the formula's.
        const long double under = Textbook(type, S, r, r, 1, 0.2, 100).delta;
        ASSERT_GT(under, 99.9L) << type;
        ASSERT_LT(under, 100.0L) << type;
        EXPECT_NEAR(Calc(type, S, r, r, 1, 0.2, 100).delta, static_cast<double>(under), 1e-9) << type;
    }
}

TEST(CalcGreeksClamps, GreeksBelowTheNegligibleThresholdAreZeroAndTheRestTheFormulas) {
    // Ever further out of the money each Greek crosses 1e-4: above it the value is the formula's,
    // below it 0. Both sides are met for every Greek of both types.
    const double X = 100, T = 0.25, r = 0.05, sigma = 0.2;
    const char* const names[] = {"delta", "gamma", "vega", "theta", "rho"};
    for (char type : {'c', 'p'}) {
        int zeroed[5] = {}, kept[5] = {};
        for (double m = 0.1; m < 1.0; m += 0.002) {
            const double S = type == 'c' ? X * std::exp(-m) : X * std::exp(m);
            const RawGreeks want = Textbook(type, S, r, r, T, sigma, X);
            const Greeks got = Calc(type, S, r, r, T, sigma, X);
            const long double raw[] = {want.delta, want.gamma, want.vega, want.theta, want.rho};
            const double value[] = {got.delta, got.gamma, got.vega, got.theta, got.rho};
            for (int i = 0; i < 5; ++i) {
                const long double size = std::fabs(raw[i]);
                if (size < 0.999e-4L) {
                    EXPECT_EQ(value[i], 0.0) << type << " " << names[i] << " at S " << S;
                    ++zeroed[i];
                } else if (size > 1.001e-4L) {
                    EXPECT_NEAR(value[i], static_cast<double>(raw[i]), static_cast<double>(size) * 1e-9)
                        << type << " " << names[i] << " at S " << S;
                    ++kept[i];
                }
            }
        }
        for (int i = 0; i < 5; ++i) {
            EXPECT_GT(zeroed[i], 0) << type << " " << names[i];
            EXPECT_GT(kept[i], 0) << type << " " << names[i];
        }
    }
}

TEST(CalcGreeksClamps, ThetaIsCappedByTheTimeValueBelowThreeDaysOnly) {
    // A call 15 % out of the money near expiry loses more than its whole time value per day by the
    // formula. Below three days theta is -100 x the time value (Black-Scholes at sigma less at 0.0001),
    // from three days on the formula's.
    const double S = 85, X = 100, r = 0.05, sigma = 0.6;
    for (double days : {1.5, 2.0, 2.99}) {
        const double T = days * kDay;
        const long double timeValue =
            TextbookPrice('c', S, r, r, T, sigma, X) - TextbookPrice('c', S, r, r, T, 0.0001, X);
        ASSERT_GT(100 * timeValue, 1e-4L) << days;
        ASSERT_GT(-Textbook('c', S, r, r, T, sigma, X).theta, 100 * timeValue * 1.2) << days;
        EXPECT_NEAR(Calc('c', S, r, r, T, sigma, X).theta, static_cast<double>(-100 * timeValue),
                    static_cast<double>(timeValue) * 1e-6)
            << days;
    }
    for (double days : {3.01, 3.5}) {
        const double T = days * kDay;
        const long double timeValue =
            TextbookPrice('c', S, r, r, T, sigma, X) - TextbookPrice('c', S, r, r, T, 0.0001, X);
        const long double theta = Textbook('c', S, r, r, T, sigma, X).theta;
        ASSERT_GT(-theta, 100 * timeValue * 1.2) << days;
        EXPECT_NEAR(Calc('c', S, r, r, T, sigma, X).theta, static_cast<double>(theta), -theta * 1e-9) << days;
    }
    // A theta within the time value is the formula's at any expiry.
    const double T = 2.0 * kDay;
    const long double atm = Textbook('c', 100, r, r, T, 0.3, 100).theta;
    const long double atmTimeValue =
        TextbookPrice('c', 100, r, r, T, 0.3, 100) - TextbookPrice('c', 100, r, r, T, 0.0001, 100);
    ASSERT_LT(-atm, 100 * atmTimeValue);
    EXPECT_NEAR(Calc('c', 100, r, r, T, 0.3, 100).theta, static_cast<double>(atm), -atm * 1e-9);
}

TEST(CalcGreeksClamps, GammaIsCappedBy100LessDeltaBelowThreeDaysOnly) {
    // At the money on a low price gamma is many times 100 - delta near expiry.
    const double S = 10, X = 10, r = 0.05, sigma = 0.2;
    const RawGreeks before = Textbook('c', S, r, r, 2.99 * kDay, sigma, X);
    ASSERT_GT(before.gamma, 2 * (100 - before.delta));
    EXPECT_NEAR(Calc('c', S, r, r, 2.99 * kDay, sigma, X).gamma, static_cast<double>(100 - before.delta), 1e-9);
    const RawGreeks after = Textbook('c', S, r, r, 3.01 * kDay, sigma, X);
    ASSERT_GT(after.gamma, 2 * (100 - after.delta));
    EXPECT_NEAR(Calc('c', S, r, r, 3.01 * kDay, sigma, X).gamma, static_cast<double>(after.gamma), 1e-9);
    // Under the cap gamma is the formula's.
    const RawGreeks under = Textbook('c', 100, r, r, 2 * kDay, 0.3, 100);
    ASSERT_LT(under.gamma, 100 - under.delta);
    EXPECT_NEAR(Calc('c', 100, r, r, 2 * kDay, 0.3, 100).gamma, static_cast<double>(under.gamma), 1e-9);
    // A delta above 100 (carry above the rate) leaves no room: gamma is 0, never negative.
    const RawGreeks over = Textbook('c', 1.1, 0.0, 2.0, 2 * kDay, 0.3, 1);
    ASSERT_GT(over.delta, 100.5L);
    ASSERT_GT(over.gamma, 1e-3L);
    const Greeks g = Calc('c', 1.1, 0.0, 2.0, 2 * kDay, 0.3, 1);
    EXPECT_EQ(g.gamma, 0.0);
    EXPECT_EQ(g.delta, 100.0);
}

TEST(CalcGreeks, ShortExpiryTimeValueComesFromTheOptionsModel) {
    // The CRR model prices nothing through CalcTheoPrice, so an American tree option has no time value.
    const Greeks tree = Calc('p', 100, 0.05, 0.05, 0.005, 0.3, 100, CRR, false);
    EXPECT_EQ(tree.theta, 0.0);
    const Greeks bs = Calc('p', 100, 0.05, 0.05, 0.005, 0.3, 100, BS, false);
    EXPECT_LT(bs.theta, 0.0);
}

TEST(CalcGreeks, InfinitiesAreCleanedLikeNaN) {
    // A carry factor e^1000 makes delta, vega and gamma infinite: all become 0, delta too (not 100).
    const Greeks g = Calc('c', 100, -1000, 0, 1, 0.3, 100);
    EXPECT_EQ(g.delta, 0.0);
    EXPECT_EQ(g.vega, 0.0);
    EXPECT_EQ(g.gamma, 0.0);
    EXPECT_TRUE(std::isfinite(g.theta));
    EXPECT_TRUE(std::isfinite(g.rho));
}
