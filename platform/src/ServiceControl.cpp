#include "platform/ServiceControl.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "BeneathRoot.h"
#include "FileLock.h"
#include "Text.h"
#include "platform/AtomicFile.h"
#include "platform/ProcessHandle.h"
#include "platform/Processes.h"
#include "platform/Registry.h"

namespace platform {

namespace {

const char* const kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// The mark of a removal under way: "<pid> <start time>" of the process removing the service.
const char* const kDeleteFlag = "DeleteFlag";
const unsigned kStartWaitHintMs = 2000;
const auto kPollInterval = std::chrono::milliseconds(10);

bool IsValidServiceName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string ServiceKey(const std::string& name) {
    return std::string(kServicesKey) + "\\" + name;
}

// <root>/services, made when missing; a link in its place is refused (ELOOP), never followed.
int OpenStateFolder(detail::CDescriptor& folder) {
    return detail::OpenRootFolder("services", true, folder);
}

// The state folder, which the caller must be able to change: the service manager's first step.
int OpenWritableStateFolder(detail::CDescriptor& folder) {
    if (int error = OpenStateFolder(folder))
        return error;
    return ::faccessat(folder.Get(), ".", W_OK | X_OK, 0) == 0 ? 0 : errno;
}

// Record and lock files use the lower-cased name: service names ignore case.
std::string StateFile(const std::string& name, const char* extension) {
    return detail::ToLowerAscii(name) + extension;
}

// Holds the service's lock file for its lifetime; blocks until the lock is free.
class CServiceLock {
public:
    explicit CServiceLock(const std::string& name) {
        m_nError = OpenWritableStateFolder(m_folder);
        if (m_nError)
            return;
        m_lock.emplace(m_folder.Get(), StateFile(name, ".lock"));
        m_nError = m_lock->Error();
    }

