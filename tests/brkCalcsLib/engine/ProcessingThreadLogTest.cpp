// A line a processing thread logs for each record it calculates cannot flood the log: the records of
// one burst share one request log budget, and the burst's end says how many lines were left out.
#include "engine/ProcessingThreadPool.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "Logging/Log.h"
#include "Logging/RequestLog.h"
#include "support/TempDir.h"

namespace {

// Reads lines only when there is exactly one log file, and returns an empty vector otherwise. A
// second log file therefore makes the waits below fail instead of letting lines be missed.
std::vector<std::string> logLines(const testsupport::TempDir& dir) {
    const auto files = testsupport::filesIn(dir.path() / "Logs");
    return files.size() == 1 ? testsupport::readLines(files[0]) : std::vector<std::string>();
}

// Polls every 10 ms for up to 30 seconds. After the deadline it checks once more, so a condition
// met at the very end still counts.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(ProcessingThreadLog, ABurstOfRecordsWritesAtMostItsBudget) {
    const testsupport::TempDir dir;
    Logging::initLogging(dir.str() + "/Logs/Burst%Y-%b-%d.log");
    CProcessingThreadPool pool;
    // A single thread runs every posted task in order, so one blocked task holds back all the ones
    // queued after it.
    ASSERT_EQ(pool.Start(1), 1u);

    // Every record is queued before the first runs: one burst.
    constexpr int kRecords = 20000;
    const std::string message(100, 'r');
    std::promise<void> queued;
    std::shared_future<void> allQueued = queued.get_future().share();
    std::atomic<int> calculated{0};
    // This first task blocks until all 20000 records are queued. The thread then runs them back to
    // back as a single burst.
    ASSERT_TRUE(pool.PostRoundRobin([allQueued] { allQueued.wait(); }));
    for (int i = 0; i < kRecords; ++i)
        ASSERT_TRUE(pool.PostRoundRobin([&] {
            LOG_SEV(info) << message;
            ++calculated;
        }));
    queued.set_value();
    ASSERT_TRUE(waitUntil([&] { return calculated.load() == kRecords; }));
    // Captures, in order, the number of lines left out, the bytes the request wrote and its
    // budget.
    const std::regex leftOut(R"(\[warning\] .*: processing thread: (\d+) log lines left out, the request had written (\d+) bytes of its (\d+)$)");
    // The summary is written when the burst ends, so the wait is for it to be the last line of the
    // file.
    ASSERT_TRUE(waitUntil([&] {
        const auto lines = logLines(dir);
        return !lines.empty() && std::regex_search(lines.back(), leftOut);
    }));
    // The next burst has a whole budget.
    const std::string next(100, 'n');
    // These 100 lines come after the summary and must all be written, which shows the budget
    // started again.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(pool.PostRoundRobin([&] {
            LOG_SEV(info) << next;
            ++calculated;
        }));
    ASSERT_TRUE(waitUntil([&] { return calculated.load() == kRecords + 100; }));
    pool.Terminate();

    const auto lines = logLines(dir);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(next) != std::string::npos; }),
              100);
    std::size_t written = 0, bytes = 0;
    for (const auto& line : lines) {
        if (line.find(message) != std::string::npos) {
            ++written;
            // The +1 counts each line's newline, so bytes matches the file's size for these lines.
            bytes += line.size() + 1;
        }
    }
    std::smatch match;
    std::size_t summaries = 0;
    for (const auto& line : lines) {
        std::smatch found;
        if (std::regex_search(line, found, leftOut)) {
            match = found;
            ++summaries;
        }
    }
    ASSERT_EQ(summaries, 1u);
    EXPECT_EQ(std::stoul(match[3]), Logging::RequestLog::kBudgetBytes);
    // Every record logs exactly one line, so the lines left out are the records minus the lines
    // written.
    EXPECT_EQ(std::stoul(match[1]), kRecords - written);
    EXPECT_EQ(std::stoul(match[2]), bytes);
    // The line that crosses the budget is still written, so the total can go over by at most one
    // line. With lines of L bytes, bytes is at most kBudgetBytes + L.
    EXPECT_LE(bytes, Logging::RequestLog::kBudgetBytes + bytes / written);
    EXPECT_GE(bytes, Logging::RequestLog::kBudgetBytes);
}

}  // namespace
