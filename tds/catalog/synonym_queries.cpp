#include "tds/catalog/synonym_queries.h"

#include "framework/catalog/catalog_info.h"
#include "framework/convert/data_types.h"
#include "support/text/compare.h"
#include "support/text/decimal.h"
#include "tds/catalog/catalog_request.h"
#include "tds/catalog/pattern_text.h"
#include "tds/connection/connection.h"

#include <optional>

namespace vantorel {
namespace {

constexpr std::u16string_view emptyResult = u"SELECT 1 WHERE 0 = 1";
constexpr std::u16string_view routineTypes = u"('P', 'FN', 'TF', 'IF')";
constexpr std::u16string_view currentCatalog = u"CONVERT(sysname, DB_NAME())";

/// The name conditions of one query.
struct NamePatterns {
    std::optional<std::u16string> schema;
    std::optional<std::u16string> procedure;
    /// The group number behind a ";" of the procedure's pattern.
    std::optional<std::u16string> group;
    std::optional<std::u16string> column;
};

NamePatterns namePatternsOf(const CatalogArguments& given) {
    NamePatterns patterns{given.schemaPattern, given.procedurePattern, std::nullopt, given.columnPattern};
    if (patterns.procedure) {
        if (const std::size_t separator = patterns.procedure->find(u';'); separator != std::u16string::npos) {
            patterns.group = patterns.procedure->substr(separator + 1);
            patterns.procedure->resize(separator);
        }
    }
    return patterns;
}

std::u16string comparison(std::u16string_view operand, const std::optional<std::u16string>& pattern,
                          bool isParameterName = false) {
    std::u16string text(operand);
    appendPatternComparison(text, pattern, isParameterName);
    return text;
}

/// The conditions on the name and schema of the object `alias`.
std::u16string objectConditions(std::u16string_view alias, const NamePatterns& patterns) {
    const std::u16string prefix(alias);
    return comparison(prefix + u".name", patterns.procedure) + u" AND " +
           comparison(u"SCHEMA_NAME(" + prefix + u".schema_id)", patterns.schema);
}

std::u16string procedureNameColumns(std::u16string_view alias, std::u16string_view group) {
    const std::u16string prefix(alias);
    return std::u16string(currentCatalog) + u" AS PROCEDURE_QUALIFIER, CONVERT(sysname, SCHEMA_NAME(" + prefix +
           u".schema_id)) AS PROCEDURE_OWNER, CONVERT(nvarchar(134), " + prefix +
           u".name + N';' + CONVERT(nvarchar(6), " + std::u16string(group) + u")) AS PROCEDURE_NAME";
}

constexpr std::u16string_view groupOfType = u"CASE WHEN o.type = 'P' THEN 1 ELSE 0 END";

// SQLProcedures.

std::u16string procedureSelection(std::u16string_view alias, std::u16string_view group, std::u16string_view from,
                                  std::u16string_view conditions) {
    return u"SELECT " + procedureNameColumns(alias, group) +
           u", NULL AS NUM_INPUT_PARAMS, NULL AS NUM_OUTPUT_PARAMS, NULL AS NUM_RESULT_SETS, CONVERT(varchar(254), "
           u"NULL) AS REMARKS, CONVERT(smallint, 2) AS PROCEDURE_TYPE FROM " +
           std::u16string(from) + u" WHERE " + std::u16string(conditions);
}

std::u16string proceduresQuery(const NamePatterns& patterns) {
    const std::u16string routines = u"o.type IN " + std::u16string(routineTypes) + u" AND ";
    const std::u16string ofObject = objectConditions(u"o", patterns);
    return procedureSelection(u"o", groupOfType, u"sys.objects o", routines + ofObject) + u" UNION " +
           procedureSelection(u"o", u"n.procedure_number",
                              u"sys.objects o INNER JOIN sys.numbered_procedures n ON n.object_id = o.object_id",
                              ofObject) +
           u" UNION " + procedureSelection(u"o", groupOfType, u"sys.all_objects o", routines + ofObject) + u" UNION " +
           procedureSelection(u"s", groupOfType,
                              u"sys.objects s INNER JOIN sys.synonyms y ON y.object_id = s.object_id INNER JOIN "
                              u"sys.procedures o ON o.object_id = OBJECT_ID(y.base_object_name)",
                              u"s.type = 'SN' AND " + objectConditions(u"s", patterns)) +
           u" ORDER BY 2, 3";
}

// SQLProcedureColumns.

/// How the catalog describes a type by its name. `maxDataType` is the value for the (max) form where it differs.
struct DescribedType {
    std::u16string_view names;
    std::optional<int> dataType;
    std::optional<int> dataType72;
    std::optional<int> sqlDataType;
    std::optional<int> sqlDataType72;
    std::optional<int> subcode;
    std::optional<int> subcode72;
    std::optional<int> maxDataType = std::nullopt;
};

constexpr DescribedType describedTypes[] = {
    {u"'xml'", SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, {}, {}},
    {u"'sql_variant'", sqlVariant, sqlVariant, sqlVariant, sqlVariant, {}, {}},
    {u"'uniqueidentifier'", SQL_GUID, SQL_GUID, SQL_GUID, SQL_GUID, {}, {}},
    {u"'ntext'", SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, {}, {}},
    {u"'nvarchar'", SQL_WVARCHAR, SQL_WVARCHAR, SQL_WVARCHAR, SQL_WVARCHAR, {}, {}, SQL_WLONGVARCHAR},
    {u"'sysname'", SQL_WVARCHAR, SQL_WVARCHAR, SQL_WVARCHAR, SQL_WVARCHAR, {}, {}},
    {u"'nchar'", SQL_WCHAR, SQL_WCHAR, SQL_WCHAR, SQL_WCHAR, {}, {}},
    {u"'bit'", SQL_BIT, SQL_BIT, SQL_BIT, SQL_BIT, {}, {}},
    {u"'tinyint'", SQL_TINYINT, SQL_TINYINT, SQL_TINYINT, SQL_TINYINT, {}, {}},
    {u"'bigint'", SQL_BIGINT, SQL_BIGINT, SQL_BIGINT, SQL_BIGINT, {}, {}},
    {u"'image'", SQL_LONGVARBINARY, SQL_LONGVARBINARY, SQL_LONGVARBINARY, SQL_LONGVARBINARY, {}, {}},
    {u"'varbinary'", SQL_VARBINARY, SQL_VARBINARY, SQL_VARBINARY, SQL_VARBINARY, {}, {}, SQL_LONGVARBINARY},
    {u"'binary', 'timestamp'", SQL_BINARY, SQL_BINARY, SQL_BINARY, SQL_BINARY, {}, {}},
    {u"'text'", SQL_LONGVARCHAR, SQL_LONGVARCHAR, SQL_LONGVARCHAR, SQL_LONGVARCHAR, {}, {}},
    {u"'char'", SQL_CHAR, SQL_CHAR, SQL_CHAR, SQL_CHAR, {}, {}},
    {u"'numeric'", SQL_NUMERIC, SQL_NUMERIC, SQL_NUMERIC, SQL_NUMERIC, {}, {}},
    {u"'decimal', 'money', 'smallmoney'", SQL_DECIMAL, SQL_DECIMAL, SQL_DECIMAL, SQL_DECIMAL, {}, {}},
    {u"'int'", SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, {}, {}},
    {u"'smallint'", SQL_SMALLINT, SQL_SMALLINT, SQL_SMALLINT, SQL_SMALLINT, {}, {}},
    {u"'float'", SQL_FLOAT, SQL_FLOAT, SQL_FLOAT, SQL_FLOAT, {}, {}},
    {u"'real'", SQL_REAL, SQL_REAL, SQL_REAL, SQL_REAL, {}, {}},
    {u"'varchar'", SQL_VARCHAR, SQL_VARCHAR, SQL_VARCHAR, SQL_VARCHAR, {}, {}, SQL_LONGVARCHAR},
    {u"'date'", SQL_TYPE_DATE, SQL_WVARCHAR, SQL_DATETIME, SQL_WVARCHAR, SQL_CODE_DATE, {}},
    {u"'time'", SQL_TYPE_TIME, SQL_WVARCHAR, SQL_DATETIME, SQL_WVARCHAR, 0, {}},
    {u"'datetime2'", SQL_TYPE_TIMESTAMP, SQL_WVARCHAR, SQL_DATETIME, SQL_WVARCHAR, SQL_CODE_TIMESTAMP, {}},
    {u"'datetimeoffset'", SQL_TYPE_TIMESTAMP, SQL_WVARCHAR, SQL_DATETIME, SQL_WVARCHAR, 0, {}},
    {u"'datetime', 'smalldatetime'", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_DATETIME,
     SQL_CODE_TIMESTAMP, SQL_CODE_TIMESTAMP},
};

enum class TypeColumn { DataType, SqlDataType, Subcode };

std::u16string numberText(std::optional<int> value) {
    return value ? std::u16string(DecimalTextW(*value).view()) : u"NULL";
}

/// The CASE on the type's name that gives one of the columns; the clr types come first.
std::u16string typeCase(TypeColumn column, bool isTds72) {
    std::u16string text = u"CONVERT(smallint, CASE WHEN t.is_assembly_type = 1 THEN ";
    if (!isTds72 || column == TypeColumn::Subcode) {
        text += u"NULL";
    } else if (column == TypeColumn::DataType) {
        text += u"-3";
    } else {
        text += u"CASE WHEN t.max_length = 0 THEN -3 END";
    }
    for (const DescribedType& type : describedTypes) {
        std::optional<int> value = column == TypeColumn::DataType ? (isTds72 ? type.dataType72 : type.dataType)
                                   : column == TypeColumn::SqlDataType
                                       ? (isTds72 ? type.sqlDataType72 : type.sqlDataType)
                                       : (isTds72 ? type.subcode72 : type.subcode);
        text += u" WHEN t.name IN (" + std::u16string(type.names) + u") THEN ";
        if (type.maxDataType && column != TypeColumn::Subcode) {
            text += u"CASE WHEN p.max_length IN (-1, 0) THEN " + numberText(type.maxDataType) + u" ELSE " +
                    numberText(value) + u" END";
        } else {
            text += numberText(value);
        }
    }
    return text + u" END)";
}

std::u16string parameterColumns(bool isTds72) {
    const std::u16string octets = u"COLUMNPROPERTY(o.object_id, p.name, 'octetmaxlen')";
    const std::u16string precision = u"ODBCPREC(p.system_type_id, p.max_length, p.precision)";
    const std::u16string bufferLength =
        u"CASE WHEN t.name IN ('numeric', 'decimal', 'money', 'smallmoney') THEN " + precision +
        u" + 2 WHEN t.is_assembly_type = 1 THEN CASE WHEN t.max_length = -1 THEN 0 ELSE t.max_length END ELSE "
        u"p.max_length END";
    return u"CONVERT(smallint, CASE WHEN p.parameter_id = 0 THEN 5 ELSE 1 + p.is_output END) AS COLUMN_TYPE, " +
           typeCase(TypeColumn::DataType, isTds72) +
           u" AS DATA_TYPE, CONVERT(sysname, t.name) AS TYPE_NAME, CONVERT(int, CASE WHEN t.name = "
           u"'uniqueidentifier' THEN 36 WHEN t.name = 'ntext' THEN " +
           octets + u" / 2 WHEN t.name IN ('text', 'image') THEN " + octets +
           u" WHEN t.name IN ('xml', 'nvarchar') AND p.max_length = -1 THEN 1073741823 WHEN t.name IN ('varchar', "
           u"'varbinary') AND p.max_length = -1 THEN 2147483647 ELSE " +
           precision + u" END) AS COLUMN_SIZE, CONVERT(int, " + bufferLength +
           u") AS BUFFER_LENGTH, CONVERT(smallint, CASE WHEN t.is_assembly_type = 1 THEN NULL ELSE "
           u"ODBCSCALE(p.system_type_id, p.scale) END) AS DECIMAL_DIGITS, CONVERT(smallint, CASE WHEN "
           u"p.system_type_id IN (48, 52, 56, 60, 98, 106, 108, 122, 127) THEN 10 WHEN p.system_type_id IN (59, 62) "
           u"THEN 2 ELSE NULL END) AS NUM_PREC_RADIX, CONVERT(smallint, 1) AS NULLABLE, CONVERT(varchar(254), NULL) "
           u"AS REMARKS, CONVERT(nvarchar(4000), NULL) AS COLUMN_DEF, " +
           typeCase(TypeColumn::SqlDataType, isTds72) + u" AS SQL_DATA_TYPE, " +
           typeCase(TypeColumn::Subcode, isTds72) +
           u" AS SQL_DATETIME_SUB, CONVERT(int, CASE WHEN t.name IN ('char', 'varchar', 'text', 'nchar', "
           u"'nvarchar', 'ntext', 'sysname', 'binary', 'varbinary', 'image', 'timestamp') THEN " +
           bufferLength +
           u" END) AS CHAR_OCTET_LENGTH, CONVERT(int, p.parameter_id) AS ORDINAL_POSITION, CONVERT(varchar(254), "
           u"'YES') AS IS_NULLABLE, CONVERT(tinyint, CASE WHEN t.is_assembly_type = 1 THEN 23 ELSE "
           u"XTYPETOTDS(p.system_type_id, 1) END) AS SS_DATA_TYPE";
}

constexpr std::u16string_view returnValueName = u"CASE WHEN p.parameter_id = 0 THEN N'@RETURN_VALUE' ELSE p.name END";

std::u16string parameterSelection(std::u16string_view owner, std::u16string_view group, std::u16string_view from,
                                  std::u16string_view conditions, bool isTds72) {
    return u"SELECT " + procedureNameColumns(owner, group) + u", CONVERT(sysname, " + std::u16string(returnValueName) +
           u") AS COLUMN_NAME, " + parameterColumns(isTds72) + u" FROM " + std::u16string(from) + u" WHERE " +
           std::u16string(conditions);
}

/// The columns of a return value behind the column name; `isTable` tells a table-valued function's.
std::u16string returnValueColumns(std::u16string_view isTable) {
    const std::u16string table(isTable);
    const auto choose = [&](std::u16string_view ifTable, std::u16string_view otherwise) {
        return u"CASE WHEN " + table + u" THEN " + std::u16string(ifTable) + u" ELSE " + std::u16string(otherwise) +
               u" END";
    };
    return u"CONVERT(smallint, " + choose(u"3", u"5") + u") AS COLUMN_TYPE, CONVERT(smallint, " +
           choose(u"NULL", u"4") + u") AS DATA_TYPE, CONVERT(sysname, " + choose(u"N'table'", u"N'int'") +
           u") AS TYPE_NAME, CONVERT(int, " + choose(u"0", u"10") + u") AS COLUMN_SIZE, CONVERT(int, " +
           choose(u"0", u"4") + u") AS BUFFER_LENGTH, CONVERT(smallint, " + choose(u"NULL", u"0") +
           u") AS DECIMAL_DIGITS, CONVERT(smallint, " + choose(u"NULL", u"10") +
           u") AS NUM_PREC_RADIX, CONVERT(smallint, 0) AS NULLABLE, CONVERT(varchar(254), " +
           choose(u"'Result table returned by table valued function'", u"NULL") +
           u") AS REMARKS, CONVERT(nvarchar(4000), NULL) AS COLUMN_DEF, CONVERT(smallint, " + choose(u"NULL", u"4") +
           u") AS SQL_DATA_TYPE, CONVERT(smallint, NULL) AS SQL_DATETIME_SUB, CONVERT(int, NULL) AS "
           u"CHAR_OCTET_LENGTH, CONVERT(int, 0) AS ORDINAL_POSITION, CONVERT(varchar(254), 'NO') AS IS_NULLABLE, "
           u"CONVERT(tinyint, " +
           choose(u"0", u"56") + u") AS SS_DATA_TYPE";
}

std::u16string returnSelection(std::u16string_view owner, std::u16string_view group, std::u16string_view isTable,
                               std::u16string_view from, std::u16string_view conditions, const NamePatterns& patterns) {
    const std::u16string name =
        u"CASE WHEN " + std::u16string(isTable) + u" THEN N'@TABLE_RETURN_VALUE' ELSE N'@RETURN_VALUE' END";
    std::u16string where(conditions);
    if (patterns.column) {
        where += u" AND " + comparison(name, patterns.column, true);
    }
    return u"SELECT " + procedureNameColumns(owner, group) + u", CONVERT(sysname, " + name + u") AS COLUMN_NAME, " +
           returnValueColumns(isTable) + u" FROM " + std::u16string(from) + u" WHERE " + where;
}

std::u16string procedureColumnsQuery(const NamePatterns& patterns, bool isTds72) {
    const std::u16string ofObject = objectConditions(u"o", patterns);
    const std::u16string ofSynonym = u"s.type = 'SN' AND " + objectConditions(u"s", patterns);
    const std::u16string ofGroup = comparison(u"CONVERT(nvarchar(6), n.procedure_number)", patterns.group);
    const std::u16string ofParameter = u"(" + std::u16string(returnValueName) + u" = N'@RETURN_VALUE' OR " +
                                       comparison(u"p.name", patterns.column, true) + u")";
    const std::u16string routines = u"o.type IN " + std::u16string(routineTypes);
    const std::u16string returning = u"o.type IN ('P', 'TF', 'IF')";
    constexpr std::u16string_view isTable = u"o.type <> 'P'";
    constexpr std::u16string_view never = u"1 = 0";
    constexpr std::u16string_view parameters =
        u"sys.all_objects o INNER JOIN sys.all_parameters p ON p.object_id = o.object_id INNER JOIN sys.types t ON "
        u"t.user_type_id = p.user_type_id";
    constexpr std::u16string_view numberedParameters =
        u"sys.all_objects o INNER JOIN sys.numbered_procedures n ON n.object_id = o.object_id INNER JOIN "
        u"sys.numbered_procedure_parameters p ON p.object_id = n.object_id AND p.procedure_number = "
        u"n.procedure_number INNER JOIN sys.types t ON t.user_type_id = p.user_type_id";
    constexpr std::u16string_view numbered =
        u"sys.all_objects o INNER JOIN sys.numbered_procedures n ON n.object_id = o.object_id";
    constexpr std::u16string_view synonyms =
        u"sys.objects s INNER JOIN sys.synonyms y ON y.object_id = s.object_id INNER JOIN sys.all_objects o ON "
        u"o.object_id = OBJECT_ID(y.base_object_name)";
    const std::u16string synonymParameters =
        std::u16string(synonyms) +
        u" INNER JOIN sys.all_parameters p ON p.object_id = o.object_id INNER JOIN sys.types t ON t.user_type_id = "
        u"p.user_type_id";
    return parameterSelection(u"o", groupOfType, parameters, routines + u" AND " + ofObject + u" AND " + ofParameter,
                              isTds72) +
           u" UNION ALL " +
           parameterSelection(u"o", u"n.procedure_number", numberedParameters,
                              ofObject + u" AND " + ofGroup + u" AND " + ofParameter, isTds72) +
           u" UNION " +
           returnSelection(u"o", u"n.procedure_number", never, numbered,
                           u"o.type = 'P' AND " + ofObject + u" AND " + ofGroup, patterns) +
           u" UNION " +
           returnSelection(u"o", u"1", isTable, u"sys.all_objects o", returning + u" AND " + ofObject, patterns) +
           u" UNION " +
           returnSelection(u"o", u"n.procedure_number", isTable, numbered,
                           routines + u" AND " + ofObject + u" AND " + ofGroup, patterns) +
           u" UNION " +
           parameterSelection(u"s", groupOfType, synonymParameters,
                              routines + u" AND " + ofSynonym + u" AND " + ofParameter, isTds72) +
           u" UNION " + returnSelection(u"s", u"1", isTable, synonyms, returning + u" AND " + ofSynonym, patterns) +
           u" ORDER BY 1, 2, 3, 18";
}

/// A catalog other than the current database has nothing to list: the views are those of the current one.
bool namesOtherCatalog(SswpStatement& statement) {
    const CatalogArgument& catalog = catalogInfoOf(statement).catalogName;
    return catalog && !strEqualCi(*catalog, statement.engineConnection().server.currentDatabase);
}

} // namespace

bool usesSynonymQueries(SswpStatement& statement) {
    const auto& connection = static_cast<SswpConnection&>(statement.connection());
    return connection.sswp.catalogIncludesSynonyms && connection.settings.isTds72OrLater();
}

Status queryProceduresWithSynonyms(SswpStatement& statement) {
    CatalogRequest request(statement);
    if (namesOtherCatalog(statement)) {
        return request.runQuery(emptyResult);
    }
    return request.runQuery(proceduresQuery(namePatternsOf(catalogInfoOf(statement))));
}

Status queryProcedureColumnsWithSynonyms(SswpStatement& statement) {
    CatalogRequest request(statement);
    if (namesOtherCatalog(statement)) {
        return request.runQuery(emptyResult);
    }
    const bool isTds72 = catalogGenerationOf(statement.engineConnection()) == CatalogGeneration::Tds72;
    return request.runQuery(procedureColumnsQuery(namePatternsOf(catalogInfoOf(statement)), isTds72));
}

} // namespace vantorel
