// An ODBC connection in an XA transaction: the open string that describes it to a transaction manager, and the loan
// of its session to the XA connection that the calling thread opened for the same data source.

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/xa/messages.h"
#include "oracle/xa/xa_connection.h"

#include "support/base/critical_section.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"

#include <array>
#include <charconv>

namespace vantorel {
namespace {

using Message = XaMessage;

constexpr std::size_t longestConvertedText = 512;
constexpr std::uint32_t wireOptimizationBits = 0x0F;

/// Serialises the loans and their return; always taken before the registry's lock.
constinit ZoCriticalSection enlistLock(ZoCriticalSectionRecursion::NonRecursive);

constexpr std::u16string_view defaultDataSource = u"DEFAULT";

template <typename Number>
void appendNumber(std::string& out, Number number) {
    std::array<char, 24> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), written.ptr);
}

/// The open string ends a value at "+", and "+ACC" ends the user name at "/": values that hold them cannot be
/// written, since the format has no escape for them.
bool fitsOpenString(std::u16string_view value, bool userName = false) {
    return value.find(u'+') == std::u16string_view::npos &&
           (!userName || value.find(u'/') == std::u16string_view::npos);
}

} // namespace

Status Or8Connection::appendAnsiText(std::string& out, std::u16string_view text) {
    std::array<char, longestConvertedText> buffer{};
    const ScopeExit wipe([&buffer] { ramWipe(buffer.data(), buffer.size()); });
    std::size_t written = 0;
    CharacterConverter* converter = characterConverter();
    if (converter == nullptr || failed(converter->wnUCS2ToAnsi(buffer, text, written, connData.applicationCodePage))) {
        return Status::Failed;
    }
    out.append(buffer.data(), std::min(written, buffer.size()));
    return Status::Ok;
}

Status Or8Connection::buildXaOpenString(XaOpenInfo& info) {
    std::string text = "ORACLE_XA";
    const ScopeExit wipe([&text] { ramWipe(text.data(), text.size()); });
    const TnsConnectSettings& address = connData.connect;
    if (address.host.empty() || address.port.empty()) {
        return fail(Error::General, Message::NoOpenString);
    }

    ZoMemoryBuffer user;
    ZoMemoryBuffer password;
    RETURN_IF_FAILED(getUserName(user));
    RETURN_IF_FAILED(getPassword(password));
    const std::u16string_view dataSource =
        session.dataSourceName.empty() ? std::u16string_view(u"Default") : std::u16string_view(session.dataSourceName);
    if (!fitsOpenString(address.host) || !fitsOpenString(address.port) || !fitsOpenString(address.sid) ||
        !fitsOpenString(address.serviceName) || !fitsOpenString(user.text(), true) ||
        !fitsOpenString(password.text()) || !fitsOpenString(dataSource)) {
        return fail(Error::General, Message::NoOpenString);
    }

    const auto appendValue = [this, &text](std::string_view key, std::u16string_view value) {
        text += key;
        return appendAnsiText(text, value);
    };
    RETURN_IF_FAILED(appendValue("+HostName=", address.host));
    RETURN_IF_FAILED(appendValue("+PortNumber=", address.port));
    if (!address.sid.empty()) {
        RETURN_IF_FAILED(appendValue("+Sid=", address.sid));
    }
    // The password goes in the clear: it is the format that transaction managers store and pass back.
    RETURN_IF_FAILED(appendValue("+ACC=P/", user.text()));
    RETURN_IF_FAILED(appendValue("/", password.text()));
    user.setEmpty();
    password.setEmpty();
    text += "+SesTM=0+AppCodePage=";
    appendNumber(text, connData.applicationCodePage);
    text += "+CCL=";
    appendNumber(text, ora.cachedCursorLimit);
    text += "+CDL=";
    appendNumber(text, ora.cachedDescLimit);
    text += "+WPO=";
    appendNumber(text, static_cast<std::uint32_t>(ora.wireProtocolOptimizations) & wireOptimizationBits);
    if (!address.serviceName.empty()) {
        RETURN_IF_FAILED(appendValue("+ServiceName=", address.serviceName));
    }
    text += "+K=1";
    RETURN_IF_FAILED(appendValue("+DataSource=", dataSource));
    text += "+RCCE=";
    appendNumber(text, options.reportCodePageConversionErrors);
    if (connData.wireProtocolVersion != WireProtocolVersion::Level11) {
        text += "+WPV=";
        appendNumber(text, static_cast<std::int32_t>(connData.wireProtocolVersion));
    }
    RETURN_IF_FAILED(info.openString.initialize(std::string_view(text)));
    info.driverFileName = getDriverFileName();
    return Status::Ok;
}

