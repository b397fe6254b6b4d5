/*
 * Tests the platform process helpers: spawning detached programs, finding processes by executable
 * name, waiting for them to exit, checking start times, and holding processes through handles.
 * Most cases start a copy of the probe program in the fixture's temp folder through SpawnDetached.
 * They then read back what the probe reports about itself there, through waitForReports: its
 * arguments, working folder, open descriptors, signal masks, session and exe path. Cases that need
 * a refused pidfd_open, a pid namespace of their own or no /proc run inside testsupport::inChild.
 * Its lambda fills a fixed array of result codes, and the test checks that array afterwards.
 */
#include "platform/Processes.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/InChild.h"
#include "platform/OwnChildren.h"
#include "platform/PlatformTestSupport.h"
#include "platform/RefusedSystemCall.h"
#include "support/ProcessStartTime.h"
#include "support/OwnName.h"

namespace {

using namespace platform;
using testsupport::TempDir;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Le;
using ::testing::Not;

// Probes keep running until killed; ending the survivors keeps one case from leaking into the next.
class ProcessesTest : public ::testing::Test {
protected:
    // Set before any case spawns, so every probe started in a case lingers; the one case that
    // needs a probe to end by itself unsets it there.
    void SetUp() override { ::setenv("TESK_PROBE_LINGER", "1", 1); }
    void TearDown() override { ::unsetenv("TESK_PROBE_LINGER"); }

    // Starts program with the temp folder as its working folder; a nonzero result is recorded as a
    // failure without stopping the case, and pid is then whatever SpawnDetached left in it.
    int spawnProbe(const std::string& program, const std::vector<std::string>& args) {
        int pid = 0;
        EXPECT_EQ(SpawnDetached(program, args, m_dir.str(), pid), 0);
        return pid;
    }

    // Polls until at least count reports named name exist, then reads them once more; waitUntil's
    // result is not checked, so on a timeout the caller gets fewer reports and its own size check
    // fails.
    std::vector<testsupport::ProbeReport> waitForReports(const std::string& name, std::size_t count = 1) {
        testsupport::waitUntil([&] { return testsupport::probeReports(m_dir.path(), name).size() >= count; });
        return testsupport::probeReports(m_dir.path(), name);
    }

    // The working folder of every probe and the place where the probes write their reports.
    TempDir m_dir;
    testsupport::OwnChildren m_children;  // the probes started, adopted once their spawner has left
};

TEST_F(ProcessesTest, SpawnPassesArgumentsAndFolderAndNothingElse) {
    const std::string probe = testsupport::copyProgram(TESK_PROBE, m_dir.path(), "probe");
    // What a service holds when it starts an updater: a descriptor without close-on-exec (Asio's
    // sockets), a blocked signal, an ignored one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Above 2, so the Each(Le(2)) check below can tell this descriptor apart from the standard
    // three.
    ASSERT_GT(leaked, 2);
    // SIGUSR1 is blocked only in this thread, which is the thread that spawns; the probe's mask
    // must still come out empty.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // An ignored disposition is kept across exec, so the probe reports it unless the spawn resets
    // it.
    auto previousHup = std::signal(SIGHUP, SIG_IGN);

    // "two words" must arrive as one argument, not split at the space.
    spawnProbe(probe, {"force", "two words"});

    // Restored right after the spawn and before any assertion, so a failure below cannot leave the
    // test process with these settings.
    std::signal(SIGHUP, previousHup);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(leaked);

    const auto reports = waitForReports("probe");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0].args, ElementsAre("force", "two words"));
    EXPECT_EQ(reports[0].cwd, m_dir.str());
    EXPECT_THAT(reports[0].fds, Each(Le(2)));
    // Sixteen zero hex digits is an empty mask: the blocked SIGUSR1 and ignored SIGHUP were not
    // passed on.
    EXPECT_EQ(reports[0].blockedSignals, "0000000000000000");
    EXPECT_EQ(reports[0].ignoredSignals, "0000000000000000");
}

