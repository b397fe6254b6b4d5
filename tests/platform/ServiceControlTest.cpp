/*
 * Tests platform service control, where each service is a record file under the fixture root's
 * services folder, kept together with registry keys. Most cases install copies of the test service
 * program through its -Service switch. They drive the copies through StartService,
 * QueryServiceStatus, ControlStopService and DeleteService, and wait on states with reaches. Other
 * cases write records by hand to check one rule: a record names a running process only if its pid,
 * start time, file identity and service all agree; otherwise the service reads as stopped and
 * nothing is signalled. Callers that cannot confirm a process get EACCES and change nothing. Other
 * cases cover running without pidfds or /proc, upgrades in place, and removal marks and races.
 */
#include "platform/ServiceControl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/InChild.h"
#include "platform/ModulePath.h"
#include "platform/PlatformTestSupport.h"
#include "platform/ServiceModule.h"
#include "platform/Processes.h"
#include "platform/RefusedSystemCall.h"
#include "platform/Registry.h"
#include "support/ProcessStartTime.h"
#include "support/OwnName.h"

namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "exeDevice=...\nexeInode=...\n" of the file at path, for records written by hand.
std::string fileIdentityLines(const std::string& path) {
    // A failed stat is recorded as a test failure but still returns lines built from the zeroed
    // struct.
    struct stat file {};
    EXPECT_EQ(::stat(path.c_str(), &file), 0) << path;
    return "exeDevice=" + std::to_string(file.st_dev) + "\nexeInode=" + std::to_string(file.st_ino) + "\n";
}

