/*
 * Checks how StockSettingsData turns a settings request into per-expiration figures, and how
 * StockSettingsMap caps what all symbols hold together. applySettings keeps the request's parallel
 * lists of expirations, rates and dividends. It then builds one set of figures per distinct
 * expiration, reached through figuresAt: the dividend counts and the forwards of cash dividends
 * grown at rate1 from each dividend date to the expiration. The request helper builds packets at
 * NOW, and directFigures recomputes the figures from their definition so that a large request can
 * be checked against it. The map tests read each refusal's what, held, asked and cap fields, and
 * the totals the map reports afterwards.
 */
#include "models/StockSettingsData.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/WireWriter.h"

namespace {

using models::StockSettingsData;
using Packets::Incoming::StockSettingsPacket;

// Times are in milliseconds, so a forward uses (expiration − date) / DAY / 365 years; 265 days
// gives 265/365 of a year.
constexpr double DAY = 86400000.0;
constexpr double NOW = 1.4e12;

// Every expiration gets rate1 0.05f and rate2 0.07f, and every dividend an amount of 1.0, so a
// forward is just exp(years × 0.05f); kinds that are not given are padded with 0, which these
// tests treat as cash.
StockSettingsPacket request(std::vector<double> expirations, std::vector<double> dividendDates,
                            std::vector<std::int32_t> kinds = {}) {
    StockSettingsPacket p;
    p.time = NOW;
    p.symbol = "IBM";
    p.expirations = std::move(expirations);
    for (std::size_t i = 0; i < p.expirations.size(); ++i) {
        p.rates1.push_back(0.05f);
        p.rates2.push_back(0.07f);
    }
    // resize keeps the kinds list exactly as long as the dates list, padding with 0 or cutting
    // extras, so the three dividend lists stay parallel.
    kinds.resize(dividendDates.size(), 0);
    for (std::size_t i = 0; i < dividendDates.size(); ++i)
        p.dividendAmounts.push_back(1.0f);
    p.dividendDates = std::move(dividendDates);
    p.dividendTypes = std::move(kinds);
    return p;
}

// The figures of expiration e; a failure when it has none.
const models::ExpirationFigures& at(const StockSettingsData& s, double e) {
    // Returned when figuresAt gives null, so the failed EXPECT is reported and the caller reads
    // default figures instead of dereferencing null.
    static const models::ExpirationFigures none;
    const models::ExpirationFigures* found = s.figuresAt(e);
    EXPECT_NE(found, nullptr) << e;
    return found ? *found : none;
}

TEST(StockSettingsData, CashDividendForwardAtTheExpiration) {
    StockSettingsData s;
    const double e = NOW + 300 * DAY;
    // The dividend falls 35 days after NOW and 265 days before the expiration, so it is the only
    // one, and both the first forward and the sum equal its forward.
    const double d = e - 265 * DAY;
    s.applySettings(request({e}, {d}));

    // 1 × exp(265/365 × 0.05), the rate as the client's f32.
    EXPECT_NEAR(at(s, e).firstCashDividendForward, 1.0369683, 5e-8);
    EXPECT_NEAR(at(s, e).cashDividendForwardSum, 1.0369683, 5e-8);
    EXPECT_EQ(at(s, e).firstCashDividendDate, d);
    EXPECT_EQ(at(s, e).dividendCount, 1);
    EXPECT_EQ(at(s, e).cashDividendCount, 1);
    // Rates are kept as the double value of the client's f32, which is why exact equality with
    // static_cast<double>(0.05f) holds.
    EXPECT_EQ(at(s, e).rate1, static_cast<double>(0.05f));
    EXPECT_EQ(at(s, e).rate2, static_cast<double>(0.07f));
    EXPECT_TRUE(s.isStock);
}

TEST(StockSettingsData, DividendsCountOnlyStrictlyBetweenNowAndTheExpiration) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    StockSettingsData s;
    const double e = NOW + 100 * DAY;
    // NOW and e lie on the bounds and are excluded because both comparisons are strict; NaN fails
    // every comparison; NOW − DAY and e + DAY lie outside, so nothing counts.
    s.applySettings(request({e}, {NOW, e, nan, NOW - DAY, e + DAY}));
    EXPECT_EQ(at(s, e).dividendCount, 0);
    EXPECT_EQ(at(s, e).cashDividendCount, 0);
    EXPECT_EQ(at(s, e).cashDividendForwardSum, 0.0);
    // With no cash dividend the first date stays at 0.0 and the sum at 0.
    EXPECT_EQ(at(s, e).firstCashDividendDate, 0.0);
}

