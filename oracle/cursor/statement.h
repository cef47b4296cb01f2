#pragma once

#include "oracle/cursor/entries.h"
#include "oracle/cursor/row_plan.h"
#include "oracle/logon/server.h"
#include "oracle/ttc/buffer.h"
#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class ZoMultiMemorySource;
class BaseErrorList;
class BulkRowSource;
class TTCDirectPathLoad;
struct ConversionContext;
struct DirectPathLoadOptions;

/// The owner's time-outs in seconds, which the statement borrows; 0 sets no limit.
struct TTCTimeouts {
    std::uint32_t querySeconds = 0;
    /// How long a break's answer is awaited; the connection's InterruptTimeout, by default the query time-out.
    std::uint32_t interruptSeconds = 0;
};

/// The result-column descriptions of one statement, column 1 first.
using TTCDescribeInfo = std::vector<std::unique_ptr<TTCDesc>>;

/// One select list's descriptions in the session's describe cache, shared by every statement with that select list.
class TTCDescribeCacheInfo : public TTCDescribeCacheValue {
public:
    TTCDescribeInfo info;
    /// Statements that share `info` now; an entry in use is never replaced.
    std::uint32_t users = 0;
    std::uint32_t hits = 0;
    /// The process-wide use counter at the entry's last use.
    std::uint32_t stamp = 0;
};

/// The key of a statement's select list for the describe cache: the text up to the end of its FROM list, or none for
/// a statement that is no SELECT or that holds a subquery or a further select.
[[nodiscard]] std::optional<std::u16string> selectListKey(std::u16string_view text);

/// The state of one statement's execution on the server.
enum class TTCExecState : std::uint32_t {
    MustParse = 0, ///< the next execute sends the text
    Parsed = 1,    ///< after a parse-only execute or a closed result
    Executed = 32, ///< results may be fetched
};

/// What was last sent on the cursor; the row decoder chooses each value's trailer by it.
enum class TTCCallState : std::uint32_t {
    None = 0,
    Opened = 1,        ///< by the open call
    ExecutedMode1 = 2, ///< with call 0x47
    ExecutedMode2 = 4, ///< with call 0x5E, or rows were read
};

/// How `getColumnCount` and `describeSql` find the descriptions.
enum class DescribeMode : std::uint8_t {
    CacheThenServer = 0,
    CacheOnly = 1,
    ServerOnly = 2,
};

/// Modes of the execute calls: execute, execute and commit (while the connection commits every statement), parse
/// only (call 0x47 only).
enum class ExecuteMode : std::uint32_t { Execute = 0, ParseOnly = 16, ExecuteAndCommit = 32 };
/// Modes of the fetch calls.
enum class FetchMode : std::uint32_t { Next = 0, Mode2 = 2 };

/// Which entries a row reader fills: the defines of a result, or the output binds of a PL/SQL call.
enum class RowEntries : std::uint8_t { Defines, Binds };

/// The call whose reply a row reader walks.
enum class RowCall : std::uint8_t { ExecuteMode1, ExecuteMode2, FetchMode1, FetchMode2 };

/// The forms in which bind values follow an execute call: call 0x47 leaves output-only binds out, call 0x5E gives
/// them a NULL placeholder.
enum class BindValueForm : std::uint8_t { Mode1 = 2, Mode2 = 4 };

/// Where one value of a row goes: the element of `capacity` bytes, its length and indicator slots (either may be
/// absent), and for the types whose element holds a pointer, the statement of a REF CURSOR or the source that takes a
/// streamed LONG value.
struct TTCValueTarget {
    std::byte* element = nullptr;
    std::size_t capacity = 0;
    std::uint16_t* length = nullptr;
    std::int16_t* indicator = nullptr;
    TTCStmt* cursor = nullptr;
    ZoMultiMemorySource* longSink = nullptr;
};

