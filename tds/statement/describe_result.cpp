// Describing the result of a prepared statement before it runs: by sp_describe_first_result_set on servers of TDS 7.4
// and later, by a batch under SET FMTONLY ON on older ones where the text has parameters or calls a procedure, and
// otherwise by preparing it on the server, whose answer describes the result. The procedure needs the text's markers
// declared; where they cannot be, the batch under SET FMTONLY ON serves on newer servers too.

#include "framework/connection/connection.h"
#include "framework/convert/data_types.h"
#include "support/base/bytes.h"
#include "tds/packet/channel.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/params/declarations.h"
#include "tds/params/prepare.h"
#include "tds/params/rpc_request.h"
#include "tds/readers/column_description.h"
#include "tds/readers/type_info_reader.h"
#include "tds/statement/describe_rows.h"
#include "tds/statement/parameter_inference.h"
#include "tds/statement/statement.h"
#include "tds/types/code_pages.h"
#include "tds/types/wire_types.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

namespace vantorel {
namespace {

constexpr std::uint32_t lastVersionBeforeDescribeProcedure = 0x74000003;
constexpr std::u16string_view fmtOnlyOn = u"SET FMTONLY ON ";
constexpr std::u16string_view fmtOnlyOff = u" SET FMTONLY OFF";
constexpr std::u16string_view nullMarker = u"null";

/// The columns of sp_describe_first_result_set's result that the description reads, by ordinal.
enum class DescribedColumn : SQLUSMALLINT {
    Name = 3,
    IsNullable = 4,
    Precision = 8,
    Scale = 9,
    SourceDatabase = 24,
    SourceSchema = 25,
    SourceTable = 26,
    IsIdentity = 28,
    IsUpdateable = 30,
    TdsTypeId = 36,
    TdsLength = 37,
    TdsCollationId = 38,
    TdsCollationSortId = 39,
};

/// The flags of a column description, as COLMETADATA carries them.
enum DescribedFlag : std::uint16_t {
    NullableFlag = 0x0001,
    ReadWriteFlag = 0x0004,
    IdentityFlag = 0x0010,
};

/// What one row of sp_describe_first_result_set says of a column.
struct DescribedRow {
    std::u16string name;
    bool nullable = false;
    std::int32_t precision = 0;
    std::int32_t scale = 0;
    std::u16string sourceDatabase;
    std::u16string sourceSchema;
    std::u16string sourceTable;
    bool identity = false;
    bool updatable = false;
    std::int32_t tdsType = 0;
    std::int32_t tdsLength = 0;
    std::int32_t collationInfo = 0;
    std::int32_t sortId = 0;
};

using enum TdsType;

constexpr std::array knownTypes = {Image,           Text,      Guid,    IntN,      DateN,  TimeN,     DateTime2N,
                                   DateTimeOffsetN, Int1,      Bit,     Int2,      Int4,   DateTime4, Float4,
                                   Money,           DateTime,  Float8,  Variant,   NText,  BitN,      DecimalN,
                                   NumericN,        FloatN,    MoneyN,  DateTimeN, Money4, Int8,      BigVarBinary,
                                   BigVarChar,      BigBinary, BigChar, NVarChar,  NChar,  Udt,       Xml};

SQLUSMALLINT column(DescribedColumn named) {
    return static_cast<SQLUSMALLINT>(named);
}

bool isKnownType(std::int32_t type) {
    return std::any_of(knownTypes.begin(), knownTypes.end(),
                       [type](TdsType known) { return static_cast<std::int32_t>(known) == type; });
}

bool hasCollation(TdsType type) {
    return type == Text || type == BigVarChar || type == BigChar || type == NText || type == NVarChar || type == NChar;
}

bool isNarrowCharacter(TdsType type) {
    return type == Text || type == BigVarChar || type == BigChar;
}

Status readDescribedRow(SswpStatement& statement, DescribedRow& row) {
    DescribedRowReader read(statement);
    RETURN_IF_FAILED(read.text(column(DescribedColumn::Name), row.name));
    RETURN_IF_FAILED(read.flag(column(DescribedColumn::IsNullable), row.nullable));
    RETURN_IF_FAILED(read.number(column(DescribedColumn::Precision), row.precision));
    RETURN_IF_FAILED(read.number(column(DescribedColumn::Scale), row.scale));
    RETURN_IF_FAILED(read.text(column(DescribedColumn::SourceDatabase), row.sourceDatabase));
    RETURN_IF_FAILED(read.text(column(DescribedColumn::SourceSchema), row.sourceSchema));
    RETURN_IF_FAILED(read.text(column(DescribedColumn::SourceTable), row.sourceTable));
    RETURN_IF_FAILED(read.flag(column(DescribedColumn::IsIdentity), row.identity));
    RETURN_IF_FAILED(read.flag(column(DescribedColumn::IsUpdateable), row.updatable));
    RETURN_IF_FAILED(read.number(column(DescribedColumn::TdsTypeId), row.tdsType));
    RETURN_IF_FAILED(read.number(column(DescribedColumn::TdsLength), row.tdsLength));
    RETURN_IF_FAILED(read.number(column(DescribedColumn::TdsCollationId), row.collationInfo));
    return read.number(column(DescribedColumn::TdsCollationSortId), row.sortId);
}

/// The type as a column description of a reply would give it.
TdsTypeInfo typeInfoOf(const DescribedRow& row) {
    TdsTypeInfo info;
    const TdsType type = tdsTypeOf(static_cast<std::uint8_t>(row.tdsType));
    info.tdsType = static_cast<std::uint8_t>(row.tdsType);
    info.maxLength = type == Xml ? TdsTypeInfo::plpLength : static_cast<std::uint32_t>(std::max(row.tdsLength, 0));
    info.precision = static_cast<std::uint8_t>(std::clamp(row.precision, 0, 255));
    info.scale = static_cast<std::uint8_t>(std::clamp(row.scale, 0, 255));
    info.flags = static_cast<std::uint16_t>((row.nullable ? NullableFlag : 0) | (row.updatable ? ReadWriteFlag : 0) |
                                            (row.identity ? IdentityFlag : 0));
    if (hasCollation(type)) {
        info.hasCollation = true;
        storeLittleEndian<std::uint32_t>(info.collation.data(), static_cast<std::uint32_t>(row.collationInfo));
        info.collation[tdsCollationSortIdOffset] = static_cast<std::byte>(row.sortId & 0xFF);
    }
    return info;
}

/// A collation without a code page cannot be read; unlike in a reply, the connection stays usable.
Status checkCodePage(const TdsEngineOptions& options, const TdsTypeInfo& info, const DescribedRow& row) {
    const TdsType type = tdsTypeOf(info.tdsType);
    if (!isNarrowCharacter(type) || !options.autoTranslate || tdsCollationCodePage(info.collation.data())) {
        return Status::Ok;
    }
    return failWithTdsText(tdsDecimalText(u" Invalid collation: ", row.sortId));
}

/// Where the statement's last line holds a "--" comment, the text behind it needs a line of its own.
bool endsInLineComment(std::u16string_view text) {
    const std::size_t lineStart = text.find_last_of(u"\r\n");
    const std::u16string_view lastLine = lineStart == std::u16string_view::npos ? text : text.substr(lineStart + 1);
    return lastLine.find(u"--") != std::u16string_view::npos;
}

Status describeColumnFrom(SswpStatement& statement, SswpIRDRecord& record, std::uint16_t number,
                          const DescribedRow& row) {
    if (!isKnownType(row.tdsType)) {
        return fail(Error::InvalidSqlType);
    }
    const TdsTypeInfo info = typeInfoOf(row);
    RETURN_IF_FAILED(checkCodePage(statement.engineConnection().engineOptions, info, row));
    RETURN_IF_FAILED(tdsDescribeColumn(statement, record, number, info, row.name));
    const TdsType type = tdsTypeOf(info.tdsType);
    if (type == Text || type == NText || type == Image) {
        if (!row.sourceDatabase.empty()) {
            record.catalogName = row.sourceDatabase;
        }
        if (!row.sourceSchema.empty()) {
            record.schemaName = row.sourceSchema;
        }
        if (!row.sourceTable.empty()) {
            record.tableName = row.sourceTable;
        }
    }
    return Status::Ok;
}

/// The declaration of a marker that neither a binding nor its place in the text describes. The server may refuse
/// it where the marker's type matters, as in arithmetic.
constexpr std::u16string_view unknownMarkerType = u"sql_variant";

/// How the markers of a text were declared for its description.
struct MarkerDeclarations {
    std::u16string text;
    bool hasGuesses = false;
    /// A bound parameter of a type that has no declaration.
    bool incomplete = false;
};

bool isUndescribed(const ParameterDescription& description) {
    const TdsMarkerDescription unknown = defaultDescription();
    return description.type == unknown.sqlType && description.size == static_cast<SQLULEN>(unknown.columnSize) &&
           description.decimalDigits == 0;
}

/// The type that the marker's place in the text gives it, when there is one. An unreadable text is no failure here:
/// the marker is then not described.
Status inferredMarkerType(SswpStatement& statement, SQLUSMALLINT number, std::optional<ParameterTypeFacts>& facts) {
    facts.reset();
    const auto applicationNumber = static_cast<SQLUSMALLINT>(number + (statement.prepared.hasReturnValue ? 1 : 0));
    ParameterDescription description;
    const ErrorMark mark;
    if (failed(statement.describeParameters(applicationNumber, description))) {
        if (statement.engineConnection().broken()) {
            return Status::Failed;
        }
        mark.removeSince();
        return Status::Ok;
    }
    if (!isUndescribed(description)) {
        const bool isDecimal = description.type == SQL_DECIMAL || description.type == SQL_NUMERIC;
        facts = ParameterTypeFacts{
            .sqlType = description.type,
            .cType = defaultCTypeForSqlType(description.type, false),
            .columnSize = static_cast<SQLLEN>(description.size),
            .precision = isDecimal ? static_cast<SQLSMALLINT>(description.size) : SQLSMALLINT{0},
            .scale = description.decimalDigits,
        };
    }
    return Status::Ok;
}

/// Declares each marker of the text to send: a bound parameter as its execution declares it, any other by the type
/// that its place in the text gives it, or else as sql_variant.
Status declareMarkers(SswpStatement& statement, MarkerDeclarations& declarations) {
    const ParameterTypeSettings settings = parameterTypeSettings(statement);
    const std::size_t count = statement.params.text.markerEnds.size();
    for (std::size_t index = 0; index < count; ++index) {
        const auto number = static_cast<SQLUSMALLINT>(index + 1);
        const BaseIPDRecord& record = statement.getParamRecord(number);
        std::optional<ParameterTypeFacts> facts;
        if (record.type != 0) {
            facts = parameterTypeFacts(record);
            facts->direction = SQL_PARAM_INPUT;
        } else {
            RETURN_IF_FAILED(inferredMarkerType(statement, number, facts));
        }
        declarations.text += declarations.text.empty() ? u"" : u",";
        declarations.text += formatParamName(number);
        declarations.text += u' ';
        const std::size_t typeStart = declarations.text.size();
        if (facts) {
            appendParamTypeDecl(*facts, settings, declarations.text);
        }
        if (declarations.text.size() == typeStart) {
            declarations.incomplete = declarations.incomplete || record.type != 0;
            declarations.hasGuesses = true;
            declarations.text += unknownMarkerType;
        }
    }
    return Status::Ok;
}

} // namespace

std::size_t nullMarkerText(std::span<char16_t> buffer) {
    const std::size_t count = std::min(buffer.size(), nullMarker.size());
    std::copy_n(nullMarker.begin(), count, buffer.begin());
    return nullMarker.size();
}

std::u16string fmtOnlyDescribeText(std::u16string_view own, const std::vector<std::size_t>& markerEnds) {
    std::u16string text(fmtOnlyOn);
    std::size_t copied = 0;
    std::size_t number = 0;
    for (const std::size_t end : markerEnds) {
        const std::size_t start = end - formatParamName(++number).size();
        text += own.substr(copied, start - copied);
        text += nullMarker;
        copied = end;
    }
    text += own.substr(copied);
    if (endsInLineComment(text)) {
        text += u'\n';
    }
    text += fmtOnlyOff;
    return text;
}

Status SswpStatement::describeResultSet() {
    if (result.described) {
        return Status::Ok;
    }
    reply.rowCount = noRowCount;
    if (prepared.type != StatementType::Select && prepared.type != StatementType::Other) {
        result.columnCount = 0;
        result.described = true;
        return Status::Ok;
    }
    if (engine_->settings.tdsVersion > lastVersionBeforeDescribeProcedure) {
        RETURN_IF_FAILED(applyRowCount());
        return describeFirstResultSet();
    }
    if (isCallText() || getParamCount() != 0) {
        return describeWithFmtOnly();
    }
    return describeByServerPrepare();
}

Status SswpStatement::describeByServerPrepare() {
    params.declarations.reset();
    RETURN_IF_FAILED(serverPrepare(*this));
    finishDescription();
    return Status::Ok;
}

void SswpStatement::finishDescription() {
    // The reply of a description has no rows; what is left of it goes, so that the line is free.
    if (isActive()) {
        (void)reader->drainReply();
        engine_->pendingStatement = nullptr;
    }
    rows = {};
    if (!result.described) {
        result.described = true;
        result.columnCount = 0;
    }
}

Status SswpStatement::describeWithFmtOnly() {
    if (!params.flags.fmtOnlyTextBuilt) {
        fmtOnlyText_ = fmtOnlyDescribeText(params.text.own, params.text.markerEnds);
        params.flags.fmtOnlyTextBuilt = true;
    }
    RETURN_IF_FAILED(applyRowCount());
    Status status = startRequest(TdsPacketType::SqlBatch);
    if (succeeded(status) && failed(requestWriter().appendUtf16(fmtOnlyText_))) {
        status = abandonRequest();
    }
    reply.metadataSeen = false;
    if (succeeded(status)) {
        status = sendAndProcess();
    }
    // A procedure may come to its first result behind the counts of other statements.
    while (succeeded(status) && !reply.errorSeen && !reply.metadataSeen && token() != 0 && !reader->broken() &&
           !isResultRowToken(token())) {
        status = processResults();
    }
    if (succeeded(status) && !reply.errorSeen) {
        finishDescription();
        return Status::Ok;
    }
    // A batch that failed may have stopped before its SET FMTONLY OFF, and the session would then answer every later
    // statement with descriptions only.
    result.described = false;
    if (!engine_->broken()) {
        (void)switchFmtOnlyOff();
    }
    result.described = false;
    return Status::Failed;
}

Status SswpStatement::switchFmtOnlyOff() {
    if (isActive()) {
        (void)reader->drainReply();
        engine_->pendingStatement = nullptr;
    }
    rows = {};
    const Status status = runBatch(fmtOnlyOff);
    if (isActive()) {
        (void)reader->drainReply();
        engine_->pendingStatement = nullptr;
    }
    return status;
}

Status SswpStatement::describeFirstResultSet() {
    // The server describes only a text whose parameters are declared; the declarations are made before the
    // connection's own statement is taken, since finding the types may need it.
    MarkerDeclarations declarations;
    RETURN_IF_FAILED(declareMarkers(*this, declarations));
    if (declarations.incomplete) {
        return describeWithFmtOnly();
    }
    const ErrorMark mark;
    Status status = Status::Failed;
    {
        InternalStatement query = createInternalStatement();
        if (!query) {
            return Status::Failed;
        }
        // Every statement of this connection is one of this driver's.
        auto& inner = static_cast<SswpStatement&>(*query);
        status = readFirstResultSet(inner, declarations.text);
        if (failed(inner.closeCursor())) {
            return Status::Failed;
        }
    }
    // A type that was guessed may be what the server refused; the text without the markers tells the columns.
    if (failed(status) && declarations.hasGuesses && !engine_->broken()) {
        mark.removeSince();
        return describeWithFmtOnly();
    }
    return status;
}

Status SswpStatement::readFirstResultSet(SswpStatement& inner, std::u16string_view declarations) {
    RETURN_IF_FAILED(tdsBeginRpcByName(inner, u"sp_describe_first_result_set"));
    const std::optional<std::u16string_view> declared =
        declarations.empty() ? std::nullopt : std::optional<std::u16string_view>(declarations);
    if (failed(tdsWriteStringParam(inner, params.text.toSend())) || failed(tdsWriteStringParam(inner, declared))) {
        return inner.abandonRequest();
    }
    bool errorNoted = false;
    RETURN_IF_FAILED(inner.sendCatalogRequest(false, true, errorNoted));
    if (errorNoted || inner.reply.errorSeen) {
        return Status::Failed;
    }
    const Utf16Scope innerAsUtf16(inner);
    SswpIRD& ird = sswpIrd();
    ird.setDescCount(0);
    std::uint16_t count = 0;
    for (;;) {
        bool atEnd = true;
        RETURN_IF_FAILED(inner.fetchRow(atEnd));
        if (atEnd) {
            break;
        }
        DescribedRow row;
        RETURN_IF_FAILED(readDescribedRow(inner, row));
        if (count == std::numeric_limits<std::uint16_t>::max()) {
            return fail(Error::General);
        }
        ++count;
        ird.setDescCount(count);
        RETURN_IF_FAILED(describeColumnFrom(*this, ird.record(count), count, row));
    }
    result.columnCount = count;
    result.hiddenColumnCount = 0;
    result.described = true;
    return Status::Ok;
}

} // namespace vantorel
