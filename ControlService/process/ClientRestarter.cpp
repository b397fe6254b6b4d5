/*
 * Restarts client programs. Each restart runs on its own thread, with at most one pending restart
 * per module name and at most kMaxPending in all. m_restarts, guarded by m_mutex, maps module
 * names to their threads; threads that mark themselves finished are joined at the next restart
 * call. stop signals the eventfd so that waits give up, then joins every thread; the destructor
 * calls stop before closing the descriptor.
 */
#include "process/ClientRestarter.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "Logging/ClientText.h"
#include "Logging/Log.h"
#include "process/ProcessFinder.h"
#include "process/UserSessionLauncher.h"

namespace process {

namespace {

// A failure throws, so the restarter is never built without a wake descriptor; EFD_CLOEXEC keeps
// the descriptor out of launched programs.
int createWakeFd() {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

}  // namespace

ClientRestarter::ClientRestarter(std::chrono::milliseconds waitLimit)
    : m_nWaitLimitMs(static_cast<int>(waitLimit.count())), m_wakeFd(createWakeFd()) {}

ClientRestarter::~ClientRestarter() {
    stop();
    ::close(m_wakeFd);
}

void ClientRestarter::restart(platform::ProcessHandle client, const Logging::ClientText& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Joining finished threads first frees their names and slots before the duplicate and limit
    // checks below.
    joinFinishedLocked();
    if (m_bStopped) {
        LOG_SEV(warning) << "the service is stopping, restart of " << path << " ignored";
        return;
    }
    const Logging::ClientText name = moduleNameOf(path);
    if (m_restarts.count(name.raw())) {
        LOG_SEV(warning) << "a restart of " << name << " is pending already, restart of " << path << " ignored";
        return;
    }
    if (m_restarts.size() >= kMaxPending) {
        LOG_SEV(warning) << kMaxPending << " restarts are pending already, restart of " << path << " ignored";
        return;
    }
    // The entry exists before its thread starts. The thread takes m_mutex only after this call
    // releases it, so it always finds its entry unless stop has taken the entries.
    Restart& entry = m_restarts[name.raw()];
    entry.thread = std::thread([this, name, path, handle = std::move(client)] {
        try {
            waitAndRelaunch(handle, path);
        } catch (const std::exception& e) {
            LOG_SEV(error) << "exception in waitAndRelaunch, " << Logging::ClientTextView(e.what());
        } catch (...) {
            LOG_SEV(error) << "exception in waitAndRelaunch";
        }
        std::lock_guard<std::mutex> finishedLock(m_mutex);
        const auto self = m_restarts.find(name.raw());
        if (self != m_restarts.end())  // stop() has taken the entries to join them itself
            self->second.finished = true;
    });
}

void ClientRestarter::stop() {
    std::map<std::string, Restart> restarts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStopped) {
            m_bStopped = true;
            // The counter is never read back, so the eventfd stays signalled for every wait,
            // including waits that begin later.
            const std::uint64_t one = 1;
            while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
        // After the swap, a thread that finishes during the joins finds no entry and marks
        // nothing.
        restarts.swap(m_restarts);
    }
    // Joined outside the lock: a thread takes it to mark itself finished.
    for (auto& restart : restarts)
        restart.second.thread.join();
}

void ClientRestarter::waitAndRelaunch(const platform::ProcessHandle& client, const Logging::ClientText& path) {
    if (client) {
        const int result = client.WaitForExit(m_nWaitLimitMs, m_wakeFd);
        // ECANCELED is taken as the stop signal: the thread ends without launching.
        if (result == ECANCELED)
            return;
        if (result != 0) {
            LOG_SEV(error) << "can't check tesk state";
            return;
        }
    }
    LOG_SEV(info) << "try to run:" << path;
    launchProcessInUserSession(path);
}

void ClientRestarter::joinFinishedLocked() {
    for (auto it = m_restarts.begin(); it != m_restarts.end();) {
        if (it->second.finished) {
            // The thread has marked itself finished, so this join does not wait on its work.
            it->second.thread.join();
            it = m_restarts.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace process
