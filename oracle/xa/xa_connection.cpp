// The XA connection object, its tracing, and the process-wide registry of XA connections.

#include "oracle/xa/xa_connection.h"

#include "support/base/critical_section.h"
#include "support/errors/errors.h"
#include "support/text/compare.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace vantorel {
namespace {

constexpr std::size_t converterCacheSize = 31;
constexpr std::size_t longestTracedOpenString = 512;

// Constant initialization makes the lock usable before any dynamic initializer runs. It is not
// recursive, so code that holds it must not call another registry function that takes it.
constinit ZoCriticalSection registryLock(ZoCriticalSectionRecursion::NonRecursive);

/// Without a destructor of its own, since a transaction manager may still call while the process exits.
std::vector<std::unique_ptr<TTCXaServer>>& registry() {
    static auto* const connections = new std::vector<std::unique_ptr<TTCXaServer>>;
    return *connections;
}

// The caller must hold registryLock, and for as long as it uses the iterator, because a
// registration or removal can invalidate it. Gives end() when the pair is not registered.
auto positionOf(int rmid, std::thread::id thread) {
    auto& connections = registry();
    return std::find_if(connections.begin(), connections.end(), [rmid, thread](const auto& connection) {
        return connection->rmid == rmid && connection->ownerThread == thread;
    });
}

// Called with registryLock held. The vector itself is never destroyed, so its capacity is given
// back here once the last connection has gone.
void releaseStorageWhenEmpty() {
    if (registry().empty()) {
        registry().shrink_to_fit();
    }
}

} // namespace

std::atomic<bool> xaTraceTriggered = false;

std::string asciiForTrace(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t unit : text) {
        narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return narrow;
}

const char* xaStateName(XaBranchState state) {
    switch (state) {
    case XaBranchState::NoExist:
        return "XA_NOEXIST";
    case XaBranchState::Active:
        return "XA_ACTIVE";
    case XaBranchState::Idle:
        return "XA_IDLE";
    case XaBranchState::Prepared:
        return "XA_PREPARED";
    case XaBranchState::RollbackOnly:
        return "XA_ROLLBACKONLY";
    case XaBranchState::HeuristicallyCompleted:
        return "XA_HEURCOMPLETE";
    }
    // Reached when the value is none of the enumerators, for instance after a cast from an
    // integer.
    return "Unknown";
}

TTCXaServer::TTCXaServer() {
    connData.connect.protocol = u"TCP";
    // The settings point into this same object, which is one reason why it can be neither copied
    // nor moved.
    connData.connect.converter = &converter;
    connData.clientCodePage = appCodePage;
    connData.applicationCodePage = appCodePage;
    // The key letters are not drawn when the converter fails. A constructor has no result to
    // return, so the owner has to ask ready() before using the object.
    ready_ = succeeded(converter.initialize(converterCacheSize)) && succeeded(keyLetters_.draw());
}

TTCXaServer::~TTCXaServer() {
    // The statement and an owned session report to the error handler, so they go first.
    currentStmt.reset();
    ownedServer_.reset();
    // A lent session is merely forgotten here; its lender still owns it, and ownedServer_ is empty
    // in that case.
    xaServer = nullptr;
    errorHandler.reset();
}

namespace {

using TraceLine = void(const char* function, const char* format, va_list arguments);

/// The library's function for the kind of line, when tracing is on and the library has it.
TraceLine* traceFunction(const XaTracer& tracer, void* XaTraceLibrary::*entry) {
    const XaTraceLibrary* library = tracer.library();
    if (!tracer.isActive() || library == nullptr) {
        return nullptr;
    }
    // A null entry selects the data-line function. The other functions are held as untyped
    // pointers and cast to the common signature; one that the library lacks stays null, and the
    // callers then skip the line.
    return entry == nullptr ? library->dataLine : reinterpret_cast<TraceLine*>(library->*entry);
}

} // namespace

void TTCXaServer::trace(const char* function, const char* format, ...) const {
    // The function is looked up before the argument list is opened, so nothing is formatted while
    // tracing is off. The arguments themselves are still evaluated at the call.
    if (TraceLine* line = traceFunction(tracer, nullptr); line != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        line(function, format, arguments);
        va_end(arguments);
    }
}

void TTCXaServer::traceEntry(const char* function, const char* format, ...) const {
    if (TraceLine* line = traceFunction(tracer, &XaTraceLibrary::callEntry); line != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        line(function, format, arguments);
        va_end(arguments);
    }
}

void TTCXaServer::traceExit(const char* function, const char* format, ...) const {
    if (TraceLine* line = traceFunction(tracer, &XaTraceLibrary::callExit); line != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        line(function, format, arguments);
        va_end(arguments);
    }
}

