/*
 * Exercises the record engine with worker threads through the EngineTest fixture. Feed messages
 * enter through ProcessFeedMessage and are processed on CRecordProcessor's threads, and results
 * return through the host result callback into the shared result log. The tests check that queued
 * quotes fold into one run while the last quote still wins, and that a quoted chain settles on one
 * group carry. They also check that ReleaseAllRecords stops further results with thousands queued,
 * that a throwing record leaves its thread running, that threads restart, that a result callback
 * cannot release records, and that without threads nothing is processed.
 */
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "brkCalcsLib/pricing/ReferenceFormulas.h"

namespace enginetest {
namespace {

TEST_F(EngineTest, LastPublishedResultReflectsTheLastQuote) {
    StartThreads(4);
    const int64_t id = 42;
    CBaseOptionRecord* option = Register(MakeKey("ONE", 2015, 6, 19, false, 50.0), id);
    ASSERT_NE(option, nullptr);
    // The feed flag keeps the underlying's montage from recalculating the option behind the test's back.
    FeedMessage underlying = UnderlyingQuote("ONE", 49.95, 50.05);
    underlying.flag = 1;
    ProcessFeedMessage(underlying, -1, 1);
    double bid = 0.0, ask = 0.0;
    for (int i = 0; i < 1000; ++i) {
        bid = 2.0 + 0.002 * i;
        ask = bid + 0.1;
        // Each quote replaces the previous one; after WaitForQuiet the snapshot must hold the
        // last, bid 2 + 0.002 x 999 = 3.998 and ask 4.098.
        ProcessFeedMessage(OptionQuote(bid, ask), -1, id);
    }
    WaitForQuiet();
    const SOptionSnapshot snapshot = option->Snapshot();
    // The feed carries bid and ask as float, so the expected mid is built from the float-rounded
    // last quote.
    EXPECT_NEAR(snapshot.inputs.midPrice, (double(float(bid)) + double(float(ask))) * 0.5, 1e-12);
    std::lock_guard<std::mutex> lock(results().mutex);
    const OptionResult& published = results().lastOption.at(id);
    // Exact equality: the callback's copy and the record's snapshot must come from the same run;
    // holding the results mutex keeps the callback from writing meanwhile.
    EXPECT_EQ(published.midIV, snapshot.results.midIV);
    EXPECT_EQ(published.bidIV, snapshot.results.bidIV);
    EXPECT_EQ(published.theo, snapshot.results.theo);
    // Quotes that arrive while a run is queued fold into it.
    EXPECT_LT(results().optionCount.at(id), 1000);
}

// A chain quoted in one burst while four threads calculate it, then its at-the-money call ticking a
// cent up and down, each tick moving the forward 99.6 by just over 1e-4 of itself. However the
// calculations interleave with the feed, once the queues drain every option is on the group's
// carry, and that carry is within that share of the forward the last quotes imply.
TEST_F(EngineTest, AChainAndItsAtTheMoneyTicksEndOnTheCarryOfTheLastQuotes) {
    StartThreads(4);
    const double S = 100.0, F = 99.6, sigma = 0.3, T = kYearsToJune;
    auto cents = [](double price) { return std::round(price * 100.0) / 100.0; };
    for (int run = 0; run < 5; ++run) {
        // A fresh symbol per run, TCKA to TCKE, so no run sees an earlier run's records.
        const std::string symbol = "TCK" + std::string(1, static_cast<char>('A' + run));
        LoadFlatCurve(symbol.c_str(), 0.0);
        FeedMessage underlying = UnderlyingQuote(symbol, S - 0.05, S + 0.05);
        underlying.flag = 1;
        ProcessFeedMessage(underlying, -1, 1);
        std::vector<int64_t> ids;
        std::vector<double> mids;
        int64_t atmCall = 0;
        double atmCallMid = 0.0, atmPutMid = 0.0;
        for (int k = 0; k < 25; ++k) {
            const double X = 88.0 + k;
            // No rate: the Black value on the forward; the put from parity, both to the cent.
            const double call = cents(PricingReference::BlackScholes(true, F, X, T, 0.0, 0.0, sigma));
            // With no rate, parity gives C - P = F - X, so the put is the call less the forward's
            // intrinsic value.
            const double put = cents(call - (F - X));
            for (bool isPut : {false, true}) {
                // Calls get 1000 x (run + 1) + 2k and puts one more, so no two runs share an id;
                // run 0, k 12 gives call 1012 and put 1013.
                const int64_t id = 1000 * (run + 1) + 2 * k + (isPut ? 1 : 0);
                ASSERT_NE(Register(MakeKey(symbol, 2015, 6, 19, isPut, X), id), nullptr);
                ids.push_back(id);
                mids.push_back(isPut ? put : call);
            }
            if (X == 100.0) {
                // The call was pushed just before the put, so it sits second from the end when X
                // is 100 (k 12).
                atmCall = ids[ids.size() - 2];
                atmCallMid = call;
                atmPutMid = put;
            }
        }
        for (std::size_t i = 0; i < ids.size(); ++i)
            ProcessFeedMessage(OptionQuote(mids[i] - 0.01, mids[i] + 0.01), -1, ids[i]);
        double callBid = 0.0, callAsk = 0.0;
        for (int tick = 1; tick <= 41; ++tick) {
            // Odd ticks add a cent; tick 41 is odd, so the last call mid is atmCallMid + 0.01.
            const double mid = atmCallMid + (tick % 2 ? 0.01 : 0.0);
            callBid = mid - 0.01;
            callAsk = mid + 0.01;
            ProcessFeedMessage(OptionQuote(callBid, callAsk), -1, atmCall);
        }
        WaitForQuiet();
        // The forward of the last quotes as the library read them, in single precision.
        const double putBid = static_cast<float>(atmPutMid - 0.01), putAsk = static_cast<float>(atmPutMid + 0.01);
        // Parity at zero rate: forward = X + C - P with X 100.
        const double forward = 100.0 + (static_cast<float>(callBid) + static_cast<float>(callAsk)) * 0.5 -
                               (putBid + putAsk) * 0.5;
        // The carry b for which S e^(bT) equals that forward.
        const double implied = std::log(forward / S) / T;
        const double groupCarry = CRecordRegistry::Instance().FindOptionByForeignId(atmCall)->Snapshot().inputs.carry;
        // Multiplying by T turns the carry gap into the log gap of the forwards, about their
        // relative difference; the extra 1e-9 allows for rounding.
        EXPECT_LE(std::fabs(groupCarry - implied) * T, 1e-4 + 1e-9) << symbol;
        for (const int64_t id : ids)
            EXPECT_EQ(CRecordRegistry::Instance().FindOptionByForeignId(id)->Snapshot().inputs.carry, groupCarry)
                << symbol << ' ' << id;
    }
}

TEST_F(EngineTest, CleanUpWithThousandsQueuedFreesSafelyAndSilencesTheQueue) {
    StartThreads(4);
    const int options = 3000;
    for (int i = 0; i < options; ++i)
        ASSERT_NE(Register(MakeKey("CLN", 2015, 1 + i % 6, 15 + i % 6, i % 2 == 1, 10.0 + i / 12), i + 1), nullptr);
    ProcessFeedMessage(UnderlyingQuote("CLN", 20.0, 20.1), -1, 1);
    for (int i = 0; i < options; ++i)
        ProcessFeedMessage(OptionQuote(1.0, 1.1), -1, i + 1);

    // Released while the threads still have quotes queued; the total is read right after.
    CRecordRegistry::Instance().ReleaseAllRecords();
    int afterRelease;
    {
        std::lock_guard<std::mutex> lock(results().mutex);
        afterRelease = results().total;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> lock(results().mutex);
    // No result arrives in the 300 ms after the release, so no queued record publishes once
    // released.
    EXPECT_EQ(results().total, afterRelease);
    // Fewer results than options shows the release came before the queue drained.
    EXPECT_LT(afterRelease, options);
}

class ThrowingRecord : public IRecord {
public:
    void Process(int) override { throw std::runtime_error("broken record"); }
};

class CountingRecord : public IRecord {
public:
    void Process(int) override { ++processed; }
    std::atomic<int> processed{0};
};

TEST_F(EngineTest, ARecordThatThrowsDoesNotStopItsThread) {
    StartThreads(1);
    ThrowingRecord broken;
    CountingRecord healthy;
    // Posted ahead of the healthy record on the single thread, whose counter later shows that
    // thread still running.
    ASSERT_TRUE(CRecordProcessor::Instance().Post(&broken));
    ASSERT_TRUE(CRecordProcessor::Instance().Post(&healthy));
    // Polls up to 2 s (200 x 10 ms) for the count to move.
    for (int i = 0; i < 200 && healthy.processed == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(healthy.processed, 1);
    // The broken record can be processed again, too.
    ASSERT_TRUE(CRecordProcessor::Instance().Post(&broken));
    ASSERT_TRUE(CRecordProcessor::Instance().Post(&healthy));
    for (int i = 0; i < 200 && healthy.processed == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(healthy.processed, 2);
    // Stopped here, before the records on the stack go out of scope.
    CRecordProcessor::Instance().Threads().Terminate();
}

TEST_F(EngineTest, StopReleaseAndStartAgainProcessesRecordsAgain) {
    // The second round checks that processing starts again after Terminate and ReleaseAllRecords.
    for (int round = 0; round < 2; ++round) {
        StartThreads(3);
        ASSERT_NE(Register(MakeKey("RST", 2015, 6, 19, false, 30.0), 11), nullptr);
        ProcessFeedMessage(UnderlyingQuote("RST", 30.0, 30.1), -1, 1);
        ProcessFeedMessage(OptionQuote(2.0, 2.2), -1, 11);
        ASSERT_TRUE(WaitForResults([](ResultLog& log) { return log.optionCount.count(11) > 0; })) << round;
        CRecordProcessor::Instance().Threads().Terminate();
        CRecordRegistry::Instance().ReleaseAllRecords();
        // Clears the log so the second round's wait sees only its own result.
        results().clear();
    }
}

std::atomic<int> g_releasesRefused{0};

void ReleaseFromCallback(const void*, int, int, int, int) {
    // ReleaseAllRecords returns false when it refuses; each refusal from inside a result callback
    // is counted.
    if (!CRecordRegistry::Instance().ReleaseAllRecords())
        ++g_releasesRefused;
}

TEST_F(EngineTest, AResultCallbackCannotReleaseTheRecordsUnderItself) {
    CalcDllSettings settings{};
    settings.pfResultCallback = &ReleaseFromCallback;
    // Replaces the fixture's RecordResult, so this test's results never reach the log.
    CHostCallbacks::Instance().Install(settings);
    StartThreads(1);
    CBaseOptionRecord* option = Register(MakeKey("CBK", 2015, 6, 19, false, 30.0), 11);
    ASSERT_NE(option, nullptr);
    ProcessFeedMessage(UnderlyingQuote("CBK", 30.0, 30.1), -1, 1);
    ProcessFeedMessage(OptionQuote(2.0, 2.2), -1, 11);
    // Polls up to 5 s for a refused release.
    for (int i = 0; i < 500 && g_releasesRefused == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(g_releasesRefused, 0);
    // The records are all still there.
    EXPECT_EQ(CRecordRegistry::Instance().FindOptionByForeignId(11), option);
}

TEST_F(EngineTest, WithoutThreadsNothingIsProcessed) {
    StartThreads(0);
    ASSERT_NE(Register(MakeKey("NTH", 2015, 6, 19, false, 30.0), 11), nullptr);
    ProcessFeedMessage(UnderlyingQuote("NTH", 30.0, 30.1), -1, 1);
    ProcessFeedMessage(OptionQuote(2.0, 2.2), -1, 11);
    // A fixed wait: with nothing to wait for, 100 ms gives any stray processing time to publish.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(results().mutex);
    EXPECT_EQ(results().total, 0);
}

}  // namespace
}  // namespace enginetest
