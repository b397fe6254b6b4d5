// Inputs an option reads from other records, arriving or moving after the option's quote: the
// option is recalculated on them. One processing thread and a wait for the queue to drain after
// each input make the published counts exact and the order of the calculations the feed's.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "brkCalcsLib/pricing/ReferenceFormulas.h"
#include "records/OptionGroup.h"
#include "support/Dates.h"

namespace enginetest {
namespace {

// The share of the forward by which a carry must move it before the group's options take it.
constexpr double kForwardTolerance = 1e-4;

FeedMessage PricedUnderlying(const std::string& symbol, double mid) {
    FeedMessage message = UnderlyingQuote(symbol, mid - 0.05, mid + 0.05);
    message.flag = 1;  // as the service marks it: no montage, so only the rules under test recalculate
    return message;
}

void Quote(int64_t id, double bid, double ask) { ProcessFeedMessage(OptionQuote(bid, ask), -1, id); }

double CarryUsed(int64_t id) {
    return CRecordRegistry::Instance().FindOptionByForeignId(id)->Snapshot().inputs.carry;
}

CBaseUnderlyingRecord* FindOrCreateUnderlying(const std::string& symbol) {
    CRecordRegistry& registry = CRecordRegistry::Instance();
    CBaseUnderlyingRecord* underlying = registry.FindUnderlyingRecord(symbol);
    return underlying ? underlying : registry.CreateBrkUnderlyingRecord(symbol, -1);
}

DeliveryComponent Component(double shares, const char* symbol) {
    DeliveryComponent component{};
    component.dShares = shares;
    std::memcpy(component.symbol, symbol, std::min(std::strlen(symbol), sizeof component.symbol));
    return component;
}

TEST_F(EngineTest, OptionsOnADeliverableArePricedOnceOnTheFirstPriceOfItsComponent) {
    StartThreads(1);
    const double sigma = 0.25, X = 100.0;
    // 100 shares of the component, at 90 or 100, after cash of 0 or 10 a share (per contract, 0 or 1,000).
    struct Row {
        const char* what;
        double cash, componentPrice;
    };
    const Row rows[] = {{"cash 0", 0.0, 100.0}, {"cash 10.00", 1000.0, 90.0}};
    int64_t id = 500;
    int n = 0;
    for (const Row& row : rows) {
        const std::string suffix(1, static_cast<char>('A' + n++));
        const std::string symbol = "DLV" + suffix, root = "DLR" + suffix, component = "CMP" + suffix;
        CRecordRegistry::Instance().AddRootMapping(symbol, root);
        LoadFlatCurve(symbol.c_str(), 0.0);
        const double S = row.cash * 0.01 + row.componentPrice;
        const FairPair pair{id, id + 1, PricingReference::BlackScholes(true, S, X, kYearsToJune, 0.0, 0.0, sigma),
                            PricingReference::BlackScholes(false, S, X, kYearsToJune, 0.0, 0.0, sigma), 0.02};
        const int64_t unquoted = id + 2;
        CRecordRegistry& registry = CRecordRegistry::Instance();
        ASSERT_NE(registry.CreateBrkOptionRecord(MakeKey(root, 2015, 6, 19, false, X), pair.callId, 1), nullptr);
        ASSERT_NE(registry.CreateBrkOptionRecord(MakeKey(root, 2015, 6, 19, true, X), pair.putId, 1), nullptr);
        ASSERT_NE(registry.CreateBrkOptionRecord(MakeKey(root, 2015, 6, 19, false, 105.0), unquoted, 1), nullptr);
        id += 3;
        CBaseUnderlyingRecord* holder = registry.FindUnderlyingRecord(symbol);
        ASSERT_NE(holder, nullptr);
        holder->SetDeliverable(root, row.cash, {Component(100.0, component.c_str())}, FindOrCreateUnderlying);

        pair.Quote(false);
        pair.Quote(true);
        WaitForQuiet();
        for (const int64_t quoted : {pair.callId, pair.putId}) {
            EXPECT_EQ(PublishedCount(quoted), 1) << row.what;
            EXPECT_NEAR(CRecordRegistry::Instance().FindOptionByForeignId(quoted)->Snapshot().inputs.S,
                        row.cash * 0.01, 1e-9)
                << row.what;
        }

        ProcessFeedMessage(PricedUnderlying(component, row.componentPrice), -1, 0);
        WaitForQuiet();
        for (const int64_t quoted : {pair.callId, pair.putId}) {
            const bool put = quoted == pair.putId;
            EXPECT_EQ(PublishedCount(quoted), 2) << row.what << (put ? " put" : " call");
            EXPECT_NEAR(CRecordRegistry::Instance().FindOptionByForeignId(quoted)->Snapshot().inputs.S, S, 1e-4)
                << row.what;
            EXPECT_NEAR(LastPublished(quoted).midIV, sigma, 1e-4) << row.what << (put ? " put" : " call");
            EXPECT_NEAR(LastPublished(quoted).theo, put ? pair.putPrice : pair.callPrice, 1e-3) << row.what;
        }
        EXPECT_EQ(PublishedCount(unquoted), 0) << row.what;

        // A later price is taken at the options' next quote, as the underlying's is.
        ProcessFeedMessage(PricedUnderlying(component, row.componentPrice + 1.0), -1, 0);
        WaitForQuiet();
        EXPECT_EQ(PublishedCount(pair.callId), 2) << row.what;
        EXPECT_EQ(PublishedCount(pair.putId), 2) << row.what;
    }
}

TEST_F(EngineTest, OptionsQuotedBeforeTheUnderlyingHadAPriceArePricedOnItWithoutAPairInTheGroup) {
    StartThreads(1);
    const double S = 42.5, sigma = 0.25;
    LoadFlatCurve("NPR", 0.0);
    std::vector<FairPair> calls;  // calls alone: no pair, so no carry to bring them up to date
    for (double X : {40.0, 45.0}) {
        const int64_t callId = static_cast<int64_t>(X);
        ASSERT_NE(Register(MakeKey("NPR", 2015, 6, 19, false, X), callId), nullptr);
        calls.push_back({callId, 0, PricingReference::BlackScholes(true, S, X, kYearsToJune, 0.0, 0.0, sigma), 0.0,
                         0.02});
    }
    for (const FairPair& call : calls)
        call.Quote(false);
    WaitForQuiet();
    ProcessFeedMessage(PricedUnderlying("NPR", S), -1, 1);
    WaitForQuiet();
    for (const FairPair& call : calls) {
        EXPECT_EQ(PublishedCount(call.callId), 2) << call.callId;
        EXPECT_NEAR(LastPublished(call.callId).theo, call.callPrice, 1e-3) << call.callId;
        EXPECT_NEAR(LastPublished(call.callId).midIV, sigma, 1e-4) << call.callId;
    }
}

TEST_F(EngineTest, AEuropeanOptionWithoutABidIsRecalculatedWhenItsPairIsQuoted) {
    StartThreads(1);
    const double r = 0.02, X = 1500.0, T = kYearsToJune;
    LoadFlatCurve("^SPX", r);
    CBaseOptionRecord* call = Register(MakeKey("SPX", 2015, 6, 19, false, X), 61);
    CBaseOptionRecord* put = Register(MakeKey("SPX", 2015, 6, 19, true, X), 62);
    ASSERT_TRUE(call && put && put->IsEuropean());
    // Deep out of the money: nobody bids for the put.
    Quote(62, 0.0, 0.10);
    WaitForQuiet();
    EXPECT_EQ(put->Snapshot().inputs.S, 0.0);  // alone, it has no underlying to price on
    Quote(61, 531.0, 533.0);
    WaitForQuiet();
    EXPECT_EQ(PublishedCount(62), 2);
    // Put-call parity, C - P = S - X e^(-rT), at the mids.
    EXPECT_NEAR(put->Snapshot().inputs.S, 532.0 - 0.05 + X * std::exp(-r * T), 1e-3);
}

// The dividends the host reports, whatever the dates asked.
std::vector<DividendEntry> g_hostDividends;

int HostDividends(const char*, const DllDate*, const DllDate*, DividendEntry* buffer, int capacity) {
    const int n = std::min(static_cast<int>(g_hostDividends.size()), capacity);
    std::copy_n(g_hostDividends.begin(), n, buffer);
    return n;
}

TEST_F(EngineTest, NewRatesDividendsAndUserRatesRecalculateTheQuotedOptions) {
    CalcDllSettings settings{};
    settings.pfResultCallback = &RecordResult;
    settings.pfDiviCallback = &HostDividends;
    CHostCallbacks::Instance().Install(settings);
    g_hostDividends.clear();
    StartThreads(1);
    LoadFlatCurve("NRD", 0.01);
    ProcessFeedMessage(PricedUnderlying("NRD", 100.0), -1, 1);
    const int64_t quoted[] = {111, 112};
    ASSERT_NE(Register(MakeKey("NRD", 2015, 6, 19, false, 100.0), 111), nullptr);
    ASSERT_NE(Register(MakeKey("NRD", 2015, 6, 19, true, 100.0), 112), nullptr);
    ASSERT_NE(Register(MakeKey("NRD", 2015, 6, 19, false, 105.0), 113), nullptr);
    Quote(111, 8.0, 8.2);
    Quote(112, 7.5, 7.7);
    WaitForQuiet();
    CBaseUnderlyingRecord* underlying = CRecordRegistry::Instance().FindUnderlyingRecord("NRD");
    ASSERT_NE(underlying, nullptr);
    auto inputs = [](int64_t id) { return CRecordRegistry::Instance().FindOptionByForeignId(id)->Snapshot().inputs; };

    // As the host sets a symbol's curve: the rate store first, then the underlying's groups.
    LoadFlatCurve("NRD", 0.04);
    underlying->MarkGroupsForRecalculation();
    WaitForQuiet();
    for (const int64_t id : quoted) {
        EXPECT_EQ(PublishedCount(id), 2) << id;
        EXPECT_EQ(inputs(id).r, 0.04) << id;
    }

    g_hostDividends = {DividendEntry{1.0, 0, Date(2015, 3, 2)}};
    underlying->RefreshDividends();
    WaitForQuiet();
    for (const int64_t id : quoted) {
        EXPECT_EQ(PublishedCount(id), 3) << id;
        EXPECT_EQ(inputs(id).dividendAmount, 1.0) << id;
    }

    // User rates on: the group's carry becomes the second rate.
    LoadFlatCurve("NRD", 0.04, 0.02);
    underlying->SetUseUserRates(true);
    WaitForQuiet();
    for (const int64_t id : quoted) {
        EXPECT_EQ(PublishedCount(id), 4) << id;
        EXPECT_EQ(inputs(id).carry, 0.02) << id;
    }
    // A second rate one basis point up moves the forward by less than the carry's tolerance: the
    // group's carry is the new rate all the same, since it is an input, not a tick of the quotes.
    LoadFlatCurve("NRD", 0.04, 0.0201);
    underlying->MarkGroupsForRecalculation();
    WaitForQuiet();
    for (const int64_t id : quoted)
        EXPECT_EQ(inputs(id).carry, 0.0201) << id;
    EXPECT_EQ(PublishedCount(113), 0);  // never quoted: nothing to publish
}

// The carry ln(F / S) / T of a forward F on S at no rate.
double ForwardCarry(double F, double S) { return std::log(F / S) / kYearsToJune; }

TEST_F(EngineTest, TicksWithinTheToleranceOfTheGroupsCarryCannotLeaveItsOptionsBehind) {
    StartThreads(1);
    const double S = 100.0;
    LoadFlatCurve("WLK", 0.0);
    ProcessFeedMessage(PricedUnderlying("WLK", S), -1, 1);
    struct Pair {
        double X;
        int64_t call, put;
    };
    const Pair pairs[] = {{95.0, 71, 72}, {100.0, 73, 74}, {105.0, 75, 76}};
    for (const Pair& p : pairs) {
        ASSERT_NE(Register(MakeKey("WLK", 2015, 6, 19, false, p.X), p.call), nullptr);
        ASSERT_NE(Register(MakeKey("WLK", 2015, 6, 19, true, p.X), p.put), nullptr);
    }
    // No rate: F = X + call mid - put mid. The 95 pair, alone at first, implies 99.5075; then the
    // closest mids, at 100, imply 99.5: 0.75e-4 of the forward apart, within the tolerance. The
    // at-the-money call's ticks take F to 99.515 and back, 1.5e-4 from 99.5 and 0.75e-4 from 99.5075.
    Quote(71, 5.4975, 5.5175);
    Quote(72, 0.99, 1.01);
    WaitForQuiet();
    Quote(73, 1.99, 2.01);
    Quote(74, 2.49, 2.51);
    Quote(75, 0.49, 0.51);
    Quote(76, 5.99, 6.01);
    WaitForQuiet();
    ASSERT_EQ(CRecordRegistry::Instance().FindOptionByForeignId(73)->m_pOptionGroup->Carry().atmOption,
              CRecordRegistry::Instance().FindOptionByForeignId(73));

    // After each tick, every option is on one carry, within the tolerance of the one the last quotes
    // imply: first back and forth, then up by 0.6e-4 of the forward at a time.
    std::vector<double> callMids;
    for (int tick = 1; tick <= 5; ++tick)
        callMids.push_back(tick % 2 ? 2.015 : 2.0);
    for (int tick = 1; tick <= 5; ++tick)
        callMids.push_back(2.0 + 0.006 * tick);
    int tick = 0;
    for (const double callMid : callMids) {
        ++tick;
        Quote(73, callMid - 0.01, callMid + 0.01);
        WaitForQuiet();
        const double implied = ForwardCarry(100.0 + callMid - 2.5, S);
        for (const Pair& p : pairs) {
            for (const int64_t option : {p.call, p.put}) {
                EXPECT_EQ(CarryUsed(option), CarryUsed(73)) << "tick " << tick << ", option " << option;
                EXPECT_LE(std::fabs(CarryUsed(option) - implied) * kYearsToJune, kForwardTolerance)
                    << "tick " << tick << ", option " << option;
            }
        }
    }
}

TEST_F(EngineTest, EuropeanOptionsOnUserRatesAreRecalculatedWhenTheCarryMoves) {
    StartThreads(1);
    CRecordRegistry::Instance().AddRootMapping("^UXR", "UXR");
    LoadFlatCurve("^UXR", 0.03, 0.01);
    const int64_t ids[] = {81, 82, 83, 84};
    ASSERT_NE(Register(MakeKey("UXR", 2015, 6, 19, false, 100.0), 81), nullptr);
    ASSERT_NE(Register(MakeKey("UXR", 2015, 6, 19, true, 100.0), 82), nullptr);
    ASSERT_NE(Register(MakeKey("UXR", 2015, 6, 19, false, 105.0), 83), nullptr);
    ASSERT_NE(Register(MakeKey("UXR", 2015, 6, 19, true, 105.0), 84), nullptr);
    CBaseUnderlyingRecord* index = CRecordRegistry::Instance().FindUnderlyingRecord("^UXR");
    ASSERT_TRUE(index && CRecordRegistry::Instance().FindOptionByForeignId(81)->IsEuropean());
    index->SetUseUserRates(true);
    Quote(81, 3.0, 3.2);
    Quote(82, 2.0, 2.2);
    Quote(83, 1.0, 1.2);
    Quote(84, 5.0, 5.2);
    WaitForQuiet();
    for (const int64_t id : ids)
        EXPECT_NEAR(CarryUsed(id), 0.01, 1e-12) << id;  // the second rate

    // The second rate moves; the at-the-money call's next calculation finds it.
    LoadFlatCurve("^UXR", 0.03, 0.02);
    std::vector<int> before;
    for (const int64_t id : ids)
        before.push_back(PublishedCount(id));
    Quote(81, 3.0, 3.2);
    WaitForQuiet();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(PublishedCount(ids[i]), before[i] + 1) << ids[i];
        EXPECT_NEAR(CarryUsed(ids[i]), 0.02, 1e-12) << ids[i];
    }
}

TEST_F(EngineTest, ADividendCarryThatMovesRecalculatesTheGroup) {
    StartThreads(1);
    const double r = 0.05, T = kYearsToJune, D = 1.5, t = 0.2;
    LoadFlatCurve("DVC", r);
    ProcessFeedMessage(PricedUnderlying("DVC", 100.0), -1, 1);
    const int64_t ids[] = {91, 92, 93, 94};
    ASSERT_NE(Register(MakeKey("DVC", 2015, 6, 19, false, 100.0), 91), nullptr);
    ASSERT_NE(Register(MakeKey("DVC", 2015, 6, 19, true, 100.0), 92), nullptr);
    ASSERT_NE(Register(MakeKey("DVC", 2015, 6, 19, false, 105.0), 93), nullptr);
    ASSERT_NE(Register(MakeKey("DVC", 2015, 6, 19, true, 105.0), 94), nullptr);
    CRecordRegistry::Instance().FindOptionByForeignId(91)->m_pOptionGroup->SetDividends(ScheduleOf({D}, {t}));
    // One dividend D at t, grown from then to expiry, comes off the grown stock.
    auto dividendCarry = [&](double S) { return std::log((S * std::exp(r * T) - D * std::exp(r * (T - t))) / S) / T; };
    Quote(91, 5.0, 5.2);
    Quote(92, 4.0, 4.2);
    Quote(93, 3.0, 3.2);
    Quote(94, 7.0, 7.2);
    WaitForQuiet();
    for (const int64_t id : ids)
        EXPECT_NEAR(CarryUsed(id), dividendCarry(100.0), 1e-9) << id;

    // The stock falls to 95; the at-the-money call, quoted again, takes it, and with it the dividend's
    // carry moves by 8e-4 of the forward.
    ProcessFeedMessage(PricedUnderlying("DVC", 95.0), -1, 1);
    WaitForQuiet();
    std::vector<int> before;
    for (const int64_t id : ids)
        before.push_back(PublishedCount(id));
    Quote(91, 5.0, 5.2);
    WaitForQuiet();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(PublishedCount(ids[i]), before[i] + 1) << ids[i];
        EXPECT_NEAR(CarryUsed(ids[i]), dividendCarry(95.0), 1e-9) << ids[i];
    }
}

