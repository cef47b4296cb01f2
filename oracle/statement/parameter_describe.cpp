// What the statement tells of its parameters: their description for SQLDescribeParam, the SQL types it binds, and
// the columns of the target table that an INSERT's or UPDATE's parameters go to.

#include "framework/descriptor/type_properties.h"
#include "framework/diag/errors.h"
#include "oracle/statement/parameter_types.h"
#include "oracle/statement/statement.h"

#include <charconv>

namespace vantorel {
namespace {

// Builds a parameter description in layers: describeParameters starts from a generic default and
// replaces it when something better can be learned. For a call escape the better source is the
// chosen overload of the described procedure. For an INSERT or UPDATE it is the target table,
// whose columns analyseTargetColumns reads through a probe cursor and records in the parser by
// argument. That analysis also leaves longColumnParam, lobColumnParam, xmlColumnParam and the
// types of deferredLobParams on the statement. A lookup that finds nothing usually leaves the
// default standing instead of failing the request.
constexpr SQLULEN defaultDescribedSize = 999;
constexpr SQLULEN longDescribedSize = 2147483647;
constexpr SQLULEN zonedTimestampSize = 36;
/// The decimal digits that a type without any reports.
constexpr SQLSMALLINT noDigits = 32767;

void describeByDefault(const Or8Statement& statement, std::size_t markerNumber, ParameterDescription& description) {
    const OracleArgEntry* entry = statement.parser.markerEntry(markerNumber);
    // A marker without a parser entry counts as an ordinary one, so callers can return early with
    // a usable description.
    const bool inXmlConstructor = entry != nullptr && entry->inXmlType;
    description.type = inXmlConstructor ? SQLSMALLINT{SQL_LONGVARCHAR} : SQLSMALLINT{SQL_VARCHAR};
    description.size = inXmlConstructor ? longDescribedSize : defaultDescribedSize;
    description.decimalDigits = 0;
    description.nullable = SQL_NULLABLE;
}

/// The description of a value of an Oracle type with its size and scale; false when the type has no SQL type.
bool describeOracleType(const Or8Statement& statement, OracleType type, std::int16_t scale, std::int64_t precision,
                        std::uint32_t length, bool national, bool timestampDigitsFromPrecision,
                        ParameterDescription& description) {
    const SQLSMALLINT sqlType = sqlTypeForOracleType(statement, type, scale, precision, national);
    if (sqlType == 0) {
        return false;
    }
    description.type = sqlType;
    // The zoned type has a fixed size and no digits, so it returns before the general size and
    // digit rules apply.
    if (type == OracleType::TimestampTz) {
        description.decimalDigits = 0;
        description.size = zonedTimestampSize;
        return true;
    }
    // ODBC 2 and ODBC 3 use different codes for a timestamp, and either may come back from the
    // type mapping.
    const bool isTimestamp = sqlType == SQL_TYPE_TIMESTAMP || sqlType == SQL_TIMESTAMP;
    const auto digitsSource = static_cast<SQLSMALLINT>(isTimestamp && timestampDigitsFromPrecision ? precision : scale);
    // A type without decimal digits reports none as 0.
    SQLSMALLINT digits = decimalDigitsForType(sqlType, digitsSource).value_or(0);
    // The marker value must be gone before the size is computed, because columnSizeForSqlType is
    // given the digits too.
    if (digits == noDigits) {
        digits = 0;
    }
    // A negative precision is raised to 0 first, since the cast to an unsigned size would turn it
    // into a huge number.
    description.size = columnSizeForSqlType(statement, sqlType,
                                            static_cast<SQLULEN>(std::max<std::int64_t>(precision, 0)), length, digits);
    description.decimalDigits = digits;
    return true;
}

/// The parameter number that marker `marker` of the text stands for; 0 for a literal's marker or none.
SQLUSMALLINT parameterOfMarker(const Or8Statement& statement, std::size_t marker) {
    const SQLUSMALLINT count = statement.getParamCount();
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        if (statement.binder.bindPositionOf(number) == marker) {
            return number;
        }
    }
    return 0;
}

} // namespace

Status Or8Statement::isParamTypeSupported(SQLUSMALLINT /*number*/, const ParameterBinding& binding) {
    if (!bindsSqlType(*this, binding.sqlType)) {
        return fail(Error::NotImplemented);
    }
    return Status::Ok;
}

