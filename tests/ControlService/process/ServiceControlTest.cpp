// Start and stop of the calculations service through the service manager, against a platform root of
// the test's own. The test service program, installed as "TeskLocalSvc", stands in for the service.
#include "process/ServiceControl.h"

#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CalcsService/ServiceTestSupport.h"
#include "Logging/Log.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/ServiceControl.h"
#include "service/ModuleInfo.h"
#include "support/ProcessStartTime.h"

namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::UnorderedElementsAre;

// Every test installs or creates the service under this name, and the tests that write its status
// record use the lowercase file name tesklocalsvc.status under the root's services folder.
const std::string kService = "TeskLocalSvc";

// Each test gets its own platform root, program folder and log folder, and members are destroyed
// in reverse order, so m_children ends the started services before those folders are removed.
class ServiceControlTest : public ::testing::Test {
protected:
    ServiceControlTest() {
        // The log file goes under m_log, which is the folder that messages() reads back.
        Logging::initLogging(m_log.str() + "/Logs/Unit%Y-%b-%d.log");
        Logging::ups_logger::get();  // created before other threads log, as a service's entry does
    }
    // Installs a copy of the test service under name through its own "Service" switch.
    void install(const std::string& name) {
        const std::string copy = testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), name);
        // An ASSERT inside this helper leaves only the helper on failure, so the calling test goes
        // on after a failed install.
        ASSERT_EQ(testsupport::runProgram(copy, {"-Service"}).exitCode, 0);
    }

    ServiceStatus query(const std::string& name) const {
        ServiceStatus status;
        // EXPECT is used here rather than ASSERT because the function returns a value; on failure
        // the test is marked failed and a default status is returned.
        EXPECT_EQ(QueryServiceStatus(name, status), 0);
        return status;
    }

    void startRunning(const std::string& name) {
        ASSERT_EQ(StartService(name), 0);
        // A 0 from StartService does not mean the service is running yet, so the state is polled
        // until it reports SERVICE_RUNNING.
        ASSERT_TRUE(testsupport::waitUntil([&] { return query(name).currentState == SERVICE_RUNNING; }));
    }

    // Tests match the whole list in order with ElementsAre, so any extra line logged by the stop
    // or start breaks them.
    std::vector<std::string> messages() const { return testsupport::logMessages(m_log.path()); }

    testsupport::ScopedPlatformRoot m_root;
    testsupport::TempDir m_programs;
    testsupport::TempDir m_log;
    testsupport::OwnChildren m_children;  // the services started; ended before their folders go
};

TEST_F(ServiceControlTest, StopEndsTheServiceAndItsDependentsProcesses) {
    install(kService);
    install("TeskDependentSvc");
    // The dependent names kService in its DependOnService value, which is what links the two
    // services for the stop below.
    ASSERT_EQ(RegSetStringValue(RegistryHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\TeskDependentSvc",
                                "DependOnService", kService + "\n"), 0);
    startRunning(kService);
    startRunning("TeskDependentSvc");
    // The process ids are read while both services run, so the test can check afterwards that both
    // processes ended.
    const int servicePid = query(kService).processId, dependentPid = query("TeskDependentSvc").processId;

    // Only one success line is expected, even though the dependent service is stopped as well.
    stopServiceByName(kService);
    EXPECT_THAT(messages(), ElementsAre("info Service stopped successfully"));
    EXPECT_EQ(query(kService).currentState, SERVICE_STOPPED);
    EXPECT_EQ(query("TeskDependentSvc").currentState, SERVICE_STOPPED);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !IsProcessAlive(servicePid) && !IsProcessAlive(dependentPid); }));
}

TEST_F(ServiceControlTest, ServiceStartedByThePreviousVersionIsStoppedAfterAnUpgradeInPlace) {
    install(kService);
    startRunning(kService);
    const int pid = query(kService).processId;
    // Its record as the previous version wrote it (no file identity), then its program deleted and
    // copied in again, as an updater does while it runs.
    const std::string program = (m_programs.path() / kService).string();
    // The record is rewritten with the live pid, its start time and the program path, but without
    // the file identity that the current version stores.
    std::ofstream((m_root.path() / "services" / "tesklocalsvc.status").string())
        << "state=4\nexitCode=0\ncheckPoint=0\nwaitHint=0\npid=" << pid << "\nstartTime=" << testsupport::processStartTime(pid)
        << "\nexe=" << program << "\nexitText=\n";
    // The program is deleted and copied back, so the file at that path is no longer the one the
    // running process was started from.
    boost::filesystem::remove(program);
    testsupport::copyProgram(TESK_TEST_SERVICE, m_programs.path(), kService);
    stopServiceByName(kService);
    EXPECT_THAT(messages(), ElementsAre("info Service stopped successfully"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !IsProcessAlive(pid); }));
}

