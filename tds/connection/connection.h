#pragma once

#include "framework/connect/socket.h"
#include "framework/connection/connection.h"
#include "support/crypto/memory_buffer.h"
#include "support/net/tcpip.h"
#include "tds/connection/options.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/types/engine_state.h"
#include "tds/types/type_table.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

class SecretBytes;
struct Login7Request;
class TdsEngineStatement;

/// The connection attributes of this driver, beside those of ODBC.
enum class SswpAttribute : SQLINTEGER {
    AuthenticationMethod = 1203,
    PreserveCursors = 1204,
    ConnectionDead = 1209,
    QuotedIdentifiers = 1217,
    AnsiDefaults = 1218,
    AutoTranslate = 1220,
    /// Kept for applications that set it; only 1 is honoured.
    FixedOn = 1222,
    EncryptionMethod = 1223,
    /// Kept for applications that set it; only 0 is honoured.
    FixedOff = 1224,
    IsolationLevel = 1227,
    ValidateServerCertificate = 1228,
    ReportCodepageConversionErrors = 1243,
    /// Reading it sends a trivial query: 1 when that fails.
    Ping = 1244,
    Reserved = 10001,
};

/// The isolation levels as the framework knows them, beside those of ODBC.
inline constexpr SQLUINTEGER isolationSnapshot = 32;

/// The engine edition of Azure SQL Database, which takes no SET CONCAT_NULL_YIELDS_NULL.
inline constexpr std::uint32_t engineEditionAzure = 5;

/// One session with a SQL Server. It owns the transport, the packet reader and the request writer, and an internal
/// statement through which it sends its own batches and reads the login's replies.
///
/// It is used under the framework's connection lock, and takes none of its own.
class SswpConnection : public BaseConnection, public TdsEngineConnection {
public:
    explicit SswpConnection(BaseEnv& environment);
    ~SswpConnection() override;

    // The framework's hooks.

    /// Defined with the statement.
    std::unique_ptr<BaseStatement> createStatement() override;
    Status readConnectOptionsW(ZoValueParserW* parser) override;
    Status connectSession() override;
    Status disconnectSession() override;
    Status completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) override;
    /// The dialog of a prompting connect applies its values itself, so these do nothing.
    Status connectWithAttributesW(ZoValueParserW& /*parser*/) override { return Status::Ok; }
    Status connectWithAttributes(ZoValueParser& /*parser*/) override { return Status::Ok; }
    Status translateEscapes(BaseSqlStringW& text, EscapePurpose purpose, EscapeOutcome& outcome) override;
    Status translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                  ScalarFunction function) override;
    Status beginTransaction() override { return Status::Ok; }
    Status endTransaction(TransactionEnd end) override;
    Status getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) override;
    Status getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out) override;
    Status setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) override;
    bool isConnectAttrSettable(bool connected, SQLINTEGER attribute) const override;
    std::span<const std::u16string_view> getHostKeyword() const override;
    std::span<const std::u16string_view> getHostKeywordShort() const override;
    std::span<const std::u16string_view> getDefaultHost() const override;
    void abortSocket() override;
    /// The source that reads a long value from the reply, and the converter of UTF-16 values.
    std::unique_ptr<ZoDataSource> createLobSource() override;
    std::unique_ptr<ZoDataConverter> createDataConverter() override;
    /// With the server's bulk-load protocol, or with INSERT statements when BulkLoadProtocol asks for them. Defined
    /// with the bulk load.
    Status loadTableFromFile(const BulkLoadRequest& request) override;

    // The engine's view.

    TdsNetReadBuffer& packetReader() override { return reader_; }
    TdsNetWriteBuffer& requestWriter() override { return writer_; }
    void setTdsVersion(std::uint32_t version) override;
    void setServerMajorVersion(std::uint8_t major) override { server.majorVersion = major; }
    void setServerMinorVersion(std::uint8_t minor) override { server.minorVersion = minor; }
    void setServerBuild(std::uint16_t build) override;
    Status setPacketSize(std::uint32_t size) override;
    std::uint8_t serverMajorVersion() const { return server.majorVersion; }

    // The channel's.

    /// A closed stand-in while there is no socket.
    ZoTCPIP& transport() override;
    bool inQueryTimeoutMode() const override { return queryTimeoutMode_; }
    void useQueryTimeout(std::uint64_t seconds) override;
    void useConnectionTimeout() override;
    void dropInternalStatement() override;

    // The internal statement.

    /// Closes its cursor and, with `drop`, deletes it; while a call of the connection is using it, the deletion waits
    /// for the end of that call. A failed close keeps the statement.
    Status closeInternalStatement(bool drop);
    /// Sends a batch on the internal statement and reads its reply up to the first result. An error in the reply fails
    /// and leaves the statement open; otherwise `closeAfter` closes it, and without it a caller may fetch.
    Status runInternalSql(std::u16string_view text, bool closeAfter);

    // The login and the session.

    Status login();
    Status sendPrelogin();
    Status sendLogin7();
    Status queryEngineEdition(std::uint32_t& edition);
    Status setQuotedIdentifier(bool on);
    Status setAnsiDefaults(bool on);
    /// Commits or rolls back through the transaction manager, and begins the next transaction at once at `isolation`
    /// (0 keeps the current level).
    Status sendTransactionRequest(bool commit, SQLUINTEGER isolation);
    Status queryUserName(std::u16string& name);

    BaseSocket* socket() const { return socket_.get(); }
    /// Binds the reader and the writer, chooses host and port and opens the transport.
    Status openServerSocket();
    /// Forgets the server's name for the user; the options are read anew.
    void forgetCachedUserName() { cachedUserName_.setEmpty(); }

    /// The settings that the options give; the attributes of the session change a few of them.
    SswpOptions sswp;
    /// The connection string's parser, from the option pass to the end of the connect.
    ZoValueParserW* attributeParser = nullptr;
    /// The ODBC isolation level last set on the server.
    SQLUINTEGER isolationLevel = SQL_TXN_READ_COMMITTED;
    /// Cursors survive commit and rollback.
    bool preserveCursors = true;
    std::uint32_t engineEdition = 0;
    /// Of the machine, and of the process at the last socket set-up.
    std::u16string clientHostName;
    std::uint32_t clientProcessId = 0;