/// One Oracle cursor: the statement text in the two forms, the server's cursor number, the bind, define and describe
/// entries, and a pair of packet buffers of its own on the session's line, so that each statement builds its
/// requests and reads its replies without disturbing the session or the others. The calls run one at a time on a
/// session; every failure is recorded on the session's error handler before its status is returned.
///
/// Released cursors go to the session's deferred-close list (its cursor cache) and are reused by the next cursor
/// opened; nothing is ever sent in the middle of another reply.
class TTCStmt : public TTCBuffer {
public:
    static constexpr std::uint16_t initialStreamLevel = 300;

    /// The time-outs are the owner's and outlive the statement. With null the statement's calls have no query
    /// time-out of their own: they run under the time-out that is in force, as the session's calls do.
    TTCStmt(TTCServer& session, const TTCTimeouts* timeouts);
    /// Gives the cursor back first.
    ~TTCStmt() override;

    /// Attaches both packet buffers to the session's line with its code page and SDU. `Error` when one could not be
    /// prepared. The owner calls it once after construction.
    TTCStatus attachBuffers();

    TTCServer& server() const { return *server_; }

    // Cursors.

    /// Takes the latest number of the deferred-close list, else opens one with call 0x02. A failure leaves
    /// `cursorId` 0.
    TTCStatus openCursor();
    /// Ends an open result with call 0x14: afterwards the cursor is parsed and can run again without its text.
    /// Nothing is sent unless a result is open on an executed cursor of an attached session.
    TTCStatus closeResultSet();
    /// Gives the cursor to the deferred-close list, or closes it at once when the list is full or cannot grow, and
    /// forgets the entries and descriptions; the text and the two descriptions-sent marks stay. The state is reset
    /// even when the close fails, whose status is returned.
    TTCStatus releaseCursor();
    /// Closes one server cursor with call 0x08, without break recovery; nothing for a number of 0 or below. The
    /// session's `closePendingCursors` calls it.
    TTCStatus closeCursorNow(std::int16_t cursor);

    // Requests and break recovery.

    /// Sends the request built in the write buffer and reads the reply; a query time-out sends a break and recovers.
    TTCStatus sendAndRead(TTCExpectation expect, const TTCReplyOutputs& outputs = {});
    /// After a break: reads the server's MARKER and reset. A pending call (an expectation other than 0) that did not
    /// complete ends with the time-out error 103 and `TimedOut`; one whose reply came before the break is read as
    /// usual. A session that cannot be followed any more is closed.
    TTCStatus recoverAfterBreak(TTCExpectation expect, const TTCReplyOutputs& outputs = {});
    /// The server's MARKER, the reset and its status, for a break that reached the server after the call had
    /// completed; read before the session's next call.
    TTCStatus answerOwedBreak() override;

    // Entries.

    /// Creates or updates the bind of parameter `number` (from 1); `slot` receives a new entry. For the LOB types
    /// `lob` takes the type and character set, and the entry's object stays null.
    TTCStatus bindParameter(TTCBind*& slot, std::uint32_t number, std::byte* buffer, std::uint32_t bufferLength,
                            OracleType type, std::int16_t* indicators, std::uint16_t* lengths, TTCLob* lob,
                            void* object);
    /// Forgets every define, so that the next one made is column 1's again; the next call that carries define
    /// descriptions sends the new ones. The binds, the text and the descriptions stay.
    void dropDefines();
    /// Creates the define of the next column, or updates the one in `slot`. A LOB type needs `lob`. A type identifier
    /// above 32 bytes fails with `ProtocolError` recorded, adding nothing.
    TTCStatus defineColumn(TTCDefine*& slot, std::uint32_t number, std::byte* buffer, std::uint32_t bufferLength,
                           OracleType type, std::uint16_t charsetId, std::uint8_t charsetForm, std::int16_t* indicators,
                           std::uint16_t* lengths, TTCLob* lob, void* object, ByteView typeId);

    // Describe.

