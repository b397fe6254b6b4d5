/*
 * Drives the calculations library through its loaded handle: the exact set of exported names, the
 * threads its settings start, quotes turning into results across a stop and restart, time to
 * expiration, stateless pricing and greeks, refusal of bad arguments, and a log shared with the
 * host. Results reach the test only through OnResult, which stores them in g_received under its
 * mutex; tests clear that store, then poll it with WaitFor. Every stateful test brackets its calls
 * with Initalize and DeInitalize on the one Library() object, so each test starts from a stopped
 * library.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "LoadedLibrary.h"
#include "Logging/Log.h"
#include "support/FeedRecords.h"
#include "support/TempDir.h"
#include "support/ThreadCount.h"

namespace {

// Spelled exactly as the library exports them. The list is checked in both directions against the
// library's dynamic symbols.
const char* const kExports[] = {
    "InitalizeDll", "DeInitalizeDll", "BriskoDllInitLogger", "BriskoDllSetGlobalDate", "BriskoDllProcessMessage",
    "BriskoDllRegisterOption", "BriskoDllRequestOptionCalcInputs", "BriskoDllGetOptionInputs",
    "BriskoDllGetUnderlyingData", "BriskoDllSetYieldCurve", "BriskoDllUseUserRates", "BriskoDllRefreshDividends",
    "BriskoDllSetOptionDelivery", "BriskoDllAddRoot2SymbolMapping", "BriskoDllSetStockSettings",
    "BriskoDllSetOptionExpiryTypes", "BriskoDllGetOptionsIdGroupedByExpiry", "BriskoDllCalcWeightedTimeToExpiration",
    "BriskoDllCalcCalendarTimeToExpiration", "BriskoDllCalcTheoPrice", "BriskoDllCalcGreeks", "BriskoDllGlobalCalcIV",
    "BriskoDllCalcTheoPriceHrr", "BriskoDllCleanUpRecords", "BriskoDllPurgeProcessingQueues",
    "BriskoDllTerminateThreads", "BriskoDllDumpStock"};

// Shared between the library's callback threads and the test, and always read or written under its
// mutex. The calls field counts every callback, whatever its kind.
struct Received {
    std::mutex mutex;
    std::map<int64_t, OptionResult> options;
    int calls = 0;
} g_received;

// Rebuilds the 64-bit host id from its two halves, with the low half taken as unsigned: high 0 and
// low 501 give 501; high 1 and low 0 give 4294967296. Only option results are stored, copied byte
// for byte.
void OnResult(const void* data, int kind, int, int low, int high) {
    std::lock_guard<std::mutex> lock(g_received.mutex);
    ++g_received.calls;
    if (kind == eResultOption) {
        const int64_t id = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                                static_cast<uint32_t>(low));
        std::memcpy(&g_received.options[id], data, sizeof(OptionResult));
    }
}

CalcDllSettings Settings(unsigned threads) {
    CalcDllSettings settings = EngineSettings(threads);
    settings.pfResultCallback = &OnResult;
    return settings;
}

// The call and the put share the underlying, expiry and strike 42.5, and differ only in the letter
// passed.
OptionKey SpyKey(bool put) {
    return OptionKeyOf("SPY", put ? 'M' : 'A', 16, 42.5);
}

// Registers a call and a put on SPY, quotes the underlying and both options, and waits for their results.
void QuoteSpyAndExpectResults(LoadedLibrary& lib) {
    {
        std::lock_guard<std::mutex> lock(g_received.mutex);
        // Cleared so that results left from an earlier round cannot satisfy the wait below.
        g_received.options.clear();
    }
    const OptionKey call = SpyKey(false);
    // 501 and 502 are host ids; they come back as the result ids in OnResult.
    ASSERT_GE(lib.RegisterOption(&call, 501, 0), 0);
    const OptionKey put = SpyKey(true);
    ASSERT_GE(lib.RegisterOption(&put, 502, 0), 0);
    const FeedMessage underlying = QuoteMessage(2, "SPY", 42.45f, 42.55f);
    lib.ProcessMessage(&underlying, -1, 1);
    const FeedMessage callQuote = QuoteMessage(4, nullptr, 0.60f, 0.64f);
    // The third argument names the registered option the quote belongs to.
    lib.ProcessMessage(&callQuote, -1, 501);
    const FeedMessage putQuote = QuoteMessage(4, nullptr, 0.58f, 0.62f);
    lib.ProcessMessage(&putQuote, -1, 502);
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> lock(g_received.mutex);
        return g_received.options.count(501) && g_received.options.count(502);
    }));
    std::lock_guard<std::mutex> lock(g_received.mutex);
    EXPECT_GT(g_received.options[501].theo, 0.0);
    EXPECT_GT(g_received.options[502].theo, 0.0);
    EXPECT_GT(g_received.options[501].midIV, 0.0);
}

TEST(LibraryExports, ExactlyTheLibraryFunctionsAreExported) {
    LoadedLibrary& lib = Library();
    for (const char* name : kExports)
        EXPECT_NE(platform::GetProcAddress(lib.handle, name), nullptr) << name;

    // Defined dynamic symbols only. An extra export makes the set comparison fail just as a
    // missing one does.
    const std::string command = std::string("nm -D --defined-only ") + BRKCALCSLIB_PATH;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        // Lines that do not split into three fields add no name.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            exported.insert(name);
    }
    // A nonzero status means nm failed, and the symbol set read from it cannot be trusted.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(exported, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

TEST(LibraryExports, ThreadCountsFollowTheSettings) {
    LoadedLibrary& lib = Library();
    // A sanitizer starts its helper thread with the first thread of the process: let that happen first.
    std::thread([] {}).join();
    const std::set<std::string> before = testsupport::threadIds();
    lib.Initalize(nullptr);
    // Default settings start two threads. A request for 40 below yields 16, so the count is
    // capped. The threads end after DeInitalize, but only eventually, hence the polling.
    EXPECT_EQ(testsupport::threadsStartedSince(before), 2u);
    lib.DeInitalize();
    EXPECT_TRUE(WaitFor([&] { return testsupport::threadsStartedSince(before) == 0; }));

    CalcDllSettings many = Settings(40);
    lib.Initalize(&many);
    EXPECT_EQ(testsupport::threadsStartedSince(before), 16u);
    lib.DeInitalize();
    EXPECT_TRUE(WaitFor([&] { return testsupport::threadsStartedSince(before) == 0; }));
}

TEST(LibraryExports, QuotesReachTheHostAsResultsAcrossARestart) {
    LoadedLibrary& lib = Library();
    // Two rounds show that a restart after DeInitalize still delivers results.
    for (int round = 0; round < 2; ++round) {
        CalcDllSettings settings = Settings(4);
        lib.Initalize(&settings);
        QuoteSpyAndExpectResults(lib);

        OptionCalcInputs inputs{};
        const OptionKey call = SpyKey(false);
        const int id = lib.RegisterOption(&call, 501, 0);  // registered already: its internal id
        EXPECT_EQ(lib.RequestOptionCalcInputs(id, &inputs), id);
        EXPECT_DOUBLE_EQ(inputs.strike, 42.5);
        // 42.5 is the mid of the 42.45 bid and the 42.55 ask quoted for the underlying.
        EXPECT_NEAR(inputs.underlyingPrice, 42.5, 1e-6);

        double bid = 0, ask = 0, last = -1;
        lib.GetUnderlyingData("SPY", &bid, &ask, &last);
        EXPECT_NEAR(bid, 42.45, 1e-5);
        // Only quotes were sent, so there is no last trade price.
        EXPECT_EQ(last, 0.0);

        OptionIdsByExpiry ids;
        ASSERT_TRUE(lib.GetOptionsIdGroupedByExpiry("SPY", &ids));
        ASSERT_EQ(ids.size(), 1u);
        // Both options share one expiry, so they sit under one key, in registration order.
        EXPECT_EQ(ids.begin()->second, (std::vector<int64_t>{501, 502}));

        lib.DeInitalize();
        // After the stop nothing is processed, not even the feed time.
        const FeedMessage late = QuoteMessage(2, "SPY", 43.0f, 43.1f);
        lib.ProcessMessage(&late, -1, 1);
        lib.GetUnderlyingData("SPY", &bid, &ask, &last);
        // After the stop, GetUnderlyingData returns 0 even though a new quote was sent.
        EXPECT_EQ(bid, 0.0) << round;
    }
}

TEST(LibraryExports, TimeToExpirationIsCalendarTime) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    LoadedLibrary& lib = Library();
    CalcDllSettings settings = Settings(0);
    lib.Initalize(&settings);
    const OptionKey call = SpyKey(false);
    ASSERT_GE(lib.RegisterOption(&call, 601, 0), 0);

    const double dayBefore = 1421337600.0;  // 2015-01-15 16:00:00 UTC
    EXPECT_NEAR(lib.CalendarTime(601, &dayBefore), 1.0 / 365.0, 1e-12);
    EXPECT_NEAR(lib.WeightedTime(601, &dayBefore), 1.0 / 365.0, 1e-12);
    const double dayAfter = dayBefore + 2 * 86400.0;
    // Calendar time runs on past expiry: two days later is one day after it, -1/365. Weighted time
    // stops at 0.
    EXPECT_NEAR(lib.CalendarTime(601, &dayAfter), -1.0 / 365.0, 1e-12);
    EXPECT_EQ(lib.WeightedTime(601, &dayAfter), 0.0);

    // NaN, infinity, a negative time and a far-future time all give 0.
    const double refused[] = {std::nan(""), INFINITY, -1.0, 4.0e10};
    for (double time : refused)
        EXPECT_EQ(lib.CalendarTime(601, &time), 0.0) << time;
    EXPECT_EQ(lib.CalendarTime(601, nullptr), 0.0);
    // 999 was never registered, so the result is 0.
    EXPECT_EQ(lib.CalendarTime(999, &dayBefore), 0.0);
    lib.DeInitalize();
}

TEST(LibraryExports, StatelessPricingMatchesPublishedValues) {
    LoadedLibrary& lib = Library();
    // Hull: S 42, X 40, r = b = 0.10, sigma 0.20, T 0.5.
    const double S = 42, X = 40, T = 0.5, r = 0.1, b = 0.1, sigma = 0.2;
    const std::vector<double> none;
    // The two prices agree with put-call parity: 4.7594 - 0.8086 = 3.9508 = 42 - 40 e^(-0.05).
    EXPECT_NEAR(lib.CalcTheoPrice(0, 1, 0, 'c', &S, &X, &T, &r, &b, &sigma, &none, &none), 4.7594, 5e-5);
    EXPECT_NEAR(lib.CalcTheoPrice(0, 1, 0, 'p', &S, &X, &T, &r, &b, &sigma, nullptr, nullptr), 0.8086, 5e-5);
    // A null spot gives 0 instead of a price.
    EXPECT_EQ(lib.CalcTheoPrice(0, 1, 0, 'c', nullptr, &X, &T, &r, &b, &sigma, &none, &none), 0.0);

    double vega = 0, theta = 0, rho = 0, delta = 0, gamma = 0;
    lib.CalcGreeks('e', 0, 'c', &S, &r, &b, &T, &sigma, &X, 0, &none, &none, &vega, &theta, &rho, &delta, &gamma);
    // Hull's d1 = 0.7693 and d2 = 0.6278: N(d1) = 0.77913, n(d1) = 0.29676, N(d2) = 0.73495.
    EXPECT_NEAR(delta, 77.91, 0.01);  // N(d1) x 100
    // (-S n(d1) sigma / (2 sqrt T) - r X e^(-rT) N(d2)) / 365 x 100 = (-1.76265 - 2.79644) / 365 x 100
    EXPECT_NEAR(theta, -1.24907, 1e-4);
    EXPECT_NEAR(vega, 8.8134, 1e-3);    // S sqrt(T) n(d1)
    EXPECT_NEAR(gamma, 4.99627, 1e-4);  // n(d1) / (S sigma sqrt T) x 100
    // Worked out: 40 x 0.5 x 0.951229 x 0.73495 = 13.982.
    EXPECT_NEAR(rho, 13.9820, 1e-3);    // X T e^(-rT) N(d2)

    double iv = 0.0;
    // Inverting the call price 4.7594 gives back sigma 0.20; 0 means success. With a null output
    // the call returns 1.
    EXPECT_EQ(lib.GlobalCalcIV(&iv, 'c', &none, &none, S, X, T, r, b, 4.7594, 0, 0.3, 100, 0), 0);
    EXPECT_NEAR(iv, 0.20, 1e-4);
    EXPECT_EQ(lib.GlobalCalcIV(nullptr, 'c', &none, &none, S, X, T, r, b, 4.7594, 0, 0.3, 100, 0), 1);
    // A tree with an absurd number of steps is bounded, not run for minutes.
    EXPECT_EQ(lib.GlobalCalcIV(&iv, 'p', &none, &none, S, X, T, r, b, 0.8086, 1, 0.3, 2000000000, 0), 0);
    EXPECT_GT(iv, 0.0);
}

TEST(LibraryExports, BadArgumentsAreRefusedQuietly) {
    LoadedLibrary& lib = Library();
    lib.Initalize(nullptr);
    // Each bad argument gives -1, zeros or nothing at all, and never stops the test.
    EXPECT_EQ(lib.RegisterOption(nullptr, 1, 0), -1);
    lib.ProcessMessage(nullptr, -1, 1);
    OptionCalcInputs inputs{};
    EXPECT_EQ(lib.RequestOptionCalcInputs(-5, &inputs), -1);
    EXPECT_EQ(lib.RequestOptionCalcInputs(0, nullptr), -1);
    double bid = 1, ask = 1, last = 1;
    lib.GetUnderlyingData("NOPE", &bid, &ask, &last);
    EXPECT_EQ(bid + ask + last, 0.0);
    lib.GetUnderlyingData(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lib.SetYieldCurve(nullptr, nullptr, 5), 0);
    const YieldCurvePoint point{0.01, 0.02, DllDate{2015, 1, 1}, {}};
    EXPECT_EQ(lib.SetYieldCurve("SPY", &point, -1), 0);
    EXPECT_FALSE(lib.GetOptionsIdGroupedByExpiry(nullptr, nullptr));
    lib.GetOptionInputs(12345, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    lib.DeInitalize();
}

// Host and library log through the same pattern, yet each line must appear only once in the single
// file.
TEST(LibraryExports, HostAndLibraryWriteEachLineOnce) {
    LoadedLibrary& lib = Library();
    testsupport::TempDir dir;
    const std::string pattern = dir.str() + "/Logs/Shared%Y-%b-%d.log";
    Logging::initLogging(pattern);
    lib.InitLogger(pattern.c_str());
    LOG_SEV(info) << "host line";
    lib.PurgeProcessingQueues();

    const auto files = testsupport::filesIn(dir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    const auto lines = testsupport::readLines(files[0]);
    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count(": host line"), 1);
    // PurgeProcessingQueues logs its own export name, which proves the library's line reached the
    // shared file.
    EXPECT_EQ(count(": BriskoDllPurgeProcessingQueues"), 1);
}

}  // namespace
