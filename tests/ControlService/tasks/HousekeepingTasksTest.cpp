// The passes of the log cleanup, the registry cleanup and the calculations-service watcher.
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CalcsService/ServiceTestSupport.h"
#include "Logging/Log.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/ServiceControl.h"
#include "service/ModuleInfo.h"
#include "support/LinkSwapper.h"
#include "tasks/CheckLocalSvc.h"
#include "tasks/CheckRegistryTask.h"
#include "tasks/CleanLogsTask.h"
#include "support/ProcessStartTime.h"

namespace {

namespace fs = boost::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Seconds in one day. The cleanup clocks below return the files' creation time plus a whole number
// of these.
const std::time_t kDay = 86400;

// The task's own Logs folder and the test's log are kept in two separate temp folders, so a
// cleanup pass can never delete the lines the test reads back. The platform's service records and
// registry live under m_root.path(), as the watcher tests show.
class HousekeepingTasksTest : public ::testing::Test {
protected:
    HousekeepingTasksTest() {
        // The module folder is set before logging starts. The tasks find their Logs folder through
        // g_strModuleDir.
        g_strModuleDir = m_module.str();
        Logging::initLogging(m_log.str() + "/Logs/Unit%Y-%b-%d.log");
    }

    // Each line comes back as "severity text", which is the form every expectation below compares
    // against.
    std::vector<std::string> messages() const { return testsupport::logMessages(m_log.path()); }

    testsupport::ScopedPlatformRoot m_root;
    testsupport::TempDir m_module;  // the service's folder, with its Logs
    testsupport::TempDir m_log;     // the test's own log
};

// Lists only the entries directly inside the folder, without recursing. directory_iterator gives
// no order, so results with more than one name are compared unordered or by count.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    return found;
}

TEST_F(HousekeepingTasksTest, LogCleanupDeletesOnlyLogsFromTwentyOneDaysBackOn) {
    const fs::path logs = m_module.path() / "Logs";
    // A pass with no Logs folder must return quietly, yet it still logs its check line; that is
    // logged[0] below.
    tasks::CleanLogsTask().execute();  // no Logs folder yet
    // A directory whose name matches Tesk*.log must survive, because only files are deleted.
    fs::create_directories(logs / "TeskOld.log");  // a folder named like a log
    for (const char* name : {"TeskLocalSvc2026-Nov-01.log", "TeskCtrlSvc2026-Nov-01.log", "Other.log",
                             "TeskLocalSvc2026-Nov-01.txt"})
        std::ofstream(logs / name) << "line\n";
    // Taken after the files were written, so the clock below is at least 20 or 21 days past their
    // times. Since they survive at 20 and go at 21, the age limit lies between the two.
    const std::time_t created = std::time(nullptr);
    const std::string check = "info check logs: " + logs.string() + "/Tesk*.log";

    tasks::CleanLogsTask([&] { return created + 20 * kDay; }).execute();
    // Five entries: the four files plus the TeskOld.log folder.
    EXPECT_EQ(names(logs).size(), 5u);

    tasks::CleanLogsTask([&] { return created + 21 * kDay; }).execute();
    EXPECT_THAT(names(logs), UnorderedElementsAre("TeskOld.log", "Other.log", "TeskLocalSvc2026-Nov-01.txt"));
    const auto logged = messages();
    // One check line for each of the three passes, then one delete line for each of the two
    // matching files. The deletes may come in either order.
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[0], check);
    EXPECT_EQ(logged[1], check);
    EXPECT_EQ(logged[2], check);
    EXPECT_THAT(std::vector<std::string>(logged.begin() + 3, logged.end()),
                UnorderedElementsAre("info Delete log file:" + (logs / "TeskLocalSvc2026-Nov-01.log").string(),
                                     "info Delete log file:" + (logs / "TeskCtrlSvc2026-Nov-01.log").string()));
}

