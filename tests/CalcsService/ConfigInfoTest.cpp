/*
 * Tests ConfigInfo, which reads the [AUTOUPDATE] section of a settings file into values that start
 * at built-in defaults, takes changes through apply, and writes the whole section back in a fixed
 * text. Each case gets a fresh temporary folder with its own log, and the helpers read back the
 * file's raw bytes and the log's error records, so every case checks both the values and what was
 * written or logged. The cases cover missing, partial, invalid, oversize and non-regular files,
 * refused values, keeping a failed file aside before it is replaced, the instance bound to the
 * module folder, and concurrent changes.
 */
#include "service/ConfigInfo.h"

#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CalcsService/ServiceTestSupport.h"
#include "Logging/Log.h"
#include "service/ModuleInfo.h"
#include "support/Fifo.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The exact bytes a save writes when every value is the default: keys in this order, "\n" between
// lines and no line end after the last, so the comparisons are byte for byte.
const std::string kDefaultFile =
    "[AUTOUPDATE]\n"
    "UPDATE_SERVER_IP=updates.tesk.invalid\n"
    "CHECK_VERSION_PATH=/CalcsServiceUpdates/win/check.ashx?product=tesklocalsvc&version=\n"
    "DOWNLOAD_VERSION_PATH=/CalcsServiceUpdates/win/download.ashx?product=tesklocalsvc\n"
    "USE_PROXY=0\n"
    "PROXY_IP=\n"
    "PROXY_PORT=0";

class ConfigInfoTest : public ::testing::Test {
protected:
    // m_dir is declared before m_path, so it is already built when m_path is derived from it; each
    // case therefore starts without a settings file.
    ConfigInfoTest() : m_path((m_dir.path() / "TeskLocalSvc.cfg").string()) {
        // The log goes into the same temporary folder, which is where logMessages and errors read
        // it from.
        Logging::initLogging(m_dir.str() + "/Logs/Unit%Y-%b-%d.log");
    }