TEST_F(ServiceControlTest, StopThatEndsWithAFailureIsLoggedWithItsExitCode) {
    install(kService);
    ::setenv("TESK_TEST_SERVICE_EXIT_CODE", "1", 1);
    startRunning(kService);
    ::unsetenv("TESK_TEST_SERVICE_EXIT_CODE");
    stopServiceByName(kService);
    EXPECT_THAT(messages(), ElementsAre("error Service stopped with exit code 1"));
    EXPECT_EQ(query(kService).currentState, SERVICE_STOPPED);
}

TEST_F(ServiceControlTest, RecordCopiedFromAnotherServiceStopsNothing) {
    install(kService);
    install("TeskOtherSvc");
    startRunning("TeskOtherSvc");
    const int otherPid = query("TeskOtherSvc").processId;
    const auto services = m_root.path() / "services";
    // The copied record points at the other service's live process, and the stop must treat
    // kService as already stopped and leave that process running.
    boost::filesystem::copy_file(services / "teskothersvc.status", services / "tesklocalsvc.status",
                                 boost::filesystem::copy_option::overwrite_if_exists);
    stopServiceByName(kService);
    EXPECT_THAT(messages(), ElementsAre("info Service is already stopped."));
    EXPECT_EQ(query("TeskOtherSvc").currentState, SERVICE_RUNNING);
    EXPECT_TRUE(IsProcessAlive(otherPid));
}

TEST_F(ServiceControlTest, ConcurrentStopsRunOneAfterTheOther) {
    install(kService);
    startRunning(kService);
    // The two stops race each other, so the expected lines are unordered: one call stops the
    // service and the other finds it already stopped.
    std::thread other([] { stopServiceByName(kService); });
    stopServiceByName(kService);
    other.join();
    EXPECT_THAT(messages(), UnorderedElementsAre("info Service stopped successfully", "info Service is already stopped."));
}

TEST_F(ServiceControlTest, MissingOrStoppedServiceIsOnlyReported) {
    // Before the install, both the stop and the start fail to open the service and log 1060; after
    // the install, the service has not been started, so the stop only reports it.
    stopServiceByName(kService);
    startServiceByName(kService);
    install(kService);
    stopServiceByName(kService);
    EXPECT_THAT(messages(), ElementsAre("error OpenService failed: 1060", "error OpenService failed: 1060",
                                        "info Service is already stopped."));
}

TEST_F(ServiceControlTest, StartOfARunningServiceIsRefused) {
    install(kService);
    startServiceByName(kService);
    EXPECT_EQ(query(kService).currentState, SERVICE_RUNNING);
    startServiceByName(kService);
    EXPECT_THAT(messages(), ElementsAre("info Service start pending...", "info Service started successfully.",
                                        "error Cannot start the service because it is already running"));
}

TEST_F(ServiceControlTest, ServiceEndingAtOnceIsReportedNotStarted) {
    // /bin/true exits at once, so the service never reaches the running state after the start.
    ASSERT_EQ(CreateService(kService, kService, "\"/bin/true\"", {}), 0);
    startServiceByName(kService);
    // The record continues on a second line after the embedded line break.
    EXPECT_THAT(messages(), ElementsAre("info Service start pending...", "error Service not started. ",
                                        "  Current State: 1  Exit Code: 1067  Check Point: 0  Wait Hint: 0"));
}

TEST_F(ServiceControlTest, StopOfAServiceStuckInStopPendingTimesOut) {
    ASSERT_EQ(CreateService(kService, kService, "\"/bin/true\"", {}), 0);
    ServiceStatus status;
    status.currentState = SERVICE_STOP_PENDING;
    // No process ever moves the service out of SERVICE_STOP_PENDING, so the stop can only end by
    // timing out.
    ASSERT_EQ(SetServiceStatus(kService, status), 0);  // this process stands in for the service
    // The short timeout keeps the test quick, and the state must still read stop pending
    // afterwards.
    stopServiceByName(kService, std::chrono::milliseconds(300));
    const auto logged = messages();
    ASSERT_FALSE(logged.empty());
    EXPECT_THAT(logged, Contains("info Service stop pending..."));
    EXPECT_EQ(logged.back(), "error Service stop timed out.");
    EXPECT_EQ(query(kService).currentState, SERVICE_STOP_PENDING);
}

}  // namespace