// Returns Ok with the default when the table cannot be analysed, the argument has no recorded type
// or the type has no SQL equivalent.
Status Or8Statement::describeParameters(SQLUSMALLINT number, ParameterDescription& description) {
    describeByDefault(*this, number, description);
    if (prepared.callKind != CallEscapeKind::None) {
        return describeCallParameter(number, description);
    }
    if (kind != OracleStatementKind::Insert && kind != OracleStatementKind::Update) {
        return Status::Ok;
    }
    if (!parser.objectName().empty() && !longColumnParam && failed(analyseTargetColumns())) {
        return Status::Ok;
    }
    // Literals can hold markers as well, so a parameter's position in the text may differ from its
    // number.
    const std::size_t marker = binder.bindPositionOf(number);
    OracleArgTypeInfo target;
    if (failed(parser.getArgTypeInfo(marker, target))) {
        return Status::Ok;
    }
    ParameterDescription found = description;
    // The recorded length serves as both precision and length, because analyseTargetColumn has
    // already merged the two into one size. Timestamp digits come from the scale here.
    if (!describeOracleType(*this, target.oracleType, target.scale, target.length, target.length, target.national,
                            false, found)) {
        return Status::Ok;
    }
    found.nullable = target.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
    description = found;
    return Status::Ok;
}

Status Or8Statement::describeCallParameter(SQLUSMALLINT number, ParameterDescription& description) {
    // A call that cannot be described, or whose overload cannot be told, has the default description.
    const auto withoutDescription = [] {
        if (ZoErrorKeeper::getLastError() != nullptr) {
            ZoErrorKeeper::clearLastError();
        }
        return Status::Ok;
    };
    if (!call.description && failed(describeProcedureCall(nullptr))) {
        return withoutDescription();
    }
    if (!call.description) {
        return Status::Ok;
    }
    if (!call.description->isOverloadChosen()) {
        if (failed(chooseProcedureOverload(true))) {
            return withoutDescription();
        }
        // Unlike the lookups above, a failure here goes back to the caller.
        RETURN_IF_FAILED(addRefCursorArguments());
    }
    if (!call.description->isOverloadChosen()) {
        return Status::Ok;
    }
    const std::span<const ProcedureArgument> selected = call.description->selected();
    const bool returnsCursor = !selected.empty() && selected.front().name.empty() && selected.front().isRefCursor();
    const bool isFunction = call.description->isFunction;
    // n becomes the position among the arguments that are not ref cursors. With a return marker on
    // a procedure, parameter 1 has no argument and parameter 2 becomes n = 1. A function called
    // without a return marker still lists its return value first, so parameter 1 becomes n = 2. A
    // returned cursor is skipped by the loop below, so only its marker, if present, is taken off.
    std::size_t n = number;
    if (!returnsCursor) {
        if (parser.hasReturnMarker && !isFunction) {
            if (n == 1) {
                return Status::Ok;
            }
            --n;
        } else if (!parser.hasReturnMarker && isFunction) {
            ++n;
        }
    } else if (parser.hasReturnMarker) {
        if (n == 1) {
            return Status::Ok;
        }
        --n;
    }
    for (const ProcedureArgument& argument : selected) {
        // The order of the test matters: a ref cursor does not use up a count. With n = 2 and the
        // arguments number, cursor, text, the number lowers n to 1, the cursor is passed over and
        // the text is described.
        if (argument.isRefCursor() || --n != 0) {
            continue;
        }
        ParameterDescription found = description;
        if (describeOracleType(*this, argument.oracleType, argument.scale, argument.precision, argument.dataLength,
                               argument.charsetForm == 2, true, found)) {
            found.nullable = SQL_NULLABLE;
            description = found;
        }
        return Status::Ok;
    }
    return Status::Ok;
}

Status Or8Statement::analyseTargetColumns() {
    longColumnParam = 0;
    lobColumnParam = false;
    xmlColumnParam = false;
    std::unique_ptr<TTCStmt> probe;
    // Frees the probe cursor if it was opened and clears the diagnostic, so a failed analysis
    // leaves no error behind for the application.
    const auto failure = [&] {
        if (probe) {
            ignoreOutcome(freeTtcCursor(probe));
        }
        ZoErrorKeeper::clearLastError();
        return Status::Failed;
    };
    // The map needs room for the deferred literals too, as they have markers beside the real
    // parameters.
    parser.resetMarkerMap(std::size_t{getParamCount()} + deferredLobParams.size());
    if (failed(parser.populateArgList())) {
        return failure();
    }
    if (parser.objectName().empty()) {
        return Status::Failed;
    }
    if (failed(newTtcCursor(probe))) {
        return failure();
    }
    // Selecting every column gives them in table order, which is what an INSERT without a column
    // list relies on for matching by position.
    std::u16string query = u"SELECT * FROM ";
    query += parser.objectName();
    if (checkTtcResult(probe->setSqlText(query, false)) != 0) {
        return failure();
    }
    const std::int32_t count = probe->getColumnCount(DescribeMode::CacheThenServer);
    if (count < 0 || probe->describeInfo == nullptr) {
        if (count < 0) {
            ignoreOutcome(oracle_->reportTtcErrors());
        }
        return failure();
    }
    const TTCDescribeInfo& columns = *probe->describeInfo;
    for (std::size_t column = 1; column <= columns.size(); ++column) {
        bool stop = false;
        if (failed(analyseTargetColumn(*columns[column - 1], column, stop))) {
            return failure();
        }
        if (stop) {
            break;
        }
    }
    ignoreOutcome(freeTtcCursor(probe));
    return Status::Ok;
}