    // Binary mode keeps "\r\n" texts unchanged, and the temporary stream is flushed and closed at
    // the end of the statement, before the next ConfigInfo reads the file.
    void write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
    std::string fileText() const {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keeps only records that start with "error " (rfind with position 0 is a starts-with test),
    // so the counts below ignore info and warning records.
    std::vector<std::string> errors() const {
        std::vector<std::string> found;
        for (const auto& message : testsupport::logMessages(m_dir.path()))
            if (message.rfind("error ", 0) == 0)
                found.push_back(message);
        return found;
    }
    // The values kDefaultFile holds; after a failed load it proves that nothing parsed before the
    // failure was kept.
    static void expectDefaults(const ConfigInfo& config) {
        EXPECT_EQ(config.updateServer(), "updates.tesk.invalid");
        EXPECT_EQ(config.checkVersionPath(), "/CalcsServiceUpdates/win/check.ashx?product=tesklocalsvc&version=");
        EXPECT_EQ(config.downloadVersionPath(), "/CalcsServiceUpdates/win/download.ashx?product=tesklocalsvc");
        EXPECT_EQ(config.proxyIP(), "");
        EXPECT_EQ(config.proxyPort(), 0);
        EXPECT_FALSE(config.useProxy());
    }

    testsupport::TempDir m_dir;
    const std::string m_path;
};

// Without a file the load logs just its info record, and the first save creates the file with
// exactly the defaults text.
TEST_F(ConfigInfoTest, MissingFileGivesTheDefaultsWithoutError) {
    ConfigInfo config(m_path);
    expectDefaults(config);
    EXPECT_THAT(testsupport::logMessages(m_dir.path()), ElementsAre("info load config from: " + m_path));
    config.saveAutoUpdateConfig();
    EXPECT_EQ(fileText(), kDefaultFile);
}

// A successful apply saves at once; '&', '?' and '[' in values are written and read back
// unchanged.
TEST_F(ConfigInfoTest, SavedFileHasTheExactTextAndLoadsBack) {
    ConfigInfo config(m_path);
    ConfigInfo::Change change;
    change.updateServer = "upd.example.invalid";
    change.checkVersionPath = "/check?a=1&b=";
    change.downloadVersionPath = "/download?x=[y]";
    change.proxyIP = "10.1.2.3";
    change.proxyPort = 8080;
    change.useProxy = true;
    ASSERT_TRUE(config.apply(change));
    EXPECT_EQ(fileText(),
              "[AUTOUPDATE]\nUPDATE_SERVER_IP=upd.example.invalid\nCHECK_VERSION_PATH=/check?a=1&b=\n"
              "DOWNLOAD_VERSION_PATH=/download?x=[y]\nUSE_PROXY=1\nPROXY_IP=10.1.2.3\nPROXY_PORT=8080");

    ConfigInfo loaded(m_path);
    EXPECT_EQ(loaded.updateServer(), "upd.example.invalid");
    EXPECT_EQ(loaded.checkVersionPath(), "/check?a=1&b=");
    EXPECT_EQ(loaded.downloadVersionPath(), "/download?x=[y]");
    EXPECT_EQ(loaded.proxyIP(), "10.1.2.3");
    EXPECT_EQ(loaded.proxyPort(), 8080);
    EXPECT_TRUE(loaded.useProxy());
    EXPECT_TRUE(errors().empty());
    // Written in one step: no temporary file stays beside it.
    EXPECT_EQ(testsupport::filesIn(m_dir.path()).size(), 1u);
}

// Keys the file lacks keep their defaults instead of being cleared.
TEST_F(ConfigInfoTest, FileOverridesOnlyTheKeysItHolds) {
    write("[AUTOUPDATE]\nUSE_PROXY=1\n");
    ConfigInfo config(m_path);
    EXPECT_TRUE(config.useProxy());
    EXPECT_EQ(config.updateServer(), "updates.tesk.invalid");
    EXPECT_EQ(config.proxyPort(), 0);
}

// "\r\n" line ends are accepted, the port may be negative, and USE_PROXY takes "true" as well as
// "1".
TEST_F(ConfigInfoTest, WindowsLineEndsAndNegativePortLoad) {
    write("[AUTOUPDATE]\r\nPROXY_IP=proxy.invalid\r\nPROXY_PORT=-1\r\nUSE_PROXY=true\r\n");
    ConfigInfo config(m_path);
    EXPECT_EQ(config.proxyIP(), "proxy.invalid");
    EXPECT_EQ(config.proxyPort(), -1);
    EXPECT_TRUE(config.useProxy());
}

TEST_F(ConfigInfoTest, InvalidFileChangesNothing) {
    // Each file starts with valid keys that the parser would already have stored.
    const std::vector<std::string> invalid = {
        "[AUTOUPDATE]\nPROXY_IP=1.2.3.4\nUNKNOWN_KEY=1\n",
        "[AUTOUPDATE]\nPROXY_IP=1.2.3.4\nUSE_PROXY=1\nPROXY_PORT=eighty\n",
        "[AUTOUPDATE]\nPROXY_IP=1.2.3.4\nUSE_PROXY=maybe\n",
        "[AUTOUPDATE]\nPROXY_IP=1.2.3.4\nPROXY_IP=5.6.7.8\n",
        "PROXY_IP=1.2.3.4\n[AUTOUPDATE]\n",
        // Texts that a settings request could not store either.
        "[AUTOUPDATE]\nPROXY_IP=1.2.3.4\nUPDATE_SERVER_IP=" + std::string(256, 's') + "\n",
        "[AUTOUPDATE]\nPROXY_IP=1.2.3.4\nCHECK_VERSION_PATH=" + std::string("a\0b", 3) + "\n",
        "[AUTOUPDATE]\nPROXY_IP=" + std::string(256, 'p') + "\n",
    };
    for (const auto& text : invalid) {
        SCOPED_TRACE(text);
        write(text);
        ConfigInfo config(m_path);
        expectDefaults(config);
        const auto logged = errors();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().rfind("error ConfigInfo::load error:", 0), 0u) << logged.back();
    }
    EXPECT_EQ(errors().size(), invalid.size());

    // The parser's message quotes the file's text: it is logged escaped.
    write("[AUTOUPDATE]\nUNKNOWN\x1b[31m_KEY=1\n");
    ConfigInfo config(m_path);
    EXPECT_THAT(errors().back(), HasSubstr("UNKNOWN\\x1b[31m_KEY"));
    EXPECT_EQ(errors().back().find('\x1b'), std::string::npos);
}

// The reload fails on BAD=1, and both the earlier port 3128 and the default empty PROXY_IP stay: a
// failed load keeps the values of the last good one.
TEST_F(ConfigInfoTest, FailedReloadKeepsTheValuesLoadedBefore) {
    write("[AUTOUPDATE]\nPROXY_PORT=3128\n");
    ConfigInfo config(m_path);
    ASSERT_EQ(config.proxyPort(), 3128);
    write("[AUTOUPDATE]\nPROXY_PORT=1\nPROXY_IP=x\nBAD=1\n");
    config.load();
    EXPECT_EQ(config.proxyPort(), 3128);
    EXPECT_EQ(config.proxyIP(), "");
}

