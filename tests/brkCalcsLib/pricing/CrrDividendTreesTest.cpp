#include "pricing/CrrDividendTrees.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceFormulas.h"
#include "pricing/CrrTrees.h"

using namespace Pricing;

namespace {

const std::vector<double> kNone;
constexpr double kHullT = 5.0 / 12.0;  // Hull's American put: S = X = 50, r 10 %, sigma 40 %, 5 months

struct Dividend {
    long double time;  // years from now
    long double amount;
};

long double Payoff(bool call, long double S, long double X) { return std::max(call ? S - X : X - S, 0.0L); }

// Cox, Ross and Rubinstein's tree with cash dividends as Hull lays it out (a fresh tree from every node
// of the ex-dividend step, from its price less the dividend), in long double: the first dividend falls
// on step k = floor(steps t0 / T) and the tree after it takes the steps - k steps that remain over T - t0.
long double ReferenceTree(bool call, long double S, long double X, long double r, long double sigma, long double T,
                          int steps, const std::vector<Dividend>& dividends, std::size_t next, long double elapsed) {
    if (steps <= 0 || T <= 0)
        return Payoff(call, S, X);
    const long double dt = T / steps;
    const long double u = std::exp(sigma * std::sqrt(dt));
    const long double d = 1 / u;
    const long double p = (std::exp(r * dt) - d) / (u - d);
    const long double discount = std::exp(-r * dt);
    int last = steps;
    long double t0 = T;
    if (next < dividends.size()) {
        t0 = std::max(dividends[next].time - elapsed, 0.0L);
        if (t0 >= T - 1e-6L)
            t0 = T;
        last = static_cast<int>(std::floor(steps * t0 / T));
    }
    // price[i][j] = S u^j d^(i - j) = S u^(2j - i): powers of u from u^-last to u^last.
    std::vector<long double> power(2 * last + 1, 1.0L);
    for (int m = 1; m <= last; ++m) {
        power[last + m] = power[last + m - 1] * u;
        power[last - m] = power[last - m + 1] * d;
    }
    std::vector<long double> value(last + 1);
    for (int j = 0; j <= last; ++j) {
        const long double price = S * power[2 * j];
        value[j] = Payoff(call, price, X);
        if (next < dividends.size()) {
            const long double after = ReferenceTree(call, std::max(price - dividends[next].amount, 0.0L), X, r,
                                                    sigma, T - t0, steps - last, dividends, next + 1, elapsed + t0);
            value[j] = std::max(value[j], after);
        }
    }
    for (int i = last - 1; i >= 0; --i)
        for (int j = 0; j <= i; ++j)
            value[j] = std::max(discount * (p * value[j + 1] + (1 - p) * value[j]),
                                Payoff(call, S * power[last + 2 * j - i], X));
    return value[0];
}

struct TreeCase {
    const char* name;
    bool call;
    double S, X, r, sigma, T;
    std::vector<double> times, amounts;
    double quantLib;  // the same option on a fine finite-difference grid
};

// Dividend dates fall between steps (94 and 249 days of 365 land at steps 25.75 and 68.2 of 100). The
// finite-difference values: QuantLib 1.29, FdBlackScholesVanillaEngine with the spot cash-dividend model,
// Crank-Nicolson on 4,000 x 4,000 points (a 2,000-point grid agrees to 1e-4).
const TreeCase kTreeCases[] = {
    {"put, two dividends", false, 50, 50, 0.05, 0.3, 1.0, {94 / 365.0, 249 / 365.0}, {1.0, 1.0}, 5.79266},
    {"call, one dividend", true, 100, 95, 0.05, 0.25, 183 / 365.0, {135 / 365.0}, {3.0}, 10.19312},
    {"call, two dividends", true, 50, 48, 0.05, 0.3, 1.0, {94 / 365.0, 249 / 365.0}, {1.0, 1.5}, 6.84146},
};

double Tree(const TreeCase& c, int steps) {
    return c.call ? CrrDividendCallTree(c.S, c.X, c.r, c.sigma, c.T, steps, c.times, c.amounts)
                  : CrrDividendPutTree(c.S, c.X, c.r, c.sigma, c.T, steps, c.times, c.amounts);
}

long double Reference(const TreeCase& c, int steps) {
    std::vector<Dividend> dividends;
    for (std::size_t i = 0; i < c.times.size(); ++i)
        dividends.push_back({c.times[i], c.amounts[i]});
    return ReferenceTree(c.call, c.S, c.X, c.r, c.sigma, c.T, steps, dividends, 0, 0);
}

}  // namespace

TEST(CrrDividendTrees, TakeEveryStepAskedForAndPlaceEachDividendOnTheStepBeforeIt) {
    for (const TreeCase& c : kTreeCases)
        for (int steps : {1, 2, 3, 7, 10, 33, 99, 100, 120}) {
            ASSERT_EQ(BoundedDividendTreeSteps(steps, c.T, c.times, c.amounts), steps) << c.name;
            EXPECT_NEAR(Tree(c, steps), static_cast<double>(Reference(c, steps)), 1e-10)
                << c.name << ", " << steps << " steps";
        }
}

