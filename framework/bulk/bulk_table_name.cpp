#include "framework/bulk/bulk_table_name.h"

#include "framework/diag/errors.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace vantorel {
namespace {

bool isPlainNameCharacter(UChar32 character) {
    if (character < 0x80) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
               (character >= '0' && character <= '9') || character == '_' || character == '#' || character == '$';
    }
    return u_isalnum(character) != 0;
}

/// Moves `position` behind a part that is enclosed by `close`, in which a doubled `close` stands for itself.
bool skipEnclosedPart(std::u16string_view name, std::size_t& position, char16_t close) {
    std::size_t index = position + 1;
    bool hasContent = false;
    while (index < name.size()) {
        const char16_t unit = name[index];
        if (unit == 0) {
            return false;
        }
        if (unit == close) {
            if (index + 1 < name.size() && name[index + 1] == close) {
                index += 2;
                hasContent = true;
                continue;
            }
            position = index + 1;
            return hasContent;
        }
        hasContent = true;
        ++index;
    }
    return false;
}

bool skipPlainPart(std::u16string_view name, std::size_t& position) {
    const std::size_t start = position;
    while (position < name.size()) {
        std::size_t next = position;
        UChar32 character = 0;
        U16_NEXT(name.data(), next, name.size(), character);
        if (U_IS_SURROGATE(character) || !isPlainNameCharacter(character)) {
            break;
        }
        position = next;
    }
    return position > start;
}

bool skipPart(std::u16string_view name, std::size_t& position) {
    if (position >= name.size()) {
        return false;
    }
    switch (name[position]) {
    case u'"':
        return skipEnclosedPart(name, position, u'"');
    case u'[':
        return skipEnclosedPart(name, position, u']');
    default:
        return skipPlainPart(name, position);
    }
}

bool skipJoiner(std::u16string_view name, std::size_t& position) {
    const char16_t unit = name[position];
    if (unit == u'/' || unit == u'@') {
        ++position;
        return true;
    }
    if (unit != u'.') {
        return false;
    }
    position += position + 1 < name.size() && name[position + 1] == u'.' ? 2 : 1;
    return true;
}

bool isWellFormedTableName(std::u16string_view name) {
    std::size_t position = 0;
    while (skipPart(name, position)) {
        if (position == name.size()) {
            return true;
        }
        if (!skipJoiner(name, position)) {
            return false;
        }
    }
    return false;
}

} // namespace

Status checkBulkTableName(std::u16string_view name) {
    return isWellFormedTableName(name) ? Status::Ok : fail(Error::SyntaxOrAccessViolation);
}

} // namespace vantorel
