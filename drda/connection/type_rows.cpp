// The rows of SQLGetTypeInfo for the server at hand, and the lookup of the row that describes a server data type.

#include "drda/connection/capabilities.h"
#include "drda/connection/connection.h"
#include "drda/connection/messages.h"
#include "drda/types/type_tables.h"

#include <algorithm>
#include <new>

namespace vantorel {
namespace {

using enum TypeInfoId;

// The double-byte limit below is half of this one, 2147483647 / 2 = 1073741823 after rounding
// down, because it counts two-byte characters rather than bytes.
constexpr std::int32_t largestLob = 2147483647;
constexpr std::int32_t largestDoubleByteLob = 1073741823;

/// A row as the table holds it before the server changes its size.
struct BaseRow {
    // Doubles as the message number of the row's local type name once `rowOf` has run, so finished
    // rows are looked up by it and its values must stay distinct.
    TypeInfoId id;
    const char16_t* name;
    SQLSMALLINT sqlType;
    // Becomes the column size. It is a starting value where `sizeCharacterRows`, `longRow`,
    // `addGraphicRows` or `addTimestampRows` sets a size for the server at hand.
    std::int32_t size;
    const char16_t* prefix = nullptr;
    const char16_t* suffix = nullptr;
    NrqCreateParams params = NrqCreateParams::None;
    SQLSMALLINT searchable = SQL_PRED_BASIC;
    bool caseSensitive = false;
    SQLSMALLINT maximumScale = 0;
};

constexpr const char16_t* quote = u"'";
constexpr const char16_t* hexQuote = u"X'";
constexpr SQLSMALLINT decimalScale = 31;

// `buildRows` copies these rows for each server in this order, so the order here is the start of
// the table that the connection publishes. CHAR must stay first: `baseRow` and `findTypeInfoRow`
// both take element 0 as their last resort.
constexpr BaseRow baseRows[] = {
    {Char, u"CHAR", SQL_CHAR, 254, quote, quote, NrqCreateParams::Length, SQL_SEARCHABLE, true},
    {VarChar, u"VARCHAR", SQL_VARCHAR, 32672, quote, quote, NrqCreateParams::Length, SQL_SEARCHABLE, true},
    {Decimal, u"DECIMAL", SQL_DECIMAL, 31, nullptr, nullptr, NrqCreateParams::PrecisionScale, SQL_PRED_BASIC, false,
     decimalScale},
    {Integer, u"INTEGER", SQL_INTEGER, 10},
    {SmallInt, u"SMALLINT", SQL_SMALLINT, 5},
    {Double, u"DOUBLE", SQL_DOUBLE, 15},
    {Float, u"FLOAT", SQL_FLOAT, 15},
    {Real, u"REAL", SQL_REAL, 7},
    {Date, u"DATE", SQL_TYPE_DATE, 10, quote, quote},
    {Time, u"TIME", SQL_TYPE_TIME, 8, quote, quote},
    {VarCharForBitData, u"VARCHAR () FOR BIT DATA", SQL_VARBINARY, 32672, hexQuote, quote, NrqCreateParams::Length},
    {CharForBitData, u"CHAR () FOR BIT DATA", SQL_BINARY, 254, hexQuote, quote, NrqCreateParams::Length},
    {Numeric, u"NUMERIC", SQL_NUMERIC, 31, nullptr, nullptr, NrqCreateParams::PrecisionScale, SQL_PRED_BASIC, false,
     decimalScale},
};

// Templates picked by id, so their order has no effect on the result. TIMESTAMP stands here
// although `addTimestampRows` always lists it, because it is appended at the end with a size and
// scale that depend on the server.
constexpr BaseRow optionalRows[] = {
    {Clob, u"CLOB", SQL_LONGVARCHAR, largestLob, quote, quote, NrqCreateParams::Length, SQL_PRED_CHAR, true},
    {Blob, u"BLOB", SQL_LONGVARBINARY, largestLob, hexQuote, quote, NrqCreateParams::Length, SQL_PRED_NONE},
    {Dbclob, u"DBCLOB", SQL_WLONGVARCHAR, largestDoubleByteLob, u"G'", quote, NrqCreateParams::Length, SQL_PRED_NONE,
     true},
    {LongVarChar, u"LONG VARCHAR", SQL_LONGVARCHAR, 32700, quote, quote, NrqCreateParams::None, SQL_PRED_CHAR, true},
    {LongVarCharForBitData, u"LONG VARCHAR FOR BIT DATA", SQL_LONGVARBINARY, 32700, hexQuote, quote,
     NrqCreateParams::None, SQL_PRED_NONE},
    {BigInt, u"BIGINT", SQL_BIGINT, 19},
    {Graphic, u"GRAPHIC", SQL_WCHAR, 127, u"G'", quote, NrqCreateParams::Length, SQL_SEARCHABLE, true},
    {VarGraphic, u"VARGRAPHIC", SQL_WVARCHAR, 16336, u"G'", quote, NrqCreateParams::Length, SQL_SEARCHABLE, true},
    {LongVarGraphic, u"LONG VARGRAPHIC", SQL_WLONGVARCHAR, 16336, u"G'", quote, NrqCreateParams::None, SQL_PRED_CHAR,
     true},
    {RowId, u"ROWID", SQL_VARBINARY, 40, nullptr, nullptr, NrqCreateParams::None, SQL_PRED_BASIC},
    {Xml, u"XML", SQL_LONGVARBINARY, largestLob, nullptr, nullptr, NrqCreateParams::None, SQL_PRED_NONE},
    {Decfloat, u"DECFLOAT", SQL_DOUBLE, 34},
    {VarBinary, u"VARBINARY", SQL_VARBINARY, 32704, hexQuote, quote, NrqCreateParams::Length},
    {Binary, u"BINARY", SQL_BINARY, 255, hexQuote, quote, NrqCreateParams::Length},
    {Timestamp, u"TIMESTAMP", SQL_TYPE_TIMESTAMP, 26, quote, quote, NrqCreateParams::None, SQL_PRED_BASIC, false, 6},
    {TimestampWithTimeZone, u"TIMESTAMP WITH TIME ZONE", SQL_TYPE_TIMESTAMP, 32, quote, quote, NrqCreateParams::None,
     SQL_PRED_BASIC, false, 6},
};

// Searches both tables in turn. The reference points into constant tables of static duration, so
// callers may keep it. An id that neither table holds yields the CHAR row instead of an error, so
// a new `TypeInfoId` needs a row here before it is used.
const BaseRow& baseRow(TypeInfoId id) {
    for (const auto& rows : {std::span<const BaseRow>(baseRows), std::span<const BaseRow>(optionalRows)}) {
        const auto found = std::find_if(rows.begin(), rows.end(), [id](const BaseRow& row) { return row.id == id; });
        if (found != rows.end()) {
            return *found;
        }
    }
    return baseRows[0];
}

// Both message numbers are plain casts of the enumerators. The id therefore survives in
// `localTypeName`, which is the key that `sizeCharacterRows`, `replaceAndAppend` and `findRow`
// compare.
TypeTableRow rowOf(const BaseRow& base) {
    return {.typeName = base.name,
            .localTypeName = MessageId(static_cast<std::int32_t>(base.id)),
            .sqlType = base.sqlType,
            .columnSize = base.size,
            .literalPrefix = base.prefix,
            .literalSuffix = base.suffix,
            .createParams = MessageId(static_cast<std::int32_t>(base.params)),
            .searchable = base.searchable,
            .caseSensitive = base.caseSensitive,
            .maximumScale = base.maximumScale};
}

/// The server's side of each choice that the rows make.
struct TypeServer {
    const DrdaCommunication& communication;
    const NrqSettings& settings;
    std::uint16_t managerLevel;

