/*
 * Holds what the readers of all types share: binding to a column or parameter, handing values to
 * the framework, and reporting broken replies. A derived reader decodes a value and calls deliver,
 * which sends an ordinary column value through the statement and converts a parameter, or a value
 * inside a sql_variant, here under its own SQL type. NULL and protocol errors have their own ways
 * out, so derived readers need not build terminators or messages.
 */
#include "tds/readers/data_reader.h"

#include "framework/convert/piecewise_value.h"
#include "framework/convert/sql_to_c.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "tds/readers/records.h"
#include "tds/readers/type_info_reader.h"
#include "tds/types/engine_state.h"
#include "tds/types/wire_types.h"

#include <string>

namespace vantorel {

ReaderBinding ReaderBinding::forColumn(TdsEngineStatement& statement, SswpIRDRecord& record, std::uint16_t column) {
    return {&statement, &record, &record.value, column, ReaderOwner::Column};
}

ReaderBinding ReaderBinding::forParameter(TdsEngineStatement& statement, SswpIPDRecord& record,
                                          std::uint16_t parameter) {
    return {&statement, &record, &record.value, parameter, ReaderOwner::Parameter};
}

// The value area's address is taken once, here, so it must be settled in the fields before the
// reader is made. A binding without fields leaves it null.
DataReader::DataReader(const ReaderBinding& binding)
    : statement_(binding.statement), record_(binding.record), fields_(binding.fields),
      valueArea_(binding.fields != nullptr ? binding.fields->valueArea() : nullptr), number_(binding.number),
      owner_(binding.owner), inVariant_(binding.inVariant) {}

DataReader::DataReader(TdsEngineStatement& statement, SswpIRDRecord& column)
    : DataReader(ReaderBinding::forColumn(statement, column, column.columnNumber)) {}

DataReader::DataReader(TdsEngineStatement& statement, SswpIPDRecord& parameter, std::uint16_t number)
    : DataReader(ReaderBinding::forParameter(statement, parameter, number)) {}

Status DataReader::streamLongData(ZoDataSink& /*sink*/, SQLSMALLINT /*cType*/, bool& /*isNull*/,
                                  ConverterHandle& /*converter*/) {
    return Status::Failed;
}

TdsEngineConnection& DataReader::engineConnection() const {
    return statement_->engineConnection();
}

void DataReader::chooseWholeDelivery(SQLSMALLINT cType, const ConversionSettings& settings) {
    // A UDT column's value is refused or warned of before it is delivered, which the statement does.
    const bool isUdt = fields_ != nullptr && tdsTypeOf(fields_->wire.tdsType) == TdsType::Udt;
    // The settings are stored beside the delivery so that holdsFor can compare them on the next
    // call. An empty delivery is stored as well, so a C type that has none is not asked about for
    // every value.
    whole_ = {cType, settings.applicationCodePage, settings.wideCodePage, settings.trimTrailingZeros,
              isUdt ? BoundColumnDelivery{} : boundDelivery(cType)};
}

Status DataReader::deliver(SQLSMALLINT cType, const BaseOutString& output, const ValueSource& value,
                           SQLSMALLINT sqlType, bool isUnsigned) const {
    if (owner_ == ReaderOwner::Column && !inVariant_) [[likely]] {
        return statement_->deliverColumn(number_, cType, output, value);
    }
    return deliverAsOwnType(cType, output, value, sqlType, isUnsigned);
}

Status DataReader::deliverAsOwnType(SQLSMALLINT cType, const BaseOutString& output, const ValueSource& value,
                                    SQLSMALLINT sqlType, bool isUnsigned) const {
    TdsEngineStatement& statement = *statement_;
    // This is a copy, so the changes below apply to this one value and leave the record as it is.
    // The record must exist: a reader that only skips cannot come here.
    SqlDescription description = record_->description(number_);
    description.sqlType = sqlType;
    description.isUnsigned = description.isUnsigned || isUnsigned;
    std::optional<NumericLayout> layout;
    if (owner_ == ReaderOwner::Parameter) {
        // Parameter bindings are numbered from 1. A number outside 1 to count, such as 0, leaves
        // the layout empty, and the conversion runs without one.
        const std::size_t bound = static_cast<const BaseIPDRecord*>(record_)->boundParameter;
        const BaseAXD& bindings = statement.parameterBindings();
        if (bound >= 1 && bound <= bindings.count()) {
            layout = bindings.record(bound).numericLayout();
        }
    } else {
        // The value of a sql_variant column has its own type; the column's size and scale are not its.
        description.size = 0;
        description.scale = scaleInVariant();
    }
    // The source is copied because the caller's is const and the code page may have to be filled
    // in. Text that names its own code page keeps it; 0 takes the record's.
    ValueSource source = value;
    if (source.kind == ValueKind::Text && source.codePage == 0) {
        source.codePage = record_->codePage;
    }
    PiecewiseValue wholeValue;
    // A sql_variant column can be fetched in several SQLGetData calls, so its progress lives in
    // the statement. A parameter is delivered in one go, and a piece that ends with this call is
    // enough.
    PiecewiseValue& piece = owner_ == ReaderOwner::Column ? *statement.columnPiece : wholeValue;
    return convertSqlToC(statement.conversionTools(), description, cType, source, output, piece, layout);
}

Status DataReader::deliverNull(SQLSMALLINT cType, const BaseOutString& output) const {
    return output.setNull(terminatorSizeOfCType(engineConnection().connectionConversion, cType));
}

// A nonzero offset means that an earlier call has already delivered part of the value. Parameters
// are not fetched in pieces, so the answer for them is false without a look at the statement.
bool DataReader::inLaterPiece() const {
    return owner_ == ReaderOwner::Column && statement_->columnPiece->offset != 0;
}

// For length 5 in column 2 the message reads: The server sent a value of length 5 for column 2,
// which its type does not allow.
Status DataReader::badLength(std::int64_t length) const {
    std::u16string text = tdsDecimalText(u" The server sent a value of length ", length);
    text += tdsDecimalText(owner_ == ReaderOwner::Column ? u" for column " : u" for parameter ", number_);
    text += u", which its type does not allow.";
    return tdsProtocolError(*statement_, text);
}

Status tdsProtocolError(TdsEngineStatement& statement, std::u16string_view text) {
    return statement.engineConnection().protocolError(text);
}

} // namespace vantorel
