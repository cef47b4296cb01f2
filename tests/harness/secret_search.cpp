/*
 * Finds a secret in a text, or in the files under a directory, in whichever encoding or
 * hexadecimal spelling it was written. The byte strings of the encoders can go through
 * writtenForms, whose list is then handed to filesHolding or formIn. filesHolding searches a
 * file's raw text first and, failing that, the bytes that dumpedBytes recovers from its
 * hexadecimal rows. The functions share no state.
 */
#include "tests/harness/secret_search.h"

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vantorel::test {

std::string utf16Bytes(std::string_view ascii) {
    std::string bytes;
    // The zero is the high byte, which is right for ASCII input: "K1" becomes 4B 00 31 00.
    for (const char letter : ascii) {
        bytes += {letter, '\0'};
    }
    return bytes;
}

std::string ebcdicBytes(std::string_view ascii) {
    // Code page 500 from 0x20 to 0x7E.
    static constexpr std::array<unsigned char, 95> table{
        0x40, 0x4F, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
        0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
        0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x4A, 0xE0, 0x5A, 0x5F, 0x6D,
        0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
        0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0xBB, 0xD0, 0xA1};
    std::string bytes;
    for (const char letter : ascii) {
        const auto code = static_cast<unsigned char>(letter);
        // The 95 entries start at 0x20, so 0x7E lands on the last index, 94; a code outside the
        // range becomes 0x3F instead of reading past the table.
        bytes += static_cast<char>(code >= 0x20 && code <= 0x7E ? table[code - 0x20] : 0x3F);
    }
    return bytes;
}

std::vector<std::string> writtenForms(std::vector<std::string> forms) {
    // The count is fixed before the loop because the body appends to the same vector; otherwise
    // the new strings would be encoded again without end. "K1" gains "4B31", "4B 31", "4b31" and
    // "4b 31".
    for (std::size_t index = 0, count = forms.size(); index < count; ++index) {
        for (const std::string_view digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
            std::string spaced;
            std::string plain;
            for (const char element : forms[index]) {
                const auto byte = static_cast<unsigned char>(element);
                plain += {digits[byte >> 4], digits[byte & 0xF]};
                spaced += {digits[byte >> 4], digits[byte & 0xF], ' '};
            }
            forms.push_back(plain);
            forms.push_back(spaced.substr(0, spaced.size() - 1));
        }
    }
    return forms;
}

std::string dumpedBytes(const std::string& log) {
    std::string bytes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // A row ends at the first place without two digits and a blank, so "4B 31  K1" gives two
        // bytes. Rows are joined without a separator, so that a secret split across two of them is
        // still found.
        for (std::size_t at = 0; at + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])) &&
                                 std::isxdigit(static_cast<unsigned char>(line[at + 1])) && line[at + 2] == ' ';
             at += 3) {
            bytes += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
        }
    }
    return bytes;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string allDiagnostics(const OdbcHandle& handle) {
    std::string text;
    for (const Diagnostic& record : handle.diagnostics()) {
        text += record.state + " " + record.message + "\n";
    }
    return text;
}

std::string formIn(std::string_view text, const std::vector<std::string>& forms) {
    for (const std::string& form : forms) {
        if (text.find(form) != std::string_view::npos) {
            return form;
        }
    }
    return {};
}

std::vector<std::string> filesHolding(const std::filesystem::path& directory, const std::vector<std::string>& forms) {
    std::vector<std::string> holding;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string text = contentsOf(entry.path());
        if (const std::string form = formIn(text, forms); !form.empty()) {
            const std::size_t at = text.find(form);
            // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the
            // text. Without a newline after the match, substr stops at the end.
            const std::size_t lineStart = text.rfind('\n', at) + 1;
            holding.push_back(entry.path().filename().string() + ": " +
                              text.substr(lineStart, text.find('\n', at) - lineStart));
        } else if (!formIn(dumpedBytes(text), forms).empty()) {
            holding.push_back(entry.path().filename().string() + ", in a dump");
        }
    }
    return holding;
}

} // namespace vantorel::test