    /// The number of result columns, describing first when it is unknown: -2 when the describe failed, -3 when it
    /// would block. In `CacheOnly` mode it may stay -1.
    [[nodiscard]] std::int32_t getColumnCount(DescribeMode mode, std::optional<std::u16string_view> text = {});
    /// The describe-cache lookup, then the describe call 0x62 on the given text, or on the statement's text or
    /// cursor.
    TTCStatus describeSql(DescribeMode mode, std::optional<std::u16string_view> text = {});
    /// Reads describe information from the current reply: `inExecute` for one inside an execute or REF CURSOR
    /// reply, which adjusts the defines and reads the execute trailer.
    TTCStatus readDescribeInfo(bool chunkedNames, bool inExecute);
    /// The description of column `column` (from 1), describing first when needed.
    TTCStatus getColumnDesc(const TTCDesc*& description, std::uint32_t column);
    /// Puts the statement's own descriptions into the session's describe cache under the key; quietly keeps them
    /// unshared when the cache is full of entries in use, or memory runs out.
    void cacheDescribe(std::u16string key);

    // Execute and fetch. Each answers `Ok`, `NoData` or a failure recorded on the session.

    /// Call 0x47. `prefetchRows` asks for the first rows with the execute and receives the count of rows fetched.
    TTCStatus executeMode1(std::uint32_t iterations, ExecuteMode mode, std::uint32_t* prefetchRows = nullptr);
    /// Call 0x5E, with the describe information in the reply when `describe` is set.
    TTCStatus executeMode2(std::uint32_t iterations, ExecuteMode mode, bool describe,
                           std::uint32_t* prefetchRows = nullptr);
    /// Rows into the define buffers, element 0 upwards.
    TTCStatus fetchMode1(std::uint32_t rows, FetchMode mode = FetchMode::Next);
    TTCStatus fetchMode2(std::uint32_t rows, FetchMode mode = FetchMode::Next);
    /// The mode-2 row reader, from the message whose type is in `messageType` (read already); it gives back the type
    /// of the message that ends the rows.
    TTCStatus readRows(RowEntries entries, std::uint8_t& messageType);
    /// Records `Error` with message 10728 followed by the text of the thread's last error.
    void recordCopyError();

    /// The bytes that a raw value of this length may keep in place; a longer one gets a buffer of its own.
    static constexpr std::size_t inlineRawValueSize = 32;
    /// Reads `length` bytes of a raw value (a column bit vector): into `inlineBuffer` when they fit, else into
    /// `owned`, sized up to a multiple of 4 bytes; `value` then views them. With `skip` they are only passed over.
    /// `Error` with message 10699 when the buffer cannot be had; a read failure is reported.
    TTCStatus readRawValue(std::size_t length, std::span<std::byte, inlineRawValueSize> inlineBuffer, ByteView& value,
                           std::vector<std::byte>& owned, bool skip = false);

    // Row values.

    /// Reads one value of `type` off the reply with its trailer and stores it in the target's form. A value that
    /// cannot be stored (a NUMBER that is malformed or outside a 32-bit integer, a wrong BINARY_FLOAT or
    /// BINARY_DOUBLE length, a value too short for its form) is recorded and skipped with its trailer, so the reply
    /// stays in step: the status is then that failure. A failed read primitive is reported through the reply core.
    /// A value of bytes longer than the element is cut to it, and its indicator is its whole length (at most 32767)
    /// instead of 0; NULL is -1.
    TTCStatus readColumnValue(OracleType type, const TTCValueTarget& target);
    /// A REF CURSOR's describe information and cursor number into `child`; without a child the cursor's number goes
    /// to the deferred-close list once the reply has ended.
    TTCStatus readRefCursor(TTCStmt* child);

    // Text and bind values.

    /// Keeps the text in the form that the calls send; unless `keepEntries`, drops binds, defines and descriptions.
    /// The next execute parses.
    TTCStatus setSqlText(std::u16string_view text, bool keepEntries);
    /// The bind values of `rows` rows from the first, appended to the request.
    TTCStatus writeBindRows(std::uint32_t firstRow, std::uint32_t rows, BindValueForm form);
    /// One value of a bind, whose bytes start at `value`.
    TTCStatus writeBindValue(OracleType type, std::uint8_t charsetForm, const std::byte* value, std::size_t length);

