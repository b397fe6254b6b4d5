#include "platform/ProcessHandle.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include "platform/Processes.h"

namespace platform {

namespace {

// How often a process held by its start time is looked at while waited for.
const int kByStartTimePollMs = 10;

// Waits for wakeFd (or only sleeps, with -1) at most timeoutMs: ECANCELED when it became readable,
// ETIMEDOUT otherwise, another errno when poll fails.
int PollWake(int wakeFd, int timeoutMs) {
    pollfd watch{wakeFd, POLLIN, 0};
    const int ready = ::poll(&watch, wakeFd >= 0 ? 1 : 0, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? ETIMEDOUT : errno;
    return ready > 0 ? ECANCELED : ETIMEDOUT;
}

}  // namespace

ProcessHandle::~ProcessHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_nPid(std::exchange(other.m_nPid, 0)),
      m_bByStartTime(std::exchange(other.m_bByStartTime, false)),
      m_startTime(std::exchange(other.m_startTime, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_nPid = std::exchange(other.m_nPid, 0);
        m_bByStartTime = std::exchange(other.m_bByStartTime, false);
        m_startTime = std::exchange(other.m_startTime, 0);
    }
    return *this;
}

ProcessHandle ProcessHandle::Open(int processId) {
    ProcessHandle handle;
    if (processId <= 0) {
        errno = ESRCH;
        return handle;
    }
    // Through syscall: Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage. A pidfd is
    // close-on-exec from birth.
    handle.m_fd = static_cast<int>(::syscall(SYS_pidfd_open, processId, 0));
    if (handle.m_fd >= 0) {
        handle.m_nPid = processId;
        return handle;
    }
    if (errno == ESRCH)
        return handle;
    // The call itself refused (ENOSYS, EPERM, ...): that says nothing of the process, so it is held by
    // what /proc shows of it.
    std::uint64_t startTime = 0;
    if (int error = ProbeProcess(processId, startTime)) {
        errno = error;
        return handle;
    }
    handle.m_nPid = processId;
    handle.m_bByStartTime = true;
    handle.m_startTime = startTime;
    return handle;
}

int ProcessHandle::Check() const {
    if (m_bByStartTime) {
        std::uint64_t startTime = 0;
        const int error = ProbeProcess(m_nPid, startTime);
        // Another start time: the pid names a later process, so this one has terminated.
        return error ? error : startTime == m_startTime ? 0 : ESRCH;
    }
    const int waited = WaitForExit(0);
    return waited == ETIMEDOUT ? 0 : waited == 0 ? ESRCH : waited;
}

int ProcessHandle::Signal(int signal) const {
    if (m_bByStartTime) {
        // By pid right after a fresh look at its start time: the pid is still this process's.
        if (int error = Check())
            return error;
        return ::kill(m_nPid, signal) == 0 ? 0 : errno;
    }
    if (m_fd < 0)
        return EBADF;
    return ::syscall(SYS_pidfd_send_signal, m_fd, signal, nullptr, 0) == 0 ? 0 : errno;
}

int ProcessHandle::WaitForExit(int timeoutMs, int wakeFd) const {
    if (m_bByStartTime) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            const int state = Check();
            if (state != 0)
                return state == ESRCH ? 0 : state;
            int wait = kByStartTimePollMs;
            if (timeoutMs >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return ETIMEDOUT;
                wait = std::min<int>(wait, static_cast<int>(left.count()));
            }
            const int woken = PollWake(wakeFd, wait);
            if (woken != ETIMEDOUT)
                return woken;
        }
    }
    if (m_fd < 0)
        return EBADF;
    pollfd watch[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready;
    while ((ready = ::poll(watch, wakeFd >= 0 ? 2 : 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready < 0)
        return errno;
    if (watch[0].revents)
        return 0;
    return ready == 0 ? ETIMEDOUT : ECANCELED;
}

}  // namespace platform
