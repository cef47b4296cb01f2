#pragma once

// The readers of binary and character values: those with a 2-byte length, and the old long types image, text and
// ntext.

#include "framework/convert/text_conversion.h"
#include "tds/readers/value_fields.h"
#include "tds/types/wire_types.h"

#include <array>
#include <cstdint>

namespace vantorel {

class DataObjectPools;

/// What the 2-byte-length readers share: the length on the wire, 0xFFFF for NULL, which may not pass the length
/// that the TYPE_INFO declared.
class ShortValueReader : public DataReader {
public:
    static constexpr std::uint16_t nullLength = 0xFFFF;
    static constexpr std::int32_t nullMarker = -1;

    using DataReader::DataReader;

    Status skipValue() override;
    std::int64_t cachedLength() const override { return cachedLength_; }
    void clearCached() override { cachedLength_ = nullMarker; }

protected:
    /// Reads a value that is not NULL and lies whole, with its length, in the packet at hand, as `readLength` and
    /// `readValue` would; false, having read nothing, for any other.
    bool readWholeInPacket(bool isUtf16, std::int32_t& kept);
    /// Reads the length and checks it; `nullMarker` for NULL.
    Status readLength(std::int32_t& length);
    /// Reads `length` bytes into the value area; an odd last byte of UTF-16 is read and dropped.
    Status readValue(std::int32_t length, bool isUtf16, std::int32_t& kept);
    /// `readLength`, then the bytes of a value that is not NULL, as `readValue` reads them.
    Status readLengthAndBytes(std::int32_t& length);
    /// Writes the kept value whole, with a terminator of so many bytes, as a bound column's direct delivery does; false
    /// for NULL and for a value that does not fit, which the full conversion then serves.
    template <std::size_t terminator>
    bool putKeptWhole(const BaseOutString& output) const;

    std::int32_t cachedLength_ = nullMarker;
    /// The longest value that the column or the parameter can have, in bytes; 0 when it is not known.
    std::int32_t declaredLength_ =
        fields_ != nullptr && !fields_->wire.isPlp() ? static_cast<std::int32_t>(fields_->wire.maxLength) : 0;
};

/// binary and varbinary.
class BinaryDataReader final : public ShortValueReader {
public:
    using ShortValueReader::ShortValueReader;

    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;

private:
    Status deliverBytes(SQLSMALLINT cType, const BaseOutString& output, std::int32_t length) const;

    bool fixed_ = fields_ != nullptr && static_cast<TdsType>(fields_->wire.tdsType) == TdsType::BigBinary;
};

/// char and varchar, in the code page of the column's collation.
class CharDataReader final : public ShortValueReader {
public:
    using ShortValueReader::ShortValueReader;

    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    /// SQL_C_CHAR, where the column's code page is the application's or holds ASCII.
    BoundColumnDelivery boundDelivery(SQLSMALLINT cType) override;

private:
    /// Reads the value and pads a char value with blanks to its length.
    Status readPadded();
    /// `readPadded` for a value that does not lie whole in the packet at hand. Kept out of it, so that the values that
    /// do need no room on the stack.
    [[gnu::noinline]] Status readPaddedInParts();
    /// Keeps the length of a value that has been read, padded as `readPadded` pads it.
    void keepPadded(std::int32_t length);
    bool isInApplicationCodePage(SQLSMALLINT cType) const;
    /// Delivers a whole value of ASCII text to SQL_C_CHAR; false leaves it to the conversion.
    bool copiesAsAscii(const BaseOutString& output) const;
    /// The same, once the value's kind and the code pages have been seen to allow it.
    bool copyAscii(const BaseOutString& output, AsciiCopy copy) const;
    Status deliverText(SQLSMALLINT cType, const BaseOutString& output) const;
    /// Whole values that fit, as `convertCached` copies them; any other is left to it.
    static bool deliverInOwnCodePage(const void* source, const BaseOutString& output);
    static bool deliverAscii(const void* source, const BaseOutString& output);