    // LOB calls (call 0x60). `locator` is the caller's 112-byte buffer.

    TTCStatus getLobLength(TTCLob* lob, LobLocator& locator, std::uint64_t& length);
    TTCStatus readLob(TTCLob* lob, LobLocator& locator, std::size_t& bytes, std::uint64_t& amount, std::uint64_t offset,
                      std::byte* buffer, std::int32_t codePage);
    /// `offset` counts from 1, in characters of a character LOB (UTF-16 units, a character above U+FFFF counting
    /// twice) and bytes of a binary one. A varying-width UTF-8 write that ends inside a character holds its first
    /// bytes: the write that continues it starts where the whole characters written end.
    TTCStatus writeLob(TTCLob* lob, LobLocator& locator, std::uint64_t offset, ByteView data);
    TTCStatus appendLob(TTCLob* lob, LobLocator& locator, ByteView data);
    /// The caller's data for the LOB has ended: a character that the last write or append left cut off, which no
    /// later call completed, fails here (message 10729) and is dropped.
    TTCStatus endLobWrites(TTCLob* lob);
    TTCStatus openFileLob(TTCLob* lob, LobLocator& locator);
    TTCStatus closeFileLob(TTCLob* lob, LobLocator& locator);
    TTCStatus createTemporaryLob(TTCLob* lob, LobLocator& locator, std::uint8_t charsetForm);
    TTCStatus freeTemporaryLob(TTCLob* lob, LobLocator& locator);

    // Direct-path load (calls 0x80 to 0x82) on this statement's cursor and buffers; one load at a time.

    /// Opens a direct-path cursor on the table with these columns and learns their descriptions and the server's
    /// stream size. `bulkLoadOptions` are the connection's BulkLoadOptions.
    TTCStatus prepareBulkLoad(std::optional<std::u16string_view> schema, std::u16string_view table,
                              std::span<const std::u16string_view> columns, std::uint32_t bulkLoadOptions);
    /// Sends the rows of the source in streams; the statement's diagnostics (`diagnostics`) count against the
    /// tolerances. `rowCount` receives the rows that the server took. 0, 1 without a converter cache, `Error` when
    /// the source failed or memory ran out, or the failing call's status, after which the caller aborts the load.
    TTCStatus sendBulkLoadRows(BulkRowSource& source, BaseErrorList& diagnostics, const DirectPathLoadOptions& options,
                               const ConversionContext& context);
    /// Commits, or discards, the rows sent; on success the cursor number becomes 0 and the load ends.
    TTCStatus finishBulkLoad();
    TTCStatus abortBulkLoad();

    // State.

    const TTCTimeouts* timeouts;
    /// This statement's descriptions, or the describe-cache entry's when `describeShared`; null while none.
    TTCDescribeInfo* describeInfo = nullptr;
    /// The text converted to the session's code page; made when needed and kept until the text changes.
    std::string serverSqlText;
    bool hasServerSqlText = false;
    /// The text in UTF-16; kept while the session has a describe cache, as the source of its key.
    std::u16string sqlText;
    bool hasSqlText = false;
    TTCDescribeCacheInfo* cacheEntry = nullptr;
    std::vector<std::unique_ptr<TTCBind>> binds;
    std::vector<std::unique_ptr<TTCDefine>> defines;
    TTCExecState execState = TTCExecState::MustParse;
    /// Rows processed by the last call, as its status record counts them.
    std::uint64_t rowCount = 0;
    std::uint32_t bindCount = 0;
    std::uint32_t defineCount = 0;
    /// -1 while unknown.
    std::int32_t columnCount = -1;
    /// Parameter rows per execute; set by the owner.
    std::uint32_t paramArraySize = 1;
    TTCRowid rowid;
    TTCCallState callState = TTCCallState::None;
    /// The server's number; 0 for none.
    std::int16_t cursorId = 0;
    /// Rows asked for by the last mode-2 execute or fetch.
    std::uint32_t rowsRequested = 0;
    /// Set by the owner for anonymous blocks and procedure calls.
    bool isPlsql = false;
    /// The server holds a result on this cursor that has not reached its end.
    bool resultOpen = false;
    bool describeShared = false;
    /// The server keeps this cursor's define, or bind, descriptions: calls need not send them again.
    bool defineMetaSent = false;
    bool bindMetaSent = false;
    /// LONG and LONG RAW columns stream into the sources that their elements point at (set by the owner).
    bool longsToSinks = false;
    /// TIMESTAMP WITH TIME ZONE values arrive as their 13 bytes rather than as text (set by the owner).
    bool fetchZonedAsTimestamp = false;
    /// Parameter of the direct-path calls; lowered by the server, at least 200.
    std::uint16_t directPathStreamLevel = initialStreamLevel;

private:
    friend class TTCRowReader;
    friend class TTCValueReader;
    friend class TTCBindWriter;
    friend class TTCLobCall;
    friend class TTCDirectPathLoad;

