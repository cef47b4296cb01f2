// SQLDescribeParam. The server does not describe the markers of an ordinary statement, so the driver reads the
// text: a marker that is compared with, assigned to or inserted into a column takes the column's description, which
// a query under SET FMTONLY ON gives; the markers of a procedure call take those of the procedure's parameters, from
// the server's catalog. What cannot be inferred is described as varchar(999).

#include "framework/connection/connection.h"
#include "framework/descriptor/type_properties.h"
#include "tds/packet/packet_writer.h"
#include "tds/params/rpc_request.h"
#include "tds/statement/describe_messages.h"
#include "tds/statement/describe_rows.h"
#include "tds/statement/parameter_inference.h"
#include "tds/statement/parameter_text.h"
#include "tds/statement/statement.h"
#include "tds/types/type_table.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vantorel {
namespace {

using Kind = SqlTokenKind;

constexpr std::uint8_t catalogOdbcVersion = 3;
constexpr std::u16string_view fmtOnlyOffAlone = u" SET FMTONLY OFF";

/// The columns of the procedure-column catalog that a parameter's description takes, by ordinal.
enum class ProcedureColumn : SQLUSMALLINT {
    ColumnName = 4,
    DataType = 6,
    TypeName = 7,
    ColumnSize = 8,
    DecimalDigits = 10,
    Nullable = 12,
    CharOctetLength = 17,
    OrdinalPosition = 18,
};

SQLUSMALLINT procedureColumn(ProcedureColumn named) {
    return static_cast<SQLUSMALLINT>(named);
}

/// The row that a type of the catalog's falls back to when its name is none of the table's.
struct FallbackRow {
    SQLSMALLINT sqlType;
    TdsRow row;
};

constexpr FallbackRow fallbackRows[] = {
    {SQL_GUID, TdsRow::UniqueIdentifier},
    {SQL_WLONGVARCHAR, TdsRow::NVarCharMax},
    {SQL_WVARCHAR, TdsRow::NVarChar},
    {SQL_WCHAR, TdsRow::NChar},
    {SQL_BIT, TdsRow::Bit},
    {SQL_TINYINT, TdsRow::TinyInt},
    {SQL_BIGINT, TdsRow::BigInt},
    {SQL_LONGVARBINARY, TdsRow::VarBinaryMax},
    {SQL_VARBINARY, TdsRow::VarBinary},
    {SQL_BINARY, TdsRow::Binary},
    {SQL_LONGVARCHAR, TdsRow::VarCharMax},
    {SQL_CHAR, TdsRow::Char},
    {SQL_NUMERIC, TdsRow::Numeric},
    {SQL_DECIMAL, TdsRow::Decimal},
    {SQL_INTEGER, TdsRow::Int},
    {SQL_SMALLINT, TdsRow::SmallInt},
    // float is the server's double precision type; real would lose digits.
    {SQL_FLOAT, TdsRow::Float},
    {SQL_REAL, TdsRow::Real},
    {SQL_TYPE_DATE, TdsRow::Date},
    {SQL_TYPE_TIME, TdsRow::Time},
    // timestamp is the server's row version, a binary type; the date and time type is datetime.
    {SQL_TYPE_TIMESTAMP, TdsRow::DateTime},
};

} // namespace

const TdsTypeRow& typeInfoForSqlType(SQLSMALLINT sqlType) {
    for (const FallbackRow& fallback : fallbackRows) {
        if (fallback.sqlType == sqlType) {
            return tdsTypeRow(fallback.row);
        }
    }
    return tdsTypeRow(TdsRow::VarChar);
}

const TdsTypeRow& typeInfoForProcColumn(const TdsProcedureParameter& entry) {
    for (std::size_t index = 0; index < static_cast<std::size_t>(TdsRow::Count); ++index) {
        const TdsTypeRow& row = tdsTypeRow(static_cast<TdsRow>(index));
        if (equalsIgnoringCase(row.typeName, entry.typeName)) {
            return row;
        }
    }
    return typeInfoForSqlType(entry.dataType);
}