Status Or8Connection::enlistInXa() {
    constexpr const char* function = "enlistInXa";
    savedAutoCommitOption = autoCommitOption;
    autoCommitOption = 0;
    // A failed enlistment leaves the connection committing as before.
    bool enlisted = false;
    const ScopeExit restore([this, &enlisted] {
        if (!enlisted) {
            autoCommitOption = savedAutoCommitOption;
        }
    });
    const std::u16string_view dataSource =
        session.dataSourceName.empty() ? defaultDataSource : std::u16string_view(session.dataSourceName);
    TTCXaServer* xa = findEnlistedXaConnection(std::this_thread::get_id(), dataSource);
    if (xa == nullptr || !session_) {
        return fail(Error::General, Message::NoOpenString);
    }
    xa->trace(function, "entry");

    const CriticalSectionGuard guard(enlistLock);
    if (setXaConnection(xa->rmid, session_.get()) != 0) {
        xa->traceErrors(function);
        xa->trace(function, "Error associating ODBC connection with XA transaction");
        xa->trace(function, "rc = %d", 1);
        return fail(Error::General, Message::SessionNotLent);
    }
    xa->enlistMode = EnlistMode::Enlisted;
    // Without a delayed start there is nothing to send: the session is only lent.
    if (xa->startDelayed) {
        xa->trace(function, "force issue of xa_start");
        const XID delayed = xa->savedXid;
        const XaCode started = xa->start(delayed, xa->tmFlags);
        if (started != XaCode::Ok) {
            xa->traceErrors(function);
            ignoreOutcome(takeBackLentSession(session_.get()));
            xa->enlistMode = EnlistMode::Deferred;
            xa->trace(function, "rc = %d", 1);
            return fail(Error::General, Message::BranchNotStarted);
        }
    }
    enlisted = true;
    xaEnlisted = true;
    xa->trace(function, "rc = %d", 0);
    return Status::Ok;
}

Status Or8Connection::unEnlistInXa() {
    constexpr const char* function = "unEnlistInXa";
    if (!xaEnlisted) {
        return Status::Ok;
    }
    xaEnlisted = false;
    autoCommitOption = savedAutoCommitOption;
    const CriticalSectionGuard guard(enlistLock);
    if (!session_) {
        return Status::Ok;
    }
    if (TTCXaServer* xa = findXaConnectionBySession(session_.get()); xa != nullptr) {
        xa->trace(function, "entry");
        if (xa->xaState == XaBranchState::Active) {
            xa->trace(function, "Active transaction");
        }
        // The registry finds the loan by the session itself, whichever thread gives it back.
        ignoreOutcome(takeBackLentSession(session_.get()));
        xa->trace(function, "rc = %d", 0);
    }
    // The branch's end switched the server's autocommit on; the connection's own transactions need it off.
    if (session_->connected && !session.dead && checkTtcResult(session_->setAutoCommit(0)) != 0) {
        return fail(Error::General, Message::SessionNotTakenBack);
    }
    return Status::Ok;
}

void Or8Connection::takeSessionBackFromXa() {
    if (!session_) {
        return;
    }
    const CriticalSectionGuard guard(enlistLock);
    ignoreOutcome(takeBackLentSession(session_.get()));
    if (xaEnlisted) {
        xaEnlisted = false;
        autoCommitOption = savedAutoCommitOption;
    }
}

} // namespace vantorel
