/*
 * Opens ICU converters by number or name and wraps each with facts gathered once: its character
 * sizes, its agreement with ASCII, and the spare room its output needs. The constructor puts a
 * callback in front of the one that ICU had installed. That callback notes substitutions in a
 * record, or lets the conversion fail, as the record's mode demands. The `open` functions post why
 * they failed, while `tryOpen` leaves the reason unsaid unless memory ran out.
 */
#include "support/codepage/icu_converter.h"

#include "support/base/memory.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/conversion_status.h"
#include "support/codepage/messages.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

struct Substitute {
    std::int32_t codePage;
    const char* name;
};

/// Stand-ins for the converters that the system's ICU does not have under the code page's own name.
constexpr Substitute substitutes[] = {
    {17, "ibm-942_P12A-1999"},         {36, "ibm-1363_P11B-1998"}, {2101, "ibm-1375_P100-2008"},
    {2000000737, "ibm-737"},           {2000000775, "ibm-775"},    {2000000874, "ibm-874"},
    {2000000943, "ibm-943_P15A-2003"}, {2000000950, "ibm-950"},    {2000000954, "ibm-954"},
    {2000002024, "ibm-943_P15A-2003"},
};

// The table is searched first, so its names take precedence: 2000000737 gives "ibm-737" without
// asking the general lookup.
const char* converterNameOf(std::int32_t codePage) {
    for (const Substitute& substitute : substitutes) {
        if (substitute.codePage == codePage) {
            return substitute.name;
        }
    }
    return ucnvIANAidToICUname(codePage);
}

/// Null with no failure in `error` when memory is exhausted, which has been reported.
std::unique_ptr<IcuConverter> openConverter(const char* name, std::int32_t codePage, UErrorCode& error) {
    UConverter* handle = ucnv_open(name, &error);
    if (error == U_MEMORY_ALLOCATION_ERROR) {
        // The shortage has its own report, and clearing the code keeps `reportOpenError` from
        // posting a second one.
        error = U_ZERO_ERROR;
        ramAddMemoryError();
        return nullptr;
    }
    if (U_FAILURE(error)) {
        return nullptr;
    }
    auto converter = ramMake<IcuConverter>(handle, codePage);
    if (!converter) {
        // Without a wrapper nobody else owns the handle, so it has to be closed here.
        ucnv_close(handle);
    }
    return converter;
}

template <typename Name>
void reportOpenError(UErrorCode error, std::string_view placeholder, const Name& name) {
    if (U_FAILURE(error)) {
        ignoreOutcome(checkICUreturn(error));
    }
    // This is ICU's code for a converter it cannot find. The name is added to the diagnostic
    // posted just above, so the order of the two steps matters.
    if (error == U_FILE_ACCESS_ERROR) {
        ZoErrorKeeper::appendTextToLastError(placeholder) << name;
    }
}

/// Whether a character's bytes never depend on its neighbours, nor are held back for them.
bool isPlainEncoding(UConverterType type) {
    return type == UCNV_SBCS || type == UCNV_LATIN_1 || type == UCNV_US_ASCII || type == UCNV_UTF8;
}

/// The allowances for what a converter has pending and for its escape sequences: a lead surrogate at the least, and
/// otherwise what ICU's own size estimate adds.
constexpr std::size_t plainSpareUnits = 1;
// ICU's macro computes (0 + 10) * 1, so this is 10 units.
constexpr std::size_t generalSpareUnits = UCNV_GET_MAX_BYTES_FOR_STRING(0, 1);

// Both directions must agree, and each must give exactly one element. A lead byte fails because it
// does not decode to itself alone. The explicit length of 1 lets the zero byte be tested like the
// others, and a failed call shows in the answer, so `error` needs no look.
bool roundTripsAsItself(UConverter* converter, char byte) {
    const auto unit = static_cast<UChar>(byte);
    UErrorCode error = U_ZERO_ERROR;
    UChar decoded[2] = {};
    char encoded[2] = {};
    return ucnv_toUChars(converter, decoded, 2, &byte, 1, &error) == 1 && decoded[0] == unit &&
           ucnv_fromUChars(converter, encoded, 2, &unit, 1, &error) == 1 && encoded[0] == byte;
}

} // namespace

void ICUSubstitutionErrorInfo::report() {
    // The flag is cleared as it is read, so one batch of substitutions gives one warning.
    if (std::exchange(substituted, false)) {
        warn(SqlState::Warning, CodepageMessage::Substituted);
    }
}

