// Service information and the auto-update and proxy settings: the reply, the stored values and the
// configuration file.
#include "handlers/ServiceHandlers.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include "HandlerFixture.h"
#include "HandlerTestSupport.h"
#include "packets/RequestRefused.h"
#include "platform/AtomicFile.h"
#include "service/ConfigInfo.h"
#include "support/WireWriter.h"

namespace {

using bridgetest::valueAt;
using handlertest::anyContains;
using handlertest::run;
using wiretest::WireWriter;

// ConfigInfo::instance() is shared by every test. SetUp runs the reset handler with an empty body,
// so each test starts from the default autoupdate values.
class ServiceHandlers : public handlertest::HandlersWithFake {
protected:
    void SetUp() override {
        HandlersWithFake::SetUp();
        Handlers::ResetAutoUpdateParamsHandler reset;
        run(reset, {});
        EXPECT_TRUE(anyContains(logged(), "info: reset autoupdate params to default values"));
    }
    static ConfigInfo& config() { return ConfigInfo::instance(); }
    // The body holds the server first, then the check path, then the download path. The log line
    // lists them as IP, download path and check path instead.
    static std::vector<std::uint8_t> autoUpdate(const std::string& server, const std::string& check,
                                                const std::string& download) {
        WireWriter w;
        w.str(server).str(check).str(download);
        return w.data();
    }
};

TEST_F(ServiceHandlers, ServiceInformationIsTheBuildsVersionTheUpdateServerAndEight) {
    Handlers::ServiceInfoHandler handler;
    const auto reply = run(handler, {});
    const std::string version = "3.7.3.0";
    const std::string server = config().updateServer();
    // The 40 fixed bytes are made up of the header, the u32 version length at offset 28, 4 bytes
    // between the version and the server text, and the trailing 4 bytes holding 8.
    ASSERT_EQ(reply.size(), 40 + version.size() + server.size());
    handlertest::expectReplyHeader(reply, 1536);
    EXPECT_EQ(valueAt<std::uint32_t>(reply, 28), version.size());
    EXPECT_EQ(std::string(reply.begin() + 32, reply.begin() + 32 + version.size()), version);
    EXPECT_EQ(std::string(reply.end() - 4 - server.size(), reply.end() - 4), server);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.end() - 4, reply.end()), (std::vector<std::uint8_t>{8, 0, 0, 0}));
}

TEST_F(ServiceHandlers, AutoUpdateSettingsReplaceOnlyTheNonEmptyOnesAndAlwaysSave) {
    Handlers::SetAutoUpdateParamsHandler handler;
    const std::string check = config().checkVersionPath();
    // The empty check path keeps the stored value, while the other two values are replaced.
    run(handler, autoUpdate("updates.example.test", "", "/download"));
    EXPECT_EQ(config().updateServer(), "updates.example.test");
    EXPECT_EQ(config().checkVersionPath(), check);
    EXPECT_EQ(config().downloadVersionPath(), "/download");
    EXPECT_TRUE(anyContains(logged(), "info: autoupdate params updated: ( IP: updates.example.test, "
                                      "DOWNLOAD_VERSION_PATH: /download, CHECK_VERSION_PATH:" + check + ")"));

    // With the file removed, a request whose fields are all empty changes no value but still
    // writes the file again.
    boost::filesystem::remove(ConfigInfo::getConfigFilePath());
    run(handler, autoUpdate("", "", ""));
    EXPECT_TRUE(boost::filesystem::exists(ConfigInfo::getConfigFilePath()));
    EXPECT_EQ(config().updateServer(), "updates.example.test");
}

