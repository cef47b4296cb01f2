#include "tds/params/declarations.h"

#include "framework/convert/data_types.h"
#include "tds/params/named_arguments.h"
#include "tds/writers/writer_support.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr SQLSMALLINT sqlVariantType = -150;
/// A timestamp with a time zone.
constexpr SQLSMALLINT sqlTimestampWithZoneType = 131;

constexpr SQLLEN largestShortBytes = 8000;
constexpr SQLLEN largestShortWideChars = 4000;
/// A timestamp of more digits, or of more digits in front of the fraction, needs a time zone.
constexpr SQLSMALLINT largestDateTime2Precision = 27;
constexpr SQLSMALLINT largestDateTime2WholeDigits = 20;

constexpr std::u16string_view outputWord = u" OUTPUT";
constexpr std::u16string_view defaultWord = u"DEFAULT";

std::u16string decimalText(std::int64_t value) {
    std::u16string text;
    const std::string digits = std::to_string(value);
    text.assign(digits.begin(), digits.end());
    return text;
}

bool isWhiteSpace(char16_t character) {
    return character == u' ' || character == u'\t' || character == u'\r' || character == u'\n';
}

/// "name(n)"
void appendSized(std::u16string& declaration, std::u16string_view name, SQLLEN size) {
    declaration += name;
    declaration += u'(';
    declaration += decimalText(size);
    declaration += u')';
}

SQLLEN boundedShortSize(SQLLEN columnSize) {
    return columnSize > 0 && columnSize <= largestShortBytes ? columnSize : largestShortBytes;
}

SQLLEN boundedWideSize(SQLLEN columnSize) {
    return columnSize > 0 && columnSize <= largestShortWideChars ? columnSize : largestShortWideChars;
}

bool isInputOnly(SQLSMALLINT direction) {
    return direction == SQL_PARAM_INPUT || direction == 0;
}

/// The long form, or before TDS 7.2 the old long type for an input-only value and the bounded form otherwise.
void appendLongForm(std::u16string& declaration, const ParameterTypeSettings& settings, SQLSMALLINT direction,
                    std::u16string_view maxForm, std::u16string_view oldLongType, std::u16string_view boundedName,
                    SQLLEN boundedSize) {
    if (settings.isTds72OrLater()) {
        declaration += maxForm;
    } else if (isInputOnly(direction)) {
        declaration += oldLongType;
    } else {
        appendSized(declaration, boundedName, boundedSize);
    }
}

void appendWideDecl(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings, SQLSMALLINT type,
                    std::u16string& declaration) {
    const SQLLEN largestShort = settings.isTds72OrLater() ? largestShortWideChars : largestShortBytes;
    const bool isShort = (type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_CHAR || type == SQL_VARCHAR) &&
                         facts.columnSize <= largestShort;
    if (!isShort) {
        appendLongForm(declaration, settings, facts.direction, u"nvarchar(MAX)", u"ntext", u"nvarchar",
                       boundedWideSize(facts.columnSize));
        return;
    }
    const bool isVariable = type == SQL_WVARCHAR || type == SQL_VARCHAR || settings.bindCharAsVarchar;
    appendSized(declaration, isVariable ? u"nvarchar" : u"nchar", boundedWideSize(facts.columnSize));
}

void appendCharDecl(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings, SQLSMALLINT type,
                    std::u16string& declaration) {
    if (facts.codePage == tdsUtf16CodePage) {
        appendWideDecl(facts, settings, type, declaration);
        return;
    }
    if (type == SQL_LONGVARCHAR || facts.columnSize > largestShortBytes) {
        appendLongForm(declaration, settings, facts.direction, u"varchar(MAX)", u"text", u"varchar",
                       boundedShortSize(facts.columnSize));
        return;
    }
    const bool isVariable = type == SQL_VARCHAR || settings.bindCharAsVarchar;
    appendSized(declaration, isVariable ? u"varchar" : u"char", boundedShortSize(facts.columnSize));
}

