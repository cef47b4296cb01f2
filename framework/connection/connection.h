#pragma once

#include "framework/connection/api_call.h"
#include "framework/connection/connection_state.h"
#include "framework/connection/driver_properties.h"
#include "framework/connection/members.h"
#include "framework/connection/statement_options.h"
#include "framework/connection/stub_connection.h"
#include "framework/convert/conversion_settings.h"
#include "framework/diag/out_string.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class BaseSqlStringW;
class BaseStatement;
class CharacterConverter;
class DataObjectPools;
class ZoDataConverter;
class ZoDataSink;
class ZoDataSource;
class ZoTracing;
enum class EscapeKind;
enum class ScalarFunction;
struct BulkLoadRequest;
struct EscapeOutcome;
struct OuterJoinStep;
struct ReencodedText;
struct Reencoding;

using ZoValueParser = BasicValueParser<char>;
using ZoValueParserW = BasicValueParser<char16_t>;
using ZoReplaceString = BasicReplaceString<char>;
using ZoReplaceStringW = BasicReplaceString<char16_t>;

/// The arguments of SQLDriverConnect that decide about prompting.
struct PromptRequest {
    SQLHWND window = nullptr;
    SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT;
};

enum class EscapePurpose { Prepare, NativeSql };

enum class IntegerSign { Signed = 0, Unsigned = 1, Unknown = 2 };

struct XaOpenInfo {
    ZoStringEx openString;
    std::u16string driverFileName;
};

/// One connection to a server, and the base of each driver's connection class. Its state is in the public structs at
/// the end. The operations are defined by the room that each heading names.
class BaseConnection : public ZoDNode, public DiagnosticOwner, public NativeBinaryForms {
public:
    BaseConnection(const BaseConnection&) = delete;
    BaseConnection& operator=(const BaseConnection&) = delete;
    virtual ~BaseConnection();

    // The ODBC functions (connect has the first six).

