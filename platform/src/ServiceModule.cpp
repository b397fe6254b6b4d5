/*
 * Runs a program either as a plain process or as a service, chosen by whether its machine-wide
 * AppID key holds a LocalService value, and handles the register and unregister switches. WinMain
 * parses the switches first; each registration step removes any installed service (mark for
 * deletion, stop its process, delete) before rewriting the AppID values and, for service mode,
 * installing again. Start reads the mode, and for a service requires the service manager to have
 * launched this process. It then runs PreMessageLoop, a wait for the quit flag and
 * PostMessageLoop. m_mutex guards m_bService, m_bQuit and m_status, which the running thread and
 * OnStop share.
 */
#include "platform/ServiceModule.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Text.h"
#include "platform/ModulePath.h"
#include "platform/PlatformRoot.h"
#include "platform/ProcessHandle.h"
#include "platform/Registry.h"
#include "platform/StopSignals.h"

namespace platform {

namespace {

RegistryHive AppIdHive(bool perUser) {
    return perUser ? RegistryHive::CurrentUser : RegistryHive::ClassesRoot;
}

// Per-user keys live in CurrentUser under Software\Classes; machine-wide keys live in ClassesRoot.
// Start only ever reads the machine-wide key.
std::string AppIdKey(const std::string& appId, bool perUser) {
    return std::string(perUser ? "Software\\Classes\\AppID\\" : "AppID\\") + appId;
}

// Matches the whole word after one '-' or '/', ignoring case: "/regserver" matches "RegServer",
// but "-RegServerPerUser" does not. A lone "-" is rejected by the size check.
bool IsSwitch(const std::string& arg, const char* name) {
    return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && detail::EqualNoCase(arg.substr(1), name);
}

}  // namespace

CServiceModule::CServiceModule(std::string serviceName, std::string appId,
                               std::chrono::milliseconds removalStopLimit)
    : m_strServiceName(std::move(serviceName)), m_strAppId(std::move(appId)), m_removalStopLimit(removalStopLimit) {}

CServiceModule::~CServiceModule() = default;

int CServiceModule::WinMain(const std::vector<std::string>& args) {
    int result = 0;
    if (!ParseCommandLine(args, result))
        // The switch said why it failed; its error number would change meaning when cut to 8 bits.
        return result == 0 ? 0 : EXIT_FAILURE;
    return Start();
}

// The mutex is released before notifying and before calling OnStopRequested, so an override of
// that hook can take it without deadlocking.
void CServiceModule::OnStop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bService)
            ReportStatusLocked(SERVICE_STOP_PENDING);
        m_bQuit = true;
    }
    m_quitPosted.notify_all();
    OnStopRequested();
}

bool CServiceModule::IsService() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bService;
}

int CServiceModule::PreMessageLoop() {
    return 0;
}

int CServiceModule::PostMessageLoop() {
    return 0;
}

void CServiceModule::OnStopRequested() {}

void CServiceModule::OnStatusNotRecorded(unsigned state, int error) {
    std::fprintf(stderr, "%s: status %u not recorded: %s (error %d)\n", m_strServiceName.c_str(), state,
                 ServiceErrorText(error).c_str(), error);
}

void CServiceModule::SetExitText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status.exitText = text;
}

void CServiceModule::SetServiceStatus(unsigned state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ReportStatusLocked(state);
}

// Caller must hold m_mutex. The state is kept even in plain-process mode, but only a service
// writes it to the record. A write failure goes to OnStatusNotRecorded instead of being returned,
// so the service keeps running.
void CServiceModule::ReportStatusLocked(unsigned state) {
    // A stop asked for while starting stands: the service goes on from stop-pending to stopped.
    if (m_bQuit && (state == SERVICE_START_PENDING || state == SERVICE_RUNNING))
        return;
    m_status.currentState = state;
    if (!m_bService)
        return;
    if (int error = platform::SetServiceStatus(m_strServiceName, m_status))
        OnStatusNotRecorded(state, error);
}

// The first pass lets any registration switch win over Service wherever it appears: "-Service
// -RegServer" registers as a plain process. Within that pass, the first matching argument decides.
// Returns true, with result untouched, when no switch is present.
bool CServiceModule::ParseCommandLine(const std::vector<std::string>& args, int& result) {
    for (const auto& arg : args) {
        if (IsSwitch(arg, "UnregServer")) {
            result = UnregisterAppId(false);
            return false;
        }
        if (IsSwitch(arg, "RegServer")) {
            result = RegisterAppId(false, false);
            return false;
        }
        if (IsSwitch(arg, "UnregServerPerUser")) {
            result = UnregisterAppId(true);
            return false;
        }
        if (IsSwitch(arg, "RegServerPerUser")) {
            result = RegisterAppId(false, true);
            return false;
        }
    }
    for (const auto& arg : args) {
        if (IsSwitch(arg, "Service")) {
            result = RegisterAppId(true, false);
            return false;
        }
    }
    return true;
}

