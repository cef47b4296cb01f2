#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstdint>
#include <sqlext.h>
#include <vector>

namespace vantorel {

class CharacterConverter;

/// The encodings in which an application can keep character data.
enum class ApplicationEncoding : std::int32_t { CodePage = 1, Utf16 = 2, Utf8 = 3 };

struct Reencoding {
    SQLSMALLINT firstCType = SQL_C_CHAR;
    SQLSMALLINT secondCType = SQL_C_CHAR;
    ApplicationEncoding thisSide = ApplicationEncoding::CodePage;
    /// Counts only when the other side's C type is SQL_C_CHAR, else that side has the application code page. Its C type
    /// is the first when the text comes from it, the second when the text goes to it.
    ApplicationEncoding otherSide = ApplicationEncoding::CodePage;
    bool fromOtherSide = false;
    /// The length of UTF-16 output counts code units instead of bytes.
    bool lengthInUnits = false;
    bool swapUtf16 = false;
};

struct ReencodedText {
    /// When it is null, it is pointed at `allocated`, which is made large enough for the whole text.
    ByteSpan buffer;
    std::vector<std::byte> allocated;
    /// Without the terminator, which follows the text if there is room for it.
    std::size_t length = 0;
};

/// Re-encodes the source from a byte offset on. Its length is in bytes, or SQL_NTS. A null source changes nothing.
Status reencodeTextPiece(CharacterConverter& converter, std::int32_t applicationCodePage, const Reencoding& reencoding,
                         const void* source, SQLLEN sourceLength, std::size_t offset, ReencodedText& output);

/// The same for a whole text. A copy that leaves no room for its terminator has the warning 01004.
Status reencodeText(CharacterConverter& converter, std::int32_t applicationCodePage, const Reencoding& reencoding,
                    const void* source, SQLLEN sourceLength, ReencodedText& output);

} // namespace vantorel
