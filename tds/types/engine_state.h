#pragma once

#include "framework/convert/code_units.h"
#include "framework/convert/conversion_settings.h"
#include "framework/diag/errors.h"
#include "framework/diag/odbc.h"
#include "framework/diag/statement_type.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "tds/packet/channel.h"
#include "tds/packet/packet_header.h"
#include "tds/types/code_pages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class BaseAXD;
class BaseIPDRecord;
class BaseOutString;
class DataObjectPools;
class SswpIRD;
class TdsNetReadBuffer;
class TdsNetWriteBuffer;
class ZoICUHandleCache;
struct LongNumericLiteral;
struct PiecewiseValue;
struct ValueSource;
struct ValueTarget;

/// The TDS versions that LOGINACK can agree on, as the connection stores them.
enum class TdsVersion : std::uint32_t {
    None = 0,
    Tds70 = 0x70000000,
    Tds71 = 0x71000000,
    Tds72 = 0x72090002,
    Tds73 = 0x730B0003,
    Tds74 = 0x74000004,
};

/// The bits of the UDTTypeBehavior option. A column of a CLR type goes to the application as binary data; these bits
/// add a warning or refuse the column, when one of its values is read or already when its result is described.
enum class TdsUdtBehavior : std::int32_t {
    WarnOnRead = 0x1,
    RefuseOnRead = 0x2,
    WarnOnDescribe = 0x4,
    RefuseOnDescribe = 0x8,
};

constexpr bool tdsHasUdtBehavior(std::int32_t behavior, TdsUdtBehavior bit) {
    return (behavior & static_cast<std::int32_t>(bit)) != 0;
}

/// The connection's options that decide how the engine reads and writes values. The connection fills them when it
/// reads its options; the engine only reads them.
struct TdsEngineOptions {
    static constexpr std::int32_t longDataKeptInReply = -1;

    bool autoTranslate = true;
    /// 1014 sends the character data of parameters as UTF-16; 0 sends it as the server's collation says. Results
    /// are read by their collation either way.
    std::int32_t codePageOverride = 0;
    /// In kilobytes; `longDataKeptInReply` leaves long values in the reply, to be read in column order.
    std::int32_t longDataCacheSize = 2048;
    std::int32_t octetSizeCalculation = 0;
    std::int32_t xmlDescribeType = 0;
    std::int32_t dataTypeCompatibility = 0;
    std::int32_t udtTypeBehavior = 0;
    bool fetchTwfsAsTime = true;
    bool fetchTswtzAsTimestamp = false;
    bool snapshotSerializable = false;
    bool padVarbinary = false;
    bool supportNumericPrecisionGreaterThan38 = false;
    bool bindCharAsVarchar = true;
    /// Character parameters bound as SQL_C_WCHAR are declared and sent as national types.
    bool unicodeStringParameterBehavior = false;
    bool legacySmallDateTime = false;
};

/// The connection's options that decide how its statements run their requests. The connection fills them when it
/// reads its options; the statements only read them.
struct TdsStatementOptions {
    /// 0 never uses server cursors; 1 for cursor types other than forward-only; 2 also for forward-only ones with a
    /// rowset above one row; 3 always.
    std::int32_t enableScrollableCursors = 1;
    bool cancelOnStatementClose = false;
    bool processResultsOnClose = false;
    /// SET ROWCOUNT limits data-changing statements as well.
    bool maxRowsLimitsUpdates = false;
    bool enableBulkLoad = false;
    std::uint32_t bulkLoadThreshold = 2;
    /// `WireProtocolMode` was given, and was not left to its default.
    bool wireProtocolModeGiven = false;
    /// The results of triggers reach the application, so no statement is known to have a single result.
    bool alwaysReportTriggerResults = false;
};

/// What the server has told the connection. The token stream writes it.
struct TdsServerState {
    static constexpr std::size_t collationSize = tdsCollationSize;

    std::uint8_t majorVersion = 0;
    std::uint8_t minorVersion = 0;
    std::uint16_t build = 0;
    /// "MM.mm.bbbb"
    std::u16string dbmsVersion;
    std::u16string programName;
    std::u16string currentDatabase;

    std::array<std::byte, collationSize> collation{};
    bool hasCollation = false;
    std::int32_t sortId = 0;
    /// Of the server's default collation; an IANA code page.
    std::int32_t codePage = 0;

    /// The server's last SSPI token of the logon.
    std::vector<std::byte> sspiData;

    /// Where a routing ENVCHANGE sends the next logon; empty for none.
    std::u16string routingServer;
    std::uint16_t routingPort = 0;

    /// The open transaction; 0 for none.
    std::uint64_t transactionDescriptor = 0;
};

/// The connection as the engine sees it. The SQL Server connection implements it, and owns the packet reader and the
/// request writer.
class TdsEngineConnection : public TdsChannel {
public:
    virtual TdsNetReadBuffer& packetReader() = 0;
    virtual TdsNetWriteBuffer& requestWriter() = 0;