void handleCharacterSubstitution(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
                                 std::int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                                 UErrorCode* error) {
    auto& record = *static_cast<ICUSubstitutionErrorInfo*>(const_cast<void*>(context));
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
        if (record.reportMode == ReportCodePageErrors::Fail) {
            // ICU calls this with `error` already set. Leaving it so ends the conversion, whereas
            // ICU's usual substitution callback clears it and writes a replacement.
            return;
        }
        // An earlier note is kept, since one record gathers the substitutions of many characters
        // until `report`.
        record.substituted = record.substituted || record.reportMode != ReportCodePageErrors::Ignore;
    }
    // The other reasons, such as a reset or a close, come straight here, because the former
    // callback may need to hear of them.
    if (record.oldCallback != nullptr) {
        record.oldCallback(record.oldContext, args, codeUnits, length, codePoint, reason, error);
    }
}

AsciiAgreement AsciiAgreement::of(UConverter* converter) {
    AsciiAgreement agreement;
    const UConverterType type = ucnv_getType(converter);
    const bool isStateless = isPlainEncoding(type) || type == UCNV_MBCS || type == UCNV_CESU8;
    // The letter is a quick test: an EBCDIC code page fails it and is spared the other trials. Its
    // table then stays all false, as it does for stateful encodings, where a byte's meaning
    // depends on what came before.
    if (isStateless && roundTripsAsItself(converter, 'A')) {
        for (std::size_t value = 0; value < size; ++value) {
            agreement.agrees_[value] = roundTripsAsItself(converter, static_cast<char>(value));
        }
        agreement.complete_ = std::ranges::count(agreement.agrees_, false) == 0;
    }
    // The trials ran on the bare handle and did not raise `used_`, so a later
    // `IcuConverter::reset` would not undo what they left.
    ucnv_reset(converter);
    return agreement;
}

std::unique_ptr<IcuConverter> IcuConverter::open(std::int32_t codePage) {
    UErrorCode error = U_ZERO_ERROR;
    auto converter = openConverter(converterNameOf(codePage), codePage, error);
    reportOpenError(error, " %d1", codePage);
    return converter;
}

std::unique_ptr<IcuConverter> IcuConverter::open(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    auto converter = openConverter(name, noCodePage, error);
    reportOpenError(error, " %s1", name);
    return converter;
}

std::unique_ptr<IcuConverter> IcuConverter::tryOpen(std::int32_t codePage) {
    UErrorCode error = U_ZERO_ERROR;
    return openConverter(converterNameOf(codePage), codePage, error);
}

IcuConverter::IcuConverter(UConverter* converter, std::int32_t codePage)
    : converter_(converter), codePage_(codePage), sizes_{static_cast<std::size_t>(ucnv_getMinCharSize(converter)),
                                                         static_cast<std::size_t>(ucnv_getMaxCharSize(converter))},
      ascii_(AsciiAgreement::of(converter)),
      spareUnits_(isPlainEncoding(ucnv_getType(converter)) ? plainSpareUnits : generalSpareUnits) {
    // The former callback must be read before the new one goes in. Otherwise
    // `handleCharacterSubstitution` would find itself as `oldCallback` and call itself without
    // end.
    ucnv_getFromUCallBack(converter_, &ownSubstitution_.oldCallback, &ownSubstitution_.oldContext);
    shareSubstitution(ownSubstitution_);
}

IcuConverter::~IcuConverter() {
    // ICU announces the close to the callback, which uses the record, so the record in use must
    // still exist at this point.
    ucnv_close(converter_);
}

void IcuConverter::reset() {
    // Only `handle` raises the flag. A caller who works on with a handle kept from before a reset
    // leaves it down, and the next reset then does nothing.
    if (std::exchange(used_, false)) {
        ucnv_reset(converter_);
    }
}

void IcuConverter::setEnableFallbackMapping(bool on) {
    ucnv_setFallback(converter_, on);
}

std::size_t IcuConverter::unitsSureToFit(std::size_t bytes) const {
    const std::size_t units = bytes / sizes_.maximum;
    // For UTF-8, with 3 bytes at most per unit and 1 spare, 30 bytes take 9 units. A multi-byte
    // page with 2 bytes and 10 spare takes 5 units in 30 bytes and none in 16, where the `min`
    // stops the subtraction at 0.
    return units - std::min(units, spareUnits_);
}

void IcuConverter::shareSubstitution(ICUSubstitutionErrorInfo& record) {
    // The former callback always comes from the converter's own record, so records can be
    // exchanged repeatedly without chaining the callback to itself.
    record.oldCallback = ownSubstitution_.oldCallback;
    record.oldContext = ownSubstitution_.oldContext;
    substitution_ = &record;
    // This call only stores the two pointers, and cannot fail.
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter_, handleCharacterSubstitution, substitution_, nullptr, nullptr, &error);
}

bool VerifyCodePage(std::int32_t codePage) {
    return IcuConverter::tryOpen(codePage) != nullptr;
}

std::size_t wnMaxCharSize(std::int32_t codePage) {
    const auto converter = IcuConverter::tryOpen(codePage);
    return converter ? converter->sizes().maximum : 0;
}

} // namespace vantorel
