// The xa functions that a transaction manager calls, through the switch or by their names. Each call runs with an
// error list of its own, so that nothing it meets reaches an ODBC handle, and answers through its XA code alone.

#include "oracle/xa/xa_connection.h"

#include "support/errors/errors.h"
#include "support/errors/module.h"

#include <cstring>
#include <functional>

namespace vantorel {
namespace {

// The width for the `0x%0*lx` trace formats: flags of 0x200000 are written as 0x00200000. It is a
// minimum, so a wider `long` with higher bits set prints more digits and loses none.
constexpr int hexDigitsOfFlags = 8;
/// The oldest server whose JAVA_XA package has the functions that the verbs call is 8.1.7.
constexpr std::int32_t newestUnsupportedVersion = 81699;

enum class XaVerb { Open, Close, Start, End, Prepare, Commit, Rollback, Forget, Recover };

// True if at least one bit of `flag` is set. With xaNoFlags as `flag` the answer is false whatever
// `flags` holds, which is why `checkXaFlags` compares for equality where no flags are allowed.
bool contains(long flags, long flag) {
    return (flags & flag) != 0;
}

/// Whether the verb takes the flags. Other bits beside those that a verb looks for are not checked.
bool checkXaFlags(XaVerb verb, long flags) {
    switch (verb) {
    case XaVerb::Start:
        return flags == xaNoFlags || contains(flags, xaJoin) || contains(flags, xaResume);
    // Unlike the other verbs, xa_end has no form without flags: 0 is refused, and so is xaJoin
    // alone, while 0x04000000 (xaSuccess) passes.
    case XaVerb::End:
        return contains(flags, xaSuccess) || contains(flags, xaFail) || contains(flags, xaSuspend);
    case XaVerb::Commit:
        return flags == xaNoFlags || contains(flags, xaOnePhase);
    case XaVerb::Recover:
        return flags == xaNoFlags || contains(flags, xaStartRecoveryScan) || contains(flags, xaEndRecoveryScan);
    // These verbs take exactly 0. A single extra bit, xaAsynchronous included, leads to
    // XAER_INVAL.
    case XaVerb::Open:
    case XaVerb::Close:
    case XaVerb::Prepare:
    case XaVerb::Rollback:
    case XaVerb::Forget:
        return flags == xaNoFlags;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return false;
}

/// The lengths of a caller's identifier, before anything is copied, bound or traced.
bool isValidXid(const XID& xid) {
    // The lengths are signed, so negative ones have to be refused as well as those above 64. Zero
    // passes for either part. Two parts of 64 bytes fill the identifier's data area exactly: 152
    // bytes less three 8-byte `long`s leave 128.
    return xid.gtrid_length >= 0 && xid.gtrid_length <= xaMaxIdLength && xid.bqual_length >= 0 &&
           xid.bqual_length <= xaMaxIdLength;
}

/// The frame of every xa function: its own error list, and exhausted memory as XAER_RMERR.
template <typename Body>
int xaCall(Body&& body) {
    // Declared outside the guarded call, so that it outlives the body's locals, such as a dead
    // connection that is destroyed as the body returns.
    const PrivateErrorList callErrors;
    // The callers use a C interface, which a C++ exception must not cross, so exhausted memory has
    // to become the code -3 here.
    return catchOutOfMemory(xaCodeValue(XaCode::ResourceManagerError), [&body]() -> int { return body(); });
}

/// The common frame of the branch verbs on the calling thread's XA connection of `rmid`.
int branchVerb(const char* function, XaVerb verb, XID* xid, int rmid, long flags,
               const std::function<XaCode(TTCXaServer&, const XID&)>& run) {
    // The order matters: the arguments are judged, the connection is looked up, and only then is
    // the call traced and run. A call refused before that leaves no trace entry, because the
    // tracer belongs to the connection. `run` carries what differs between the verbs.
    return xaCall([&]() -> int {
        // `xid` is tested for null before `isValidXid` dereferences it, so these two terms must
        // keep their order.
        if (!checkXaFlags(verb, flags) || rmid <= 0 || xid == nullptr || !isValidXid(*xid)) {
            return xaCodeValue(XaCode::InvalidArguments);
        }
        // The lookup needs both rmid and thread: a thread that has not opened this rmid is
        // answered XAER_RMFAIL, even if another thread has.
        TTCXaServer* connection = findXaConnection(rmid, std::this_thread::get_id());
        if (connection == nullptr) {
            return xaCodeValue(XaCode::ResourceManagerFailed);
        }
        connection->traceEntry(function, "rmid: %d flags: 0x%0*lx", rmid, hexDigitsOfFlags, flags);
        ignoreOutcome(connection->tracer.traceXid(function, xid));
        connection->trace(function, "pXaConn: %p", static_cast<void*>(connection));
        const XaCode result = run(*connection, *xid);
        // A dead connection leaves the registry now and goes once its last trace is written.
        std::unique_ptr<TTCXaServer> dead;
        // Were `dead` declared inside this block, the object would be destroyed at the closing
        // brace and the trace calls below would use freed memory.
        if (result == XaCode::ResourceManagerFailed) {
            dead = processDeadXaConnection(*connection);
        }
        connection->traceErrors(function);
        connection->traceExit(function, "rc = %d", xaCodeValue(result));
        return xaCodeValue(result);
    });
}

/// Where the trace goes: the open string's settings once any open string of the process asked for tracing, else
/// the process defaults.
void setUpTracing(TTCXaServer& connection) {
    XaTraceSettings defaults;
    XaTraceRequest mode = connection.traceMode;
    // Until some open string has asked for tracing, each open that gets here reads the process
    // settings again, and their mode replaces the one that the connection holds.
    if (!xaTraceTriggered) {
        readXaTraceSettings();
        defaults = xaTraceSettings();
        mode = static_cast<XaTraceRequest>(defaults.mode);
    }
    // NotGiven leaves the tracer as it is, whereas Off, further down, switches it off explicitly.
    if (mode == XaTraceRequest::NotGiven) {
        return;
    }
    if (!xaTraceTriggered) {
        connection.traceFileName = defaults.logFile;
        connection.traceLibrary = defaults.library;
    }
    if (mode == XaTraceRequest::Off) {
        ignoreOutcome(connection.tracer.setEnabled({}, {}, false));
        return;
    }
    connection.tracer.enable(XaTraceMode::Driver, connection.traceFileName, connection.traceLibrary);
    // A trace library that cannot be loaded does not fail the open: tracing is switched off and
    // the caller goes on. The load is tried only if `enable` left no library in place.
    if (connection.tracer.library() == nullptr &&
        failed(connection.tracer.loadTraceLibrary(connection.traceFileName, connection.traceLibrary))) {
        ignoreOutcome(connection.tracer.setEnabled({}, {}, false));
        return;
    }
    // Both entries are optional and tested separately, so a library with only one of them can be
    // used. The level comes from the process settings even when the mode came from an open string.
    if (const XaTraceLibrary* library = connection.tracer.library(); library != nullptr) {
        if (library->initialise != nullptr) {
            library->initialise(0, "");
        }
        if (library->setLevel != nullptr) {
            library->setLevel(xaTraceSettings().level);
        }
    }
}

/// The open string in UTF-16, from the 8-bit text in the connection's code page.
bool wideOpenString(TTCXaServer& connection, std::string_view openString, std::u16string& wide) {
    // One unit more than the text has bytes, so 20 bytes get 21 units and even an empty string
    // gives the converter a buffer.
    wide.assign(openString.size() + 1, u'\0');
    std::size_t written = 0;
    if (failed(connection.converter.wnAnsiToUCS2(wide, openString, written, connection.appCodePage))) {
        return false;
    }
    // Cuts the buffer to the converted text. The `min` keeps `resize` from growing it should the
    // converter report more than it was given room for.
    wide.resize(std::min(written, wide.size()));
    return true;
}

// Finds or makes this thread's connection for `rmid`, reads the open string into it and, unless
// the enlist mode is deferred, logs on. A new object stays in `made` and is registered only when
// all else has worked, so a failed open never leaves it in the registry. A registered connection
// without a session goes through the same steps again.
int openConnection(char* openString, int rmid, long flags) {
    constexpr const char* function = "xa_open";
    if (!checkXaFlags(XaVerb::Open, flags) || rmid <= 0 || openString == nullptr) {
        return xaCodeValue(XaCode::InvalidArguments);
    }
    const std::thread::id thread = std::this_thread::get_id();
    TTCXaServer* connection = findXaConnection(rmid, thread);
    std::unique_ptr<TTCXaServer> made;
    if (connection != nullptr) {
        if (connection->enlistMode == EnlistMode::LeftActive) {
            connection->trace(function, "unEnlistInXa called with an active transaction");
        }
        // With a session in place the open string is not read, so a second xa_open with a
        // different string changes nothing about the session.
        if (TTCServer* session = connection->xaServer; session != nullptr) {
            // The registered session stands; only its version and autocommit are checked again.
            if (session->serverVersion <= newestUnsupportedVersion) {
                connection->trace(function, "Error: Server version must be more recent that 8.1.7");
                return xaCodeValue(XaCode::ResourceManagerError);
            }
            ignoreOutcome(session->setAutoCommit(0));
            connection->traceExit(function, "rc = %d", 0);
            return xaCodeValue(XaCode::Ok);
        }
    } else {
        made = std::make_unique<TTCXaServer>();
        if (!made->ready()) {
            return xaCodeValue(XaCode::ResourceManagerError);
        }
        // Later calls look the connection up by rmid and thread, so both are set before it is
        // registered.
        made->rmid = rmid;
        made->ownerThread = thread;
        connection = made.get();
    }
    // An object that this call gives up on leaves the registry before it goes.
    const auto giveUp = [&](XaCode code) {
        // A new object is already in `made`; a registered one is moved there from the registry.
        // Either way it lives until `openConnection` returns and is destroyed then.
        if (!made) {
            made = removeXaConnection(rmid, thread);
        }
        return xaCodeValue(code);
    };

    std::u16string wide;
    if (!wideOpenString(*connection, openString, wide) || connection->evaluateXaInfo(wide) != 0) {
        // The converted open string can hold a password, so it is overwritten before its memory is
        // freed, on this path as on the successful one.
        ramWipe(wide.data(), wide.size() * sizeof(char16_t));
        return giveUp(XaCode::InvalidArguments);
    }
    ramWipe(wide.data(), wide.size() * sizeof(char16_t));
    connection->converter.setReportMode(static_cast<ReportCodePageErrors>(connection->conversionErrorMode));
    // Has to follow `evaluateXaInfo`, because the open string can carry trace settings, and to
    // precede the entry trace below.
    setUpTracing(*connection);
    connection->traceEntry(function, "rmid: %d flags: 0x%0*lx connstr: %s", rmid, hexDigitsOfFlags, flags,
                           TTCXaServer::traceableOpenString(openString).c_str());
    connection->trace(function, "Switch version: %s", moduleIdentity().version);
    connection->trace(function, "pXaConn: %p", static_cast<void*>(connection));

    // In a deferred mode this function neither makes a session nor logs on. `flags` is 0 here,
    // since the check at the top lets nothing else through.
    if (isDeferred(connection->enlistMode)) {
        connection->trace(function, "Transaction Manager: MQ");
        connection->tmFlags = flags;
    } else {
        connection->trace(function, "Transaction Manager: MSDTC");
        if (connection->newOwnSession() == nullptr) {
            connection->trace(function, "Error creating TTCServer");
            return giveUp(XaCode::ResourceManagerError);
        }
        connection->trace(function, "Set Server Handle: %p", static_cast<void*>(connection->xaServer.load()));
        const char* failure = nullptr;
        // On failure the errors and the reason in `failure` are traced first, then the session is
        // dropped, and the connection itself is given up last.
        if (!connection->logOnOwnSession(false, failure)) {
            connection->traceErrors(function);
            connection->trace(function, "%s", failure);
            connection->dropSession();
            return giveUp(XaCode::ResourceManagerError);
        }
        connection->trace(function, "server handle: %p", static_cast<void*>(connection->xaServer.load()));
        ignoreOutcome(connection->xaServer.load()->setAutoCommit(0));
    }
    // Only a new object is registered; a known one is there already. Moving the pointer does not
    // move the object, so `connection` stays valid for the traces below.
    if (made && !registerXaConnection(std::move(made))) {
        // The registry kept nothing; the object is gone with `made`.
        return xaCodeValue(XaCode::ResourceManagerError);
    }
    connection->traceErrors(function);
    connection->traceExit(function, "rc = %d", 0);
    return xaCodeValue(XaCode::Ok);
}

// Checks the state, closes the session if the connection owns one, and unregisters the connection.
// Every return before `removeXaConnection` leaves it registered, so a later xa_close can still
// find it.
int closeConnection(char* closeString, int rmid, long flags) {
    constexpr const char* function = "xa_close";
    if (!checkXaFlags(XaVerb::Close, flags) || rmid <= 0) {
        return xaCodeValue(XaCode::InvalidArguments);
    }
    const std::thread::id thread = std::this_thread::get_id();
    TTCXaServer* connection = findXaConnection(rmid, thread);
    if (connection == nullptr) {
        return xaCodeValue(XaCode::ResourceManagerError);
    }
    // Transaction managers often pass the open string here: its password stays out of the trace.
    connection->traceEntry(function, "rmid: %d flags: 0x%0*lx closestr: %s", rmid, hexDigitsOfFlags, flags,
                           TTCXaServer::traceableOpenString(closeString == nullptr ? "" : closeString).c_str());
    connection->trace(function, "pXaConn: %p", static_cast<void*>(connection));
    if (connection->enlistMode == EnlistMode::LeftActive) {
        connection->trace(function, "unEnlistInXa called with an active transaction");
    }
    // A branch in progress has to be ended first. The refusal comes before anything is closed, so
    // xa_end still finds the connection and its session.
    if (connection->xaState == XaBranchState::Active) {
        connection->trace(function, "State error, current state: %s", xaStateName(connection->xaState));
        return xaCodeValue(XaCode::ProtocolError);
    }
    XaCode result = XaCode::Ok;
    if (connection->ownsServer) {
        if (connection->xaServer == nullptr) {
            connection->trace(function, "Error: Cannot find server handle");
            return xaCodeValue(XaCode::ResourceManagerError);
        }
        const TTCStatus closed = connection->closeOwnSession(function);
        // In a deferred mode a time-out answers XAER_RMFAIL, yet the connection is still removed
        // below. In other modes a time-out is judged by `failed` like any other status.
        if (closed == TTCStatus::TimedOut && isDeferred(connection->enlistMode)) {
            result = XaCode::ResourceManagerFailed;
        } else if (failed(closed)) {
            return xaCodeValue(XaCode::ResourceManagerError);
        }
    }
    // `removed` is never read but needs its name: a discarded result would destroy the object at
    // once, and the exit trace would use freed memory.
    const std::unique_ptr<TTCXaServer> removed = removeXaConnection(rmid, thread);
    connection->traceExit(function, "rc = %d", xaCodeValue(result));
    return xaCodeValue(result);
}

} // namespace
} // namespace vantorel

using namespace vantorel;

extern "C" {

// Starts zeroed: its entry pointers are null until `GetXaSwitch_` has run, directly or through
// `MQStart_`.
[[gnu::visibility("default")]] xa_switch_t orawireXaSwitch{};

[[gnu::visibility("default")]] int GetXaSwitch_(unsigned long /*unused*/, xa_switch_t** xaSwitch) {
    xa_switch_t& filled = orawireXaSwitch;
    // The name takes 23 bytes with its NUL, so 9 zero bytes follow it in the field of 32. A name
    // of more than 31 characters would run into `flags`.
    std::memset(filled.name, 0, sizeof filled.name);
    std::memcpy(filled.name, xaSwitchName, sizeof xaSwitchName);
    // No flags means neither dynamic registration nor asynchronous calls, in step with
    // `xa_complete`.
    filled.flags = 0;
    filled.version = 0;
    filled.xa_open_entry = xa_open;
    filled.xa_close_entry = xa_close;
    filled.xa_start_entry = xa_start;
    filled.xa_end_entry = xa_end;
    filled.xa_rollback_entry = xa_rollback;
    filled.xa_prepare_entry = xa_prepare;
    filled.xa_commit_entry = xa_commit;
    filled.xa_recover_entry = xa_recover;
    filled.xa_forget_entry = xa_forget;
    filled.xa_complete_entry = xa_complete;
    // A null argument is allowed; the switch is filled all the same.
    if (xaSwitch != nullptr) {
        *xaSwitch = &filled;
    }
    return 0;
}

[[gnu::visibility("default")]] xa_switch_t* MQStart_() {
    xa_switch_t* filled = nullptr;
    ignoreOutcome(GetXaSwitch_(0, &filled));
    return filled;
}

[[gnu::visibility("default")]] int xa_open(char* openString, int rmid, long flags) {
    return xaCall([&] { return openConnection(openString, rmid, flags); });
}

[[gnu::visibility("default")]] int xa_close(char* closeString, int rmid, long flags) {
    return xaCall([&] { return closeConnection(closeString, rmid, flags); });
}

// The flags serve twice: `branchVerb` checks them, and the lambda hands them on to `start`.
[[gnu::visibility("default")]] int xa_start(XID* xid, int rmid, long flags) {
    return branchVerb("xa_start", XaVerb::Start, xid, rmid, flags,
                      [flags](TTCXaServer& connection, const XID& branch) { return connection.start(branch, flags); });
}

[[gnu::visibility("default")]] int xa_end(XID* xid, int rmid, long flags) {
    return branchVerb("xa_end", XaVerb::End, xid, rmid, flags,
                      [flags](TTCXaServer& connection, const XID& branch) { return connection.end(branch, flags); });
}

// `rollback` gets no flags, because the check has already made sure that they are 0. The same
// holds for prepare and forget.
[[gnu::visibility("default")]] int xa_rollback(XID* xid, int rmid, long flags) {
    return branchVerb("xa_rollback", XaVerb::Rollback, xid, rmid, flags,
                      [](TTCXaServer& connection, const XID& branch) { return connection.rollback(branch); });
}

[[gnu::visibility("default")]] int xa_prepare(XID* xid, int rmid, long flags) {
    return branchVerb("xa_prepare", XaVerb::Prepare, xid, rmid, flags,
                      [](TTCXaServer& connection, const XID& branch) { return connection.prepare(branch); });
}

[[gnu::visibility("default")]] int xa_commit(XID* xid, int rmid, long flags) {
    return branchVerb("xa_commit", XaVerb::Commit, xid, rmid, flags,
                      [flags](TTCXaServer& connection, const XID& branch) { return connection.commit(branch, flags); });
}

[[gnu::visibility("default")]] int xa_forget(XID* xid, int rmid, long flags) {
    return branchVerb("xa_forget", XaVerb::Forget, xid, rmid, flags,
                      [](TTCXaServer& connection, const XID& branch) { return connection.forget(branch); });
}

// Repeats the frame of `branchVerb`, which cannot serve here because this verb takes an array and
// its size. A `count` of 0 is XAER_INVAL even with a valid array.
[[gnu::visibility("default")]] int xa_recover(XID* xids, long count, int rmid, long flags) {
    constexpr const char* function = "xa_recover";
    return xaCall([&]() -> int {
        if (!checkXaFlags(XaVerb::Recover, flags) || rmid <= 0 || count <= 0 || xids == nullptr) {
            return xaCodeValue(XaCode::InvalidArguments);
        }
        TTCXaServer* connection = findXaConnection(rmid, std::this_thread::get_id());
        if (connection == nullptr) {
            return xaCodeValue(XaCode::ResourceManagerFailed);
        }
        connection->traceEntry(function, "rmid: %d flags: 0x%0*lx xids: %p count: %ld", rmid, hexDigitsOfFlags, flags,
                               static_cast<void*>(xids), count);
        connection->trace(function, "pXaConn: %p", static_cast<void*>(connection));
        const XaCode result = connection->recover(xids, count, flags);
        std::unique_ptr<TTCXaServer> dead;
        if (result == XaCode::ResourceManagerFailed) {
            dead = processDeadXaConnection(*connection);
        }
        connection->traceErrors(function);
        connection->traceExit(function, "rc = %d", xaCodeValue(result));
        return xaCodeValue(result);
    });
}

[[gnu::visibility("default")]] int xa_complete(int* /*handle*/, int* /*result*/, int /*rmid*/, long /*flags*/) {
    return xaCodeValue(XaCode::ResourceManagerError);
}
}