TEST_F(ProcessesTest, SpawnedProgramIsDetachedAndLeavesNoZombie) {
    // As a service spawns: no reaper of orphans here, and a probe that ends by itself (this test may
    // signal only its own children).
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::unsetenv("TESK_PROBE_LINGER");
    // With TESK_PROBE_LINGER unset, this probe writes its report and exits on its own.
    const int pid = spawnProbe(TESK_PROBE, {});
    const auto reports = waitForReports("tesk_probe");
    ASSERT_EQ(reports.size(), 1u);
    // A different session id means the probe was moved out of the test's session.
    EXPECT_NE(reports[0].sid, ::getsid(0));
    // Waits on a process that is not this test's child, with a 10000 ms limit.
    EXPECT_EQ(WaitForProcessExit(pid, 10000), 0);
    EXPECT_FALSE(IsProcessAlive(pid));
    // Not our child: nothing for us to reap, while it ran or now that it has ended.
    errno = 0;
    // ECHILD means this process has no children at all, so the spawn left neither the probe nor
    // any intermediate process as a child to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Each failure returns the errno of the step that failed, leaves pid at 0, and runs nothing.
TEST_F(ProcessesTest, SpawnFailuresReportErrno) {
    int pid = 0;
    EXPECT_EQ(SpawnDetached(m_dir.str() + "/missing.exe", {}, m_dir.str(), pid), ENOENT);
    EXPECT_EQ(ENOENT, 2);  // the Windows number of a missing file, which the logs show
    const std::string notExecutable = (m_dir.path() / "data.txt").string();
    std::ofstream(notExecutable) << "x";
    EXPECT_EQ(SpawnDetached(notExecutable, {}, m_dir.str(), pid), EACCES);
    // A missing working folder also gives ENOENT, the same code as a missing program.
    EXPECT_EQ(SpawnDetached(TESK_PROBE, {}, m_dir.str() + "/no-such-folder", pid), ENOENT);
    EXPECT_EQ(pid, 0);
    // No report exists, so the probe never ran, not even in the missing-folder case where the
    // program itself exists.
    EXPECT_TRUE(testsupport::probeReports(m_dir.path(), "tesk_probe").empty());
}

TEST_F(ProcessesTest, ProcessesAreFoundByTheirWholeExecutableName) {
    // Looked up among all the machine's processes: the name is this run's own.
    const std::string name = testsupport::ownName("tesk_probe_with_a_long_name", ".exe");
    const int pid = spawnProbe(testsupport::copyProgram(TESK_PROBE, m_dir.path(), name), {});
    waitForReports(name);
    EXPECT_THAT(FindProcessesByName(name), ElementsAre(pid));
    const std::vector<ProcessHandle> opened = OpenProcessesByName(name);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Pid(), pid);
    // A 15-character prefix is as much of a name as /proc/<pid>/comm keeps; a match on it alone
    // must not count.
    EXPECT_THAT(FindProcessesByName(name.substr(0, 15)), Not(Contains(pid)));
    // Names are compared case-sensitively, so the upper-case form finds nothing.
    EXPECT_THAT(FindProcessesByName(boost::algorithm::to_upper_copy(name)), Not(Contains(pid)));
    // A replaced or deleted program is still found under its path, without the kernel's " (deleted)".
    const std::string path = (m_dir.path() / name).string();
    // The device and inode of the running program, taken before its file is deleted, so they can
    // be compared with those read afterwards.
    FileIdentity before, after;
    ASSERT_EQ(ProcessExeIdentity(pid, before), 0);
    boost::filesystem::remove(path);
    // The reported path is the one the program was started from, even though the file no longer
    // exists.
    EXPECT_EQ(ProcessExePath(pid), path);
    EXPECT_THAT(FindProcessesByName(name), ElementsAre(pid));
    ASSERT_EQ(ProcessExeIdentity(pid, after), 0);
    // The identity stays the same after deletion, so it still tells this program apart from any
    // new file later copied to the same path.
    EXPECT_TRUE(after == before);
    // Only the test's own children may be signalled; signalOwnChild reports whether the pid was
    // one.
    ASSERT_TRUE(testsupport::signalOwnChild(pid, SIGTERM));
    ASSERT_EQ(WaitForProcessExit(pid, 10000), 0);
    EXPECT_TRUE(FindProcessesByName(name).empty());
    EXPECT_TRUE(OpenProcessesByName(name).empty());
    // Once the process has ended, ESRCH is returned for it rather than a stale identity.
    EXPECT_EQ(ProcessExeIdentity(pid, after), ESRCH);
}

