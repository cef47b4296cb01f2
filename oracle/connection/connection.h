#pragma once

#include "framework/connection/connection.h"
#include "oracle/connection/options.h"
#include "oracle/connection/time_zones.h"
#include "oracle/cursor/statement.h"
#include "oracle/logon/server.h"
#include "oracle/sql/escape_translation.h"
#include "oracle/ttc/error_handler.h"
#include "oracle/ttc/server_values.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// The connection attributes of this driver, beside those of ODBC.
enum class OracleAttribute : SQLINTEGER {
    CurrentEdition = 1071,
    ClientInfo = 1072,
    Action = 1073,
    ApplicationName = 1074,
    ClientHostName = 1075,
    ClientId = 1076,
    ClientUser = 1077,
    Module = 1078,
    ProgramId = 1079,
    ConnectionDead = 1209,
    DatabaseTimeZoneMinutes = 10999,
};

/// A server version as a decimal word: major times 10000 and the minor parts below (112000 is 11.2).
enum class OracleVersion : std::int32_t {
    V8 = 80000,
    V9 = 90000,
    V10_1 = 101000,
    V11 = 110000,
    V11_2 = 112000,
};

constexpr bool atLeast(std::int32_t version, OracleVersion least) {
    return version >= static_cast<std::int32_t>(least);
}

/// The rows of SQLGetTypeInfo for a server version and the connection's options; a wide character mode without
/// national types describes the character types as wide.
std::vector<TypeTableRow> oracleTypeRows(std::int32_t serverVersion, bool nchar, bool timestampWithZone,
                                         bool wideCharacterMode);

/// SQL_DBMS_VER of a server version: "11.02.0000 Oracle 11.2.0.0.0" for 112000.
std::u16string dbmsVersionText(std::int32_t version);

/// The offsets of the time zones that the session reported, in hours and minutes.
struct OracleTimeZones {
    std::int8_t databaseHours = 0;
    std::int8_t databaseMinutes = 0;
    std::int8_t sessionHours = 0;
    std::int8_t sessionMinutes = 0;
};

/// A direct-path load that outlived its statement: it ends with the connection's transaction, and its cursor is
/// freed then.
class PendingDirectPathLoad {
public:
    virtual ~PendingDirectPathLoad() = default;
    [[nodiscard]] virtual TTCStatus finish() = 0;
    [[nodiscard]] virtual TTCStatus abort() = 0;
    virtual std::unique_ptr<TTCStmt>& cursor() = 0;
};

/// A statement whose parameter arrays run as a direct-path load that is still open on the server. Its execute lists it
/// on the connection while autocommit is off; the transaction's end finishes or aborts the load.
class PendingLoadStatement {
public:
    virtual ~PendingLoadStatement() = default;
    [[nodiscard]] virtual TTCStatus finishLoad() = 0;
    [[nodiscard]] virtual TTCStatus abortLoad() = 0;
    /// After the finish or the abort, whatever its outcome: the load no longer counts as started.
    virtual void clearLoadStarted() = 0;
};

/// One session with an Oracle server. It owns the engine's session and the error handler on which the engine records
/// its failures; internal cursors run the SQL of the session's set-up.
///
/// It is used under the framework's connection lock, and takes none of its own.
class Or8Connection : public BaseConnection {
public:
    explicit Or8Connection(BaseEnv& environment);
    ~Or8Connection() override;

    // The framework's hooks.

