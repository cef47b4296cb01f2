#pragma once

// The writers of character and binary values of up to 8000 bytes, which go with a 2-byte length.

#include "framework/convert/text_conversion.h"
#include "framework/diag/odbc.h"
#include "tds/writers/data_writer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace vantorel {

/// What the three short writers share: a value that points into the caller's buffer or into the writer's own, cut
/// to a limit of at most 8000 bytes, which is also the most that the TYPE_INFO declares. The length is -1 for NULL.
class ShortValueDataWriter : public DataWriter {
public:
    Status keepCopy() override;

    /// The most bytes that a value may have.
    std::size_t limit() const { return limit_; }

protected:
    ShortValueDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                         std::size_t limit);

    /// Takes the NULL and DEFAULT indicators; true when the length was one of them.
    bool takeIndicator(SQLLEN length);
    /// Points at the caller's data, cut to the limit; data beyond it other than the pad is reported as cut.
    Status pointAt(const void* data, SQLLEN length, std::span<const std::byte> pad);
    /// Takes the NULL and empty fields of a data file; true when the length was one of them.
    bool takeFieldIndicator(SQLLEN length);
    /// The own buffer, made on first use with room for the limit.
    Status ownBuffer(ByteSpan& room);
    /// Converts the application's value into the own buffer: text in `textCodePage`, or bytes without one.
    Status convertIntoOwn(const void* data, SQLLEN length, std::optional<std::int32_t> textCodePage);
    /// Converts a field of a data file into the own buffer, as text in `to`; a cut of more than `blanks` allows is
    /// reported.
    Status convertFieldIntoOwn(const void* data, SQLLEN length, std::int32_t from, std::int32_t to, CutBlanks blanks);
    ByteView value() const { return bytesOf(value_, length_ > 0 ? static_cast<std::size_t>(length_) : 0); }

    Status writeRowValue() override;

    const std::byte* value_ = nullptr;
    std::unique_ptr<std::byte[]> own_;
    std::size_t limit_;
};

/// 8-bit text, in the server's code page and with its collation, as BIGVARCHAR or BIGCHAR.
class CharDataWriter final : public ShortValueDataWriter {
public:
    /// `declaredType` is SQL_CHAR or SQL_VARCHAR.
    CharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                   SQLSMALLINT declaredType);
    CharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column,
                   SQLSMALLINT declaredType);

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

private:
    Status writeTypeInfo() override;
    Status pointAtText(const void* data, SQLLEN length);

    std::int32_t serverCodePage_;
    SQLSMALLINT declaredType_;
};

/// UTF-16LE text as NVARCHAR or NCHAR. Its length is always a whole number of code units.
class WCharDataWriter final : public ShortValueDataWriter {
public:
    /// `declaredType` is SQL_WCHAR or SQL_WVARCHAR, or SQL_CHAR or SQL_VARCHAR for character data in UTF-16.
    WCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number,
                    SQLSMALLINT declaredType);
    WCharDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column,
                    SQLSMALLINT declaredType);

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

private:
    Status writeTypeInfo() override;
    Status pointAtUnits(const void* data, SQLLEN length);

    SQLSMALLINT declaredType_;
};

/// Bytes as BIGVARBINARY.
class BinaryDataWriter final : public ShortValueDataWriter {
public:
    BinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    BinaryDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    Status setFromClient(const void* data, SQLLEN length) override;
    /// A field in code page 0 holds the bytes, in any other their hexadecimal digits.
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

private:
    Status writeTypeInfo() override;
    Status decodeDigits(const void* data, SQLLEN length, bool wide);
};

} // namespace vantorel