TEST(CrrDividendTrees, StayWithinTheNoArbitrageBoundsAtEveryStepCount) {
    // Model-free bounds with the dividends' present value (Hull, ch. 11): a call at least S less the
    // dividends and the discounted strike, and at least what exercising just before each ex-date is worth
    // today; a put at least the discounted strike less S plus the dividends; each at least its intrinsic
    // value and at most S (call) or X (put); and C - P between S - D - X and S - X e^-rT. A dividend falls
    // on the step at or before its date, so every bound may be missed by up to one step's interest per
    // dividend on the strike and the dividends.
    for (const TreeCase& c : kTreeCases)
        for (int steps : {1, 2, 5, 10, 50, 100, 200}) {
            const double dt = c.T / steps;
            double pvDividends = 0, totalDividends = 0;
            for (std::size_t i = 0; i < c.times.size(); ++i) {
                pvDividends += c.amounts[i] * std::exp(-c.r * c.times[i]);
                totalDividends += c.amounts[i];
            }
            const double slack = c.times.size() * c.r * dt * (c.X + totalDividends) + 1e-12;
            const double value = Tree(c, steps);
            SCOPED_TRACE(testing::Message() << c.name << ", " << steps << " steps: " << value);
            const PricingReference::Bounds bounds =
                PricingReference::AmericanBounds(c.call, c.S, c.X, c.T, c.r, 0.0, pvDividends);
            EXPECT_GE(value, bounds.lower - slack);
            EXPECT_LE(value, bounds.upper);
            const double other = c.call ? CrrDividendPutTree(c.S, c.X, c.r, c.sigma, c.T, steps, c.times, c.amounts)
                                        : CrrDividendCallTree(c.S, c.X, c.r, c.sigma, c.T, steps, c.times, c.amounts);
            const double callLessPut = c.call ? value - other : other - value;
            EXPECT_GE(callLessPut, c.S - pvDividends - c.X - slack);
            EXPECT_LE(callLessPut, c.S - c.X * std::exp(-c.r * c.T) + slack);
            if (!c.call)
                continue;
            double paidBefore = 0;
            for (std::size_t i = 0; i < c.times.size(); ++i) {
                EXPECT_GE(value, c.S - paidBefore - c.X * std::exp(-c.r * c.times[i]) - slack) << "before " << i;
                paidBefore += c.amounts[i] * std::exp(-c.r * c.times[i]);
            }
        }
}

TEST(CrrDividendTrees, ConvergeToTheFiniteDifferenceValue) {
    // Placing a dividend on the step before its date costs up to a step of time value, so the error shrinks
    // like 1/steps, though not evenly: within 8 T / steps at 100 and 400 steps, and at 400 under a third of
    // what it is at 100.
    for (const TreeCase& c : kTreeCases) {
        const double coarse = Tree(c, 100) - c.quantLib;
        const double fine = Tree(c, 400) - c.quantLib;
        EXPECT_LT(std::fabs(coarse), 8 * c.T / 100) << c.name;
        EXPECT_LT(std::fabs(fine), 8 * c.T / 400) << c.name;
        EXPECT_LT(std::fabs(fine), std::fabs(coarse) / 3) << c.name;
    }
}

TEST(CrrDividendTrees, WithoutDividendsAreThePlainTrees) {
    EXPECT_EQ(CrrDividendPutTree(50, 50, 0.1, 0.4, kHullT, 100, kNone, kNone),
              CrrPutTree(100, 0.1, 50, 50, 0.4, kHullT));
    EXPECT_EQ(CrrDividendTree(kNone, kNone, 'c', 100, 55, 50, 1, 0.05, 0.3), CrrCallTree(100, 0.05, 55, 50, 0.3, 1));
    // A call does not care about a dividend paid at or after expiry.
    EXPECT_EQ(CrrDividendCallTree(55, 50, 0.05, 0.3, 1, 100, {1.0}, {3.0}), CrrCallTree(100, 0.05, 55, 50, 0.3, 1));
    // Below 0.01 volatility the intrinsic value.
    EXPECT_EQ(CrrDividendPutTree(45, 50, 0.05, 0.005, 1, 100, {0.5}, {1.0}), 5.0);
}

TEST(CrrDividendTrees, DividendsMoveCallsDownAndPutsUp) {
    const std::vector<double> times{0.25, 0.75}, amounts{1.0, 1.0};
    EXPECT_LT(CrrDividendCallTree(50, 50, 0.05, 0.3, 1, 100, times, amounts), CrrCallTree(100, 0.05, 50, 50, 0.3, 1));
    EXPECT_GT(CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, times, amounts), CrrPutTree(100, 0.05, 50, 50, 0.3, 1));
}

