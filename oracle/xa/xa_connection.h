#pragma once

// One XA connection of a transaction manager: the settings that its open string gave, the server session on which
// its branch verbs run (its own, or one that an enlisted ODBC connection lends it), the state of its branch and the
// result of a recovery scan. The process keeps one for each pair of resource-manager id and thread.

#include "framework/connection/credential_key.h"
#include "framework/connection/xa_trace.h"
#include "oracle/cursor/statement.h"
#include "oracle/logon/server.h"
#include "oracle/ttc/error_handler.h"
#include "oracle/xa/xa_interface.h"
#include "support/codepage/character_converter.h"
#include "support/crypto/memory_buffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantorel {

/// The state of the XA connection's branch.
enum class XaBranchState : std::int32_t {
    NoExist = 0,
    Active = 1,
    Idle = 2,
    Prepared = 3,
    RollbackOnly = 4,
    HeuristicallyCompleted = 5,
};

const char* xaStateName(XaBranchState state);

/// How the XA connection comes by its session (the open string's "+K").
enum class EnlistMode : std::int32_t {
    OwnSession = 0,
    OwnSessionNamed = 1,
    /// Deferred, nothing enlisted: a start is only recorded.
    Deferred = 3,
    /// Deferred, and the delayed start is being issued on a session of the connection's own.
    DeferredStarting = 4,
    /// An ODBC connection has lent its session.
    Enlisted = 5,
    /// The enlisted ODBC connection left while the branch was active.
    LeftActive = 6,
};

constexpr bool isDeferred(EnlistMode mode) {
    return mode >= EnlistMode::Deferred;
}

/// The trace mode that the open string's "+Trace" asks for.
enum class XaTraceRequest : std::int32_t { NotGiven = 0, Off = 1, On = 2 };

/// A branch that a recovery scan found.
struct Xido {
    long formatID = 0;
    long gtrid_length = 0;
    long bqual_length = 0;
    std::array<char, XID::dataSize> data{};
};

/// One bind of a JAVA_XA call. The values live here for the call's length.
struct XaBind {
    std::int32_t number = 0;
    std::vector<std::byte> raw;
    std::int16_t indicator = 0;
    std::uint16_t length = 0;
    TTCBind* entry = nullptr;
};

class TTCXaServer {
public:
    /// Draws the letters of the credential key from the system's secure random source; `ready` tells whether that
    /// worked.
    TTCXaServer();
    ~TTCXaServer();
    TTCXaServer(const TTCXaServer&) = delete;
    TTCXaServer& operator=(const TTCXaServer&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }

    // The open string.

    /// Fills the settings from the open string and reads the security settings of its data source; 0 or -1.
    [[nodiscard]] int evaluateXaInfo(std::u16string_view openString);
    /// The encryption and integrity lists of the data source's section in the odbc.ini file; 0 or -1.
    [[nodiscard]] int parseINI();

    // The session.

    /// Makes sure that `xaServer` holds a usable session, trying the alternate servers; 0 or XAER_RMFAIL.
    [[nodiscard]] XaCode createConnection();
    /// Attaches the session to the first working alternate server of the data source: 0 or the last status, -1
    /// when there is none to try.
    [[nodiscard]] std::int32_t xaFailover(TTCServer& session);
    /// Creates the error handler and a session object as `xaServer`, owned; null when that fails.
    TTCServer* newOwnSession();
    /// Attaches and logs the new session on; with `alternates` the data source's alternate servers are tried when
    /// the first attach fails. The failure's trace text is given.
    [[nodiscard]] bool logOnOwnSession(bool alternates, const char*& failure);
    /// Logs an own session off and detaches it; the result is the first failure's status. Nothing for a lent one.
    TTCStatus closeOwnSession(const char* function);
    /// Deletes an owned session, and forgets a lent one.
    void dropSession();

    // The calls.

    /// Runs one JAVA_XA call (or the recovery query, with no binds) on `xaServer`: 0 or a status.
    [[nodiscard]] std::int32_t executeXaStmt(const char* callText, const XID& xid, std::vector<XaBind>& binds);
    /// Passes the statuses that are no failure; the rest become the most telling of it and the server's errors.
    [[nodiscard]] std::int32_t processStdErrors(TTCStatus status);
    [[nodiscard]] std::int32_t oracleError();
    /// Reads the rows of the recovery query into `recoveredXids`; 0, -1, or -3 for an id beyond 64 bytes.
    [[nodiscard]] std::int32_t fetchXid(long& count);
    /// Closes the call's statement; a statement whose close fails is kept.
    [[nodiscard]] int closeXaStmt();
    /// The XA code of a failed `executeXaStmt`.
    [[nodiscard]] XaCode mapCallFailure(std::int32_t status) const;

    // The verbs, after the common frame has found the connection.

    [[nodiscard]] XaCode start(const XID& xid, long flags);
    [[nodiscard]] XaCode end(const XID& xid, long flags);
    [[nodiscard]] XaCode prepare(const XID& xid);
    [[nodiscard]] XaCode commit(const XID& xid, long flags);
    [[nodiscard]] XaCode rollback(const XID& xid);
    [[nodiscard]] XaCode forget(const XID& xid);
    [[nodiscard]] XaCode recover(XID* xids, long count, long flags);

