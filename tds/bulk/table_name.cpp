#include "tds/bulk/table_name.h"

#include "framework/diag/errors.h"

#include <cstddef>

namespace vantorel {
namespace {

constexpr std::size_t mostParts = 4;

bool isPlainCharacter(char16_t character) {
    return (character >= u'a' && character <= u'z') || (character >= u'A' && character <= u'Z') ||
           (character >= u'0' && character <= u'9') || character == u'_' || character == u'#' || character == u'$' ||
           character == u'@' || character >= 0x80;
}

/// Reads one part from `at`; `at` then stands behind it. An empty part reads nothing and succeeds.
bool readPart(std::u16string_view name, std::size_t& at, bool& empty) {
    const std::size_t start = at;
    if (at < name.size() && (name[at] == u'[' || name[at] == u'"')) {
        const char16_t closing = name[at] == u'[' ? u']' : u'"';
        for (++at; at < name.size(); ++at) {
            if (name[at] != closing) {
                continue;
            }
            if (at + 1 < name.size() && name[at + 1] == closing) {
                ++at;
                continue;
            }
            ++at;
            empty = false;
            // An identifier of nothing between its delimiters is no name.
            return at - start > 2;
        }
        return false;
    }
    while (at < name.size() && isPlainCharacter(name[at])) {
        ++at;
    }
    empty = at == start;
    return true;
}

} // namespace

Status checkSqlServerTableName(std::u16string_view name) {
    std::size_t at = 0;
    for (std::size_t part = 1; part <= mostParts; ++part) {
        bool empty = true;
        if (!readPart(name, at, empty)) {
            break;
        }
        const bool last = at == name.size();
        // Only an inner part may be left empty: db..t names the default schema.
        if (empty && (part == 1 || last)) {
            break;
        }
        if (last) {
            return Status::Ok;
        }
        if (name[at] != u'.') {
            break;
        }
        ++at;
    }
    return fail(Error::SyntaxOrAccessViolation);
}

} // namespace vantorel