TEST(StockSettingsData, KindsElevenAndNinetyNineCountButAreNotCash) {
    StockSettingsData s;
    const double e = NOW + 100 * DAY;
    // Kinds 11 and 99 add to dividendCount only; kind 42 is the one cash dividend, 97 days before
    // the expiration, so the sum is exp(97/365 × 0.05f).
    s.applySettings(request({e}, {NOW + DAY, NOW + 2 * DAY, NOW + 3 * DAY}, {11, 99, 42}));
    EXPECT_EQ(at(s, e).dividendCount, 3);
    EXPECT_EQ(at(s, e).cashDividendCount, 1);
    EXPECT_EQ(at(s, e).firstCashDividendDate, NOW + 3 * DAY);
    EXPECT_NEAR(at(s, e).cashDividendForwardSum, std::exp(97.0 / 365 * 0.05f), 1e-12);
}

TEST(StockSettingsData, FirstCashDividendIsTheFirstInTheRequestNotTheEarliest) {
    StockSettingsData s;
    const double e = NOW + 100 * DAY;
    const double later = NOW + 50 * DAY;
    const double earlier = NOW + 10 * DAY;
    // The later date comes first in the list and is taken as the first cash dividend; its forward
    // covers 50 days and the earlier one's 90 days, and both enter the sum.
    s.applySettings(request({e}, {later, earlier}));
    EXPECT_EQ(at(s, e).firstCashDividendDate, later);
    EXPECT_NEAR(at(s, e).firstCashDividendForward, std::exp(50.0 / 365 * 0.05f), 1e-12);
    EXPECT_NEAR(at(s, e).cashDividendForwardSum, std::exp(50.0 / 365 * 0.05f) + std::exp(90.0 / 365 * 0.05f), 1e-12);
}

TEST(StockSettingsData, EqualExpirationsShareOneKeyWithTheLaterRates) {
    StockSettingsData s;
    // Indexes 0 and 2 share NOW + DAY: the lists keep all three entries, the figures hold two
    // keys, index 2's rate 0.03f is the one kept for the shared key, and that key is ordered ahead
    // of NOW + 2 × DAY.
    StockSettingsPacket p = request({NOW + DAY, NOW + 2 * DAY, NOW + DAY}, {});
    p.rates1 = {0.01f, 0.02f, 0.03f};
    s.applySettings(p);
    EXPECT_EQ(s.expirations.size(), 3u);
    EXPECT_EQ(s.figures.size(), 2u);
    EXPECT_EQ(at(s, NOW + DAY).rate1, static_cast<double>(0.03f));
    EXPECT_EQ(at(s, NOW + 2 * DAY).rate1, static_cast<double>(0.02f));
    EXPECT_EQ(s.figures.front().expiration, NOW + DAY);
}

TEST(StockSettingsData, RequestWithoutExpirationsKeepsTheEarlierMaps) {
    StockSettingsData s;
    const double e = NOW + 100 * DAY;
    s.applySettings(request({e}, {NOW + DAY}));
    // A second request with no expirations replaces the lists, so expirations and rates1 become
    // empty and the dividends are its two, yet the figures the first request built for e stay,
    // with their one dividend.
    StockSettingsPacket index = request({}, {NOW + 2 * DAY, NOW + 3 * DAY});
    index.symbol = "^SPX";
    s.applySettings(index);

    EXPECT_TRUE(s.expirations.empty());
    EXPECT_TRUE(s.rates1.empty());
    EXPECT_EQ(s.dividendDates.size(), 2u);
    EXPECT_FALSE(s.isStock);
    EXPECT_EQ(s.figures.size(), 1u);
    EXPECT_EQ(at(s, e).dividendCount, 1);
}

