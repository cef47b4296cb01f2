/*
 * Builds the key that assigns a connect to a pool, and decides from a connection string or its
 * data source whether pooling is wanted.
 */
#include "framework/pool/pool_key.h"

#include "framework/connect/connect_string.h"
#include "framework/connect/option_lookup.h"
#include "support/crypto/digests.h"

namespace vantorel {

// Only a view of the string is kept, so the string must outlive the key.
BaseConnPoolKey::BaseConnPoolKey(Function connectFunction, std::u16string_view connectionString)
    : function(connectFunction), text(connectionString), checksum(updateCRC32(0, bytesOf(connectionString))) {}

Status makePoolKeyFromConnect(const PooledLogon& logon, ZoStringWEx& text) {
    return buildLogonString(text, logon.dataSource, logon.user, logon.password);
}

bool isDsnPoolingEnabled(std::u16string_view dataSource) {
    return readDataSourceOption(dataSource, u"Pooling") == u"1";
}

bool isPoolingRequested(std::u16string_view connectionString) {
    const PrivateErrorList ignored;
    KeyLetters letters;
    const auto attributes = succeeded(letters.draw()) ? parseConnectString(connectionString, letters) : nullptr;
    if (!attributes) {
        return false;
    }
    // The first keyword with a value decides, and anything but 0 means yes. An empty Pooling is
    // passed over, so POOL=0 behind it still says no. The data source is asked only when neither
    // has a value, and there only 1 means yes.
    for (const std::u16string_view keyword : {u"Pooling", u"POOL"}) {
        const ZoStringW* const value = attributes->getAttributeValue(keyword);
        if (value != nullptr && !value->view().empty()) {
            return value->view() != u"0";
        }
    }
    const ZoStringW* const dataSource = attributes->getAttributeValue(dataSourceKeyword);
    return dataSource != nullptr && isDsnPoolingEnabled(dataSource->view());
}

} // namespace vantorel
