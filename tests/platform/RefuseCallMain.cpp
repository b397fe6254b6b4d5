// Test helper: runs a program with one system call refused, as a sandbox or a kernel without it would.
//   tesk_refuse_call <system call number> <errno> <program> [arguments...]
// A seccomp filter makes the call fail with that errno in the program and in everything it starts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/RefusedSystemCall.h"

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tesk_refuse_call <system call number> <errno> <program> [arguments...]\n");
        return 127;
    }
    if (!testsupport::refuseSystemCall(std::atol(argv[1]), std::atoi(argv[2]))) {
        std::fprintf(stderr, "tesk_refuse_call: seccomp: %s\n", std::strerror(errno));
        return 127;
    }
    ::execv(argv[3], argv + 3);
    std::fprintf(stderr, "tesk_refuse_call: %s: %s\n", argv[3], std::strerror(errno));
    return 127;
}
