/*
 * Moves the application's bound values to the driver, reading each through `readParameter`. The
 * set that is read is the shared `execution.setIndex`, so whoever walks over the sets has to move
 * it there. `sendParameterSet` reads and sends the markers of one set, and can go on after a
 * parameter whose data has arrived. `sendWholeArrays` first reads a marker's values in all sets
 * that are not ignored and then announces its array. If one of them comes at execution, it takes
 * the announcements back.
 */
#include "framework/execute/parameter_sender.h"

#include "framework/convert/data_types.h"
#include "framework/params/bound_value.h"
#include "framework/params/messages.h"
#include "framework/params/validation.h"
#include "support/base/scope_exit.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

/// The room for a number or a date that is sent as a long value.
constexpr SQLLEN scalarAsLongLength = 100;

// The result becomes `longDataLimit`, where 0 stands for a type that is not long.
SQLLEN longLengthToSend(const BaseAXDRecord& binding, const BaseIPDRecord& parameter, SQLLEN length) {
    if (!isLongType(parameter.type)) {
        return 0;
    }
    switch (parameter.effectiveParameterType) {
    case SQL_PARAM_OUTPUT:
        // A pure output has no input length to go by, so the whole buffer counts.
        return binding.octetLength;
    case SQL_PARAM_INPUT_OUTPUT:
        // With a buffer of 4000 bytes and a value of 120, the result is 120.
        return std::min(binding.octetLength, length);
    default:
        return isVariableLengthCType(binding.type) ? length : scalarAsLongLength;
    }
}

/// Without a buffer length the elements of an array have no addresses.
Status checkArrayHasBufferLength(const BaseStatement& statement, SQLUSMALLINT number) {
    const BaseAXDRecord& binding = statement.apd().record(number);
    // A single set needs no step between elements, and a null data pointer has no elements to step
    // over.
    if (statement.apd().arraySize > 1 && binding.octetLength == inputOnlyBufferLength && binding.dataPtr != nullptr) {
        return fail(Error::CountFieldIncorrect, ParamsMessage::ArrayWithoutBufferLength, number);
    }
    return Status::Ok;
}

/// The bytes of the C type's pieces that a long value of the parameter's length may take: a column size of a
/// character type counts characters, an announced length counts bytes.
std::size_t lengthInBytes(BaseStatement& statement, SQLUSMALLINT number, bool announced) {
    const BaseIPDRecord& parameter = statement.ipd().record(number);
    const auto length = static_cast<std::size_t>(std::max<SQLLEN>(parameter.length, 0));
    if (announced || !isCharacterType(parameter.type)) {
        return length;
    }
    SQLSMALLINT cType = statement.apd().record(number).type;
    // The character size below depends on a concrete C type, so the default is resolved first.
    if (cType == SQL_C_DEFAULT) {
        cType = defaultCTypeForSqlType(parameter.type, statement.connection().driver.wideAsCharacter);
    }
    std::size_t bytes = 0;
    const std::size_t largest = largestCharacterSizeOfCType(statement, cType);
    // 10 characters of at most 4 bytes give 40. A product that does not fit becomes the largest
    // number, so that it acts as no limit instead of wrapping to a small one.
    return __builtin_mul_overflow(length, largest, &bytes) ? std::numeric_limits<std::size_t>::max() : bytes;
}

