// Runs part of a test in a child process of its own, for what must not touch the test's process: a
// seccomp filter, another user, dropped capabilities. The child reports numbers back through a pipe.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Runs body in a forked child and returns the numbers it filled in; those it did not fill in (or all,
// when the child died before its report) stay -1.
template <std::size_t N>
std::array<int, N> inChild(const std::function<void(std::array<int, N>&)>& body) {
    std::array<int, N> results;
    results.fill(-1);
    int report[2];
    if (::pipe(report) != 0)
        return results;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::array<int, N> got;
        got.fill(-1);
        body(got);
        const ssize_t written = ::write(report[1], got.data(), sizeof got);
        ::_exit(written == static_cast<ssize_t>(sizeof got) ? 0 : 1);
    }
    ::close(report[1]);
    if (child > 0) {
        std::array<int, N> got;
        std::size_t read = 0;
        ssize_t n;
        while (read < sizeof got &&
               ((n = ::read(report[0], reinterpret_cast<char*>(got.data()) + read, sizeof got - read)) > 0 ||
                (n < 0 && errno == EINTR)))
            read += n > 0 ? static_cast<std::size_t>(n) : 0;
        if (read == sizeof got)
            results = got;
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    return results;
}

}  // namespace testsupport
