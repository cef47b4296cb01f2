#pragma once

#include "framework/convert/value.h"
#include "framework/diag/odbc.h"
#include "framework/statement/bound_delivery.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/stream/stream_handle.h"
#include "tds/types/engine_state.h"

#include <cstdint>
#include <string_view>

namespace vantorel {

class BaseIXDRecord;
class BaseOutString;
class SswpIPDRecord;
class SswpIRDRecord;
class TdsEngineConnection;
class TdsEngineStatement;
class TdsNetReadBuffer;
class VariantDataReader;
class ZoDataSink;
struct TdsValueFields;

/// Whether a reader serves a result column or an output parameter.
enum class ReaderOwner { Column = 0, Parameter = 1 };

/// What a reader is bound to. The factories fill the record's value fields (type, lengths, code page, buffer, sink)
/// before they make the reader, and the reader takes what it needs from them when it is made.
///
/// A binding with a statement alone serves a reader that only skips values, such as one for a returned value that
/// nothing keeps.
struct ReaderBinding {
    TdsEngineStatement* statement = nullptr;
    /// Of the column or the parameter; null for a reader that only skips.
    BaseIXDRecord* record = nullptr;
    TdsValueFields* fields = nullptr;
    /// The column number from 1, or the parameter number as the statement numbers its parameters.
    std::uint16_t number = 0;
    ReaderOwner owner = ReaderOwner::Column;
    /// The reader serves the values of a sql_variant column, which convert as their own types and not as the
    /// column's.
    bool inVariant = false;

    static ReaderBinding forColumn(TdsEngineStatement& statement, SswpIRDRecord& record, std::uint16_t column);
    static ReaderBinding forParameter(TdsEngineStatement& statement, SswpIPDRecord& record, std::uint16_t parameter);
    static ReaderBinding skipOnly(TdsEngineStatement& statement) { return {&statement}; }
};

/// Decodes the values of one column or output parameter, as the TDS type of its TYPE_INFO encodes them. The record
/// that it serves owns it; it owns neither its value area nor its sink.
///
/// Every read takes the packet reader from the statement anew, since a spooled reply replaces it. A length on the wire
/// that the type does not allow is a protocol error that breaks the connection: the rest of the reply cannot be
/// followed.
///
/// Conversions never happen here: a reader hands the framework a `ValueSource` of the value's kind, through
/// `deliver`, and copies a value itself only into the C type that is its own form.
class DataReader {
public:
    DataReader(const DataReader&) = delete;
    DataReader& operator=(const DataReader&) = delete;
    virtual ~DataReader() = default;

    /// Consumes one value and keeps nothing.
    virtual Status skipValue() = 0;
    /// Reads one value and delivers it at once into the output; for output parameters.
    virtual Status readToClient(SQLSMALLINT cType, const BaseOutString& output) = 0;
    /// Reads one value into the value area, or the long-data sink, and notes its length.
    virtual Status readToCache() = 0;
    /// Reads the value of a sql_variant whose base type is this reader's: its properties, then `variant.valueLength()`
    /// bytes of value.
    virtual Status readInVariant(VariantDataReader& /*variant*/) { return Status::Ok; }
    /// Delivers the kept value for the application.
    virtual Status convertCached(SQLSMALLINT cType, const BaseOutString& output) = 0;
    /// Leaves in `converter` what streams a long value into the sink; the long-data readers alone can.
    virtual Status streamLongData(ZoDataSink& sink, SQLSMALLINT cType, bool& isNull, ConverterHandle& converter);
    /// For a result column bound in the C type: a way to deliver its kept values that gives what `convertCached` gives
    /// for those it takes, with none of the steps between. Asked when the bindings are checked, with the settings of
    /// that moment; none leaves every value to `convertCached`.
    virtual BoundColumnDelivery boundDelivery(SQLSMALLINT /*cType*/) { return {}; }
    /// For SQLGetData's first piece of a result column's value: delivers the kept value as `boundDelivery` would
    /// deliver a bound column's, or answers false, which leaves the value to `convertCached`. The delivery is asked for
    /// once for a C type and kept while the conversion settings that the readers choose by stay as they were. A UDT
    /// column's values are always left to `convertCached`. `settings` are the statement's, as `conversion` gives them.
    bool deliverWhole(SQLSMALLINT cType, const ConversionSettings& settings, const BaseOutString& output) {
        if (!whole_.holdsFor(cType, settings)) [[unlikely]] {
            chooseWholeDelivery(cType, settings);
        }
        return whole_.delivery && whole_.delivery.deliver(whole_.delivery.source, output);
    }
    /// The kept length, or the class's NULL marker.
    virtual std::int64_t cachedLength() const { return 0; }
    /// Marks the kept value NULL.
    virtual void clearCached() {}