// One refused value refuses the whole request: nothing of it is applied or saved.
TEST_F(ServiceHandlers, ASettingsRequestWithOneRefusedValueChangesNothing) {
    Handlers::SetAutoUpdateParamsHandler handler;
    Handlers::ProxyInfoHandler proxy;
    const auto file = [] {
        std::string text;
        platform::ReadWholeFile(ConfigInfo::getConfigFilePath(), text);
        return text;
    };
    const std::string saved = file();
    const std::string server = config().updateServer(), check = config().checkVersionPath(),
                      download = config().downloadVersionPath();
    // Taking the log lines here means the lines read below come only from these two requests.
    logged();
    // A 256-byte server is one byte over the 255 limit and refuses the request, even though its
    // 255-byte check path fits.
    run(handler, autoUpdate(std::string(256, 's'), std::string(255, 'c'), "/download"));
    // A newline inside the check path is refused, so the valid server sent in the same request is
    // not applied either.
    run(handler, autoUpdate("updates.example.test", "bad\npath", "/download"));
    EXPECT_EQ(config().updateServer(), server);
    EXPECT_EQ(config().checkVersionPath(), check);
    EXPECT_EQ(config().downloadVersionPath(), download);
    EXPECT_EQ(file(), saved);
    auto lines = logged();
    EXPECT_TRUE(anyContains(lines, "error: ConfigInfo: UPDATE_SERVER_IP of 256 bytes refused, at most 255, no "
                                   "setting of the request is changed"));
    EXPECT_TRUE(anyContains(lines, "error: ConfigInfo: CHECK_VERSION_PATH value refused"));
    EXPECT_FALSE(anyContains(lines, "autoupdate params updated"));

    WireWriter w;
    // The proxy body is a u8 use flag, the address text and a u32 port. A 300-byte address is over
    // the limit, and an address carrying a newline with a second key is refused.
    w.u8(1).str(std::string(300, 'p')).u32(8080);
    run(proxy, w.data());
    WireWriter unsafe;
    unsafe.u8(1).str("10.0.0.1\nUSE_PROXY=1").u32(8080);
    run(proxy, unsafe.data());
    EXPECT_FALSE(config().useProxy());
    EXPECT_EQ(config().proxyIP(), "");
    EXPECT_EQ(config().proxyPort(), 0);
    EXPECT_EQ(file(), saved);
    lines = logged();
    EXPECT_TRUE(anyContains(lines, "error: ConfigInfo: PROXY_IP of 300 bytes refused, at most 255"));
    EXPECT_FALSE(anyContains(lines, "receive proxy info"));
}

// A body that ends inside a field is refused before anything is set or saved; the packet processor logs it.
TEST_F(ServiceHandlers, CutOffSettingsAreRefusedWholeAndTextsAreLoggedEscaped) {
    const std::string server = config().updateServer();
    boost::filesystem::remove(ConfigInfo::getConfigFilePath());
    Handlers::SetAutoUpdateParamsHandler autoUpdateHandler;
    // The body ends where a third text should start, so the handler throws RequestRefused before
    // setting anything. The log stays empty because that logging belongs to the packet processor.
    EXPECT_THROW(run(autoUpdateHandler, WireWriter().str("updates.cut.test").str("/check").u32(8).data()),
                 Packets::RequestRefused);
    Handlers::ProxyInfoHandler proxy;
    // The proxy body ends before its port, so that request is refused whole as well.
    EXPECT_THROW(run(proxy, WireWriter().u8(1).str("10.9.9.9").data()), Packets::RequestRefused);

    EXPECT_EQ(config().updateServer(), server);
    EXPECT_NE(config().checkVersionPath(), "/check");
    EXPECT_NE(config().proxyIP(), "10.9.9.9");
    // A refused request must not save anything, so the removed configuration file is not created
    // again.
    EXPECT_FALSE(boost::filesystem::exists(ConfigInfo::getConfigFilePath()));
    EXPECT_TRUE(logged().empty());

    // A whole request's texts are logged with their control bytes written out.
    run(autoUpdateHandler, autoUpdate("esc\x1b[2Jape", "", ""));
    // The escape byte 0x1b appears in the log as the four characters \x1b.
    EXPECT_TRUE(anyContains(logged(), "info: autoupdate params updated: ( IP: esc\\x1b[2Jape, "));
}

TEST_F(ServiceHandlers, ProxySettingsAreStoredAndAnEmptyAddressClearsIt) {
    Handlers::ProxyInfoHandler handler;
    WireWriter on;
    on.u8(1).str("10.1.2.3").u32(3128);
    run(handler, on.data());
    EXPECT_TRUE(config().useProxy());
    EXPECT_EQ(config().proxyIP(), "10.1.2.3");
    EXPECT_EQ(config().proxyPort(), 3128);
    EXPECT_TRUE(anyContains(logged(), "info: receive proxy info: (use proxy: 1, proxyIP: 10.1.2.3, proxyPort: 3128)"));

    WireWriter off;
    // A use flag of 0 with an empty address turns the proxy off and clears the stored address.
    off.u8(0).str("").u32(0);
    run(handler, off.data());
    EXPECT_FALSE(config().useProxy());
    EXPECT_EQ(config().proxyIP(), "");
}

}  // namespace