TEST_F(EngineTest, ADeliverableAtTheMoneyWithoutAValueRecalculatesTheGroupOnTheRate) {
    StartThreads(1);
    const double r = 0.05;
    LoadFlatCurve("DFB", r);
    ProcessFeedMessage(PricedUnderlying("DFB", 101.0), -1, 1);
    CRecordRegistry& registry = CRecordRegistry::Instance();
    // The 100 pair delivers the stock; the 105 pair a deliverable that has no value.
    ASSERT_NE(registry.CreateBrkOptionRecord(MakeKey("DFB", 2015, 3, 27, false, 100.0), 101, 0), nullptr);
    ASSERT_NE(registry.CreateBrkOptionRecord(MakeKey("DFB", 2015, 3, 27, true, 100.0), 102, 0), nullptr);
    ASSERT_NE(registry.CreateBrkOptionRecord(MakeKey("DFB", 2015, 3, 27, false, 105.0), 103, 1), nullptr);
    ASSERT_NE(registry.CreateBrkOptionRecord(MakeKey("DFB", 2015, 3, 27, true, 105.0), 104, 1), nullptr);
    // One dividend of 0.09: the 100 call's carry comes from it, below the rate.
    registry.FindOptionByForeignId(101)->m_pOptionGroup->SetDividends(ScheduleOf({0.09}, {0.1}));
    Quote(101, 2.6, 2.8);
    Quote(102, 2.5, 2.7);
    WaitForQuiet();
    std::vector<int> before;
    for (const int64_t id : {101, 102}) {
        EXPECT_LT(CarryUsed(id), r - 1e-3) << id;
        before.push_back(PublishedCount(id));
    }

    // Close to a dividend of more than 0.08, with the stock above the closest mids' strike (101 over
    // 100) and under 2.5 months to go, the at-the-money pair moves up to 105, which quotes well.
    // That deliverable has no value: the carry falls back to the rate, and the 100 pair takes it.
    Quote(103, 0.9, 1.1);
    Quote(104, 4.9, 5.1);
    WaitForQuiet();
    ASSERT_EQ(registry.FindOptionByForeignId(101)->m_pOptionGroup->Carry().atmOption,
              registry.FindOptionByForeignId(103));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(PublishedCount(101 + i), before[i] + 1) << 101 + i;
        EXPECT_EQ(CarryUsed(101 + i), r) << 101 + i;
    }
}

}  // namespace
}  // namespace enginetest
