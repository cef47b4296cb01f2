// The capabilities of a connection, as the framework itself goes by them.

#include "framework/connection/connection.h"
#include "framework/connection/pool_control.h"

#include <algorithm>

namespace vantorel {
namespace {

using enum CursorFeature;

constexpr std::uint16_t longQualifierLength = 1018;

/// An answer that says "none" while another answer says that the server lacks the thing altogether.
struct DependentAnswer {
    // Asked through `getInfoNumber`, so the basis has already been through `correctForOptions`:
    // `HideCatalogs` sets the catalog name length to 0, and with it the dependent catalog answers.
    SQLUSMALLINT basis;
    /// The number, or the first character, with which the basis says so.
    std::uint32_t lacking;
    InfoEntry answer;
};

// The search takes the first row for an answer type, so a second row for the same type would have
// no effect. A basis must not depend, directly or through other rows, on its own answer, or
// `getInfoValue` would recurse without end.
constexpr DependentAnswer dependentAnswers[] = {
    {SQL_MAX_PROCEDURE_NAME_LEN, 0, textInfo(SQL_ACCESSIBLE_PROCEDURES, u"N")},
    {SQL_MAX_PROCEDURE_NAME_LEN, 0, textInfo(SQL_PROCEDURES, u"N")},
    {SQL_MAX_PROCEDURE_NAME_LEN, 0, textInfo(SQL_PROCEDURE_TERM, u"")},
    {SQL_MAX_SCHEMA_NAME_LEN, 0, textInfo(SQL_SCHEMA_TERM, u"")},
    {SQL_MAX_SCHEMA_NAME_LEN, 0, integerInfo(SQL_SCHEMA_USAGE, 0)},
    {SQL_MAX_CATALOG_NAME_LEN, 0, textInfo(SQL_CATALOG_NAME_SEPARATOR, u"")},
    {SQL_MAX_CATALOG_NAME_LEN, 0, textInfo(SQL_CATALOG_TERM, u"")},
    {SQL_MAX_CATALOG_NAME_LEN, 0, integerInfo(SQL_CATALOG_USAGE, 0)},
    {SQL_MAX_CATALOG_NAME_LEN, 0, smallIntInfo(SQL_CATALOG_LOCATION, 0)},
    {SQL_MAX_CATALOG_NAME_LEN, 0, textInfo(SQL_CATALOG_NAME, u"N")},
    {SQL_MAX_CATALOG_NAME_LEN, 0, textInfo(SQL_DATABASE_NAME, u"")},
    {SQL_IDENTIFIER_QUOTE_CHAR, u' ', smallIntInfo(SQL_QUOTED_IDENTIFIER_CASE, 0)},
    {SQL_OUTER_JOINS, u'N', integerInfo(SQL_OJ_CAPABILITIES, 0)},
};

// Turns a table row into an answer. The default branch copies number and kind as they are, so a
// row of kind `NotFound` would leave the question open for the next step.
Status resolveEntry(BaseConnection& connection, const InfoEntry& entry, InfoValue& value) {
    switch (entry.kind) {
    case InfoKind::AskDriver:
        return connection.getDriverInfoValue(entry.type, value);
    case InfoKind::Resource:
        value =
            InfoValue::ofText(connection.getResourceStringW(MessageId(static_cast<std::int32_t>(entry.number))).view());
        return Status::Ok;
    case InfoKind::Text:
        value = InfoValue::ofText(entry.text);
        return Status::Ok;
    default:
        value = {entry.kind, entry.number, {}};
        return Status::Ok;
    }
}

// Returns Ok with `value` still `NotFound` when no rule applies or the basis does not report a
// lack; the caller then tries its other sources.
Status answerByDependency(BaseConnection& connection, SQLUSMALLINT type, InfoValue& value) {
    const auto* const rule =
        std::ranges::find_if(dependentAnswers, [type](const DependentAnswer& row) { return row.answer.type == type; });
    // The database name has a rule, but it counts only under `HideDatabaseName`; otherwise the
    // basis is not even asked.
    if (rule == std::end(dependentAnswers) ||
        (type == SQL_DATABASE_NAME && !connection.has(Workaround::HideDatabaseName))) {
        return Status::Ok;
    }
    std::uint32_t basis = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(rule->basis, basis));
    // With a catalog name length of 0, SQL_CATALOG_NAME becomes "N" here; with 128 nothing is set,
    // and `answerFromState` goes on to say "Y".
    return basis == rule->lacking ? resolveEntry(connection, rule->answer, value) : Status::Ok;
}

std::uint32_t lockTypesOf(const CursorCapabilities& cursors) {
    const CursorFeatures features = cursors.scrollable();
    return (features.has(LockNoChange, EmulatedLockNoChange) ? SQL_LCK_NO_CHANGE : 0) |
           (features.has(LockExclusive) ? SQL_LCK_EXCLUSIVE : 0) | (features.has(LockUnlock) ? SQL_LCK_UNLOCK : 0);
}

std::uint32_t positionedOperationsOf(const CursorCapabilities& cursors) {
    const CursorFeatures features = cursors.scrollable();
    // Adding is the one operation for which the forward-only cursors count too; the others go by
    // the scrollable ones alone.
    const bool adds = features.has(Add, EmulatedAdd) || cursors.forwardOnly.has(Add, EmulatedAdd);
    return (features.has(Position, EmulatedPosition) ? SQL_POS_POSITION : 0) |
           (features.has(Refresh, EmulatedRefresh) ? SQL_POS_REFRESH : 0) |
           (features.has(Update, EmulatedUpdate) ? SQL_POS_UPDATE : 0) |
           (features.has(Delete, EmulatedDelete) ? SQL_POS_DELETE : 0) | (adds ? SQL_POS_ADD : 0);
}

InfoValue answerFromState(const BaseConnection& connection, SQLUSMALLINT type) {
    const SessionState& session = connection.session;
    switch (type) {
    case SQL_DATA_SOURCE_NAME:
        return InfoValue::ofText(session.dataSourceName);
    case SQL_SERVER_NAME:
        // Without the option or a stored name the answer stays `NotFound`, which passes the
        // question on to the tables.
        return connection.options.serverNameBehavior && !session.serverNameAnswer.empty()
                   ? InfoValue::ofText(session.serverNameAnswer)
                   : InfoValue{};
    case SQL_CATALOG_NAME:
        // Correct only because `answerByDependency` runs first and has already answered "N" for a
        // server without catalogs.
        return InfoValue::ofText(u"Y");
    case SQL_LOCK_TYPES:
        return InfoValue::ofInteger(lockTypesOf(session.cursors));
    case SQL_POS_OPERATIONS:
        return InfoValue::ofInteger(positionedOperationsOf(session.cursors));
    case infoThreadCapability:
        return InfoValue::ofSmallInt(static_cast<std::uint16_t>(connection.threadCapability()));
    default:
        return {};
    }
}

Status answerFromTables(BaseConnection& connection, SQLUSMALLINT type, InfoValue& value) {
    const DriverProperties& driver = connection.driver;
    // Such a driver bypasses the tables and both special cases below, but `correctForOptions`
    // still adjusts what it answers.
    if (driver.answersEveryInfoType) {
        return connection.getDriverInfoValue(type, value);
    }
    if (type == SQL_MAX_CATALOG_NAME_LEN && connection.options.catalog.useLongQualifiers) {
        value = InfoValue::ofSmallInt(longQualifierLength);
        return Status::Ok;
    }
    // `find` looks at the driver's own table alone, so a row in a fallback table does not suppress
    // this computed answer. With `lookup` it would.
    if (type == SQL_SCROLL_CONCURRENCY && driver.infoTable.find(type) == nullptr) {
        value =
            InfoValue::ofInteger(SQL_SCCO_READ_ONLY | (driver.locksCursorRows ? SQL_SCCO_LOCK : SQL_SCCO_OPT_VALUES));
        return Status::Ok;
    }
    const InfoEntry* const entry = driver.infoTable.lookup(type);
    return entry != nullptr ? resolveEntry(connection, *entry, value) : Status::Ok;
}

// The last resort. A type that no earlier step answered and that has no case here ends as
// `NotImplemented`.
Status answerWithoutTable(BaseConnection& connection, SQLUSMALLINT type, InfoValue& value) {
    switch (type) {
    case SQL_DATABASE_NAME:
        value = InfoValue::ofText(connection.session.databaseName);
        return Status::Ok;
    case SQL_MAX_USER_NAME_LEN:
        // Goes through the whole lookup again, so the user name length follows the driver's schema
        // name length, corrections included.
        return connection.getInfoValue(SQL_MAX_SCHEMA_NAME_LEN, value);
    case SQL_USER_NAME:
        // The stored name is given only to SQLGetInfo, which wipes its copy.
        return fail(Error::OutOfMemory);
    default:
        return fail(Error::NotImplemented);
    }
}

// Runs after whichever source answered, so these adjustments hold for table, driver and state
// answers alike.
void correctForOptions(const BaseConnection& connection, SQLUSMALLINT type, InfoValue& value) {
    if (type == SQL_MAX_CATALOG_NAME_LEN && connection.has(Workaround::HideCatalogs)) {
        value = InfoValue::ofSmallInt(0);
    } else if (type == SQL_MAX_DRIVER_CONNECTIONS && connection.pool.isPooled) {
        // The answer has 16 bits, so a pool maximum of 100000 is reported as 65535 instead of
        // wrapping to 34464. The `isPooled` test must come first, since `poolFiguresOf` may be
        // called only for pooled connections.
        value = InfoValue::ofSmallInt(
            static_cast<std::uint16_t>(std::min(poolFiguresOf(connection).maximumSize, UINT16_MAX)));
    } else if (type == SQL_MAX_DRIVER_CONNECTIONS && value.number == 0 &&
               connection.has(Workaround::SingleConnection)) {
        // Only a 0, which in ODBC means no known limit, is replaced; a limit that the driver
        // states is kept.
        value.number = 1;
    } else if (type == SQL_SCROLL_OPTIONS && connection.driver.emulatesStaticCursors) {
        // The bit is added to the mask, so the scroll options that the driver reports itself
        // remain.
        value.number |= SQL_SO_STATIC;
    }
}

} // namespace

