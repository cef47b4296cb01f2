/*
 * Turns requests for a scrollable, sensitive or otherwise described cursor into a cursor type and
 * a concurrency, using the bit masks in which the driver reports what it offers. The two choosing
 * functions set their picks through the statement's attribute check, so limits, negotiation and
 * warnings apply. SQLSetScrollOptions instead tests the masks itself and writes the options
 * directly. Once a result is described, the concurrency can still fall back to read-only.
 */
#include "framework/statement/cursor_options.h"

#include <algorithm>

namespace vantorel {
namespace {

struct CursorType {
    SQLULEN type;
    /// Its bits in SQL_SCROLL_OPTIONS.
    std::uint32_t offeredBy;
    // The SQLGetInfo type whose mask holds the SQL_CA2 bits of this cursor, with its concurrencies
    // among them.
    SQLUSMALLINT attributesInfo;
    /// What SQLSetScrollOptions calls it.
    SQLLEN scrollOption;
};

constexpr CursorType forwardOnly{SQL_CURSOR_FORWARD_ONLY, SQL_SO_FORWARD_ONLY, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2,
                                 SQL_SCROLL_FORWARD_ONLY};
constexpr CursorType keysetDriven{SQL_CURSOR_KEYSET_DRIVEN, SQL_SO_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES2,
                                  SQL_SCROLL_KEYSET_DRIVEN};
constexpr CursorType dynamic{SQL_CURSOR_DYNAMIC, SQL_SO_DYNAMIC, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_SCROLL_DYNAMIC};
constexpr CursorType staticCursor{SQL_CURSOR_STATIC, SQL_SO_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_SCROLL_STATIC};
// No cursor type of its own stands for a mixed cursor, so it is requested as a dynamic one and
// differs only in the bit that offers it.
constexpr CursorType mixed{SQL_CURSOR_DYNAMIC, SQL_SO_MIXED, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_SCROLL_DYNAMIC};

// The order of the list is the order of preference.
std::optional<CursorType> firstOffered(std::uint32_t offered, std::initializer_list<CursorType> types) {
    for (const CursorType& type : types) {
        if ((offered & type.offeredBy) != 0) {
            return type;
        }
    }
    return std::nullopt;
}

/// SQL_SCROLL_CONCURRENCY and the SQL_CA2 masks have the same bit for a concurrency.
bool offersConcurrency(std::uint32_t offered, SQLULEN concurrency) {
    // The range test keeps the shift below from getting a wrapped or oversized count.
    // SQL_CONCUR_ROWVER, for example, is 3, and shifting by 2 gives 4, the bit of
    // SQL_SCCO_OPT_ROWVER.
    const bool isKnown = concurrency >= SQL_CONCUR_READ_ONLY && concurrency <= SQL_CONCUR_VALUES;
    return isKnown && (offered & (SQL_SCCO_READ_ONLY << (concurrency - SQL_CONCUR_READ_ONLY))) != 0;
}

std::optional<SQLULEN> firstConcurrencyFrom(SQLULEN weakest, std::uint32_t offered) {
    // Climbs through the numbers. From SQL_CONCUR_LOCK with a mask of 9, the values 2 and 3 find
    // no bit, and 4, SQL_CONCUR_VALUES, is returned.
    for (SQLULEN concurrency = weakest; concurrency <= SQL_CONCUR_VALUES; ++concurrency) {
        if (offersConcurrency(offered, concurrency)) {
            return concurrency;
        }
    }
    return std::nullopt;
}

/// Goes through the driver's hook, and warns in place of a value that is missing.
Status set(BaseStatement& statement, SQLINTEGER attribute, std::optional<SQLULEN> value) {
    if (!value) {
        warn(Error::OptionValueChanged);
        return Status::Ok;
    }
    return statement.checkStmtAttrValue(attribute, integerAsAttribute(*value), 0);
}

bool canBeUpdated(BaseStatement& statement) {
    const SqlClauses& clauses = statement.prepared.clauses;
    if (clauses.hasGroupBy || clauses.hasUnion || clauses.hasIntersect ||
        (clauses.hasTableList && !statement.connection().driver.multiTableResultsUpdatable)) {
        return false;
    }
    for (std::size_t column = 1; column <= statement.result.columnCount; ++column) {
        // One such column is enough, and a column whose updatability is unknown counts as
        // updatable.
        if (statement.ird().record(column).updatable != SQL_ATTR_READONLY) {
            return true;
        }
    }
    return false;
}

} // namespace

Status chooseScrollableCursor(BaseStatement& statement, bool scrollable) {
    // A cursor that already fits stays, so a keyset-driven one is not exchanged for a dynamic one.
    if (scrollable == (statement.options.cursorType != SQL_CURSOR_FORWARD_ONLY)) {
        return Status::Ok;
    }
    if (!scrollable) {
        return set(statement, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    }
    std::uint32_t offered = 0;
    RETURN_IF_FAILED(statement.connection().getInfoNumber(SQL_SCROLL_OPTIONS, offered));
    // If nothing scrollable is offered, the missing value leads to a warning and the cursor type
    // remains.
    const std::optional<CursorType> chosen = firstOffered(offered, {dynamic, mixed, keysetDriven, staticCursor});
    return set(statement, SQL_ATTR_CURSOR_TYPE, chosen ? std::optional(chosen->type) : std::nullopt);
}

Status chooseCursorOfSensitivity(BaseStatement& statement, SQLULEN sensitivity) {
    std::uint32_t offered = 0;
    RETURN_IF_FAILED(statement.connection().getInfoNumber(SQL_SCROLL_OPTIONS, offered));
    if (sensitivity == SQL_INSENSITIVE) {
        if (!firstOffered(offered, {staticCursor})) {
            return set(statement, SQL_ATTR_CURSOR_TYPE, std::nullopt);
        }
        RETURN_IF_FAILED(set(statement, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC));
        return set(statement, SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY);
    }

    const CursorType chosen = firstOffered(offered, {forwardOnly, staticCursor, keysetDriven}).value_or(dynamic);
    RETURN_IF_FAILED(set(statement, SQL_ATTR_CURSOR_TYPE, chosen.type));
    // From here on `offered` holds the attributes of the chosen cursor, no longer the scroll
    // options.
    RETURN_IF_FAILED(statement.connection().getInfoNumber(chosen.attributesInfo, offered));
    if (sensitivity == SQL_SENSITIVE) {
        // Starts above read-only, because a sensitive cursor is to be updatable here. If no such
        // concurrency is offered, a warning takes the place of the setting.
        return set(statement, SQL_ATTR_CONCURRENCY, firstConcurrencyFrom(SQL_CONCUR_LOCK, offered));
    }
    return set(statement, SQL_ATTR_CONCURRENCY,
               firstConcurrencyFrom(SQL_CONCUR_READ_ONLY, offered).value_or(SQL_CONCUR_VALUES));
}

Status BaseStatement::setScrollOption(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowsetSize) {
    std::uint32_t concurrencies = 0;
    std::uint32_t types = 0;
    RETURN_IF_FAILED(connection().getInfoNumber(SQL_SCROLL_CONCURRENCY, concurrencies));
    RETURN_IF_FAILED(connection().getInfoNumber(SQL_SCROLL_OPTIONS, types));

    // Any other value is the size of the keyset of a mixed cursor.
    CursorType wanted{SQL_CURSOR_KEYSET_DRIVEN, keyset > 1 ? std::uint32_t{SQL_SO_MIXED} : 0};
    // A keyset of 100 matches no type and stays keyset-driven, on condition that mixed cursors are
    // offered. SQL_SCROLL_DYNAMIC picks the dynamic type. A keyset of 1 or an unknown negative
    // number keeps an empty mask, which the next test refuses.
    for (const CursorType& type : {forwardOnly, keysetDriven, dynamic, staticCursor}) {
        if (type.scrollOption == keyset) {
            wanted = type;
        }
    }
    if (!offersConcurrency(concurrencies, concurrency) || (types & wanted.offeredBy) == 0) {
        return fail(Error::NotImplemented);
    }
    if (rowsetSize == 0) {
        return fail(Error::RowValueOutOfRange);
    }
    // All checks lie behind, so a refused call has changed none of the options.
    options.concurrency = concurrency;
    options.cursorType = wanted.type;
    // The named scroll options are zero or negative and leave a keyset size of 0.
    options.keysetSize = static_cast<SQLULEN>(std::max<SQLLEN>(keyset, 0));
    options.rowsetSize = ard().arraySize = rowsetSize;
    options.cursorSettingsChanged = true;
    return Status::Ok;
}

SQLRETURN BaseStatement::sqlSetScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowsetSize) {
    return runApi(SQL_API_SQLSETSCROLLOPTIONS, [&] { return setScrollOption(concurrency, keyset, rowsetSize); });
}

void BaseStatement::adjustConcurrency() {
    // Whether columns can be updated is known only once the result is described, so nothing is
    // decided earlier.
    if (options.concurrency == SQL_CONCUR_READ_ONLY || connection().isOdbc2() || !result.described ||
        result.columnCount == 0 || canBeUpdated(*this)) {
        return;
    }
    // The concurrency that was asked for is kept aside while the option reads read-only.
    options.savedConcurrency = std::exchange(options.concurrency, SQL_CONCUR_READ_ONLY);
    warn(Error::OptionValueChanged);
}

} // namespace vantorel
