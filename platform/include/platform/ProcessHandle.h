// A process held by a pidfd: unlike its pid, the handle can never come to name another process. Where
// the kernel refuses pidfds (before Linux 5.3, or under a seccomp filter), the handle names the process
// by its pid and start time instead, which it checks afresh before each look and each signal; a pid
// reused between that check and the signal, within the start time's clock tick, is the window left.
#pragma once

#include <cstdint>

namespace platform {

class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // The process of that id, or an empty handle with errno set: ESRCH when there is none, another errno
    // when it can neither be opened nor inspected.
    static ProcessHandle Open(int processId);

    explicit operator bool() const { return m_fd >= 0 || m_bByStartTime; }
    int Pid() const { return m_nPid; }

    // 0 while the process has not terminated, ESRCH once it has, another errno when that cannot be told.
    // Checked after reading /proc/<pid>, 0 proves that what was read belongs to this process: its pid
    // cannot be reused while it runs.
    int Check() const;
    bool IsRunning() const { return Check() == 0; }

    // Sends the signal to this very process (by its pidfd; without one, by its pid right after its start
    // time was checked again): 0 or the errno.
    int Signal(int signal) const;

    // Waits until the process terminates or wakeFd (unless -1) becomes readable: 0 when it terminated,
    // ECANCELED when woken, ETIMEDOUT when timeoutMs (no limit when negative) passed first, another errno
    // when it cannot wait.
    int WaitForExit(int timeoutMs, int wakeFd = -1) const;

private:
    int m_fd = -1;
    int m_nPid = 0;
    bool m_bByStartTime = false;  // held by pid and start time: no pidfd
    std::uint64_t m_startTime = 0;
};

}  // namespace platform