TEST_F(ProcessesTest, WaitForExitTimesOutOnARunningProcess) {
    const int pid = spawnProbe(TESK_PROBE, {});
    waitForReports("tesk_probe");
    // A 50 ms wait ends with ETIMEDOUT and does nothing to the process, which is still alive
    // afterwards.
    EXPECT_EQ(WaitForProcessExit(pid, 50), ETIMEDOUT);
    EXPECT_TRUE(IsProcessAlive(pid));
}

TEST_F(ProcessesTest, HandleHoldsTheProcessByItsStartTimeWhereTheKernelRefusesPidfds) {
    const int pid = spawnProbe(TESK_PROBE, {});
    waitForReports("tesk_probe");
    ASSERT_TRUE(testsupport::isOwnChild(pid)) << "the test signals it";
    // A byte is written up front, so wake[0] is readable at once, and the endless WaitForExit(-1,
    // wake[0]) must return ECANCELED instead of blocking.
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    for (const int refusal : {ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal);
        // Only the EPERM round, which runs second, ends the probe, so during the ENOSYS round it
        // is still alive.
        const bool last = refusal == EPERM;
        // The seccomp filter cannot be removed, so it is installed in a child process and the test
        // process keeps a working pidfd_open.
        const auto got = testsupport::inChild<9>([&](std::array<int, 9>& results) {
            if (!testsupport::refuseSystemCall(SYS_pidfd_open, refusal))
                return;
            // Calls pidfd_open directly to show that the filter is in place; got[0] must equal the
            // refusal.
            results[0] = ::syscall(SYS_pidfd_open, pid, 0) < 0 ? errno : 0;
            const ProcessHandle held = ProcessHandle::Open(pid);
            // A Check result of 0 means the handle still finds the process it opened, held without
            // a pidfd.
            results[1] = held ? held.Check() : errno;
            results[2] = held.WaitForExit(50);
            // The wake descriptor is already readable, so this wait with no time limit must end at
            // once with ECANCELED.
            results[3] = held.WaitForExit(-1, wake[0]);
            results[4] = WaitForProcessExit(pid, 50);
            if (!last)
                return;
            // A signal sent through the handle, then a wait for the exit, after which both Check
            // and a fresh Open must report ESRCH.
            results[5] = held.Signal(SIGTERM);
            results[6] = held.WaitForExit(10000);
            results[7] = held.Check();
            const ProcessHandle ended = ProcessHandle::Open(pid);
            results[8] = ended ? 0 : errno;
        });
        EXPECT_EQ(got[0], refusal) << "the call went through";
        EXPECT_EQ(got[1], 0);
        EXPECT_EQ(got[2], ETIMEDOUT);
        EXPECT_EQ(got[3], ECANCELED);
        EXPECT_EQ(got[4], ETIMEDOUT);
        if (last) {
            EXPECT_THAT(std::vector<int>(got.begin() + 5, got.end()), ElementsAre(0, 0, ESRCH, ESRCH));
        }
    }
    ::close(wake[0]);
    ::close(wake[1]);
    // The probe was ended by the child in the EPERM round.
    EXPECT_FALSE(IsProcessAlive(pid));
}

