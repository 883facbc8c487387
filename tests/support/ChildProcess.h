// Runs a piece of a test in a child process with a deadline and a memory limit, for code that
// would otherwise hang the test run (a blocking open) or take the machine's memory.
#pragma once

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel::test {

// A sanitizer's runtime reserves terabytes of address space for its shadow memory, so a limit on
// the address space makes every allocation fail there. The memory bound is checked by the plain
// build; sanitized builds still check that nothing hangs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool addressSpaceCanBeLimited = false;
#else
inline constexpr bool addressSpaceCanBeLimited = true;
#endif

// True when `body` returned true in the child before `seconds` passed, within `memoryBytes` of
// address space (where that can be limited). A hang ends in SIGALRM, an exhausted memory in an abort: both
// give false.
inline bool succeedsInChild(const std::function<bool()>& body, unsigned seconds = 20,
                            rlim_t memoryBytes = rlim_t{2} << 30) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::alarm(seconds);
        if (addressSpaceCanBeLimited) {
            const rlimit limit{memoryBytes, memoryBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ostrel::test