// Settles how much long data the parameter may take, then puts the statement into the state in
// which it waits for that data. `mark` is the length that the application bound, either
// SQL_DATA_AT_EXEC or one that carries a length.
void awaitData(BaseStatement& statement, SQLUSMALLINT number, SQLLEN mark) {
    const BaseConnection& connection = statement.connection();
    BaseIPDRecord& parameter = statement.ipd().record(number);
    if (isLongType(parameter.type) || parameter.type == sqlLongVarGraphic) {
        const bool keepsLength = connection.driver.keepsDataAtExecLength || connection.session.needsLongDataLength;
        const bool announced = keepsLength && mark != SQL_DATA_AT_EXEC &&
                               statement.apd().record(number).octetLength != inputOnlyBufferLength;
        if (announced) {
            // The offset is -100, so a mark of -600 announces 500 bytes. SQL_DATA_AT_EXEC itself
            // carries no length and was excluded above. The assignment has to precede
            // `lengthInBytes`, which reads this field.
            parameter.length = SQL_LEN_DATA_AT_EXEC_OFFSET - mark;
        }
        // A driver that streams such values to the server holds them to their length alone.
        const bool isUnlimited =
            connection.driver.unlimitedLongDataLength && statement.runningFunction() != BaseStatement::noFunction;
        const std::size_t length = lengthInBytes(statement, number, announced);
        const std::size_t limit = isUnlimited ? length : std::min(length, connection.options.defaultLongDataBuffLen);
        // `lengthInBytes` may return the largest unsigned number, which would turn negative in an
        // SQLLEN.
        parameter.longDataLimit = static_cast<SQLLEN>(std::min<std::size_t>(limit, std::numeric_limits<SQLLEN>::max()));
    }
    // This is the application's number of the marker, not the one that `send` derives for the
    // driver.
    statement.execution.needDataParameter = number;
    statement.setState(StatementState::NeedData);
}

Status send(BaseStatement& statement, SQLUSMALLINT number, const ParameterValue& value, SendMode mode) {
    // The driver does not count the marker of a return value. With one, the application's marker 3
    // is the driver's 2, and marker 1 becomes 0, for which nothing is sent.
    const auto driverNumber = static_cast<SQLUSMALLINT>(number - (statement.prepared.hasReturnValue ? 1 : 0));
    if (driverNumber == 0) {
        return Status::Ok;
    }
    const ErrorMark mark;
    const Status status = statement.sendParameters(driverNumber, value.data, value.length, mode);
    // The errors since the mark get the number that the application knows, not the driver's.
    statement.tagParameterErrors(mark, number);
    return status;
}

/// Leaves the statement at its first set, from which a driver reads the arrays.
Status checkArray(BaseStatement& statement, SQLUSMALLINT number) {
    // A reference to the shared index, because `readParameter` takes its set from there.
    std::size_t& set = statement.execution.setIndex;
    // Runs on the failing paths too, so no later step starts in the middle of the arrays.
    const ScopeExit rewind([&set] { set = 0; });
    for (set = 0; set < statement.apd().arraySize; ++set) {
        reportSetProcessed(statement, set);
        if (isSetIgnored(statement, set)) {
            continue;
        }
        ParameterValue value;
        RETURN_IF_FAILED(readParameter(statement, number, value));
        if (value.comesAtExecution) {
            statement.execution.arrayHasDataAtExec = true;
            // One such value is enough to give up the arrays, so the other sets need no reading.
            break;
        }
    }
    return Status::Ok;
}

} // namespace

// Goes on after a failure so that every faulty marker gets its own error. The status returned is
// that of the last one.
Status checkMarkersAreBound(const BaseStatement& statement) {
    const BaseAXD& apd = statement.apd();
    const BaseIPD& ipd = statement.ipd();
    Status status = Status::Ok;
    // The counter is wider than a marker number, since a 16-bit one could never pass a count of
    // 65535.
    for (std::size_t number = 1; number <= statement.prepared.markerCount; ++number) {
        if (number > apd.count() || number > ipd.count()) {
            status = fail(Error::CountFieldIncorrect, ParamsMessage::NotBound, number);
        } else if (!ipd.record(number).hasType()) {
            status = fail(Error::InconsistentDescriptor);
        } else if (apd.record(number).dataPtr == nullptr && apd.record(number).octetLengthPtr == nullptr &&
                   ipd.record(number).parameterType != SQL_PARAM_OUTPUT) {
            status = fail(Error::CountFieldIncorrect, ParamsMessage::NotBound, number);
        }
    }
    return status;
}