TEST_F(ProcessesTest, HandleHeldByStartTimeNeverSignalsAProcessThatTookItsPid) {
    // In a pid namespace of its own (with its own /proc), whose next pid can be chosen: a process held
    // while pidfd_open is refused ends, and a later one is given its pid.
    const auto got = testsupport::inChild<5>([](std::array<int, 5>& results) {
        // After unshare, the children of this process go into the new pid namespace, and the new
        // mount namespace lets them mount a /proc of their own.
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
            return;
        results = testsupport::inChild<5>([](std::array<int, 5>& inner) {
            // Mounts are made private first, so the fresh /proc mounted for this namespace does
            // not show up in the test's own mount namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("proc", "/proc", "proc", 0, nullptr) != 0 ||
                !testsupport::refuseSystemCall(SYS_pidfd_open, ENOSYS))
                return;
            // A child that blocks in pause until a signal ends it.
            const auto pauseChild = [] {
                const pid_t child = ::fork();
                if (child == 0) {
                    ::pause();
                    ::_exit(0);
                }
                return child;
            };
            const pid_t first = pauseChild();
            const ProcessHandle held = ProcessHandle::Open(first);
            inner[0] = held ? held.Check() : errno;
            // The held process ends while the handle stays open, so its pid is free to be used
            // again.
            testsupport::endOwnChild(first);
            // A later start time: at least one clock tick on.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Makes the next fork in this namespace get pid first: for example, first = 5 writes
            // 4, and the next pid given out is 5.
            std::ofstream("/proc/sys/kernel/ns_last_pid") << first - 1;
            const pid_t second = pauseChild();
            inner[1] = second == first ? 1 : 0;
            // The pid matches but the start time does not, so Check reports the held process as
            // gone.
            inner[2] = held.Check();
            inner[3] = held.Signal(SIGKILL);
            // 0 from a WNOHANG waitpid means the second process is still running, so Signal did
            // not reach it.
            inner[4] = ::waitpid(second, nullptr, WNOHANG) == 0 ? 1 : 0;
            testsupport::endOwnChild(second);
        });
    });
    EXPECT_EQ(got[0], 0);
    // If the pid was not reused, the remaining checks would prove nothing.
    ASSERT_EQ(got[1], 1) << "the pid was not taken again";
    EXPECT_EQ(got[2], ESRCH);
    EXPECT_EQ(got[3], ESRCH);
    EXPECT_EQ(got[4], 1) << "the process that took the pid was signalled";
}

TEST_F(ProcessesTest, OnlyAProcessTableWithoutThePidSaysThereIsNone) {
    std::uint64_t startTime = 0;
    EXPECT_EQ(ProbeProcess(::getpid(), startTime), 0);
    EXPECT_EQ(startTime, testsupport::processStartTime(::getpid()));
    // Pid 0 is never a process; ESRCH is returned for it.
    EXPECT_EQ(ProbeProcess(0, startTime), ESRCH);
    // A process that /proc does not show this caller (hidepid, no /proc mounted) is there, unseen.
    const auto got = testsupport::inChild<3>([](std::array<int, 3>& results) {
        // /proc is detached only in a private mount namespace of the child, so the test process
        // keeps its own /proc.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            return;
        std::uint64_t parentStart = 0;
        // The parent exists but cannot be seen without /proc; EACCES instead of ESRCH keeps
        // callers from treating it as ended.
        results[0] = ProbeProcess(::getppid(), parentStart);
        std::string startedAs;
        results[1] = ProcessStartedAs(::getppid(), startedAs);
        FileIdentity file;
        results[2] = ProcessExeIdentity(::getppid(), file);
    });
    EXPECT_THAT(got, ElementsAre(EACCES, EACCES, EACCES));
}

TEST_F(ProcessesTest, StartTimeTellsAReusedPidApart) {
    const auto own = testsupport::processStartTime(::getpid());
    ASSERT_GT(own, 0u);
    EXPECT_TRUE(IsProcessAlive(::getpid(), own));
    // A start time that differs by one stands for another process that has taken the same pid.
    EXPECT_FALSE(IsProcessAlive(::getpid(), own + 1));
    EXPECT_FALSE(IsProcessAlive(0));
}

TEST_F(ProcessesTest, ModulePathHasNoLengthLimit) {
    auto folder = m_dir.path();
    // Twelve folder names of 100 characters each, plus their separators, make a path of over 1200
    // bytes.
    for (int level = 0; level < 12; ++level)
        folder /= std::string(100, static_cast<char>('a' + level));
    boost::filesystem::create_directories(folder);
    const std::string copy = testsupport::copyProgram(TESK_PROBE, folder, "deep_probe");
    ASSERT_GT(copy.size(), 1200u);
    spawnProbe(copy, {});
    const auto reports = waitForReports("deep_probe");
    ASSERT_EQ(reports.size(), 1u);
    // The exe path the probe reports must be the whole long path, not a cut-off one.
    EXPECT_EQ(reports[0].exe, copy);
}

}  // namespace
