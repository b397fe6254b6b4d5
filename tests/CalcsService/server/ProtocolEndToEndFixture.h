// The shipped TeskLocalSvc with the real library, and a client that sends it requests and reads its
// replies and asynchronous results.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LocalServiceProcess.h"
#include "support/LocalTime.h"
#include "support/WireWriter.h"

namespace servertest {

using testsupport::Bytes;
using wiretest::valueAt;
using ::testing::Contains;

constexpr std::uint32_t kAsyncResults = 261;

const double kToday = testsupport::localMs(2024, 5, 6, 10);
const double kExpiry = testsupport::localMs(2024, 6, 21, 16);

class ProtocolEndToEnd : public servertest::LocalServiceProcess {
protected:
    // Sends a request whose 16 id bytes are all `idByte`.
    void send(std::uint32_t type, const Bytes& body = {}, std::uint8_t idByte = 0) {
        ASSERT_TRUE(m_client->send(testsupport::makePacket(type, 8, body, idByte))) << type;
    }

    // The next packet other than the asynchronous results (those are collected on the way), checked
    // for its header: type, 0, its own length, the request's id.
    Bytes reply(std::uint32_t type, std::uint8_t idByte) {
        for (;;) {
            auto packet = m_client->readPacket(std::chrono::seconds(10));
            if (!packet) {
                ADD_FAILURE() << "no reply of type " << type;
                return {};
            }
            if (testsupport::dwordAt(*packet, 0) == kAsyncResults) {
                collectResults(*packet);
                continue;
            }
            EXPECT_EQ(testsupport::dwordAt(*packet, 0), type);
            EXPECT_EQ(testsupport::dwordAt(*packet, 4), 0u);
            EXPECT_EQ(testsupport::dwordAt(*packet, 8), packet->size());
            EXPECT_EQ(Bytes(packet->begin() + 12, packet->begin() + 28), Bytes(16, idByte)) << type;
            return *packet;
        }
    }

    // Waits for asynchronous results that give each id a non-zero theoretical value.
    bool theoreticalValuesFor(const std::vector<std::int64_t>& ids) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto allPriced = [&] {
            for (const std::int64_t id : ids)
                if (m_theos.count(id) == 0 || m_theos[id] == 0.0f)
                    return false;
            return true;
        };
        while (!allPriced()) {
            using std::chrono::milliseconds;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            auto packet = m_client->readPacket(left);
            if (!packet)
                return false;
            EXPECT_EQ(testsupport::dwordAt(*packet, 0), kAsyncResults);
            collectResults(*packet);
        }
        return true;
    }

    // Results packet: header with a zero id, u32 count, then 81-byte entries: i64 id, 18 f32 and
    // one byte; the theoretical value is the ninth f32.
    void collectResults(const Bytes& packet) {
        ASSERT_GE(packet.size(), 32u);
        const std::uint32_t n = testsupport::dwordAt(packet, 28);
        ASSERT_EQ(packet.size(), 32u + 81u * n);
        EXPECT_EQ(Bytes(packet.begin() + 12, packet.begin() + 28), Bytes(16, 0));
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t entry = 32 + 81 * i;
            m_theos[valueAt<std::int64_t>(packet, entry)] = valueAt<float>(packet, entry + 40);
        }
    }

    std::vector<std::string> log() const { return testsupport::logMessages(m_folder.path()); }
    bool logged(const ::testing::Matcher<std::string>& line) const {
        return testsupport::waitUntil([&] { return ::testing::Matches(Contains(line))(log()); });
    }
    std::size_t countLogged(const std::string& prefix) const {
        const auto lines = log();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }

    // The lines a request logs: those written before the reply to a service-information request sent
    // behind it (which logs nothing) arrives. No reply of its own may come first.
    std::vector<std::string> linesOf(std::uint32_t type, const Bytes& body) {
        const std::size_t before = log().size();
        send(type, body);
        send(1536, {}, 0x5A);
        reply(1536, 0x5A);
        const auto lines = log();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())),
                                        lines.end());
    }
    // Of those, the lines about a request's failure; other threads' lines may come between.
    std::vector<std::string> failuresOf(std::uint32_t type, const Bytes& body) {
        std::vector<std::string> failures;
        for (const std::string& line : linesOf(type, body))
            if (line.rfind("error ", 0) == 0 || line.rfind("warning ", 0) == 0 || line.rfind("fatal ", 0) == 0)
                failures.push_back(line);
        return failures;
    }

    std::unique_ptr<testsupport::ProtocolClient> m_client;
    std::map<std::int64_t, float> m_theos;
};

}  // namespace servertest
