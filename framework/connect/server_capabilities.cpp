#include "framework/connect/server_capabilities.h"

#include <array>

namespace vantorel {
namespace {

struct FeatureRule {
    std::uint32_t attribute;
    CursorFeature native;
    CursorFeature emulated;
};

constexpr FeatureRule positioningRules[] = {
    {SQL_CA1_POS_UPDATE, CursorFeature::Update, CursorFeature::EmulatedUpdate},
    {SQL_CA1_POS_DELETE, CursorFeature::Delete, CursorFeature::EmulatedDelete},
    {SQL_CA1_POS_REFRESH, CursorFeature::Refresh, CursorFeature::EmulatedRefresh},
    {SQL_CA1_POS_POSITION, CursorFeature::Position, CursorFeature::EmulatedPosition},
};

constexpr FeatureRule rulesOfEveryCursor[] = {
    {SQL_CA1_BULK_ADD, CursorFeature::Add, CursorFeature::EmulatedAdd},
    {SQL_CA1_LOCK_NO_CHANGE, CursorFeature::LockNoChange, CursorFeature::EmulatedLockNoChange},
};

/// Of the features that the driver offers, the framework takes on those that the cursor's attributes lack.
void applyRules(CursorFeatures& features, std::span<const FeatureRule> rules, std::uint32_t offered,
                std::uint32_t attributes) {
    for (const FeatureRule& rule : rules) {
        if ((offered & rule.attribute) != 0) {
            features.add((attributes & rule.attribute) != 0 ? rule.native : rule.emulated);
        }
    }
}

CursorFeatures commonFeatures(std::uint32_t offered, std::uint32_t attributes, bool emulateBookmarks) {
    CursorFeatures features;
    applyRules(features, rulesOfEveryCursor, offered, attributes);
    if ((attributes & SQL_CA1_BOOKMARK) != 0) {
        features.add(CursorFeature::Bookmarks);
    } else if (emulateBookmarks) {
        features.add(CursorFeature::EmulatedBookmarks);
    }
    if ((attributes & SQL_CA1_LOCK_EXCLUSIVE) != 0) {
        features.add(CursorFeature::LockExclusive);
    }
    if ((attributes & SQL_CA1_LOCK_UNLOCK) != 0) {
        features.add(CursorFeature::LockUnlock);
    }
    return features;
}

CursorFeatures scrollableFeatures(std::uint32_t offered, std::uint32_t attributes) {
    CursorFeatures features = commonFeatures(offered, attributes, /*emulateBookmarks=*/true);
    applyRules(features, positioningRules, offered, attributes);
    return features;
}

Status readScrollable(BaseConnection& connection, SQLUSMALLINT firstType, SQLUSMALLINT secondType,
                      CursorFeatures& features) {
    std::uint32_t attributes = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(firstType, attributes));
    if (attributes == 0) {
        return Status::Ok;
    }
    features = scrollableFeatures(connection.driver.cursorAttributes1, attributes);
    RETURN_IF_FAILED(connection.getInfoNumber(secondType, attributes));
    if ((attributes & (SQL_CA2_CRC_EXACT | SQL_CA2_CRC_APPROXIMATE)) != 0) {
        features.add(CursorFeature::RowCount);
    }
    return Status::Ok;
}

Status readCursorCapabilities(BaseConnection& connection) {
    const std::uint32_t offered = connection.driver.cursorAttributes1;
    connection.session.cursors = {};
    CursorCapabilities cursors;
    RETURN_IF_FAILED(
        readScrollable(connection, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, cursors.dynamic));
    RETURN_IF_FAILED(
        readScrollable(connection, SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2, cursors.keysetDriven));
    RETURN_IF_FAILED(
        readScrollable(connection, SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2, cursors.staticCursor));
    if (!cursors.staticCursor.any() && connection.driver.emulatesStaticCursors) {
        cursors.staticCursor = scrollableFeatures(offered, 0);
        cursors.staticCursor.add(CursorFeature::EmulatedCursor);
    }
    std::uint32_t attributes = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, attributes));
    if (attributes != 0) {
        cursors.forwardOnly = commonFeatures(offered, attributes, cursors.scrollable().any());
    }
    connection.session.cursors = cursors;
    return Status::Ok;
}

Status restrictForReadOnlySource(BaseConnection& connection) {
    constexpr std::uint32_t nativeFeatures = 0xFFFF;
    constexpr std::uint32_t kept = nativeFeatures | static_cast<std::uint32_t>(CursorFeature::EmulatedBookmarks);
    std::uint32_t readOnly = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(SQL_DATA_SOURCE_READ_ONLY, readOnly));
    if (readOnly == 'Y') {
        CursorCapabilities& cursors = connection.session.cursors;
        for (CursorFeatures* features :
             {&cursors.forwardOnly, &cursors.keysetDriven, &cursors.dynamic, &cursors.staticCursor}) {
            features->bits &= kept;
        }
    }
    return Status::Ok;
}

Status readLongDataRule(BaseConnection& connection) {
    InfoValue answer;
    RETURN_IF_FAILED(connection.getInfoValue(SQL_NEED_LONG_DATA_LEN, answer));
    connection.session.needsLongDataLength = answer.text.starts_with(u'Y') || answer.text.starts_with(u'y');
    if (connection.session.needsLongDataLength || answer.text.starts_with(u'N')) {
        return Status::Ok;
    }
    postErrorText(Error::General, 0, u" SQL_NEED_LONG_DATA_LEN returned " + answer.text);
    return Status::Failed;
}

void setVersionDefaults(BaseConnection& connection) {
    if (connection.isOdbc2()) {
        connection.statementDefaults.concurrency =
            connection.driver.locksCursorRows ? SQL_CONCUR_LOCK : SQL_CONCUR_VALUES;
        return;
    }
    connection.statementDefaults.concurrency = SQL_CONCUR_READ_ONLY;
    if (connection.driver.unicodeWorkaroundsByDefault &&
        connection.encodings.wideData == ApiTextEncoding::ApplicationCodePage) {
        connection.encodings.wideData = ApiTextEncoding::Utf8;
    }
}

} // namespace

Status readServerCapabilities(BaseConnection& connection) {
    SessionState& session = connection.session;
    session.connected = true;
    std::uint32_t isolation = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(SQL_DEFAULT_TXN_ISOLATION, isolation));
    session.defaultIsolation = isolation;
    setVersionDefaults(connection);
    InfoValue dbmsName;
    RETURN_IF_FAILED(connection.getInfoValue(SQL_DBMS_NAME, dbmsName));
    session.dbmsName = std::move(dbmsName.text);
    // A cursor type that is waiting among the attributes is negotiated against these.
    RETURN_IF_FAILED(readCursorCapabilities(connection));
    connection.applyPreConnectEvents();
    RETURN_IF_FAILED(restrictForReadOnlySource(connection));
    return readLongDataRule(connection);
}

} // namespace vantorel