// Logs as a link, there from the start or swapped in again and again while the cleanup runs: the files
// where it points, named and aged like old logs, stay.
TEST_F(HousekeepingTasksTest, LogCleanupNeverEntersALinkInPlaceOfLogs) {
    const fs::path logs = m_module.path() / "Logs";
    testsupport::TempDir outside;
    const auto makeOutsideLog = [&] { std::ofstream((outside.path() / "TeskLocalSvc2026-Nov-01.log").string()) << "x"; };
    makeOutsideLog();
    const std::time_t later = std::time(nullptr) + 30 * kDay;
    // Logs is a link to a folder outside. With a clock 30 days ahead, the pass must refuse to
    // search it and log the error code.
    fs::create_directory_symlink(outside.path(), logs);
    tasks::CleanLogsTask([&] { return later; }).execute();
    EXPECT_EQ(names(outside.path()), std::vector<std::string>{"TeskLocalSvc2026-Nov-01.log"});
    EXPECT_THAT(messages(), ElementsAre("info check logs: " + logs.string() + "/Tesk*.log",
                                        "error can't search log folder:" + logs.string() + " 40"));

    fs::remove(logs);
    fs::create_directory(logs);
    // The real folder, whichever name it has at the moment: a log to delete in it before each pass.
    const int real = ::open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real, 0);
    const char* const inside = "TeskCtrlSvc2026-Nov-01.log";
    testsupport::LinkSwapper swapper(logs, outside.path());
    // Plants a due log in the real folder and runs one pass. It returns true only when that log is
    // gone, that is, when the pass reached the real folder.
    const auto step = [&] {
        ::close(::openat(real, inside, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        tasks::CleanLogsTask([&] { return later; }).execute();
        struct stat info {};
        return ::fstatat(real, inside, &info, 0) != 0;
    };
    // Reports whether the outside folder changed, and restores its single log when it did, so
    // every round starts from the same state.
    const auto reachedOutside = [&] {
        const bool untouched = names(outside.path()) == std::vector<std::string>{"TeskLocalSvc2026-Nov-01.log"};
        if (!untouched) {
            for (const auto& entry : fs::directory_iterator(outside.path()))
                fs::remove(entry.path());
            makeOutsideLog();
        }
        return !untouched;
    };
    // The test expects linksFollowed to report 0 when given these two callbacks.
    EXPECT_EQ(testsupport::linksFollowed(swapper, step, reachedOutside), 0);
    ::close(real);
}

// Removal happens once: the second pass finds no key and logs nothing. A key that has a subkey is
// left in place, also without a log line.
TEST_F(HousekeepingTasksTest, UninstallKeyIsRemovedOnceAndOnlyAsALeaf) {
    using platform::RegistryHive;
    // The client's uninstall registration as the installer writes it, not as the task names it.
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TESK";
    // 0 means the value was written.
    ASSERT_EQ(platform::RegSetStringValue(RegistryHive::LocalMachine, key, "DisplayName", "TESK"), 0);
    tasks::CheckRegistryTask task;
    task.execute();
    task.execute();
    EXPECT_FALSE(platform::RegKeyExists(RegistryHive::LocalMachine, key));
    EXPECT_THAT(messages(), ElementsAre("info found TESK instance in registry and removed it"));

    // Giving the key a subkey makes it a non-leaf. The next pass must leave it alone and add no
    // line, so the count stays at 1.
    ASSERT_EQ(platform::RegCreateKey(RegistryHive::LocalMachine, key + "\\Sub"), 0);
    task.execute();
    EXPECT_TRUE(platform::RegKeyExists(RegistryHive::LocalMachine, key + "\\Sub"));
    EXPECT_EQ(messages().size(), 1u);
}

// The watcher remembers what it last logged across calls. It logs a state only when that state
// changes, and an error code only when it differs from the one already logged. Each pair of calls
// below therefore adds at most one line.
TEST_F(HousekeepingTasksTest, WatcherLogsEachStateChangeAndEachErrorCodeOnce) {
    const std::string name = LoadResourceString(108);
    tasks::CheckLocalSvc watcher;
    watcher.execute();
    watcher.execute();
    // The service is only created, not started, so the next pass logs it as stopped.
    ASSERT_EQ(platform::CreateService(name, name, "\"/bin/true\"", {}), 0);
    watcher.execute();
    watcher.execute();
    platform::ServiceStatus status;
    status.currentState = platform::SERVICE_RUNNING;
    ASSERT_EQ(platform::SetServiceStatus(name, status), 0);  // this process stands in for the service
    watcher.execute();
    status.currentState = platform::SERVICE_STOP_PENDING;
    ASSERT_EQ(platform::SetServiceStatus(name, status), 0);
    watcher.execute();
    watcher.execute();
    // The same failure as the one logged first is not logged again. Only a stopped service is removed.
    status.currentState = platform::SERVICE_STOPPED;
    ASSERT_EQ(platform::SetServiceStatus(name, status), 0);
    ASSERT_EQ(platform::DeleteService(name), 0);
    watcher.execute();
    EXPECT_THAT(messages(), ElementsAre("error CheckLocalSvc: OpenService failed 1060",
                                        "info Calculation service status is SERVICE_STOPPED",
                                        "info Calculation service status is SERVICE_RUNNING",
                                        "info Calculation service status is SERVICE_STOP_PENDING"));
}

// The status record has the layout without file identity, and the program file is replaced while
// its process runs. The watcher must still take that process as the running service: it logs one
// RUNNING line and leaves the process alive.
TEST_F(HousekeepingTasksTest, WatcherSeesAServiceOfThePreviousVersionRunOnThroughAnUpgradeInPlace) {
    testsupport::OwnChildren children;  // the service started ends with the test
    const std::string name = LoadResourceString(108);
    // The copy in the module folder is named after the service.
    const std::string program = testsupport::copyProgram(TESK_TEST_SERVICE, m_module.path(), name);
    // The copied program, run with -Service, must exit with 0 before the service is started.
    ASSERT_EQ(testsupport::runProgram(program, {"-Service"}).exitCode, 0);
    ASSERT_EQ(platform::StartService(name), 0);
    platform::ServiceStatus status;
    // Waits up to 10 seconds for the running state, and fills status with its process id.
    ASSERT_EQ(platform::WaitForServiceState(name, platform::SERVICE_RUNNING, status, std::chrono::seconds(10)), 0);
    ASSERT_EQ(status.currentState, platform::SERVICE_RUNNING);
    // Its record as the previous version wrote it (no file identity), then its program deleted and
    // copied in again, as an updater does while it runs.
    std::ofstream((m_root.path() / "services" / "tesklocalsvc.status").string())
        << "state=4\nexitCode=0\ncheckPoint=0\nwaitHint=0\npid=" << status.processId
        << "\nstartTime=" << testsupport::processStartTime(status.processId) << "\nexe=" << program << "\nexitText=\n";
    // The file is deleted and copied in again, so the running process no longer matches the file
    // now at that path.
    fs::remove(program);
    testsupport::copyProgram(TESK_TEST_SERVICE, m_module.path(), name);
    tasks::CheckLocalSvc watcher;
    watcher.execute();
    watcher.execute();
    EXPECT_THAT(messages(), ElementsAre("info Calculation service status is SERVICE_RUNNING"));
    EXPECT_TRUE(platform::IsProcessAlive(status.processId));
}

TEST_F(HousekeepingTasksTest, WatcherLogsWhyTheServiceCannotBeLookedUp) {
    // A plain file stands where the registry folder should be, so the service lookup fails. The
    // error is logged once over two passes.
    std::ofstream((m_root.path() / "registry").string()) << "not a folder\n";
    tasks::CheckLocalSvc watcher;
    watcher.execute();
    watcher.execute();
    EXPECT_THAT(messages(), ElementsAre("error CheckLocalSvc: OpenService failed 20"));
}

}  // namespace
