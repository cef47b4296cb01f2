/*
 * Keeps the server's types in one constant array and picks from it those that SQLGetTypeInfo shows
 * for a server version and a set of options. `RowBuilder` puts each row together at compile time,
 * and an assertion ties a row's position to its `TdsRow` value, so `tdsTypeRow` can index the
 * array without a search. `TdsTypeTable::build` passes the array through `isListed` and converts
 * the chosen rows with `listedRow`, in the array's order. The array never changes; only the table
 * object being built does.
 */
#include "tds/types/type_table.h"

#include "tds/types/engine_state.h"

namespace vantorel {
namespace {

constexpr std::u16string_view quote = u"'";
constexpr std::u16string_view nationalQuote = u"N'";
constexpr std::u16string_view hexPrefix = u"0x";
constexpr std::u16string_view currency = u"$";

constexpr SQLULEN largestLongLength = 2147483647;
// Half of the byte limit, rounded down, because a UTF-16 unit takes two bytes: 2147483647 / 2
// gives 1073741823.
constexpr SQLULEN largestLongCharacters = 1073741823;

/// Builds a row, one property after the other.
class RowBuilder {
    // Ahead of its callers: a compiler may evaluate them before it has seen a later definition.
    template <typename Change>
    constexpr RowBuilder with(Change change) const {
        // Working on a copy lets the calls chain on temporaries and leaves the builder they
        // started from unchanged.
        RowBuilder changed = *this;
        change(changed.row_);
        return changed;
    }

public:
    // Properties that are not given here or by a chained call keep the defaults of `TdsTypeRow`.
    // Prefix and suffix may be left out singly: varbinary has the prefix 0x and no suffix, int has
    // neither.
    constexpr RowBuilder(TdsRow row, std::u16string_view name, TdsTypeId typeId, SQLSMALLINT sqlType, SQLULEN size,
                         std::u16string_view prefix = {}, std::u16string_view suffix = {}) {
        row_.row = row;
        row_.typeName = name;
        // Stored as a plain number because it serves twice: it identifies the type and is also the
        // message number of its localized name.
        row_.typeId = static_cast<std::int32_t>(typeId);
        row_.sqlType = sqlType;
        row_.columnSize = size;
        row_.literalPrefix = prefix;
        row_.literalSuffix = suffix;
    }

    // The value is a message number as well; `listedRow` wraps it in a `MessageId` for the text
    // that names the parameters.
    constexpr RowBuilder params(TdsCreateParams params) const {
        return with([&](TdsTypeRow& row) { row.createParams = params; });
    }
    constexpr RowBuilder notNullable() const {
        return with([](TdsTypeRow& row) { row.nullable = SQL_NO_NULLS; });
    }
    constexpr RowBuilder searchable(SQLSMALLINT searchable) const {
        return with([&](TdsTypeRow& row) { row.searchable = searchable; });
    }
    constexpr RowBuilder isUnsigned() const {
        return with([](TdsTypeRow& row) { row.isUnsigned = true; });
    }
    constexpr RowBuilder caseSensitive() const {
        return with([](TdsTypeRow& row) { row.caseSensitive = true; });
    }
    constexpr RowBuilder fixedPrecisionScale() const {
        return with([](TdsTypeRow& row) { row.fixedPrecisionScale = true; });
    }
    // Set for the identity variants, which are all marked not nullable too.
    constexpr RowBuilder autoUnique() const {
        return with([](TdsTypeRow& row) { row.autoUnique = true; });
    }
    // Equal bounds mean a fixed scale, as in money with 4 and 4 or datetime with 3 and 3; time
    // allows 0 to 7.
    constexpr RowBuilder scales(SQLSMALLINT minimum, SQLSMALLINT maximum) const {
        return with([&](TdsTypeRow& row) {
            row.minimumScale = minimum;
            row.maximumScale = maximum;
        });
    }
    // The condition governs only the listing by `build`; `tdsTypeRow` returns the row whatever its
    // condition is.
    constexpr RowBuilder when(TypeRowCondition condition) const {
        return with([&](TdsTypeRow& row) { row.condition = condition; });
    }

