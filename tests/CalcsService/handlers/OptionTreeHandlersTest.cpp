// BUILD_OPTION_TREE and its v3: what reaches the library, where reading stops, and the log lines.
#include "handlers/OptionTreeHandlers.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "HandlerFixture.h"
#include "HandlerTestSupport.h"
#include "handlers/UnderlyingHandlers.h"
#include "models/Calculations.h"
#include "models/RequestStop.h"
#include "support/WireWriter.h"

namespace {

using bridgetest::localMs;
using handlertest::anyContains;
using handlertest::run;
using wiretest::WireWriter;

struct Registered {
    char monthCode;
    std::int64_t id;
    std::uint32_t strike;
    bool operator==(const Registered& o) const {
        return monthCode == o.monthCode && id == o.id && strike == o.strike;
    }
};
// Filled by the registration hooks in call order, so the expected vectors below also check that
// each call is registered before its put.
std::vector<Registered> g_registered;
int g_settingsApplied = 0;

// Hook for the fake's registerOption; it ignores the delivery mode argument and returns the
// running count of registrations.
int RecordOption(const OptionKey* key, std::int64_t id, int) {
    g_registered.push_back({key->monthCode, id, key->strike});
    return static_cast<int>(g_registered.size());
}
// Counts refreshDividends calls: zero for a symbol without stored settings, one for a symbol with
// them.
void RecordRefresh(const char*) { ++g_settingsApplied; }

class OptionTree : public handlertest::HandlersWithFake {
protected:
    // The globals outlive each test, so they are cleared before the hooks are pointed at the
    // recorders.
    void SetUp() override {
        HandlersWithFake::SetUp();
        g_registered.clear();
        g_settingsApplied = 0;
        fake().hooks.registerOption = &RecordOption;
        fake().hooks.refreshDividends = &RecordRefresh;
    }
    // The head: date, symbol, root, expiration count.
    static WireWriter head(const std::string& symbol, std::int32_t expirations) {
        WireWriter w;
        // The date is local milliseconds for 2024-03-01; the expiration count bounds how many
        // expiration records the handler tries to read.
        w.f64(localMs(2024, 3, 1)).str(symbol).str("ROOT").i32(expirations);
        return w;
    }
    // Month is zero-based here: month 11 with day 31 is accepted, while month 12 is refused in the
    // table test below.
    static void expiration(WireWriter& w, std::uint16_t year, std::uint8_t month, std::uint8_t day, std::int32_t n) {
        w.u16(year).u8(month).u8(day).i32(n);
    }
    // Each strike carries a call id and a put id, so it gives two registrations; 'A' is the
    // delivery mode byte.
    static void strike(WireWriter& w, std::int32_t call, std::int32_t put, float strike) {
        w.i32(call).i32(put).f32(strike).u8('A');
    }
    Handlers::BuildOptionsTreeHandler m_handler;
};

// Month 0 registers the call under 'A' and the put under 'M'. The year-0 expiration ends reading,
// so strike 60 is never registered, while the summary still reports the header's 2 expirations and
// the 2 strikes read.
TEST_F(OptionTree, RegistersCallBeforePutAndStopsAtAnExpirationOfYearZero) {
    WireWriter w = head("TREE1", 2);
    expiration(w, 2030, 0, 17, 2);
    strike(w, 1, 2, 50.0f);
    strike(w, 3, 4, 55.5f);
    expiration(w, 0, 1, 20, 1);
    strike(w, 5, 6, 60.0f);
    // An empty result means the handler sends no reply bytes.
    EXPECT_TRUE(run(m_handler, w.data()).empty());

    const std::vector<Registered> expected = {{'A', 1, 50000}, {'M', 2, 50000}, {'A', 3, 55500}, {'M', 4, 55500}};
    EXPECT_EQ(g_registered, expected);
    const auto lines = logged();
    EXPECT_TRUE(anyContains(lines, "error: invalid data (expiry) skip packet, expiryYear: 0, expiryDay:20"));
    EXPECT_TRUE(anyContains(lines, "info: TREE1,ROOT, expirations:2, options:2"));
    EXPECT_EQ(g_settingsApplied, 0);  // the symbol has no settings
}

TEST_F(OptionTree, AppliesTheSymbolsSettingsWhenItHasAny) {
    Packets::Incoming::StockSettingsPacket settings;
    settings.symbol = "TREE2";
    ASSERT_FALSE(CalculationsSingleton::get_mutable_instance().settings().applySettings(settings));
    WireWriter w = head("TREE2", 1);
    expiration(w, 2030, 5, 1, 1);
    strike(w, 7, 8, 10.0f);
    run(m_handler, w.data());
    EXPECT_EQ(g_registered.size(), 2u);
    EXPECT_EQ(g_settingsApplied, 1);
}

// A put id of 0 makes the second strike invalid and ends the whole tree, so only strike 50's pair
// is registered. The summary reports 0 expirations and counts the 3 strikes announced.
TEST_F(OptionTree, AnInvalidOptionStopsTheTreeAndReportsNoExpirations) {
    WireWriter w = head("TREE3", 1);
    expiration(w, 2030, 0, 17, 3);
    strike(w, 1, 2, 50.0f);
    strike(w, 3, 0, 55.0f);
    strike(w, 5, 6, 60.0f);
    run(m_handler, w.data());
    EXPECT_EQ(g_registered.size(), 2u);
    const auto lines = logged();
    EXPECT_TRUE(anyContains(lines, "error: invalid data (option) skip packet; callId:3, putId:0, strike:55"));
    EXPECT_TRUE(anyContains(lines, "info: TREE3,ROOT, expirations:0, options:3"));
}

// 5000 strikes in one expiration give 5000 × 2 = 10000 registrations. An announced count of 5001
// is refused from the count alone, so the strike that follows it is never read.
TEST_F(OptionTree, AcceptsFiveThousandStrikesAndRefusesMoreBeforeReadingAny) {
    WireWriter w = head("TREE4", 2);
    expiration(w, 2031, 11, 31, 5000);
    for (int i = 1; i <= 5000; ++i)
        strike(w, 2 * i, 2 * i + 1, static_cast<float>(i));
    expiration(w, 2032, 0, 1, 5001);
    strike(w, 1, 2, 1.0f);
    run(m_handler, w.data());
    EXPECT_EQ(g_registered.size(), 10000u);
    EXPECT_TRUE(anyContains(logged(), "invalid data (expiry) skip packet, expiryYear: 2032, expiryDay:1, "
                                      "optionsInExpiryCount:5001"));
}

// A tree of 60,000 strikes over twelve full expirations is registered whole.
TEST_F(OptionTree, RegistersATreeOfSixtyThousandStrikesWhole) {
    // Twelve expirations of 5000 strikes hold 60000 strikes; two ids each gives 120000
    // registrations, and the ids run from 1 to 120000 without repeats.
    WireWriter w = head("TREE8", 12);
    std::int32_t id = 0;
    for (std::uint8_t month = 0; month < 12; ++month) {
        expiration(w, 2031, month, 1, 5000);
        for (int i = 1; i <= 5000; ++i, id += 2)
            strike(w, id + 1, id + 2, static_cast<float>(i));
    }
    run(m_handler, w.data());
    EXPECT_EQ(g_registered.size(), 120000u);
    EXPECT_TRUE(anyContains(logged(), "info: TREE8,ROOT, expirations:12, options:60000"));
}

// The session's stop flag, set by the tenth registration as a stop arriving mid-tree would be.
std::atomic<int> g_treeStopping{0};
// The tenth call sees 9 recorded entries, sets the flag, and still records itself. That call is
// the put of the fifth strike, which is why exactly 10 registrations remain.
int registerThenStop(const OptionKey* key, std::int64_t id, int mode) {
    if (g_registered.size() == 9)
        g_treeStopping = 1;
    return RecordOption(key, id, mode);
}

// Registration gives way at the next record once its session stops: a tree is a loop whose length
// the client sets, and the library's cost for each record grows with the tree.
TEST_F(OptionTree, GivesWayAtTheNextRecordOnceItsSessionStops) {
    WireWriter w = head("TREE9", 2);
    for (std::uint8_t month = 0; month < 2; ++month) {
        expiration(w, 2031, month, 1, 100);
        for (int i = 1; i <= 100; ++i)
            strike(w, 1000 * month + 2 * i, 1000 * month + 2 * i + 1, static_cast<float>(i));
    }
    fake().hooks.registerOption = &registerThenStop;
    g_treeStopping = 0;
    // The flag pointer and the default budget form the request. StopScope binds it to this thread
    // only while the inner block runs, so the handler's checks can see the stop.
    models::RequestBudget request(&g_treeStopping, models::REQUEST_CPU_BUDGET);
    {
        const models::StopScope scope(&request);
        run(m_handler, w.data());
    }
    EXPECT_EQ(g_registered.size(), 10u);  // the pair being registered when the flag was set ends
    EXPECT_FALSE(anyContains(logged(), "TREE9,ROOT, expirations:"));
}

// The header promises 1000 expirations, but the body holds one. The next expiration read past the
// end comes out as year 0, day 0 and is refused.
TEST_F(OptionTree, StopsAtTheEndOfTheBodyWhateverTheCountsSay) {
    WireWriter w = head("TREE5", 1000);
    expiration(w, 2030, 0, 17, 1);
    strike(w, 1, 2, 50.0f);
    run(m_handler, w.data());
    EXPECT_EQ(g_registered.size(), 2u);
    EXPECT_TRUE(anyContains(logged(), "invalid data (expiry) skip packet, expiryYear: 0, expiryDay:0"));

    // A strike cut short before its delivery mode is not registered with a made-up one.
    WireWriter cut = head("TREE5", 1);
    expiration(cut, 2030, 0, 17, 2);
    strike(cut, 1, 2, 50.0f);
    // The third strike ends before its mode byte, so its ids and strike appear in the error line
    // but it is not registered.
    cut.i32(3).i32(4).f32(55.0f);
    g_registered.clear();
    run(m_handler, cut.data());
    EXPECT_EQ(g_registered.size(), 2u);
    EXPECT_TRUE(anyContains(logged(), "invalid data (option) skip packet; callId:3, putId:4, strike:55"));
}

TEST_F(OptionTree, DatesAndStrikesTheKeyCannotHoldAreInvalid) {
    struct Case {
        std::uint16_t year;
        std::uint8_t month, day;
        float strike;
        const char* line;
    };
    // Month 12, day 32, year 1999 and year 2256 are dates the key cannot hold; a NaN strike and a
    // negative strike are refused as options.
    const Case cases[] = {
        {2030, 12, 1, 10.0f, "invalid data (expiry)"},
        {2030, 0, 32, 10.0f, "invalid data (expiry)"},
        {1999, 0, 1, 10.0f, "invalid data (expiry)"},
        {2256, 0, 1, 10.0f, "invalid data (expiry)"},
        {2030, 0, 1, std::numeric_limits<float>::quiet_NaN(), "invalid data (option)"},
        {2030, 0, 1, -5.0f, "invalid data (option)"},
    };
    for (const Case& c : cases) {
        WireWriter w = head("TREE6", 1);
        expiration(w, c.year, c.month, c.day, 1);
        strike(w, 1, 2, c.strike);
        g_registered.clear();
        run(m_handler, w.data());
        EXPECT_TRUE(g_registered.empty()) << c.year << "/" << int(c.month) << "/" << int(c.day) << " " << c.strike;
        EXPECT_TRUE(anyContains(logged(), c.line)) << c.line;
    }
}

TEST_F(OptionTree, TheV3TreeCarries64BitIds) {
    Handlers::v3::BuildOptionsTreeHandler handler;
    WireWriter w = head("TREE7", 1);
    expiration(w, 2030, 2, 15, 1);
    // v3 reads 64-bit call and put ids. Month 2 maps to 'C' for the call and 'O' for the put, and
    // 25.0f becomes 25000.
    w.i64(0x100000001LL).i64(-0x100000002LL).f32(25.0f).u8('P');
    run(handler, w.data());
    const std::vector<Registered> expected = {{'C', 0x100000001LL, 25000}, {'O', -0x100000002LL, 25000}};
    EXPECT_EQ(g_registered, expected);
}

TEST_F(OptionTree, ADateWithoutALocalDateRegistersNothing) {
    WireWriter w;
    // A NaN date has no local date. The handler stops with the fatal line and registers nothing.
    w.f64(std::nan("")).str("TREE8").str("ROOT").i32(1);
    expiration(w, 2030, 0, 17, 1);
    strike(w, 1, 2, 50.0f);
    run(m_handler, w.data());
    EXPECT_TRUE(g_registered.empty());
    EXPECT_TRUE(anyContains(logged(), "fatal: cauth unknown exception, SEH?"));
}

}  // namespace
