// The members of the UTF-16 string that need a converter.

#include "support/codepage/conversion_status.h"
#include "support/codepage/icu_converter.h"
#include "support/text/string.h"

#include <cstdint>

namespace vantorel {
namespace {

UErrorCode decodeInto(ZoStringW& string, std::string_view text, UConverter* converter) {
    string.clear();
    // Not a real error yet: it makes the loop run at least once.
    UErrorCode error = U_BUFFER_OVERFLOW_ERROR;
    // A unit for each byte is enough in most code pages; otherwise the first attempt tells how many it takes.
    std::size_t units = text.size();
    while (error == U_BUFFER_OVERFLOW_ERROR) {
        if (units >= INT32_MAX || failed(string.initialize(units))) {
            ramAddMemoryError();
            return U_MEMORY_ALLOCATION_ERROR;
        }
        // ICU answers the length it needs even on overflow, so `units` is the right size for the
        // next attempt. `ucnv_toUChars` resets the converter first, so that attempt starts from
        // the beginning of the text.
        error = U_ZERO_ERROR;
        units = static_cast<std::size_t>(ucnv_toUChars(converter, string.data(), static_cast<std::int32_t>(units),
                                                       text.data(), static_cast<std::int32_t>(text.size()), &error));
    }
    // Three ASCII bytes fill three units and leave no room for ICU's terminator. That is a
    // warning, which `U_SUCCESS` accepts. A failure drops the partial output.
    string.setLength(U_SUCCESS(error) ? units : 0);
    return error;
}

} // namespace

template <typename Char>
Status BasicString<Char>::initialize(std::string_view text, UConverter* converter) requires isWide {
    // The ICU error is reduced to a status here, without the `checkICUreturn` that the code page
    // variant goes through.
    return U_SUCCESS(decodeInto(*this, text, converter)) ? Status::Ok : Status::Failed;
}

template <typename Char>
Status BasicString<Char>::initializeFromCodePage(std::string_view text, std::int32_t codePage) requires isWide {
    clear();
    const std::unique_ptr<IcuConverter> converter = IcuConverter::open(codePage);
    if (!converter) {
        return Status::Failed;
    }
    const UErrorCode error = decodeInto(*this, text, converter->handle());
    if (error == U_MEMORY_ALLOCATION_ERROR) {
        return failOutOfMemory();
    }
    return U_SUCCESS(error) ? Status::Ok : checkICUreturn(error);
}

// The templates are defined in this source file, so other files link against these instances.
template Status ZoStringW::initialize(std::string_view, UConverter*);
template Status ZoStringW::initializeFromCodePage(std::string_view, std::int32_t);

} // namespace vantorel
