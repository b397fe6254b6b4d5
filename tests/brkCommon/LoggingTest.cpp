/*
 * Exercises the logging set-up end to end. initLogging with a dated file-name pattern adds a file
 * sink taking info and above, and at most one console sink on std::clog taking warning and above.
 * Records made through LOG_SEV and LOG_SCOPE carry timestamp, severity, scope path and thread id.
 * Further tests check that repeated set-up adds no duplicate sinks, that files are appended to and
 * reopened by name after 5 MiB, and that a fifo or link in place of the file or its folder is
 * refused on stderr while other sinks go on. LogFileBackend is also driven directly in a forked
 * child to show how a cut line is ended.
 */
#include "Logging/Log.h"

#include <csignal>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Logging/LogFileBackend.h"
#include "support/Fifo.h"
#include "support/LogFileName.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;
using testsupport::todaysLogFileName;
using ::testing::HasSubstr;

// Routes the console sink's stream into a string for the lifetime of the object.
class ClogCapture {
public:
    // m_buffer is declared before m_old, so it already exists when its streambuf is handed to
    // std::clog here; the buffer std::clog had before is kept to be put back.
    ClogCapture() : m_old(std::clog.rdbuf(m_buffer.rdbuf())) {}
    // Puts the old buffer back before m_buffer is destroyed, so std::clog never writes into a
    // freed buffer after the test.
    ~ClogCapture() { std::clog.rdbuf(m_old); }
    std::string text() const { return m_buffer.str(); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

// A thread id written as lowercase hex with a 0x prefix, in brackets, as each line shows it before
// the colon.
const char* kThreadId = R"(\[0x[0-9a-f]+\])";

// Levels 0 to 5 print by name; 6, past the last, and negative values print as plain signed
// numbers.
TEST(SeverityNames, KnownValuesByNameOthersAsSignedNumbers) {
    auto text = [](int v) {
        std::ostringstream os;
        os << static_cast<Logging::Log::severity_level>(v);
        return os.str();
    };
    EXPECT_EQ(text(0), "trace");
    EXPECT_EQ(text(1), "debug");
    EXPECT_EQ(text(2), "info");
    EXPECT_EQ(text(3), "warning");
    EXPECT_EQ(text(4), "error");
    EXPECT_EQ(text(5), "fatal");
    EXPECT_EQ(text(6), "6");
    EXPECT_EQ(text(-1), "-1");
}

TEST(LogSinks, FileAndConsoleLineFormatsAndThresholds) {
    TempDir dir;
    ClogCapture console;
    // The test does not create the Logs folder; logging makes it.
    Logging::initLogging(dir.str() + "/Logs/Unit%Y-%b-%d.log");

    // Debug is below both thresholds and info passes only the file's, so the file gets five lines
    // and the console four.
    LOG_SEV(debug) << "debug reaches no sink";
    LOG_SEV(info) << "info reaches the file only";
    {
        LOG_SCOPE("outer");
        LOG_SCOPE("inner");
        LOG_SEV(warning) << "warning in two scopes";
    }
    LOG_SEV(error) << "error";
    LOG_SEV(fatal) << "fatal";
    // Level 6 is not one of LOG_SEV's named levels, so the global logger is called directly. As a
    // number above fatal, it passes both thresholds.
    BOOST_LOG_SEV(Logging::ups_logger::get(), static_cast<Logging::Log::severity_level>(6)) << "six";

    auto files = testsupport::filesIn(dir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), todaysLogFileName("Unit"));

    auto lines = testsupport::readLines(files[0]);
    ASSERT_EQ(lines.size(), 5u);
    // The file's stamp is the time of day with microseconds, in brackets; the console's stamp has
    // no brackets.
    const std::string stamp = R"(\[\d{2}:\d{2}:\d{2}\.\d{6}\])";
    // [] is the scope list when no LOG_SCOPE is open; nested scopes are joined outer to inner with
    // ->.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"( \[info\] \[\] )" + kThreadId + ": info reaches the file only")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"( \[warning\] \[outer->inner\] )" + kThreadId + ": warning in two scopes")))
        << lines[1];
    EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"(\] \[error\] \[\] .*: error$)"))) << lines[2];
    EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"(\] \[fatal\] \[\] .*: fatal$)"))) << lines[3];
    EXPECT_TRUE(std::regex_search(lines[4], std::regex(R"(\] \[6\] \[\] .*: six$)"))) << lines[4];

    auto consoleLines = testsupport::splitLines(console.text());
    // The four console lines are warning, error, fatal and six; info stays off the console.
    ASSERT_EQ(consoleLines.size(), 4u) << console.text();
    const std::string bareStamp = R"(\d{2}:\d{2}:\d{2}\.\d{6})";
    EXPECT_TRUE(std::regex_match(consoleLines[0],
                                 std::regex(bareStamp + R"( \[warning\] \[outer->inner\] )" + kThreadId + ": warning in two scopes")))
        << consoleLines[0];
    EXPECT_TRUE(std::regex_search(consoleLines[3], std::regex(R"( \[6\] \[\] .*: six$)"))) << consoleLines[3];
}