    /// The copy to the application's code page, as it was when `deliverAscii` was chosen.
    AsciiCopy deliveryCopy_ = nullptr;

    bool fixed_ = fields_ != nullptr && static_cast<TdsType>(fields_->wire.tdsType) == TdsType::BigChar;
    std::int32_t codePage_ = fields_ != nullptr ? fields_->wireCodePage : 0;
};

/// nchar and nvarchar, in UTF-16LE.
class NCharDataReader final : public ShortValueReader {
public:
    using ShortValueReader::ShortValueReader;

    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    /// SQL_C_WCHAR, where the application's wide characters are UTF-16LE.
    BoundColumnDelivery boundDelivery(SQLSMALLINT cType) override;

private:
    /// `readToCache` for a value that does not lie whole in the packet at hand.
    [[gnu::noinline]] Status readInParts();
    /// Whole values that fit, as `convertCached` copies them; any other is left to it.
    static bool deliverUtf16(const void* source, const BaseOutString& output);
};

/// What image, text and ntext share. A value is a text-pointer length (0 for NULL), the text pointer, an 8-byte
/// timestamp and a 4-byte length. When the connection caches long data, the value goes into the record's sink;
/// otherwise it stays in the reply, to be read once, in column order.
class LongValueReader : public DataReader {
public:
    static constexpr std::int64_t nullMarker = -1;

    using DataReader::DataReader;

    Status skipValue() override;
    Status readToCache() override;
    /// An output parameter: a 2-byte length, 0xFFFF for NULL, and the value.
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    Status streamLongData(ZoDataSink& sink, SQLSMALLINT cType, bool& isNull, ConverterHandle& converter) override;
    std::int64_t cachedLength() const override { return length_; }
    void clearCached() override;

protected:
    enum class Content { Bytes, Text, Utf16 };

    /// For types that the framework does not stream, so little of the value is needed.
    static constexpr std::size_t headSize = 100;

    virtual Content content() const = 0;
    /// The code page of text; 1014 for UTF-16.
    virtual std::int32_t textCodePage() const = 0;

private:
    Status readHeader(std::int64_t& length);
    Status copyIntoSink();
    /// Takes the head of a value that is still in the reply, and passes over the rest.
    Status takeHeadFromReply();
    Status takeHeadFromSink();
    Status deliverValue(SQLSMALLINT cType, const BaseOutString& output, ByteView value) const;
    /// Where the value streams from: the sink, or the reply.
    SourceHandle openSource(DataObjectPools& pools);
    /// What turns the value into the C type's form.
    ConverterHandle makeConverter(DataObjectPools& pools, SourceHandle source, ZoDataSink& sink,
                                  SQLSMALLINT cType) const;
    bool cachesLongData() const;
    /// The SQL type as which a parameter's value is converted.
    SQLSMALLINT handedSqlType() const;

    std::int64_t length_ = nullMarker;
    /// The value is still in the reply, or in the sink.
    bool inReply_ = false;
    bool inSink_ = false;
    std::array<std::byte, headSize> head_{};
    std::size_t headLength_ = 0;
    bool headTaken_ = false;
};

class ImageDataReader final : public LongValueReader {
public:
    using LongValueReader::LongValueReader;

private:
    Content content() const override { return Content::Bytes; }
    std::int32_t textCodePage() const override { return 0; }
};

class TextDataReader final : public LongValueReader {
public:
    using LongValueReader::LongValueReader;

private:
    Content content() const override { return Content::Text; }
    std::int32_t textCodePage() const override { return codePage_; }

    std::int32_t codePage_ = fields_ != nullptr ? fields_->wireCodePage : 0;
};

class NTextDataReader final : public LongValueReader {
public:
    using LongValueReader::LongValueReader;

private:
    Content content() const override { return Content::Utf16; }
    std::int32_t textCodePage() const override;
};

} // namespace vantorel