void TTCXaServer::traceErrors(const char* function) const {
    // The records are of no further use once traced: what an XA call met never reaches an ODBC handle.
    TTCServer* session = xaServer;
    // The records are dropped even while tracing is off. Code that needs their numbers must call
    // oracleError first, because nothing is left in the handler afterwards.
    if (TTCErrorHandler* handler = session != nullptr ? session->errorHandler() : errorHandler.get()) {
        for (const TTCError* error = handler->getOldestError(); error != nullptr; error = handler->getOldestError()) {
            trace(function, "TTC: %s", asciiForTrace(error->getText()).c_str());
            handler->dropOldestError();
        }
    }
    // The thread's list is read and left as it is, unlike the handler's records, so it is not
    // walked at all unless tracing is on.
    if (ZoErrorList* list = ZoErrorKeeper::currentList(); list != nullptr && tracing()) {
        for (const ErrorPtr& record : list->records()) {
            trace(function, "ODBC: %s", std::string(record->getErrorText()).c_str());
        }
    }
}

// Copies the text in pieces around each account value. For "+ACC=P/u/pw+K=5" the value ends at
// index 11 and the second slash is at 8, so "+ACC=P/u/" is copied, the scan resumes at 11 and the
// result is "+ACC=P/u/+K=5".
std::string TTCXaServer::traceableOpenString(std::string_view openString) {
    const std::string_view text = openString.substr(0, longestTracedOpenString);
    constexpr std::string_view accountKey = "+ACC";
    const auto sameLetter = [](char left, char right) {
        return std::toupper(static_cast<unsigned char>(left)) == std::toupper(static_cast<unsigned char>(right));
    };
    // The value of "+ACC" is "P/" user "/" password and runs to the next "+": what follows the second "/" stays out.
    // A malformed value stays out from its first "/", or whole. The password is never copied, so that no copy of it
    // is left behind in memory given back.
    std::string traced;
    std::size_t copied = 0;
    while (true) {
        const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(copied), text.end(),
                                       accountKey.begin(), accountKey.end(), sameLetter);
        if (found == text.end()) {
            traced.append(text.substr(copied));
            return traced;
        }
        const auto start = static_cast<std::size_t>(found - text.begin());
        // The search starts behind the key's own "+". Without a further one the value runs to the
        // end of the text, which is also the case when the 512-character limit cuts through it.
        const std::size_t valueEnd = std::min(text.find('+', start + 1), text.size());
        const std::size_t equals = text.find('=', start);
        const std::size_t valueStart = equals < valueEnd ? equals + 1 : valueEnd;
        const std::size_t firstSlash = std::min(text.find('/', valueStart), valueEnd);
        const std::size_t secondSlash =
            firstSlash < valueEnd ? std::min(text.find('/', firstSlash + 1), valueEnd) : valueEnd;
        // The cut falls just behind the second slash, else behind the first, else at the start of
        // the value: "+ACC=P/pw" is traced as "+ACC=P/" and "+ACC=pw" as "+ACC=".
        const std::size_t cut = secondSlash < valueEnd  ? secondSlash + 1
                                : firstSlash < valueEnd ? firstSlash + 1
                                                        : valueStart;
        traced.append(text.substr(copied, cut - copied));
        // Skips the part left out. The value's end lies beyond the key's start, so the loop always
        // advances.
        copied = valueEnd;
    }
}

TTCServer* TTCXaServer::newOwnSession() {
    // Made before the session, which receives a raw pointer to it, and reused for later sessions.
    // It therefore has to outlive ownedServer_.
    if (!errorHandler) {
        errorHandler = std::make_unique<TTCErrorHandler>(nullptr, TTCError::defaultTextCodePage);
    }
    std::array<bool, 4> switches{};
    for (std::size_t bit = 0; bit < switches.size(); ++bit) {
        // Bit n of the setting drives switch n: 0xFFFF turns on all four, and 5 turns on switches
        // 0 and 2. Higher bits are not looked at here.
        switches[bit] = (wireOptimizations >> bit & 1U) != 0;
    }
    ownedServer_ = std::make_unique<TTCServer>(errorHandler.get(), cursorCacheLimit, describeCacheLimit, switches);
    xaServer = ownedServer_.get();
    ownsServer = true;
    return xaServer;
}

// Ends the session on the server but keeps the object and the pointers; dropSession is the step
// that deletes them.
TTCStatus TTCXaServer::closeOwnSession(const char* function) {
    if (!ownsServer) {
        return TTCStatus::Ok;
    }
    TTCServer* session = xaServer;
    if (session == nullptr) {
        trace(function, "Error: Cannot find server handle");
        return TTCStatus::Error;
    }
    trace(function, "closing server handle: %p", static_cast<void*>(session));
    // The statement works on this session, so it goes while the session is still logged on.
    currentStmt.reset();
    TTCStatus status = session->logoff();
    if (failed(status)) {
        traceErrors(function);
        trace(function, "error ending session");
        // A failed logoff returns at once, without trying to detach.
        return status;
    }
    status = session->detach();
    if (failed(status)) {
        traceErrors(function);
        trace(function, "error detaching from server");
    }
    return status;
}

// The statement refers to the session and so goes before it. Resetting ownedServer_ does nothing
// for a lent session, which is left to its lender.
void TTCXaServer::dropSession() {
    currentStmt.reset();
    ownedServer_.reset();
    xaServer = nullptr;
    ownsServer = false;
}