    /// Defined with the statement.
    std::unique_ptr<BaseStatement> createStatement() override;
    /// Defined with the statement: the LOB sink and source of the driver's kind.
    std::unique_ptr<ZoDataSink> createLobSink() override;
    std::unique_ptr<ZoDataSource> createLobSource() override;
    /// Defined with the statement: whether SQL_C_BINARY data of this SQL type is the server's own form.
    bool isSqlTypeSupported(SQLSMALLINT sqlType) const override;
    /// Defined with the bulk load.
    Status loadTableFromFile(const BulkLoadRequest& request) override;
    Status readConnectOptionsW(ZoValueParserW* parser) override;
    Status connectSession() override;
    Status disconnectSession() override;
    Status completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) override;
    Status endTransaction(TransactionEnd end) override;
    Status getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) override;
    Status getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out) override;
    Status setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) override;
    bool isFunctionSupported(SQLUSMALLINT function) const override;
    std::span<const std::u16string_view> getHostKeyword() const override;
    std::span<const std::u16string_view> getHostKeywordShort() const override;
    std::span<const std::u16string_view> getDefaultHost() const override;
    Status resetSession() override;
    void abortSocket() override;
    /// The Oracle forms of the ODBC escape clauses.
    Status translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                  ScalarFunction function) override {
        const OracleEscapeSettings settings{connData.serverVersion, ora.timestampEscapeMapping,
                                            ora.timeLiteralCompatibility};
        return translateOracleEscapeClause(*this, text, argumentLength, kind, function, settings);
    }
    Status translateOuterJoinEscape(OuterJoinStep& step) override { return translateOracleOuterJoin(step); }
    /// Defined with the XA switch: the open string of this connection, and the loan of its session to an XA
    /// connection of the same thread and data source.
    Status buildXaOpenString(XaOpenInfo& info) override;
    Status enlistInXa() override;
    Status unEnlistInXa() override;
    /// Appends the text in the application's code page.
    Status appendAnsiText(std::string& out, std::u16string_view text);
    /// Takes the session back from an XA connection that holds it, before the session goes.
    void takeSessionBackFromXa();

    // Internal cursors and the engine's errors.

    /// A cursor on the session with the connection's time-outs.
    Status newTtcCursor(std::unique_ptr<TTCStmt>& cursor);
    /// Closes and deletes it; a cursor whose close fails is kept.
    Status freeTtcCursor(std::unique_ptr<TTCStmt>& cursor);
    /// The status itself for those that are no failure; else the errors are posted and the number of the oldest
    /// is answered, or the status when there was none.
    std::int32_t checkTtcResult(TTCStatus status);
    /// Posts the handler's records, latest first, and answers the number of the oldest; 0 for none.
    std::int32_t reportTtcErrors();

    /// Runs a statement of the driver's own to its end. A text that begins with SELECT goes with the option of
    /// queries, any other with that of the connection's commit mode.
    Status runInternalSql(std::u16string_view text);
    /// Runs a query of the driver's own whose one row holds text columns, each of at most `widths[i]` bytes.
    Status queryInternalRow(std::u16string_view text, std::span<const std::uint32_t> widths,
                            std::vector<std::u16string>& values);

    // The session's set-up.

    Status initSessionNls();
    Status runApplicationInfo();
    /// The values that the server shows to administrators, each sent as a string literal.
    Status sendModule(std::u16string_view module, std::u16string_view action);
    Status sendAction(std::u16string_view action);
    Status sendClientInfo(std::u16string_view info);
    Status sendClientId(std::u16string_view id);
    Status fetchUserName();
    Status readTimeZones();
    /// The offsets of the session's and, when asked, the database's zone; the edition too, where the server has one.
    Status fetchTimeZoneOffsets(bool withDatabaseZone, OracleTimeZones& zones);
    /// The session's offset, asked of the server once after each execute.
    Status getSessionTimeZone(std::int8_t& hours, std::int8_t& minutes);
    /// The region of the session's time zone, asked of the server once after each execute; 0 when it has none.
    Status getSessionTimeZoneRegionId(std::uint16_t& regionId, bool& found);
    /// The transitions of a region, loaded once for the connection.
    Status getTimeZoneRegion(std::uint16_t regionId, const TimeZoneRegion*& region);
    Status loadTimeZoneRegion(std::uint16_t regionId, const TimeZoneRegion*& region);
    /// The edition as an identifier: quoted unless the user quoted it.
    static std::u16string editionIdentifier(std::u16string_view name);

    void buildTypeInfo();
    /// Each execute may change the session's time zone.
    void markTimeZonesStale() {
        sessionTzOffsetStale = true;
        regionLookupNeeded = true;
        lastTimeZoneRegion = nullptr;
        cachedSessionTzHours = 0;
        cachedSessionTzMinutes = 0;
    }

    TTCServer* server() const { return session_.get(); }
    TTCErrorHandler* errorHandler() const { return ttcErrors_.get(); }
    /// The execute option of statements that are not queries: commit on execute while autocommit is on.
    std::uint32_t autoCommitOption = commitOnExecute;
    /// While the session is lent to an XA branch, statements never commit on execute; the word of the connection's
    /// own mode waits here.
    std::uint32_t savedAutoCommitOption = commitOnExecute;
    bool xaEnlisted = false;
    /// That of queries: `commitOnExecute` only with AutoCommitSelect while the statements commit too, so that no
    /// query ends a transaction that the application keeps open.
    std::uint32_t queryExecuteOption() const {
        return autoCommitOption == commitOnExecute ? ora.queryAutoCommitOption : 0;
    }

    OracleOptions ora;
    TTCConnData connData;
    std::u16string currentEdition;
    OracleTimeZones timeZones;
    /// The zones as the engine keeps them: the database's as the client's offset, the session's as the server's,
    /// and their difference. Set after logon; the replies of the session's calls report a new session zone here.
    TTCServerValues serverValues;
    bool sessionTzOffsetStale = true;
    bool regionLookupNeeded = true;
    std::uint16_t sessionTzRegionId = 0;
    /// Kept for the life of the connection.
    std::vector<std::unique_ptr<TimeZoneRegion>> timeZoneRegions;
    const TimeZoneRegion* lastTimeZoneRegion = nullptr;
    std::int8_t cachedSessionTzHours = 0;
    std::int8_t cachedSessionTzMinutes = 0;
    bool dbaAccessUnchecked = false;
    bool dbaAccessAvailable = false;
    bool atTransactionStart = true;
    bool charSizedColumns = false;
    /// Bytes per character of the database's and the national character set, known after logon; without a
    /// converter for a character set, widths that hold any character of the server.
    std::uint32_t dbCharMinBytes = 1;
    std::uint32_t dbCharMaxBytes = 3;
    std::uint32_t nationalCharMinBytes = 1;
    std::uint32_t nationalCharMaxBytes = 3;
    bool alternateServersGiven() const { return ora.alternateServersGiven; }
    /// The tnsnames.ora file that the last lookup read, and the UR value of its description.
    std::string tnsFileInUse;
    std::u16string useRole;
    /// The connection string's parser, from the option pass to the end of the connect.
    ZoValueParserW* optionParser = nullptr;
    /// The framework's type table points into these.
    std::vector<TypeTableRow> typeInfoRows;
    /// Lists a statement whose load is open, once; a statement that goes, or hands its load over, leaves the list.
    void addPendingLoadStatement(PendingLoadStatement& statement);
    void removePendingLoadStatement(PendingLoadStatement& statement);
    /// The statements whose load is open; they are finished or aborted with the transaction, the latest first.
    std::vector<PendingLoadStatement*> pendingLoadStatements;
    /// Loads whose statement has gone; they are finished or aborted with the transaction after the statements', the
    /// latest first, and their cursors are freed then.
    std::vector<std::unique_ptr<PendingDirectPathLoad>> pendingLoadCursors;

