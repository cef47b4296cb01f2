// One attempt to open a session with a server.

#include "framework/connect/server_capabilities.h"
#include "framework/connect/socket.h"

namespace vantorel {
namespace {

void applyRemarksColumnOverrides(BaseConnection& connection) {
    const CatalogOptions& catalog = connection.options.catalog;
    if (catalog.remarksColumnSize > 0) {
        connection.session.remarksColumnSize = static_cast<SQLULEN>(catalog.remarksColumnSize);
    }
    if (catalog.remarksDataType != 0) {
        connection.session.remarksDataType = static_cast<SQLSMALLINT>(catalog.remarksDataType);
    }
}

Status openSession(BaseConnection& connection) {
    connection.session.dead = false;
    connection.applyPreConnectEvents();
    if (connection.options.security.seedBeforeConnect) {
        RETURN_IF_FAILED(probeSslTransport(connection));
    }
    applyRemarksColumnOverrides(connection);
    return connection.connectSession();
}

} // namespace

Status BaseConnection::connectPhysical() {
    RETURN_IF_FAILED(openSession(*this));
    if (failed(readServerCapabilities(*this))) {
        // The next attempt may come without a reset.
        ignoreOutcome(disconnectSession());
        session.connected = false;
        return Status::Failed;
    }
    return Status::Ok;
}

Status BaseConnection::connectWithAttributesW(ZoValueParserW& parser) {
    RETURN_IF_FAILED(readConnectOptionsW(&parser));
    return openSession(*this);
}

Status BaseConnection::connectWithAttributes(ZoValueParser& parser) {
    RETURN_IF_FAILED(readConnectOptions(&parser));
    return openSession(*this);
}

} // namespace vantorel