// Every refused value leaves the in-memory values and the file untouched and logs one error naming
// the key.
TEST_F(ConfigInfoTest, ValuesThatWouldCorruptTheFileAreRefused) {
    ConfigInfo config(m_path);
    ConfigInfo::Change good;
    good.proxyIP = "good";
    ASSERT_TRUE(config.apply(good));
    const std::string saved = fileText();
    // Line breaks that would add a key, a carriage return, NUL, '#', leading or trailing space or
    // tab, and 256 bytes, one above the 255-byte limit.
    for (const auto& value : std::vector<std::string>{"a\nUSE_PROXY=1", "a\rb", std::string("a\0b", 3), "a#b", " a",
                                                     "a ", "\ta", std::string(256, 'a')}) {
        for (auto member : {&ConfigInfo::Change::proxyIP, &ConfigInfo::Change::updateServer,
                            &ConfigInfo::Change::checkVersionPath, &ConfigInfo::Change::downloadVersionPath}) {
            ConfigInfo::Change change;
            // The pointer to member picks which of the four text fields gets the value, so each
            // value is tried on every key.
            change.*member = value;
            EXPECT_FALSE(config.apply(change));
        }
    }
    EXPECT_EQ(config.proxyIP(), "good");
    EXPECT_EQ(config.updateServer(), "updates.tesk.invalid");
    EXPECT_EQ(fileText(), saved);
    // 8 values times 4 keys gives 32 refusals; the first names PROXY_IP (first key, first value),
    // the last names DOWNLOAD_VERSION_PATH with the 256-byte value.
    EXPECT_EQ(errors().size(), 32u);
    EXPECT_THAT(errors().front(), HasSubstr("PROXY_IP"));
    EXPECT_THAT(errors().back(), HasSubstr("DOWNLOAD_VERSION_PATH of 256 bytes refused, at most 255"));
    ConfigInfo::Change empty;
    empty.proxyIP = "";
    EXPECT_TRUE(config.apply(empty));  // empty is fine: "PROXY_IP=" loads back as empty

    // The longest text taken is also loaded back.
    ConfigInfo::Change longest;
    longest.updateServer = std::string(255, 'u');
    ASSERT_TRUE(config.apply(longest));
    // 255 bytes are taken, saved and loaded back, and no error is added to the 32.
    EXPECT_EQ(ConfigInfo(m_path).updateServer(), std::string(255, 'u'));
    EXPECT_EQ(errors().size(), 32u);
}

TEST_F(ConfigInfoTest, FileThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    ASSERT_TRUE(testsupport::makeFifo(m_path));
    // The load must return even though nobody opens the FIFO for writing, so the type check comes
    // before any blocking open.
    ASSERT_TRUE(testsupport::finishesWithoutAWriter(m_path, [&] { expectDefaults(ConfigInfo(m_path)); }));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("ConfigInfo::load error:can't read " + m_path + ": not a regular file"));

    boost::filesystem::remove(m_path);
    // A link to a device is refused as well, although /dev/null could be read.
    boost::filesystem::create_symlink("/dev/null", m_path);
    expectDefaults(ConfigInfo(m_path));
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_THAT(errors()[1], HasSubstr("not a regular file"));

    // Valid, but padded beyond 1 MiB with a comment.
    boost::filesystem::remove(m_path);
    // 1024 * 1024 comment bytes plus the header exceed the 1048576-byte limit, so the file is
    // refused even though its keys are valid.
    write("[AUTOUPDATE]\nPROXY_PORT=7\n#" + std::string(1024 * 1024, 'x'));
    expectDefaults(ConfigInfo(m_path));
    ASSERT_EQ(errors().size(), 3u);
    EXPECT_THAT(errors()[2], HasSubstr("larger than 1048576 bytes"));
}