    const ServerProfile& profile() const { return communication.profile; }
    bool hostra() const { return profile().isHostra(); }
    bool midra() const { return profile().isMidra(); }
    bool luw() const { return profile().isLuw(); }
    // The release counts only when the versions are equal. For `versionFrom(9, 50)`, version 9
    // release 50 and version 10 release 1 pass, while version 9 release 10 does not.
    bool versionFrom(std::uint16_t version, std::uint16_t release) const {
        return profile().version > version || (profile().version == version && profile().release >= release);
    }
    bool luw95() const { return luw() && versionFrom(9, 50); }
    // The bound is exclusive: `hostraAbove(8)` first holds at version 9.
    bool hostraAbove(std::uint16_t version) const { return hostra() && profile().version > version; }
    bool lobs() const { return nrqSupportsLobs(communication); }
    // Servers at the Linux, UNIX and Windows 7 level code, and `luw` servers with a manager level
    // of 7 or more, get the row only when their double-byte CCSID is 1200. For the others the
    // CCSID is not consulted.
    bool dbclob() const {
        constexpr std::uint16_t utf16Ccsid = 1200;
        const bool left = profile().levelCode == ServerProfile::luwVersion7Level || (luw() && managerLevel > 6);
        return !left || communication.serverDoubleByteCcsid == utf16Ccsid;
    }
    // The setting can add the row even where the server profile does not report the type, but it
    // cannot take the row away.
    bool bigint() const { return settings.enableBigInt != 0 || profile().bigint; }
    bool graphic() const {
        return profile().graphicSupported && (hostra() || communication.serverDoubleByteCcsid != 0);
    }
    bool rowId() const { return hostra() || midra(); }
    // The manager level must be at least 8, and one of the three server conditions must hold as
    // well. The level comes from this object and not from `communication`, because
    // `findTypeInfoRow` may test with a level given by its caller.
    bool xml() const {
        constexpr std::uint16_t xmlLevel = 7;
        return managerLevel > xmlLevel &&
               (luw95() || (midra() && profile().version > 6) || communication.serverMixedCcsid == utf8Ccsid);
    }
    bool decfloatForDouble() const { return hostraAbove(8) || luw95(); }
    bool binaryForBitData() const { return hostraAbove(8); }
    // Needs manager level 10 or more. On top of that, Hostra and `luw` servers need version 10,
    // and Midra servers need version 7 release 20.
    bool longTimestamp() const {
        constexpr std::uint16_t fractionLevel = 9;
        return managerLevel > fractionLevel &&
               ((hostra() || luw()) ? profile().version > 9 : midra() && versionFrom(7, 20));
    }
    bool timestampWithZone() const { return managerLevel > 9 && hostraAbove(9); }
};

// Changes the rows in place, before any of them is replaced. The VARBINARY and BINARY rows that
// `buildRows` puts in later therefore keep their table sizes of 32704 and 255.
void sizeCharacterRows(const TypeServer& server, std::vector<TypeTableRow>& rows) {
    for (TypeTableRow& row : rows) {
        switch (static_cast<TypeInfoId>(row.localTypeName.number())) {
        case Char:
        case CharForBitData:
            row.columnSize = server.midra() ? 32765 : 254;
            break;
        case VarChar:
        case VarCharForBitData:
            row.columnSize = server.hostra() ? 32704 : server.midra() ? 32698 : 32672;
            break;
        default:
            break;
        }
    }
}

// Sets the size for the kind of server, since the table's 32700 fits neither Hostra nor Midra.
TypeTableRow longRow(const TypeServer& server, TypeInfoId id) {
    TypeTableRow row = rowOf(baseRow(id));
    row.columnSize = server.hostra() ? 32704 : server.midra() ? 32698 : 32700;
    return row;
}

void addLobRows(const TypeServer& server, std::vector<TypeTableRow>& rows) {
    if (server.lobs()) {
        rows.push_back(rowOf(baseRow(Clob)));
        rows.push_back(rowOf(baseRow(Blob)));
        if (server.dbclob()) {
            rows.push_back(rowOf(baseRow(Dbclob)));
        }
        rows.push_back(longRow(server, LongVarChar));
        rows.push_back(longRow(server, LongVarCharForBitData));
        return;
    }
    // Without LOB support there is no BLOB or DBCLOB row, and CLOB is listed after the long types
    // as a long character type of 32700 instead of 2147483647.
    rows.push_back(longRow(server, LongVarChar));
    rows.push_back(longRow(server, LongVarCharForBitData));
    TypeTableRow clob = rowOf(baseRow(Clob));
    clob.sqlType = SQL_LONGVARCHAR;
    clob.columnSize = 32700;
    rows.push_back(clob);
}

// Sizes count double-byte characters: the 127 of GRAPHIC is half of the 254 bytes of CHAR, and the
// 16352 for Hostra is half of its 32704 for VARCHAR.
void addGraphicRows(const TypeServer& server, std::vector<TypeTableRow>& rows) {
    TypeTableRow graphic = rowOf(baseRow(Graphic));
    graphic.columnSize = server.midra() ? 16382 : 127;
    rows.push_back(graphic);
    const std::int32_t varying = server.hostra() ? 16352 : server.midra() ? 16369 : 16336;
    for (const TypeInfoId id : {VarGraphic, LongVarGraphic}) {
        TypeTableRow row = rowOf(baseRow(id));
        row.columnSize = varying;
        rows.push_back(row);
    }
}

/// Moves the row of `id` to the end and puts `replacement` in its place.
void replaceAndAppend(std::vector<TypeTableRow>& rows, TypeInfoId id, const TypeTableRow& replacement) {
    const auto found = std::find_if(rows.begin(), rows.end(), [id](const TypeTableRow& row) {
        return row.localTypeName.number() == static_cast<std::int32_t>(id);
    });
    // When the id is not in the table, the replacement is dropped too, so neither row is added.
    if (found == rows.end()) {
        return;
    }
    // The old row must be copied out before it is overwritten, and `found` must not be used after
    // `push_back`, which may reallocate. With DOUBLE and DECFLOAT, the list "DOUBLE, FLOAT, REAL"
    // becomes "DECFLOAT, FLOAT, REAL, DOUBLE".
    const TypeTableRow moved = *found;
    *found = replacement;
    rows.push_back(moved);
}

void addTimestampRows(const TypeServer& server, std::vector<TypeTableRow>& rows) {
    TypeTableRow timestamp = rowOf(baseRow(Timestamp));
    // The sizes follow from the text form: 19 characters up to the seconds, a point and the
    // fraction. Six digits give the table's 26, and twelve give 32.
    if (server.longTimestamp()) {
        constexpr std::int32_t longSize = 32;
        constexpr SQLSMALLINT longScale = 12;
        timestamp.columnSize = longSize;
        timestamp.maximumScale = longScale;
    }
    rows.push_back(timestamp);
    if (server.timestampWithZone()) {
        TypeTableRow zoned = rowOf(baseRow(TimestampWithTimeZone));
        // As text, the value needs six more characters than the 32 of the long timestamp, for a
        // zone such as +02:00, which makes 38. With the setting on, the row keeps the timestamp
        // type and size of the table.
        if (!server.settings.fetchTimestampWithZoneAsTimestamp) {
            constexpr std::int32_t textSize = 38;
            zoned.sqlType = SQL_VARCHAR;
            zoned.columnSize = textSize;
        }
        rows.push_back(zoned);
    }
}

// The order of the calls is the order of the published rows. The replacements come after the
// optional rows, so a displaced row such as DOUBLE lands behind them, and the timestamp rows close
// the table.
std::vector<TypeTableRow> buildRows(const TypeServer& server) {
    std::vector<TypeTableRow> rows;
    for (const BaseRow& base : baseRows) {
        rows.push_back(rowOf(base));
    }
    sizeCharacterRows(server, rows);
    addLobRows(server, rows);
    if (server.bigint()) {
        rows.push_back(rowOf(baseRow(BigInt)));
    }
    if (server.graphic()) {
        addGraphicRows(server, rows);
    }
    if (server.rowId()) {
        rows.push_back(rowOf(baseRow(RowId)));
    }
    if (server.xml()) {
        TypeTableRow xml = rowOf(baseRow(Xml));
        xml.sqlType = server.settings.xmlDescribeType;
        rows.push_back(xml);
    }
    if (server.decfloatForDouble()) {
        // Both rows carry `SQL_DOUBLE`, so a search by SQL type from the front now meets DECFLOAT
        // before DOUBLE.
        replaceAndAppend(rows, Double, rowOf(baseRow(Decfloat)));
    }
    if (server.binaryForBitData()) {
        replaceAndAppend(rows, VarCharForBitData, rowOf(baseRow(VarBinary)));
        replaceAndAppend(rows, CharForBitData, rowOf(baseRow(Binary)));
    }
    addTimestampRows(server, rows);
    return rows;
}

// The pointer leads into the caller's rows and is good only as long as that storage is unchanged;
// null means that the id is absent.
const TypeTableRow* findRow(std::span<const TypeTableRow> rows, TypeInfoId id) {
    const auto found = std::find_if(rows.begin(), rows.end(), [id](const TypeTableRow& row) {
        return row.localTypeName.number() == static_cast<std::int32_t>(id);
    });
    return found != rows.end() ? &*found : nullptr;
}

/// The rows that a server of another edition or level would list, the XML row last; searched on request.
std::vector<TypeTableRow> optionalRowsFor(const NrqSettings& settings) {
    std::vector<TypeTableRow> rows;
    for (const TypeInfoId id : {Clob, Blob, Dbclob, LongVarChar, LongVarCharForBitData, BigInt, Graphic, VarGraphic,
                                LongVarGraphic, RowId, Decfloat, VarBinary, Binary, Xml}) {
        rows.push_back(rowOf(baseRow(id)));
    }
    // Relies on `Xml` being the last id in the list above, as does `findTypeInfoRow`, which cuts
    // off the last row. New ids must go in front of it. The rows keep their table sizes, without
    // adjustment to the server.
    rows.back().sqlType = settings.xmlDescribeType;
    return rows;
}

} // namespace

// The server profile, the CCSIDs and the manager level must be known before this call, because the
// choice of rows is made here once and is not revisited by later lookups.
Status NrqConnection::buildTypeInfoTable() {
    const TypeServer server{communication, nrq, communication.sqlamLevel};
    driver.typeTable = {};
    try {
        typeRows_ = buildRows(server);
        optionalTypeRows_ = optionalRowsFor(nrq);
    } catch (const std::bad_alloc&) {
        // The first list may already be assigned when the second runs out of memory. Clearing both
        // keeps them in step, and the published table stays empty as set above.
        typeRows_.clear();
        optionalTypeRows_.clear();
        return Status::Failed;
    }
    driver.typeTable = typeRows_;
    return Status::Ok;
}

// Tries the server's own rows, then on request the optional ones, and finally falls back to CHAR,
// so the caller always gets a row. The reference may point into the connection's vectors, so it
// must not be kept across another `buildTypeInfoTable`.
const TypeTableRow& NrqConnection::findTypeInfoRow(std::uint16_t sqldaType, std::uint32_t length, bool forBitData,
                                                   bool searchOptional, std::uint16_t managerLevel) const {
    const TypeInfoId id = drdaTypeInfoIdForSqlType(sqldaType, length, forBitData);
    if (const TypeTableRow* row = findRow(typeRows_, id)) {
        return *row;
    }
    if (searchOptional) {
        // A manager level of 0 stands for the connection's own level. Here it affects nothing but
        // the XML test.
        const TypeServer server{communication, nrq, managerLevel != 0 ? managerLevel : communication.sqlamLevel};
        std::span<const TypeTableRow> optional = optionalTypeRows_;
        // Hides the XML row by leaving out the last element, 13 of 14 rows remaining. The check
        // for an empty list comes first because `size() - 1` would wrap around at zero.
        if (!optional.empty() && !server.xml()) {
            optional = optional.first(optional.size() - 1);
        }
        if (const TypeTableRow* row = findRow(optional, id)) {
            return *row;
        }
    }
    // Static because a reference to it is returned. It serves lookups made while `typeRows_` is
    // empty, as before the table is built or after building it failed.
    static const TypeTableRow unconnected = rowOf(baseRows[0]);
    const TypeTableRow* character = findRow(typeRows_, Char);
    return character != nullptr ? *character : unconnected;
}

} // namespace vantorel