    TTCStatus fail(TTCStatus status, std::int32_t message = 0);
    /// Memory ran out with a reply half read: the rest of the reply cannot be found, so the session is abandoned
    /// once the out-of-memory error is recorded, and the next call says that the connection is lost. Answers
    /// `status`.
    TTCStatus failInReply(TTCStatus status = TTCStatus::Error);
    void dropEntries();
    void releaseDescribeInfo();
    TTCStatus queueOrClose(std::int16_t cursor);
    TTCStatus probeSession();
    /// Sends a break and recovers; `pending` when a call awaits its reply.
    TTCStatus breakAndRecover(bool pending, TTCExpectation expect, const TTCReplyOutputs& outputs);
    TTCStatus recover(bool pending, TTCExpectation expect, const TTCReplyOutputs& outputs);
    /// A time-out under the query time-out that struck inside a reply ends the call with the break's exchange: the
    /// rest of the reply is passed over, the call ends with the time-out error and `TimedOut`. Other statuses pass.
    /// A break already sent whose answer is still owed is not sent again.
    TTCStatus interruptReply(TTCStatus status);
    /// A time-out struck while a message was read across packets, and nothing has been read since.
    bool stoppedInReply() const;
    TTCStatus finishBreakAfterReply(bool hadErrors);
    void useRecoveryTimeout();
    void restoreTimeoutAfterRecovery(bool queryMode);
    TTCStatus recoveryFailed(bool callPending, bool hadErrors);
    void useQueryTimeout();
    void useConnectionTimeout();
    TTCStatus readOpenReply();
    /// Records a failure that leaves the reply in step: the call reads on to the reply's end and then answers it.
    void deferFailure(TTCStatus status, std::int32_t message = 0);
    /// The call's status, or the failure deferred while its reply was read; queues the unwanted cursors.
    TTCStatus endCall(TTCStatus status);
    /// Moves the numbers of REF CURSORs that nobody took to the deferred-close list, once their reply has ended.
    void queueUnwantedCursors();

    // Describe.
    /// Into the session's code page, or into `targetCodePage` (not 0) whose characters take up to `targetWidth`
    /// bytes.
    TTCStatus convertText(std::u16string_view text, std::string& converted, std::int32_t targetCodePage = 0,
                          std::uint32_t targetWidth = 1);
    TTCStatus ensureServerSqlText();
    bool shareCachedDescribe(std::u16string_view key);
    TTCStatus writeDescribeRequest(std::optional<std::u16string_view> text);
    TTCStatus readDescribeReply(std::optional<std::u16string> key);
    TTCStatus readColumnDescription(TTCDesc& column, bool chunkedNames, bool& malformed);
    TTCStatus readColumnName(TTCDesc& column, bool chunkedNames, std::uint8_t hint);
    TTCStatus readExecuteDescribeTrailer();
    TTCStatus readDescribeColumns(bool chunkedNames, bool inExecute);
    TTCStatus readRefCursorFrom(TTCNetReadBuffer& in, TTCStmt* child);
    /// `readColumnValue` without reporting a read failure: the caller reports it on the buffer read from.
    TTCStatus readValue(OracleType type, const TTCValueTarget& target);
    /// As `readValue`, for a column whose reading is settled.
    TTCStatus readValue(const TTCColumnReading& column, const TTCValueTarget& target);

