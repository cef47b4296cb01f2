// The connection of the package object's own, for package creation without an ODBC connection.

#include "drda/connection/buffer_setup.h"
#include "drda/connection/messages.h"
#include "drda/packages/package.h"
#include "drda/session/logon.h"
#include "drda/session/socket.h"
#include "framework/connect/messages.h"
#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "support/codepage/character_converter.h"
#include "support/tls/ssl_sock.h"

namespace vantorel {
namespace {

constexpr std::size_t converterCacheSize = 7;
constexpr std::int64_t noLongDataCache = -1;
constexpr std::uint16_t plainMethod = 0;
constexpr std::uint16_t tlsMethod = 1;
constexpr std::uint16_t dataEncryptionMethod = 2;
constexpr std::uint16_t bindSqlamLevel = 6;

/// How the first character of the authentication method logs on.
struct LogonKind {
    char16_t method;
    SecurityMechanism mechanism;
    EncryptionAlgorithm algorithm;
};

constexpr LogonKind logonKinds[] = {
    {u'1', SecurityMechanism::EncryptedPassword, EncryptionAlgorithm::Des},
    {u'2', SecurityMechanism::EncryptedUserIdPassword, EncryptionAlgorithm::Des},
    {u'3', SecurityMechanism::UserIdOnly, EncryptionAlgorithm::Des},
    {u'4', SecurityMechanism::Kerberos, EncryptionAlgorithm::Des},
    {u'7', SecurityMechanism::EncryptedPassword, EncryptionAlgorithm::Aes},
    {u'8', SecurityMechanism::EncryptedUserIdPassword, EncryptionAlgorithm::Aes},
};

void chooseMechanism(DrdaCommunication& communication, std::u16string_view method) {
    communication.securityMechanism = SecurityMechanism::UserIdPassword;
    communication.encryptionAlgorithm = EncryptionAlgorithm::Des;
    communication.preferAes = false;
    for (const LogonKind& kind : logonKinds) {
        if (!method.empty() && method.front() == kind.method) {
            communication.securityMechanism = kind.mechanism;
            communication.encryptionAlgorithm = kind.algorithm;
        }
    }
}

} // namespace

struct NRQPackage::OwnConnection {
    DrdaSocket socket;
    DrdaNetReadBuffer readBuffer;
    DrdaNetWriteBuffer writeBuffer;
    CharacterConverter converter;
    DrdaCommunication communication{socket, readBuffer, writeBuffer};
};

NRQPackage::NRQPackage(DrdaCommunication& communication) : communication_(&communication) {}

NRQPackage::NRQPackage() = default;

NRQPackage::~NRQPackage() {
    disconnect();
}

void NRQPackage::disconnect() {
    bind_.reset();
    if (own_ != nullptr) {
        own_->socket.close();
        own_.reset();
        communication_ = nullptr;
    }
}

Status NRQPackage::connect(const NrqPackageLogon& logon) {
    disconnect();
    if (failed(catchOutOfMemory(Status::Failed, [&] { return logOnOwnConnection(logon); }))) {
        disconnect();
        return Status::Failed;
    }
    return Status::Ok;
}

Status NRQPackage::openTransport(const NrqPackageLogon& logon) {
    DrdaSocket& socket = own_->socket;
    if (logon.encryptionMethod == tlsMethod) {
        auto transport = std::make_unique<ZoSSLSock>();
        transport->tlsSettings().sslMethod = SslMethod::Negotiate;
        RETURN_IF_FAILED(applySecurityOptions(*transport, logon.tls));
        socket.adoptTransport(std::move(transport));
    } else {
        RETURN_IF_FAILED(socket.openPlain());
    }
    if (logon.trace != 0) {
        ignoreOutcome(socket.transport()->setLogging(logon.trace));
    }
    return Status::Ok;
}

Status NRQPackage::logOnOwnConnection(const NrqPackageLogon& logon) {
    if (logon.encryptionMethod != plainMethod && logon.encryptionMethod != tlsMethod &&
        logon.encryptionMethod != dataEncryptionMethod) {
        return fail(Error::General, ConnectMessage::UnsupportedEncryptionMethod, std::u16string_view(u"0, 1, 2"));
    }
    own_ = std::make_unique<OwnConnection>();
    OwnConnection& own = *own_;
    RETURN_IF_FAILED(own.converter.initialize(converterCacheSize));
    DrdaCommunication& communication = own.communication;
    communication_ = &communication;
    RETURN_IF_FAILED(openTransport(logon));
    own.writeBuffer.singleByteCcsid = logon.applicationCcsid;
    communication.singleByteCcsid = logon.applicationCcsid;
    communication.host = logon.host;
    communication.port = logon.port;
    communication.databaseName = logon.database;
    RETURN_IF_FAILED(communication.setUserId(logon.user));
    RETURN_IF_FAILED(communication.setPassword(logon.password));
    chooseMechanism(communication, logon.authenticationMethod);
    if (logon.encryptionMethod == dataEncryptionMethod) {
        if (communication.encryptionAlgorithm == EncryptionAlgorithm::Aes) {
            return fail(Error::General, NrqConnectionMessage::EncryptionNeedsPassword);
        }
        communication.securityMechanism = SecurityMechanism::EncryptedUserIdPasswordData;
        communication.dataEncryption = true;
    }
    RETURN_IF_FAILED(own.socket.connect(communication.host, communication.port));
    prepareDrdaBuffers(communication, own.socket, own.readBuffer, own.writeBuffer, &own.converter, noLongDataCache);
    RETURN_IF_FAILED(logOn(communication));
    if (!communication.profile.isHostra() && !communication.profile.isMidra() &&
        communication.sqlamLevel > bindSqlamLevel) {
        // Packages of these servers are bound at SQLAM level 6. The transport connects again, with its packet log.
        own.socket.close();
        own.readBuffer.clear();
        own.writeBuffer.clear();
        RETURN_IF_FAILED(logOn(communication, /*bindLogin=*/true));
    }
    prepareDrdaBuffers(communication, own.socket, own.readBuffer, own.writeBuffer, &own.converter, noLongDataCache);
    return Status::Ok;
}

} // namespace vantorel