private:
    /// Keeps the internal statement alive for the length of one call of the connection: a failure of the line deep
    /// inside that call only marks it for dropping.
    class InternalUse {
    public:
        explicit InternalUse(SswpConnection& connection) : connection_(connection) { ++connection_.internalUses_; }
        InternalUse(const InternalUse&) = delete;
        InternalUse& operator=(const InternalUse&) = delete;
        ~InternalUse() { connection_.releaseInternalStatement(); }

        Status acquire(TdsEngineStatement*& statement) { return connection_.acquireInternalStatement(statement); }

    private:
        SswpConnection& connection_;
    };
    struct LoginExchange;

    Status acquireInternalStatement(TdsEngineStatement*& statement);
    void releaseInternalStatement();
    void deleteInternalStatement();
    /// Reads column 1 of the first row of the internal statement's result, if there is one, then the rest of the
    /// reply, and closes the statement.
    Status readSingleValue(const std::function<Status(BaseStatement&)>& read);

    Status replaceSocketWithPlain();
    void dropSocket();
    /// A routing answer holds for the connect attempt that received it, and not for a retry or a reconnect.
    void forgetRoutingTarget();
    Status secureChannel(std::uint8_t encryptionAnswer);
    Status startAuthentication(LoginExchange& exchange);
    Status sendLogin7WithToken(const SecretBytes& securityToken);
    Login7Request login7Request(std::u16string_view user, std::u16string_view password, ByteView securityToken) const;
    Status checkLogin7Texts();
    Status readReply(TdsEngineStatement& statement);
    Status readLoginReply(TdsEngineStatement& statement);
    Status continueAuthentication(LoginExchange& exchange, TdsEngineStatement& statement);
    Status completeSession();
    Status writeBackConnectAttributes();
    Status buildTypeTable();

    /// The attributes of this driver beside those of ODBC.
    Status setOwnConnectAttr(SQLINTEGER attribute, const AttributeValue& value);
    Status setCurrentCatalog(std::u16string_view name);
    Status setAutocommit(bool on);
    /// Sets the level on the server and records it; an unknown level fails a call of SQLSetConnectAttr, and is only
    /// warned of otherwise.
    Status changeIsolationLevel(const AttributeValue& value);
    Status setIsolationLevel(SQLUINTEGER level);
    Status sendTransactionManagerRequest(ByteView request);
    Status answerUserName(InfoValue& value);
    bool comesFromConnectionString(std::u16string_view shortKeyword, std::u16string_view longKeyword);

    TdsNetReadBuffer reader_;
    TdsNetWriteBuffer writer_;
    std::unique_ptr<BaseSocket> socket_;
    ZoTCPIP idleTransport_;
    bool queryTimeoutMode_ = false;

    TdsTypeTable typeTable_;
    std::unique_ptr<BaseStatement> internal_;
    std::uint32_t internalUses_ = 0;
    bool internalDropPending_ = false;

    /// The server's name for the user, encrypted under the connection's letters.
    ZoMemoryBuffer cachedUserName_;
    /// A domain that the login found in front of the user name, for that login alone.
    std::u16string loginDomain_;
    /// Where the transport of the present attempt went.
    std::u16string connectedHost_;
    std::uint16_t connectedPort_ = 0;
    /// Fixed for the connection.
    std::uint32_t activitySequence_ = 0;
};

} // namespace vantorel