private:
    struct AddressChoice;

    Status reconcileAddressOptions();
    Status writeBackAddress();
    Status attachFirstReachable(AddressChoice& choice);
    TTCStatus attachOver(bool tls);
    Status prepareLogon(LogonKind& kind);
    /// Detaches again when the logon fails.
    Status logOn(LogonKind& kind);
    void recordCharacterWidths();
    /// A database in UTF-8 takes the application's 8-bit texts as UTF-8 too.
    void adjustCharacterMode();
    Status takeUserName(LogonKind kind);
    /// What follows a logon; a failure leaves the caller to log off.
    Status completeSession(LogonKind kind, bool connectedAfterRetry);
    Status setUpSession();
    Status cleanUpAfterLogon();
    void resetPerSession();
    /// Aborts the open loads and frees their cursors, before the session that they use goes.
    void dropPendingLoads();
    Status endPendingLoads(bool commit);
    void deleteSession();
    std::uint32_t executeOptionFor(std::u16string_view text) const;
    Status runCursor(TTCStmt& cursor, std::u16string_view text, std::uint32_t* prefetchRows);
    Status setAutocommit(bool on);
    Status setIsolationLevel(SQLUINTEGER level);
    Status changeEdition(std::u16string_view name);
    Status answerDbmsVersion(InfoValue& value) const;

    std::unique_ptr<TTCErrorHandler> ttcErrors_;
    std::unique_ptr<TTCServer> session_;
    TTCTimeouts timeouts_;
    /// The address texts that the engine's connect settings point at.
    std::u16string connectHost_;
    std::u16string connectPort_;
    std::u16string connectSid_;
    std::u16string connectServiceName_;
    std::u16string connectProtocol_ = u"TCP";
    SQLUINTEGER isolationLevel_ = SQL_TXN_READ_COMMITTED;
};

} // namespace vantorel
