// Statement attributes, as far as the connection decides about them.

#include "framework/connection/statement_options.h"

#include "framework/connection/connection.h"

#include <algorithm>
#include <initializer_list>

namespace vantorel {
namespace {

/// A value of an attribute, and the bits of an information value of which it needs one.
struct Choice {
    // An unscoped constant from the ODBC headers, held in the width that statement attributes use.
    SQLULEN value;
    std::uint32_t needs;
};

// Pairs an attribute value (SQL_CONCUR_...) with the bit of the SQL_SCROLL_CONCURRENCY answer that
// announces it. The two use different numberings, so neither can be used in place of the other.
constexpr Choice lockConcurrency{SQL_CONCUR_LOCK, SQL_SCCO_LOCK};
constexpr Choice rowVersionConcurrency{SQL_CONCUR_ROWVER, SQL_SCCO_OPT_ROWVER};
constexpr Choice valuesConcurrency{SQL_CONCUR_VALUES, SQL_SCCO_OPT_VALUES};
// Either bit is enough, so a source that reports only mixed cursors still gets a dynamic request
// through unchanged.
constexpr Choice dynamicCursor{SQL_CURSOR_DYNAMIC, SQL_SO_DYNAMIC | SQL_SO_MIXED};
constexpr Choice keysetCursor{SQL_CURSOR_KEYSET_DRIVEN, SQL_SO_KEYSET_DRIVEN};
constexpr Choice staticCursor{SQL_CURSOR_STATIC, SQL_SO_STATIC};

// The order of the list is the order of preference, and one matching bit settles it. With
// `offered` at 0 nothing matches and `lastResort` comes back.
SQLULEN firstOffered(std::uint32_t offered, std::initializer_list<Choice> choices, SQLULEN lastResort) {
    for (const Choice& choice : choices) {
        if ((offered & choice.needs) != 0) {
            return choice.value;
        }
    }
    return lastResort;
}

// Steps down from what was asked to what the source offers. A wish for SQL_CONCUR_LOCK where only
// SQL_SCCO_OPT_VALUES is offered passes over locks and row versions and ends at SQL_CONCUR_VALUES.
SQLULEN nearestConcurrency(SQLULEN wanted, std::uint32_t offered) {
    switch (wanted) {
    case SQL_CONCUR_LOCK:
        return firstOffered(offered, {lockConcurrency, rowVersionConcurrency, valuesConcurrency}, SQL_CONCUR_READ_ONLY);
    case SQL_CONCUR_ROWVER:
        return firstOffered(offered, {rowVersionConcurrency, valuesConcurrency}, SQL_CONCUR_READ_ONLY);
    // The two optimistic kinds stand in for each other; locking is not tried, as it would be
    // stricter than the request.
    case SQL_CONCUR_VALUES:
        return firstOffered(offered, {valuesConcurrency, rowVersionConcurrency}, SQL_CONCUR_READ_ONLY);
    default:
        // Read-only needs no bit. Unknown values also pass through unchanged, so this is no range
        // check.
        return wanted;
    }
}

// Dynamic falls back to keyset, then static, then forward-only. With only SQL_SO_STATIC offered, a
// wish for a dynamic cursor becomes SQL_CURSOR_STATIC.
SQLULEN nearestCursorType(SQLULEN wanted, std::uint32_t offered, bool staticToKeyset) {
    switch (wanted) {
    case SQL_CURSOR_DYNAMIC:
        return firstOffered(offered, {dynamicCursor, keysetCursor, staticCursor}, SQL_CURSOR_FORWARD_ONLY);
    case SQL_CURSOR_KEYSET_DRIVEN:
        return firstOffered(offered, {keysetCursor, staticCursor}, SQL_CURSOR_FORWARD_ONLY);
    case SQL_CURSOR_STATIC:
        // A keyset cursor replaces a static one only if the option allows it, and only after
        // static itself has proved unavailable.
        return staticToKeyset ? firstOffered(offered, {staticCursor, keysetCursor}, SQL_CURSOR_FORWARD_ONLY)
                              : firstOffered(offered, {staticCursor}, SQL_CURSOR_FORWARD_ONLY);
    default:
        return wanted;
    }
}

SQLULEN nearestBookmarkUse(SQLULEN wanted, SQLULEN present, CursorFeatures features) {
    // A value out of range keeps the present setting: 5 asked while SQL_UB_OFF is set gives
    // SQL_UB_OFF, and the caller then warns.
    if (wanted > SQL_UB_VARIABLE) {
        return present;
    }
    return features.hasAnyBookmarks() ? wanted : SQL_UB_OFF;
}

SQLULEN largestRowset(const BaseConnection& connection) {
    const SQLULEN ofDriver = connection.driver.maxima.rowArraySize;
    const SQLULEN configured = connection.options.maxRowsetSize;
    // A driver maximum of 0 means that the driver sets no limit; taken into the minimum, it would
    // win every time. Driver 0 and configured 500 give 500, driver 100 and configured 500 give
    // 100.
    return ofDriver != 0 ? std::min(ofDriver, configured) : configured;
}

// An empty result means unsupported, which is not the same as a result that holds 0.
std::optional<SQLULEN> supportedIf(bool supported, SQLULEN maximum = 0) {
    return supported ? std::optional(maximum) : std::nullopt;
}

} // namespace

// Does no checking of its own, so the value must already have come through the check and the
// negotiation. For the on/off attributes anything but the one named constant counts as the other
// state.
void BaseStmtOptions::set(SQLINTEGER attribute, SQLULEN value) {
    switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
        queryTimeout = value;
        break;
    case SQL_ATTR_MAX_ROWS:
        maxRows = value;
        break;
    case SQL_ATTR_MAX_LENGTH:
        maxLength = value;
        break;
    case SQL_ATTR_NOSCAN:
        noScan = value == SQL_NOSCAN_ON;
        break;
    case SQL_ATTR_ASYNC_ENABLE:
        asyncEnable = value == SQL_ASYNC_ENABLE_ON;
        break;
    case SQL_ATTR_RETRIEVE_DATA:
        retrieveData = value == SQL_RD_ON;
        break;
    case SQL_ATTR_METADATA_ID:
        metadataId = value == SQL_TRUE;
        break;
    case SQL_ATTR_USE_BOOKMARKS:
        useBookmarks = value;
        break;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        cursorSensitivity = value;
        break;
    case SQL_ATTR_CURSOR_TYPE:
        cursorType = value;
        // Cursor type, concurrency, rowset size and bookmark pointer raise this flag together with
        // their value; nothing here lowers it again.
        cursorSettingsChanged = true;
        break;
    case SQL_ATTR_CONCURRENCY:
        concurrency = value;
        cursorSettingsChanged = true;
        break;
    case SQL_ROWSET_SIZE:
        rowsetSize = value;
        cursorSettingsChanged = true;
        break;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        fetchBookmark = integerAsAttribute(value);
        cursorSettingsChanged = true;
        break;
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
        cursorSettingsChanged = true;
        break;
    default:
        break;
    }
}