void appendBinaryDecl(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings, SQLSMALLINT type,
                      std::u16string& declaration) {
    if (type == SQL_LONGVARBINARY || facts.columnSize > largestShortBytes) {
        appendLongForm(declaration, settings, facts.direction, u"varbinary(MAX)", u"image", u"varbinary",
                       boundedShortSize(facts.columnSize));
        return;
    }
    appendSized(declaration, u"varbinary", boundedShortSize(facts.columnSize));
}

bool needsTimeZone(const ParameterTypeFacts& facts) {
    const auto precision = static_cast<SQLSMALLINT>(facts.columnSize);
    return precision > largestDateTime2Precision || precision - facts.scale > largestDateTime2WholeDigits;
}

void appendTemporalDecl(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings, SQLSMALLINT type,
                        std::u16string& declaration) {
    if (!settings.isTds73OrLater()) {
        declaration += u"datetime";
    } else if (type == SQL_TYPE_DATE) {
        declaration += u"date";
    } else if (type == SQL_TYPE_TIME) {
        declaration += u"time";
    } else if (type == sqlTimestampWithZoneType || needsTimeZone(facts)) {
        declaration += u"datetimeoffset";
    } else {
        declaration += u"datetime2";
    }
}

/// The fixed names of the types whose declaration has no size.
std::u16string_view plainTypeName(SQLSMALLINT type) {
    switch (type) {
    case SQL_INTEGER:
        return u"int";
    case SQL_SMALLINT:
        return u"smallint";
    case SQL_TINYINT:
        return u"tinyint";
    case SQL_BIGINT:
        return u"bigint";
    case SQL_BIT:
        return u"bit";
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return u"float";
    case SQL_REAL:
        return u"real";
    case SQL_GUID:
        return u"uniqueidentifier";
    case sqlVariantType:
        return u"sql_variant";
    default:
        return {};
    }
}

/// How the text to send changes at a marker: a name in front of it, DEFAULT in its place, OUTPUT behind it.
struct TextEdit {
    std::size_t markerEnd = 0;
    std::size_t markerLength = 0;
    std::u16string_view name;
    bool replacesMarker = false;
    bool marksOutput = false;
};

constexpr std::u16string_view nameAssignment = u" = ";

std::u16string applyEdits(std::u16string_view own, const std::vector<TextEdit>& edits) {
    std::u16string result;
    result.reserve(own.size() + edits.size() * outputWord.size());
    std::size_t copied = 0;
    for (const TextEdit& edit : edits) {
        const std::size_t markerStart = edit.markerEnd - edit.markerLength;
        result += own.substr(copied, markerStart - copied);
        if (!edit.name.empty()) {
            result += edit.name;
            result += nameAssignment;
        }
        result += edit.replacesMarker ? defaultWord : own.substr(markerStart, edit.markerLength);
        if (edit.marksOutput) {
            result += outputWord;
        }
        copied = edit.markerEnd;
    }
    result += own.substr(copied);
    return result;
}

/// The return value of a call is assigned to its marker (@P1 = proc ...), which takes no OUTPUT.
bool isAssignedTo(std::u16string_view own, std::size_t markerEnd) {
    std::size_t position = markerEnd;
    while (position < own.size() && isWhiteSpace(own[position])) {
        ++position;
    }
    return position < own.size() && own[position] == u'=';
}

} // namespace

ParameterTypeSettings parameterTypeSettings(TdsParameterHost& host) {
    TdsEngineConnection& connection = host.engineConnection();
    return {
        .tdsVersion = connection.settings.tdsVersion,
        .unicodeStringParameters = connection.engineOptions.unicodeStringParameterBehavior,
        .bindCharAsVarchar = connection.engineOptions.bindCharAsVarchar,
        .codePageOverride = connection.engineOptions.codePageOverride,
        .serverCodePage = serverTextCodePage(connection),
    };
}

ParameterTypeFacts parameterTypeFacts(const BaseIPDRecord& record) {
    return {
        .sqlType = record.type,
        .cType = record.getBoundCType(),
        .direction = record.effectiveParameterType,
        .columnSize = record.columnSize(),
        .precision = record.precision,
        .scale = record.scale,
        .codePage = record.codePage,
    };
}