    std::uint16_t number() const { return number_; }
    ReaderOwner owner() const { return owner_; }

    // The constructors that every class has; a class takes them over with `using`.

    explicit DataReader(const ReaderBinding& binding);
    /// For a column; its number is the record's.
    DataReader(TdsEngineStatement& statement, SswpIRDRecord& column);
    /// For an output parameter, numbered as the statement numbers it.
    DataReader(TdsEngineStatement& statement, SswpIPDRecord& parameter, std::uint16_t number);
    /// Bound to nothing but the statement: the reader can only skip values.
    explicit DataReader(TdsEngineStatement& statement) : DataReader(ReaderBinding::skipOnly(statement)) {}
    /// Bound to a value area alone, without the record.
    DataReader(TdsEngineStatement* statement, void* valueArea, std::uint16_t number, ReaderOwner owner)
        : statement_(statement), record_(nullptr), fields_(nullptr), valueArea_(valueArea), number_(number),
          owner_(owner) {}

protected:
    TdsNetReadBuffer& reply() const { return *statement_->reader; }
    TdsEngineStatement& statement() const { return *statement_; }
    TdsEngineConnection& engineConnection() const;
    std::byte* valueBytes() const { return static_cast<std::byte*>(valueArea_); }

    /// Hands a value to the framework. A column's goes through the statement, which knows the application's binding
    /// and how far SQLGetData has come; a parameter's is converted as `sqlType`, with the size and scale of its
    /// record.
    Status deliver(SQLSMALLINT cType, const BaseOutString& output, const ValueSource& value, SQLSMALLINT sqlType,
                   bool isUnsigned = false) const;
    /// For a parameter, or a value inside a sql_variant, which converts as `sqlType` rather than as the column.
    [[gnu::noinline]] Status deliverAsOwnType(SQLSMALLINT cType, const BaseOutString& output, const ValueSource& value,
                                              SQLSMALLINT sqlType, bool isUnsigned) const;
    /// Reports NULL, with the terminator that the C type takes.
    Status deliverNull(SQLSMALLINT cType, const BaseOutString& output) const;
    /// A reader of a result column's own values, which convert as the column's.
    bool deliversAsColumn() const { return owner_ == ReaderOwner::Column && !inVariant_ && record_ != nullptr; }
    /// Whether SQLGetData has already returned part of this column's value.
    bool inLaterPiece() const;

    /// The scale as which a value inside a sql_variant converts.
    virtual std::int16_t scaleInVariant() const { return 0; }

    /// Posts the protocol error for a length that the value's type does not allow, and breaks the connection.
    [[gnu::cold]] Status badLength(std::int64_t length) const;

    TdsEngineStatement* statement_;
    BaseIXDRecord* record_;
    TdsValueFields* fields_;
    void* valueArea_;
    std::uint16_t number_;
    ReaderOwner owner_;
    bool inVariant_ = false;

private:
    /// Kept out of `deliverWhole`, which is on the way of every value.
    [[gnu::noinline]] void chooseWholeDelivery(SQLSMALLINT cType, const ConversionSettings& settings);

    /// What `deliverWhole` chose, and the settings that it chose with.
    struct WholeDelivery {
        SQLSMALLINT cType = 0;
        std::int32_t applicationCodePage = 0;
        std::int32_t wideCodePage = 0;
        bool trimTrailingZeros = false;
        BoundColumnDelivery delivery;

        bool holdsFor(SQLSMALLINT type, const ConversionSettings& settings) const {
            return type == cType && settings.applicationCodePage == applicationCodePage &&
                   settings.wideCodePage == wideCodePage && settings.trimTrailingZeros == trimTrailingZeros;
        }
    };
    WholeDelivery whole_;
};

/// Posts the protocol error with the text, breaks the statement's connection, and fails.
[[gnu::cold]] Status tdsProtocolError(TdsEngineStatement& statement, std::u16string_view text);

} // namespace vantorel