    // Tracing.

    bool tracing() const { return tracer.isActive(); }
    /// A line through the trace library's data, entry or exit function; nothing while tracing is off.
    [[gnu::format(printf, 3, 4)]] void trace(const char* function, const char* format, ...) const;
    [[gnu::format(printf, 3, 4)]] void traceEntry(const char* function, const char* format, ...) const;
    [[gnu::format(printf, 3, 4)]] void traceExit(const char* function, const char* format, ...) const;
    /// The pending errors of the session's handler (oldest first), which it drops, and those of the thread's list.
    void traceErrors(const char* function) const;
    /// The open string as it may be traced: the password of "+ACC" left out, at most 512 characters.
    static std::string traceableOpenString(std::string_view openString);

    std::thread::id ownerThread;
    int rmid = 0;
    /// Atomic, like `xaServer` and `xaState`: an ODBC connection may take its lent session back from another thread
    /// while the owner's verbs read them.
    std::atomic<EnlistMode> enlistMode = EnlistMode::OwnSession;
    std::int32_t sessionServerType = 0;
    long tmFlags = 0;
    XaTracer tracer;
    /// The converter that the session's settings point at.
    CharacterConverter converter;
    TTCConnData connData;
    /// The texts that `connData` points at.
    std::u16string host;
    std::u16string port;
    std::u16string sid;
    std::u16string serviceName;
    std::int32_t appCodePage = 4;
    std::uint32_t connectTimeout = 0;
    std::int32_t lastServerCode = 0;
    std::unique_ptr<TTCErrorHandler> errorHandler;
    /// The session of the XA calls: owned when `ownsServer`, else lent by an enlisted ODBC connection.
    std::atomic<TTCServer*> xaServer = nullptr;
    std::atomic<bool> ownsServer = false;
    std::unique_ptr<TTCStmt> currentStmt;
    std::u16string dataSource;
    bool hasDataSource = false;
    std::vector<Xido> recoveredXids;
    XID savedXid{};
    /// A start was recorded in deferred mode and has not been issued yet.
    bool startDelayed = false;
    std::uint32_t sessionTimeout = 0;
    long recoverPosition = -1;
    std::atomic<XaBranchState> xaState = XaBranchState::NoExist;
    XaTraceRequest traceMode = XaTraceRequest::NotGiven;
    std::string traceLibrary;
    std::string traceFileName;
    std::uint16_t cursorCacheLimit = 32;
    std::uint16_t describeCacheLimit = 0;
    std::uint16_t wireOptimizations = 0xFFFF;
    std::uint16_t conversionErrorMode = 0;
    ZoMemoryBuffer userBuffer;
    ZoMemoryBuffer passwordBuffer;

private:
    /// The end's call by the branch's state, once a delayed start has been issued.
    [[nodiscard]] XaCode endBranch(const XID& xid, long flags);
    /// Switches the session's autocommit back on after an end, and passes its result on.
    XaCode restoreAutoCommitAfterEnd(XaCode result);
    /// Runs one JAVA_XA call with the binds after :4; true with the function's result in `serverCode`, else false
    /// with the call's failure in `failure`.
    bool runCall(const char* callText, const XID& xid, std::initializer_list<std::int32_t> extra,
                 std::int32_t& serverCode, XaCode& failure);

    std::unique_ptr<TTCServer> ownedServer_;
    KeyLetters keyLetters_;
    bool ready_ = false;
};

/// A text for a trace line: each unit outside ASCII becomes "?".
std::string asciiForTrace(std::u16string_view text);

/// Set once in a process by the first open string that holds "+Trace".
extern std::atomic<bool> xaTraceTriggered;

// The registry of XA connections, keyed by resource-manager id and owner thread. Each function takes the registry
// lock for its own run.

/// Adds a connection; false when the registry cannot grow.
[[nodiscard]] bool registerXaConnection(std::unique_ptr<TTCXaServer> connection);
/// The connection of the pair; null when there is none. It stays registered.
TTCXaServer* findXaConnection(int rmid, std::thread::id thread);
/// Takes the pair's connection out of the registry; the caller destroys it after its last use.
std::unique_ptr<TTCXaServer> removeXaConnection(int rmid, std::thread::id thread);
/// The number of registered connections.
std::size_t xaConnectionCount();
/// The first connection of the thread whose data source is the name, without regard to case.
TTCXaServer* findEnlistedXaConnection(std::thread::id thread, std::u16string_view dataSource);
/// The connection that holds this lent session, of whichever thread.
TTCXaServer* findXaConnectionBySession(const TTCServer* session);

/// Lends the session to the calling thread's connection of `rmid`, or takes it back with null; a connection that is
/// not there is made for the loan. 0 or -1.
[[nodiscard]] int setXaConnection(int rmid, TTCServer* server);
/// Takes a lent session back from whichever connection holds it; false when none did.
bool takeBackLentSession(const TTCServer* session);

/// Closes the connection's own session and takes it out of the registry, after a verb found the session dead. The
/// caller destroys the object.
std::unique_ptr<TTCXaServer> processDeadXaConnection(TTCXaServer& connection);

} // namespace vantorel
