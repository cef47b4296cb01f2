#pragma once

// The writers of numbers: integers and bits as INTN, floating-point numbers as FLTN, decimals as DECIMALN, and the
// two money types of bulk loads as MONEYN.

#include "framework/convert/value.h"
#include "framework/diag/odbc.h"
#include "tds/writers/data_writer.h"

#include <array>
#include <cstdint>

namespace vantorel {

/// An integer or floating-point value of a fixed width, copied as it is from the application's C types of the same
/// form and converted from any other. The length is 0 for NULL, else the width.
template <typename Value>
class FixedNumberDataWriter final : public DataWriter {
public:
    FixedNumberDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    FixedNumberDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

    /// How a writer converts, and which C types it copies directly.
    struct Form {
        std::uint8_t wireType;
        SQLSMALLINT sqlType;
        std::size_t precision;
        bool isUnsigned;
        ValueKind kind;
        std::array<SQLSMALLINT, 2> directCTypes;
    };

private:
    Status writeTypeInfo() override;
    Status writeRowValue() override;

    const Form& form_;
    Value value_{};
};

using BigIntDataWriter = FixedNumberDataWriter<std::int64_t>;
using IntegerDataWriter = FixedNumberDataWriter<std::int32_t>;
using SmallIntDataWriter = FixedNumberDataWriter<std::int16_t>;
/// Also serves bit values, which it takes in 0 or 1 and sends as an INTN of one byte.
using TinyIntDataWriter = FixedNumberDataWriter<std::uint8_t>;
using RealDataWriter = FixedNumberDataWriter<float>;
using FloatDataWriter = FixedNumberDataWriter<double>;

/// A decimal of the parameter's or column's precision and scale: a sign byte (1 for zero and positive values) and a
/// 16-byte magnitude of the value times 10^scale.
class DecimalDataWriter final : public DataWriter {
public:
    static constexpr SQLLEN valueLength = 17;

    DecimalDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number);
    DecimalDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;
    Status writeAsVariant(VariantDataWriter& variant) override;

private:
    Status writeTypeInfo() override;
    Status writeRowValue() override;
    Status takeDigits(const DecimalDigitRecord& digits);

    std::int16_t precision_ = 0;
    std::int16_t scale_ = 0;
    std::array<std::byte, 16> magnitude_{};
    std::uint8_t sign_ = 1;
};

/// An amount in 1/10000 of a unit, for the money columns of a bulk load: 8 bytes for money, 4 for smallmoney.
class MoneyValueDataWriter : public DataWriter {
public:
    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* data, SQLLEN length, ZoTmpFileSink* sink, std::int32_t codePage) override;

protected:
    MoneyValueDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number, bool small)
        : DataWriter(statement, writer, number, fixedNullLength), small_(small) {}

    Status writeTypeInfo() override;
    Status writeRowValue() override;

private:
    Status takeDigits(const DecimalDigitRecord& digits);
    std::size_t precision() const;

    bool small_;
    std::int64_t amount_ = 0;
};

class MoneyDataWriter final : public MoneyValueDataWriter {
public:
    MoneyDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);
};

class SmallMoneyDataWriter final : public MoneyValueDataWriter {
public:
    SmallMoneyDataWriter(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, const SswpIRDRecord& column);
};

} // namespace vantorel