    /// Normalises the old forms of the version that LOGINACK carries.
    virtual void setTdsVersion(std::uint32_t version) = 0;
    virtual void setServerMajorVersion(std::uint8_t major) = 0;
    virtual void setServerMinorVersion(std::uint8_t minor) = 0;
    /// Also composes the DBMS version text.
    virtual void setServerBuild(std::uint16_t build) = 0;
    /// Resizes the request writer to the size that the server granted.
    virtual Status setPacketSize(std::uint32_t size) = 0;

    TdsVersion tdsVersion() const { return static_cast<TdsVersion>(settings.tdsVersion); }

    /// The connection's conversion settings, which the framework keeps current: a bulk load changes the application's
    /// code page for its duration. A statement's own may differ (see `TdsEngineStatement::conversion`).
    const ConversionSettings& connectionConversion;
    TdsEngineOptions engineOptions;
    TdsServerState server;
    /// The code pages of SQL_C_CHAR and SQL_C_WCHAR data, and the most bytes that one character takes in the first.
    std::int32_t applicationCodePage = 0;
    std::int32_t wideCodePage = 1014;
    std::int32_t applicationMaxCharBytes = 1;
    /// The statement whose reply is on the wire; null when the line is idle. It owns nothing. It holds the
    /// statement's `TdsEngineStatement` address.
    void* pendingStatement = nullptr;
    /// The statement that started the last request, which a cancel on another thread may interrupt. Unlike
    /// `pendingStatement` it stays when the reply ends: an attention after the end is answered and passed over.
    std::atomic<const void*> lastRequester{nullptr};
    TdsStatementOptions statementOptions;
    /// The limit of the last SET ROWCOUNT that the driver sent on the session; 0 is none.
    std::int32_t sessionRowCount = 0;

protected:
    explicit TdsEngineConnection(const ConversionSettings& conversion) : connectionConversion(conversion) {}
    ~TdsEngineConnection() override = default;
};

/// A table's name in up to three parts, from the outermost: catalog, schema and table.
inline constexpr std::size_t tdsTableNamePartCount = 3;
using TdsTableName = std::array<std::u16string, tdsTableNamePartCount>;

/// What a DONE-family token and the other tokens of a reply leave for the statement.
struct TdsReplyState {
    std::uint16_t doneStatus = 0;
    std::uint16_t doneCommand = 0;
    /// Summed over the reply; -1 until a count arrives.
    std::int64_t rowCount = -1;
    bool errorSeen = false;
    bool infoSeen = false;
    bool metadataSeen = false;
    bool selectDoneSeen = true;
    bool replyDone = false;
    bool rowComplete = false;
    /// The result at hand comes behind rows already returned; set by the driver.
    bool afterRows = false;
    bool newResult = false;
    /// The columns of the current row read so far.
    std::uint16_t columnsRead = 0;
    /// The result descriptors of ALTMETADATA, by compute id.
    std::vector<std::unique_ptr<SswpIRD>> resultDescriptors;
    /// Of TABNAME: the name of each table.
    std::vector<TdsTableName> tableNameParts;
    /// The NULL bitmap of an NBCROW that is passed over, kept so that skipping rows allocates once.
    std::vector<std::byte> skippedRowBitmap;
};

/// The handles of prepared statements and server cursors, as RETURNVALUE tokens hand them back.
struct TdsHandleState {
    bool handleExpected = false;
    std::int32_t serverHandle = 0;
    bool serverHandleHeld = false;
    std::int32_t preparedHandle = 0;
    std::int32_t cursorScrollOption = 0;
    std::int32_t cursorConcurrencyOption = 0;
    std::int32_t cursorRowCount = 0;
    /// The values that a cursor procedure returns, in the order of its output arguments.
    std::vector<std::int32_t> cursorValues;
    std::size_t cursorValueIndex = 0;
    SQLULEN savedCursorType = 0;
    SQLULEN savedConcurrency = 0;
    /// The parameters of the request that return values, in the order in which they were sent (numbered as the
    /// statement numbers them), and how many leading arguments the called procedure has before them.
    std::vector<std::uint16_t> outputParameters;
    std::size_t outputParameterIndex = 0;
    std::uint16_t leadingArguments = 0;
    /// Every parameter that the request sent behind the leading arguments, in order (numbered as the statement numbers
    /// them); parameters left out as DEFAULT are not in it. A returned value's ordinal less `leadingArguments` indexes
    /// it. When it is empty, returned values are matched with `outputParameters` in order.
    std::vector<std::uint16_t> sentParameters;
    /// The parameter set for which `outputParameterIndex` counts; the index restarts with each set.
    std::size_t outputParameterSet = 0;
    SQLLEN diagnosticRowNumber = 0;
    bool cursorProcedure = false;
};

/// The statement as the engine sees it: the engine reaches the statement's values, result and parameters only through
/// it. `TdsStatementBinding` forwards it to a framework statement, such as the SQL Server statement.
class TdsEngineStatement {
public:
    virtual TdsEngineConnection& engineConnection() = 0;

    // Conversions, for values read and written in the statement's settings.

