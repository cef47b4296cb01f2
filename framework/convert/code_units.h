#pragma once

#include "support/base/bytes.h"
#include "support/codepage/code_pages.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The bytes of an ASCII character in the code page, and so of its terminator.
constexpr std::size_t codeUnitSize(std::int32_t codePage) {
    if (isUtf16CodePage(codePage)) {
        return sizeof(char16_t);
    }
    return codePage >= codePageUtf32 && codePage <= codePageUtf32Le ? sizeof(char32_t) : sizeof(char);
}

/// Which byte of a code unit holds an ASCII character.
constexpr std::size_t lowByteOfCodeUnit(std::int32_t codePage) {
    return codePage == codePageUtf16Be || codePage == codePageUtf32Be ? codeUnitSize(codePage) - 1 : 0;
}

/// Whether the text is made of whole blanks. Those of a code page with a negative number are EBCDIC's.
inline bool isAllBlanks(std::int32_t codePage, ByteView text) {
    constexpr std::byte ebcdicBlank{0x40};
    const std::byte blank = codePage < 0 ? ebcdicBlank : std::byte{' '};
    const std::size_t unitSize = codeUnitSize(codePage);
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != (index % unitSize == lowByteOfCodeUnit(codePage) ? blank : std::byte{0})) {
            return false;
        }
    }
    return true;
}

} // namespace vantorel