    /// With the description for the descriptors, from the row's own texts.
    constexpr operator TdsTypeRow() const {
        // The description is filled in here, at the end of the chain, because `scales` runs after
        // the constructor; taken any earlier, it would miss those bounds. The conversion is
        // implicit so that a chain can stand directly as an element of the array.
        TdsTypeRow row = row_;
        row.info = {.typeName = row.typeName,
                    .localNameMessage = row.typeId,
                    .literalPrefix = row.literalPrefix,
                    .literalSuffix = row.literalSuffix,
                    .minimumScale = row.minimumScale,
                    .maximumScale = row.maximumScale};
        return row;
    }

private:
    TdsTypeRow row_;
};

using enum TdsRow;
using enum TypeRowCondition;
using Id = TdsTypeId;
using Params = TdsCreateParams;
using Row = RowBuilder;

/// The concise type that describes sql_variant to applications that know it.
constexpr SQLSMALLINT sqlVariantType = -150;

// In the order in which SQLGetTypeInfo lists them, which is also the order of `TdsRow`.
constexpr std::array<TdsTypeRow, static_cast<std::size_t>(TdsRow::Count)> typeRows = {
    Row(UniqueIdentifier, u"uniqueidentifier", Id::UniqueIdentifier, SQL_GUID, 36, quote, quote)
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(NVarCharMax, u"nvarchar(max)", Id::NVarCharMax, SQL_WLONGVARCHAR, largestLongCharacters, nationalQuote, quote)
        .searchable(SQL_LIKE_ONLY)
        .when(Version9),
    Row(NText, u"ntext", Id::NText, SQL_WLONGVARCHAR, largestLongCharacters, nationalQuote, quote)
        .searchable(SQL_LIKE_ONLY),
    Row(XmlAsWideText, u"xml", Id::Xml, SQL_WLONGVARCHAR, largestLongCharacters, nationalQuote, quote)
        .caseSensitive()
        .searchable(SQL_PRED_NONE)
        .when(Version9XmlWideText),
    Row(NVarChar, u"nvarchar", Id::NVarChar, SQL_WVARCHAR, 4000, nationalQuote, quote).params(Params::MaxLength),
    Row(DateTimeOffsetAsText, u"datetimeoffset", Id::DateTimeOffset, SQL_WVARCHAR, 34, quote, quote)
        .params(Params::Scale)
        .scales(0, 7)
        .when(Version10OffsetAsText),
    Row(SysName, u"sysname", Id::SysName, SQL_WVARCHAR, 128, nationalQuote, quote).notNullable(),
    Row(NChar, u"nchar", Id::NChar, SQL_WCHAR, 4000, nationalQuote, quote).params(Params::Length),
    Row(Bit, u"bit", Id::Bit, SQL_BIT, 1).searchable(SQL_ALL_EXCEPT_LIKE),
    Row(TinyInt, u"tinyint", Id::TinyInt, SQL_TINYINT, 3).isUnsigned().searchable(SQL_ALL_EXCEPT_LIKE),
    Row(TinyIntIdentity, u"tinyint identity", Id::TinyIntIdentity, SQL_TINYINT, 3)
        .notNullable()
        .isUnsigned()
        .autoUnique()
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(BigInt, u"bigint", Id::BigInt, SQL_BIGINT, 19).searchable(SQL_ALL_EXCEPT_LIKE),
    Row(BigIntIdentity, u"bigint identity", Id::BigIntIdentity, SQL_BIGINT, 19)
        .notNullable()
        .autoUnique()
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(VarBinaryMax, u"varbinary(max)", Id::VarBinaryMax, SQL_LONGVARBINARY, largestLongLength, hexPrefix)
        .searchable(SQL_PRED_NONE)
        .when(Version9),
    Row(Image, u"image", Id::Image, SQL_LONGVARBINARY, largestLongLength, hexPrefix).searchable(SQL_PRED_NONE),
    Row(XmlAsBinary, u"xml", Id::Xml, SQL_LONGVARBINARY, 2147483646, hexPrefix)
        .caseSensitive()
        .searchable(SQL_PRED_NONE)
        .when(Version9XmlBinary),
    Row(VarBinary, u"varbinary", Id::VarBinary, SQL_VARBINARY, 8000, hexPrefix)
        .params(Params::MaxLength)
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(Binary, u"binary", Id::Binary, SQL_BINARY, 8000, hexPrefix)
        .params(Params::Length)
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(Timestamp, u"timestamp", Id::Timestamp, SQL_BINARY, 8, hexPrefix).notNullable().searchable(SQL_ALL_EXCEPT_LIKE),
    Row(VarCharMax, u"varchar(max)", Id::VarCharMax, SQL_LONGVARCHAR, largestLongLength, quote, quote)
        .searchable(SQL_LIKE_ONLY)
        .when(Version9),
    Row(Text, u"text", Id::Text, SQL_LONGVARCHAR, largestLongLength, quote, quote).searchable(SQL_LIKE_ONLY),
    Row(Char, u"char", Id::Char, SQL_CHAR, 8000, quote, quote).params(Params::Length),
    Row(Numeric, u"numeric", Id::Numeric, SQL_NUMERIC, 38)
        .params(Params::PrecisionScale)
        .searchable(SQL_ALL_EXCEPT_LIKE)
        .scales(0, 38),
    Row(NumericIdentity, u"numeric() identity", Id::NumericIdentity, SQL_NUMERIC, 38)
        .params(Params::Precision)
        .notNullable()
        .autoUnique()
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(Decimal, u"decimal", Id::Decimal, SQL_DECIMAL, 38)
        .params(Params::PrecisionScale)
        .searchable(SQL_ALL_EXCEPT_LIKE)
        .scales(0, 38),
    Row(Money, u"money", Id::Money, SQL_DECIMAL, 19, currency)
        .fixedPrecisionScale()
        .searchable(SQL_ALL_EXCEPT_LIKE)
        .scales(4, 4),
    Row(SmallMoney, u"smallmoney", Id::SmallMoney, SQL_DECIMAL, 10, currency)
        .fixedPrecisionScale()
        .searchable(SQL_ALL_EXCEPT_LIKE)
        .scales(4, 4),
    Row(DecimalIdentity, u"decimal() identity", Id::DecimalIdentity, SQL_DECIMAL, 38)
        .params(Params::Precision)
        .notNullable()
        .autoUnique()
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(Int, u"int", Id::Int, SQL_INTEGER, 10).searchable(SQL_ALL_EXCEPT_LIKE),
    Row(IntIdentity, u"int identity", Id::IntIdentity, SQL_INTEGER, 10)
        .notNullable()
        .autoUnique()
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(SmallInt, u"smallint", Id::SmallInt, SQL_SMALLINT, 5).searchable(SQL_ALL_EXCEPT_LIKE),
    Row(SmallIntIdentity, u"smallint identity", Id::SmallIntIdentity, SQL_SMALLINT, 5)
        .notNullable()
        .autoUnique()
        .searchable(SQL_ALL_EXCEPT_LIKE),
    Row(Float, u"float", Id::Float, SQL_FLOAT, 15).searchable(SQL_ALL_EXCEPT_LIKE),
    Row(Real, u"real", Id::Real, SQL_REAL, 7).searchable(SQL_ALL_EXCEPT_LIKE),
    Row(VarChar, u"varchar", Id::VarChar, SQL_VARCHAR, 8000, quote, quote).params(Params::MaxLength),
    Row(Date, u"date", Id::Date, SQL_TYPE_DATE, 10, quote, quote).when(Version10),
    Row(Time, u"time", Id::Time, SQL_TYPE_TIME, 16, quote, quote)
        .params(Params::Scale)
        .scales(0, 7)
        .when(Version10TimeAsTime),
    Row(DateTime2, u"datetime2", Id::DateTime2, SQL_TYPE_TIMESTAMP, 27, quote, quote)
        .params(Params::Scale)
        .scales(0, 7)
        .when(Version10),
    Row(DateTimeOffset, u"datetimeoffset", Id::DateTimeOffset, SQL_TYPE_TIMESTAMP, 34, quote, quote)
        .params(Params::Scale)
        .scales(0, 7)
        .when(Version10OffsetAsTimestamp),
    Row(DateTime, u"datetime", Id::DateTime, SQL_TYPE_TIMESTAMP, 23, quote, quote).scales(3, 3),
    Row(SmallDateTime, u"smalldatetime", Id::SmallDateTime, SQL_TYPE_TIMESTAMP, 16, quote, quote),
    Row(TimeAsTimestamp, u"time", Id::Time, SQL_TYPE_TIMESTAMP, 27, quote, quote)
        .params(Params::Scale)
        .searchable(SQL_PRED_NONE)
        .scales(0, 7)
        .when(Version10TimeAsTimestamp),
    Row(Variant, u"sql_variant", Id::Variant, sqlVariantType, 8000).searchable(SQL_ALL_EXCEPT_LIKE).when(Never),
    Row(VariantAsBinary, u"sql_variant", Id::Variant, SQL_VARBINARY, 8009).searchable(SQL_ALL_EXCEPT_LIKE).when(Never),
};

// Compares each row's own name with its index: Bit is the ninth row, so its enumerator must have
// the value 8.
constexpr bool rowsFollowTheirNames() {
    for (std::size_t index = 0; index < typeRows.size(); ++index) {
        if (static_cast<std::size_t>(typeRows[index].row) != index) {
            return false;
        }
    }
    return true;
}
// A row inserted or moved without the same change in `TdsRow` stops the build here; otherwise
// `tdsTypeRow` would hand out the properties of another type.
static_assert(rowsFollowTheirNames());

// The paired conditions exclude each other, so xml, time and datetimeoffset are each listed at
// most once. Version 10 with the default options lists time as a time, datetimeoffset as text and
// xml as wide text. Version 9 lists xml and the max types, but none of the four newer date and
// time types.
bool isListed(TypeRowCondition condition, std::uint8_t major, const TdsEngineOptions& options) {
    // The value of SQL_LONGVARBINARY, under which the XmlAsBinary row describes xml. Any other
    // setting, the default 0 included, selects the wide text row.
    constexpr std::int32_t xmlAsBinary = -4;
    const bool version9 = major > 8;
    const bool version10 = major > 9;
    switch (condition) {
    case Always:
        return true;
    // Both sql_variant rows are of this kind: they stay out of the list and are reached only
    // through `tdsTypeRow`.
    case Never:
        return false;
    case Version9:
        return version9;
    case Version9XmlWideText:
        return version9 && options.xmlDescribeType != xmlAsBinary;
    case Version9XmlBinary:
        return version9 && options.xmlDescribeType == xmlAsBinary;
    case Version10:
        return version10;
    case Version10TimeAsTime:
        return version10 && options.fetchTwfsAsTime;
    case Version10TimeAsTimestamp:
        return version10 && !options.fetchTwfsAsTime;
    case Version10OffsetAsText:
        return version10 && !options.fetchTswtzAsTimestamp;
    case Version10OffsetAsTimestamp:
        return version10 && options.fetchTswtzAsTimestamp;
    }
    // Reached only by a value that no case names; such a row is left out.
    return false;
}

// A null pointer marks a type without a prefix or suffix, as distinct from an empty text. The
// length of the view is dropped, so the view has to cover a whole terminated literal, as those in
// the array do; a view of part of a text would run on past its end.
const char16_t* textOrNull(std::u16string_view text) {
    return text.empty() ? nullptr : text.data();
}

TypeTableRow listedRow(const TdsTypeRow& row) {
    // The name needs no null check, since each row of the array has one. The texts are passed as
    // pointers to literals, which live as long as the program. Column sizes have to fit in a
    // signed 32-bit number; the largest in the array, 2147483647, just does.
    return {.typeName = row.typeName.data(),
            .localTypeName = MessageId(row.typeId),
            .sqlType = row.sqlType,
            .columnSize = static_cast<std::int32_t>(row.columnSize),
            .literalPrefix = textOrNull(row.literalPrefix),
            .literalSuffix = textOrNull(row.literalSuffix),
            .createParams = MessageId(static_cast<std::int32_t>(row.createParams)),
            .nullable = row.nullable,
            .searchable = row.searchable,
            .isUnsigned = row.isUnsigned,
            .caseSensitive = row.caseSensitive,
            .fixedPrecisionScale = row.fixedPrecisionScale,
            .autoUnique = row.autoUnique,
            .minimumScale = row.minimumScale,
            .maximumScale = row.maximumScale};
}

} // namespace

// There is no range check, so `TdsRow::Count`, which is a size and not a row, must not be passed.
// The reference stays valid for the life of the program.
const TdsTypeRow& tdsTypeRow(TdsRow row) {
    return typeRows[static_cast<std::size_t>(row)];
}

// The options are read only during this call, so a change to them shows after the next build.
void TdsTypeTable::build(std::uint8_t serverMajorVersion, const TdsEngineOptions& options) {
    // Starting from 0 lets a table be built again. A shorter second list leaves old rows behind
    // the new ones, so only the first `count_` entries are valid.
    count_ = 0;
    for (const TdsTypeRow& row : typeRows) {
        // The capacity has to hold the longest list, as rows beyond it are dropped without an
        // error. Of the 44 rows, version 8 lists 31, version 9 lists 35 and version 10 lists 39,
        // whatever the options: these only choose between the two rows of a pair.
        if (isListed(row.condition, serverMajorVersion, options) && count_ < capacity) {
            // The count advances only for a listed row, so the list has no gaps where rows were
            // passed over.
            rows_[count_++] = listedRow(row);
        }
    }
}

} // namespace vantorel