TEST(LogSinks, SecondSetUpWithSamePatternWritesEachLineOnce) {
    TempDir dir;
    ClogCapture console;
    const std::string pattern = dir.str() + "/Logs/Twice%Y-%b-%d.log";
    Logging::initLogging(pattern);
    // The same pattern twice must still leave one file sink and one console sink, so the warning
    // appears once in each.
    Logging::initLogging(pattern);

    LOG_SEV(warning) << "once";

    auto files = testsupport::filesIn(dir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::readLines(files[0]).size(), 1u);
    EXPECT_EQ(testsupport::splitLines(console.text()).size(), 1u);
}

TEST(LogSinks, DifferentPatternAddsAFileButNoSecondConsole) {
    TempDir dir;
    ClogCapture console;
    Logging::initLogging(dir.str() + "/A/One%Y-%b-%d.log");
    // A second pattern adds its own file sink, so each file receives the record while the console
    // still gets it once.
    Logging::initLogging(dir.str() + "/B/Two%Y-%b-%d.log");

    LOG_SEV(error) << "to both files";

    for (const char* sub : {"A", "B"}) {
        auto files = testsupport::filesIn(dir.path() / sub);
        ASSERT_EQ(files.size(), 1u) << sub;
        EXPECT_EQ(testsupport::readLines(files[0]).size(), 1u) << sub;
    }
    EXPECT_EQ(testsupport::splitLines(console.text()).size(), 1u);
}

