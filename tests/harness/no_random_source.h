#pragma once

// Takes the operating system's random source away from the process that calls it, which should be a child of the
// test: the system call is forbidden and no file may be opened, so the device cannot stand in either. Its descriptors
// stay, for the sanitizers' runtime needs them.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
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
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
#ifdef SYS_open
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return false;
    }
    std::byte probe{};
    if (::syscall(SYS_getrandom, &probe, 1, 0) != -1 || errno != ENOSYS) {
        return false;
    }
    return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC) == -1 && errno == EACCES;
}

} // namespace vantorel::test
