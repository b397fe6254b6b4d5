// Processes a test starts are its own to end, and the only ones it signals. Services start detached, so
// a test that starts them becomes the reaper of its orphaned descendants: they are then its children.
// A pid is signalled only once waitid shows it is a child of this process not yet reaped, which no other
// process can be while the child is unreaped (0, or a pid left over from an earlier case, never is one).
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// Whether pid is a child of this process, running or ended but not yet reaped.
inline bool isOwnChild(pid_t pid) {
    siginfo_t info{};
    return pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Sends the signal only to a child of this process: whether it was sent.
inline bool signalOwnChild(pid_t pid, int signal) {
    return isOwnChild(pid) && ::kill(pid, signal) == 0;
}

// Kills and reaps a child of this process: whether pid was one.
inline bool endOwnChild(pid_t pid) {
    if (!signalOwnChild(pid, SIGKILL))
        return false;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// The children of this process, reaped or not.
inline std::vector<pid_t> ownChildren() {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        char state = 0;
        long parent = 0;
        if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
            parent == ::getpid())
            children.push_back(static_cast<pid_t>(pid));
    }
    if (proc)
        ::closedir(proc);
    return children;
}

// From construction on, the processes this test's children leave behind (services, their removals'
// stops) become its children; at destruction every child still there is killed and reaped, so that
// none outlives the test on any path. Declare it before anything that starts processes.
class OwnChildren {
public:
    OwnChildren() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OwnChildren() {
        // Rounds: the descendants of a child ended in one round are the test's children in the next.
        for (int round = 0; round < 100; ++round) {
            const std::vector<pid_t> children = ownChildren();
            if (children.empty())
                break;
            for (const pid_t child : children)
                endOwnChild(child);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    OwnChildren(const OwnChildren&) = delete;
    OwnChildren& operator=(const OwnChildren&) = delete;
};

}  // namespace testsupport
