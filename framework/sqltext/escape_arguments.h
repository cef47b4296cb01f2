#pragma once

// For a driver that writes its own form of a function escape.

#include "support/text/replace_string.h"

#include <cstddef>

namespace vantorel {

/// What `copyEscapeArgument` writes and does, in the order of the fields.
struct ArgumentCopy {
    bool openList = false;
    bool comma = false;
    /// Puts the argument itself in parentheses.
    bool parenthesise = false;
    bool omitArgument = false;
    /// Leaves the argument in the unread text, to be written once more.
    bool keepInInput = false;
    bool closeList = false;
    /// Consumes what is left of the argument list.
    bool finish = false;
};

/// Moves argument `number`, counted from 1, out of the parenthesised list with which the unread text begins.
/// `remaining` is the length of that list, and follows it.
template <typename Char>
Status copyEscapeArgument(BasicReplaceString<Char>& text, std::size_t& remaining, std::size_t number, ArgumentCopy how);

} // namespace vantorel