bool isSetIgnored(const BaseStatement& statement, std::size_t set) {
    // The array is optional, and without it no set is ignored.
    const SQLUSMALLINT* const operations = statement.apd().arrayStatusPtr;
    return operations != nullptr && operations[set] == SQL_PARAM_IGNORE;
}

void reportSetProcessed(const BaseStatement& statement, std::size_t set) {
    if (SQLULEN* const processed = statement.ipd().rowsProcessedPtr) {
        *processed = set + 1;
    }
}

// Fills `value` from the element of the current set. A value that comes at execution returns early
// with the application's mark as its length and without a new `longDataLimit`, which `awaitData`
// then sets.
Status readParameter(BaseStatement& statement, SQLUSMALLINT number, ParameterValue& value) {
    BaseAXDRecord& binding = statement.apd().record(number);
    BaseIPDRecord& parameter = statement.ipd().record(number);
    const std::size_t set = statement.execution.setIndex;
    BoundElement element = binding.element(set);
    value.length = element.inputLength();
    RETURN_IF_FAILED(checkDefaultParameter(statement.connection(), value.length));

    // The application may have changed or exchanged its descriptor since the validation resolved the C type.
    if ((!parameter.validated || binding.type == SQL_C_DEFAULT) && value.length != SQL_DEFAULT_PARAM) {
        RETURN_IF_FAILED(validateParamBinding(statement, number, binding, parameter, ValidationTime::AtExecution));
        // The element was taken before the validation, which has the binding in its hands, so it
        // is taken again.
        element = binding.element(set);
    }
    RETURN_IF_FAILED(checkArrayHasBufferLength(statement, number));

    value.data = element.data;
    // A pure output skips this: its length is no input, and it cannot come at execution.
    if (parameter.effectiveParameterType != SQL_PARAM_OUTPUT) {
        value.comesAtExecution = isDataAtExecution(value.length);
        if (value.comesAtExecution) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(resolveInputLength(statement.connection(), number, binding.type, value.data, value.length));
    }
    // Comes after the length has been resolved, since an input's limit can be that length.
    parameter.longDataLimit = longLengthToSend(binding, parameter, value.length);
    return Status::Ok;
}

// `afterParameter` is 0 for a new set, or the number of the parameter whose data has just been
// completed. `needsData` is set but never cleared here, so the caller has to start it as false.
Status sendParameterSet(BaseStatement& statement, SQLUSMALLINT afterParameter, bool& needsData) {
    for (SQLUSMALLINT number = afterParameter; number < statement.prepared.markerCount;) {
        // Counting up inside the loop keeps the 16-bit number from wrapping when there are 65535
        // markers.
        ++number;
        ParameterValue value;
        RETURN_IF_FAILED(readParameter(statement, number, value));
        if (value.comesAtExecution) {
            awaitData(statement, number, value.length);
            needsData = true;
            return Status::Ok;
        }
        RETURN_IF_FAILED(send(statement, number, value, SendMode::WholeValue));
        RETURN_IF_FAILED(checkDescriptionUnchanged(statement, number, statement.ipd().record(number)));
    }
    return Status::Ok;
}

Status sendWholeArrays(BaseStatement& statement) {
    for (SQLUSMALLINT number = 0; number < statement.prepared.markerCount;) {
        ++number;
        RETURN_IF_FAILED(checkArray(statement, number));
        if (statement.execution.arrayHasDataAtExec) {
            // Markers before this one may have been announced already. The result can be Ok
            // although nothing is bound any more, so the caller has to look at
            // `arrayHasDataAtExec`.
            return statement.resetParameters(false);
        }
        RETURN_IF_FAILED(checkDescriptionUnchanged(statement, number, statement.ipd().record(number)));
        // The empty value is intended: in this mode the driver takes the data from the bound
        // arrays.
        RETURN_IF_FAILED(send(statement, number, {}, SendMode::BoundArray));
    }
    return Status::Ok;
}

} // namespace vantorel