TEST(LogSinks, FileIsAppendedAcrossSetUpsAndThreadsAreTold) {
    TempDir dir;
    const std::string pattern = dir.str() + "/Logs/Append%Y-%b-%d.log";
    {
        // A line left by an earlier run of the same day.
        boost::filesystem::create_directories(dir.path() / "Logs");
        // The temporary ofstream is written and closed at the end of this statement, before
        // initLogging opens the same name.
        std::ofstream(dir.path().string() + "/Logs/" + todaysLogFileName("Append")) << "earlier\n";
    }
    Logging::initLogging(pattern);
    LOG_SEV(info) << "main";
    // join waits for the worker's line to be written before the file is read.
    std::thread([] { LOG_SEV(info) << "worker"; }).join();

    auto lines = testsupport::readLines(dir.path() / "Logs" / todaysLogFileName("Append"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier");
    std::smatch a, b;
    const std::regex tid(R"(\[(0x[0-9a-f]+)\]: )");
    ASSERT_TRUE(std::regex_search(lines[1], a, tid));
    ASSERT_TRUE(std::regex_search(lines[2], b, tid));
    // Different ids on the two lines show the id comes from the thread making each record.
    EXPECT_NE(a[1].str(), b[1].str());
}

TEST(LogSinks, FileIsOpenedAgainByNameOnceFiveMebibytesWentThroughIt) {
    TempDir dir;
    Logging::initLogging(dir.str() + "/Logs/Size%Y-%b-%d.log");
    const auto today = dir.path() / "Logs" / todaysLogFileName("Size");
    const auto aside = dir.path() / "aside";
    const std::string message(1000, 'x');
    // The first record opens the file, so there is an open file to move away.
    LOG_SEV(info) << message;
    // Moved away while open: records go on into it until the size is reached, then today's name is opened.
    boost::filesystem::rename(today, aside);
    const int records = 5300;
    for (int i = 1; i < records; ++i)
        LOG_SEV(info) << message;

    const auto first = testsupport::readLines(aside);
    ASSERT_FALSE(first.empty());
    // Every line is as long; a record still goes into the file while the bytes before it and its text
    // without the newline stay under 5 MiB.
    const std::size_t length = first[0].size() + 1;
    // The k-th record fits while k·L + L − 1 < 5 MiB, that is while (k+1)·L ≤ 5 MiB, so integer
    // division counts the kept lines. For L = 1060, 5242880 / 1060 gives 4946 lines kept, leaving
    // 354 of the 5300 for the new file.
    const std::size_t kept = 5 * 1024 * 1024 / length;
    EXPECT_EQ(first.size(), kept);
    EXPECT_EQ(testsupport::readLines(today).size(), static_cast<std::size_t>(records) - kept);
}

TEST(LogFileRefusal, FifoIsRefusedAtOnceAndTheFileLogResumesWhenItIsGone) {
    TempDir dir;
    boost::filesystem::create_directories(dir.path() / "Logs");
    const std::string fifo = (dir.path() / "Logs" / todaysLogFileName("Fifo")).string();
    ASSERT_TRUE(testsupport::makeFifo(fifo));

    testing::internal::CaptureStderr();
    // Opening a fifo for writing would block until a reader came. Both set-ups and the record must
    // complete with no reader, so the fifo is refused rather than waited on.
    ASSERT_TRUE(testsupport::finishesWithoutAReader(fifo, [&] {
        Logging::initLogging(dir.str() + "/Logs/Fifo%Y-%b-%d.log");
        // A second file sink, set up after the refusal, shows the refused one does not hold up the
        // others.
        Logging::initLogging(dir.str() + "/Other/Other%Y-%b-%d.log");
        LOG_SEV(info) << "while refused";
    }));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("logging failed, records are dropped: log file " + fifo + " refused: not a regular file"));
    // The refused file takes nothing from the other sinks.
    EXPECT_EQ(testsupport::readLines(dir.path() / "Other" / todaysLogFileName("Other")).size(), 1u);
    {
        // Nor is it written to while something reads it.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        LOG_SEV(info) << "while read";
        char byte;
        EXPECT_LE(::read(reader, &byte, 1), 0);
        ::close(reader);
    }

    // With the fifo deleted, the next record finds the name free and creates a regular file that
    // holds only that line.
    boost::filesystem::remove(fifo);
    LOG_SEV(info) << "once it is gone";
    const auto lines = testsupport::readLines(fifo);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("]: once it is gone"));
}

TEST(LogFileRefusal, LinksAsTheLogFileOrTheLogFolderAreNotFollowed) {
    TempDir dir;
    const auto outside = dir.path() / "outside";
    boost::filesystem::create_directories(outside);
    // The victim's single line is the proof that nothing was written through the file link.
    std::ofstream((outside / "victim").string()) << "kept\n";
    // The day's file is a link to a file outside; another log folder is a link to a folder outside.
    boost::filesystem::create_directories(dir.path() / "A" / "Logs");
    const auto fileLink = dir.path() / "A" / "Logs" / todaysLogFileName("Link");
    boost::filesystem::create_symlink(outside / "victim", fileLink);
    boost::filesystem::create_directories(dir.path() / "B");
    const auto folderLink = dir.path() / "B" / "Logs";
    // B/Logs now points at the outside folder, which a followed link would fill with Folder's log
    // file.
    boost::filesystem::create_directory_symlink(outside, folderLink);

    testing::internal::CaptureStderr();
    Logging::initLogging(dir.str() + "/A/Logs/Link%Y-%b-%d.log");
    Logging::initLogging(dir.str() + "/B/Logs/Folder%Y-%b-%d.log");
    LOG_SEV(info) << "not through a link";
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(testsupport::readLines(outside / "victim"), std::vector<std::string>{"kept"});
    // Only the victim is in the outside folder, so no log file was created through the folder
    // link.
    EXPECT_EQ(testsupport::filesIn(outside).size(), 1u);
    EXPECT_THAT(err, HasSubstr("log file " + fileLink.string() + " refused: a link, not followed"));
    EXPECT_THAT(err, HasSubstr("log folder " + folderLink.string() + " refused: a link, not followed"));

    // Without the links, both file logs are written where they belong.
    boost::filesystem::remove(fileLink);
    // Once the links are gone, the same sinks write without a new set-up: the file at the link's
    // old path, and the folder made again as a real directory.
    boost::filesystem::remove(folderLink);
    LOG_SEV(info) << "in place";
    EXPECT_EQ(testsupport::readLines(fileLink).size(), 1u);
    EXPECT_EQ(testsupport::readLines(folderLink / todaysLogFileName("Folder")).size(), 1u);
}

