/*
 * Turns a code point into the text that names it in a diagnostic.
 */
#include "drda/wire/code_points.h"

#include <cstdio>

namespace vantorel {

std::string drdaCodePointName(std::uint16_t codePoint) {
    if (codePoint == codePointValue(CodePoint::AGNPRMRM)) {
        return "AGNPRMRM";
    }
    char text[8];
    // No leading zeros: 0x002F gives "2F".
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(codePoint));
    return text;
}

} // namespace vantorel