// Empty refuses the attribute; otherwise the number is its maximum, with 0 where there is none to
// give.
std::optional<SQLULEN> BaseConnection::checkStmtAttr(SQLINTEGER attribute) const {
    switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
        return supportedIf(driver.supportsQueryTimeout, driver.maxima.queryTimeout);
    case SQL_ATTR_MAX_ROWS:
        return driver.maxima.maxRows;
    case SQL_ATTR_MAX_LENGTH:
        return driver.maxima.maxLength;
    // The ODBC 2 rowset size and the ODBC 3 row array size share one limit.
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
        return largestRowset(*this);
    case SQL_ATTR_PARAMSET_SIZE:
        return driver.maxima.paramsetSize;
    case SQL_ATTR_ASYNC_ENABLE:
        return supportedIf(options.enableAsyncSupport);
    case SQL_ATTR_SIMULATE_CURSOR:
        return supportedIf(!driver.refusesSimulatedCursors);
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return supportedIf(driver.supportsCursorSensitivity);
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_GET_BOOKMARK:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
    case SQL_ATTR_CURSOR_SCROLLABLE:
        // Bookmarks and scrolling depend on the cursors found for this session, not on a fixed
        // driver flag.
        return supportedIf(session.cursors.scrollable().any());
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_RETRIEVE_DATA:
        return 0;
    default:
        // Two runs of consecutive attribute numbers, 17 to 26 and 10010 to 10014.
        // SQL_ATTR_ROW_STATUS_PTR (25) is accepted, SQL_ATTR_ENABLE_AUTO_IPD (15) is not.
        // SQL_ATTR_PARAMSET_SIZE (22) lies inside the first run but has its own case above, since
        // it carries a maximum.
        return supportedIf((attribute >= SQL_ATTR_PARAM_BIND_OFFSET_PTR && attribute <= SQL_ATTR_ROWS_FETCHED_PTR) ||
                           (attribute >= SQL_ATTR_APP_ROW_DESC && attribute <= SQL_ATTR_METADATA_ID));
    }
}

// Replaces `value` with the nearest one that can be had; attributes other than the three below
// keep theirs. If the information cannot be read, the method returns before `value` is touched.
Status BaseConnection::negotiateStmtAttr(SQLINTEGER attribute, const BaseStmtOptions& present, SQLULEN& value) {
    const SQLULEN wanted = value;
    std::uint32_t offered = 0;
    if (attribute == SQL_ATTR_CONCURRENCY) {
        RETURN_IF_FAILED(getInfoNumber(SQL_SCROLL_CONCURRENCY, offered));
        value = nearestConcurrency(wanted, offered);
    } else if (attribute == SQL_ATTR_CURSOR_TYPE) {
        RETURN_IF_FAILED(getInfoNumber(SQL_SCROLL_OPTIONS, offered));
        value = nearestCursorType(wanted, offered, options.staticToKeyset);
    } else if (attribute == SQL_ATTR_USE_BOOKMARKS) {
        // Judged by the cursor type already set on the statement, so a scrollable type has to be
        // set before bookmarks are asked for.
        value = nearestBookmarkUse(wanted, present.useBookmarks, session.cursors.of(present.cursorType));
    }
    if (value != wanted) {
        // A substitution is still a success: the caller gets Ok with a warning and must store the
        // changed value, not the one asked for.
        warn(Error::OptionValueChanged);
    }
    return Status::Ok;
}

} // namespace vantorel
