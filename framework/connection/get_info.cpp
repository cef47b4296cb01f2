// SQLGetInfo: the capabilities of a connection as the application is told them, with what the framework emulates.

#include "framework/connection/connection.h"
#include "framework/convert/text_conversion.h"
#include "support/base/scope_exit.h"
#include "support/codepage/code_pages.h"

namespace vantorel {
namespace {

using enum CursorFeature;

constexpr SQLUSMALLINT infoKeywordsAlias = 1011;
constexpr SQLUSMALLINT infoFileUsageAlias = 65002;

// Runs before any lookup, so the functions behind it see 1011 as SQL_KEYWORDS and 65002 as
// SQL_FILE_USAGE, neither of which isDriverSpecific counts as the driver's own.
SQLUSMALLINT withoutAlias(SQLUSMALLINT type) {
    if (type == infoKeywordsAlias) {
        return SQL_KEYWORDS;
    }
    return type == infoFileUsageAlias ? SQL_FILE_USAGE : type;
}

// The four exceptions are standard types whose numbers, from 10000 on, lie above the lower bound.
// A numeric standard type up there, such as SQL_CURSOR_SENSITIVITY, needs no exception because the
// result is used only for texts.
bool isDriverSpecific(SQLUSMALLINT type) {
    return type >= infoKeywordsAlias && type != SQL_XOPEN_CLI_YEAR && type != SQL_DESCRIBE_PARAMETER &&
           type != SQL_CATALOG_NAME && type != SQL_COLLATION_SEQ;
}

std::uint32_t emulatedAttributes(CursorFeatures features) {
    struct Emulation {
        CursorFeature feature;
        std::uint32_t attribute;
    };
    constexpr Emulation emulations[] = {
        {EmulatedUpdate, SQL_CA1_POS_UPDATE},   {EmulatedDelete, SQL_CA1_POS_DELETE},
        {EmulatedRefresh, SQL_CA1_POS_REFRESH}, {EmulatedPosition, SQL_CA1_POS_POSITION},
        {EmulatedAdd, SQL_CA1_BULK_ADD},        {EmulatedLockNoChange, SQL_CA1_LOCK_NO_CHANGE},
        {EmulatedBookmarks, SQL_CA1_BOOKMARK},
    };
    std::uint32_t attributes = 0;
    // Each feature contributes its own bit: EmulatedUpdate and EmulatedAdd together give
    // SQL_CA1_POS_UPDATE | SQL_CA1_BULK_ADD.
    for (const Emulation& emulation : emulations) {
        attributes |= features.has(emulation.feature) ? emulation.attribute : 0;
    }
    return attributes;
}

/// The bits that the framework adds to the driver's mask of this type.
std::uint32_t emulatedBits(const BaseConnection& connection, SQLUSMALLINT type) {
    constexpr std::uint32_t scrolling =
        SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE;
    constexpr std::uint32_t positioned =
        SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE | SQL_CA1_SELECT_FOR_UPDATE;
    constexpr std::uint32_t optimistic = SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_SIMULATE_TRY_UNIQUE;
    const DriverProperties& driver = connection.driver;
    const CursorCapabilities& cursors = connection.session.cursors;
    const bool bookmarks = cursors.scrollable().has(EmulatedBookmarks);
    const bool keepsRows = cursors.staticCursor.has(EmulatedCursor);
    switch (type) {
    case SQL_FETCH_DIRECTION:
        return (bookmarks ? SQL_FD_FETCH_BOOKMARK : 0) | (driver.emulatesStaticCursors ? scrolling : 0);
    case SQL_BOOKMARK_PERSISTENCE:
        return bookmarks ? SQL_BP_UPDATE | SQL_BP_SCROLL : 0;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        return cursors.forwardOnly.has(EmulatedAdd) ? SQL_CA1_BULK_ADD : 0;
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
        return emulatedAttributes(cursors.dynamic);
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
        return emulatedAttributes(cursors.keysetDriven);
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        // With an emulated static cursor the fetch bits are added outright, but the positioned
        // statements only as far as the driver's own mask has them.
        return emulatedAttributes(cursors.staticCursor) |
               (keepsRows ? (driver.cursorAttributes1 & positioned) | SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE
                          : 0);
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
        // Optimistic concurrency likewise depends on the driver's mask, while read-only access and
        // exact row counts are announced for every emulated static cursor.
        return keepsRows ? (driver.cursorAttributes2 & optimistic) | SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_CRC_EXACT
                         : 0;
    default:
        return 0;
    }
}

void applyWorkarounds(const BaseConnection& connection, SQLUSMALLINT type, InfoValue& value) {
    switch (type) {
    case SQL_MAX_DRIVER_CONNECTIONS:
        // ODBC reads zero as no limit or an unknown one. Only a reported limit of 1 is lifted; a
        // limit of 8 is passed on even with the workarounds.
        if (value.number == 1 &&
            (connection.has(Workaround::UnlimitedConnections) || connection.has(Workaround::SingleConnection))) {
            value.number = 0;
        }
        break;
    case SQL_MAX_CONCURRENT_ACTIVITIES:
        if (connection.has(Workaround2::UnlimitedActivities)) {
            value.number = 0;
        }
        break;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        // SQL_CB_DELETE would make the application prepare its statements again after each
        // transaction; SQL_CB_CLOSE says that they can be executed again as they are.
        // SQL_CB_PRESERVE is not touched.
        if (value.number == SQL_CB_DELETE && connection.has(Workaround::PrepareAgainAfterCommit)) {
            value.number = SQL_CB_CLOSE;
        }
        break;
    case SQL_MULT_RESULT_SETS:
        if (connection.has(Workaround2::HideMultipleResultSets)) {
            value.text = u"N";
        }
        break;
    case SQL_IDENTIFIER_QUOTE_CHAR:
        if (connection.has(Workaround2::BackQuotedIdentifiers)) {
            value.text = u"`";
        }
        break;
    default:
        break;
    }
}

void deliver(const InfoValue& value, const BaseOutString& out) {
    // The kind fixes how many bytes are written: two for a SmallInt, four for an Integer. Writing
    // four where the application supplied two would overrun its variable. Whatever is neither goes
    // out as text.
    if (value.kind == InfoKind::SmallInt) {
        out.setFixed(static_cast<SQLUSMALLINT>(value.number));
    } else if (value.kind == InfoKind::Integer) {
        out.setFixed(static_cast<SQLUINTEGER>(value.number));
    } else {
        out.setTextBytesW(value.text);
    }
}

Status deliverInApplicationCodePage(BaseConnection& connection, std::u16string_view text, const BaseOutString& out) {
    // The converter cache belongs to the connection, so the lock is held over the whole
    // conversion.
    const CriticalSectionGuard guard(connection.sharedStateLock());
    ConvertedText converted;
    RETURN_IF_FAILED(convertTextTerminated(connection.converterCache(), codePageUtf16Le, std::as_bytes(std::span(text)),
                                           connection.conversion.applicationCodePage, out.bytes(),
                                           ReportedLength::Whole, converted));
    out.setLength(converted.length);
    // The whole length is reported even if the text was cut, so that the application can come back
    // with a larger buffer. Without a buffer the call only asks for that length, and no warning is
    // due.
    if (converted.truncated && out.buffer() != nullptr) {
        warn(Error::DataTruncated);
    }
    return Status::Ok;
}

Status deliverUserName(BaseConnection& connection, const BaseOutString& out) {
    const InfoEntry* const entry = connection.driver.infoTable.lookup(SQL_USER_NAME);
    if (entry != nullptr && entry->kind == InfoKind::AskDriver) {
        InfoValue name;
        // Declared after name and therefore run before its memory is released, on the failing path
        // as well.
        const ScopeExit wipe([&name] { ramWipe(name.text.data(), name.text.size() * sizeof(char16_t)); });
        RETURN_IF_FAILED(connection.getDriverInfoValue(SQL_USER_NAME, name));
        if (name.kind == InfoKind::Text) {
            deliver(name, out);
            return Status::Ok;
        }
    }
    // Reached when the table does not refer to the driver, and also when the driver's answer is no
    // text.
    ZoMemoryBuffer name;
    RETURN_IF_FAILED(connection.getUserName(name));
    out.setTextBytesW(name.text());
    return Status::Ok;
}

Status answerApplication(BaseConnection& connection, SQLUSMALLINT type, const BaseOutString& out) {
    // This type and the user name are answered without getInfoValue, so emulated bits, workarounds
    // and the application's code page do not come into play for them.
    if (type == SQL_DRIVER_NAME) {
        out.setTextBytesW(connection.getDriverFileName());
        return Status::Ok;
    }
    if (type == SQL_USER_NAME) {
        return deliverUserName(connection, out);
    }
    InfoValue value;
    RETURN_IF_FAILED(connection.getInfoValue(type, value));
    value.number |= emulatedBits(connection, type);
    applyWorkarounds(connection, type, value);
    if (value.kind == InfoKind::Text && isDriverSpecific(type) && connection.driver.narrowDriverInfoTexts) {
        return deliverInApplicationCodePage(connection, value.text, out);
    }
    deliver(value, out);
    return Status::Ok;
}

InfoValue answerWithoutConnection(SQLUSMALLINT type) {
    const InfoEntry* const entry = baseInfoTable.find(type);
    // An unknown type is answered with an empty text, not with an error.
    if (entry == nullptr) {
        return InfoValue::ofText({});
    }
    // The number of a Resource entry identifies a message, whose text is the answer.
    if (entry->kind == InfoKind::Resource) {
        return InfoValue::ofText(winGetString(MessageId(static_cast<std::int32_t>(entry->number))).view());
    }
    // There is no driver connection to ask here. An entry of kind AskDriver would keep its kind
    // and get an empty text, which deliver then writes as text.
    return entry->kind == InfoKind::Text ? InfoValue::ofText(entry->text) : InfoValue{entry->kind, entry->number, {}};
}

} // namespace

SQLRETURN BaseConnection::sqlGetInfo(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length) {
    return runApi(SQL_API_SQLGETINFO, [&] {
        return answerApplication(*this, withoutAlias(type), BaseOutString::withShortLength(value, capacity, length));
    });
}

SQLRETURN BaseStubConnection::getInfoBeforeConnect(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                                                   SQLSMALLINT* length) {
    // Without a connection, the handle's own lock and error list serve the call.
    const ApiCall call(&apiLock_, errors_, SQL_API_SQLGETINFO);
    return call.run([&] {
        deliver(answerWithoutConnection(type), BaseOutString::withShortLength(value, capacity, length));
        return Status::Ok;
    });
}

} // namespace vantorel