TEST(StockSettingsData, TruncatedRequestIsAppliedWithParallelVectors) {
    wiretest::WireWriter w;
    // A settings body with three expirations whose rate section ends after five f32 values: two
    // whole (rate1, rate2) pairs and half of a third.
    w.f64(NOW).str("IBM").u8(1).u32(3).f64(NOW + DAY).f64(NOW + 2 * DAY).f64(NOW + 3 * DAY);
    w.u32(1).f32(0.01f).f32(0.02f).f32(0.03f).f32(0.04f).f32(0.05f);
    Packets::RequestStream in(w.data());
    StockSettingsPacket p;
    Packets::Incoming::parseStockSettingsPacket(in, p);

    StockSettingsData s;
    // Only whole rate pairs are applied: the third expiration is dropped with its half pair, so
    // expirations, rates1 and rates2 stay the same length and the figures follow the two kept;
    // useUserInputs and ratesSource come from the head of the body.
    s.applySettings(std::move(p));
    EXPECT_EQ(s.expirations, std::vector<double>({NOW + DAY, NOW + 2 * DAY}));
    EXPECT_EQ(s.rates1, std::vector<float>({0.01f, 0.03f}));
    EXPECT_EQ(s.rates2, std::vector<float>({0.02f, 0.04f}));
    EXPECT_TRUE(s.useUserInputs);
    EXPECT_EQ(s.ratesSource, 1u);
    EXPECT_EQ(s.figures.size(), 2u);
    EXPECT_EQ(at(s, NOW + 2 * DAY).rate2, static_cast<double>(0.04f));
}

TEST(StockSettingsData, NaNExpirationWrittenDirectlyIsOrderedLast) {
    StockSettingsData s;
    // Writing the lists directly skips applySettings; updateDividendForwards(NOW) then builds the
    // figures from them, both NaN entries collapse into one set with the later rate 0.03f, and
    // that set is ordered after every number.
    s.expirations = {std::numeric_limits<double>::quiet_NaN(), NOW + DAY, std::numeric_limits<double>::quiet_NaN()};
    s.rates1 = {0.01f, 0.02f, 0.03f};
    s.rates2 = s.rates1;
    s.updateDividendForwards(NOW);
    ASSERT_EQ(s.figures.size(), 2u);
    EXPECT_EQ(s.figures.front().expiration, NOW + DAY);
    EXPECT_TRUE(std::isnan(s.figures.back().expiration));
    EXPECT_EQ(s.figures.back().rate1, static_cast<double>(0.03f));
    // figuresAt finds the NaN key, while NOW, which is no expiration, gives null.
    EXPECT_EQ(at(s, std::numeric_limits<double>::quiet_NaN()).rate1, static_cast<double>(0.03f));
    EXPECT_EQ(s.figuresAt(NOW), nullptr);
}

// The figures of one expiration straight from their definition, dividend by dividend in list order.
struct DirectFigures {
    // All start at zero; firstDate 0.0 also means that no cash dividend has been seen yet.
    double firstForward = 0.0, sum = 0.0, firstDate = 0.0;
    int dividends = 0, cash = 0;
};

// Counts a dividend only when it lies strictly between the request time and e, counts kinds 11 and
// 99 without a forward, and takes amount × exp(years × rate) for the rest; the first cash dividend
// is the first in list order.
DirectFigures directFigures(const StockSettingsPacket& p, double e, double rate) {
    DirectFigures f;
    for (std::size_t j = 0; j < p.dividendDates.size(); ++j) {
        const double d = p.dividendDates[j];
        if (!(d < e && p.time < d))
            continue;
        ++f.dividends;
        if (p.dividendTypes[j] == 11 || p.dividendTypes[j] == 99)
            continue;
        ++f.cash;
        const double forward = p.dividendAmounts[j] * std::exp((e - d) / DAY / 365 * rate);
        if (f.firstDate == 0.0) {
            f.firstForward = forward;
            f.firstDate = d;
        }
        f.sum += forward;
    }
    return f;
}

