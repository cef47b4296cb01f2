#pragma once

// The readers of integers, bits, floating-point numbers, money, decimal and numeric values and GUIDs.

#include "tds/readers/value_fields.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vantorel {

static_assert(std::endian::native == std::endian::little, "values are kept as the wire orders their bytes");

/// What a fixed-size number is on the wire and to the framework.
template <typename Number, SQLSMALLINT SqlType, SQLSMALLINT... OwnCTypes>
struct FixedNumberForm {
    using Value = Number;
    static constexpr std::size_t size = sizeof(Number);
    static constexpr SQLSMALLINT sqlType = SqlType;
    static constexpr bool isUnsigned = std::is_unsigned_v<Number>;

    /// The C types that are the value's own form, which are copied without a conversion.
    static constexpr bool isOwnCType(SQLSMALLINT cType) { return ((cType == OwnCTypes) || ...); }
};

// A tinyint is also the form of bit. SQL_C_TINYINT has no sign of its own, and applications read the byte as it is.
using TinyIntForm = FixedNumberForm<std::uint8_t, SQL_TINYINT, SQL_C_UTINYINT, SQL_C_TINYINT>;
using SmallIntForm = FixedNumberForm<std::int16_t, SQL_SMALLINT, SQL_C_SSHORT, SQL_C_SHORT>;
using IntForm = FixedNumberForm<std::int32_t, SQL_INTEGER, SQL_C_SLONG, SQL_C_LONG>;
using BigIntForm = FixedNumberForm<std::int64_t, SQL_BIGINT, SQL_C_SBIGINT>;
using RealForm = FixedNumberForm<float, SQL_REAL, SQL_C_FLOAT>;
using FloatForm = FixedNumberForm<double, SQL_DOUBLE, SQL_C_DOUBLE>;

/// The shared work of the fixed-size number readers, nullable or not.
template <typename Form>
class NumberReaderBase : public DataReader {
protected:
    using DataReader::DataReader;

    ByteSpan valueRoom() const { return {valueBytes(), Form::size}; }
    Status deliverNumber(SQLSMALLINT cType, const BaseOutString& output, bool ownFormCopied) const;
    /// The value in its own C type, as `deliverNumber` copies it.
    static void storeOwnForm(const NumberReaderBase& reader, const BaseOutString& output);
    /// A returned value is copied in its own form, except that a tinyint goes to SQL_C_TINYINT by conversion.
    static bool copiesForClient(SQLSMALLINT cType) {
        return Form::isOwnCType(cType) && !(Form::isUnsigned && cType == SQL_C_TINYINT);
    }
    /// `ownForm` for a bound column in its own C type; none for any other, which leaves the column to the framework.
    BoundColumnDelivery ownFormDelivery(SQLSMALLINT cType, BoundColumnDelivery ownForm) const {
        return Form::isOwnCType(cType) && this->deliversAsColumn() ? ownForm : BoundColumnDelivery{};
    }
};

/// A number of a type that is never NULL: the value alone, with no length in front.
template <typename Form>
class FixedNumberReader : public NumberReaderBase<Form> {
public:
    using NumberReaderBase<Form>::NumberReaderBase;

    Status skipValue() override { return this->reply().skipBytes(Form::size); }
    Status readToCache() override { return this->reply().readBytes(this->valueRoom()); }
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override {
        return this->deliverNumber(cType, output, Form::isOwnCType(cType));
    }
    BoundColumnDelivery boundDelivery(SQLSMALLINT cType) override {
        return this->ownFormDelivery(cType, {deliverOwnForm, this});
    }

private:
    static bool deliverOwnForm(const void* source, const BaseOutString& output);
};

/// A number behind a length byte, which is 0 for NULL and otherwise the type's size.
template <typename Form>
class NullableNumberReader : public NumberReaderBase<Form> {
public:
    using NumberReaderBase<Form>::NumberReaderBase;

