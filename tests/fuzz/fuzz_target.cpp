/*
 * Gives a fuzz target its surroundings in the process and the file system: the message catalog, a
 * scratch folder and the conversion of input bytes to UTF-16. The catalog and the folder are kept
 * in function-local statics, so inputs run in one process share them.
 */
#include "tests/fuzz/fuzz_target.h"

#include "support/errors/catalog.h"
#include "support/errors/install_directory.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace vantorel::fuzz {

std::filesystem::path buildTree() {
    // A program at /build/bin/target gives /build. The link is that of Linux, and read_symlink
    // throws if it cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

void useCatalog(std::string_view module) {
    static std::uint32_t users = 0;
    if (users == 0) {
        storeInstallDirectory(buildTree().string());
        bosLoadResourceDLL(module, &users);
    }
}

const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        // The process ID keeps targets running side by side out of each other's files.
        std::filesystem::path made = std::filesystem::temp_directory_path() / ("fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::u16string widen(std::string_view bytes, bool pairs) {
    std::u16string units;
    if (pairs) {
        // An odd last byte is dropped: 41 00 42 gives the single unit 0x0041.
        for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
            units.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[index]) |
                                                  static_cast<std::uint8_t>(bytes[index + 1]) << 8));
        }
    } else {
        for (const char byte : bytes) {
            // Without the cast, a signed char would extend its sign: E9 would become 0xFFE9
            // instead of 0x00E9.
            units.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    return units;
}

} // namespace vantorel::fuzz