namespace {

/// The parts of the name of the procedure that a call names.
struct CallName {
    std::u16string catalog;
    std::u16string schema;
    std::u16string procedure;
    bool hasReturnValue = false;
};

std::u16string unquoted(std::u16string_view part) {
    if (part.size() >= 2 && (part.front() == u'[' || part.front() == u'"')) {
        const char16_t close = part.front() == u'[' ? u']' : u'"';
        std::u16string name;
        for (std::size_t index = 1; index + 1 < part.size(); ++index) {
            name += part[index];
            if (part[index] == close && part[index + 1] == close) {
                ++index;
            }
        }
        return name;
    }
    return std::u16string(part);
}

/// Reads "{[? =] call name" or "EXEC[UTE] name"; false for any other text.
bool parseCallName(std::u16string_view text, CallName& call) {
    const std::vector<SqlToken> tokens = tokenizeSql(text);
    std::size_t at = 0;
    const bool isEscape = tokens[at].kind == Kind::LeftBrace;
    if (isEscape) {
        ++at;
        if (tokens[at].kind == Kind::Marker && tokens[at + 1].kind == Kind::Comparison) {
            call.hasReturnValue = true;
            at += 2;
        }
        if (!isWord(text, tokens[at], u"CALL")) {
            return false;
        }
        ++at;
    } else if (isWord(text, tokens[at], u"EXEC") || isWord(text, tokens[at], u"EXECUTE")) {
        ++at;
        if (tokens[at].kind == Kind::Marker && tokens[at + 1].kind == Kind::Comparison) {
            call.hasReturnValue = true;
            at += 2;
        }
    } else {
        return false;
    }
    std::vector<std::u16string> parts;
    for (;;) {
        const SqlToken& part = tokens[at];
        if (part.kind != Kind::Word && part.kind != Kind::Quoted) {
            return false;
        }
        std::u16string name = unquoted(text.substr(part.start, part.end - part.start));
        ++at;
        if (tokens[at].kind == Kind::Semicolon) {
            // "p;1" names the procedure of group number 1.
            const std::size_t start = tokens[at].start;
            while (tokens[at].kind != Kind::End && tokens[at].kind != Kind::LeftParen &&
                   tokens[at].kind != Kind::RightBrace) {
                ++at;
            }
            name += text.substr(start, tokens[at - 1].end - start);
        }
        parts.push_back(std::move(name));
        if (tokens[at].kind != Kind::Other || text[tokens[at].start] != u'.' || parts.size() == 3) {
            break;
        }
        ++at;
    }
    if (isEscape && tokens[at].kind != Kind::LeftParen && tokens[at].kind != Kind::RightBrace) {
        return false;
    }
    call.procedure = parts.back();
    if (parts.size() >= 2) {
        call.schema = parts[parts.size() - 2];
    }
    if (parts.size() == 3) {
        call.catalog = parts.front();
    }
    return true;
}

std::optional<std::u16string_view> optionalText(const std::u16string& text) {
    return text.empty() ? std::nullopt : std::optional<std::u16string_view>(text);
}

} // namespace

Status SswpStatement::describeColumnsOf(std::u16string_view query, std::vector<TdsMarkerDescription>& columns) {
    columns.clear();
    InternalStatement internal = createInternalStatement();
    if (!internal) {
        return Status::Failed;
    }
    auto& inner = static_cast<SswpStatement&>(*internal);
    const ErrorMark mark;
    if (failed(inner.runBatch(query))) {
        // The batch may have stopped before its SET FMTONLY OFF, which would leave later statements doing nothing.
        if (!engine_->broken()) {
            (void)inner.closeCursor();
            (void)inner.runBatch(fmtOnlyOffAlone);
        }
        (void)inner.closeCursor();
        mark.removeSince();
        return engine_->broken() ? Status::Failed : Status::Ok;
    }
    for (SQLUSMALLINT number = 1; number <= inner.result.columnCount; ++number) {
        const SswpIRDRecord& record = inner.sswpIrd().record(number);
        TdsMarkerDescription description;
        description.sqlType = record.type;
        description.columnSize = static_cast<SQLINTEGER>(std::max<SQLLEN>(record.columnSize(), 0));
        description.decimalDigits = record.scale;
        description.nullable = record.nullable;
        description.length = static_cast<SQLINTEGER>(record.length);
        description.octetLength = static_cast<SQLINTEGER>(record.octetLength);
        description.precision = record.precision;
        description.typeRow = record.value.typeRow != nullptr ? record.value.typeRow : &tdsTypeRow(TdsRow::VarChar);
        description.identity = record.flags.autoUnique;
        columns.push_back(description);
    }
    return inner.closeCursor();
}

