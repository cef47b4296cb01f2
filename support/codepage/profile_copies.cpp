/*
 * Reads two ODBC profiles into heap buffers when a static object is constructed, and answers
 * lookups of sections and keys from those buffers. A `ProfileCopy` ties the names that locate a
 * file to the global pointer and size that hold its text, so one set of load, release and query
 * code serves both profiles. Lookups work on views: `getSectionBody` narrows the text to one
 * section, `getEntry` walks its lines through `takeEntry`, and the outer calls copy the result
 * into a target or parse it as a number. The views point into the buffers, so they end with
 * `release`.
 */
#include "support/codepage/profile_copies.h"

#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/text/compare.h"
#include "support/text/copy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

char* KORVA_UCNV_INI_Buf = nullptr;
std::int32_t KORVA_UCNV_INI_BufSize = 0;
char* KORVA_UCNV_INST_Buf = nullptr;
std::int32_t KORVA_UCNV_INST_BufSize = 0;

namespace vantorel {
namespace {

struct ProfileCopy {
    const char* variable;
    const char* secondVariable;
    const char* nameInHome;
    // References to the globals, so that even a constexpr `ProfileCopy` can have its text
    // replaced.
    char*& buffer;
    std::int32_t& size;

    // Ends at the first zero byte rather than at `size`. A missing copy reads as empty text, so
    // the lookups need no null check.
    [[nodiscard]] std::string_view text() const { return buffer != nullptr ? buffer : ""; }
};

constexpr ProfileCopy userProfile{"ODBCINI", "ODBC_INI", ".odbc.ini", KORVA_UCNV_INI_Buf, KORVA_UCNV_INI_BufSize};
constexpr ProfileCopy driverProfile{"ODBCINST", "ODBCINSTINI", ".odbcinst.ini", KORVA_UCNV_INST_Buf,
                                    KORVA_UCNV_INST_BufSize};

/// Negative when there is no such file.
int openProfile(const ProfileCopy& copy) {
    // Without O_NONBLOCK, a name that stands for a pipe would hang the loading of the library.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    // The first variable that is set decides. If its file cannot be opened, neither the second
    // variable nor the home directory is tried.
    for (const char* variable : {copy.variable, copy.secondVariable}) {
        if (const char* path = std::getenv(variable)) {
            return ::open(path, flags);
        }
    }
    const char* home = std::getenv("HOME");
    std::array<char, PATH_MAX> path;
    // `snprintf` answers the length that the whole path would have, so `PATH_MAX` or more means
    // that it was cut and would name another file.
    if (home == nullptr || std::snprintf(path.data(), path.size(), "%s/%s", home, copy.nameInHome) >= PATH_MAX) {
        return -1;
    }
    return ::open(path.data(), flags);
}

void release(const ProfileCopy& copy) {
    ramFreeC(std::exchange(copy.buffer, nullptr));
    copy.size = 0;
}

// The old copy goes first and the globals are set at the very end, so each early return leaves a
// null buffer and size 0.
void load(const ProfileCopy& copy) {
    release(copy);
    const int file = openProfile(copy);
    if (file < 0) {
        return;
    }
    const ScopeExit closeFile([file] { ::close(file); });
    struct stat status {};
    // The size that is published includes the terminator and must fit 32 bits: the largest file
    // accepted has INT32_MAX - 1 bytes and gives exactly INT32_MAX.
    if (::fstat(file, &status) != 0 || status.st_size >= INT32_MAX) {
        return;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    RamBlock<char> text = ramAllocBlock<char>(size + 1);
    if (!text) {
        return;
    }
    std::size_t length = 0;
    // A read may deliver less than it was asked for, so this repeats until the size from `fstat`
    // is reached. An earlier end, as when the file has shrunk, gives a shorter copy. With a
    // reported size of 0 nothing is read and the copy is just its terminator.
    while (length < size) {
        const ssize_t count = TEMP_FAILURE_RETRY(::read(file, &text[length], size - length));
        if (count < 0) {
            return;
        }
        if (count == 0) {
            break;
        }
        length += static_cast<std::size_t>(count);
    }
    text[length] = '\0';
    copy.buffer = text.release();
    copy.size = static_cast<std::int32_t>(length + 1);
}

// Before its constructor and after its destructor the buffers are null, so lookups made at those
// times find nothing and answer their defaults.
const IniInitialize copiesAtLoad;

constexpr std::string_view blanks = " \t";

// When the text has no other characters the search gives `npos`, which `min` turns into the size.
// `substr` then answers an empty view instead of throwing.
std::string_view dropLeading(std::string_view text, std::string_view characters) {
    return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

/// Takes the next line off the text, and answers it without its line end.
std::string_view takeLine(std::string_view& text) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // A last line without a line end has nothing behind it to skip: for "a=b", `end` is 3 and 3
    // characters go, not 4. Text that is not empty gets shorter with each call, which is what ends
    // the loops of the callers.
    text.remove_prefix(std::min(end + 1, text.size()));
    return line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

/// Takes lines off a section up to its next entry.
std::optional<Entry> takeEntry(std::string_view& section) {
    while (!section.empty()) {
        const std::string_view line = dropLeading(takeLine(section), blanks);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && equals > 0 && !line.starts_with(';') && !line.starts_with('#')) {
            // Blanks before the equals sign are not part of the key: in "Driver = x" the sign is
            // at 7 and the last other character at 5, so the key takes 6 characters. There is such
            // a character, because leading blanks are gone and `equals` is not 0.
            const std::string_view key = line.substr(0, line.find_last_not_of(blanks, equals - 1) + 1);
            // Starts at the equals sign and drops it with the blanks and further equals signs that
            // follow, so "k = =v" gives "v". Blanks at the end of the line stay in the value.
            return Entry{key, dropLeading(line.substr(equals), " \t=")};
        }
    }
    return std::nullopt;
}

/// The lines before the next header.
std::string_view linesOfSection(std::string_view text) {
    std::string_view rest = text;
    std::size_t length = 0;
    // `length` grows after a line has proved not to be a header, so the header itself stays
    // outside the result.
    while (!rest.empty() && !dropLeading(takeLine(rest), blanks).starts_with('[')) {
        length = text.size() - rest.size();
    }
    return text.substr(0, length);
}

/// 0 when the section has no keys.
std::size_t listKeys(std::string_view section, std::span<char> target) {
    // One element is kept for the final terminator, so the target must not be empty. The keys "A"
    // and "BC" bring `length` to 2 and then 5, and the answer is 6.
    const std::size_t room = target.size() - 1;
    std::size_t length = 0;
    for (auto entry = takeEntry(section); entry && length < room; entry = takeEntry(section)) {
        length += strCopy(target.subspan(length, room - length), entry->key) + 1;
    }
    target[length] = '\0';
    return length > 0 ? length + 1 : 0;
}

std::int32_t readInteger(const ProfileCopy& copy, std::string_view sectionName, std::string_view key,
                         std::int32_t defaultValue) {
    const std::string_view value = getEntry(getSectionBody(copy.text(), sectionName).value_or(""), key).value_or("");
    // An empty value and one that starts with an ampersand count as not given, where parsing would
    // have made them 0.
    if (value.empty() || value.starts_with('&')) {
        return defaultValue;
    }
    std::int32_t number = 0;
    // Without leading digits `from_chars` leaves `number` at 0, and that 0 is the answer. "12abc"
    // gives 12, "abc" gives 0, and "99999999999" gives the default.
    const bool tooLarge =
        std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc::result_out_of_range;
    return tooLarge ? defaultValue : number;
}

} // namespace

IniInitialize::IniInitialize() {
    load(userProfile);
    load(driverProfile);
}

IniInitialize::~IniInitialize() {
    release(userProfile);
    release(driverProfile);
}

std::optional<std::string_view> getSectionBody(std::string_view profile, std::string_view name) {
    while (!profile.empty()) {
        const std::string_view line = takeLine(profile);
        const std::size_t close = line.find(']');
        // The name ends at the first closing bracket and the rest of the line is ignored. The
        // first matching header wins; a later section of the same name is not merged in.
        if (line.starts_with('[') && close != std::string_view::npos && strEqualCi(line.substr(1, close - 1), name)) {
            return linesOfSection(profile);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> getEntry(std::string_view section, std::string_view key) {
    while (const std::optional<Entry> entry = takeEntry(section)) {
        if (strEqualCi(entry->key, key)) {
            return entry->value;
        }
    }
    return std::nullopt;
}

std::size_t ucnvNWGetProfileString(std::string_view profile, std::string_view section,
                                   std::optional<std::string_view> key, std::string_view defaultValue,
                                   std::span<char> target) {
    // There is no room even for a terminator, and `listKeys` would compute its room from a size of
    // 0.
    if (target.empty()) {
        return 0;
    }
    const std::string_view lines = getSectionBody(profile, section).value_or("");
    if (!key) {
        const std::size_t length = listKeys(lines, target);
        // A missing section and one without keys both end here, with the default as a single
        // string.
        return length > 0 ? length : strCopy(target, defaultValue);
    }
    const std::string_view value = getEntry(lines, *key).value_or("");
    return strCopy(target, value.empty() ? defaultValue : value);
}

std::size_t ucnvGetProfileString(std::string_view section, std::optional<std::string_view> key,
                                 std::string_view defaultValue, std::span<char> target) {
    return ucnvNWGetProfileString(userProfile.text(), section, key, defaultValue, target);
}

std::size_t ucnvGetProfileStringInst(std::string_view section, std::optional<std::string_view> key,
                                     std::string_view defaultValue, std::span<char> target) {
    return ucnvNWGetProfileString(driverProfile.text(), section, key, defaultValue, target);
}

std::int32_t ucnvGetProfileInt(std::string_view section, std::string_view key, std::int32_t defaultValue) {
    return readInteger(userProfile, section, key, defaultValue);
}

std::int32_t ucnvGetProfileIntInst(std::string_view section, std::string_view key, std::int32_t defaultValue) {
    return readInteger(driverProfile, section, key, defaultValue);
}

} // namespace vantorel