    Status skipValue() override;
    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    BoundColumnDelivery boundDelivery(SQLSMALLINT cType) override {
        return this->ownFormDelivery(cType, {deliverOwnForm, this});
    }
    std::int64_t cachedLength() const override { return cachedLength_; }
    void clearCached() override { cachedLength_ = 0; }

protected:
    /// Reads the length byte and checks it.
    Status readLength();
    /// `readToCache` for a value that does not lie whole in the packet at hand. Kept out of it, so that the values that
    /// do need no room on the stack.
    [[gnu::noinline]] Status readInParts();
    /// NULL is left to `convertCached`.
    static bool deliverOwnForm(const void* source, const BaseOutString& output);

    /// 0 for NULL.
    std::int32_t cachedLength_ = 0;
};

class Int1DataReader final : public FixedNumberReader<TinyIntForm> {
    using FixedNumberReader::FixedNumberReader;
};
class Int2DataReader final : public FixedNumberReader<SmallIntForm> {
    using FixedNumberReader::FixedNumberReader;
};
class Int4DataReader final : public FixedNumberReader<IntForm> {
    using FixedNumberReader::FixedNumberReader;
};
class Int8DataReader final : public FixedNumberReader<BigIntForm> {
    using FixedNumberReader::FixedNumberReader;
};
class Float4DataReader final : public FixedNumberReader<RealForm> {
    using FixedNumberReader::FixedNumberReader;
};
class Float8DataReader final : public FixedNumberReader<FloatForm> {
    using FixedNumberReader::FixedNumberReader;
};
class IntN1DataReader final : public NullableNumberReader<TinyIntForm> {
    using NullableNumberReader::NullableNumberReader;
};
class IntN2DataReader final : public NullableNumberReader<SmallIntForm> {
    using NullableNumberReader::NullableNumberReader;
};
class IntN4DataReader : public NullableNumberReader<IntForm> {
public:
    using NullableNumberReader::NullableNumberReader;
};
class IntN8DataReader final : public NullableNumberReader<BigIntForm> {
    using NullableNumberReader::NullableNumberReader;
};
class FloatN4DataReader final : public NullableNumberReader<RealForm> {
    using NullableNumberReader::NullableNumberReader;
};
class FloatN8DataReader final : public NullableNumberReader<FloatForm> {
    using NullableNumberReader::NullableNumberReader;
};

/// The CHAR_OCTET_LENGTH of a catalog result, which the server gives in its own units: turned into the bytes that
/// the application's encodings take, by the type in the result's DATA_TYPE column.
class IntN4OctetCalc final : public IntN4DataReader {
public:
    /// `dataTypeReader` reads the DATA_TYPE column of the same result, and outlives this reader.
    IntN4OctetCalc(TdsEngineStatement& statement, SswpIRDRecord& column, DataReader& dataTypeReader)
        : IntN4DataReader(statement, column), dataTypeReader_(dataTypeReader) {}

    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    BoundColumnDelivery boundDelivery(SQLSMALLINT /*cType*/) override { return {}; }

private:
    DataReader& dataTypeReader_;
};

/// The money types: a signed count of ten-thousandths, which goes to the framework as decimal digits.
class MoneyReaderBase : public DataReader {
protected:
    static constexpr int moneyScale = 4;

    using DataReader::DataReader;

    /// The count of a money value as the wire has it: the high 32 bits first.
    static std::int64_t moneyCount(const std::byte* value);
    static std::int64_t smallMoneyCount(const std::byte* value);
    Status deliverCount(SQLSMALLINT cType, const BaseOutString& output, std::int64_t count) const;
    std::int16_t scaleInVariant() const override { return moneyScale; }
};

/// money and smallmoney, and their nullable forms. `Size` is 8 or 4.
template <std::size_t Size, bool Nullable>
class MoneyDataReaderOf : public MoneyReaderBase {
public:
    using MoneyReaderBase::MoneyReaderBase;

    Status skipValue() override;
    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    std::int64_t cachedLength() const override { return Nullable ? cachedLength_ : 0; }
    void clearCached() override {
        if constexpr (Nullable) {
            cachedLength_ = 0;
        }
    }

private:
    Status readLength();
    std::int64_t count() const { return Size == 8 ? moneyCount(valueBytes()) : smallMoneyCount(valueBytes()); }

