#include "drda/catalog/query_row.h"

#include "drda/connection/connection.h"
#include "drda/query/statement.h"
#include "drda/types/ccsid_map.h"
#include "drda/types/type_tables.h"
#include "drda/wire/ebcdic.h"
#include "framework/convert/text_conversion.h"
#include "support/codepage/code_pages.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0;
}

bool isGraphicSqlda(std::uint16_t sqlType) {
    const SqldaType type = sqldaTypeOf(sqlType);
    return type == SqldaType::VarGraphic || type == SqldaType::Graphic || type == SqldaType::LongVarGraphic;
}

bool isSign(char16_t c) {
    return c == u'+' || c == u'-';
}

} // namespace

std::u16string_view nrqTrimEnd(std::u16string_view text) {
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool NrqQueryRow::isEbcdic(std::size_t q) const {
    return drdaIsEbcdicCcsid(ccsid(q));
}

ByteView NrqQueryRow::bytes(std::size_t q) const {
    if (isNull(q)) {
        return {};
    }
    const DrdaDescriptor& value = *column(q);
    std::uint64_t length = value.valueLength;
    if (isGraphicSqlda(value.sqlType)) {
        length *= 2;
    }
    const ByteView buffered = value.bufferedValue();
    return buffered.first(static_cast<std::size_t>(std::min<std::uint64_t>(length, buffered.size())));
}

std::optional<std::int64_t> NrqQueryRow::integer(std::size_t q) const {
    if (isNull(q)) {
        return std::nullopt;
    }
    const ByteView value = column(q)->bufferedValue();
    const auto read = [&]<typename Number>(Number number) -> std::optional<std::int64_t> {
        if (value.size() < sizeof number) {
            return std::nullopt;
        }
        std::memcpy(&number, value.data(), sizeof number);
        return number;
    };
    switch (fdocaPlainCode(column(q)->drdaType)) {
    case fdocaCode(FdocaType::SmallInt):
        return read(std::int16_t{});
    case fdocaCode(FdocaType::Integer):
        return read(std::int32_t{});
    case fdocaCode(FdocaType::Integer8):
        return read(std::int64_t{});
    default:
        return std::nullopt;
    }
}

std::optional<char16_t> NrqQueryRow::letter(std::size_t q) const {
    const std::optional<std::uint8_t> first = firstByte(q);
    if (!first) {
        return std::nullopt;
    }
    return isEbcdic(q) ? ccsid37ToUnicode[*first] : static_cast<char16_t>(*first);
}

std::optional<std::uint8_t> NrqQueryRow::firstByte(std::size_t q) const {
    const ByteView value = bytes(q);
    return value.empty() ? std::nullopt : std::optional(static_cast<std::uint8_t>(value.front()));
}

Status NrqQueryRow::text(std::size_t q, std::optional<std::u16string>& text, bool untrimmed) const {
    text.reset();
    if (isNull(q)) {
        return Status::Ok;
    }
    if (const std::optional<std::int64_t> number = integer(q)) {
        const std::string digits = std::to_string(*number);
        text.emplace(digits.begin(), digits.end());
        return Status::Ok;
    }
    const std::int32_t page = statement_.columnTextCodePage(static_cast<SQLUSMALLINT>(q + 1), ccsid(q));
    std::u16string converted;
    const ByteView value = bytes(q);
    if (page == 0) {
        // Bytes without a character set: each stands for itself.
        converted.assign(value.size(), u'\0');
        std::transform(value.begin(), value.end(), converted.begin(),
                       [](std::byte b) { return static_cast<char16_t>(b); });
    } else {
        RETURN_IF_FAILED(newUtf16FromText(statement_.connection().converterCache(), page, value, converted));
    }
    if (!untrimmed) {
        converted.resize(nrqTrimEnd(converted).size());
    }
    text = std::move(converted);
    return Status::Ok;
}

Status NrqQueryRow::utf8Text(std::size_t q, std::string& text) const {
    std::optional<std::u16string> wide;
    RETURN_IF_FAILED(this->text(q, wide));
    text.clear();
    if (wide) {
        RETURN_IF_FAILED(newTextFromUtf16(statement_.connection().converterCache(), *wide, codePageUtf8, text));
    }
    return Status::Ok;
}

/// The k-th word of a blank-separated list, counted from 1.
std::optional<std::u16string> nrqListedWord(std::u16string_view list, std::size_t k) {
    std::size_t index = 0;
    std::size_t position = 0;
    while (position < list.size()) {
        while (position < list.size() && list[position] == u' ') {
            ++position;
        }
        if (position == list.size()) {
            break;
        }
        const std::size_t end = std::min(list.find(u' ', position), list.size());
        if (++index == k) {
            return std::u16string(nrqTrimEnd(list.substr(position, end - position)));
        }
        position = end;
    }
    return std::nullopt;
}

/// The k-th name of a COLNAMES list ("+A-B+C"), counted from 1; a "," ends a name too.
std::optional<std::u16string> nrqListedColumn(std::u16string_view list, std::size_t k) {
    std::size_t signs = 0;
    for (std::size_t position = 0; position < list.size(); ++position) {
        if (list[position] == u',') {
            ++position;
            continue;
        }
        if (!isSign(list[position]) || ++signs != k) {
            continue;
        }
        std::size_t end = position + 1;
        while (end < list.size() && !isSign(list[end]) && list[end] != u',') {
            ++end;
        }
        return std::u16string(nrqTrimEnd(list.substr(position + 1, end - position - 1)));
    }
    return std::nullopt;
}

/// "A" or "D" for the k-th sign of a COLNAMES list.
std::optional<std::u16string> nrqListedOrder(std::u16string_view list, std::size_t k) {
    std::size_t signs = 0;
    for (const char16_t c : list) {
        if (isSign(c) && ++signs == k) {
            return std::u16string(c == u'+' ? u"A" : u"D");
        }
    }
    return std::nullopt;
}

} // namespace vantorel
