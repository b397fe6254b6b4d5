// A request's log budget: what its threads write stops at the budget, and the request's end says what
// was left out.
#include "Logging/RequestLog.h"

#include <regex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Logging/Log.h"
#include "support/TempDir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every line written here: a 100-character message behind the line's prefix.
const std::string kMessage(100, 'm');

// One log file for the program: every file sink a process has charges the request that writes to it.
const testsupport::TempDir& logFolder() {
    static const testsupport::TempDir folder;
    return folder;
}

class RequestLogTest : public ::testing::Test {
protected:
    RequestLogTest() {
        Logging::initLogging(logFolder().str() + "/Logs/Budget%Y-%b-%d.log");
        m_before = allLines().size();
    }

    static std::vector<std::string> allLines() {
        const auto files = testsupport::filesIn(logFolder().path() / "Logs");
        return files.size() == 1 ? testsupport::readLines(files[0]) : std::vector<std::string>();
    }
    // The lines this test wrote.
    std::vector<std::string> lines() const {
        const auto all = allLines();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_before, all.size())),
                                        all.end());
    }
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const auto& line : lines())
            total += line.size() + 1;
        return total;
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::string& part) {
        std::size_t n = 0;
        for (const auto& line : lines)
            n += line.find(part) != std::string::npos;
        return n;
    }

    std::size_t m_before = 0;
};

TEST_F(RequestLogTest, ARequestWritesUpToItsBudgetThenOneLineSaysHowManyWereLeftOut) {
    std::size_t lineBytes = 0;
    {
        const Logging::RequestLog request("FLOOD", 2000);
        LOG_SEV(warning) << kMessage;
        lineBytes = bytes();
        for (int i = 0; i < 99; ++i)
            LOG_SEV(warning) << kMessage;
        // What no file takes costs nothing.
        LOG_SEV(debug) << kMessage;
        EXPECT_LE(bytes(), 2000 + lineBytes);
        EXPECT_GT(bytes(), 2000u);
    }
    const auto written = lines();
    const std::size_t kept = count(written, kMessage);
    EXPECT_EQ(kept, (2000 + lineBytes - 1) / lineBytes);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(written.back(), match,
                                  std::regex(R"(\[warning\] .*: FLOOD: (\d+) log lines left out, the request had written (\d+) bytes of its 2000$)")))
        << written.back();
    EXPECT_EQ(std::stoul(match[1]), 100 - kept);
    EXPECT_EQ(std::stoul(match[2]), kept * lineBytes);

    // Outside a request nothing is bounded.
    for (int i = 0; i < 50; ++i)
        LOG_SEV(info) << kMessage;
    EXPECT_EQ(count(lines(), kMessage), kept + 50);
}

// One record larger than the room left (a whole option tree's summary) is cut to it, in the middle of
// no character, with its length said; the next record is left out and counted.
TEST_F(RequestLogTest, ARecordLargerThanTheRoomLeftIsCutToIt) {
    std::string text;
    for (int i = 0; i < 1000000; ++i)
        text += "\xe2\x82\xac";  // the euro sign, three bytes each
    {
        const Logging::RequestLog request("HUGE", 5000);
        LOG_SEV(info) << kMessage;
        LOG_SEV(info) << text;
        LOG_SEV(info) << kMessage;
    }
    const auto written = lines();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_THAT(written[0], HasSubstr(kMessage));
    EXPECT_LE(written[0].size() + 1 + written[1].size() + 1, 5000u + 256u + 40u);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(written[1], match, std::regex(R"(((?:\xe2\x82\xac)+)\.\.\.\((\d+) bytes\)$)")))
        << written[1].substr(0, 200);
    EXPECT_EQ(std::stoul(match[2]), written[1].size() - match[0].length() + 3000000u);
    EXPECT_THAT(written[2], HasSubstr("HUGE: 1 log lines left out"));
}

TEST_F(RequestLogTest, ARequestWithinItsBudgetIsNotCutAndSaysNothingMore) {
    {
        const Logging::RequestLog request("ORDINARY", 100000);
        for (int i = 0; i < 100; ++i)
            LOG_SEV(info) << kMessage;
    }
    EXPECT_EQ(count(lines(), kMessage), 100u);
    EXPECT_EQ(count(lines(), "left out"), 0u);
}

TEST_F(RequestLogTest, ThreadsARequestStartsDrawOnItsBudget) {
    EXPECT_EQ(Logging::currentRequestLog(), nullptr);
    {
        const Logging::RequestLog request("THREADS", 5000);
        const auto budget = Logging::currentRequestLog();
        ASSERT_NE(budget, nullptr);
        auto work = [&budget] {
            const Logging::RequestLogShare share(budget);
            for (int i = 0; i < 200; ++i)
                LOG_SEV(info) << kMessage;
        };
        std::thread first(work), second(work);
        first.join();
        second.join();
        // Each thread may pass the budget by the one line it was writing.
        const std::size_t lineBytes = bytes() / count(lines(), kMessage);
        EXPECT_LE(budget->written(), 5000 + 2 * lineBytes);
        EXPECT_EQ(budget->written(), bytes());
        EXPECT_EQ(budget->leftOut() + count(lines(), kMessage), 400u);
    }
    EXPECT_EQ(Logging::currentRequestLog(), nullptr);
    EXPECT_EQ(count(lines(), "THREADS: "), 1u);
}

TEST_F(RequestLogTest, AShareOfNoBudgetLiftsTheBoundUntilItEnds) {
    const Logging::RequestLog request("OUTER", 1);
    LOG_SEV(info) << kMessage;  // spends the budget
    {
        const Logging::RequestLogShare outside(nullptr);
        EXPECT_EQ(Logging::currentRequestLog(), nullptr);
        LOG_SEV(info) << kMessage;
    }
    ASSERT_NE(Logging::currentRequestLog(), nullptr);
    LOG_SEV(info) << kMessage;
    EXPECT_EQ(count(lines(), kMessage), 2u);
    EXPECT_EQ(Logging::currentRequestLog()->leftOut(), 1u);
}

}  // namespace
