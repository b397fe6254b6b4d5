// What a client's requests can do to the service's log, through the shipped TeskLocalSvc: client text
// in every text field of every request is written so that it can neither break nor disguise a line,
// and one request adds at most its budget of log bytes however many elements repeat a warning.
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProtocolEndToEndFixture.h"
#include "support/HostileText.h"
#include "support/WireWriter.h"

namespace {

using servertest::kExpiry;
using servertest::kToday;
using servertest::ProtocolEndToEnd;
using testsupport::Bytes;
using testsupport::firstDisguise;
using testsupport::kHostile;
using testsupport::kShortHostile;
using testsupport::kShortShown;
using testsupport::kShown;
using testsupport::connectWhenListening;
using testsupport::freePort;
using wiretest::WireWriter;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One option position: 74 bytes; a NaN expiration leaves it out of the greeks.
void position(WireWriter& w, double expiration) {
    w.i64(9001).f32(100.0f).f64(expiration).f32(20.0f).f32(1.0f).u8(0).f32(0.0f).f64(0.0).f32(0.05f).f32(0.05f);
    w.u32(0).f64(0.1).f32(2.0f).u8(0).f32(0.0f).f32(0.0f);
}

// A RISK_2D request of one underlying whose symbol (and unused second text) is `symbol`, with the
// expiration blocks `blocks` (each a key, a count and that many 40-byte skew points).
Bytes risk2D(const std::string& symbol, const Bytes& blocks, std::uint32_t prices = 0, bool nanPosition = false) {
    WireWriter w;
    w.u32(1).u32(0).u32(1).f64(100.0).f64(kToday).f64(kToday).u8(1).i32(1);
    w.str(symbol).str(symbol).f64(1.0).f64(100.0).i32(0).u8(1).u32(prices);
    for (std::uint32_t i = 0; i < prices; ++i)
        w.f64(100.0 + i);
    w.u32(nanPosition ? 1 : 0);
    if (nanPosition)
        position(w, std::nan(""));
    Bytes body = w.data();
    body.insert(body.end(), blocks.begin(), blocks.end());
    const Bytes end = WireWriter().f64(0.0).f64(0.0).f64(0.0).data();
    body.insert(body.end(), end.begin(), end.end());
    return body;
}

// A RISK_2D request of `count` underlyings, each named `symbol` and holding one position without an
// expiration, which the greeks pass (a thread of its own) leaves out with a warning.
Bytes risk2DStocks(const std::string& symbol, int count) {
    WireWriter w;
    w.u32(1).u32(0).u32(1).f64(100.0).f64(kToday).f64(kToday).u8(1).i32(count);
    for (int i = 0; i < count; ++i) {
        w.str(symbol).str("").f64(1.0).f64(100.0).i32(0).u8(1).u32(0).u32(1);
        position(w, std::nan(""));
        w.f64(0.0);
    }
    return w.f64(0.0).f64(0.0).data();
}

Bytes skewBlocks(std::size_t count, double key, std::uint8_t points) {
    WireWriter w;
    for (std::size_t i = 0; i < count; ++i) {
        w.f64(key).u8(points);
        for (int p = 0; p < points * 5; ++p)
            w.f64(1.0);
    }
    return w.data();
}

// A v3 quote request: one underlying, its root, and one expiration of options with NaN strikes.
Bytes nanStrikeQuotes(const std::string& symbol, const std::string& root, std::size_t options, double expiration) {
    WireWriter w;
    w.f64(kToday).str(symbol).str(root).f32(100).f32(99.9f).f32(100.1f).f32(100);
    w.f64(expiration).u32(static_cast<std::uint32_t>(options));
    for (std::size_t i = 0; i < options; ++i)
        w.i64(static_cast<std::int64_t>(8000 + i)).f32(std::nanf("")).u8(0).f32(20).f32(3.1f).f32(2.9f);
    return w.f64(0.0).data();
}

// An option tree of `expirations` months from June 2024, each of `strikes` strikes of delivery mode 0.
Bytes tree(const std::string& symbol, const std::string& root, int expirations, int strikes, bool v3) {
    WireWriter w;
    w.f64(kToday).str(symbol).str(root).i32(expirations);
    std::int64_t id = 5000;
    for (int e = 0; e < expirations; ++e) {
        w.u16(static_cast<std::uint16_t>(2024 + (5 + e) / 12)).u8(static_cast<std::uint8_t>((5 + e) % 12)).u8(20);
        w.i32(strikes);
        for (int s = 0; s < strikes; ++s, id += 2) {
            if (v3)
                w.i64(id).i64(id + 1);
            else
                w.i32(static_cast<std::int32_t>(id)).i32(static_cast<std::int32_t>(id + 1));
            w.f32(50.0f + static_cast<float>(s)).u8(0);
        }
    }
    return w.data();
}

class LogDiscipline : public ProtocolEndToEnd {
protected:
    void SetUp() override {
        const unsigned short port = freePort();
        m_service = start(port);
        ASSERT_TRUE(testsupport::waitForLogMessage(m_folder.path(), "info CalcDll was loaded from brkcalcslib.dll"));
        m_client = connectWhenListening(port);
        ASSERT_TRUE(m_client);
    }
    void TearDown() override {
        if (!m_service)
            return;
        ::kill(m_service->pid(), SIGTERM);
        const int status = m_service->wait(std::chrono::seconds(30));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    // The bytes of the service's log files.
    std::string logBytes() const {
        std::string bytes;
        for (const auto& file : testsupport::filesIn(m_folder.path() / "Logs")) {
            std::ifstream in(file.string(), std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return bytes;
    }

    // The log bytes a request adds: those written before its reply (of type `replyType`, 0 for none)
    // and the reply to a service-information request sent behind it arrive.
    std::size_t logBytesOf(std::uint32_t type, const Bytes& body, std::uint32_t replyType) {
        const std::size_t before = logBytes().size();
        send(type, body, 0x5A);
        if (replyType != 0)
            reply(replyType, 0x5A);
        send(1536, {}, 0x5B);
        reply(1536, 0x5B);
        return logBytes().size() - before;
    }

    std::unique_ptr<testsupport::ChildProgram> m_service;
};

TEST_F(LogDiscipline, ClientTextOfEveryRequestTypeIsLoggedEscaped) {
    const std::string& h = kHostile;
    send(1888, WireWriter().i32(1).str(h).str(h).data());
    send(257, WireWriter().f64(kToday).str(h).u8(1).u32(2).f64(std::nan("")).f64(kExpiry).u32(0)
                  .f32(0.05f).f32(0.05f).f32(0.05f).f32(0.05f).u32(0).data());
    // A symbol short enough for the library reaches the line that tells what the settings bring.
    send(257, WireWriter().f64(kToday).str(kShortHostile).u8(1).u32(1).f64(kExpiry).u32(0).f32(0.05f).f32(0.05f)
                  .u32(0).data());
    send(265, WireWriter().str(h).str(h).f64(12.5).u32(1).str(h).f64(50).data());
    send(279, tree(h, h, 1, 1, false));
    send(281, tree(h, h, 1, 1, true));
    send(280, nanStrikeQuotes(kShortHostile, h, 2, kExpiry));
    send(278, WireWriter().f64(kToday).str(kShortHostile).str(h).f32(100).f32(99.9f).u32(0).f32(100.1f).u32(0)
                  .f32(100).u32(0).u32(0).f64(std::nan("")).u32(0).f64(0.0).data());
    WireWriter chart;
    chart.str(h).u8(0).u8(0).f64(0.01).u32(1).f64(0).f64(0).f64(100).f64(kToday).f64(kToday).f64(5).f64(7).u8(1);
    position(chart.u32(1), std::nan(""));
    send(16, chart.u32(0).data(), 0x21);
    reply(32, 0x21);
    WireWriter table;
    table.str(h).u8(0).f32(0.1f).f64(kToday).f64(kToday).f32(100.0f).f32(0.0f).f32(10.0f).u8(1).u32(1).f32(90.0f);
    position(table.u32(1), std::nan(""));
    send(512, table.data(), 0x22);
    reply(512, 0x22);
    send(513, WireWriter().str(h).f64(kToday).f64(kToday).f32(100).f32(0).u32(0).i32(0).data(), 0x23);
    reply(513, 0x23);
    Bytes blocks = skewBlocks(1, kExpiry, 6);
    const Bytes nanKey = skewBlocks(1, std::nan(""), 0);
    blocks.insert(blocks.end(), nanKey.begin(), nanKey.end());
    send(1872, risk2D(h, blocks, 3, true), 0x26);
    reply(1872, 0x26);
    send(1792, WireWriter().str(h).str(h).str(h).data());
    send(1795, WireWriter().u8(1).str(h).u32(3128).data());
    send(2049, WireWriter().str(h).data());
    send(1536, {}, 0x5C);
    reply(1536, 0x5C);

    const std::string bytes = logBytes();
    const std::size_t disguise = firstDisguise(bytes);
    EXPECT_EQ(disguise, std::string::npos) << bytes.substr(disguise == std::string::npos ? 0 : disguise - std::min<std::size_t>(disguise, 200), 300);
    const auto lines = log();
    EXPECT_THAT(lines, Not(Contains(StartsWith("FORGED"))));
    // The text did reach the lines that name it, shown whole.
    EXPECT_THAT(lines, Contains("warning mapped underlying symbol longer than 15 characters refused: " + kShown));
    EXPECT_THAT(lines, Contains("warning settings for " + kShown + ": expiration 0 is not a number, skipped"));
    EXPECT_THAT(lines, Contains(StartsWith("info received settings for " + kShortShown + ", expires: 1, divs: 0")));
    EXPECT_THAT(lines, Contains("info SetDeliveryFormulaHandler:" + kShown + "-" + kShown));
    EXPECT_THAT(lines, Contains("info " + kShown + "," + kShown + ", expirations:1, options:1"));
    EXPECT_THAT(lines, Contains("\t50 \\x00(5000,5001) "));  // the strike's delivery mode, a NUL
    EXPECT_THAT(lines, Contains(StartsWith("error invalid data (strike), option skipped, root: " + kShown + ", strike:")));
    EXPECT_THAT(lines, Contains(StartsWith("warning individual options of " + kShown + ": expiration nan ms")));
    EXPECT_THAT(lines, Contains(StartsWith("warning RISK_2D " + kShown + ": expiration ")));
    EXPECT_THAT(lines, Contains("warning RISK_2D " + kShown + ": skew points under a NaN expiration skipped"));
    EXPECT_THAT(lines, Contains("warning RISK_2D " + kShown + ": 3 prices for 2 points, the first 2 used"));
    EXPECT_THAT(lines, Contains("warning " + kShown + ": 1 positions without an expiration left out of the greeks"));
}

// Each warning below repeats for every element of the request; before the budget they added 16 to
// 4,500 times the request's size to the log.
TEST_F(LogDiscipline, OneRequestAddsAtMostItsLogBudgetAndSaysWhatItLeftOut) {
    constexpr std::size_t kMiB = 1 << 20;
    const std::string controls(3600, '\x01');  // each shown as four bytes
    const std::string root(65536, '\x01');
    const struct {
        const char* name;
        std::uint32_t type;
        Bytes body;
        std::uint32_t replyType;
    } floods[] = {
        {"RISK_2D", 1872, risk2D(controls, skewBlocks(2000, std::nan(""), 0)), 1872},
        {"RISK_2D", 1872, risk2D(controls, skewBlocks(2000, kExpiry, 6)), 1872},
        {"CALC_INDIVIDUAL_OPTIONS_THEOS_AND_GREEKSv3", 280, nanStrikeQuotes("IBM", root, 2000, kExpiry), 0},
        // A warning written on a thread the model starts.
        {"RISK_2D", 1872, risk2DStocks(std::string(1000, '\x01'), 1500), 1872},
        // The library's own warnings, on the request's thread: options of a root no underlying is mapped to.
        {"BUILD_OPTION_TREE", 279, tree("LIB", "LIBX", 1, 5000, false), 0},
    };
    for (const auto& flood : floods) {
        const std::size_t leftOutLines = countLogged(std::string("warning ") + flood.name + ": ");
        EXPECT_LE(logBytesOf(flood.type, flood.body, flood.replyType), kMiB) << flood.name;
        EXPECT_TRUE(logged(AllOf(StartsWith(std::string("warning ") + flood.name + ": "),
                                 HasSubstr(" log lines left out, the request had written "))));
        EXPECT_EQ(countLogged(std::string("warning ") + flood.name + ": "), leftOutLines + 1) << flood.name;
    }
}

// An ordinary portfolio's lines are all written: a tree of 40 expirations of 100 strikes, and the dump
// of its 8,000 options, one line each.
TEST_F(LogDiscipline, AnOrdinaryTreeAndTheDumpOfItsOptionsAreNotCut) {
    send(1888, WireWriter().i32(1).str("NRM").str("NRM").data());
    send(279, tree("NRM", "NRM", 40, 100, false));
    send(2049, WireWriter().str("NRM").data());
    send(1536, {}, 0x5D);
    reply(1536, 0x5D);
    EXPECT_EQ(countLogged("info 5000, 0, NRM, 50, c, "), 1u);
    EXPECT_EQ(countLogged("info 12999, 0, NRM, 149, p, "), 1u);
    std::size_t records = 0;
    for (const std::string& line : log())
        records += line.find(", NRM, ") != std::string::npos;
    EXPECT_EQ(records, 1u + 8000u);  // the underlying's line and one per option
    EXPECT_THAT(log(), Not(Contains(HasSubstr("log lines left out"))));
}

}  // namespace