    SQLRETURN sqlBrowseConnect(SQLWCHAR* input, SQLSMALLINT inputLength, SQLWCHAR* output, SQLSMALLINT capacity,
                               SQLSMALLINT* outputLength);
    SQLRETURN sqlConnect(SQLWCHAR* dataSource, SQLSMALLINT dataSourceLength, SQLWCHAR* user, SQLSMALLINT userLength,
                         SQLWCHAR* password, SQLSMALLINT passwordLength);
    SQLRETURN sqlDriverConnect(SQLHWND window, SQLWCHAR* input, SQLSMALLINT inputLength, SQLWCHAR* output,
                               SQLSMALLINT capacity, SQLSMALLINT* outputLength, SQLUSMALLINT completion);
    SQLRETURN sqlDisconnect();
    SQLRETURN sqlGetFunctions(SQLUSMALLINT function, SQLUSMALLINT* supported);
    SQLRETURN sqlNativeSql(SQLWCHAR* input, SQLINTEGER inputLength, SQLWCHAR* output, SQLINTEGER capacity,
                           SQLINTEGER* outputLength);
    SQLRETURN sqlGetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length);
    SQLRETURN sqlSetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN sqlGetInfo(SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length);
    SQLRETURN sqlEndTran(SQLSMALLINT completion);

    // Entry and exit (connection).

    /// Runs work that answers a `Status` or an SQLRETURN as an ODBC function of the connection. A lost link makes the
    /// handle fail over afterwards.
    template <typename Work>
    SQLRETURN runApi(SQLUSMALLINT function, Work&& work) {
        const ApiCall call(apiLock(handle_ != nullptr ? &handle_->apiLock() : nullptr), errors(), function);
        bool holdsXaLock = false;
        const SQLRETURN result = call.run([&]() -> SQLRETURN {
            return failed(enterApi(holdsXaLock)) ? SQLRETURN{SQL_ERROR} : toSqlReturn(std::forward<Work>(work)());
        });
        return exitApi(result, holdsXaLock);
    }

    /// The lock that a call on one of the connection's statements or descriptors takes; null for none. `own` is the one
    /// for `ThreadCapability::ThreadSafe`.
    ZoCriticalSection* apiLock(ZoCriticalSection* own = nullptr) const { return apiLock(own, isFailoverOwner()); }
    /// The same for a caller that has asked `isFailoverOwner`.
    ZoCriticalSection* apiLock(ZoCriticalSection* own, bool failoverOwner) const {
        if (!options.applicationUsingThreads || failoverOwner) {
            return nullptr;
        }
        if (threadCapability() == ThreadCapability::PerConnection) {
            return handle_ != nullptr ? &handle_->apiLock() : nullptr;
        }
        return threadCapability() == ThreadCapability::PerDriver ? &driverLock() : own;
    }

    /// For the `ApiCall` of a statement.
    DiagnosticsTarget statementDiagnostics() const { return statementDiagnostics(isFailoverOwner()); }
    static DiagnosticsTarget statementDiagnostics(bool failoverOwner) {
        return failoverOwner ? DiagnosticsTarget::CurrentList : DiagnosticsTarget::Handle;
    }

    ThreadCapability threadCapability() const {
        return options.threadCapability.value_or(driver.defaultThreadCapability);
    }
    /// Whether its statements never run at the same time, and so use the connection's pools and converters.
    bool serialisesStatements() const { return threadCapability() != ThreadCapability::ThreadSafe; }
    bool isFailoverOwner() const { return handle_ != nullptr && handle_->isFailoverOwner(); }
    /// Whether a lost server makes the call fail over. Without a failover mode of its own, a connection does so only
    /// while it is fresh from its pool, before anything of the application's has reached the server.
    bool failsOver() const {
        return options.failover.enabled() && (options.failover.configuredMode != FailoverMode::Connection ||
                                              pool.failoverPending.load(std::memory_order_relaxed));
    }

    /// Whether the call failed with a link failure on the current error list.
    static bool hasLinkFailure(SQLRETURN result);

    /// A driver calls this whenever the server has answered.
    void noteServerReply() { pool.failoverPending.store(false, std::memory_order_relaxed); }
    /// A driver calls this when the session cannot be used any more.
    void markDead() { session.dead = true; }

    // Owners and members (connection).

    BaseEnv& environment() const { return *environment_; }
    /// For a connection that outlives the environment of its last handle.
    void setEnvironment(BaseEnv& environment);
    /// Null while the connection waits in a pool.
    BaseStubConnection* handle() const { return handle_; }
    /// The handle's diagnostics, or without a handle the environment's.
    BaseErrorList& errors() const { return handle_ != nullptr ? handle_->errors() : environment_->errors(); }

    /// Guards what the statements of a `ThreadSafe` connection share: the two lists, the event log and the converters.
    ZoCriticalSection& sharedStateLock() const { return sharedStateLock_; }

    /// Visits every statement, also behind a failure. The action may delete any statement but the one it is given.
    template <typename Action>
    Status forEachStatement(Action&& action) {
        const CriticalSectionGuard guard(sharedStateLock_);
        Status outcome = Status::Ok;
        for (auto* statement = statements_.getFirstNode(); statement != nullptr;
             statement = statements_.getNextNode(statement)) {
            if (failed(action(*statement))) {
                outcome = Status::Failed;
            }
        }
        return outcome;
    }
    const ZoDList<ConnectionStatement>& statements() const { return statements_; }

    /// Makes the statement an application's handle, which lives until it is deleted or the session ends.
    static void adoptStatement(std::unique_ptr<ConnectionStatement> statement);
    void adoptDescriptor(std::unique_ptr<ConnectionDescriptor> descriptor);
    std::unique_ptr<ConnectionDescriptor> releaseDescriptor(ConnectionDescriptor& descriptor);
    std::span<const std::unique_ptr<ConnectionDescriptor>> descriptors() const { return descriptors_; }
    /// Deletes the statements and descriptors that the application has not freed. Internal statements stay.
    void deleteApplicationHandles();

    // Attributes and the event log (connection).

    /// Checks an attribute against the state of the connection and hands it to the driver.
    Status applyConnectAttr(SQLINTEGER attribute, const AttributeValue& value);
    /// The largest value of a statement attribute, 0 for no limit; nothing when the driver lacks the attribute.
    std::optional<SQLULEN> checkStmtAttr(SQLINTEGER attribute) const;
    /// Replaces a value that the driver cannot honour by the nearest one, with a warning. `present` are the settings
    /// that it is meant for.
    Status negotiateStmtAttr(SQLINTEGER attribute, const BaseStmtOptions& present, SQLULEN& value);

    /// Applies what the connection can take in its present state. An attribute that fails is dropped with a warning.
    void applyBufferedAttributes();
    /// The same, and then for the attributes in the connection's own log.
    void applyPreConnectEvents();
    /// Copies the attributes in the log to the handle, for its next connect.
    void saveBufferedAttributes();

    /// Without failover a connection attribute replaces its earlier event.
    BaseBufferedEvent& recordEvent(EventKind kind, SQLINTEGER id = 0, AttributeValue value = {},
                                   ConnectionStatement* statement = nullptr);
    void dropStatementEvents(const ConnectionStatement& statement);

    // Transactions (connection).

    Status beginTransactionIfNeeded() {
        return attributes.autocommit || session.transactionOpen || session.xa != XaState::None ? Status::Ok
                                                                                               : openTransaction();
    }
    /// Ends the transaction and does to the cursors what the server does.
    Status endTransactionIfOpen(TransactionEnd end);
    /// Commits an open transaction that the application has not ended itself, and warns of that.
    Status commitImplicitly();

    // Information values (connection).

    Status getInfoValue(SQLUSMALLINT type, InfoValue& value);
    /// A number, or the first character of a text.
    Status getInfoNumber(SQLUSMALLINT type, std::uint32_t& number);
    Status getInfoSmallInt(SQLUSMALLINT type, std::uint16_t& number);

    CatalogText getResourceStringW(MessageId resource) const final;
    std::u16string_view dbmsName() const final { return session.dbmsName; }
    /// "Default" when there is none.
    std::u16string_view getDsnText() const final;
    bool isOdbc2() const final { return conversion.odbc2; }
    bool hidesMessageTruncation() const final { return has(Workaround::HideMessageTruncation); }
    bool has(Workaround bit) const { return options.workarounds.has(bit); }
    bool has(Workaround2 bit) const { return options.workarounds.has(bit); }

    // Credentials (connection). A target receives the clear text, and wipes it when it goes.

    Status encryptCredential(ZoMemoryBuffer& buffer, std::u16string_view text) const;
    Status decryptCredential(ZoMemoryBuffer& target, const ZoMemoryBuffer& source) const;
    Status setUserName(std::u16string_view text) { return encryptCredential(credentials.userName, text); }
    Status setPassword(std::u16string_view text) { return encryptCredential(credentials.password, text); }
    Status getUserName(ZoMemoryBuffer& target) const { return decryptCredential(target, credentials.userName); }
    Status getPassword(ZoMemoryBuffer& target) const { return decryptCredential(target, credentials.password); }

    // Text conversion and streaming objects (connection).

    /// The cache and the pools are for calls that the thread capability serialises.
    ZoICUHandleCache& converterCache() const { return *converterCache_; }
    ConversionContext conversionContext() const { return {&conversion, converterCache_.get()}; }
    DataObjectPools& dataPools() const { return *dataPools_; }
    void emptyObjectCaches();
    /// Made at its first use, by the options of that time; null after a failure.
    CharacterConverter* characterConverter();

    /// These may be called under any thread capability.
    Status reencodeText(const Reencoding& reencoding, const void* source, SQLLEN length, ReencodedText& output);
    Status reencodeTextPiece(const Reencoding& reencoding, const void* source, SQLLEN length, std::size_t offset,
                             ReencodedText& output);
    Status newSqlTextFromUtf16(std::u16string_view text, std::string& converted) const;
    Status newUtf16FromSqlText(std::string_view text, std::u16string& converted) const;
    Status newApplicationText(std::u16string_view text, std::string& converted) const;
    Status newUtf16FromApplicationText(std::string_view text, std::u16string& converted) const;
    std::int32_t sqlTextCodePage() const;

    /// Sets the code page of SQL_C_WCHAR data and the size of its units.
    void setWideCodePage(std::int32_t codePage);
    /// Puts the encodings back to those of a new connection, and drops the character converter.
    void resetEncodings();

    // Connecting (connect).

    /// Looks in the connection string, the data source, the driver's section and the driver's own list, in that order.
    /// There is no parser for SQLConnect.
    Status lookupOption(ZoValueParserW* parser, const OptionKey& key, OptionValue& value);
    Status lookupOptionWithAliases(ZoValueParserW* parser, const OptionKey& key,
                                   std::span<const std::u16string_view> aliases, OptionValue& value);
    /// One attempt with the options as they stand.
    Status connectPhysical();
    Status disconnectAndReset();
    Status resetSessionDefaults();

    Status loadTranslationLibrary(std::u16string_view path);
    void unloadTranslationLibrary();
    /// These translate in place, and do nothing without a library.
    Status translateToDriver(SQLSMALLINT sqlType, ByteSpan data);
    Status translateToDataSource(SQLSMALLINT sqlType, ByteSpan data);
    Status translateToDriverW(std::span<char16_t> text);

    // Cursors (fetch).

    /// The statement whose cursor has exactly this name, else the first whose name differs only in case, else null.
    BaseStatement* findStatementByCursorName(std::u16string_view name);

    // Pooling (pool).

    /// Takes the session back to the state in which its next user expects it.
    Status resetForPool();

    // Failover (failover).

    /// Takes the place of a lost connection: its descriptors and statements come over, and its log is repeated here.
    /// Every step runs, also behind one that fails.
    Status replayEvents(BaseConnection& lost);

    // What every driver provides. Where a hook is not pure, its base version fails with a general error.

    /// A statement of the driver's class whose `postCreate` has run; null after a failure.
    virtual std::unique_ptr<BaseStatement> createStatement() = 0;
    virtual Status connectSession() = 0;
    virtual Status disconnectSession() = 0;
    virtual Status readConnectOptionsW(ZoValueParserW* parser);
    /// Connects with `connectPhysical`, after prompting where that is allowed and needed.
    virtual Status completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser);
    virtual Status endTransaction(TransactionEnd end);
    /// Answers the types that its table marks so. A value that it leaves alone is the framework's to answer.
    virtual Status getDriverInfoValue(SQLUSMALLINT type, InfoValue& value);
    /// Writes the driver's form of a clause whose argument is the next `argumentLength` units of the unread text.
    virtual Status translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                          ScalarFunction function);

    // The same for a driver that works in 8 bits.

    virtual Status readConnectOptions(ZoValueParser* parser);
    virtual Status completeConnectInfo(const PromptRequest& prompt, ZoValueParser& parser);
    virtual Status translateEscapeClause(ZoReplaceString& text, std::size_t argumentLength, EscapeKind kind,
                                         ScalarFunction function);
    virtual std::string getDriverResourceStr(MessageId resource) const;

    // Hooks with a base version that serves: the object and its calls.

    virtual Status postCreate() { return Status::Ok; }
    virtual std::u16string getDriverFileName() const;
    /// The base version reads the driver's message catalog.
    virtual CatalogText getDriverResourceStrW(MessageId resource) const;
    virtual Status checkApiEntry() { return Status::Ok; }
    virtual Status checkApiExit() { return Status::Ok; }
    virtual bool isFunctionSupported(SQLUSMALLINT /*function*/) const { return true; }
    bool isSqlTypeSupported(SQLSMALLINT /*sqlType*/) const override { return false; }
    virtual SQLULEN getTypeColumnSize(SQLSMALLINT sqlType, SQLULEN defaultSize, IntegerSign sign,
                                      bool binaryPrecision) const;

    // Attributes. An override hands what it does not know, and what the framework must record, to the base version.

    /// Numbers go out with `setFixed(SQLUINTEGER{...})`, texts with `setTextBytesW`.
    virtual Status getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out);
    virtual Status setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value);
    virtual bool isConnectAttrSettable(bool connected, SQLINTEGER attribute) const;

    // Connecting and resetting (connect has the first two).

    virtual Status connectWithAttributesW(ZoValueParserW& parser);
    virtual Status connectWithAttributes(ZoValueParser& parser);
    virtual Status preConnectW(const PromptRequest&, ZoValueParserW*, bool& /*cancelled*/) { return Status::Ok; }
    virtual Status preConnect(const PromptRequest&, ZoValueParser*, bool& /*cancelled*/) { return Status::Ok; }
    /// Option values of the driver's own, which come behind the profile files.
    virtual ZoValueParserW* getOptionDefaultsW() { return nullptr; }
    virtual ZoValueParser* getOptionDefaults() { return nullptr; }
    /// The choices that SQLBrowseConnect shows for an option; left empty, those of the option table are shown.
    virtual Status onBrowseConnect(std::u16string_view /*shortKeyword*/, std::u16string& /*choices*/) {
        return Status::Ok;
    }
    /// Takes over what the user has entered in the connect dialog, in the driver's own order.
    virtual Status applyPromptValues(std::span<const std::string_view>) { return Status::Ok; }
    /// The keywords that name a server, in three parallel lists. A "*" in front marks an optional one.
    virtual std::span<const std::u16string_view> getHostKeyword() const { return {}; }
    virtual std::span<const std::u16string_view> getHostKeywordShort() const { return {}; }
    virtual std::span<const std::u16string_view> getDefaultHost() const { return {}; }
    /// A size that is not positive leaves the system's.
    virtual std::int32_t getDefaultSendBufferSize() const { return -1; }
    virtual std::int32_t getDefaultReceiveBufferSize() const { return -1; }
    virtual Status resetSession() { return resetSessionDefaults(); }
    virtual Status beforeReset() { return Status::Ok; }
    /// Drops the transport without a word to the server.
    virtual void abortSocket() {}

    // Transactions.

    virtual Status beginTransaction() { return Status::Ok; }
    virtual Status enlistInXa();
    virtual Status unEnlistInXa();
    virtual Status buildXaOpenString(XaOpenInfo&) { return Status::Ok; }
    /// Held by each call on a connection that takes part in an XA transaction. It is recursive.
    virtual Status lockConnection();
    virtual Status unlockConnection();

    // Escapes (the escape translator has the first).

    virtual Status translateEscapes(BaseSqlStringW& text, EscapePurpose purpose, EscapeOutcome& outcome);
    /// The base version fails: only a driver that has its outer joins rewritten needs it.
    virtual Status translateOuterJoinEscape(OuterJoinStep& step);
    virtual Status preTranslateSql(BaseSqlStringW&) { return Status::Ok; }
    virtual Status afterNativeSql(BaseSqlStringW&) { return Status::Ok; }

    // The driver's own streaming objects and its bulk load. The base versions fail.

    virtual std::unique_ptr<ZoDataSink> createLobSink();
    virtual std::unique_ptr<ZoDataSource> createLobSource();
    virtual std::unique_ptr<ZoDataConverter> createDataConverter();
    /// The base version loads nothing and says that the driver cannot.
    virtual Status loadTableFromFile(const BulkLoadRequest& request);

    DriverProperties driver;
    ConnectionOptions options;
    ConversionSettings conversion;
    ConnectionEncodings encodings;
    ConnectionAttributes attributes;
    BaseStmtOptions statementDefaults;
    SessionState session;
    Credentials credentials;
    EventLog events;
    PoolMembership pool;
    TranslationLibrary translation;
    BrowseState browse;
    /// Null while packets are not logged through a tracer.
    std::unique_ptr<ZoTracing> packetLog;

protected:
    explicit BaseConnection(BaseEnv& environment);

private:
    friend class BaseStubConnection;
    friend class ConnectionStatement;

    Status enterApi(bool& holdsXaLock);
    SQLRETURN exitApi(SQLRETURN result, bool holdsXaLock);
    void failoverOnError(SQLRETURN result);
    Status openTransaction();

    BaseEnv* environment_;
    BaseStubConnection* handle_ = nullptr;
    mutable ZoCriticalSection sharedStateLock_{ZoCriticalSectionRecursion::Recursive};
    ZoCriticalSection xaLock_{ZoCriticalSectionRecursion::Recursive};
    std::unique_ptr<ZoICUHandleCache> converterCache_;
    std::unique_ptr<CharacterConverter> characterConverter_;
    std::unique_ptr<DataObjectPools> dataPools_;
    ZoDList<ConnectionStatement> statements_;
    std::vector<std::unique_ptr<ConnectionDescriptor>> descriptors_;
};

} // namespace vantorel