Status SswpStatement::describeProcedureParams() {
    TdsParameterDescriptions& state = parameterDescriptions_;
    state.procedureParameters.clear();
    state.hasReturnValue = false;
    CallName call;
    const std::u16string_view given = prepared.saved ? std::u16string_view(*prepared.saved) : params.text.given;
    if (!parseCallName(given, call)) {
        return Status::Ok;
    }
    state.hasReturnValue = call.hasReturnValue;
    InternalStatement internal = createInternalStatement();
    if (!internal) {
        return Status::Failed;
    }
    auto& inner = static_cast<SswpStatement&>(*internal);
    const std::u16string_view procedure =
        engine_->tdsVersion() >= TdsVersion::Tds73 ? u"[sys].sp_sproc_columns_100" : u"sp_sproc_columns";
    RETURN_IF_FAILED(tdsBeginRpcByName(inner, procedure));
    TdsNetWriteBuffer& writer = engine_->requestWriter();
    if (failed(tdsWriteStringParam(inner, call.procedure)) ||
        failed(tdsWriteStringParam(inner, optionalText(call.schema))) ||
        failed(tdsWriteStringParam(inner, optionalText(call.catalog))) ||
        failed(tdsWriteStringParam(inner, std::nullopt)) || failed(tdsWriteTinyIntParam(writer, catalogOdbcVersion))) {
        return inner.abandonRequest();
    }
    const ErrorMark mark;
    Status status = readProcedureParams(inner);
    if (failed(inner.closeCursor())) {
        status = Status::Failed;
    }
    if (failed(status) && !engine_->broken()) {
        // A procedure that the catalog cannot describe has no parameters to describe from.
        mark.removeSince();
        state.procedureParameters.clear();
        return Status::Ok;
    }
    return status;
}

Status SswpStatement::readProcedureParams(SswpStatement& inner) {
    bool errorNoted = false;
    RETURN_IF_FAILED(inner.sendCatalogRequest(false, true, errorNoted));
    if (errorNoted || inner.reply.errorSeen) {
        return Status::Failed;
    }
    const Utf16Scope asUtf16(inner);
    for (;;) {
        bool atEnd = true;
        RETURN_IF_FAILED(inner.fetchRow(atEnd));
        if (atEnd) {
            return Status::Ok;
        }
        DescribedRowReader read(inner);
        TdsProcedureParameter entry;
        std::int32_t number = 0;
        RETURN_IF_FAILED(read.text(procedureColumn(ProcedureColumn::ColumnName), entry.columnName));
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::DataType), number));
        entry.dataType = static_cast<SQLSMALLINT>(number);
        RETURN_IF_FAILED(read.text(procedureColumn(ProcedureColumn::TypeName), entry.typeName));
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::ColumnSize), number));
        entry.columnSize = number;
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::DecimalDigits), number));
        entry.decimalDigits = static_cast<SQLSMALLINT>(number);
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::Nullable), number));
        entry.nullable = static_cast<SQLSMALLINT>(number);
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::CharOctetLength), number));
        entry.charOctetLength = number;
        RETURN_IF_FAILED(read.number(procedureColumn(ProcedureColumn::OrdinalPosition), number));
        entry.ordinalPosition = static_cast<SQLUSMALLINT>(number);
        parameterDescriptions_.procedureParameters.push_back(std::move(entry));
    }
}