TEST(CrrDividendTrees, DividendNowComparesExerciseWithTheTreeAfterIt) {
    // Paid at the valuation time (or at a negative time): max(exercise now, tree from S - D).
    const double expected = std::max(50.0 - 48.0, CrrPutTree(100, 0.05, 48 - 3, 50, 0.3, 1));
    EXPECT_EQ(CrrDividendPutTree(48, 50, 0.05, 0.3, 1, 100, {0.0}, {3.0}), expected);
    EXPECT_EQ(CrrDividendPutTree(48, 50, 0.05, 0.3, 1, 100, {-0.2}, {3.0}), expected);
}

TEST(CrrDividendTrees, ScheduleIsNormalised) {
    const double sorted = CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.2, 0.6}, {1.0, 2.0});
    EXPECT_EQ(CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.6, 0.2}, {2.0, 1.0}), sorted);
    // Vectors of unequal length are read up to the shorter one.
    EXPECT_EQ(CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.2, 0.6, 0.8}, {1.0, 2.0}), sorted);
    EXPECT_EQ(CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.2, 0.6}, {1.0, 2.0, 7.0}), sorted);
    EXPECT_EQ(CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.2, NAN}, {1.0, 2.0}), 0.0);
}

TEST(CrrDividendTrees, StockNeverGoesBelowZero) {
    // A dividend above every node price at its ex-date (step 50 of 100) leaves the stock at 0: the put
    // is then worth X, and the call is a call on the 50 steps before the dividend.
    const double put = CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.5}, {1000.0});
    EXPECT_NEAR(put, 50 * std::exp(-0.05 * 0.5), 1e-9);
    EXPECT_NEAR(CrrDividendCallTree(50, 40, 0.05, 0.3, 1, 100, {0.5}, {1000.0}),
                CrrCallTree(50, 0.05, 50, 40, 0.3, 0.5), 1e-12);
}

TEST(CrrDividendTrees, DegenerateAndInvalidInputs) {
    EXPECT_EQ(CrrDividendPutTree(45, 50, 0.05, 0.3, 1, 0, {0.5}, {1.0}), 5.0);
    EXPECT_EQ(CrrDividendCallTree(55, 50, 0.05, 0.3, 0, 100, {0.5}, {1.0}), 5.0);
    EXPECT_EQ(CrrDividendTree({1.0}, {0.5}, 'p', 100, 0, 50, 1, 0.05, 0.3), 0.0);
    EXPECT_EQ(CrrDividendTree({1.0}, {0.5}, 'p', 100, 50, 0, 1, 0.05, 0.3), 0.0);
    EXPECT_EQ(CrrDividendTree({1.0}, {0.5}, 'x', 100, 50, 50, 1, 0.05, 0.3), 0.0);
    EXPECT_EQ(CrrDividendTree({1.0}, {0.5}, 'c', 100, 50, 50, NAN, 0.05, 0.3), 0.0);
}

TEST(CrrDividendTrees, WorkIsBounded) {
    const std::vector<double> two{0.25, 0.5}, twoAmounts{1.0, 1.0};
    // The solver's 100 steps with up to two dividends are never cut.
    EXPECT_EQ(BoundedDividendTreeSteps(100, 1, two, twoAmounts), 100);
    EXPECT_EQ(BoundedDividendTreeSteps(5000, 1, kNone, kNone), kMaxTreeSteps);
    // Two dividends grow like steps^4: 2000 steps would take minutes.
    const int bounded = BoundedDividendTreeSteps(2000, 1, two, twoAmounts);
    EXPECT_LT(bounded, 1000);
    EXPECT_GT(bounded, 100);
    EXPECT_EQ(CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 2000, two, twoAmounts),
              CrrDividendPutTree(50, 50, 0.05, 0.3, 1, bounded, two, twoAmounts));
    // Twelve monthly dividends grow like steps^14.
    std::vector<double> monthly, monthlyAmounts;
    for (int i = 1; i <= 12; ++i) {
        monthly.push_back(i / 13.0);
        monthlyAmounts.push_back(0.2);
    }
    EXPECT_LT(BoundedDividendTreeSteps(100, 1, monthly, monthlyAmounts), 100);
    // Dividends on the first step of their sub-tree are walked, not recursed: a long schedule of them
    // neither exhausts the stack nor the budget.
    std::vector<double> crowded, crowdedAmounts;
    for (int i = 0; i < 100000; ++i) {
        crowded.push_back(i * 1e-7);
        crowdedAmounts.push_back(1e-5);
    }
    const double put = CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, crowded, crowdedAmounts);
    EXPECT_GT(put, CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.0}, {0.5}));
    EXPECT_LT(put, CrrDividendPutTree(50, 50, 0.05, 0.3, 1, 100, {0.0}, {1.5}));
}