// The registry.

bool registerXaConnection(std::unique_ptr<TTCXaServer> connection) {
    const CriticalSectionGuard guard(registryLock);
    // Running out of memory becomes a failed status instead of an exception. The connection was
    // passed by value, so on failure it is destroyed and the caller no longer has it.
    return succeeded(catchOutOfMemory([&] {
        registry().push_back(std::move(connection));
        return Status::Ok;
    }));
}

// The lock is released on return, so the pointer is good only until the pair's connection is taken
// out of the registry and destroyed.
TTCXaServer* findXaConnection(int rmid, std::thread::id thread) {
    const CriticalSectionGuard guard(registryLock);
    const auto found = positionOf(rmid, thread);
    return found == registry().end() ? nullptr : found->get();
}

std::unique_ptr<TTCXaServer> removeXaConnection(int rmid, std::thread::id thread) {
    const CriticalSectionGuard guard(registryLock);
    const auto found = positionOf(rmid, thread);
    if (found == registry().end()) {
        return nullptr;
    }
    // Ownership moves out before the slot is erased, so the connection's destructor runs in the
    // caller and not under registryLock.
    std::unique_ptr<TTCXaServer> removed = std::move(*found);
    registry().erase(found);
    releaseStorageWhenEmpty();
    return removed;
}

std::size_t xaConnectionCount() {
    const CriticalSectionGuard guard(registryLock);
    return registry().size();
}

TTCXaServer* findEnlistedXaConnection(std::thread::id thread, std::u16string_view dataSource) {
    const CriticalSectionGuard guard(registryLock);
    for (const auto& connection : registry()) {
        if (connection->ownerThread == thread && strEqualCi(connection->dataSource, dataSource)) {
            return connection.get();
        }
    }
    return nullptr;
}

TTCXaServer* findXaConnectionBySession(const TTCServer* session) {
    const CriticalSectionGuard guard(registryLock);
    for (const auto& connection : registry()) {
        // Without the null check, a null argument would match a connection that has no session.
        // Owned sessions are passed over because no ODBC connection lent them.
        if (session != nullptr && connection->xaServer == session && !connection->ownsServer) {
            return connection.get();
        }
    }
    return nullptr;
}

// Finds or makes the calling thread's connection, ends a session of its own, then stores the new
// pointer. It leaves enlistMode alone, so the caller has to bring the mode into line with the
// loan.
int setXaConnection(int rmid, TTCServer* server) {
    constexpr const char* function = "setXaConnection";
    const CriticalSectionGuard guard(registryLock);
    const auto found = positionOf(rmid, std::this_thread::get_id());
    TTCXaServer* connection = found == registry().end() ? nullptr : found->get();
    if (connection == nullptr) {
        auto made = std::make_unique<TTCXaServer>();
        if (!made->ready()) {
            return -1;
        }
        made->rmid = rmid;
        made->ownerThread = std::this_thread::get_id();
        // Taken before the unique_ptr is moved away. The object stays at its address on the heap
        // even when the vector grows.
        connection = made.get();
        if (failed(catchOutOfMemory([&] {
                registry().push_back(std::move(made));
                return Status::Ok;
            }))) {
            return -1;
        }
    } else {
        connection->trace(function, "rmid: %d conHandle: %p", rmid, static_cast<void*>(server));
        if (connection->ownsServer) {
            // The outcome does not matter, since dropSession below discards the session object
            // either way.
            ignoreOutcome(connection->closeOwnSession(function));
        }
    }
    connection->dropSession();
    connection->xaServer = server;
    connection->trace(function, "set server Handle: %p", static_cast<void*>(server));
    connection->trace(function, "rc = %d", 0);
    return 0;
}

bool takeBackLentSession(const TTCServer* session) {
    const CriticalSectionGuard guard(registryLock);
    for (const auto& connection : registry()) {
        if (session != nullptr && connection->xaServer == session && !connection->ownsServer) {
            // The statement is not touched here; closeXaStmt later finds no session and just
            // discards it.
            connection->xaServer = nullptr;
            // An active branch is remembered as LeftActive, and any other state goes back to
            // Deferred. Both still count as deferred, so mapCallFailure treats a line time-out as
            // before.
            if (connection->enlistMode == EnlistMode::Enlisted) {
                connection->enlistMode =
                    connection->xaState == XaBranchState::Active ? EnlistMode::LeftActive : EnlistMode::Deferred;
            }
            return true;
        }
    }
    return false;
}

// Does not hold registryLock while the session is closed, and must not be called with it held,
// since removeXaConnection takes it. The reference stays valid as long as the returned pointer
// lives; the result is null when the connection was not registered.
std::unique_ptr<TTCXaServer> processDeadXaConnection(TTCXaServer& connection) {
    constexpr const char* function = "processDeadXaConnection";
    connection.trace(function, "rmid: %d", connection.rmid);
    if (connection.ownsServer) {
        ignoreOutcome(connection.closeOwnSession(function));
    }
    return removeXaConnection(connection.rmid, connection.ownerThread);
}

} // namespace vantorel