TEST_F(ConfigInfoTest, FileThatFailedToLoadIsKeptAsideBeforeItIsReplaced) {
    const std::string userFile = "[AUTOUPDATE]\nUPDATE_SERVER_IP=user.example.invalid\nUSE_PROXY=maybe\n";
    // Kept files are named after the settings file with ".bad-" and a suffix.
    const auto keptFiles = [&] {
        std::vector<boost::filesystem::path> kept;
        for (const auto& file : testsupport::filesIn(m_dir.path()))
            if (file.filename().string().rfind("TeskLocalSvc.cfg.bad-", 0) == 0)
                kept.push_back(file);
        return kept;
    };
    write(userFile);
    ConfigInfo config(m_path);
    expectDefaults(config);
    // The first save after a failed load moves the user's file aside, unchanged, before writing
    // the defaults, and logs where it went.
    config.saveAutoUpdateConfig();
    EXPECT_EQ(fileText(), kDefaultFile);
    auto kept = keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0].string(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), userFile);
    const auto logged = testsupport::logMessages(m_dir.path());
    EXPECT_THAT(logged, ::testing::Contains("warning ConfigInfo: " + m_path + " could not be loaded, kept as " +
                                            kept[0].string()));
    // Kept once: the file now holds what was saved.
    config.saveAutoUpdateConfig();
    EXPECT_EQ(keptFiles().size(), 1u);

    // Another failed file, kept within the same second, gets a name of its own.
    write(userFile);
    ConfigInfo again(m_path);
    again.resetAutoUpdateConfig();
    EXPECT_EQ(keptFiles().size(), 2u);
    EXPECT_EQ(fileText(), kDefaultFile);

    // A name too long to take the kept file's suffix: the file cannot be kept, so it is not replaced,
    // although a save could write it.
    const std::string longPath = (m_dir.path() / (std::string(236, 'n') + ".cfg")).string();
    std::ofstream(longPath, std::ios::binary) << userFile;
    ConfigInfo unkept(longPath);
    unkept.resetAutoUpdateConfig();
    std::ifstream longFile(longPath, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(longFile), std::istreambuf_iterator<char>()), userFile);
    EXPECT_THAT(errors().back(), HasSubstr("can't keep " + longPath + ", which could not be loaded, so it is not "
                                           "replaced: File name too long (36)"));
    // The settings file, the two kept files and the long-named file.
    EXPECT_EQ(testsupport::filesIn(m_dir.path()).size(), 4u);  // nothing else made beside them
}

TEST_F(ConfigInfoTest, ResetRestoresAndSavesTheDefaults) {
    write("[AUTOUPDATE]\nUPDATE_SERVER_IP=other\nUSE_PROXY=1\nPROXY_IP=p\nPROXY_PORT=1\n");
    ConfigInfo config(m_path);
    // Reset replaces the values loaded from the file with the defaults and saves them over it.
    config.resetAutoUpdateConfig();
    expectDefaults(config);
    EXPECT_EQ(fileText(), kDefaultFile);
}

TEST_F(ConfigInfoTest, FailedSaveIsLoggedAndKeepsTheValues) {
    // The parent folder does not exist, so the save inside apply must fail.
    ConfigInfo config((m_dir.path() / "no-such-folder" / "TeskLocalSvc.cfg").string());
    ConfigInfo::Change change;
    change.proxyPort = 99;
    config.apply(change);
    // The change stays in memory although the save failed, and the failure is logged once.
    EXPECT_EQ(config.proxyPort(), 99);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("ConfigInfo::saveAutoUpdateConfig error"));
}

TEST_F(ConfigInfoTest, InstanceUsesTheFileBesideTheExecutable) {
    // getConfigFilePath puts "TeskLocalSvc.cfg" into g_strModuleDir, which is why it equals m_path
    // here.
    g_strModuleDir = m_dir.str();
    EXPECT_EQ(ConfigInfo::getConfigFilePath(), m_path);
    write("[AUTOUPDATE]\nPROXY_PORT=4\n");
    // The file is written before this case first calls instance(), which returns one object for
    // every call.
    EXPECT_EQ(ConfigInfo::instance().proxyPort(), 4);
    EXPECT_EQ(&ConfigInfo::instance(), &ConfigInfo::instance());
}

// Four threads each apply and save 50 changes; the file must be whole, match the final in-memory
// values, and have no temporary file left beside it.
TEST_F(ConfigInfoTest, ConcurrentChangesAndSavesKeepTheFileWhole) {
    ConfigInfo config(m_path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&config, t] {
            for (int i = 0; i < 50; ++i) {
                ConfigInfo::Change change;
                change.proxyIP = "host" + std::to_string(t);
                change.proxyPort = t * 1000 + i;
                change.useProxy = i % 2 == 0;
                config.apply(change);
                EXPECT_EQ(config.proxyIP().rfind("host", 0), 0u);
            }
        });
    for (auto& thread : threads)
        thread.join();
    ConfigInfo loaded(m_path);
    EXPECT_EQ(loaded.proxyIP(), config.proxyIP());
    EXPECT_EQ(loaded.proxyPort(), config.proxyPort());
    EXPECT_EQ(loaded.useProxy(), config.useProxy());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(testsupport::filesIn(m_dir.path()).size(), 1u);
}

}  // namespace