// 160000 expirations and as many dividends (5 MB on the wire) in no order, every expiration with a rate
// of its own, some of them far from usual rates: applied at once, with the figures of the definition.
TEST(StockSettingsData, LargeRequestIsAppliedQuicklyWithTheSameFigures) {
    constexpr std::size_t kCount = 160000;
    StockSettingsPacket p = request({}, {});
    for (std::size_t i = 0; i < kCount; ++i) {
        // 7919 and 104729 are primes that share no factor with 160000, so (i × m) % kCount visits
        // every value once: the expirations are distinct, DAY/16 apart and shuffled, and the
        // dividend dates likewise, shifted 500 steps so that some lie before NOW.
        p.expirations.push_back(NOW + static_cast<double>((i * 7919) % kCount) * DAY / 16);
        // Two of every three rates run from 0.15 down to about −0.05 (0.15 − 0.2 × 999/1000);
        // every third lies between 4.0 and 4.9.
        p.rates1.push_back(i % 3 ? 0.15f - 0.2f * static_cast<float>(i % 1000) / 1000 : 4.0f + 0.1f * (i % 10));
        p.rates2.push_back(0.07f);
        p.dividendDates.push_back(NOW + (static_cast<double>((i * 104729) % kCount) - 500.0) * DAY / 16);
        p.dividendAmounts.push_back(0.25f + static_cast<float>(i % 5));
        // Every seventh dividend is of kind 11, which counts but is not cash.
        p.dividendTypes.push_back(i % 7 == 0 ? 11 : 0);
    }
    StockSettingsData s;
    s.applySettings(p);

    ASSERT_EQ(s.figures.size(), kCount);
    // Samples 100 expirations (1601 × 99 < 160000 < 1601 × 100), each checked against the
    // definition using the rate the data stored for it.
    for (std::size_t i = 0; i < kCount; i += 1601) {
        const double e = p.expirations[i];
        const DirectFigures f = directFigures(p, e, at(s, e).rate1);
        SCOPED_TRACE(i);
        EXPECT_EQ(at(s, e).dividendCount, f.dividends);
        EXPECT_EQ(at(s, e).cashDividendCount, f.cash);
        EXPECT_EQ(at(s, e).firstCashDividendDate, f.firstDate);
        // The first forward must match exactly; the sum is compared within 1e-12 of its own size,
        // allowing for rounding in how the terms are accumulated.
        EXPECT_EQ(at(s, e).firstCashDividendForward, f.firstForward);
        EXPECT_NEAR(at(s, e).cashDividendForwardSum, f.sum, 1e-12 * std::abs(f.sum));
    }
}

TEST(StockSettingsData, DeliveryFormulasAreReplacedPerFormulaAndCopiesShareTheLock) {
    StockSettingsData s;
    // A second value for F1 replaces 100 with 150, and a second component list for F1 replaces the
    // first one whole.
    s.setDeliveryValue("F1", 100);
    s.setDeliveryValue("F1", 150);
    s.setDeliveryValue("F2", 100);
    s.setDeliveryComponents("F1", {{"XYZ", 100}});
    s.setDeliveryComponents("F1", {{"ABC", 50}, {"DEF", 25}});
    EXPECT_EQ(s.deliveryValues, (std::map<std::string, std::uint32_t>{{"F1", 150}, {"F2", 100}}));
    ASSERT_EQ(s.deliveryComponents.size(), 1u);
    EXPECT_EQ(s.deliveryComponents.at("F1"), Packets::Incoming::DeliveryComponentList({{"ABC", 50}, {"DEF", 25}}));

    // A copy's settingsMutex equals the original's, while a new object's differs, so copies of one
    // settings object lock together.
    const StockSettingsData copy = s;
    EXPECT_EQ(copy.settingsMutex, s.settingsMutex);
    EXPECT_NE(StockSettingsData().settingsMutex, s.settingsMutex);
}