// Asks the sources in a fixed order: dependency rules, session state, tables, last resort. Each is
// tried only while `value` is `NotFound`, which is why it is reset first: a leftover answer from
// the caller would end the search at once. A failure in any step returns before the corrections.
Status BaseConnection::getInfoValue(SQLUSMALLINT type, InfoValue& value) {
    value = {};
    RETURN_IF_FAILED(answerByDependency(*this, type, value));
    if (value.kind == InfoKind::NotFound) {
        value = answerFromState(*this, type);
    }
    if (value.kind == InfoKind::NotFound) {
        RETURN_IF_FAILED(answerFromTables(*this, type, value));
    }
    if (value.kind == InfoKind::NotFound) {
        RETURN_IF_FAILED(answerWithoutTable(*this, type, value));
    }
    correctForOptions(*this, type, value);
    return Status::Ok;
}

Status BaseConnection::getInfoNumber(SQLUSMALLINT type, std::uint32_t& number) {
    InfoValue value;
    RETURN_IF_FAILED(getInfoValue(type, value));
    // A text counts as its first character, which is what the dependency rules compare: "N" gives
    // 78. An empty text gives 0, the terminator that `c_str()` guarantees. On failure `number` is
    // left untouched.
    number = value.kind == InfoKind::Text ? value.text.c_str()[0] : value.number;
    return Status::Ok;
}

Status BaseConnection::getInfoSmallInt(SQLUSMALLINT type, std::uint16_t& number) {
    std::uint32_t whole = 0;
    RETURN_IF_FAILED(getInfoNumber(type, whole));
    // Keeps the low 16 bits, so 65537 would come out as 1; meant for types whose answers fit.
    number = static_cast<std::uint16_t>(whole);
    return Status::Ok;
}

// Fails for every type, so a driver needs its own version before its table may hold `AskDriver`
// rows or `answersEveryInfoType` may be set.
Status BaseConnection::getDriverInfoValue(SQLUSMALLINT, InfoValue&) {
    return fail(Error::General);
}

} // namespace vantorel
