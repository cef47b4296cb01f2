#include "framework/connect/translation.h"

#include "framework/connect/messages.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/unicode_forms.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vantorel {
namespace {

using Translate = TranslationLibrary::Translate;

constexpr std::size_t longestData = std::numeric_limits<SDWORD>::max();

/// One call of the library, whose lengths are in its own units.
struct TranslationCall {
    SQLSMALLINT sqlType;
    const void* input;
    std::size_t inputLength;
    void* output;
    std::size_t capacity;
};

Status translate(Translate& entry, SQLUINTEGER option, const TranslationCall& call, std::size_t& length) {
    constexpr SWORD messageCapacity = 512;
    if (call.inputLength > longestData) {
        return fail(Error::InvalidStringLength);
    }
    std::array<char, messageCapacity + 1> message{};
    SWORD messageLength = 0;
    SDWORD outputLength = 0;
    const BOOL translated =
        entry(option, call.sqlType, const_cast<void*>(call.input), static_cast<SDWORD>(call.inputLength), call.output,
              static_cast<SDWORD>(std::min(call.capacity, longestData)), &outputLength,
              reinterpret_cast<UCHAR*>(message.data()), messageCapacity, &messageLength);
    if (translated == 0 || messageLength != 0) {
        return fail(Error::General, ConnectMessage::TranslationFailed, message.data());
    }
    if (outputLength < 0) {
        return fail(Error::General, ConnectMessage::TranslationChangedLength);
    }
    length = static_cast<std::size_t>(outputLength);
    return Status::Ok;
}

Status translateInPlace(Translate* entry, SQLUINTEGER option, SQLSMALLINT sqlType, void* data, std::size_t length) {
    if (entry == nullptr) {
        return Status::Ok;
    }
    std::size_t newLength = 0;
    RETURN_IF_FAILED(translate(*entry, option, {sqlType, data, length, data, length}, newLength));
    return newLength == length ? Status::Ok : fail(Error::General, ConnectMessage::TranslationChangedLength);
}

Status translateCopy(Translate* entry, SQLUINTEGER option, SQLSMALLINT sqlType, ByteView input, ByteSpan output,
                     std::size_t& length) {
    if (entry != nullptr) {
        RETURN_IF_FAILED(
            translate(*entry, option, {sqlType, input.data(), input.size(), output.data(), output.size()}, length));
    } else {
        length = input.size();
        std::copy_n(input.begin(), std::min(length, output.size()), output.begin());
    }
    if (length > output.size()) {
        length = output.size();
        warn(Error::DataTruncated);
    }
    return Status::Ok;
}

Status failUtf8Conversion() {
    return fail(SqlState::Truncated, TextMessage::ConversionFailed);
}

Status translateThroughUtf8(const TranslationLibrary& library, std::span<char16_t> text) {
    constexpr std::size_t bytesPerUnit = 3;
    std::string utf8(text.size() * bytesPerUnit + 1, '\0');
    const ZoConvertResult there = wnUTF16ToUTF8(utf8, {text.data(), text.size()});
    if (there.code != ZoConvertReturn::Done) {
        return failUtf8Conversion();
    }
    utf8.resize(there.written);
    RETURN_IF_FAILED(translateInPlace(library.dataSourceToDriver, library.option, SQL_WCHAR, utf8.data(), utf8.size()));
    std::u16string translated(utf8.size() + 1, u'\0');
    const ZoConvertResult back = wnUTF8ToUTF16(translated, utf8);
    if (back.code != ZoConvertReturn::Done) {
        return failUtf8Conversion();
    }
    if (back.written != text.size()) {
        return fail(Error::General, ConnectMessage::TranslationChangedLength);
    }
    std::copy_n(translated.begin(), text.size(), text.begin());
    return Status::Ok;
}

} // namespace

Status BaseConnection::loadTranslationLibrary(std::u16string_view path) {
    unloadTranslationLibrary();
    if (path.empty()) {
        return Status::Ok;
    }
    TranslationLibrary loaded{
        .library = bosLoadLibrary(path), .path = std::u16string(path), .option = translation.option};
    if (loaded.isLoaded()) {
        loaded.dataSourceToDriver = findLibraryFunction<Translate>(loaded.library, "SQLDataSourceToDriver");
        loaded.driverToDataSource = findLibraryFunction<Translate>(loaded.library, "SQLDriverToDataSource");
    }
    if (loaded.dataSourceToDriver == nullptr || loaded.driverToDataSource == nullptr) {
        return fail(Error::TranslationLibraryNotLoaded);
    }
    translation = std::move(loaded);
    return Status::Ok;
}

void BaseConnection::unloadTranslationLibrary() {
    translation = {.option = translation.option};
}

Status BaseConnection::translateToDriver(SQLSMALLINT sqlType, ByteSpan data) {
    return translateInPlace(translation.dataSourceToDriver, translation.option, sqlType, data.data(), data.size());
}

Status BaseConnection::translateToDataSource(SQLSMALLINT sqlType, ByteSpan data) {
    return translateInPlace(translation.driverToDataSource, translation.option, sqlType, data.data(), data.size());
}

Status BaseConnection::translateToDriverW(std::span<char16_t> text) {
    if (translation.isLoaded() && conversion.wideCodePage != codePageUtf16Le) {
        return translateThroughUtf8(translation, text);
    }
    return translateInPlace(translation.dataSourceToDriver, translation.option, SQL_WCHAR, text.data(), text.size());
}

Status copyTranslateToDriver(const BaseConnection& connection, SQLSMALLINT sqlType, ByteView input, ByteSpan output,
                             std::size_t& length) {
    const TranslationLibrary& library = connection.translation;
    return translateCopy(library.dataSourceToDriver, library.option, sqlType, input, output, length);
}

Status copyTranslateToDataSource(const BaseConnection& connection, SQLSMALLINT sqlType, ByteView input, ByteSpan output,
                                 std::size_t& length) {
    const TranslationLibrary& library = connection.translation;
    return translateCopy(library.driverToDataSource, library.option, sqlType, input, output, length);
}

} // namespace vantorel