// Drops CAP_SYS_PTRACE from this process's effective capabilities: it may then inspect no process that
// is not dumpable, as an ordinary user may not inspect another's.
bool dropPtraceCapability() {
    // Version 3 of the capability interface uses two 32-bit data words, one for capabilities 0 to
    // 31 and one for 32 to 63.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_SYS_PTRACE / 32 selects the word and % 32 the bit: capability 19 lands in word 0 at bit
    // 19.
    data[CAP_SYS_PTRACE / 32].effective &= ~(1u << (CAP_SYS_PTRACE % 32));
    // Only the effective set is cleared; permitted and inheritable are written back unchanged.
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Copies of the test service program in a folder of their own: each copy is a service named after it.
class ServiceControlTest : public ::testing::Test {
protected:
    // Installs a copy through its own "Service" switch.
    std::string install(const std::string& name) {
        // The copy's file name becomes the service name, so each case can run its own service from
        // one test program.
        const std::string copy = testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), name);
        const auto result = testsupport::runProgram(copy, {"-Service"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return copy;
    }

    // A failed query is recorded as a failure and returns a default ServiceStatus.
    ServiceStatus query(const std::string& name) {
        ServiceStatus status;
        EXPECT_EQ(QueryServiceStatus(name, status), 0);
        return status;
    }

    // Polls the status until currentState equals state; false if waitUntil gives up first.
    bool reaches(const std::string& name, unsigned state) {
        return testsupport::waitUntil([&] { return query(name).currentState == state; });
    }

    // Root folder of the service records; the cases read and write records in its services
    // subfolder.
    testsupport::ScopedPlatformRoot m_root;
    testsupport::TempDir m_programs;
    testsupport::OwnChildren m_children;  // the services started; ended before their folders go
};

TEST_F(ServiceControlTest, UnknownServiceIsNotInstalled) {
    ServiceStatus status;
    std::vector<std::string> dependents;
    EXPECT_EQ(QueryServiceStatus("TeskNoSvc", status), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(StartService("TeskNoSvc"), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(ControlStopService("TeskNoSvc", status), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(EnumDependentServices("TeskNoSvc", dependents), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(DeleteService("TeskNoSvc"), ERROR_SERVICE_DOES_NOT_EXIST);
    // A name with path parts is refused as invalid instead of being reported as missing.
    EXPECT_EQ(StartService("../etc"), ERROR_INVALID_NAME);
}

TEST_F(ServiceControlTest, StartRunsTheServiceAndStopEndsItThroughSigterm) {
    // A name of this run's own: processes are looked up machine-wide, where other cases and other runs
    // of the suite have theirs.
    const std::string kName = testsupport::ownName("TeskStartStopSvc");
    install(kName);
    EXPECT_EQ(query(kName).currentState, SERVICE_STOPPED);

    ASSERT_EQ(StartService(kName), 0);
    ASSERT_TRUE(reaches(kName, SERVICE_RUNNING));
    std::string lowerName = kName;
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), ::tolower);
    const int pid = query(lowerName).processId;  // service names ignore case
    EXPECT_TRUE(IsProcessAlive(pid));
    // The machine-wide lookup by the copy's name finds exactly the process the service record
    // names.
    EXPECT_THAT(FindProcessesByName(kName), ElementsAre(pid));
    EXPECT_EQ(StartService(kName), ERROR_SERVICE_ALREADY_RUNNING);
    // A running service can be neither started again nor deleted.
    EXPECT_EQ(DeleteService(kName), ERROR_SERVICE_ALREADY_RUNNING);

    ServiceStatus status;
    ASSERT_EQ(ControlStopService(kName, status), 0);
    // The stop may return before the process has exited, so either the pending or the stopped
    // state is accepted.
    EXPECT_TRUE(status.currentState == SERVICE_STOP_PENDING || status.currentState == SERVICE_STOPPED);
    ASSERT_TRUE(reaches(kName, SERVICE_STOPPED));
    status = query(kName);
    // After a clean stop through SIGTERM, the exit code is 0 and the record no longer names a
    // process.
    EXPECT_EQ(status.win32ExitCode, 0u);
    EXPECT_EQ(status.processId, 0);
    EXPECT_EQ(WaitForProcessExit(pid, 10000), 0);
    // Stopping a service that is already stopped gives ERROR_SERVICE_NOT_ACTIVE.
    EXPECT_EQ(ControlStopService(kName, status), ERROR_SERVICE_NOT_ACTIVE);

    // Stopped services start again.
    ASSERT_EQ(StartService(kName), 0);
    EXPECT_TRUE(reaches(kName, SERVICE_RUNNING));
    // Given no time to leave SERVICE_RUNNING, the stop fails, though the service takes it.
    EXPECT_EQ(ControlStopService(kName, status, std::chrono::milliseconds(0)), ERROR_SERVICE_REQUEST_TIMEOUT);
    EXPECT_TRUE(reaches(kName, SERVICE_STOPPED));
}

TEST_F(ServiceControlTest, ServiceKeepsRunningThroughARenamedReplacedOrDeletedProgramOrFolder) {
    const std::string kName = testsupport::ownName("TeskRenamedSvc");
    // The program lives in an install folder of its own, so that one step can rename that folder.
    const auto folder = m_programs.path() / "install", moved = m_programs.path() / "moved";
    std::filesystem::create_directories(folder.string());
    const std::string program = testsupport::copyProgram(TESK_TEST_SERVICE, folder, kName);
    ASSERT_EQ(testsupport::runProgram(program, {"-Service"}).exitCode, 0);
    ASSERT_EQ(StartService(kName), 0);
    ASSERT_TRUE(reaches(kName, SERVICE_RUNNING));
    const int pid = query(kName).processId;

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on each other: the third deletes the ".old" file from the moved folder,
    // where the first two steps left it.
    const Step steps[] = {
        // As an updater does: the running program renamed aside, the new one copied in.
        {"renamed aside and replaced",
         [&] {
             std::filesystem::rename(program, program + ".old");
             testsupport::copyProgram(TESK_TEST_SERVICE, folder, kName);
         }},
        {"folder renamed", [&] { std::filesystem::rename(folder.string(), moved.string()); }},
        {"program deleted", [&] { std::filesystem::remove((moved / (kName + ".old")).string()); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const ServiceStatus status = query(kName);
        EXPECT_EQ(status.currentState, SERVICE_RUNNING);
        // The same pid in every step shows the record still confirms the original process,
        // whatever happened to its file or folder.
        EXPECT_EQ(status.processId, pid);
    }
    // And it is still the one its removal stops.
    const auto removal = testsupport::runProgram((moved / kName).string(), {"-UnregServer"});
    EXPECT_EQ(removal.exitCode, 0);
    EXPECT_EQ(removal.output, kName + ": unregistered; the running service was stopped and removed\n");
    EXPECT_FALSE(IsProcessAlive(pid));
}

TEST_F(ServiceControlTest, ProcessThatCannotBeConfirmedLeavesTheStateUnknownAndIsNeitherRewrittenNorSignalled) {
    // A child of this test that others may not inspect, named by a record of a service installed to run a
    // copy of this test's program: a caller who may not look at the file it runs cannot tell whether it
    // runs that copy, nor, from the path it was started with, that it was started as the service.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child makes itself non-dumpable before writing to the pipe, so the read below returns
    // only once the process is already hidden.
    const pid_t hidden = ::fork();
    if (hidden == 0) {
        ::prctl(PR_SET_DUMPABLE, 0);
        ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(hidden, 0);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // A copy of this test's own program, which the hidden child also runs, so the record's exe and
    // file identity fit that process.
    const std::string copy = testsupport::copyProgram(ModulePath(), m_programs.path(), "TeskHiddenSvc");
    // Should a fault let a start through, the copy it starts runs no test (and so starts no copy itself).
    ASSERT_EQ(CreateService("TeskHiddenSvc", "TeskHiddenSvc", "\"" + copy + "\" --gtest_filter=-*", {}), 0);
    ASSERT_EQ(OpenServiceManager(), 0);
    // Record files are named after the service in lower case.
    const auto recordFile = m_root.path() / "services" / "teskhiddensvc.status";
    const std::string record = "state=4\npid=" + std::to_string(hidden) +
                               "\nstartTime=" + std::to_string(testsupport::processStartTime(hidden)) + "\nexe=" + copy + "\n" +
                               fileIdentityLines(copy);
    // A hand-written record with state=4 (SERVICE_RUNNING) that names the hidden process by its
    // pid, start time, path and file identity.
    std::ofstream(recordFile) << record;

    // What each caller gets, from a process without the right to inspect it.
    const auto results = testsupport::inChild<5>([](std::array<int, 5>& got) {
        // Dropped in a child, so the test process keeps the capability for its own later checks.
        if (!dropPtraceCapability())
            return;
        ServiceStatus status;
        got[0] = QueryServiceStatus("TeskHiddenSvc", status);
        got[1] = ControlStopService("TeskHiddenSvc", status);
        got[2] = StartService("TeskHiddenSvc");
        got[3] = DeleteService("TeskHiddenSvc");
        CServiceModule module("TeskHiddenSvc", "{TeskHiddenSvc}");
        // The removal switch of a module for this service must fail as well, returning
        // EXIT_FAILURE.
        got[4] = module.WinMain({"-UnregServer"});
    });

    EXPECT_THAT(results, ElementsAre(EACCES, EACCES, EACCES, EACCES, EXIT_FAILURE));
    std::ifstream recordNow(recordFile.string());
    // Byte for byte the record as written: no caller rewrote it as stopped.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(recordNow), std::istreambuf_iterator<char>()), record);
    EXPECT_TRUE(ServiceExists("TeskHiddenSvc"));
    // 0 from a WNOHANG waitpid means the hidden child is still running, so none of the calls
    // signalled it.
    EXPECT_EQ(::waitpid(hidden, nullptr, WNOHANG), 0) << "the process was signalled";
    EXPECT_TRUE(testsupport::endOwnChild(hidden));
}

TEST_F(ServiceControlTest, ServiceIsKnownStoppedAndRemovedWhereTheKernelRefusesPidfds) {
    for (const int refusal : {ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal);
        // Each refusal gets its own service name, so the second round does not meet the first
        // round's service.
        const std::string kName = testsupport::ownName("TeskNoPidfdSvc" + std::to_string(refusal));
        const std::string program = install(kName);
        ASSERT_EQ(StartService(kName), 0);
        ASSERT_TRUE(reaches(kName, SERVICE_RUNNING));
        const int first = query(kName).processId;
        // Where pidfd_open fails: query and stop it; start it again and remove it with its own switch.
        const auto got = testsupport::inChild<9>([&](std::array<int, 9>& results) {
            if (!testsupport::refuseSystemCall(SYS_pidfd_open, refusal))
                return;
            // Shows that pidfd_open is refused inside the child before the service calls are made.
            results[0] = ::syscall(SYS_pidfd_open, first, 0) < 0 ? errno : 0;
            ServiceStatus status;
            results[1] = QueryServiceStatus(kName, status);
            results[2] = static_cast<int>(status.currentState);
            results[3] = ControlStopService(kName, status);
            results[4] = WaitForProcessExit(first, 10000);
            results[5] = StartService(kName);
            results[6] = WaitForServiceState(kName, SERVICE_RUNNING, status, std::chrono::seconds(10));
            results[7] = status.currentState == SERVICE_RUNNING ? status.processId : 0;
            results[8] = testsupport::runProgram(program, {"-UnregServer"}).exitCode;
        });
        EXPECT_EQ(got[0], refusal) << "the call went through";
        // In order: query succeeds, state running, stop succeeds, the first process exits, start
        // succeeds, and the wait for running succeeds.
        EXPECT_THAT(std::vector<int>(got.begin() + 1, got.begin() + 7), ElementsAre(0, SERVICE_RUNNING, 0, 0, 0, 0));
        const int second = got[7];
        EXPECT_GT(second, 0);
        EXPECT_EQ(got[8], 0);
        EXPECT_FALSE(ServiceExists(kName));
        EXPECT_FALSE(IsProcessAlive(first));
        // The removal, run while pidfd_open is refused, must also have ended the second process.
        EXPECT_FALSE(IsProcessAlive(second)) << "the removal left its service running";
    }
}

TEST_F(ServiceControlTest, ServiceThatCanNeitherBeHeldNorSeenIsNeitherStoppedNorSignalled) {
    const std::string kName = testsupport::ownName("TeskUnseenSvc");
    install(kName);
    ASSERT_EQ(StartService(kName), 0);
    ASSERT_TRUE(reaches(kName, SERVICE_RUNNING));
    const int pid = query(kName).processId;
    // pidfd_open refused, and no /proc to look at the process through.
    const auto got = testsupport::inChild<3>([&](std::array<int, 3>& results) {
        // Both ways of confirming a process are removed: /proc is detached and pidfd_open is
        // refused.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0 || !testsupport::refuseSystemCall(SYS_pidfd_open, ENOSYS))
            return;
        ServiceStatus status;
        results[0] = QueryServiceStatus(kName, status);
        results[1] = ControlStopService(kName, status);
        results[2] = StartService(kName);
    });
    // Each call reports EACCES instead of treating the unconfirmed process as stopped.
    EXPECT_THAT(got, ElementsAre(EACCES, EACCES, EACCES));
    const ServiceStatus status = query(kName);
    // Queried from the test process, which can still see the service, the record and the process
    // are unchanged.
    EXPECT_EQ(status.currentState, SERVICE_RUNNING);
    EXPECT_EQ(status.processId, pid);
}

// A process that cannot read its own start time writes neither a running record nor a removal's mark:
// without the start time either would name no process and be taken for a stop.
TEST_F(ServiceControlTest, NoRecordOrMarkIsWrittenWithoutTheWritersStartTime) {
    const std::string kName = testsupport::ownName("TeskBlindSvc");
    install(kName);
    const auto got = testsupport::inChild<2>([&](std::array<int, 2>& results) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            return;
        ServiceStatus running;
        running.currentState = SERVICE_RUNNING;
        // Without /proc the child cannot read its own start time, so neither write may take place.
        results[0] = SetServiceStatus(kName, running);
        results[1] = MarkServiceForDelete(kName, std::chrono::milliseconds(0));
    });
    EXPECT_THAT(got, ElementsAre(EACCES, EACCES));
    // The installed service still reads as stopped, so no running record was written.
    EXPECT_EQ(query(kName).currentState, SERVICE_STOPPED);
    std::string mark;
    // ENOENT shows that no DeleteFlag value was written under the service's key.
    EXPECT_EQ(RegQueryStringValue(RegistryHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\" + kName,
                                  "DeleteFlag", mark),
              ENOENT);
}

TEST_F(ServiceControlTest, ServiceStartedByThePreviousVersionStaysKnownThroughAnUpgradeInPlace) {
    struct Upgrade {
        const char* name;
        // Chooses how the old program file is replaced: renamed to ".old" if true, deleted if
        // false.
        bool renameAside;  // else deleted
    };
    for (const Upgrade upgrade : {Upgrade{"deleted and copied", false}, Upgrade{"renamed aside and copied", true}}) {
        SCOPED_TRACE(upgrade.name);
        const std::string kName = testsupport::ownName(upgrade.renameAside ? "TeskRenamedAsideSvc" : "TeskDeletedSvc");
        const std::string program = install(kName);
        ASSERT_EQ(StartService(kName), 0);
        ASSERT_TRUE(reaches(kName, SERVICE_RUNNING));
        const int pid = query(kName).processId;
        // Its record as the previous version wrote it: no file identity, the program by its resolved path.
        std::string file = kName;
        std::transform(file.begin(), file.end(), file.begin(), ::tolower);
        // Overwrites the record in the old format, with extra fields and no exeDevice or exeInode;
        // only the resolved program path links it to the file.
        std::ofstream(m_root.path() / "services" / (file + ".status"))
            << "state=4\nexitCode=0\ncheckPoint=0\nwaitHint=0\npid=" << pid
            << "\nstartTime=" << testsupport::processStartTime(pid)
            << "\nexe=" << std::filesystem::weakly_canonical(program).string() << "\nexitText=\n";
        if (upgrade.renameAside)
            std::filesystem::rename(program, program + ".old");
        else
            std::filesystem::remove(program);
        // The new program is copied to the same path, so the path alone no longer names the file
        // the process runs.
        testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), kName);

        const ServiceStatus status = query(kName);
        EXPECT_EQ(status.currentState, SERVICE_RUNNING);
        EXPECT_EQ(status.processId, pid);
        // The service still counts as running, so a start is refused.
        EXPECT_EQ(StartService(kName), ERROR_SERVICE_ALREADY_RUNNING);
        // The path now holds the new copy; its removal must still stop the process started from
        // the old file.
        const auto removal = testsupport::runProgram(program, {"-UnregServer"});
        EXPECT_EQ(removal.exitCode, 0);
        EXPECT_EQ(removal.output, kName + ": unregistered; the running service was stopped and removed\n");
        EXPECT_FALSE(IsProcessAlive(pid));
    }
}

TEST_F(ServiceControlTest, MarkOfARemovalWhoseProcessEndedCountsForNothing) {
    const std::string kName = testsupport::ownName("TeskMarkedSvc");
    const std::string program = install(kName);
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + kName;
    // A removal killed after it marked the service: a child of this test that marks it and waits.
    int marked[2];
    ASSERT_EQ(::pipe(marked), 0);
    const pid_t remover = ::fork();
    // The child marks the service and stays paused, standing in for a removal still under way; it
    // sends the mark's result through the pipe.
    if (remover == 0) {
        const int result = MarkServiceForDelete(kName, std::chrono::milliseconds(0));
        ::write(marked[1], &result, sizeof result);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(remover, 0);
    int result = -1;
    EXPECT_EQ(::read(marked[0], &result, sizeof result), static_cast<ssize_t>(sizeof result));
    ::close(marked[0]);
    ::close(marked[1]);
    ASSERT_EQ(result, 0);
    // While the marking process lives, the mark blocks starts.
    EXPECT_EQ(StartService(kName), ERROR_SERVICE_MARKED_FOR_DELETE) << "the mark of a removal under way";
    // Ends the marking process; the mark it left should no longer count.
    ASSERT_TRUE(testsupport::endOwnChild(remover));

    const std::string started = std::to_string(testsupport::processStartTime(::getpid()));
    struct Mark {
        const char* name;
        std::string value;
    };
    // The mark values are written as a pid, then a space, then a start time.
    const Mark marks[] = {
        {"its process killed", ""},
        {"its pid taken by a process started later", std::to_string(::getpid()) + " 1" + started},
        {"no start time", std::to_string(::getpid())},
    };
    for (const auto& mark : marks) {
        SCOPED_TRACE(mark.name);
        // An empty value keeps the mark the killed child left behind; other values overwrite it.
        if (!mark.value.empty()) {
            ASSERT_EQ(RegSetStringValue(RegistryHive::LocalMachine, key, "DeleteFlag", mark.value), 0);
        }
        // Each stale mark is ignored: the service starts, runs and stops normally.
        ASSERT_EQ(StartService(kName), 0);
        ASSERT_TRUE(reaches(kName, SERVICE_RUNNING));
        ServiceStatus status;
        ASSERT_EQ(ControlStopService(kName, status), 0);
        ASSERT_TRUE(reaches(kName, SERVICE_STOPPED));
    }
    // Nor does a later removal wait for it.
    const auto removal = testsupport::runProgram(program, {"-UnregServer"});
    EXPECT_EQ(removal.exitCode, 0);
    // The wording tells that no running service was found to stop, so the removal did not wait on
    // the stale mark.
    EXPECT_EQ(removal.output, kName + ": unregistered; the installed service was removed\n");
    EXPECT_FALSE(ServiceExists(kName));
}

TEST_F(ServiceControlTest, NoStartOutlivesTheRemovalItRaces) {
    const std::string kName = testsupport::ownName("TeskRacedSvc");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string program = install(kName);
        ASSERT_EQ(StartService(kName), 0);
        ASSERT_TRUE(reaches(kName, SERVICE_RUNNING));
        // The removal runs as a separate process while this loop keeps trying to start the
        // service.
        testsupport::ChildProgram removal(program, {"-UnregServer"});
        int ended;
        // wait with a zero timeout returns -1 while the removal is still running.
        while ((ended = removal.wait(std::chrono::milliseconds(0))) == -1) {
            const int started = StartService(kName);
            // Every possible result of a start that races the removal, from before, during and
            // after it.
            EXPECT_TRUE(started == 0 || started == ERROR_SERVICE_ALREADY_RUNNING ||
                        started == ERROR_SERVICE_MARKED_FOR_DELETE || started == ERROR_SERVICE_DOES_NOT_EXIST)
                << started;
        }
        EXPECT_EQ(ended, 0) << removal.output();
        EXPECT_FALSE(ServiceExists(kName));
        // After a successful removal, no process with the service's name may still be running.
        const std::vector<int> left = FindProcessesByName(kName);
        EXPECT_THAT(left, IsEmpty()) << "a process of the removed service still runs";
        // Ends any leftover process, so it does not carry over into the next round, which reuses
        // the same name.
        for (const int pid : left)
            testsupport::endOwnChild(pid);
    }
}

TEST_F(ServiceControlTest, PendingServiceCannotBeStoppedAndMissingBinaryCannotStart) {
    // The probe never reports running, so its service stays start-pending while it lives.
    ::setenv("TESK_PROBE_LINGER", "1", 1);
    ASSERT_EQ(CreateService("TeskProbeSvc", "TeskProbeSvc", "\"" TESK_PROBE "\" x", {}), 0);
    // A name that differs only in case counts as the same service.
    EXPECT_EQ(CreateService("teskprobesvc", "x", "\"" TESK_PROBE "\"", {}), ERROR_SERVICE_EXISTS);
    ASSERT_EQ(StartService("TeskProbeSvc"), 0);
    ::unsetenv("TESK_PROBE_LINGER");
    ServiceStatus status = query("TeskProbeSvc");
    EXPECT_EQ(status.currentState, SERVICE_START_PENDING);
    // A service still starting cannot take a stop request.
    EXPECT_EQ(ControlStopService("TeskProbeSvc", status), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    ASSERT_TRUE(testsupport::endOwnChild(status.processId)) << status.processId;
    // Once its process has been ended, the start-pending service reads as stopped.
    EXPECT_EQ(query("TeskProbeSvc").currentState, SERVICE_STOPPED);
    ASSERT_EQ(DeleteService("TeskProbeSvc"), 0);
    EXPECT_FALSE(ServiceExists("TeskProbeSvc"));

    ASSERT_EQ(CreateService("TeskGhostSvc", "TeskGhostSvc", "\"/no/such/TeskGhostSvc\"", {}), 0);
    // 2 is both ENOENT and the Windows code for a missing file; the service stays stopped.
    EXPECT_EQ(StartService("TeskGhostSvc"), 2);
    EXPECT_EQ(query("TeskGhostSvc").currentState, SERVICE_STOPPED);
}

TEST_F(ServiceControlTest, RecordNamesAProcessOnlyWithItsStartTimeItsFileAndItsOwnService) {
    // A process of this test's own stands where the record points; TeskForgedSvc is installed to run it.
    testsupport::ChildProgram other("/bin/sleep", {"60"});
    ASSERT_GT(other.pid(), 0);
    // Waits until the child's exe path is sleep, so the start time and identity used below belong
    // to the sleep process.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ProcessExePath(other.pid()).find("sleep") != std::string::npos; }));
    const std::string pid = std::to_string(other.pid()), started = std::to_string(testsupport::processStartTime(other.pid()));
    const std::string sleepFile = fileIdentityLines("/bin/sleep");
    ASSERT_EQ(CreateService("TeskForgedSvc", "TeskForgedSvc", "\"/bin/sleep\" 60", {}), 0);
    // A second service, installed to run /bin/true, for the cases whose record belongs to another
    // service.
    ASSERT_EQ(CreateService("TeskOtherSvc", "TeskOtherSvc", "\"/bin/true\"", {}), 0);
    ASSERT_EQ(OpenServiceManager(), 0);
    // The start of a record that names the sleep process by its pid; each case appends its own
    // start time and file lines.
    const std::string named = "state=4\npid=" + pid + "\nstartTime=";
    struct Case {
        const char* name;
        std::string record;
        bool isTheService;
        const char* service = "TeskForgedSvc";
    };
    // Each case changes one thing from the valid record; only the service's own full record, or an
    // old-format one that fits the program, counts as running.
    const Case cases[] = {
        {"no start time", "state=4\npid=" + pid + "\nexe=/bin/sleep\n" + sleepFile, false},
        {"start time 0", named + "0\nexe=/bin/sleep\n" + sleepFile, false},
        {"another start time", named + "1" + started + "\nexe=/bin/sleep\n" + sleepFile, false},
        {"another file", named + started + "\nexe=/bin/sleep\n" + fileIdentityLines(TESK_PROBE), false},
        {"written for another program", named + started + "\nexe=/opt/TeskForgedSvc\n" + sleepFile, false},
        {"copied from another service", named + started + "\nexe=/bin/sleep\n" + sleepFile, false, "TeskOtherSvc"},
        {"the service's own", named + started + "\nexe=/bin/sleep\n" + sleepFile, true},
        // Written before records named the file: the path the process was started with stands for it.
        {"no file named", named + started + "\n", true},
        {"no file named, another installed", named + started + "\n", false, "TeskOtherSvc"},
        // As the previous version wrote it: the installed program by its path with links resolved.
        {"no file named, the program's resolved path",
         named + started + "\nexe=" + std::filesystem::canonical("/bin/sleep").string() + "\n", true},
        {"no file named, another program's resolved path",
         named + started + "\nexe=" + std::filesystem::canonical("/bin/true").string() + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.service;
        std::transform(file.begin(), file.end(), file.begin(), ::tolower);
        // Each case overwrites the service's record with its own text.
        std::ofstream(m_root.path() / "services" / (file + ".status")) << c.record;
        ServiceStatus status = query(c.service);
        EXPECT_EQ(status.currentState, c.isTheService ? SERVICE_RUNNING : SERVICE_STOPPED);
        if (c.isTheService)
            continue;
        // A record that does not check out reads as stopped with ERROR_PROCESS_ABORTED as its exit
        // code.
        EXPECT_EQ(status.win32ExitCode, static_cast<unsigned>(ERROR_PROCESS_ABORTED));
        EXPECT_EQ(ControlStopService(c.service, status), ERROR_SERVICE_NOT_ACTIVE);
        // -1 from a zero wait means the sleep process is still running; neither the query nor the
        // stop signalled it.
        EXPECT_EQ(other.wait(std::chrono::milliseconds(0)), -1) << "the process was signalled";
    }
}

TEST_F(ServiceControlTest, RecordThatCannotBeReadIsAnErrorNotAStop) {
    ASSERT_EQ(CreateService("TeskLinkedSvc", "TeskLinkedSvc", "\"/bin/true\"", {}), 0);
    ASSERT_EQ(OpenServiceManager(), 0);
    const auto elsewhere = m_programs.path() / "record";
    std::ofstream(elsewhere.string()) << "state=1\n";
    const std::string record = (m_root.path() / "services" / "tesklinkedsvc.status").string();
    // The record's path is a symbolic link to a file written elsewhere.
    std::filesystem::create_symlink(elsewhere.string(), record);
    ServiceStatus status;
    // The linked record is reported as an error, not read and not taken as a stop.
    EXPECT_EQ(QueryServiceStatus("TeskLinkedSvc", status), ELOOP);
    EXPECT_EQ(StartService("TeskLinkedSvc"), ELOOP);
    // Still a link afterwards: neither call replaced the record with one of its own.
    EXPECT_TRUE(std::filesystem::is_symlink(record)) << "rewritten";
}

TEST_F(ServiceControlTest, ActiveDependentsAreListed) {
    install("TeskTestSvc");
    const std::string dependent = testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), "TeskDepSvc");
    // Depends on the test service by its lower-case name, so dependencies are matched regardless
    // of case.
    ASSERT_EQ(CreateService("TeskDepSvc", "TeskDepSvc", "\"" + dependent + "\"", {"RPCSS", "tesktestsvc"}), 0);
    ASSERT_EQ(RegSetStringValue(RegistryHive::ClassesRoot, "AppID\\{TeskDepSvc}", "LocalService", "TeskDepSvc"), 0);

    // Starts non-empty, so the check below also shows that the call clears the output list.
    std::vector<std::string> dependents{"stale"};
    ASSERT_EQ(EnumDependentServices("TeskTestSvc", dependents), 0);
    // The dependent is installed but not running, so it is not listed.
    EXPECT_TRUE(dependents.empty());
    ASSERT_EQ(StartService("TeskDepSvc"), 0);
    ASSERT_TRUE(reaches("TeskDepSvc", SERVICE_RUNNING));
    ASSERT_EQ(EnumDependentServices("TeskTestSvc", dependents), 0);
    // Once the dependent is running, it is listed under the name it was created with.
    EXPECT_THAT(dependents, ElementsAre("TeskDepSvc"));
}

}  // namespace