Status SswpStatement::describeProcedureParameters(std::vector<std::u16string>& names) {
    names.clear();
    RETURN_IF_FAILED(describeProcedureParams());
    for (const TdsProcedureParameter& entry : parameterDescriptions_.procedureParameters) {
        if (entry.ordinalPosition != 0) {
            names.push_back(entry.columnName);
        }
    }
    return Status::Ok;
}

Status SswpStatement::inferParameters(bool& gaveUp) {
    TdsParameterDescriptions& state = parameterDescriptions_;
    state.slots.clear();
    const bool isCall = prepared.callKind != CallEscapeKind::None || prepared.type == StatementType::Other;
    // A call is read as the application wrote it, like the name that the catalog is asked for; a statement as the
    // server gets it, since its parts go into the queries that describe it.
    const std::u16string_view text =
        isCall && prepared.saved ? std::u16string_view(*prepared.saved) : std::u16string_view(params.text.given);
    ParameterInference inference(*this, text, state.slots);
    if (isCall) {
        RETURN_IF_FAILED(describeProcedureParams());
        if (state.procedureParameters.empty()) {
            gaveUp = true;
            return fail(Error::General, DescribeMessage::ProcedureNotDescribed);
        }
        RETURN_IF_FAILED(inference.inferCall(state.procedureParameters, state.hasReturnValue));
    } else {
        RETURN_IF_FAILED(inference.inferStatement(prepared.type));
    }
    // Every marker has its slot, or the text was read wrongly and none is trusted.
    gaveUp = inference.gaveUp || state.slots.size() != inference.markerCount();
    return inference.messagePosted ? Status::Failed : Status::Ok;
}

Status SswpStatement::describeParameters(SQLUSMALLINT number, ParameterDescription& description) {
    TdsParameterDescriptions& state = parameterDescriptions_;
    const TdsMarkerDescription defaults = defaultDescription();
    const auto answer = [&](const TdsMarkerDescription& slot) {
        description.type = slot.sqlType;
        description.size = static_cast<SQLULEN>(std::max<SQLINTEGER>(slot.columnSize, 0));
        description.decimalDigits = decimalDigitsForType(slot.sqlType, slot.decimalDigits).value_or(0);
        description.nullable = static_cast<SQLSMALLINT>(slot.nullable);
        return Status::Ok;
    };
    if (number == 0) {
        state.defaultsOnly = true;
    }
    if (state.defaultsOnly) {
        return answer(defaults);
    }
    if (!state.described) {
        bool gaveUp = false;
        const Status status = inferParameters(gaveUp);
        if (failed(status) || gaveUp) {
            state.slots.clear();
            state.described = false;
            if (failed(status)) {
                return Status::Failed;
            }
            state.defaultsOnly = true;
            return answer(defaults);
        }
        state.described = true;
        storeDescribedParameters();
    }
    return number <= state.slots.size() ? answer(state.slots[number - 1]) : answer(defaults);
}

void SswpStatement::storeDescribedParameters() {
    // The descriptions also serve SQL_ATTR_ENABLE_AUTO_IPD, through the framework's own record of them.
    const std::vector<TdsMarkerDescription>& slots = parameterDescriptions_.slots;
    BaseIPD& described = describedParameters();
    described.setDescCount(0);
    described.setDescCount(slots.size());
    for (std::size_t index = 0; index < slots.size(); ++index) {
        BaseIPDRecord& record = described.record(index + 1);
        const TdsMarkerDescription& slot = slots[index];
        record.setType(slot.sqlType);
        record.length = slot.length;
        record.octetLength = slot.octetLength;
        record.setPrecision(static_cast<SQLSMALLINT>(std::min<SQLINTEGER>(slot.precision, 0x7FFF)));
        record.setScale(slot.decimalDigits);
        record.nullable = static_cast<SQLSMALLINT>(slot.nullable);
        if (slot.typeRow != nullptr) {
            record.typeInfo = borrowTypeInfo(slot.typeRow->info);
        }
    }
}

void SswpStatement::forgetParameterDescriptions() {
    parameterDescriptions_ = {};
}

} // namespace vantorel