namespace caps {

using models::StockSettingsMap;

// Settings of `symbol` with `expirations` expirations and `dividends` dividends.
StockSettingsPacket sized(const std::string& symbol, std::size_t expirations, std::size_t dividends) {
    // Expirations fall 1, 2, … days after NOW and dividends 0, 1, … days after NOW plus 1 ms, so
    // each lies strictly after the request time.
    std::vector<double> e, d;
    for (std::size_t i = 0; i < expirations; ++i)
        e.push_back(NOW + static_cast<double>(i + 1) * DAY);
    for (std::size_t i = 0; i < dividends; ++i)
        d.push_back(NOW + static_cast<double>(i) * DAY + 1.0);
    StockSettingsPacket p = request(std::move(e), std::move(d));
    p.symbol = symbol;
    return p;
}

// Past the symbol cap a new symbol is refused and nothing of it kept; known symbols still update.
TEST(StockSettingsMap, ANewSymbolPastTheSymbolCapIsRefusedWhole) {
    // The four caps, as these tests use them, are symbols, expirations plus dividends over all
    // symbols, delivery formulas and delivery components; an empty result means the request was
    // taken.
    StockSettingsMap map({2, 100, 10, 100});
    EXPECT_FALSE(map.applySettings(sized("A", 1, 1)));
    // A delivery formula for a new symbol also takes a symbol slot, so A and B fill the cap of
    // two.
    EXPECT_FALSE(map.setDeliveryFormula("B", "B1", 100, {{"X", 1.0}}));

    // With two symbols held, both C's settings and D's formula are refused, and neither symbol is
    // created.
    const auto refused = map.applySettings(sized("C", 1, 0));
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused->what, "symbols");
    EXPECT_EQ(refused->held, 2u);
    EXPECT_EQ(refused->cap, 2u);
    EXPECT_TRUE(map.setDeliveryFormula("D", "D1", 100, {}));
    EXPECT_EQ(map.find("C"), nullptr);
    EXPECT_EQ(map.find("D"), nullptr);
    EXPECT_EQ(map.symbols(), 2u);

    // B is already known, so its update is taken and keeps its delivery value; the entries now
    // count A's 1 + 1 and B's 3 + 2.
    EXPECT_FALSE(map.applySettings(sized("B", 3, 2)));
    ASSERT_NE(map.find("B"), nullptr);
    EXPECT_EQ(map.find("B")->expirations.size(), 3u);
    EXPECT_EQ(map.find("B")->deliveryValues.at("B1"), 100u);
    EXPECT_EQ(map.entries(), 2u + 5u);
}

// Expirations and dividends count together; a request that would pass the cap changes nothing, one
// that needs no more room than its symbol holds is taken, and a request without expirations still
// counts the figures it keeps.
TEST(StockSettingsMap, ExpirationsAndDividendsOverAllSymbolsAreCapped) {
    StockSettingsMap map({10, 10, 10, 100});
    // A holds 4 + 2 and B holds 2 + 2, which fills the cap of 10.
    EXPECT_FALSE(map.applySettings(sized("A", 4, 2)));
    EXPECT_FALSE(map.applySettings(sized("B", 2, 2)));
    EXPECT_EQ(map.entries(), 10u);

    // Asked is what the total would become: 10 − A's 6 + the new 7 = 11, which is over 10, so A
    // keeps its 4 expirations.
    const auto refused = map.applySettings(sized("A", 5, 2));
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused->what, "expirations and dividends");
    EXPECT_EQ(refused->held, 10u);
    EXPECT_EQ(refused->asked, 11u);
    EXPECT_EQ(refused->cap, 10u);
    EXPECT_EQ(map.find("A")->expirations.size(), 4u);
    // C asks for one more entry while 10 are held, and is refused without being created.
    EXPECT_TRUE(map.applySettings(sized("C", 0, 1)));
    EXPECT_EQ(map.find("C"), nullptr);

    EXPECT_FALSE(map.applySettings(sized("A", 2, 4)));  // as much room as before
    // With no expirations, A keeps the figures of its 2 earlier expirations, so it holds 2 + 1 = 3
    // and the total is 3 + B's 4 = 7.
    EXPECT_FALSE(map.applySettings(sized("A", 0, 1)));  // keeps the figures of its 2 expirations
    EXPECT_EQ(map.find("A")->figures.size(), 2u);
    EXPECT_EQ(map.entries(), 2u + 1u + 4u);
    // The 2 kept figures + 6 dividends + B's 4 = 12 > 10, so this is refused; with 4 dividends the
    // total is exactly 10 and is taken.
    EXPECT_TRUE(map.applySettings(sized("A", 0, 6)));
    EXPECT_FALSE(map.applySettings(sized("A", 0, 4)));
    EXPECT_EQ(map.entries(), 10u);
}