    // Execute and fetch.
    struct Prefetch;
    std::size_t zeroBlockLength() const;
    void putZeroBlock();
    void putFixed(std::span<const std::uint8_t> bytes);
    void putDescription(const TTCIxd& entry, OracleType type, std::uint32_t length);
    std::uint32_t capBindLength(std::uint32_t length) const;
    TTCStatus putBindDescriptions(bool mode2);
    void putDefineDescriptions(bool byFetch);
    Prefetch planPrefetch(std::uint32_t iterations, std::uint32_t* prefetchRows, bool mode2) const;
    TTCStatus beginExecute(bool& parse);
    void putSqlText();
    std::uint32_t executeOptions(ExecuteMode mode, bool parse, bool sendBinds, bool fetching) const;
    TTCStatus checkFetch(FetchMode mode);
    bool plainFetchAllowed(bool mode2) const;
    void putPlainFetch(std::uint32_t rows);
    TTCStatus runFetch(RowCall call, std::uint32_t rows);
    TTCStatus readExecuteRows(RowCall call, TTCExpectation expect, const Prefetch& plan, std::uint32_t iterations,
                              std::uint32_t* prefetchRows);
    TTCStatus readMode2Reply(const Prefetch& plan, std::uint32_t iterations, bool describe,
                             std::uint32_t* prefetchRows);
    /// The iterations of the execute whose reply is being read, for the output binds of a PL/SQL call.
    std::uint32_t iterations_ = 0;
    /// The buffer that replies are read from: the statement's own, or its parent's while a REF CURSOR's
    /// descriptions are read from the parent's reply.
    TTCNetReadBuffer& input() { return *input_; }
    void adjustDefine(std::size_t index, const TTCDesc& column, bool freshDescribe);

    /// Runs the socket under the query time-out for the scope's life, so that a time-out there may be recovered.
    class QueryTimeoutScope {
    public:
        explicit QueryTimeoutScope(TTCStmt& statement) : statement_(statement) { statement_.useQueryTimeout(); }
        ~QueryTimeoutScope() { statement_.useConnectionTimeout(); }
        QueryTimeoutScope(const QueryTimeoutScope&) = delete;
        QueryTimeoutScope& operator=(const QueryTimeoutScope&) = delete;

    private:
        TTCStmt& statement_;
    };

    TTCServer* server_;
    std::unique_ptr<TTCDescribeInfo> ownedDescribe_;
    /// The load prepared on this statement; its deleter lives with the load.
    std::unique_ptr<TTCDirectPathLoad, void (*)(TTCDirectPathLoad*)> bulkLoad_{nullptr, nullptr};
    /// Set while this statement runs the socket under its query time-out, so that a time-out may be recovered.
    bool queryTimeoutActive_ = false;
    /// Cursor numbers of REF CURSORs that nobody takes, queued when their reply has ended.
    std::vector<std::int16_t> unwantedCursors_;
    /// Reads past the descriptions of REF CURSORs that nobody takes; made on first use and kept.
    std::unique_ptr<TTCStmt> unwantedCursorReader_;
    /// The value of the last delivered row of each define, for columns that a fetch's first row marks as unchanged.
    std::int64_t lastDeliveredRow_ = -1;
    /// How the row reader of the current reply reads each entry; kept to spare an allocation for each call.
    std::vector<TTCColumnReading> columnReadings_;
    TTCStatus deferredFailure_ = TTCStatus::Ok;
    TTCNetReadBuffer* input_ = &readBuffer;
};

} // namespace vantorel
