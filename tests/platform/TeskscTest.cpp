// The service tool (TESKSC) as an administrator uses it: exit status, and what goes to standard output
// and to standard error.
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/InChild.h"
#include "platform/PlatformTestSupport.h"
#include "platform/Processes.h"
#include "platform/ServiceControl.h"
#include "support/OwnName.h"

namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The tool's standard output alone (keep "1") or its standard error alone (keep "2").
testsupport::ProgramResult tool(const std::string& args, char keep) {
    // Keeping '1' appends " 2>/dev/null" so only standard output reaches the result; any other
    // value appends " >/dev/null" and keeps only standard error. The arguments go through /bin/sh
    // -c unquoted, so the shell splits them at spaces.
    const std::string drop = keep == '1' ? " 2>/dev/null" : " >/dev/null";
    return testsupport::runProgram("/bin/sh", {"-c", std::string(TESKSC) + " " + args + drop});
}

class TeskscTest : public ::testing::Test {
protected:
    testsupport::ScopedPlatformRoot m_root;
    testsupport::TempDir m_programs;
    std::string m_name = "TeskToolSvc";
    testsupport::OwnChildren m_children;  // the services started; ended before their folders go
};

TEST_F(TeskscTest, HelpGoesToStandardOutputAndWrongUsageToStandardError) {
    auto result = tool("--help", '1');
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.output, StartsWith("usage: tesksc start|stop|query <service name>"));
    // An empty argument string runs the tool with no arguments at all, which counts as wrong usage
    // and exits 2.
    result = tool("", '2');
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.output, StartsWith("usage: "));
    result = tool("restart " + m_name, '2');
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.output, StartsWith("tesksc: unknown command 'restart'"));
}

TEST_F(TeskscTest, ErrorsSayWhatFailedOnStandardErrorWithTheNumberAfter) {
    auto result = tool("query TeskNoSvc", '2');
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              "tesksc: cannot query TeskNoSvc: The specified service does not exist as an installed service. "
              "(error 1060)\n");
    EXPECT_THAT(tool("query TeskNoSvc", '1').output, IsEmpty());

    ::setenv("TESK_PLATFORM_ROOT", "/proc/tesk-no-such-root", 1);
    result = tool("query TeskNoSvc", '2');
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, StartsWith("tesksc: platform root /proc/tesk-no-such-root is not writable: "));
}

TEST_F(TeskscTest, QueryExitsZeroOnlyForARunningService) {
    const std::string copy = testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), m_name);
    ASSERT_EQ(testsupport::runProgram(copy, {"-Service"}).exitCode, 0);
    // Query exits 3 for a service that is installed but not running, 0 for a running one, and 1
    // when the query itself fails, as with error 1060.
    EXPECT_EQ(tool("query " + m_name, '1').exitCode, 3);

    // Start prints the status it ended with, so a successful start already shows state 4 RUNNING
    // on standard output.
    auto result = tool("start " + m_name, '1');
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr("STATE              : 4  RUNNING"));
    result = tool("query " + m_name, '1');
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr("STATE              : 4  RUNNING"));

    EXPECT_EQ(tool("stop " + m_name, '1').exitCode, 0);
    result = tool("query " + m_name, '1');
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_THAT(result.output, HasSubstr("STATE              : 1  STOPPED"));
    // A second stop of a service that is already stopped is an error: exit 1, and error 1062 on
    // standard error.
    result = tool("stop " + m_name, '2');
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "tesksc: cannot stop " + m_name + ": The service has not been started. (error 1062)\n");
}

TEST_F(TeskscTest, StopFailsWhenTheServiceStopsWithAFailure) {
    const std::string copy = testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), m_name);
    ASSERT_EQ(testsupport::runProgram(copy, {"-Service"}).exitCode, 0);
    ::setenv("TESK_TEST_SERVICE_EXIT_CODE", "3", 1);
    const auto started = tool("start " + m_name, '1');
    ::unsetenv("TESK_TEST_SERVICE_EXIT_CODE");
    ASSERT_EQ(started.exitCode, 0);
    const auto result = tool("stop " + m_name, '2');
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "tesksc: " + m_name + " did not stop cleanly: it stopped with exit code 3: asked to fail\n");
}