    int Error() const { return m_nError; }

private:
    int m_nError = 0;
    detail::CDescriptor m_folder;
    std::optional<detail::CFileLock> m_lock;
};

int ReadStatusFile(const std::string& name, std::string& text) {
    detail::CDescriptor folder;
    if (int error = OpenStateFolder(folder))
        return error;
    return ReadWholeFileAt(folder.Get(), StateFile(name, ".status"), text);
}

int WriteStatusFile(const std::string& name, const std::string& text) {
    detail::CDescriptor folder;
    if (int error = OpenStateFolder(folder))
        return error;
    return WriteFileAtomicallyAt(folder.Get(), StateFile(name, ".status"), text);
}

struct StatusRecord {
    ServiceStatus status;
    std::uint64_t startTime = 0;  // with the pid, names the process across pid reuse
    std::string exe;              // the program installed for the service when the record was written
    FileIdentity exeIdentity;     // the file the process runs; none in records written before it was kept
};

// The service's record; none (stopped) when it has never had one. 0, or why it cannot be read.
int ReadRecord(const std::string& name, StatusRecord& record) {
    record = StatusRecord();
    std::string text;
    if (int error = ReadStatusFile(name, text))
        return error == ENOENT ? 0 : error;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        if (key == "exitText" || key == "exe") {
            (key == "exe" ? record.exe : record.status.exitText) = line.substr(equals + 1);
            continue;
        }
        std::istringstream value(line.substr(equals + 1));
        if (key == "state")
            value >> record.status.currentState;
        else if (key == "exitCode")
            value >> record.status.win32ExitCode;
        else if (key == "checkPoint")
            value >> record.status.checkPoint;
        else if (key == "waitHint")
            value >> record.status.waitHint;
        else if (key == "pid")
            value >> record.status.processId;
        else if (key == "startTime")
            value >> record.startTime;
        else if (key == "exeDevice")
            value >> record.exeIdentity.device;
        else if (key == "exeInode")
            value >> record.exeIdentity.inode;
    }
    return 0;
}

int WriteRecord(const std::string& name, const StatusRecord& record) {
    // One line per field: a line break in the text would end it early.
    std::string exitText = record.status.exitText;
    for (char& c : exitText)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::ostringstream text;
    text << "state=" << record.status.currentState << "\nexitCode=" << record.status.win32ExitCode
         << "\ncheckPoint=" << record.status.checkPoint << "\nwaitHint=" << record.status.waitHint
         << "\npid=" << record.status.processId << "\nstartTime=" << record.startTime << "\nexe=" << record.exe
         << "\nexeDevice=" << record.exeIdentity.device << "\nexeInode=" << record.exeIdentity.inode
         << "\nexitText=" << exitText << "\n";
    return WriteStatusFile(name, text.str());
}

// Splits a binary path: the quoted or first blank-delimited word is the program, the rest arguments.
void SplitCommandLine(const std::string& commandLine, std::string& program, std::vector<std::string>& args) {
    std::size_t rest;
    if (!commandLine.empty() && commandLine[0] == '"') {
        const auto close = commandLine.find('"', 1);
        program = commandLine.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        rest = close == std::string::npos ? commandLine.size() : close + 1;
    } else {
        rest = commandLine.find_first_of(" \t");
        program = commandLine.substr(0, rest);
    }
    std::istringstream words(rest < commandLine.size() ? commandLine.substr(rest) : std::string());
    for (std::string word; words >> word;)
        args.push_back(word);
}

// The program the service is installed to run, as its command line names it. 0, ENOENT when the
// service is not installed, or the errno for which its command line cannot be read.
int InstalledProgram(const std::string& name, std::string& program) {
    std::string commandLine;
    if (int error = RegQueryStringValue(RegistryHive::LocalMachine, ServiceKey(name), "ImagePath", commandLine))
        return error;
    std::vector<std::string> args;
    SplitCommandLine(commandLine, program, args);
    return program.empty() ? ENOENT : 0;
}

// Whether path names the program installed as installed: as written, or with its links resolved (as
// /proc names the file, and as records of earlier versions name it). 0 when it does, ESRCH when it
// does not, or the errno for which the links cannot be resolved.
int NamesInstalledProgram(const std::string& path, const std::string& installed) {
    if (path.empty())
        return ESRCH;
    if (path == installed)
        return 0;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(installed, error);
    if (error)
        return error.value() == ENOENT ? ESRCH : error.value();
    return path == resolved.string() ? 0 : ESRCH;
}

// Whether the record's running process runs the service's program, by what the caller may read of it:
// 0 when it does, ESRCH when it does not (or has ended), another errno when nobody can tell. A record
// counts only when written for the program installed for this service (one copied from another service
// is not). It names the file its process was started from by device and inode, which a rename or a
// delete of the file leaves as they are. A record of an earlier version names no file, and the file of a
// process that the caller may run but not inspect cannot be looked at (a program it may execute but not
// read runs non-dumpable): then the path the process was started with stands for it (argv[0], or the
// file's path without the kernel's " (deleted)"), which an in-place upgrade leaves as it was.
int ConfirmServiceProgram(const std::string& name, const StatusRecord& record) {
    std::string installed;
    if (int error = InstalledProgram(name, installed))
        return error == ENOENT ? ESRCH : error;
    if (!record.exe.empty())
        if (int error = NamesInstalledProgram(record.exe, installed))
            return error;
    const int pid = record.status.processId;
    FileIdentity running;
    const int inspected = ProcessExeIdentity(pid, running);
    if (inspected == ESRCH)
        return ESRCH;
    if (inspected == 0 && record.exeIdentity.inode != 0)
        return running == record.exeIdentity ? 0 : ESRCH;
    std::string startedAs;
    const int read = ProcessStartedAs(pid, startedAs);
    if (read == ESRCH)
        return ESRCH;
    if (read == 0 && NamesInstalledProgram(startedAs, installed) == 0)
        return 0;
    if (inspected != 0)
        return inspected;
    const std::string path = ProcessExePath(pid);
    if (path.empty()) {
        // Its file was there a moment ago: the process has ended since, or cannot be told.
        std::uint64_t startTime = 0;
        const int probed = ProbeProcess(pid, startTime);
        return probed == 0 ? EIO : probed;
    }
    return NamesInstalledProgram(path, installed);
}

// Holds the record's process when it runs and is the service's: the pid with the recorded start time,
// running the service's program. 0 when it is; ESRCH when the record names no process of the service (a
// record with no start time names none for sure); another errno (EACCES when the process cannot be
// inspected) when nobody can tell. Only ESRCH from a look at the process says it is not there.
int OpenServiceProcess(const std::string& name, const StatusRecord& record, ProcessHandle& process) {
    const int pid = record.status.processId;
    if (record.startTime == 0)
        return ESRCH;
    ProcessHandle held = ProcessHandle::Open(pid);
    if (!held)
        return errno;
    std::uint64_t startTime = 0;
    if (int error = ProbeProcess(pid, startTime))
        return error;
    if (startTime != record.startTime)
        return ESRCH;
    if (int error = ConfirmServiceProgram(name, record))
        return error;
    // Still running once read: what was read is the held process's.
    if (int error = held.Check())
        return error;
    process = std::move(held);
    return 0;
}

// The record as it stands, with a process that ended, or is not the service's, turned into a stop;
// with process, the service's running process is held there. 0, or the errno for which the process
// cannot be inspected: then nothing is rewritten. Call under the service's lock.
int CurrentRecord(const std::string& name, StatusRecord& record, ProcessHandle* process = nullptr) {
    if (int error = ReadRecord(name, record))
        return error;
    if (record.status.currentState == SERVICE_STOPPED)
        return 0;
    ProcessHandle held;
    const int error = OpenServiceProcess(name, record, held);
    if (error == ESRCH) {
        record = StatusRecord();
        record.status.win32ExitCode = ERROR_PROCESS_ABORTED;
        WriteRecord(name, record);
        return 0;
    }
    if (process)
        *process = std::move(held);
    return error;
}

// The pid of the process whose removal of the service is under way in remover, 0 when none is: a mark
// left by a process that has ended counts for nothing. 0, or the errno for which that cannot be told.
int RemovingProcess(const std::string& name, int& remover) {
    remover = 0;
    std::string mark;
    const int read = RegQueryStringValue(RegistryHive::LocalMachine, ServiceKey(name), kDeleteFlag, mark);
    if (read)
        return read == ENOENT ? 0 : read;
    int pid = 0;
    std::uint64_t markedStart = 0, startTime = 0;
    std::istringstream(mark) >> pid >> markedStart;
    if (markedStart == 0)
        return 0;
    const int probed = ProbeProcess(pid, startTime);
    if (probed && probed != ESRCH)
        return probed;
    remover = probed == 0 && startTime == markedStart ? pid : 0;
    return 0;
}

// Whether another process's removal of the service is under way: 0 when none is,
// ERROR_SERVICE_MARKED_FOR_DELETE when one is, or the errno for which that cannot be told.
int RemovedByAnother(const std::string& name) {
    int remover = 0;
    if (int error = RemovingProcess(name, remover))
        return error;
    return remover != 0 && remover != ::getpid() ? ERROR_SERVICE_MARKED_FOR_DELETE : 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// 0 when the registry's folder is one or does not exist yet, else why it cannot be one.
int RegistryFolderError() {
    detail::CDescriptor folder;
    const int error = detail::OpenRootFolder("registry", false, folder);
    return error == ENOENT ? 0 : error;
}

}  // namespace

std::string ServiceErrorText(int error) {
    switch (error) {
    case ERROR_INVALID_NAME:
        return "The name is invalid.";
    case ERROR_SERVICE_REQUEST_TIMEOUT:
        return "The service did not respond to the start or control request in a timely fashion.";
    case ERROR_SERVICE_ALREADY_RUNNING:
        return "An instance of the service is already running.";
    case ERROR_SERVICE_DOES_NOT_EXIST:
        return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
        return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE:
        return "The service has not been started.";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
        return "The service process could not connect to the service controller.";
    case ERROR_PROCESS_ABORTED:
        return "The process terminated unexpectedly.";
    case ERROR_SERVICE_MARKED_FOR_DELETE:
        return "The specified service has been marked for deletion.";
    case ERROR_SERVICE_EXISTS:
        return "The specified service already exists.";
    default:
        return std::strerror(error);
    }
}

int OpenServiceManager() {
    detail::CDescriptor folder;
    return OpenWritableStateFolder(folder);
}

bool ServiceExists(const std::string& name) {
    return IsValidServiceName(name) && RegKeyExists(RegistryHive::LocalMachine, ServiceKey(name));
}

int OpenService(const std::string& name) {
    if (!IsValidServiceName(name))
        return ERROR_INVALID_NAME;
    if (ServiceExists(name))
        return 0;
    // A registry that cannot be read looks empty: say why instead of "not installed".
    const int error = RegistryFolderError();
    return error ? error : ERROR_SERVICE_DOES_NOT_EXIST;
}

int CreateService(const std::string& name, const std::string& displayName, const std::string& binaryPath,
                  const std::vector<std::string>& dependencies) {
    if (!IsValidServiceName(name))
        return ERROR_INVALID_NAME;
    if (ServiceExists(name))
        return ERROR_SERVICE_EXISTS;
    std::string dependOn;
    for (const auto& dependency : dependencies)
        dependOn += dependency + "\n";
    const std::string key = ServiceKey(name);
    int error = RegSetStringValue(RegistryHive::LocalMachine, key, "ImagePath", binaryPath);
    if (!error)
        error = RegSetStringValue(RegistryHive::LocalMachine, key, "DisplayName", displayName);
    if (!error && !dependOn.empty())
        error = RegSetStringValue(RegistryHive::LocalMachine, key, "DependOnService", dependOn);
    if (error)
        RegDeleteKey(RegistryHive::LocalMachine, key);
    return error;
}

int DeleteService(const std::string& name) {
    if (int error = OpenService(name))
        return error;
    // Checked again under the lock, which every start holds from its check to its record.
    CServiceLock lock(name);
    if (lock.Error())
        return lock.Error();
    if (!ServiceExists(name))
        return ERROR_SERVICE_DOES_NOT_EXIST;
    if (int error = RemovedByAnother(name))
        return error;
    StatusRecord record;
    if (int error = CurrentRecord(name, record))
        return error;
    if (record.status.currentState != SERVICE_STOPPED)
        return ERROR_SERVICE_ALREADY_RUNNING;
    return RegDeleteKey(RegistryHive::LocalMachine, ServiceKey(name));
}

int MarkServiceForDelete(const std::string& name, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (int error = OpenService(name))
            return error;
        {
            CServiceLock lock(name);
            if (lock.Error())
                return lock.Error();
            // Removed while the lock was waited for: setting the value would create the key again.
            if (!ServiceExists(name))
                return ERROR_SERVICE_DOES_NOT_EXIST;
            const int removed = RemovedByAnother(name);
            if (removed && removed != ERROR_SERVICE_MARKED_FOR_DELETE)
                return removed;
            if (!removed) {
                // A mark without the remover's start time would count for nothing.
                std::uint64_t startTime = 0;
                if (int error = ProbeProcess(::getpid(), startTime))
                    return error;
                const std::string mark = std::to_string(::getpid()) + " " + std::to_string(startTime);
                return RegSetStringValue(RegistryHive::LocalMachine, ServiceKey(name), kDeleteFlag, mark);
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return ERROR_SERVICE_MARKED_FOR_DELETE;
        std::this_thread::sleep_for(kPollInterval);
    }
}

int UnmarkServiceForDelete(const std::string& name) {
    if (int error = OpenService(name))
        return error;
    CServiceLock lock(name);
    if (lock.Error())
        return lock.Error();
    int remover = 0;
    if (int error = RemovingProcess(name, remover))
        return error;
    if (remover != ::getpid())
        return 0;
    return RegDeleteValue(RegistryHive::LocalMachine, ServiceKey(name), kDeleteFlag);
}

int QueryServiceStatus(const std::string& name, ServiceStatus& status) {
    if (int error = OpenService(name))
        return error;
    CServiceLock lock(name);
    if (lock.Error())
        return lock.Error();
    StatusRecord record;
    if (int error = CurrentRecord(name, record))
        return error;
    status = record.status;
    return 0;
}

int StartService(const std::string& name) {
    if (int error = OpenService(name))
        return error;
    // The lock is held from the state check to the pending record, so the new process (which waits for
    // the lock in ConnectServiceController) always finds its own record, and two starts never both run.
    CServiceLock lock(name);
    if (lock.Error())
        return lock.Error();
    // Removed, or marked for removal, while the lock was waited for; no removal deletes it from here on.
    if (!ServiceExists(name))
        return ERROR_SERVICE_DOES_NOT_EXIST;
    int remover = 0;
    if (int error = RemovingProcess(name, remover))
        return error;
    if (remover != 0)
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    std::string commandLine;
    if (int error = RegQueryStringValue(RegistryHive::LocalMachine, ServiceKey(name), "ImagePath", commandLine))
        return error;
    std::string program;
    std::vector<std::string> args;
    SplitCommandLine(commandLine, program, args);
    StatusRecord current;
    if (int error = CurrentRecord(name, current))
        return error;
    if (current.status.currentState != SERVICE_STOPPED)
        return ERROR_SERVICE_ALREADY_RUNNING;
    int processId = 0;
    if (int error = SpawnDetached(program, args, "/", processId, SpawnStdio::Null))
        return error;
    StatusRecord record;
    record.status.currentState = SERVICE_START_PENDING;
    record.status.waitHint = kStartWaitHintMs;
    record.status.processId = processId;
    // A start time of 0 names no process: right only for one that has already ended.
    const int probed = ProbeProcess(processId, record.startTime);
    if (probed && probed != ESRCH)
        return probed;
    record.exe = program;
    ProcessExeIdentity(processId, record.exeIdentity);
    return WriteRecord(name, record);
}

int ControlStopService(const std::string& name, ServiceStatus& status, std::chrono::milliseconds limit) {
    if (int error = OpenService(name))
        return error;
    {
        CServiceLock lock(name);
        if (lock.Error())
            return lock.Error();
        StatusRecord record;
        ProcessHandle process;
        if (int error = CurrentRecord(name, record, &process))
            return error;
        status = record.status;
        switch (status.currentState) {
        case SERVICE_STOPPED:
            return ERROR_SERVICE_NOT_ACTIVE;
        case SERVICE_START_PENDING:
        case SERVICE_STOP_PENDING:
            return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
        default:
            break;
        }
        if (int error = process.Signal(SIGTERM))
            return error;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
        if (int error = QueryServiceStatus(name, status))
            return error;
        if (status.currentState != SERVICE_RUNNING)
            return 0;
    }
    return ERROR_SERVICE_REQUEST_TIMEOUT;
}

int WaitForServiceState(const std::string& name, unsigned target, ServiceStatus& status,
                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (int error = QueryServiceStatus(name, status))
            return error;
        const bool onItsWay = target == SERVICE_RUNNING ? status.currentState == SERVICE_START_PENDING
                                                        : status.currentState != SERVICE_STOPPED;
        if (!onItsWay)
            return 0;
        if (std::chrono::steady_clock::now() >= deadline)
            return ERROR_SERVICE_REQUEST_TIMEOUT;
        std::this_thread::sleep_for(kPollInterval);
    }
}

int EnumDependentServices(const std::string& name, std::vector<std::string>& activeDependents) {
    if (int error = OpenService(name))
        return error;
    std::vector<std::string> services;
    if (int error = RegEnumSubKeys(RegistryHive::LocalMachine, kServicesKey, services))
        return error;
    std::vector<std::string> found;
    for (const auto& service : services) {
        std::string dependOn;
        if (RegQueryStringValue(RegistryHive::LocalMachine, ServiceKey(service), "DependOnService", dependOn) != 0)
            continue;
        bool depends = false;
        for (const auto& dependency : SplitLines(dependOn))
            depends = depends || detail::EqualNoCase(dependency, name);
        ServiceStatus status;
        if (depends && QueryServiceStatus(service, status) == 0 && status.currentState != SERVICE_STOPPED)
            found.push_back(service);
    }
    activeDependents.swap(found);
    return 0;
}

int ConnectServiceController(const std::string& name) {
    if (int error = OpenService(name))
        return error;
    CServiceLock lock(name);
    if (lock.Error())
        return lock.Error();
    StatusRecord record;
    if (int error = ReadRecord(name, record))
        return error;
    const bool startedByManager =
        record.status.currentState == SERVICE_START_PENDING && record.status.processId == ::getpid();
    return startedByManager ? 0 : ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
}

int SetServiceStatus(const std::string& name, const ServiceStatus& status) {
    if (!IsValidServiceName(name))
        return ERROR_INVALID_NAME;
    CServiceLock lock(name);
    if (lock.Error())
        return lock.Error();
    StatusRecord record;
    record.status = status;
    const bool stopped = status.currentState == SERVICE_STOPPED;
    record.status.processId = stopped ? 0 : ::getpid();
    if (!stopped) {
        // A record of a running service without its start time or program would be read as stopped.
        if (int error = ProbeProcess(::getpid(), record.startTime))
            return error;
        if (int error = InstalledProgram(name, record.exe))
            return error;
        ProcessExeIdentity(::getpid(), record.exeIdentity);
    }
    return WriteRecord(name, record);
}

}  // namespace platform