std::u16string formatParamName(std::size_t number) {
    return u"@P" + decimalText(static_cast<std::int64_t>(number));
}

SQLSMALLINT promotedSqlType(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings) {
    const bool isWideData =
        facts.cType == SQL_C_WCHAR || (facts.cType == SQL_C_CHAR && settings.codePageOverride == tdsUtf16CodePage);
    if (!settings.unicodeStringParameters || !isWideData) {
        return facts.sqlType;
    }
    if (facts.sqlType == SQL_CHAR || facts.sqlType == SQL_VARCHAR) {
        return SQL_WVARCHAR;
    }
    if (facts.sqlType == SQL_LONGVARCHAR && settings.isTds72OrLater()) {
        return SQL_WLONGVARCHAR;
    }
    return facts.sqlType;
}

void appendParamTypeDecl(const ParameterTypeFacts& facts, const ParameterTypeSettings& settings,
                         std::u16string& declaration) {
    const SQLSMALLINT type = promotedSqlType(facts, settings);
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        appendCharDecl(facts, settings, type, declaration);
        return;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        appendWideDecl(facts, settings, type, declaration);
        return;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        appendBinaryDecl(facts, settings, type, declaration);
        return;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        declaration += u"decimal(";
        declaration += decimalText(facts.precision);
        declaration += u',';
        declaration += decimalText(facts.scale);
        declaration += u')';
        return;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case sqlTimestampWithZoneType:
        appendTemporalDecl(facts, settings, type, declaration);
        return;
    default:
        declaration += plainTypeName(type);
        return;
    }
}

Status buildParamDeclarations(TdsParameterHost& host) {
    BaseStatement& statement = host.baseStatement();
    TdsStatementParams& params = host.params;
    const SQLUSMALLINT count = statement.getParamCount();
    params.text.usesRewritten = false;
    if (count == 0) {
        if (params.declarations) {
            params.declarations->clear();
        }
        return Status::Ok;
    }
    std::vector<std::u16string> names;
    RETURN_IF_FAILED(nameCallArguments(host, names));
    const ParameterTypeSettings settings = parameterTypeSettings(host);
    const std::u16string_view own = params.text.own;
    std::u16string declarations;
    std::vector<TextEdit> edits;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        BaseIPDRecord& record = statement.getParamRecord(number);
        const TdsParameterSlot* slot = parameterSlotOf(record);
        const bool hasMarker = number <= params.text.markerEnds.size();
        TextEdit edit{.markerEnd = hasMarker ? params.text.markerEnds[number - 1] : 0,
                      .markerLength = formatParamName(number).size(),
                      .name = number <= names.size() ? std::u16string_view(names[number - 1]) : std::u16string_view()};
        edit.replacesMarker = slot != nullptr && slot->isDefault;
        if (!edit.replacesMarker) {
            declarations += formatParamName(number);
            declarations += u' ';
            const ParameterTypeFacts facts = parameterTypeFacts(record);
            appendParamTypeDecl(facts, settings, declarations);
            if (!isInputOnly(facts.direction)) {
                edit.marksOutput = hasMarker && !isAssignedTo(own, edit.markerEnd);
                declarations += outputWord;
            }
            declarations += u',';
        }
        if (hasMarker && (edit.replacesMarker || edit.marksOutput || !edit.name.empty())) {
            edits.push_back(edit);
        }
    }
    if (!declarations.empty()) {
        declarations.pop_back();
    }
    params.declarations = std::move(declarations);
    if (!edits.empty()) {
        params.text.rewritten = applyEdits(own, edits);
        params.text.usesRewritten = true;
    }
    // The text now follows the names that the parameters have.
    if (auto* ipd = dynamic_cast<SswpIPD*>(&statement.ipd())) {
        ipd->namesChanged = false;
    }
    return Status::Ok;
}

void setRecordCodePage(BaseIPDRecord& record, std::int32_t codePage) {
    setParameterCodePage(record, codePage);
}

} // namespace vantorel
