#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unicode/ucnv.h>

namespace vantorel {

/// What happens to a character that the target code page cannot represent. Any other value acts as `Warn`.
/// Bytes that mean nothing in the source code page are replaced silently in every mode.
enum class ReportCodePageErrors : std::int32_t { Ignore = 0, Fail = 1, Warn = 2 };

struct ICUSubstitutionErrorInfo {
    ReportCodePageErrors reportMode = ReportCodePageErrors::Ignore;
    /// Raised by a substitution in mode `Warn`.
    bool substituted = false;
    UConverterFromUCallback oldCallback = nullptr;
    const void* oldContext = nullptr;

    /// Posts the warning for the substitutions since the last report, if there were any.
    void report();
};

/// ICU's from-Unicode callback; the context is an `ICUSubstitutionErrorInfo`.
void handleCharacterSubstitution(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
                                 std::int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                                 UErrorCode* error);

/// Bytes of a code page: the fewest for a character, which is the width of its terminator, and the most for one
/// UTF-16 code unit.
struct CharSizes {
    std::size_t minimum = 0;
    std::size_t maximum = 0;

    [[nodiscard]] constexpr bool isFixed() const { return minimum != 0 && minimum == maximum; }
};

inline constexpr CharSizes utf16CharSizes{2, 2};

/// Which of the bytes below 0x80 a code page uses, at the start of a character, just as ASCII does.
/// Most PC code pages exchange three control characters; stateful and wide code pages share none.
class AsciiAgreement {
public:
    static constexpr std::size_t size = 0x80;

    [[nodiscard]] static AsciiAgreement of(UConverter* converter);

    [[nodiscard]] bool isComplete() const { return complete_; }
    [[nodiscard]] bool covers(char16_t value) const { return value < size && agrees_[value]; }

private:
    std::array<bool, size> agrees_{};
    bool complete_ = false;
};

/// An open ICU converter with the substitution callback installed.
class IcuConverter {
public:
    /// Null after a diagnostic. A number without a name opens ICU's default converter.
    [[nodiscard]] static std::unique_ptr<IcuConverter> open(std::int32_t codePage);
    [[nodiscard]] static std::unique_ptr<IcuConverter> open(const char* name);

    /// Posts nothing but exhausted memory.
    [[nodiscard]] static std::unique_ptr<IcuConverter> tryOpen(std::int32_t codePage);

    /// Takes the converter over.
    IcuConverter(UConverter* converter, std::int32_t codePage);
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;
    ~IcuConverter();

    /// For calls to ICU. Ask again after `reset` instead of keeping it.
    [[nodiscard]] UConverter* handle() {
        used_ = true;
        return converter_;
    }

    /// Forgets the state of both directions.
    void reset();
    void setEnableFallbackMapping(bool on);

    /// `noCodePage` for a converter that was opened by name.
    [[nodiscard]] std::int32_t codePage() const { return codePage_; }
    [[nodiscard]] CharSizes sizes() const { return sizes_; }
    [[nodiscard]] const AsciiAgreement& ascii() const { return ascii_; }

    /// The number of UTF-16 code units whose output is sure to fit, whatever state the converter is in.
    [[nodiscard]] std::size_t unitsSureToFit(std::size_t bytes) const;

    [[nodiscard]] ICUSubstitutionErrorInfo& substitution() { return *substitution_; }
    /// Uses a record, which must outlive the converter, in place of the converter's own.
    void shareSubstitution(ICUSubstitutionErrorInfo& record);

private:
    UConverter* converter_;
    std::int32_t codePage_;
    CharSizes sizes_;
    AsciiAgreement ascii_;
    std::size_t spareUnits_;
    ICUSubstitutionErrorInfo ownSubstitution_;
    ICUSubstitutionErrorInfo* substitution_ = &ownSubstitution_;
    bool used_ = false;
};

/// Whether the code page has a converter.
bool VerifyCodePage(std::int32_t codePage);

/// 0 when the code page has no converter.
std::size_t wnMaxCharSize(std::int32_t codePage);

} // namespace vantorel
