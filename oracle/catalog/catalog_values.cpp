// The columns of a catalog function's result, each worked out from the current row of its dictionary query. The
// framework asks for the columns of a row in rising order, in the C type that suits each.

#include "oracle/catalog/catalog_values.h"

#include "framework/catalog/catalog_info.h"
#include "framework/catalog/result_layouts.h"
#include "framework/convert/sql_to_c.h"
#include "oracle/catalog/catalog_queries.h"
#include "oracle/catalog/messages.h"
#include "oracle/statement/column_values.h"
#include "oracle/statement/parameter_types.h"
#include "oracle/statement/statement.h"
#include "support/codepage/code_pages.h"
#include "support/text/compare.h"
#include "support/text/trim.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace vantorel {
namespace {

// Reported for LONG-like types, and the cap on a procedure column's size. It is the largest signed
// 32-bit value, so it survives both the unsigned and the signed casts below.
constexpr std::int32_t longSize = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t zonedTimestampSize = 36;
// Stands in for a text or binary length that is NULL or zero in the dictionary.
constexpr std::uint32_t defaultTextSize = 128;
// Used for a decimal whose precision is NULL. Such a column has a scale, or it would have been
// typed as SQL_DOUBLE.
constexpr std::uint32_t defaultPrecision = 38;
// The length of "YYYY-MM-DD HH:MM:SS". The next constant adds the decimal point, and the
// fraction's digits are added to that.
constexpr std::uint32_t timestampSize = 19;
constexpr std::uint32_t timestampWithFractionSize = 20;
constexpr std::int32_t timestampBufferLength = 16;
constexpr std::int32_t smallProcedureVarcharSize = 999;
constexpr std::uint32_t rowidSize = 18;
constexpr std::size_t longLengthPrefix = 4;

// The columns of each dictionary query, by their place in its select list.

/// SQLTables: owner, table name, table type, comments; the schema and catalog lists have their name first.
struct TablesQuery {
    // No query column holds the catalog here, so these places run one behind the result's: the
    // schema is result column 2 but query column 1.
    enum : SQLUSMALLINT { Owner = 1, Name, Type, Remarks };
};
/// SQLColumns: the owner, table and column, then what the column's description is made of.
struct ColumnsQuery {
    // Starts at 4 because the first three places are read by arithmetic, as the result column's
    // number less one. Adding a column to the select list shifts every place after it.
    enum : SQLUSMALLINT {
        TypeName = 4,
        Length,
        Precision,
        Scale,
        Nullable,
        Remarks,
        Default,
        Position,
        OctetLength,
    };
};
/// SQLForeignKeys: the key columns of both tables and the sequence in ODBC's order, then these.
struct ForeignKeysQuery {
    // Places 1 to 7 are the keys that foreignKeys() reaches by subtracting one or two from the
    // result column's number.
    enum : SQLUSMALLINT { DeleteRule = 8, ForeignKeyName, PrimaryKeyName };
};
/// SQLStatistics: the index's columns in ODBC's order up to the column name, then these.
struct StatisticsQuery {
    enum : SQLUSMALLINT { Order = 9, Cardinality };
};
/// SQLProcedures: owner, name, the procedure kind and the overloads.
struct ProceduresQuery {
    enum : SQLUSMALLINT { Owner = 1, Name, Kind, Overloads };
};
/// SQLProcedureColumns: the argument's owner, procedure and name, then its description.
struct ProcedureColumnsQuery {
    // Several of these places are repeated in ProcedureColumnsQueryColumn, which the fetch reads.
    // Both lists must stay in step with the select list of procedureColumnsQuery.
    enum : SQLUSMALLINT {
        Owner = 1,
        Procedure,
        Argument,
        InOut,
        TypeName,
        Precision,
        Length,
        Scale,
        Radix,
        Position,
        Overload,
    };
};
/// The columns of SQLProcedures' result that are not the object's.
struct ProceduresResult {
    enum : SQLUSMALLINT { Remarks = 7, Type };
};

// substr cuts at the end of the text, so a text shorter than `start` compares unequal instead of
// failing.
bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

/// Finds `word` in `text` from `from` on, in any case.
std::size_t findAnyCase(std::string_view text, std::string_view word, std::size_t from) {
    // The bound is written as a sum, so a `from` past the end, or a word longer than the text,
    // just skips the loop. A subtraction of unsigned sizes would wrap round.
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (strEqualCi(text.substr(at, word.size()), word)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Expects a name that begins with TIMESTAMP and searches behind those nine letters. "TIMESTAMP(6)
// WITH TIME ZONE" has WITH at 13 and no LOCAL after it, so it is a zoned type; "TIMESTAMP(6) WITH
// LOCAL TIME ZONE" is reported as a plain timestamp.
SQLSMALLINT timestampTypeOf(std::string_view name) {
    constexpr std::size_t afterTimestamp = 9;
    const std::size_t with = findAnyCase(name, "WITH", afterTimestamp);
    if (with == std::string_view::npos) {
        return SQL_TYPE_TIMESTAMP;
    }
    return findAnyCase(name, "LOCAL", with) != std::string_view::npos ? SQL_TYPE_TIMESTAMP
                                                                      : CatalogSqlType::TimestampWithZone;
}

// SQL_BINARY is left out; charOctetLength() adds it for itself.
bool isCharacterOrBinary(SQLSMALLINT type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR ||
           type == SQL_VARBINARY;
}

bool isLong(SQLSMALLINT type) {
    return type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY || type == SQL_WLONGVARCHAR ||
           type == CatalogSqlType::XmlType;
}

/// One column of one row: what the ODBC value is made of, converted into the application's C type.
class CatalogCellWriter {
public:
    CatalogCellWriter(Or8Statement& statement, SQLSMALLINT cType, BaseOutString& output)
        : st_(statement), cType_(cType), output_(output) {}

    // The argument is the width of one character in the application's type: two bytes for
    // SQL_C_WCHAR, otherwise one.
    Status null() { return output_.setNull(cType_ == SQL_C_WCHAR ? sizeof(char16_t) : 1); }

    /// Query column `number` as it is, or right-trimmed of blanks.
    Status query(SQLUSMALLINT number, bool trimmed = false) {
        ByteView raw;
        // False means a NULL value but also a column that the query does not have, so both reach
        // the application as NULL.
        if (!st_.getRawColumnValue(number, raw)) {
            return null();
        }
        const Or8IRDRecord& record = st_.column(number);
        // Integer columns hold four binary bytes and go out as numbers. Everything else is treated
        // as text, and the conversion turns it into the application's C type.
        if (record.oracleType == OracleType::Integer) {
            return number32(readInteger(raw));
        }
        // Both the caller and the connection's setting must ask for trimming. The trim function
        // gives the length to keep, so the buffer itself is not changed.
        if (trimmed && st_.ora().catalogRemoveTrailingBlanks) {
            raw = raw.first(strRightTrimBlanks(asText(raw)));
        }
        return text(raw, record.codePage);
    }

    /// The query's text as it is, or NULL.
    std::optional<std::string_view> queryText(SQLUSMALLINT number) const {
        // The returned view points into the statement's fetch buffer without a copy. Use it before
        // another fetch fills that buffer.
        ByteView raw;
        if (!st_.getRawColumnValue(number, raw)) {
            return std::nullopt;
        }
        return asText(raw);
    }

    // Meant for columns fetched as binary integers. The size is checked but the type is not, so a
    // text column must not be read through here.
    std::optional<std::int32_t> queryInteger(SQLUSMALLINT number) const {
        ByteView raw;
        if (!st_.getRawColumnValue(number, raw) || raw.size() < sizeof(std::int32_t)) {
            return std::nullopt;
        }
        return readInteger(raw);
    }

    /// 8-bit text in the database's code page; ASCII is the same in all of them.
    Status text(ByteView bytes, std::int32_t codePage = 0) {
        // A code page of 0 means that the column has none of its own, and the session's is taken.
        // The size is in bytes.
        return convert({.sqlType = SQL_VARCHAR, .size = bytes.size()},
                       ValueSource::text(bytes, codePage != 0 ? codePage : st_.sessionCodePage()));
    }
    Status ascii(std::string_view constant) { return text(bytesOf(constant.data(), constant.size())); }

    Status wide(std::u16string_view value) {
        // The size counts UTF-16 units while the source is measured in bytes: "HR" has size 2 and
        // 4 bytes.
        return convert({.sqlType = SQL_WVARCHAR, .size = value.size()},
                       ValueSource::text(bytesOf(value.data(), value.size() * sizeof(char16_t)), codePageUtf16Le));
    }

    template <typename Value>
    Status number(Value value) {
        // The SQL type follows from the width and sign of the C++ type, so the casts at the call
        // sites matter: std::uint16_t gives an unsigned SQL_SMALLINT, std::int32_t a signed
        // SQL_INTEGER. Values are expected to be two or four bytes wide.
        const SQLSMALLINT type = sizeof(Value) == sizeof(std::int16_t) ? SQL_SMALLINT : SQL_INTEGER;
        return convert({.sqlType = type, .isUnsigned = std::is_unsigned_v<Value>}, ValueSource::of(value));
    }
    Status number32(std::int32_t value) { return number(value); }

private:
    static std::int32_t readInteger(ByteView raw) {
        std::int32_t value = 0;
        // Copied byte by byte because a value in the fetch buffer need not be aligned. A value of
        // fewer than four bytes leaves the remaining bytes zero.
        std::memcpy(&value, raw.data(), std::min(raw.size(), sizeof value));
        return value;
    }
    static std::string_view asText(ByteView raw) { return {reinterpret_cast<const char*>(raw.data()), raw.size()}; }

    // Each value that is not NULL leaves through this call, whichever of the methods above
    // described it.
    Status convert(const SqlDescription& description, const ValueSource& value) {
        return convertSqlToC(st_.conversionContext(), description, cType_, value, output_, st_.reading.piece);
    }

    Or8Statement& st_;
    SQLSMALLINT cType_;
    BaseOutString& output_;
};

/// The result columns of one catalog function, by their number.
class CatalogRowValues {
public:
    CatalogRowValues(Or8Statement& statement, SQLSMALLINT cType, BaseOutString& output)
        : st_(statement), info_(catalogInfoOf(statement)), cell_(statement, cType, output) {}

    Status column(SQLUSMALLINT number) {
        // The query's columns are laid out differently for each catalog function, so each kind has
        // its own mapping from result column to query column.
        switch (info_.kind) {
        case CatalogKind::Tables:
            return tables(number);
        case CatalogKind::Columns:
            return columns(number);
        case CatalogKind::ColumnPrivileges:
        case CatalogKind::TablePrivileges:
        case CatalogKind::PrimaryKeys:
            // These three queries select ODBC's columns in order but without the catalog, so
            // result column 2 is query column 1. The catalog has to be caught first, since its
            // number less one would be 0.
            return number == ObjectColumn::Catalog ? catalog(true) : cell_.query(number - 1);
        case CatalogKind::ForeignKeys:
            return foreignKeys(number);
        case CatalogKind::Statistics:
            return statistics(number);
        case CatalogKind::SpecialColumns:
            return specialColumns(number);
        case CatalogKind::Procedures:
            return procedures(number);
        case CatalogKind::ProcedureColumns:
            return procedureColumns(number);
        case CatalogKind::TypeInfo:
            break;
        }
        // Type information is taken one to one from the query. A column beyond the result's count,
        // or a count that is not set, gives NULL.
        return number <= st_.resultColumnCount.value_or(0) ? cell_.query(number) : cell_.null();
    }

private:
    /// The catalog argument, never NULL; "%" stands for every catalog and reads as none where `percentIsNone`.
    Status catalog(bool percentIsNone, const CatalogArgument& argument) {
        // The result is an empty text and not NULL when there is no catalog. With `percentIsNone`
        // a "%" gives the same; without it, "%" goes out as it was passed.
        if (!argument || (percentIsNone && *argument == u"%")) {
            return cell_.wide(u"");
        }
        return cell_.wide(*argument);
    }
    Status catalog(bool percentIsNone) { return catalog(percentIsNone, info_.catalogName); }

    Status tables(SQLUSMALLINT number) {
        // In the two list modes the query's first column is the name asked for, whatever
        // TablesQuery calls it, and the other result columns are NULL.
        switch (info_.enumMode) {
        case TableEnumeration::Schemas:
            return number == ObjectColumn::Schema ? cell_.query(TablesQuery::Owner, true) : cell_.null();
        case TableEnumeration::Catalogs:
            if (number != ObjectColumn::Catalog) {
                return cell_.null();
            }
            // A NULL name is turned into an empty text, so that the catalog column itself is not
            // NULL in this list.
            return cell_.queryText(TablesQuery::Owner) ? cell_.query(TablesQuery::Owner) : cell_.ascii("");
        case TableEnumeration::Tables:
        case TableEnumeration::TableTypes:
            break;
        }
        switch (number) {
        case ObjectColumn::Catalog:
            return catalog(true);
        case ObjectColumn::Schema:
            return cell_.query(TablesQuery::Owner, true);
        case ObjectColumn::Name:
            return cell_.query(TablesQuery::Name, true);
        case TablesColumn::Type: {
            const std::optional<std::string_view> owner = cell_.queryText(TablesQuery::Owner);
            const std::optional<std::string_view> type = cell_.queryText(TablesQuery::Type);
            const bool systemOwner = owner && (*owner == "SYS" || *owner == "SYSTEM");
            // Tables of SYS and SYSTEM are reported as "SYSTEM TABLE". The test looks at the first
            // letter: "TABLE" owned by SYS is changed, while "VIEW" owned by SYS keeps the query's
            // text.
            return type && startsWith(*type, "T") && systemOwner ? cell_.ascii("SYSTEM TABLE")
                                                                 : cell_.query(TablesQuery::Type);
        }
        case TablesColumn::Remarks:
            return cell_.query(TablesQuery::Remarks);
        default:
            return cell_.null();
        }
    }

    // The type is both returned and left in the statement. It is worked out again for each result
    // column from the data type on; the columns before that leave the value of an earlier row in
    // place.
    SQLSMALLINT rowType(SQLUSMALLINT name, SQLUSMALLINT precision, SQLUSMALLINT scale) {
        st_.catalogRowSqlType = st_.sqlTypeFromTypeName(name, precision, scale);
        return st_.catalogRowSqlType;
    }

    Status typeName(SQLSMALLINT type) {
        // A NULL type name becomes an empty text, which matches none of the names below.
        const std::string_view name = cell_.queryText(ColumnsQuery::TypeName).value_or("");
        switch (type) {
        case SQL_DOUBLE:
            // FLOAT, a NUMBER without precision and scale, and BINARY_DOUBLE all arrive as
            // SQL_DOUBLE. BINARY_DOUBLE keeps its name and the others are reported as NUMBER.
            return name == "BINARY_DOUBLE" ? cell_.query(ColumnsQuery::TypeName) : cell_.ascii("NUMBER");
        case SQL_INTEGER:
            return cell_.ascii("BINARY_INTEGER");
        case CatalogSqlType::XmlType:
            return cell_.ascii("XMLTYPE");
        // 0 is the type of a name that was not recognised, and also of the national character
        // types when their support is off.
        case 0:
            return cell_.ascii("UNKNOWN");
        case SQL_TYPE_TIMESTAMP:
            // DATE has the same SQL type but does not begin with TIMESTAMP, so it keeps its own
            // name. For timestamps the precision is dropped: "TIMESTAMP(6)" is reported as
            // "TIMESTAMP".
            if (startsWith(name, "TIMESTAMP")) {
                const std::size_t with = findAnyCase(name, "WITH", 0);
                if (with == std::string_view::npos) {
                    return cell_.ascii("TIMESTAMP");
                }
                return cell_.ascii(findAnyCase(name, "LOCAL", with) != std::string_view::npos
                                       ? "TIMESTAMP WITH LOCAL TIMEZONE"
                                       : "TIMESTAMP WITH TIMEZONE");
            }
            break;
        default:
            break;
        }
        return cell_.query(ColumnsQuery::TypeName);
    }

    Status columnSize(SQLSMALLINT type) {
        if (isCharacterOrBinary(type)) {
            // NULL and 0 are treated alike: a VARCHAR2 of length 40 gives 40, and one without a
            // length gives 128.
            const std::int32_t length = cell_.queryInteger(ColumnsQuery::Length).value_or(0);
            return cell_.number(static_cast<std::uint32_t>(length != 0 ? length : defaultTextSize));
        }
        switch (type) {
        case SQL_DECIMAL:
            return cell_.number(
                static_cast<std::uint32_t>(cell_.queryInteger(ColumnsQuery::Precision).value_or(defaultPrecision)));
        case SQL_TYPE_TIMESTAMP: {
            const std::int32_t scale = cell_.queryInteger(ColumnsQuery::Scale).value_or(0);
            // A scale of 6 gives 20 + 6 = 26 characters. DATE, or a timestamp with a scale of 0 or
            // NULL, gives 19.
            return cell_.number(scale != 0 ? timestampWithFractionSize + static_cast<std::uint32_t>(scale)
                                           : timestampSize);
        }
        case CatalogSqlType::TimestampWithZone:
            return cell_.number(zonedTimestampSize);
        default:
            // The long types, XML included, have the largest size; types without a size of their
            // own, such as SQL_DOUBLE, read as NULL.
            return isLong(type) ? cell_.number(static_cast<std::uint32_t>(longSize)) : cell_.null();
        }
    }

    Status charOctetLength(SQLSMALLINT type) {
        if (isCharacterOrBinary(type) || type == SQL_BINARY) {
            return cell_.query(ColumnsQuery::OctetLength);
        }
        if (type == CatalogSqlType::XmlType) {
            return cell_.number(static_cast<std::uint32_t>(longSize));
        }
        return type == CatalogSqlType::TimestampWithZone ? cell_.number(zonedTimestampSize) : cell_.null();
    }

    Status columns(SQLUSMALLINT number) {
        constexpr const TypeColumns& at = columnsColumn;
        // Columns before the data type do not depend on it, so the type name is not looked up for
        // them.
        const SQLSMALLINT type =
            number >= at.dataType ? rowType(ColumnsQuery::TypeName, ColumnsQuery::Precision, ColumnsQuery::Scale) : 0;
        // Must come before the next test: the catalog's number less one would ask for query column
        // 0, which reads as NULL instead of an empty text.
        if (number == ObjectColumn::Catalog) {
            return catalog(true);
        }
        if (number < at.dataType) {
            return cell_.query(number - 1);
        }
        if (number == at.dataType) {
            return cell_.number(static_cast<std::int16_t>(reportedDataType(type)));
        }
        if (number == at.typeName) {
            return typeName(type);
        }
        if (number == at.columnSize) {
            return columnSize(type);
        }
        if (number == at.decimalDigits) {
            // A NUMBER without precision and scale is SQL_DOUBLE by now, so its digits are NULL
            // and not 0.
            return type == SQL_DECIMAL || type == SQL_TYPE_TIMESTAMP ? cell_.query(ColumnsQuery::Scale) : cell_.null();
        }
        if (number == at.nullable) {
            const std::optional<std::string_view> nullable = cell_.queryText(ColumnsQuery::Nullable);
            // A value beginning with "Y" gives 1; anything else, NULL included, gives 0.
            return cell_.number(static_cast<std::uint16_t>(nullable && startsWith(*nullable, "Y") ? 1 : 0));
        }
        if (number == at.remarks) {
            return cell_.query(ColumnsQuery::Remarks);
        }
        if (number == at.columnDefault) {
            return cell_.query(ColumnsQuery::Default);
        }
        if (number == at.charOctetLength) {
            return charOctetLength(type);
        }
        if (number == at.ordinalPosition) {
            return cell_.query(ColumnsQuery::Position);
        }
        return cell_.null();
    }

    Status foreignKeys(SQLUSMALLINT number) {
        switch (number) {
        case ObjectColumn::Catalog:
        case ForeignKeysColumn::ForeignCatalog:
            // Both catalog columns show the primary key's argument. The query goes through one
            // catalog's link, and foreignKeysCatalog() refuses two different ones.
            return catalog(false, info_.pkCatalogName);
        case ForeignKeysColumn::UpdateRule:
        case ForeignKeysColumn::Deferrability:
            return cell_.null();
        case ForeignKeysColumn::DeleteRule: {
            const std::optional<std::string_view> rule = cell_.queryText(ForeignKeysQuery::DeleteRule);
            // An absent rule compares unequal to both texts and ends as NULL.
            if (rule == "CASCADE") {
                return cell_.number(static_cast<std::uint16_t>(SQL_CASCADE));
            }
            if (rule == "NO ACTION") {
                // The same dictionary text has two codes: an ODBC 2 application gets SQL_RESTRICT,
                // a later one SQL_NO_ACTION.
                return cell_.number(
                    static_cast<std::uint16_t>(st_.connection().isOdbc2() ? SQL_RESTRICT : SQL_NO_ACTION));
            }
            return cell_.null();
        }
        case ForeignKeysColumn::ForeignKeyName:
            return cell_.query(ForeignKeysQuery::ForeignKeyName);
        case ForeignKeysColumn::PrimaryKeyName:
            return cell_.query(ForeignKeysQuery::PrimaryKeyName);
        default:
            // The query selects neither catalog. Before the foreign catalog one column is missing,
            // after it two: result column 4 reads query column 3, and result column 6 reads query
            // column 4.
            return number < ForeignKeysColumn::ForeignCatalog ? cell_.query(number - 1) : cell_.query(number - 2);
        }
    }

    Status statistics(SQLUSMALLINT number) {
        switch (number) {
        case ObjectColumn::Catalog:
            return catalog(true);
        case ObjectColumn::Schema:
        case ObjectColumn::Name:
        case StatisticsColumn::NonUnique:
            return cell_.query(number - 1);
        case StatisticsColumn::IndexName:
        case StatisticsColumn::Type:
        case StatisticsColumn::OrdinalPosition:
        case StatisticsColumn::Column:
            return cell_.query(number - 1);
        case StatisticsColumn::AscOrDesc: {
            const std::optional<std::string_view> order = cell_.queryText(StatisticsQuery::Order);
            // ODBC wants one letter, so "ASC" gives "A" and "DESC" gives "D". An empty or NULL
            // order gives NULL.
            return order && !order->empty() ? cell_.ascii(order->substr(0, 1)) : cell_.null();
        }
        case StatisticsColumn::Cardinality:
            return cell_.query(StatisticsQuery::Cardinality);
        // The index qualifier ends here too and reads as NULL, although it has a place in the
        // query's order; that is why the later columns still subtract just one.
        default:
            return cell_.null();
        }
    }

    Status specialColumns(SQLUSMALLINT number) {
        // The row describes the ROWID pseudo-column with constants, and no value of the query is
        // read. The size is 18 because a ROWID in text form has 18 characters.
        switch (number) {
        case SpecialColumnsColumn::Scope:
            return cell_.number(static_cast<std::int16_t>(SQL_SCOPE_TRANSACTION));
        case SpecialColumnsColumn::Column:
        case SpecialColumnsColumn::TypeName:
            return cell_.ascii("ROWID");
        case SpecialColumnsColumn::DataType:
            return cell_.number(static_cast<std::int16_t>(SQL_VARCHAR));
        case SpecialColumnsColumn::ColumnSize:
        case SpecialColumnsColumn::BufferLength:
            return cell_.number(rowidSize);
        case SpecialColumnsColumn::Pseudo:
            return cell_.number(static_cast<std::int16_t>(SQL_PC_PSEUDO));
        default:
            return cell_.null();
        }
    }

    /// A procedure's name, and with DisplayOverloadedStoredProcedures ";" and the overload's number.
    Status procedureName(SQLUSMALLINT name, SQLUSMALLINT overload) {
        const std::optional<std::string_view> base = cell_.queryText(name);
        const std::optional<std::string_view> number = cell_.queryText(overload);
        // The plain name is used when the setting is off, the name is NULL or the procedure has no
        // overload number. Otherwise "GET_RATE" with overload "2" becomes "GET_RATE;2".
        if (!st_.ora().displayOverloadedProcedures || !base || !number) {
            return cell_.query(name);
        }
        // The dictionary's text and the digits are both in its code page.
        std::string qualified(*base);
        qualified += ';';
        qualified += *number;
        return cell_.text(bytesOf(qualified.data(), qualified.size()), st_.column(name).codePage);
    }

    Status procedureRemarks() {
        const std::optional<std::string_view> overloads = cell_.queryText(ProceduresQuery::Overloads);
        // The Overloads column has two uses. With the setting on, procedureName() appends it as
        // the overload's number; with it off, it is read here as a count of overloads.
        if (st_.ora().displayOverloadedProcedures || !overloads) {
            return cell_.null();
        }
        long count = 0;
        const auto [end, error] = std::from_chars(overloads->data(), overloads->data() + overloads->size(), count);
        // The whole text must be a number, so "3 " with a trailing blank gives no remark. Neither
        // does a count of 1, as nothing is overloaded then.
        if (error != std::errc() || end != overloads->data() + overloads->size() || count <= 1) {
            return cell_.null();
        }
        std::u16string remark(st_.connection().getResourceStringW(OracleCatalogMessage::OverloadedProcedure).view());
        if (const std::size_t at = remark.find(u"%d"); at != std::u16string::npos) {
            // The count's own text replaces the two characters of the placeholder. It passed the
            // parse above and is greater than 1, so it consists of ASCII digits that can be
            // widened one by one. A message without the placeholder is used unchanged.
            remark.replace(at, 2, std::u16string(overloads->begin(), overloads->end()));
        }
        return cell_.wide(remark);
    }

    Status procedures(SQLUSMALLINT number) {
        switch (number) {
        case ObjectColumn::Catalog:
            return catalog(true);
        case ObjectColumn::Schema:
            return cell_.query(ProceduresQuery::Owner);
        case ObjectColumn::Name:
            return procedureName(ProceduresQuery::Name, ProceduresQuery::Overloads);
        case ProceduresResult::Remarks:
            return procedureRemarks();
        case ProceduresResult::Type: {
            const std::optional<std::int32_t> type = cell_.queryInteger(ProceduresQuery::Kind);
            if (!type) {
                return cell_.null();
            }
            // The query's 0 stands for a function and is replaced by ODBC's code. Other kinds go
            // out unchanged.
            return cell_.number32(*type == 0 ? SQL_PT_FUNCTION : *type);
        }
        default:
            return cell_.null();
        }
    }

    std::int32_t bufferLength(SQLSMALLINT type) {
        const std::optional<std::int32_t> length = cell_.queryInteger(ProcedureColumnsQuery::Length);
        switch (type) {
        case SQL_DECIMAL: {
            const std::optional<std::int32_t> precision = cell_.queryInteger(ProcedureColumnsQuery::Precision);
            // One byte is added for the sign and one for the decimal point if there is a scale:
            // NUMBER(10,2) gives 10 + 1 + 1 = 12, NUMBER(10) gives 11.
            return (precision ? *precision + 1 : 0) +
                   (cell_.queryInteger(ProcedureColumnsQuery::Scale).value_or(0) > 0 ? 1 : 0);
        }
        case SQL_VARCHAR:
        case SQL_WVARCHAR:
            // With the setting on, the fixed size replaces the declared length of every
            // variable-length text argument. SQL_CHAR is not affected and takes its length below.
            return st_.ora().smallProcColVarchar ? smallProcedureVarcharSize : length.value_or(0);
        case SQL_TYPE_TIMESTAMP:
            return timestampBufferLength;
        case CatalogSqlType::XmlType:
            return longSize;
        case CatalogSqlType::TimestampWithZone:
            return static_cast<std::int32_t>(zonedTimestampSize);
        default:
            return length.value_or(0);
        }
    }

    Status procedureColumnSize(SQLSMALLINT type) {
        if (type == CatalogSqlType::TimestampWithZone) {
            return cell_.number32(static_cast<std::int32_t>(zonedTimestampSize));
        }
        if (type == CatalogSqlType::XmlType) {
            return cell_.number32(longSize);
        }
        // A negative precision is raised to 0 first, since the cast to unsigned would turn -1 into
        // 4294967295.
        const auto precision =
            static_cast<std::uint32_t>(std::max(cell_.queryInteger(ProcedureColumnsQuery::Precision).value_or(0), 0));
        const auto length = static_cast<std::uint16_t>(cell_.queryInteger(ProcedureColumnsQuery::Length).value_or(0));
        // For a timestamp argument the precision column holds the digits of the fraction, so it is
        // passed as the decimal digits too.
        const auto digits = static_cast<SQLSMALLINT>(type == SQL_TYPE_TIMESTAMP ? precision : 0);
        const SQLULEN size = columnSizeForSqlType(st_, type, precision, length, digits);
        // The size can be wider than 32 bits. Cutting it to the largest signed value first keeps
        // the cast from giving a negative size.
        return cell_.number32(static_cast<std::int32_t>(std::min<SQLULEN>(size, longSize)));
    }

    Status procedureColumns(SQLUSMALLINT number) {
        constexpr const TypeColumns& at = procedureColumnsColumn;
        // As in columns(), the type is needed from the data type on and is 0 before it.
        const SQLSMALLINT type = number >= at.dataType
                                     ? rowType(ProcedureColumnsQuery::TypeName, ProcedureColumnsQuery::Precision,
                                               ProcedureColumnsQuery::Scale)
                                     : 0;
        switch (number) {
        case ObjectColumn::Catalog:
            return catalog(true);
        case ObjectColumn::Schema:
            return cell_.query(ProcedureColumnsQuery::Owner);
        case ObjectColumn::Name:
            return procedureName(ProcedureColumnsQuery::Procedure, ProcedureColumnsQuery::Overload);
        case ObjectColumn::Column:
            return cell_.query(ProcedureColumnsQuery::Argument);
        case procedureColumnType:
            return cell_.number(
                static_cast<std::int16_t>(cell_.queryInteger(ProcedureColumnsQuery::InOut).value_or(0)));
        default:
            break;
        }
        if (number == at.dataType) {
            return cell_.number(static_cast<std::int16_t>(reportedDataType(type)));
        }
        if (number == at.typeName) {
            return type == 0 ? cell_.ascii("UNKNOWN") : cell_.query(ProcedureColumnsQuery::TypeName);
        }
        if (number == at.columnSize) {
            return procedureColumnSize(type);
        }
        if (number == at.bufferLength) {
            return cell_.number32(bufferLength(type));
        }
        if (number == at.decimalDigits) {
            // The fraction digits of a timestamp argument are in the precision column, unlike in
            // SQLColumns, where they are in the scale.
            return cell_.query(type == SQL_TYPE_TIMESTAMP ? ProcedureColumnsQuery::Precision
                                                          : ProcedureColumnsQuery::Scale);
        }
        if (number == at.radix) {
            return cell_.query(ProcedureColumnsQuery::Radix);
        }
        if (number == at.nullable) {
            return cell_.number(static_cast<std::uint16_t>(SQL_NULLABLE));
        }
        if (number == at.ordinalPosition) {
            // The position comes from the statement's own counter and not from the query's
            // Position column, so the counter must be set for the row before this column is asked
            // for.
            return cell_.number(st_.procColumnOrdinal);
        }
        return cell_.null();
    }

    Or8Statement& st_;
    const BaseCatalogInfoW& info_;
    CatalogCellWriter cell_;
};

// Matches the whole name exactly and in upper case. 0 means no match, and the caller then tries
// the longer forms.
SQLSMALLINT sqlTypeOfShortName(std::string_view name, bool numberHasDigits, TypeNameMode mode) {
    const SQLSMALLINT character = mode.wide ? SQL_WCHAR : SQL_CHAR;
    const SQLSMALLINT varchar = mode.wide ? SQL_WVARCHAR : SQL_VARCHAR;
    const SQLSMALLINT longText = mode.wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
    struct Named {
        std::string_view name;
        int type;
    };
    // `numberHasDigits` separates NUMBER(10,2), an SQL_DECIMAL, from a bare NUMBER, an SQL_DOUBLE.
    // The national types have the entry 0 unless they are enabled, which looks the same as an
    // unknown name. ROWID stays SQL_VARCHAR even in wide mode.
    const Named names[] = {
        {"RAW", SQL_VARBINARY},
        {"BLOB", SQL_LONGVARBINARY},
        {"CHAR", character},
        {"CLOB", longText},
        {"LONG", longText},
        {"DATE", SQL_TYPE_TIMESTAMP},
        {"BFILE", SQL_LONGVARBINARY},
        {"ROWID", SQL_VARCHAR},
        {"FLOAT", SQL_DOUBLE},
        {"NCHAR", mode.nationalTypes ? SQL_WCHAR : 0},
        {"NCLOB", mode.nationalTypes ? SQL_WLONGVARCHAR : 0},
        {"NUMBER", numberHasDigits ? SQL_DECIMAL : SQL_DOUBLE},
        {"XMLTYPE", CatalogSqlType::XmlType},
        {"LONG RAW", SQL_LONGVARBINARY},
        {"VARCHAR2", varchar},
        {"TIMESTAMP", SQL_TYPE_TIMESTAMP},
        {"NVARCHAR2", mode.nationalTypes ? SQL_WVARCHAR : 0},
        {"REF CURSOR", CatalogSqlType::RefCursor},
        {"BINARY_FLOAT", SQL_REAL},
        {"BINARY_DOUBLE", SQL_DOUBLE},
        {"BINARY_INTEGER", SQL_INTEGER},
    };
    for (const Named& named : names) {
        if (named.name == name) {
            return static_cast<SQLSMALLINT>(named.type);
        }
    }
    return 0;
}

} // namespace

SQLSMALLINT sqlTypeOfTypeName(std::string_view name, bool hasPrecision, bool hasScale, TypeNameMode mode) {
    // The length of "BINARY_INTEGER", the longest name in the table above.
    constexpr std::size_t longestShortName = 14;
    constexpr std::string_view opaqueXml = "XMLTYPE";
    constexpr std::size_t opaqueXmlAt = 7;
    if (const SQLSMALLINT type = sqlTypeOfShortName(name, hasPrecision || hasScale, mode); type != 0) {
        return type;
    }
    // A name of 14 characters with XMLTYPE from position 7 on is XML, whatever its first seven
    // characters are.
    if (name.size() == longestShortName && name.substr(opaqueXmlAt, opaqueXml.size()) == opaqueXml) {
        return CatalogSqlType::XmlType;
    }
    if (startsWith(name, "TIMESTAMP")) {
        // TIMESTAMP(n), and its forms with a time zone.
        return name.size() > longestShortName ? timestampTypeOf(name) : SQL_TYPE_TIMESTAMP;
    }
    return 0;
}

bool Or8Statement::getRawColumnValue(SQLUSMALLINT number, ByteView& value) const {
    // Cleared first, so a caller that gets false holds an empty view and not an earlier column's
    // bytes.
    value = {};
    // Column numbers start at 1, and the number must lie within both the result's column count and
    // the descriptor's records.
    if (number == 0 || number > resultColumnCount.value_or(0) || number > ird().count()) {
        return false;
    }
    const Or8IRDRecord& record = column(number);
    const std::size_t row = currentBufferRow(rows);
    const std::int16_t* indicator = record.indicatorAt(row);
    const std::byte* element = record.valueAt(row);
    // An indicator of -1 is Oracle's mark for NULL. With any other indicator the value is read
    // with whatever bytes the buffer holds.
    if (indicator == nullptr || element == nullptr || *indicator == -1) {
        return false;
    }
    if (record.oracleType == OracleType::Integer) {
        value = ByteView(element, sizeof(std::int32_t));
        return true;
    }
    const std::uint16_t* length = record.lengthAt(row);
    // Without a length array the column's defined size is taken. A stride of 0 sets no limit of
    // its own, so the room is then the size itself.
    std::size_t size = length != nullptr ? *length : record.valueSize;
    std::size_t room = record.stride != 0 ? record.stride : size;
    const bool longValue = record.defineEntry != nullptr && record.defineEntry->oracleType == OracleType::Long;
    if (longValue && ora().usesExecuteMode2()) {
        // A LONG value comes behind its 32-bit length.
        if (length == nullptr) {
            // Must be read before the next step moves `element` past the length.
            size = storedValueLength(element);
        }
        element += longLengthPrefix;
        // The prefix uses up part of the row's space. With a stride of 104 the room is 100, and a
        // stride of 4 or less leaves 0 where a plain subtraction would wrap round.
        room = room > longLengthPrefix ? room - longLengthPrefix : 0;
    }
    // A stored length can exceed what was fetched. With room for 100 bytes and a length of 250,
    // the view ends at 100 and does not run into the next row's element.
    value = ByteView(element, std::min(size, room));
    return true;
}

SQLSMALLINT Or8Statement::sqlTypeFromTypeName(SQLUSMALLINT name, SQLUSMALLINT precision, SQLUSMALLINT scale) const {
    ByteView raw;
    std::string_view typeName;
    // A NULL type name leaves the text empty, which gives type 0.
    if (getRawColumnValue(name, raw)) {
        typeName = {reinterpret_cast<const char*>(raw.data()), raw.size()};
    }
    ByteView ignored;
    // The two modes exclude each other: wide types need national character support to be off, and
    // the national types need it to be on.
    const TypeNameMode mode{.wide = connection().encodings.sqlText != ApiTextEncoding::ApplicationCodePage &&
                                    !ora().enableNcharSupport,
                            .nationalTypes = ora().enableNcharSupport};
    // Of the precision and the scale it matters just whether they are NULL, so their bytes are
    // ignored. A scale of 0 still makes a NUMBER a decimal.
    return sqlTypeOfTypeName(typeName, getRawColumnValue(precision, ignored), getRawColumnValue(scale, ignored), mode);
}

Status Or8Statement::getCatalogData(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output) {
    // The helper is built anew for each column and keeps nothing between calls; what must outlast
    // the call, such as the row's SQL type, is stored in the statement. The values come from the
    // statement's current row, so a row must have been fetched.
    return CatalogRowValues(*this, cType, output).column(number);
}

} // namespace vantorel
