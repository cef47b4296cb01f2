#include "support/os/file_name.h"

#include "support/errors/errors.h"
#include "support/text/copy.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unicode/ustring.h>

namespace vantorel {
namespace {

constexpr char16_t lastLatin1 = 0xff;
constexpr char latin1Substitute = 0x1a;

Status failConversion() {
    return fail(SqlState::General, TextMessage::ConversionFailed);
}

} // namespace

bool FileName::tryAssign(std::initializer_list<std::string_view> pieces) {
    std::array<char, longest> joined;
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        if (piece.size() > longest - length) {
            return false;
        }
        length += piece.copy(joined.data() + length, piece.size());
    }
    length_ = strCopy(text_, std::string_view(joined.data(), length));
    return true;
}

Status FileName::assign(std::initializer_list<std::string_view> pieces) {
    return tryAssign(pieces) ? Status::Ok : bosMapError(ENAMETOOLONG, *std::prev(pieces.end()));
}

Status FileName::assign(std::u16string_view name) {
    if (name.size() > longest ||
        std::any_of(name.begin(), name.end(), [](char16_t unit) { return unit > lastLatin1; })) {
        return failConversion();
    }
    length_ = strCopy(text_, name);
    return Status::Ok;
}

FileName zoGetANSIStrFromUTF16Str(std::u16string_view text) {
    text = text.substr(0, FileName::longest);
    std::array<char, FileName::longest> bytes;
    std::size_t length = 0;
    for (std::size_t index = 0; index < text.size(); index = zoCharNext(text, index)) {
        bytes[length++] = text[index] <= lastLatin1 ? static_cast<char>(text[index]) : latin1Substitute;
    }
    FileName name;
    ignoreOutcome(name.tryAssign({std::string_view(bytes.data(), length)}));
    return name;
}

std::size_t zoGetUTF16StrFromANSIStr(std::string_view text, std::span<char16_t> buffer) {
    return strCopy(buffer, text);
}

std::optional<std::size_t> zoGetUTF8StrFromUTF16Str(std::u16string_view text, std::span<char> buffer) {
    constexpr std::size_t icuLimit = INT32_MAX;
    UErrorCode outcome = text.size() <= icuLimit ? U_ZERO_ERROR : U_INDEX_OUTOFBOUNDS_ERROR;
    std::int32_t length = 0;
    u_strToUTF8(buffer.data(), static_cast<std::int32_t>(std::min(buffer.size(), icuLimit)), &length, text.data(),
                static_cast<std::int32_t>(text.size()), &outcome);
    if (U_FAILURE(outcome)) {
        ignoreOutcome(failConversion());
        return std::nullopt;
    }
    return static_cast<std::size_t>(length);
}

} // namespace vantorel
