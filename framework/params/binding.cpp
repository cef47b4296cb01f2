// SQLBindParameter, which writes a parameter's record in the APD and its record in the IPD.

#include "framework/convert/data_types.h"
#include "framework/descriptor/type_properties.h"
#include "framework/params/bound_value.h"
#include "framework/params/validation.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

struct SizeAndScale {
    SQLLEN size = 0;
    SQLSMALLINT scale = 0;
};

// What the workarounds put in the place of an application's sizes.
constexpr SizeAndScale wideDecimal{40, 20};
constexpr SizeAndScale defaultDecimal{15, 0};
constexpr SizeAndScale timestampWithoutFraction{19, 0};
constexpr SQLLEN longestTimestamp = 29;
constexpr SQLLEN sizeForZero = 256;
constexpr SQLLEN sizeForMinusOne = 2000;

template <typename Field>
Field clampTo(SQLLEN value) {
    return static_cast<Field>(
        std::clamp<SQLLEN>(value, std::numeric_limits<Field>::min(), std::numeric_limits<Field>::max()));
}

SizeAndScale decimalSize(const BaseConnection& connection, SizeAndScale given) {
    if (connection.has(Workaround::WideDecimalParameters)) {
        return wideDecimal;
    }
    return given.size == 0 && connection.has(Workaround::DefaultSizeForZero) ? defaultDecimal : given;
}

SizeAndScale timestampSize(const BaseConnection& connection, SizeAndScale given) {
    if (!connection.has(Workaround2::TimestampSizeFromTypeTable)) {
        return given;
    }
    for (const TypeTableRow& row : connection.driver.typeTable) {
        if (odbc3TypeOf(row.sqlType) == SQL_TYPE_TIMESTAMP && row.columnSize <= longestTimestamp) {
            return {row.columnSize, row.maximumScale};
        }
    }
    return timestampWithoutFraction;
}

SQLLEN stringSize(const BaseConnection& connection, SQLLEN given) {
    if (given == 0 && connection.has(Workaround::DefaultSizeForZero)) {
        return sizeForZero;
    }
    return given == -1 && connection.has(Workaround::SizeFromData) ? sizeForMinusOne : given;
}

void setSizes(const BaseConnection& connection, const ParameterBinding& given, BaseIPDRecord& parameter) {
    SizeAndScale sizes{static_cast<SQLLEN>(given.columnSize), given.decimalDigits};
    parameter.length = 0;
    switch (given.sqlType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        sizes = decimalSize(connection, sizes);
        break;
    case SQL_TYPE_TIMESTAMP:
        sizes = timestampSize(connection, sizes);
        break;
    case SQL_TYPE_TIME:
        break;
    default:
        if (isSizedStringType(given.sqlType, connection.driver.supportsGraphicTypes)) {
            sizes.size = stringSize(connection, sizes.size);
        }
        parameter.length = parameter.boundColumnSize = sizes.size;
    }
    parameter.setPrecision(clampTo<SQLSMALLINT>(sizes.size));
    parameter.setScale(sizes.scale);
}

void setParamRecords(const BaseConnection& connection, const ParameterBinding& given, bool boundAsInput,
                     BaseAXDRecord& binding, BaseIPDRecord& parameter) {
    parameter.setType(given.sqlType);
    parameter.intervalCode = intervalCodeForType(given.sqlType);
    if (intervalCodeOfSqlType(given.sqlType) != 0) {
        const auto beyondLeadingField = intervalSizeBeyondLeadingField(given.sqlType, given.decimalDigits);
        parameter.intervalPrecision =
            static_cast<SQLINTEGER>(given.columnSize - static_cast<SQLULEN>(beyondLeadingField));
    }
    setSizes(connection, given, parameter);
    parameter.parameterType = given.direction;
    parameter.boundAsInput = boundAsInput;
    parameter.effectiveParameterType = boundAsInput ? SQLSMALLINT{SQL_PARAM_INPUT} : given.direction;
    parameter.validated = false;

    binding.setType(given.cType);
    binding.intervalCode = intervalCodeForType(given.cType);
    binding.dataPtr = given.value;
    binding.octetLengthPtr = binding.indicatorPtr = given.lengthOrIndicator;
    binding.octetLength = given.bufferLength;
    binding.precision = static_cast<SQLSMALLINT>(given.bufferLength);
    binding.scale = given.decimalDigits;
    binding.hasNumericLayout = false;
}

bool lacksOutputBuffer(const ParameterBinding& given) {
    const SQLSMALLINT cType =
        given.cType == SQL_C_DEFAULT ? defaultCTypeForSqlType(odbc3TypeOf(given.sqlType), false) : given.cType;
    return returnsValue(given.direction) && given.bufferLength > 0 && given.value == nullptr &&
           isVariableLengthCType(cType);
}

Status bindParameter(BaseStatement& statement, SQLUSMALLINT number, ParameterBinding given) {
    const BaseConnection& connection = statement.connection();
    const DriverProperties& driver = connection.driver;
    if (number == 0) {
        return fail(Error::InvalidDescriptorIndex);
    }
    if (lacksOutputBuffer(given)) {
        return fail(Error::InvalidNullPointer);
    }
    if (given.bufferLength == inputOnlyBufferLength) {
        given.direction = SQL_PARAM_INPUT;
    }
    const bool isReturnValue = number == 1 && driver.acceptsReturnValueParam;
    if (given.direction == SQL_PARAM_OUTPUT && !driver.supportsOutputParams && !isReturnValue) {
        return fail(Error::InvalidParameterType);
    }
    statement.apd().ensureRecord(number);
    statement.ipd().ensureRecord(number);
    if (connection.isOdbc2()) {
        given.cType = odbc3TypeOf(given.cType);
        given.sqlType = odbc3TypeOf(given.sqlType);
    }
    RETURN_IF_FAILED(statement.isParamTypeSupported(number, given));

    BaseAXDRecord& binding = statement.apd().record(number);
    BaseIPDRecord& parameter = statement.ipd().record(number);
    const bool boundAsInput = given.direction == SQL_PARAM_INPUT_OUTPUT && !driver.supportsOutputParams;
    setParamRecords(connection, given, boundAsInput, binding, parameter);
    statement.apd().onBindingChanged();
    statement.execution.hasDowngradedOutput |= boundAsInput;

    if (returnsValue(given.direction)) {
        RETURN_IF_FAILED(validateParamBinding(statement, number, binding, parameter, ValidationTime::AtBinding));
    }
    if (!statement.prepared.isFresh && connection.has(Workaround::AllowRebinding)) {
        return statement.resetParameters(false);
    }
    if (!statement.prepared.isFresh && driver.derivesReboundParameters && descriptionChanged(statement, parameter)) {
        // The driver describes the parameters anew from their bindings, so the new one is noted at its next send.
        parameter.recorded = {};
        return statement.resetParameters(false);
    }
    return Status::Ok;
}

} // namespace

SQLRETURN BaseStatement::sqlBindParameter(SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType,
                                          SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                                          SQLPOINTER value, SQLLEN bufferLength, SQLLEN* lengthOrIndicator) {
    return runApi(SQL_API_SQLBINDPARAMETER, [&] {
        return bindParameter(
            *this, number,
            {direction, cType, sqlType, columnSize, decimalDigits, value, bufferLength, lengthOrIndicator});
    });
}

} // namespace vantorel
