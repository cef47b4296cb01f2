/*
 * Exports the library's version, in 8-bit and UTF-16 form, and the company name.
 */
#include "support/errors/module.h"

#include "support/text/copy.h"

#include <array>

const char* getFileVersionString() {
    return vantorel::moduleIdentity().version;
}

const char16_t* getFileVersionStringW() {
    static const auto version = [] {
        // sizeof counts the terminator, so the 25-character form gets 26 elements.
        std::array<char16_t, sizeof "MM.mm.BBBB (Bnnnn, Unnnn)"> text{};
        vantorel::strCopy(text, getFileVersionString());
        return text;
    }();
    return version.data();
}

const char* getCompanyNameString() {
    return "Marbeck Software Corporation";
}
