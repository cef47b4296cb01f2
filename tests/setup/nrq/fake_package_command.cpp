// Stands in for a driver's package command: writes one line that tells what it was given, returns the number that the
// data-source name asks for, and leaves the character-type locale changed, as a real command may.

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" [[gnu::visibility("default")]] int createPackage(int count, char** values) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (count != 8 || values[8] != nullptr) {
        return 1;
    }
    const std::string output = values[7];
    struct stat folder {};
    const std::string directory = output.substr(0, output.rfind('/'));
    const bool privateFolder = ::stat(directory.c_str(), &folder) == 0 && (folder.st_mode & 0777) == 0700;
    std::FILE* const file = std::fopen(output.c_str(), "a");
    if (file == nullptr) {
        return -1;
    }
    std::fprintf(file, "%s %s uid=%s %s pwd=%s %s folder=%s private=%d\nsecond line\n", values[0], values[2], values[3],
                 values[4], values[5], values[6], directory.c_str(), privateFolder ? 1 : 0);
    std::fclose(file);
    return std::atoi(values[1]);
}