// A log folder or file deleted under a running service: the next record opens the day's file anew, in the
// folder made again; a link put in the folder's place is still not followed.
TEST(LogFileRecovery, LinesAfterTheFolderOrTheFileIsDeletedReachANewFile) {
    TempDir dir, outside;
    const auto logs = dir.path() / "Logs";
    const auto today = logs / todaysLogFileName("Gone");
    Logging::initLogging(dir.str() + "/Logs/Gone%Y-%b-%d.log");
    LOG_SEV(info) << "before";
    ASSERT_EQ(testsupport::readLines(today).size(), 1u);

    // remove_all takes the before line with the folder. The next record remakes the folder and the
    // day's file, so exactly two lines follow.
    boost::filesystem::remove_all(logs);
    LOG_SEV(info) << "after the folder went";
    LOG_SEV(info) << "and the next";
    auto lines = testsupport::readLines(today);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("]: after the folder went"));

    // Only the file goes this time; the folder stays and the next record creates the day's file in
    // it.
    boost::filesystem::remove(today);
    LOG_SEV(info) << "after the file went";
    lines = testsupport::readLines(today);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("]: after the file went"));

    boost::filesystem::remove_all(logs);
    // A link to another temporary folder takes the log folder's place.
    boost::filesystem::create_directory_symlink(outside.path(), logs);
    testing::internal::CaptureStderr();
    LOG_SEV(info) << "not through a link";
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("log folder " + logs.string() + " refused: a link, not followed"));
    // The outside folder staying empty shows the refused record went nowhere through the link.
    EXPECT_TRUE(testsupport::filesIn(outside.path()).empty());
    // remove on a link deletes the link itself, not the folder it points to.
    boost::filesystem::remove(logs);
    LOG_SEV(info) << "once the link is gone";
    lines = testsupport::readLines(today);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("]: once the link is gone"));
}

// A full disk cuts a line short, and may refuse more records after it: the file size limit makes the same
// real short writes, in a child process of its own. The line written next starts on a line of its own.
TEST(LogFileRecovery, ALineCutShortIsEndedBeforeTheNextOne) {
    TempDir dir;
    const std::string file = (dir.path() / "Logs" / todaysLogFileName("Cut")).string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each unexpected outcome is one bit of the exit status.
        int unexpected = 0;
        // Ignored, SIGXFSZ no longer ends the process when a write passes RLIMIT_FSIZE; the write
        // is cut short or fails instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // The backend exists only in the child, so its file and the lowered limit leave the test
        // process untouched.
        Logging::LogFileBackend backend(dir.str() + "/Logs/Cut%Y-%b-%d.log");
        const auto consume = [&](const char* line, bool fails, int bit) {
            try {
                // The backend is handed the line text as the second argument, with an empty
                // record_view beside it.
                backend.consume(boost::log::record_view(), line);
                // A bit is set only when the outcome differs from fails: a throw where success was
                // expected, or a return where a throw was.
                unexpected |= fails ? bit : 0;
            } catch (const std::runtime_error&) {
                unexpected |= fails ? 0 : bit;
            }
        };
        consume("first line", false, 1);
        for (const bool refusedToo : {false, true}) {
            rlimit limit{};
            struct stat written {};
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || ::stat(file.c_str(), &written) != 0)
                ::_exit(64);
            const rlim_t unlimited = limit.rlim_cur;
            // Room for five more bytes, so the next line is cut to cut b, as the expected text
            // shows.
            limit.rlim_cur = static_cast<rlim_t>(written.st_size) + 5;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(64);
            consume("cut by the limit", true, 2);
            if (refusedToo)
                consume("refused at the limit", true, 4);
            limit.rlim_cur = unlimited;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // With the limit lifted, the cut line gets its newline before this one. In the second
            // round, the refused line added nothing in between.
            consume("after the limit", false, 8);
        }
        ::_exit(unexpected);
    }
    int status = 0;
    // The parent waits for the child, then requires a normal exit with no unexpected bit set.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each round leaves cut b ended by one newline and followed by after the limit, with no
    // refused text and no doubled newline.
    EXPECT_EQ(text, "first line\ncut b\nafter the limit\ncut b\nafter the limit\n");
}

}  // namespace
