// Runs the driver's createPackage entry as a small program would: the driver library's path, then the command line
// that createPackage takes, beginning with its program name. The exit status is createPackage's answer (255 for -1).

#include <dlfcn.h>

#include <cstdio>

int main(int count, char** values) {
    if (count < 2) {
        std::fprintf(stderr, "usage: %s <driver library> <program name> [argument]...\n", values[0]);
        return 2;
    }
    void* const library = dlopen(values[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "createPackage"));
    if (entry == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    return entry(count - 2, values + 2);
}
