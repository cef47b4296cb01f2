#pragma once

// The lines of a query-definition file:
//
//   Z+O 7.0 for Oracle (2)    the version and the scramble type are optional
//   CTZOF                     optional
//   use sales;                optional
//   select ...;
//   [PARAMETERS]              any number of sections, each up to the next

#include "support/base/status.h"
#include "support/crypto/scrambler.h"
#include "support/text/string.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel {

struct QueryFileVersion {
    std::uint16_t majorNumber = 1;
    std::uint16_t minorNumber = 0;
    std::uint16_t patchNumber = 0;

    friend bool operator==(const QueryFileVersion&, const QueryFileVersion&) = default;
};

struct QueryFileHeader {
    QueryFileVersion version;
    std::string_view dbType;
    std::optional<ScrambleType> scrambling;
};

/// Nothing when the line is no header.
std::optional<QueryFileHeader> parseHeader(std::string_view line);

/// The name in a section's header line; nothing for any other line.
std::optional<std::string_view> sectionNameOf(std::string_view line);

bool endsStatement(std::string_view line);

/// These turn the statement's lines into its text, and back.
void joinStatementLines(ZoString& statement);
Status breakStatementIntoLines(std::string_view statement, ZoString& lines);

} // namespace vantorel
