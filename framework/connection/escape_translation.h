#pragma once

// What the translation of escape clauses offers to drivers.

#include "framework/connection/connection.h"
#include "framework/sqltext/escape_kinds.h"
#include "support/parse/scanner.h"
#include "support/text/replace_string.h"

namespace vantorel {

/// The class of the 8-bit texts that the framework hands to a driver that does not work in UTF-16.
zoCPType sqlTextClassOf(const BaseConnection& connection);

enum class OuterJoinKind { Left = 1, Right = 2, Full = 3 };

/// The form into which a driver turns a join.
enum class OuterJoinMode {
    Marked = 1,
    /// The driver swaps the two sides of a right join, and is given the left one for that.
    Swapped = 2,
};

/// One join for `BaseConnection::translateOuterJoinEscape` to rewrite.
struct OuterJoinStep {
    /// Scans the unread argument, and stands behind the join's keywords, which `joinToken` covers.
    ZoScannerW& scanner;
    ZoTokenW joinToken;
    ZoReplaceStringW& output;
    /// The unread characters of the argument; the hook keeps it up to date.
    std::size_t remaining;
    OuterJoinMode mode;
    OuterJoinKind joinKind;
    std::u16string leftText;
};

/// Has the connection rewrite each join of the argument with which the unread text begins.
Status rewriteOuterJoinEscape(BaseConnection& connection, ZoReplaceStringW& text, std::size_t argumentLength,
                              OuterJoinMode mode);

} // namespace vantorel