// Returns the error unchanged, so a caller can report a failure and propagate it in one statement.
int CServiceModule::Fail(const std::string& what, int error) const {
    std::fprintf(stderr, "%s: %s: %s (error %d)\n", m_strServiceName.c_str(), what.c_str(),
                 ServiceErrorText(error).c_str(), error);
    return error;
}

int CServiceModule::CheckRootWritable() const {
    const int error = CheckPlatformRootWritable();
    if (error)
        std::fprintf(stderr, "%s: platform root %s is not writable: %s (error %d)\n", m_strServiceName.c_str(),
                     PlatformRoot().c_str(), std::strerror(error), error);
    return error;
}

// LocalService is deleted before anything else is set. A plain registration therefore always ends
// in plain-process mode, and a service registration only sets the value again after the AppID key
// exists. Absence of the value (ENOENT) counts as success.
int CServiceModule::RegisterAppId(bool service, bool perUser) {
    if (int error = CheckRootWritable())
        return error;
    Removal removal;
    if (int error = Uninstall(removal))
        return error;
    const RegistryHive hive = AppIdHive(perUser);
    const std::string key = AppIdKey(m_strAppId, perUser);
    if (int error = RegCreateKey(hive, key))
        return Fail("cannot create the AppID key", error);
    const int deleted = RegDeleteValue(hive, key, "LocalService");
    if (deleted && deleted != ENOENT)
        return Fail("cannot delete the AppID's LocalService value", deleted);
    if (!service) {
        ReportDone("registered to run as a plain process", removal);
        return 0;
    }
    if (int error = RegSetStringValue(hive, key, "LocalService", m_strServiceName))
        return Fail("cannot set the AppID's LocalService value", error);
    if (int error = Install())
        return error;
    if (removal == Removal::StoppedAndRemoved)
        std::printf("%s: installed as a service; the running service was stopped to reinstall it, start it again "
                    "with: tesksc start %s\n",
                    m_strServiceName.c_str(), m_strServiceName.c_str());
    else
        std::printf("%s: installed as a service\n", m_strServiceName.c_str());
    return 0;
}

int CServiceModule::UnregisterAppId(bool perUser) {
    if (int error = CheckRootWritable())
        return error;
    Removal removal;
    if (int error = Uninstall(removal))
        return error;
    const int error = RegDeleteKey(AppIdHive(perUser), AppIdKey(m_strAppId, perUser));
    if (error && error != ENOENT)
        return Fail("cannot delete the AppID key", error);
    ReportDone("unregistered", removal);
    return 0;
}

// The array is indexed by the Removal value, so its order must follow the enumerators: None,
// Removed, StoppedAndRemoved, AlreadyRemoved.
void CServiceModule::ReportDone(const char* what, Removal removal) const {
    const char* const removed[] = {"", "; the installed service was removed",
                                   "; the running service was stopped and removed",
                                   "; the service was already removed"};
    std::printf("%s: %s%s\n", m_strServiceName.c_str(), what, removed[static_cast<int>(removal)]);
}

// An existing service is left as it is. The module path is quoted so that a path with blanks stays
// one program word when the command line is split at start.
int CServiceModule::Install() {
    if (ServiceExists(m_strServiceName))
        return 0;
    if (int error = OpenServiceManager())
        return Fail("Could not open Service Manager", error);
    if (int error = CreateService(m_strServiceName, m_strServiceName, "\"" + ModulePath() + "\"", {"RPCSS"}))
        return Fail("Could not start service", error);
    return 0;
}

// The deadline is taken before marking, so marking and stopping share one m_removalStopLimit
// budget. With a 5000 ms limit and a 1000 ms wait for the mark, StopBeforeRemoval gets about 4000
// ms. Any failure after the mark removes it again, so the service can still be started.
int CServiceModule::Uninstall(Removal& removal) {
    removal = Removal::None;
    const int installed = OpenService(m_strServiceName);
    if (installed == ERROR_SERVICE_DOES_NOT_EXIST)
        return 0;
    if (installed)
        return Fail("Could not open the service", installed);
    if (int error = OpenServiceManager())
        return Fail("Could not open Service Manager", error);
    // From the mark on no start is accepted, so the process stopped below is the service's last.
    const auto deadline = Clock::now() + m_removalStopLimit;
    const int marked = MarkServiceForDelete(m_strServiceName, m_removalStopLimit);
    if (marked == ERROR_SERVICE_DOES_NOT_EXIST) {
        removal = Removal::AlreadyRemoved;
        return 0;
    }
    if (marked)
        return Fail("the service could not be marked for deletion, so it stays installed", marked);
    bool stopped = false;
    int error = StopBeforeRemoval(deadline, stopped);
    if (!error && (error = DeleteService(m_strServiceName)) != 0)
        Fail("Service could not be deleted", error);
    if (error) {
        UnmarkServiceForDelete(m_strServiceName);
        return error;
    }
    removal = stopped ? Removal::StoppedAndRemoved : Removal::Removed;
    return 0;
}

