#pragma once

// What every fuzz target shares.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

/// The entry function that libFuzzer calls with each input; the replay program calls it with each kept file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vantorel::fuzz {

/// The build tree, which has the layout of an installation: the program runs from its bin folder.
std::filesystem::path buildTree();

/// Makes the message catalog of the module available to the diagnostics of this process, once.
void useCatalog(std::string_view module);

/// A folder of this process's own for files that a target writes, made on the first call.
const std::filesystem::path& scratchFolder();

/// Writes a file anew.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

/// The input, taken apart from the front.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }
    std::uint8_t byte() {
        if (rest_.empty()) {
            return 0;
        }
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }
    std::uint16_t twoBytes() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | byte() << 8);
    }
    /// At most `count` bytes.
    std::string_view bytes(std::size_t count) {
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return taken;
    }
    /// The bytes up to the separator, which is consumed; everything when there is none.
    std::string_view upTo(std::string_view separator) {
        const std::size_t at = rest_.find(separator);
        const std::string_view taken = rest_.substr(0, at);
        rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + separator.size());
        return taken;
    }
    std::string_view rest() { return bytes(rest_.size()); }

private:
    std::string_view rest_;
};

/// Each byte as the UTF-16 unit of the same value; with `pairs`, two bytes a unit, low byte first.
std::u16string widen(std::string_view bytes, bool pairs = false);

} // namespace vantorel::fuzz
