// The code pages of a connection, and the conversions that go by them.

#include "framework/connection/connection.h"
#include "framework/convert/text_conversion.h"
#include "framework/convert/text_reencoding.h"
#include "support/codepage/character_converter.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"
#include "support/config/profile.h"
#include "support/text/decimal.h"

#include <array>

namespace vantorel {
namespace {

/// What holds until the options of a connect have been read.
std::int32_t configuredApplicationCodePage() {
    const PrivateErrorList ignored; // either file may be missing
    // The first file with a non-empty entry decides, so the user's data source file goes before
    // the driver file.
    for (const std::string_view profile : {".odbc.ini", ".odbcinst.ini"}) {
        std::array<char, 64> text{};
        const std::size_t length = zoGetProfileString("ODBC", "IANAAPPCODEPAGE", "", text, profile);
        if (length != 0) {
            std::int32_t codePage = 0;
            // A value that is no number ends the search too: "abc" in the first file gives Latin-1
            // even if the second holds a valid number.
            return succeeded(convert(std::string_view(text.data(), length), &codePage)) ? codePage : codePageLatin1;
        }
    }
    return codePageLatin1;
}

} // namespace

// The encodings are cleared first, since `setWideCodePage` writes its results into them. Dropping
// the converter makes the next use build one from the options then in force.
void BaseConnection::resetEncodings() {
    encodings = {};
    conversion.applicationCodePage = configuredApplicationCodePage();
    setWideCodePage(codePageUtf16Le);
    characterConverter_.reset();
}

// Keeps three values in step: the code page, the bytes in a unit and the kind of encoding. UTF-16
// gives units of 2 bytes, UTF-8 units of 1, and any other page units of 1 marked as the
// application's code page.
void BaseConnection::setWideCodePage(std::int32_t codePage) {
    conversion.wideCodePage = codePage;
    encodings.wideUnitSize = isUtf16CodePage(codePage) ? sizeof(char16_t) : sizeof(char);
    if (isUtf16CodePage(codePage)) {
        encodings.wideData = ApiTextEncoding::Utf16;
    } else {
        encodings.wideData = codePage == codePageUtf8 ? ApiTextEncoding::Utf8 : ApiTextEncoding::ApplicationCodePage;
    }
}

std::int32_t BaseConnection::sqlTextCodePage() const {
    switch (encodings.sqlText) {
    case ApiTextEncoding::Utf16:
        return codePageUtf16Le;
    case ApiTextEncoding::Utf8:
        return codePageUtf8;
    default:
        // Looked up at each call, so a change of the application code page applies to the next
        // conversion.
        return conversion.applicationCodePage;
    }
}

// Built on first use, when the two options are copied into it; changing them later has no effect
// until `resetEncodings` drops it. The caller must hold `sharedStateLock_`, or two threads could
// both find it missing.
CharacterConverter* BaseConnection::characterConverter() {
    if (!characterConverter_) {
        characterConverter_ = std::make_unique<CharacterConverter>();
        characterConverter_->setReportMode(static_cast<ReportCodePageErrors>(options.reportCodePageConversionErrors));
        characterConverter_->setEnableFallbackMapping(options.enableFallbackMapping);
    }
    return characterConverter_.get();
}

Status BaseConnection::reencodeText(const Reencoding& reencoding, const void* source, SQLLEN length,
                                    ReencodedText& output) {
    // Held through the whole conversion, because the calls on this connection share one converter.
    const CriticalSectionGuard guard(sharedStateLock_);
    // The qualified name is needed: the member of the same name hides the free function.
    return vantorel::reencodeText(*characterConverter(), conversion.applicationCodePage, reencoding, source, length,
                                  output);
}

Status BaseConnection::reencodeTextPiece(const Reencoding& reencoding, const void* source, SQLLEN length,
                                         std::size_t offset, ReencodedText& output) {
    const CriticalSectionGuard guard(sharedStateLock_);
    return vantorel::reencodeTextPiece(*characterConverter(), conversion.applicationCodePage, reencoding, source,
                                       length, offset, output);
}

Status BaseConnection::newSqlTextFromUtf16(std::u16string_view text, std::string& converted) const {
    // Works on the shared converter cache, not on the converter with the options above, but under
    // the same lock.
    const CriticalSectionGuard guard(sharedStateLock_);
    return newTextFromUtf16(*converterCache_, text, sqlTextCodePage(), converted);
}

Status BaseConnection::newUtf16FromSqlText(std::string_view text, std::u16string& converted) const {
    const CriticalSectionGuard guard(sharedStateLock_);
    return newUtf16FromText(*converterCache_, sqlTextCodePage(), bytesOf(text), converted);
}

Status BaseConnection::newApplicationText(std::u16string_view text, std::string& converted) const {
    // Goes by the application code page even where SQL text travels as UTF-8 or UTF-16.
    const CriticalSectionGuard guard(sharedStateLock_);
    return newTextFromUtf16(*converterCache_, text, conversion.applicationCodePage, converted);
}

Status BaseConnection::newUtf16FromApplicationText(std::string_view text, std::u16string& converted) const {
    const CriticalSectionGuard guard(sharedStateLock_);
    return newUtf16FromText(*converterCache_, conversion.applicationCodePage, bytesOf(text), converted);
}

} // namespace vantorel