Status Or8Statement::analyseTargetColumn(const TTCDesc& column, std::size_t number, bool& stop) {
    const OracleType type = column.oracleType;
    const bool isLob = type == OracleType::Clob || type == OracleType::Blob;
    const bool isXml = type == OracleType::Object;
    const bool isLong = type == OracleType::LongRaw || type == OracleType::Long;
    // With enableDescribeParam off, only LOB, object and long columns are examined, so other
    // columns get no type recorded here.
    if (!ora().enableDescribeParam && !isLob && !isXml && !isLong) {
        return Status::Ok;
    }
    if (column.name.empty()) {
        return fail(Error::General);
    }
    std::size_t argument = number;
    // Named columns are matched by name, and 0 means the statement does not mention this one.
    // Otherwise the position decides: column 5 of an INSERT with three values has no argument.
    if (parser.namesColumns) {
        argument = parser.findColumnArg(column.name);
        if (argument == 0) {
            return Status::Ok;
        }
    } else if (argument > parser.argCount()) {
        return Status::Ok;
    } else {
        RETURN_IF_FAILED(parser.setColumnName(argument, column.name));
    }
    if (!parser.isMarkerArg(argument)) {
        return Status::Ok;
    }
    const std::u16string_view marker = parser.getArgMarker(argument);
    if (marker.size() < 2) {
        return fail(Error::General);
    }
    if (isLob) {
        RETURN_IF_FAILED(parser.setOracleLob(argument));
    } else if (isXml) {
        RETURN_IF_FAILED(
            parser.setOracleXML(argument, std::span<const std::byte>(column.typeId.data(), column.typeIdLength)));
    }
    const bool characters = type == OracleType::Char || type == OracleType::Varchar2;
    // A character column with maxChars 20, maxLength 80 and precision 0 gives 20 when sizes count
    // characters, otherwise 80. A NUMBER keeps its precision even when that is 0, and does not
    // fall back to its byte length.
    const std::uint32_t size = characters && conversionSettings().columnSizeAsCharacter ? column.maxChars
                               : column.precision != 0 || type == OracleType::Number    ? column.precision
                                                                                        : column.maxLength;
    if (parser.setArgTypeInfo(argument, {type, size, column.scale, column.nullable != 0, column.charsetForm == 2}) ==
        nullptr) {
        return fail(Error::General);
    }
    // The digits start after a prefix of two characters and end at the first other character, so
    // digits 1 and 2 give 1, then 12. A result of 0 means that the marker has no number.
    std::size_t markerNumber = 0;
    for (const char16_t digit : marker.substr(2)) {
        if (digit < u'0' || digit > u'9') {
            break;
        }
        markerNumber = markerNumber * 10 + static_cast<std::size_t>(digit - u'0');
    }
    if (markerNumber == 0) {
        return Status::Ok;
    }
    SQLUSMALLINT parameter = parameterOfMarker(*this, markerNumber);
    if (parameter == 0) {
        DeferredLobParam* literal = nullptr;
        for (DeferredLobParam& entry : deferredLobParams) {
            if (entry.paramNumber == markerNumber) {
                literal = &entry;
            }
        }
        if (literal == nullptr) {
            // The marker belongs to neither a parameter nor a deferred literal, so the walk over
            // the columns ends early, yet the analysis still succeeds with what it has gathered.
            stop = true;
            return Status::Ok;
        }
        literal->oracleType = type;
        literal->charsetForm = column.charsetForm;
        parameter = 0;
    }
    // A literal that feeds a LONG column leaves longColumnParam at 0, while the LOB and XML flags
    // are set for literals as well as parameters.
    if (isLong && parameter != 0) {
        longColumnParam = parameter;
    } else if (isLob) {
        lobColumnParam = true;
    } else if (isXml) {
        xmlColumnParam = true;
    }
    return Status::Ok;
}

} // namespace vantorel