TEST_F(TeskscTest, PlainUserStartsQueriesStopsAndRemovesAServiceItMayRunButNotRead) {
    // The user nobody, with a root of its own, runs a program that root owns with mode 0711: the kernel
    // makes such a process non-dumpable, so that not even its user may look at the file it runs.
    const uid_t nobody = 65534;
    const std::string name = testsupport::ownName("TeskRunOnlySvc");
    const std::string program = testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), name);
    // Mode 0711 on both the program and its folder lets nobody run the program but not read it.
    ASSERT_EQ(::chmod(program.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(m_programs.str().c_str(), 0711), 0);
    // Handing the platform root to nobody lets that user write the records that installing and
    // starting need.
    ASSERT_EQ(::chown(m_root.path().c_str(), nobody, nobody), 0);
    // The eight results are gathered in a child process, so dropping to nobody there leaves this
    // test process unchanged.
    const auto got = testsupport::inChild<8>([&](std::array<int, 8>& results) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            return;
        results[0] = testsupport::runProgram(program, {"-Service"}).exitCode;
        results[1] = tool("start " + name, '1').exitCode;
        ServiceStatus status;
        FileIdentity file;
        results[2] = QueryServiceStatus(name, status);
        // Looking at the file that the non-dumpable service process runs is refused, so index 3
        // expects EACCES while every other step expects 0.
        results[3] = ProcessExeIdentity(status.processId, file);
        results[4] = tool("query " + name, '1').exitCode;
        results[5] = tool("stop " + name, '1').exitCode;
        results[6] = tool("start " + name, '1').exitCode;
        // The service was started again at index 6, so this removal has to stop a running service
        // before it removes it.
        results[7] = testsupport::runProgram(program, {"-UnregServer"}).exitCode;
    });
    EXPECT_THAT(got, ElementsAre(0, 0, 0, EACCES, 0, 0, 0, 0));
    EXPECT_FALSE(ServiceExists(name));
    // Checks that removing the running service also ended its process, not just its registration.
    EXPECT_THAT(FindProcessesByName(name), IsEmpty()) << "a process of the removed service still runs";
}

TEST_F(TeskscTest, StartFailsWhenTheServiceEndsInsteadOfRunning) {
    // /bin/true ends at once and never reports running, so the start cannot succeed; the expected
    // message gives 1067 as the exit code.
    ASSERT_EQ(CreateService(m_name, m_name, "\"/bin/true\"", {}), 0);
    const auto result = tool("start " + m_name, '2');
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "tesksc: " + m_name + " did not start: it stopped with exit code 1067\n");
}

// A kernel older than openat2, or a sandbox older than it that answers EPERM, leaves every command
// working: the service and the tools, each run with the call refused, walk the folders instead.
TEST_F(TeskscTest, EveryCommandWorksWhereOpenat2IsRefused) {
    const std::string copy = testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), m_name);
    for (const int error : {EPERM, ENOSYS, EINVAL}) {
        SCOPED_TRACE("errno " + std::to_string(error));
        const auto refused = [&](const std::string& program, std::vector<std::string> args) {
            // The refusing program takes the call number first, then the errno to answer with,
            // then the program to run and that program's own arguments.
            args.insert(args.begin(), {std::to_string(SYS_openat2), std::to_string(error), program});
            return testsupport::runProgram(TESK_REFUSE_CALL, args);
        };
        // Each errno pass installs the service again and ends by removing it, so every pass starts
        // with nothing installed.
        auto result = refused(copy, {"-Service"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = refused(TESKSC, {"start", m_name});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_THAT(result.output, HasSubstr("STATE              : 4  RUNNING"));
        result = refused(TESKSC, {"query", m_name});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_THAT(result.output, HasSubstr("STATE              : 4  RUNNING"));
        result = refused(TESKSC, {"stop", m_name});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        result = refused(TESKSC, {"query", m_name});
        EXPECT_EQ(result.exitCode, 3) << result.output;
        EXPECT_THAT(result.output, HasSubstr("STATE              : 1  STOPPED"));

        // Started again so that the removal below has to stop a running service while the call is
        // refused.
        ASSERT_EQ(refused(TESKSC, {"start", m_name}).exitCode, 0);
        result = refused(copy, {"-UnregServer"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        result = refused(TESKSC, {"query", m_name});
        // Once the service is removed, query fails with exit 1 and error 1060, "does not exist".
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr("(error 1060)"));
    }
}

}  // namespace