    /// 0 for NULL; the size for a value of a type that is never NULL.
    std::int32_t cachedLength_ = Size;
};

class MoneyDataReader final : public MoneyDataReaderOf<8, false> {
    using MoneyDataReaderOf::MoneyDataReaderOf;
};
class SmallMoneyDataReader final : public MoneyDataReaderOf<4, false> {
    using MoneyDataReaderOf::MoneyDataReaderOf;
};
class MoneyN8DataReader final : public MoneyDataReaderOf<8, true> {
    using MoneyDataReaderOf::MoneyDataReaderOf;
};
class MoneyN4DataReader final : public MoneyDataReaderOf<4, true> {
    using MoneyDataReaderOf::MoneyDataReaderOf;
};

/// decimal and numeric: a length byte (0 for NULL), a sign byte (1 positive, 0 negative) and a little-endian
/// magnitude of up to 16 bytes. The value area holds 17 bytes, zero beyond the wire's.
class DecimalDataReader final : public DataReader {
public:
    static constexpr std::size_t largestValue = 17;

    using DataReader::DataReader;

    Status skipValue() override;
    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    /// SQL_C_CHAR, in a code page that has the digits in single bytes.
    BoundColumnDelivery boundDelivery(SQLSMALLINT cType) override;
    std::int64_t cachedLength() const override { return cachedLength_; }
    void clearCached() override { cachedLength_ = 0; }

private:
    static constexpr std::byte negativeSign{0};

    std::int16_t scaleInVariant() const override { return scale_; }
    /// `readToCache` for a value that does not lie whole in the packet at hand.
    [[gnu::noinline]] Status readInParts();
    /// Zeroes the value area at `value` and gives its first `length` bytes, for the wire's bytes.
    static ByteSpan zeroedValue(std::byte* value, std::size_t length);
    Status readValue(std::uint8_t length, std::byte* value);
    Status deliverValue(SQLSMALLINT cType, const BaseOutString& output, const std::byte* value) const;
    /// A value whose magnitude has 64 bits, and whose whole text fits; any other is left to `convertCached`.
    static bool deliverAsText(const void* source, const BaseOutString& output);

    std::int32_t cachedLength_ = 0;
    /// The digits to which `deliverAsText` pads the fraction, as the settings were when it was chosen.
    std::int16_t paddedScale_ = 0;
    // The TYPE_INFO describes the value on the wire, which a parameter's record may describe otherwise.
    std::int16_t scale_ = fields_ != nullptr ? fields_->wire.scale : 0;
    std::int16_t precision_ = fields_ != nullptr ? fields_->wire.precision : 0;
};

/// A numeric literal of the statement's select list that the server cannot hold: the server's value is passed over
/// and the literal's own text is served.
class DecimalGT38DataReader final : public DataReader {
public:
    explicit DecimalGT38DataReader(const ReaderBinding& binding);
    DecimalGT38DataReader(TdsEngineStatement& statement, SswpIRDRecord& column);

    Status skipValue() override;
    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    std::int64_t cachedLength() const override { return cachedLength_; }
    void clearCached() override { cachedLength_ = 0; }

private:
    std::u16string_view text_;
    std::int32_t cachedLength_ = 0;
};

/// uniqueidentifier: a length byte, 0 or 16, then Data1 to Data3 little-endian and Data4 as it comes; the value
/// area holds it in the layout of SQLGUID.
class UniqueIdentifierDataReader final : public DataReader {
public:
    static constexpr std::size_t guidSize = 16;

    using DataReader::DataReader;

    Status skipValue() override;
    Status readToCache() override;
    Status readToClient(SQLSMALLINT cType, const BaseOutString& output) override;
    Status readInVariant(VariantDataReader& variant) override;
    Status convertCached(SQLSMALLINT cType, const BaseOutString& output) override;
    std::int64_t cachedLength() const override { return cachedLength_; }
    void clearCached() override { cachedLength_ = 0; }

private:
    Status readLength();

    std::int32_t cachedLength_ = 0;
};

} // namespace vantorel
