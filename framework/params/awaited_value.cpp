/*
 * Takes in the values that the application sends through SQLPutData, for a parameter or for a
 * column of a row being changed. `of` finds the awaited value, `begin` clears what its record
 * holds, `put` checks and takes each piece, and `finish` completes a parameter. Pieces go straight
 * to the driver or gather in the record's `putData`. SQLPutData builds the object anew on each
 * call, so progress lives in the descriptor record, above all in `putLength`.
 */
#include "framework/params/awaited_value.h"

#include "framework/convert/data_types.h"
#include "framework/params/bound_value.h"
#include "framework/params/messages.h"
#include "framework/params/validation.h"

#include <limits>

namespace vantorel {
namespace {

/// The room for the text of a number, a date or the like.
constexpr SQLLEN scalarTextCapacity = 4096;
constexpr std::size_t hexDigitsPerByte = 2;

/// Stands for the data of an empty value, since a null pointer would read as a missing one.
constexpr char16_t noData = 0;

/// A negative size is one that SQLLEN cannot hold.
SQLLEN saturatedProduct(SQLLEN size, std::size_t factor) {
    // An overflow gives the maximum too, so a huge capacity cannot wrap round to a small one.
    SQLLEN product = 0;
    return size < 0 || __builtin_mul_overflow(size, factor, &product) ? std::numeric_limits<SQLLEN>::max() : product;
}

BaseIXDRecord& describingRecord(BaseStatement& statement, BaseStatement* sender, SQLUSMALLINT number) {
    if (sender != nullptr) {
        return sender->ipd().record(number);
    }
    return statement.ird().record(number);
}

} // namespace

std::optional<AwaitedValue> AwaitedValue::of(BaseStatement& statement) {
    const RowOperation& operation = statement.rowOperation;
    // Without a waiting row operation the statement itself awaits a parameter. An emulated change
    // waits in its child statement, and a native one has no child: the null sender then stands for
    // a column, `pendingColumn`.
    BaseStatement* const sender = operation.waitsForData ? operation.child.get() : &statement;
    const SQLUSMALLINT number = sender != nullptr ? sender->execution.needDataParameter : operation.pendingColumn;
    // The constructor takes a record from both descriptors, so the number must lie within both
    // counts.
    const bool isBound = sender != nullptr ? number <= sender->apd().count() && number <= sender->ipd().count()
                                           : number <= statement.ard().count() && number <= statement.ird().count();
    if (!isBound) {
        ignoreOutcome(fail(Error::CountFieldIncorrect, ParamsMessage::NotBound, number));
        return std::nullopt;
    }
    return AwaitedValue(statement, sender, number);
}

AwaitedValue::AwaitedValue(BaseStatement& statement, BaseStatement* sender, SQLUSMALLINT number)
    : statement_(statement), sender_(sender), number_(number),
      binding_((sender != nullptr ? sender->apd() : statement.ard()).record(number)),
      record_(describingRecord(statement, sender, number)) {}

SQLSMALLINT AwaitedValue::cType() const {
    // SQL_C_DEFAULT is resolved by the SQL type of the parameter or column.
    if (binding_.type != SQL_C_DEFAULT) {
        return binding_.type;
    }
    return defaultCTypeForSqlType(record_.type, statement_.connection().driver.wideAsCharacter);
}

SQLPOINTER AwaitedValue::begin() {
    record_.putLength = 0;
    record_.putData.clear();
    const bool addsOffset = isColumn() && statement_.connection().has(Workaround2::BindOffsetInParamToken);
    return addsOffset ? binding_.element(0).data : binding_.dataPtr;
}

bool AwaitedValue::goesInPieces() const {
    // All other values, those of columns included, are gathered or sent whole.
    return !isColumn() && statement_.connection().driver.takesLongDataInPieces && isLongType(record_.type);
}

SQLLEN AwaitedValue::capacity() const {
    const SQLSMALLINT type = record_.type;
    const bool withGraphic = statement_.connection().driver.supportsGraphicTypes;
    // Binary data sent as characters takes two hex digits for each byte: a column of 10 bytes has
    // room for 20 one-byte characters.
    const std::size_t unitsPerElement = isBinaryType(type) && cType() != SQL_C_BINARY ? hexDigitsPerByte : 1;
    if (isLongType(type) || (type == sqlLongVarGraphic && withGraphic)) {
        return saturatedProduct(record_.longDataLimit, unitsPerElement);
    }
    const SQLLEN size = isSizedStringType(type, withGraphic) ? record_.length : scalarTextCapacity;
    return saturatedProduct(size, unitsPerElement * largestCharacterSizeOfCType(statement_, cType()));
}

Status AwaitedValue::put(const void* data, SQLLEN length) {
    // NULL must be the only piece: it can neither follow data nor be followed by any.
    if (hasBegun() && (record_.putLength == SQL_NULL_DATA || length == SQL_NULL_DATA)) {
        return fail(Error::ConcatenateNull);
    }
    return isVariableLengthCType(cType()) ? putPiece(data, length) : putFixedSize(data, length);
}

Status AwaitedValue::putFixedSize(const void* data, SQLLEN length) {
    // A value of fixed size comes in a single call, so a second one is refused.
    if (hasBegun()) {
        return fail(Error::NumericOutOfRange);
    }
    RETURN_IF_FAILED(checkDefaultParameter(statement_.connection(), length));
    RETURN_IF_FAILED(resolveInputLength(statement_.connection(), number_, cType(), data, length));
    if (!isColumn()) {
        // A parameter leaves at once, which is why `finish` sends nothing for fixed sizes; a
        // column's value is kept for the change of its row.
        RETURN_IF_FAILED(send(data, length, SendMode::WholeValue));
    } else if (length == SQL_DEFAULT_PARAM) {
        return fail(Error::InvalidDefaultParameter, ParamsMessage::DefaultNotSupported);
    } else {
        keep(data, length);
    }
    record_.putLength = length;
    return Status::Ok;
}

Status AwaitedValue::putPiece(const void* data, SQLLEN length) {
    const BaseConnection& connection = statement_.connection();
    if (length == SQL_DEFAULT_PARAM) {
        return fail(Error::InvalidStringLength, ParamsMessage::InvalidLength, number_);
    }
    if (length == 0) {
        data = &noData;
    }
    // Comes before the comparison with the room, which needs a length in bytes and not a mark such
    // as SQL_NTS.
    RETURN_IF_FAILED(resolveInputLength(connection, number_, cType(), data, length));

    // The room is what earlier pieces have left. With a capacity of 20 and 15 bytes received, a
    // piece of 8 is either refused or, for ODBC 2 applications, cut to 5 with a warning.
    if (const SQLLEN room = std::max<SQLLEN>(capacity() - record_.putLength, 0); length > room) {
        if (!connection.isOdbc2() || connection.session.needsLongDataLength) {
            return failTooLong();
        }
        warn(Error::DataTruncated);
        length = room;
    }
    if (goesInPieces()) {
        RETURN_IF_FAILED(send(data, length, hasBegun() ? SendMode::NextPiece : SendMode::FirstPiece));
    } else {
        keep(data, length);
    }
    // A NULL adds SQL_NULL_DATA, which is -1, to 0 and so leaves exactly the mark that `put` and
    // `keptValue` test for.
    record_.putLength += length;
    return Status::Ok;
}

Status AwaitedValue::failTooLong() const {
    const auto optionLimit = static_cast<SQLLEN>(statement_.connection().options.defaultLongDataBuffLen);
    // A parameter that DefaultLongDataBuffLen holds back is told so, with the limit, since raising it is the cure.
    if (!isColumn() && isLongType(record_.type) && record_.longDataLimit == optionLimit) {
        return fail(Error::StringRightTruncated, ParamsMessage::LongerThanLongDataLimit, number_, optionLimit);
    }
    return fail(Error::StringRightTruncated);
}

void AwaitedValue::keep(const void* data, SQLLEN length) {
    // NULL and empty pieces add no bytes; `putLength` alone tells the two apart.
    if (length > 0) {
        const ByteView piece = bytesOf(data, static_cast<std::size_t>(length));
        record_.putData.insert(record_.putData.end(), piece.begin(), piece.end());
    }
}

std::optional<ByteView> AwaitedValue::keptValue() const {
    if (record_.putLength == SQL_NULL_DATA) {
        return std::nullopt;
    }
    // The view points into the record and holds only until `putData` changes. An empty value gets
    // a pointer that is not null, so it stays distinct from NULL.
    return record_.putData.empty() ? bytesOf(&noData, 0) : ByteView(record_.putData);
}

// Needs a sender, so it applies to parameters only.
Status AwaitedValue::finish() {
    if (isVariableLengthCType(cType())) {
        if (goesInPieces()) {
            RETURN_IF_FAILED(send(nullptr, 0, SendMode::EndOfValue));
        } else {
            // For NULL this passes a null pointer along with SQL_NULL_DATA as the length.
            RETURN_IF_FAILED(send(keptValue().value_or(ByteView()).data(), record_.putLength, SendMode::WholeValue));
        }
    }
    if (!statement_.connection().has(Workaround::AllowRebinding)) {
        recordDescription(*sender_, sender_->ipd().record(number_));
    }
    return Status::Ok;
}

Status AwaitedValue::send(const void* data, SQLLEN length, SendMode mode) {
    // The driver does not count a return value as a parameter: with one, parameter 3 is its number
    // 2, and parameter 1 becomes 0 and is not sent.
    const auto driverNumber = static_cast<SQLUSMALLINT>(number_ - (sender_->prepared.hasReturnValue ? 1 : 0));
    if (driverNumber != 0 && failed(sender_->sendParameters(driverNumber, data, length, mode))) {
        appendTextToLastError(ParamsMessage::WhileSendingParameter) << number_;
        return Status::Failed;
    }
    return Status::Ok;
}

SQLRETURN BaseStatement::sqlPutData(SQLPOINTER data, SQLLEN lengthOrIndicator) {
    return runApi(SQL_API_SQLPUTDATA, [&] {
        if (state_ != StatementState::MustPutData && state_ != StatementState::CanPutData) {
            return fail(Error::FunctionSequence);
        }
        errors().setRowNumberSource(&execution.setIndex);
        std::optional<AwaitedValue> value = AwaitedValue::of(*this);
        if (!value || failed(value->put(data, lengthOrIndicator))) {
            return Status::Failed;
        }
        // Reached only when the piece was taken; after a failure the state stays as it was.
        setState(StatementState::CanPutData);
        return Status::Ok;
    });
}

} // namespace vantorel
