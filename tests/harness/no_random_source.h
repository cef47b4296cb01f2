#pragma once

// Takes the operating system's random source away from the process that calls it, which should be a child of the
// test: the system call is forbidden and no further descriptor can be opened, so the device cannot stand in either.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace vantorel::test {

/// False where the system lets no process forbid itself a system call, or an emulator takes the filter and still lets
/// the call through.
inline bool forbidRandomSource() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    const rlimit noDescriptors{0, 0};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0 ||
        ::setrlimit(RLIMIT_NOFILE, &noDescriptors) != 0) {
        return false;
    }
    std::byte probe{};
    return ::syscall(SYS_getrandom, &probe, 1, 0) == -1 && errno == ENOSYS;
}

} // namespace vantorel::test