// Waiting for SERVICE_RUNNING returns once the service is no longer start-pending. A stopped
// service skips the stop entirely. timeLeft clamps at zero, so a passed deadline gives each wait a
// zero limit rather than a negative one.
int CServiceModule::StopBeforeRemoval(Clock::time_point deadline, bool& stopped) const {
    const auto timeLeft = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                        std::chrono::milliseconds(0));
    };
    stopped = false;
    ServiceStatus status;
    // A starting service takes the stop only once it runs.
    int error = WaitForServiceState(m_strServiceName, SERVICE_RUNNING, status, timeLeft());
    const int processId = status.processId;
    if (!error && status.currentState != SERVICE_STOPPED) {
        stopped = true;
        // Held from here: the process ends after it reports SERVICE_STOPPED, and its pid may be reused.
        const ProcessHandle process = ProcessHandle::Open(processId);
        const int unheld = process ? 0 : errno;
        error = ControlStopService(m_strServiceName, status, timeLeft());
        // Refused as already stopping, or as stopped: it stopped, or began to, on its own.
        if (error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
            error = 0;
        if (!error)
            error = WaitForServiceState(m_strServiceName, SERVICE_STOPPED, status, timeLeft());
        // Its process still holds the service's port and files until it has ended.
        // A process that could not be held is waited for only when it was not there to hold.
        if (!error && unheld != ESRCH) {
            // WaitForExit takes whole milliseconds as an int. A handle that could not be opened
            // for a reason other than ESRCH fails with that errno.
            error = process ? process.WaitForExit(static_cast<int>(timeLeft().count())) : unheld;
            if (error == ETIMEDOUT)
                error = ERROR_SERVICE_REQUEST_TIMEOUT;
        }
    }
    const std::string process =
        processId > 0 ? "the service (process " + std::to_string(processId) + ")" : std::string("the service");
    if (error == ERROR_SERVICE_REQUEST_TIMEOUT)
        return Fail(process + " did not stop within " + std::to_string(m_removalStopLimit.count()) +
                        " ms, so it stays installed",
                    error);
    if (error)
        return Fail("cannot tell whether " + process + " runs, or stop it, so it stays installed", error);
    return 0;
}

// m_bService is published under the lock before the stop-signal watcher exists, so OnStop always
// sees the final mode.
int CServiceModule::Start() {
    // Still the only thread: this look-up makes the process's first PlatformRoot() call at the latest.
    std::string value;
    const bool service =
        RegQueryStringValue(AppIdHive(false), AppIdKey(m_strAppId, false), "LocalService", value) == 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bService = service;
    }
    if (service) {
        if (int error = CheckRootWritable())
            return error;
        // ConnectServiceController succeeds only when the record is start-pending under this pid.
        // Starting the program by hand while it is installed as a service is refused.
        if (int error = ConnectServiceController(m_strServiceName)) {
            std::fprintf(stderr, "%s: installed as a service but not started by the service manager (error %d)\n",
                         m_strServiceName.c_str(), error);
            return error;
        }
    }
    // Stop signals that came before stay pending until the watcher takes them.
    CStopSignalWatcher watcher([this] { OnStop(); });
    if (!service) {
        const int result = Run();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status.win32ExitCode = static_cast<unsigned>(result);
        return result;
    }
    ServiceMain();
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_status.win32ExitCode);
}

// Clears the status left from any earlier run before reporting start-pending. Run's result becomes
// the exit code carried by the final SERVICE_STOPPED report.
void CServiceModule::ServiceMain() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status.win32ExitCode = 0;
        m_status.exitText.clear();
        m_status.checkPoint = 0;
        m_status.waitHint = 0;
        ReportStatusLocked(SERVICE_START_PENDING);
    }
    const int result = Run();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status.win32ExitCode = static_cast<unsigned>(result);
    ReportStatusLocked(SERVICE_STOPPED);
}

// A nonzero PreMessageLoop result skips both the wait and PostMessageLoop and is returned as the
// exit code.
int CServiceModule::Run() {
    int result = PreMessageLoop();
    if (result == 0) {
        RunMessageLoop();
        result = PostMessageLoop();
    }
    return result;
}

void CServiceModule::RunMessageLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate returns at once when OnStop set m_bQuit before the wait began, and it guards
    // against spurious wake-ups.
    m_quitPosted.wait(lock, [this] { return m_bQuit; });
}

}  // namespace platform