// Equal expirations share one set of figures, yet the request's lists keep every one of them: each
// counts against the cap, when it arrives and while it is held.
TEST(StockSettingsMap, RepeatedExpirationsEachCountAgainstTheCap) {
    StockSettingsMap map({10, 10, 10, 100});
    // Six copies of one expiration plus two dividends count as 8, though they make only one set of
    // figures.
    StockSettingsPacket repeated = request(std::vector<double>(6, NOW + DAY), {NOW + 1.0, NOW + 2.0});
    repeated.symbol = "A";
    EXPECT_FALSE(map.applySettings(repeated));
    ASSERT_NE(map.find("A"), nullptr);
    EXPECT_EQ(map.find("A")->expirations.size(), 6u);
    EXPECT_EQ(map.find("A")->figures.size(), 1u);
    EXPECT_EQ(map.entries(), 8u);

    StockSettingsPacket more = request(std::vector<double>(3, NOW + 2 * DAY), {});
    more.symbol = "B";
    // B's three expirations would make 8 + 3 = 11; cut to two, with its rates kept parallel, the
    // total is 10 and is taken.
    const auto refused = map.applySettings(more);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->asked, 11u);
    EXPECT_EQ(map.find("B"), nullptr);
    more.expirations.resize(2);
    more.rates1.resize(2);
    more.rates2.resize(2);
    EXPECT_FALSE(map.applySettings(more));
    EXPECT_EQ(map.entries(), 10u);

    // A known symbol's request grows its share by every repeated expiration too.
    repeated.expirations.push_back(NOW + DAY);
    repeated.rates1.push_back(0.05f);
    repeated.rates2.push_back(0.07f);
    // Seven copies of the expiration plus two dividends plus B's 2 would make 11, over 10, so A
    // stays at six.
    ASSERT_TRUE(map.applySettings(repeated));
    EXPECT_EQ(map.find("A")->expirations.size(), 6u);
    EXPECT_EQ(map.entries(), 10u);
}

// Formulas and their components over all symbols are capped; a known formula is replaced in place.
TEST(StockSettingsMap, DeliveryFormulasAndTheirComponentsAreCapped) {
    // With caps of 2 formulas and 3 components, A1's two components leave room for one more.
    StockSettingsMap map({10, 10, 2, 3});
    const Packets::Incoming::DeliveryComponentList two{{"X", 1.0}, {"Y", 2.0}};
    EXPECT_FALSE(map.setDeliveryFormula("A", "A1", 100, two));
    // B1's two components would make 4; the refusal creates no symbol B either.
    const auto components = map.setDeliveryFormula("B", "B1", 100, two);
    ASSERT_TRUE(components);
    EXPECT_STREQ(components->what, "delivery components");
    EXPECT_EQ(components->asked, 4u);
    EXPECT_EQ(map.find("B"), nullptr);

    // B1 with one component fills the component cap at 3 and the formula cap at 2, so a new A2 is
    // refused even without components.
    EXPECT_FALSE(map.setDeliveryFormula("B", "B1", 100, {{"Z", 1.0}}));
    const auto formulas = map.setDeliveryFormula("A", "A2", 100, {});
    ASSERT_TRUE(formulas);
    EXPECT_STREQ(formulas->what, "delivery formulas");
    EXPECT_EQ(map.find("A")->deliveryValues.count("A2"), 0u);

    // Replacing A1 swaps its two old components for two new ones, so the totals stay at 2 formulas
    // and 3 components.
    EXPECT_FALSE(map.setDeliveryFormula("A", "A1", 150, {{"Z", 3.0}, {"W", 4.0}}));
    EXPECT_EQ(map.find("A")->deliveryValues.at("A1"), 150u);
    EXPECT_EQ(map.find("A")->deliveryComponents.at("A1").size(), 2u);
    EXPECT_EQ(map.formulas(), 2u);
    EXPECT_EQ(map.components(), 3u);
}

}  // namespace caps

}  // namespace