    /// The connection's settings, but while the statement converts text of its own as UTF-16.
    virtual const ConversionSettings& conversion() = 0;
    /// The converters that the calling thread may use for the statement.
    virtual ZoICUHandleCache& converters() = 0;
    /// The pools of sinks, sources and converters that the statement's long values use.
    virtual DataObjectPools& streamPools() = 0;
    /// The settings and the converters together, as a conversion takes them.
    ConversionContext conversionTools() { return {&conversion(), &converters()}; }

    // The result.

    /// The descriptor of the current result's rows.
    virtual SswpIRD& rowDescriptor() = 0;
    /// A new descriptor for the rows of a compute clause, which the reply keeps.
    virtual std::unique_ptr<SswpIRD> makeComputeDescriptor() = 0;
    /// A COLMETADATA describes the result: so many columns, none of them hidden yet.
    virtual void describeResult(std::uint16_t columns) = 0;
    /// A COLINFO has marked so many of the result's columns hidden.
    virtual void setHiddenColumnCount(std::uint16_t hidden) = 0;
    /// A DONE has ended part of the reply: a result not described yet has no columns, nor with `withoutColumns` (its
    /// row count came) the one described.
    virtual void markDescribed(bool withoutColumns) = 0;
    /// Hands a value of a result column to the application's binding, going on where SQLGetData stands. A text that
    /// names no code page is in the column's.
    virtual Status deliverColumn(std::uint16_t column, SQLSMALLINT cType, const BaseOutString& output,
                                 const ValueSource& value) = 0;
    /// The numeric literals of the select list that preparing replaced, for which the columns give the text itself.
    virtual const std::vector<LongNumericLiteral>& longNumericLiterals() = 0;
    /// How far SQLGetData has come in the value of the current column, which a conversion of a column advances; the
    /// statement's, set when it is made.
    PiecewiseValue* columnPiece = nullptr;

    // Parameters, numbered as the statement numbers those that it sends.

    /// The parameters that the statement sends.
    virtual std::uint16_t parameterCount() = 0;
    /// The IPD record of one of them, from 1.
    virtual BaseIPDRecord& parameterRecord(std::uint16_t number) = 0;
    /// The application's parameter bindings, which the records' `boundParameter` number.
    virtual BaseAXD& parameterBindings() = 0;
    /// The parameter set whose values are being sent or returned, from 0.
    virtual std::size_t currentParameterSet() = 0;
    /// Brings a value that the application sent into the driver's form, as the target says. Text goes into the code
    /// page of the parameter's record unless the target names one.
    virtual Status convertParameter(std::uint16_t number, ByteView value, ValueTarget target, std::size_t& length) = 0;

    // The statement's attributes.

    /// SQL_ATTR_QUERY_TIMEOUT, in seconds; 0 for none.
    virtual SQLULEN queryTimeout() = 0;
    /// The kind of the statement's text, as preparing found it.
    virtual StatementType statementType() = 0;
    /// Gives the statement this cursor type and concurrency, and leaves in them those that it had.
    virtual void exchangeCursorOptions(SQLULEN& cursorType, SQLULEN& concurrency) = 0;

    // The request life cycle, which the driver's statement carries out; every request of the driver goes through it.
    // A statement that serves only as a reader's context runs no requests: these fail.

    /// Takes the line for this statement, spooling another statement's unread reply first, and begins a message of
    /// the type in the connection's request writer.
    virtual Status startRequest(TdsPacketType /*type*/) { return fail(Error::General); }
    /// Ends the message under the query time-out and reads the first token of the reply.
    virtual Status sendRequest() { return fail(Error::General); }
    /// Walks the reply to the next row or the end of the current result. `reply.errorSeen` tells of server errors.
    virtual Status processResults() { return fail(Error::General); }
    /// Runs a language batch of the driver's own; a server error fails it.
    virtual Status runBatch(std::u16string_view /*text*/) { return fail(Error::General); }
    /// Sends the RPC that a catalog query, a describe or a parameter query has written, and checks its reply.
    /// With `scanOnly`, `errorNoted` tells whether the server reported an error.
    virtual Status sendCatalogRequest(bool /*noRetry*/, bool /*scanOnly*/, bool& /*errorNoted*/) {
        return fail(Error::General);
    }
    /// The SET ROWCOUNT batch that has to precede the statement's next request, empty for none, and the limit that
    /// the session then has.
    virtual std::u16string buildRowCountText(std::int32_t& /*newRowCount*/) { return {}; }
    /// Notes the limit that a SET ROWCOUNT sent with the request has given the session.
    virtual void recordRowCount(std::int32_t /*rowCount*/) {}
    /// Runs SET ROWCOUNT unless the session has this limit already; a request that must see every row, such as a
    /// catalog query, calls it with 0 before it starts.
    virtual Status bringRowCountTo(std::int32_t /*limit*/) { return fail(Error::General); }

    /// The reader of this statement's reply: the connection's, or one that replays a spooled reply.
    TdsNetReadBuffer* reader = nullptr;
    TdsReplyState reply;
    TdsHandleState handles;

protected:
    TdsEngineStatement() = default;
    TdsEngineStatement(const TdsEngineStatement&) = delete;
    TdsEngineStatement& operator=(const TdsEngineStatement&) = delete;
    virtual ~TdsEngineStatement() = default;
};

} // namespace vantorel
