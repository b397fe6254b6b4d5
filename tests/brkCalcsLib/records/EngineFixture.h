// A library engine with processing threads and a recording result callback, reset per test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brkCalcsLib.h"
#include "calendar/GroupDividends.h"
#include "calendar/TapeClock.h"
#include "rates/RateStore.h"
#include "records/FeedProcessing.h"
#include "records/HostCallbacks.h"
#include "records/OptionRecord.h"
#include "records/RecordProcessor.h"
#include "records/RecordRegistry.h"
#include "records/UnderlyingRecord.h"

namespace enginetest {

// Years from the fixture's tape time, 2015-01-12 10:00, to a 2015-06-19 expiry at 16:00.
constexpr double kYearsToJune = (158.0 + 6.0 / 24.0) / 365.0;

// One curve point from 2015-01-01: every expiry of the symbol reads this rate and second rate.
inline void LoadFlatCurve(const char* symbol, double rate, double secondRate = 0.0) {
    // SetYieldCurve takes a pointer and a count, here the one point; the trailing {} leaves its
    // last field value-initialised.
    const YieldCurvePoint point{rate, secondRate, DllDate{2015, 1, 1}, {}};
    CRateStore::Instance().SetYieldCurve(symbol, &point, 1);
}

// A group's dividends as its fetch leaves them when every one falls before the expiry.
inline SGroupDividends ScheduleOf(const std::vector<double>& amounts, const std::vector<double>& times) {
    SGroupDividends dividends;
    // The to-expiry lists equal the full lists because every dividend is taken to fall before
    // expiry.
    dividends.m_divAmounts = dividends.m_divToExpiryAmounts = amounts;
    dividends.m_divTimes = dividends.m_divToExpiryTimes = times;
    dividends.m_divCount = static_cast<int>(amounts.size());
    // The total adds up the amounts, e.g. 0.5 and 0.25 add 0.75.
    for (double amount : amounts)
        dividends.m_divTotal += amount;
    return dividends;
}

// Everything the result callback records, guarded by mutex; changed wakes WaitForResults after
// each result.
struct ResultLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int64_t, OptionResult> lastOption;  // by foreign id
    // Results published per foreign id, used to show quotes folding into fewer runs.
    std::map<int64_t, int> optionCount;
    std::vector<int> kinds;
    std::vector<ExpirySummary> summaries;
    // Count of results of every kind.
    int total = 0;

    // Called from SetUp and between rounds so one test's results do not carry into the next.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        lastOption.clear();
        optionCount.clear();
        kinds.clear();
        summaries.clear();
        total = 0;
    }
};

inline ResultLog& results() {
    // One log for the whole process: the callback is a plain function pointer and cannot reach a
    // fixture.
    static ResultLog log;
    return log;
}

// Installed as pfResultCallback; low and high are the two 32-bit halves of the foreign id.
inline void RecordResult(const void* data, int kind, int, int low, int high) {
    // Each half goes through uint32_t so a negative low is not sign-extended over the high half;
    // high 0, low 42 gives 42, high 1, low 0 gives 4294967296.
    const int64_t id = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                            static_cast<uint32_t>(low));
    ResultLog& log = results();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.kinds.push_back(kind);
    if (kind == eResultOption) {
        // operator[] creates the entry first, then the raw OptionResult bytes are copied over it.
        std::memcpy(&log.lastOption[id], data, sizeof(OptionResult));
        ++log.optionCount[id];
    } else if (kind == eResultExpirySummary) {
        ExpirySummary summary;
        std::memcpy(&summary, data, sizeof summary);
        log.summaries.push_back(summary);
    }
    ++log.total;
    // Notifies under the lock after every result so a waiting predicate sees the updated log.
    log.changed.notify_all();
}

// Waits until `done` holds, at most ten seconds.
template <class Predicate>
bool WaitForResults(Predicate done) {
    ResultLog& log = results();
    std::unique_lock<std::mutex> lock(log.mutex);
    // The predicate is checked under the mutex before the first wait and after each wake; false
    // means ten seconds passed with it still false.
    return log.changed.wait_for(lock, std::chrono::seconds(10), [&] { return done(log); });
}

// Waits until no result has arrived for a while: the queues have drained.
inline void WaitForQuiet() {
    // Starts at -1 so the first pass never returns; the loop sleeps at least twice and returns
    // once a whole 200 ms passes with no new result.
    int seen = -1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lock(results().mutex);
        if (results().total == seen)
            return;
        seen = results().total;
    }
}

