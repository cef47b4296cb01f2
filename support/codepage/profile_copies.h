#pragma once

// Copies of .odbc.ini and .odbcinst.ini as they were when the library was loaded, and a small reader for them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#pragma GCC visibility push(default)
extern "C" {
/// Each copy is terminated and its size counts the terminator; it is null when the file could not be read.
extern char* KORVA_UCNV_INI_Buf;
extern std::int32_t KORVA_UCNV_INI_BufSize;
extern char* KORVA_UCNV_INST_Buf;
extern std::int32_t KORVA_UCNV_INST_BufSize;
}
#pragma GCC visibility pop

namespace vantorel {

/// Loads the copies and frees them again. The library has one static object of this class.
class IniInitialize {
public:
    IniInitialize();
    IniInitialize(const IniInitialize&) = delete;
    IniInitialize& operator=(const IniInitialize&) = delete;
    ~IniInitialize();
};

/// The lines below a section's header. Names match in any case.
std::optional<std::string_view> getSectionBody(std::string_view profile, std::string_view name);

/// The value of a key among a section's lines.
std::optional<std::string_view> getEntry(std::string_view section, std::string_view key);

/// Copies the value of a key, or the default for a missing or empty one, cut to fit and terminated, and answers its
/// length. Without a key it copies the section's keys, each terminated, and one more terminator, and counts them all.
std::size_t ucnvNWGetProfileString(std::string_view profile, std::string_view section,
                                   std::optional<std::string_view> key, std::string_view defaultValue,
                                   std::span<char> target);

/// The same on the copy of .odbc.ini, and of .odbcinst.ini.
std::size_t ucnvGetProfileString(std::string_view section, std::optional<std::string_view> key,
                                 std::string_view defaultValue, std::span<char> target);
std::size_t ucnvGetProfileStringInst(std::string_view section, std::optional<std::string_view> key,
                                     std::string_view defaultValue, std::span<char> target);

/// The decimal number that a value starts with, 0 if it starts with none.
std::int32_t ucnvGetProfileInt(std::string_view section, std::string_view key, std::int32_t defaultValue);
std::int32_t ucnvGetProfileIntInst(std::string_view section, std::string_view key, std::int32_t defaultValue);

} // namespace vantorel
