#pragma once

#include "support/base/bytes.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantorel::test {

inline ByteView viewOf(std::string_view text) {
    return bytesOf(text);
}

inline ByteSpan spanOf(std::string& text) {
    return writableBytesOf(text.data(), text.size());
}

/// Gives the stores a directory of their own, and checks that they leave nothing in it.
class StoreTest : public ErrorTest {
protected:
    void TearDown() override { EXPECT_THAT(files(), ::testing::IsEmpty()); }

    std::vector<std::filesystem::path> files() const {
        return {std::filesystem::directory_iterator(directory.path()), std::filesystem::directory_iterator()};
    }

    /// From now on every write to a temporary file that is open finds the disk full.
    void fillDisk() const {
        const int full = ::open("/dev/full", O_WRONLY);
        for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            if (std::filesystem::equivalent(std::filesystem::read_symlink(link, ignored).parent_path(),
                                            directory.path(), ignored)) {
                ::dup2(full, std::stoi(link.path().filename().string()));
            }
        }
        ::close(full);
    }

    void cutFile() const { std::filesystem::resize_file(files().at(0), 3); }

    /// Not even root can make a file there.
    static ScopedVariable unwritableDirectory() { return {"ZO_TMPDIR", "/proc/self"}; }

    std::size_t below(std::size_t limit) { return random() % limit; }

    std::string randomBytes(std::size_t count) {
        std::string bytes(count, 0);
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        return bytes;
    }

    TemporaryDirectory directory;
    ScopedVariable variable{"ZO_TMPDIR", directory.path().string()};
    std::minstd_rand random;
};

} // namespace vantorel::test