inline OptionKey MakeKey(const std::string& root, int year, int month, int day, bool put, double strike) {
    OptionKey key{};
    // A root as long as the field is copied without a terminator; shorter roots stay terminated by
    // the zero-initialised key.
    std::memcpy(key.root, root.data(), std::min<std::size_t>(root.size(), sizeof key.root));
    key.year = static_cast<uint8_t>(year - 2000);
    // Calls take letters from A and puts from M, one per month: a June call is F, a June put R.
    key.monthCode = static_cast<char>((put ? 'M' : 'A') + month - 1);
    key.day = static_cast<uint8_t>(day);
    // Strike in thousandths, rounded to nearest: 50.0 becomes 50000, 10.25 becomes 10250.
    key.strike = static_cast<uint32_t>(strike * 1000.0 + 0.5);
    return key;
}

inline FeedMessage UnderlyingQuote(const std::string& symbol, double bid, double ask, uint32_t time = 100000000) {
    FeedMessage message{};
    // Differs from OptionQuote's type only in the top three bits, 2 here and 4 there.
    message.type = static_cast<uint8_t>((2 << 5) | 2);
    message.time = time;
    // At most size - 1 bytes, so the zeroed message always keeps a terminator.
    std::memcpy(message.key, symbol.data(), std::min<std::size_t>(symbol.size(), sizeof message.key - 1));
    // Prices travel as float, which is why tests compare with float-rounded values.
    message.bid = static_cast<float>(bid);
    message.ask = static_cast<float>(ask);
    return message;
}

// No key: the option is chosen by the foreign id passed to ProcessFeedMessage.
inline FeedMessage OptionQuote(double bid, double ask, uint32_t time = 100000000) {
    FeedMessage message{};
    message.type = static_cast<uint8_t>((4 << 5) | 2);
    message.time = time;
    message.bid = static_cast<float>(bid);
    message.ask = static_cast<float>(ask);
    return message;
}

inline int PublishedCount(int64_t id) {
    std::lock_guard<std::mutex> lock(results().mutex);
    const auto found = results().optionCount.find(id);
    // 0 when the id has never published.
    return found == results().optionCount.end() ? 0 : found->second;
}

inline OptionResult LastPublished(int64_t id) {
    std::lock_guard<std::mutex> lock(results().mutex);
    // at() throws std::out_of_range if the id has never published.
    return results().lastOption.at(id);
}

// A call and a put at one strike, quoted at their Black-Scholes values (carry = rate) with a spread
// of 2 x halfSpread.
struct FairPair {
    int64_t callId, putId;
    double callPrice, putPrice, halfSpread;

    // Quotes one side at its price plus or minus halfSpread, under that side's id.
    void Quote(bool put) const {
        const double price = put ? putPrice : callPrice;
        ProcessFeedMessage(OptionQuote(price - halfSpread, price + halfSpread), -1, put ? putId : callId);
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records left by an earlier test are released before the log is cleared, then
        // RecordResult is installed.
        CRecordRegistry::Instance().ReleaseAllRecords();
        results().clear();
        CalcDllSettings settings{};
        settings.pfResultCallback = &RecordResult;
        CHostCallbacks::Instance().Install(settings);
        // A fixed tape time, so expiries convert to the same year fractions in every test, as
        // kYearsToJune assumes.
        CTapeClock::Instance().ResetToDate(DllDate{2015, 1, 12});
        CTapeClock::Instance().SetTimeOfDay(10, 0, 0, 0);
    }

    void TearDown() override {
        // Threads stop before the records are released, and callbacks are removed last.
        CRecordProcessor::Instance().Threads().Terminate();
        CRecordRegistry::Instance().ReleaseAllRecords();
        CHostCallbacks::Instance().Clear();
    }

    // n may be 0, which starts no workers.
    void StartThreads(unsigned n) { CRecordProcessor::Instance().Threads().Start(n); }

    CBaseOptionRecord* Register(const OptionKey& key, int64_t foreignId) {
        // Tests assert the result is not nullptr before using the record.
        return CRecordRegistry::Instance().CreateBrkOptionRecord(key, foreignId, 0);
    }
};

}  // namespace enginetest
