#pragma once

// The stand-in connect dialog library of the prompting tests: it records what the driver showed and answers as its
// script says.

#include <array>
#include <cstddef>
#include <string>

namespace vantorel::test {

/// The fields of the dialog, in the order of its entry's buffers.
enum class DialogField : std::size_t { Host, Port, Location, Collection, Database, UserName, Password, Authentication };
inline constexpr std::size_t dialogFieldCount = 8;

struct DialogScript {
    int shown = 0;
    std::array<std::string, dialogFieldCount> seen;
    /// What the user types over a field; nothing typed leaves it as shown.
    std::array<std::string, dialogFieldCount> typed;
    std::array<bool, dialogFieldCount> retyped{};
    bool accept = true;
    bool hadWindow = false;

    void type(DialogField field, std::string text) {
        typed[static_cast<std::size_t>(field)] = std::move(text);
        retyped[static_cast<std::size_t>(field)] = true;
    }
    const std::string& shownIn(DialogField field) const { return seen[static_cast<std::size_t>(field)]; }
};

/// The library's own entry through which a test hands it the script.
using UseDialogScript = void(DialogScript* script);
inline constexpr const char* useDialogScriptEntry = "standInDialogUse";

} // namespace vantorel::test
