// The session as the application shapes it: SET statements, connection attributes, information values, the user
// name and transactions.

#include "framework/connect/messages.h"
#include "framework/connection/option_lists.h"
#include "framework/statement/statement.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/codepage/icu_converter.h"
#include "support/errors/module.h"
#include "tds/connection/capabilities.h"
#include "tds/connection/catalog_name.h"
#include "tds/connection/connection.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

/// The request types of a transaction-manager message.
enum class TransactionRequest : std::uint16_t { Begin = 5, Commit = 7, Rollback = 8 };

/// The isolation levels as the transaction manager numbers them.
enum class ManagerIsolation : std::uint8_t {
    // endTransaction asks for this one through level 0, so that the next transaction keeps the
    // isolation in force.
    Unchanged = 0,
    ReadUncommitted = 1,
    ReadCommitted = 2,
    RepeatableRead = 3,
    Serializable = 4,
    Snapshot = 5,
};

constexpr std::u16string_view userNameUnknown = u"Unable to select User Name from server";
// 128 characters, the longest name the server allows, and the terminating NUL.
constexpr std::size_t userNameCapacity = 129;
// In a TDS collation the first 20 bits are the locale, so the flags start at the upper half of
// byte 2, and their lowest bit is "ignore case".
constexpr std::byte ignoreCaseBit{0x10};
constexpr std::size_t ignoreCaseByte = 2;

/// The level that leaves the isolation of the server's session as it is.
constexpr SQLUINTEGER unchangedLevel = 0;

// Gives nothing for a level the transaction manager has no code for. The flag only changes which
// code SQL_TXN_SERIALIZABLE gets, not whether there is one, so a mere validity test may pass
// either value.
std::optional<ManagerIsolation> managerIsolation(SQLUINTEGER level, bool snapshotSerializable) {
    switch (level) {
    case unchangedLevel:
        return ManagerIsolation::Unchanged;
    case SQL_TXN_READ_UNCOMMITTED:
        return ManagerIsolation::ReadUncommitted;
    case SQL_TXN_READ_COMMITTED:
        return ManagerIsolation::ReadCommitted;
    case SQL_TXN_REPEATABLE_READ:
        return ManagerIsolation::RepeatableRead;
    case SQL_TXN_SERIALIZABLE:
        return snapshotSerializable ? ManagerIsolation::Snapshot : ManagerIsolation::Serializable;
    case isolationSnapshot:
        return ManagerIsolation::Snapshot;
    default:
        return std::nullopt;
    }
}

// Empty for isolationSnapshot as well as for unknown levels; setIsolationLevel turns snapshot away
// before it asks for the text.
std::u16string_view isolationLevelText(SQLUINTEGER level) {
    switch (level) {
    case SQL_TXN_READ_UNCOMMITTED:
        return u"READ UNCOMMITTED";
    case SQL_TXN_READ_COMMITTED:
        return u"READ COMMITTED";
    case SQL_TXN_REPEATABLE_READ:
        return u"REPEATABLE READ";
    case SQL_TXN_SERIALIZABLE:
        return u"SERIALIZABLE";
    default:
        return {};
    }
}

/// An unknown level is an error for SQLSetConnectAttr, which the application called for it; for anything else, a
/// warning.
Status refuseIsolationLevel() {
    // The running ODBC function is known only through the current error list. Without such a list
    // the cast gives null and the level is merely warned about, with Status::Ok, so a caller must
    // not take Ok as proof that the level was set.
    const ZoErrorList* const list = ZoErrorKeeper::currentList();
    const auto* const errors = dynamic_cast<const BaseErrorList*>(list);
    if (errors != nullptr &&
        (errors->function() == SQL_API_SQLSETCONNECTATTR || errors->function() == SQL_API_SQLSETCONNECTOPTION)) {
        return fail(Error::InvalidAttributeValue);
    }
    warn(Error::SetConnectAttrFailed);
    return Status::Ok;
}

// Folds A to Z only; names that differ in the case of other letters count as different. The sizes
// are compared first because std::equal reads as many units from right as left has.
bool equalIgnoringCase(std::u16string_view left, std::u16string_view right) {
    const auto lower = [](char16_t unit) {
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
    };
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                     [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

constexpr std::u16string_view onOff(bool on) {
    return on ? u"ON" : u"OFF";
}

} // namespace

// Session SET statements.

Status SswpConnection::setQuotedIdentifier(bool on) {
    return runInternalSql(u"SET QUOTED_IDENTIFIER " + std::u16string(onOff(on)), /*closeAfter=*/true);
}

// Sends the settings as one batch. CONCAT_NULL_YIELDS_NULL is added only up to major version 11
// and not on Azure: version 10 gets four SET statements, version 12 gets three.
Status SswpConnection::setAnsiDefaults(bool on) {
    constexpr std::uint8_t lastVersionWithConcatSetting = 11;
    const std::u16string x(onOff(on));
    std::u16string text = u"SET ANSI_NULLS " + x + u" SET ANSI_PADDING " + x + u" SET ANSI_WARNINGS " + x;
    if (server.majorVersion <= lastVersionWithConcatSetting && engineEdition != engineEditionAzure) {
        text += u" SET CONCAT_NULL_YIELDS_NULL " + x;
    }
    return runInternalSql(text, /*closeAfter=*/true);
}

// Attributes.

bool SswpConnection::comesFromConnectionString(std::u16string_view shortKeyword, std::u16string_view longKeyword) {
    // Lets the setters below give the connection string precedence over an attribute. A value from
    // another source does not count, nor does a failed lookup, and without a parser the answer is
    // false, so the attribute then takes effect.
    if (attributeParser == nullptr) {
        return false;
    }
    const PrivateErrorList ignored;
    OptionValue value;
    return succeeded(lookupOption(attributeParser, {shortKeyword, longKeyword, std::nullopt}, value)) &&
           value.source == OptionSource::ConnectionString;
}

// These four shape the logon or the conversion set up with it, so they are refused once connected;
// the framework decides about the others.
bool SswpConnection::isConnectAttrSettable(bool connected, SQLINTEGER attribute) const {
    switch (static_cast<SswpAttribute>(attribute)) {
    case SswpAttribute::AuthenticationMethod:
    case SswpAttribute::EncryptionMethod:
    case SswpAttribute::ValidateServerCertificate:
    case SswpAttribute::ReportCodepageConversionErrors:
        return !connected;
    default:
        return BaseConnection::isConnectAttrSettable(connected, attribute);
    }
}

// Handles the standard ODBC attributes and passes the rest to setOwnConnectAttr. Where the server
// has to be told, that happens first and the framework records the value afterwards, so a failed
// request leaves the record at the old value.
Status SswpConnection::setDriverConnectAttr(SQLINTEGER attribute, const AttributeValue& value) {
    const SQLUINTEGER number = value.integer32();
    switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
        // Only switching asynchronous execution off is accepted, which changes nothing for a
        // driver that runs synchronously.
        return number == SQL_ASYNC_ENABLE_OFF ? BaseConnection::setDriverConnectAttr(attribute, value)
                                              : fail(Error::NotImplemented);
    case SQL_ATTR_AUTOCOMMIT:
        RETURN_IF_FAILED(setAutocommit(number != SQL_AUTOCOMMIT_OFF));
        return BaseConnection::setDriverConnectAttr(attribute, value);
    case SQL_ATTR_TXN_ISOLATION:
        return changeIsolationLevel(value);
    case SQL_ATTR_CURRENT_CATALOG:
        return setCurrentCatalog(value.text());
    case SQL_ATTR_PACKET_SIZE: {
        OptionValue configured;
        RETURN_IF_FAILED(lookupOption(attributeParser, {u"PS", u"PacketSize", std::nullopt}, configured));
        // A packet size found among the options wins over the attribute, whatever source it came
        // from; sswp.packetSize is not touched then.
        if (configured.found()) {
            warn(Error::OptionValueChanged);
            return Status::Failed;
        }
        sswp.packetSize = number;
        // In the options 0 leaves the size to the server, but as an attribute it is replaced by
        // 65535, with a warning.
        if (number == 0) {
            sswp.packetSize = SswpOptions::largestPacketSize;
            warn(Error::OptionValueChanged);
        }
        return BaseConnection::setDriverConnectAttr(attribute, value);
    }
    default:
        return setOwnConnectAttr(attribute, value);
    }
}

// For attributes that also exist as a connection string keyword, the string wins: the call still
// returns Ok, but the value is dropped without a warning. Session settings reach the server before
// their flag changes, so the flags tell what the server last accepted.
Status SswpConnection::setOwnConnectAttr(SQLINTEGER attribute, const AttributeValue& value) {
    const SQLUINTEGER number = value.integer32();
    switch (static_cast<SswpAttribute>(attribute)) {
    case SswpAttribute::AuthenticationMethod:
        if (!comesFromConnectionString(u"AM", u"AuthenticationMethod")) {
            const auto method = static_cast<AuthenticationMethod>(number);
            // A method that is not one of these three is stored as Password instead of failing the
            // call; 7, for example, ends up as 1.
            const bool known = method == AuthenticationMethod::Kerberos || method == AuthenticationMethod::Ntlm ||
                               method == AuthenticationMethod::NtlmV2;
            sswp.authenticationMethod = known ? method : AuthenticationMethod::Password;
        }
        return Status::Ok;
    case SswpAttribute::PreserveCursors:
        preserveCursors = number != 0;
        return Status::Ok;
    case SswpAttribute::QuotedIdentifiers:
        // Compared as truth values, so setting 5 while the option is already on costs no round
        // trip.
        if ((number != 0) != sswp.quotedIdentifiers) {
            RETURN_IF_FAILED(setQuotedIdentifier(number != 0));
            sswp.quotedIdentifiers = number != 0;
        }
        return Status::Ok;
    case SswpAttribute::AnsiDefaults:
        if ((number != 0) != sswp.ansiNpw) {
            RETURN_IF_FAILED(setAnsiDefaults(number != 0));
            sswp.ansiNpw = number != 0;
        }
        return Status::Ok;
    case SswpAttribute::AutoTranslate:
        if (!comesFromConnectionString(u"CPO", u"CodePageOverride")) {
            sswp.codePage = number == 0 ? CodePageChoice::NoTranslation : CodePageChoice::ServerCodePage;
            // The engine and the packet layer read their own copies of the options, so the new
            // code page has to be carried over to them here.
            applyEngineOptions(*this, sswp, engineOptions, settings);
        }
        return Status::Ok;
    case SswpAttribute::FixedOn:
        // The behaviour cannot be switched off: another value draws a warning, nothing is stored
        // and the call succeeds.
        if (number != 1) {
            warn(Error::OptionValueChanged);
        }
        return Status::Ok;
    case SswpAttribute::EncryptionMethod: {
        constexpr SQLUINTEGER methodBits = 16;
        // encryptionMethods holds one bit per method number: method 6 is accepted when bit 6,
        // 0x40, is set. 0 needs no bit, and numbers from 16 on are refused before the shift. The
        // test comes before the look at the connection string, so an unsupported number fails even
        // where the string would have won.
        if (number != 0 && (number >= methodBits || (driver.encryptionMethods >> number & 1U) == 0)) {
            return fail(Error::General, ConnectMessage::UnsupportedEncryptionMethod,
                        formatSupportedValueList(driver.encryptionMethods));
        }
        if (!comesFromConnectionString(u"EM", u"EncryptionMethod")) {
            options.security.encryptionMethod = static_cast<EncryptionMethod>(number);
        }
        return Status::Ok;
    }
    case SswpAttribute::FixedOff:
        if (number != 0) {
            warn(Error::OptionValueChanged);
        }
        return Status::Ok;
    case SswpAttribute::IsolationLevel:
        // This way of setting the level needs TDS 7.2; SQL_ATTR_TXN_ISOLATION has no such
        // condition and falls back to SET text on older servers.
        if (!settings.isTds72OrLater()) {
            return fail(Error::NotImplemented);
        }
        return changeIsolationLevel(value);
    case SswpAttribute::ValidateServerCertificate:
        if (!comesFromConnectionString(u"VSC", u"ValidateServerCertificate")) {
            options.security.validateServerCertificate = number != 0 ? 1 : 0;
        }
        return Status::Ok;
    case SswpAttribute::ReportCodepageConversionErrors:
        if (!comesFromConnectionString(u"RCCE", u"ReportCodepageConversionErrors")) {
            const auto mode = number != 0 ? ReportCodePageErrors::Warn : ReportCodePageErrors::Ignore;
            options.reportCodePageConversionErrors = static_cast<std::uint16_t>(mode);
        }
        return Status::Ok;
    default:
        return BaseConnection::setDriverConnectAttr(attribute, value);
    }
}

// Answers from the connection's own state where it can; of the attributes handled here only Ping
// runs a statement on the server.
Status SswpConnection::getDriverConnectAttr(SQLINTEGER attribute, const BaseOutString& out) {
    const auto answer = [&out](SQLUINTEGER number) {
        out.setFixed(number);
        return Status::Ok;
    };
    switch (attribute) {
    case SQL_ATTR_TXN_ISOLATION:
        return answer(isolationLevel);
    case SQL_ATTR_CURRENT_CATALOG:
        out.setTextBytesW(server.currentDatabase);
        return Status::Ok;
    default:
        break;
    }
    switch (static_cast<SswpAttribute>(attribute)) {
    case SswpAttribute::ConnectionDead:
        // 1 means dead. A missing socket or transport counts as dead too, so the question may be
        // asked before a connect.
        return answer(!socket_ || socket_->transport() == nullptr || !socket_->transport()->connected() ? 1 : 0);
    case SswpAttribute::QuotedIdentifiers:
        return answer(sswp.quotedIdentifiers ? 1 : 0);
    case SswpAttribute::AnsiDefaults:
        return answer(sswp.ansiNpw ? 1 : 0);
    case SswpAttribute::Ping: {
        const PrivateErrorList ignored;
        // The outcome is the answer, not the status: a failed round trip gives 1 and the call
        // itself still returns Ok.
        const bool pingFailed = failed(runInternalSql(u"SELECT 1", /*closeAfter=*/true));
        return answer(pingFailed ? 1 : 0);
    }
    case SswpAttribute::Reserved:
        return answer(0);
    default:
        return BaseConnection::getDriverConnectAttr(attribute, out);
    }
}

Status SswpConnection::setCurrentCatalog(std::u16string_view name) {
    // Naming the current database again succeeds at once, even while a cursor is open, because
    // nothing is sent.
    if (equalIgnoringCase(name, server.currentDatabase)) {
        return Status::Ok;
    }
    bool resultOpen = false;
    // The callback always returns Ok and gathers its finding in resultOpen, so the status of the
    // walk says nothing. Members that are not a BaseStatement have no cursor state and are passed
    // over.
    ignoreOutcome(forEachStatement([&resultOpen](ConnectionStatement& member) {
        const auto* const statement = dynamic_cast<const BaseStatement*>(&member);
        resultOpen = resultOpen || (statement != nullptr && statement->state() == StatementState::CursorOpen);
        return Status::Ok;
    }));
    if (resultOpen) {
        return fail(Error::InvalidCursorState);
    }
    return runInternalSql(u"USE " + quoteCatalogName(name), /*closeAfter=*/true);
}

// Transactions.

Status SswpConnection::changeIsolationLevel(const AttributeValue& value) {
    const SQLUINTEGER level = value.integer32();
    // An unknown level leaves the session's level, and the framework's record of it, as they were.
    if (level == 0 || !managerIsolation(level, false)) {
        return refuseIsolationLevel();
    }
    RETURN_IF_FAILED(setIsolationLevel(level));
    return BaseConnection::setDriverConnectAttr(SQL_ATTR_TXN_ISOLATION, value);
}

// Under TDS 7.2 a request goes out only if the transaction state does not fit the mode: switching
// on with a transaction open commits it, switching off with none open begins one. In the other two
// cases there is nothing to do.
Status SswpConnection::setAutocommit(bool on) {
    const bool transactionOpen = server.transactionDescriptor != 0;
    if (!settings.isTds72OrLater() || sswp.useLegacyTransactionManager) {
        // The @@TRANCOUNT test keeps COMMIT from raising an error when no transaction is open.
        // With IMPLICIT_TRANSACTIONS ON the server itself begins the transaction at the next
        // statement that needs one.
        return runInternalSql(on ? u"IF @@TRANCOUNT > 0 COMMIT TRAN SET IMPLICIT_TRANSACTIONS OFF"
                                 : u"SET IMPLICIT_TRANSACTIONS ON",
                              /*closeAfter=*/true);
    }
    if (on == transactionOpen) {
        // Two bytes of request type, low byte first, and two zeros: 05 00 00 00 begins with the
        // isolation unchanged and no name, 07 00 00 00 commits without a name and without
        // beginning another.
        std::array<std::byte, 4> request{};
        storeLittleEndian<std::uint16_t>(
            request.data(), static_cast<std::uint16_t>(on ? TransactionRequest::Commit : TransactionRequest::Begin));
        return sendTransactionManagerRequest(request);
    }
    return Status::Ok;
}

// Uses SET text when no transaction is open or the transaction manager is not in use. With one
// open under TDS 7.2, the open transaction is committed and the next one begun at the new level,
// so the application's pending work becomes permanent. isolationLevel changes only after the
// server has accepted.
Status SswpConnection::setIsolationLevel(SQLUINTEGER level) {
    const bool transactionOpen = server.transactionDescriptor != 0;
    if (!settings.isTds72OrLater() || !transactionOpen || sswp.useLegacyTransactionManager) {
        // The text path has no wording for snapshot, so that level can be set only while a
        // transaction-manager transaction is open.
        if (level == isolationSnapshot) {
            return fail(Error::NotImplemented);
        }
        const std::u16string_view text = isolationLevelText(level);
        if (text.empty()) {
            return refuseIsolationLevel();
        }
        RETURN_IF_FAILED(
            runInternalSql(u"SET TRANSACTION ISOLATION LEVEL " + std::u16string(text), /*closeAfter=*/true));
    } else {
        RETURN_IF_FAILED(sendTransactionRequest(/*commit=*/true, level));
    }
    isolationLevel = level;
    return Status::Ok;
}

// Ends the open transaction and begins the next in the same request, so that a connection in
// manual-commit mode is not left without one. Used both for a real commit or rollback and for
// changing the isolation level.
Status SswpConnection::sendTransactionRequest(bool commit, SQLUINTEGER isolation) {
    // Results are closed before the transaction ends, unless cursors are to survive it. Only the
    // application's statements are touched, not the driver's internal ones, and the first failure
    // stops the request from being sent.
    if (!preserveCursors) {
        RETURN_IF_FAILED(forEachStatement([](ConnectionStatement& member) {
            auto* const statement = dynamic_cast<BaseStatement*>(&member);
            return statement != nullptr && statement->isApplicationHandle() ? statement->closeResults() : Status::Ok;
        }));
    }
    const std::optional<ManagerIsolation> code = managerIsolation(isolation, engineOptions.snapshotSerializable);
    if (!code) {
        return refuseIsolationLevel();
    }
    std::array<std::byte, 6> request{};
    std::size_t length = 4;
    // A commit that goes on at snapshot level is 07 00 00 01 05 00; a rollback that keeps the
    // level is 08 00 00 01 00 00. Without an open transaction only the four bytes 05 00 00 00 go
    // out.
    if (server.transactionDescriptor != 0) {
        storeLittleEndian<std::uint16_t>(
            request.data(),
            static_cast<std::uint16_t>(commit ? TransactionRequest::Commit : TransactionRequest::Rollback));
        request[2] = std::byte{0}; // no transaction name
        request[3] = std::byte{1}; // begin the next one
        request[4] = static_cast<std::byte>(*code);
        request[5] = std::byte{0}; // no name for it
        length = request.size();
    } else {
        storeLittleEndian<std::uint16_t>(request.data(), static_cast<std::uint16_t>(TransactionRequest::Begin));
    }
    return sendTransactionManagerRequest(ByteView(request).first(length));
}

// Runs one request on the internal statement: the packet type is set first, then the body goes
// into the connection's writer, then it is sent and the whole reply is read. Callers pass the
// complete body, request type included.
Status SswpConnection::sendTransactionManagerRequest(ByteView request) {
    InternalUse use(*this);
    TdsEngineStatement* statement = nullptr;
    RETURN_IF_FAILED(use.acquire(statement));
    RETURN_IF_FAILED(statement->startRequest(TdsPacketType::TransactionManager));
    RETURN_IF_FAILED(writer_.appendBytes(request));
    RETURN_IF_FAILED(statement->sendRequest());
    RETURN_IF_FAILED(statement->processResults());
    // Reading the reply can succeed although the reply carries a server error, so the flag is
    // tested separately.
    if (statement->reply.errorSeen) {
        return Status::Failed;
    }
    return closeInternalStatement(/*drop=*/false);
}

Status SswpConnection::endTransaction(TransactionEnd end) {
    const bool commit = end == TransactionEnd::Commit;
    if (settings.isTds72OrLater() && !sswp.useLegacyTransactionManager) {
        // Level 0 becomes ManagerIsolation::Unchanged, so the next transaction starts with the
        // session's present isolation.
        return sendTransactionRequest(commit, 0);
    }
    // As in setAutocommit, the @@TRANCOUNT test makes ending a transaction that was never begun a
    // successful no-op.
    return runInternalSql(commit ? u"IF @@TRANCOUNT > 0 COMMIT TRAN" : u"IF @@TRANCOUNT > 0 ROLLBACK TRAN",
                          /*closeAfter=*/true);
}

// Information values.

Status SswpConnection::getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) {
    const bool scrollable = sswp.scrollableCursors();
    switch (type) {
    case SQL_DRIVER_VER:
        value = InfoValue::ofText(getFileVersionStringW());
        return Status::Ok;
    case SQL_SERVER_NAME:
        value = InfoValue::ofText(sswp.host);
        return Status::Ok;
    case SQL_DATABASE_NAME:
        value = InfoValue::ofText(server.currentDatabase);
        return Status::Ok;
    case SQL_DBMS_NAME: {
        // Servers pad the program name of LOGINACK with NULs.
        const std::u16string_view name = server.programName;
        // Without a NUL, find gives npos and substr keeps the whole name.
        value = InfoValue::ofText(name.substr(0, name.find(u'\0')));
        return Status::Ok;
    }
    case SQL_DBMS_VER:
        value = InfoValue::ofText(server.dbmsVersion);
        return Status::Ok;
    case SQL_CONCAT_NULL_BEHAVIOR:
        // Follows the same flag as setAnsiDefaults, which also decides whether NULL concatenated
        // with text gives NULL.
        value = InfoValue::ofSmallInt(sswp.ansiNpw ? SQL_CB_NULL : SQL_CB_NON_NULL);
        return Status::Ok;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        // The flag that decides in sendTransactionRequest whether results are closed, so the
        // answer and the behaviour change together.
        value = InfoValue::ofSmallInt(preserveCursors ? SQL_CB_PRESERVE : SQL_CB_CLOSE);
        return Status::Ok;
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE:
        // With a third collation byte of 0xD0 the bit 0x10 is set and the answer is SQL_IC_MIXED;
        // with 0xC0 it is clear and names are case-sensitive.
        value = InfoValue::ofSmallInt(
            (server.collation[ignoreCaseByte] & ignoreCaseBit) != std::byte{0} ? SQL_IC_MIXED : SQL_IC_SENSITIVE);
        return Status::Ok;
    case SQL_IDENTIFIER_QUOTE_CHAR:
        // In ODBC a blank means that quoted identifiers are not supported.
        value = InfoValue::ofText(sswp.quotedIdentifiers ? u"\"" : u" ");
        return Status::Ok;
    case SQL_USER_NAME:
        return answerUserName(value);
    case SQL_NEED_LONG_DATA_LEN:
        value = InfoValue::ofText(sswp.needLongDataLength ? u"Y" : u"N");
        return Status::Ok;
    case SQL_SCROLL_OPTIONS:
        // The framework keeps a static cursor on the client when the server's cursors are not in use.
        value = InfoValue::ofInteger(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC |
                                     (scrollable ? SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC : 0));
        return Status::Ok;
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
        // 0 tells the application that this cursor type offers no operations.
        value = InfoValue::ofInteger(scrollable ? serverCursorAttributes1() : 0);
        return Status::Ok;
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
        value = InfoValue::ofInteger(scrollable ? serverCursorAttributes2() : 0);
        return Status::Ok;
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        // Without the server's cursors the framework keeps a static cursor on the client.
        value = InfoValue::ofInteger(scrollable ? serverCursorAttributes1() : 0);
        return Status::Ok;
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
        value = InfoValue::ofInteger(scrollable ? staticServerCursorAttributes2() : 0);
        return Status::Ok;
    default:
        // A type not handled here is no error: value stays as the caller passed it.
        return Status::Ok;
    }
}

// With caching on, the first call asks the server and keeps the name encrypted; later calls
// decrypt it. If the query fails nothing is cached, and the next call asks again.
Status SswpConnection::answerUserName(InfoValue& value) {
    std::u16string name;
    // Declared after name, so it runs before name is destroyed, on the failing returns too. It
    // captures by reference because the text is filled in later.
    const ScopeExit wipe([&name] { ramWipe(name.data(), name.size() * sizeof(char16_t)); });
    if (!sswp.cacheUserName) {
        RETURN_IF_FAILED(queryUserName(name));
    } else if (!cachedUserName_.empty()) {
        ZoMemoryBuffer clear;
        RETURN_IF_FAILED(decryptCredential(clear, cachedUserName_));
        name = clear.text();
    } else {
        RETURN_IF_FAILED(queryUserName(name));
        RETURN_IF_FAILED(encryptCredential(cachedUserName_, name));
    }
    value = InfoValue::ofText(name);
    return Status::Ok;
}

// The internal statement stays reserved by use from the query until its value has been read, and
// the query leaves its result open for readSingleValue.
Status SswpConnection::queryUserName(std::u16string& name) {
    InternalUse use(*this);
    RETURN_IF_FAILED(runInternalSql(u"SELECT USER_NAME()", /*closeAfter=*/false));
    // Stays as the answer when the server returns NULL.
    name = userNameUnknown;
    return readSingleValue([&name](BaseStatement& statement) {
        // The name is read as UTF-16 whatever the application's wide characters are; the connection's own settings,
        // and so its other statements, are left alone.
        const BaseStatement::Utf16Scope asUtf16(statement);
        std::array<char16_t, userNameCapacity> buffer{};
        const ScopeExit wipe([&buffer] { ramWipe(buffer.data(), sizeof buffer); });
        SQLLEN length = 0;
        BaseOutString out(buffer.data(), sizeof buffer, &length, nullptr, sizeof(char16_t));
        RETURN_IF_FAILED(statement.getColumnData(1, SQL_C_WCHAR, out));
        // SQL_NULL_DATA is negative, so it has to be tested before the clamp below, which would
        // turn it into an empty name.
        if (length != SQL_NULL_DATA) {
            // length counts bytes and may exceed the buffer when the value was cut, so it is held
            // between 0 and 256, the buffer without its terminator, before it is halved: 6 bytes
            // give the 3 units of "dbo", 300 bytes give 128 units.
            const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLLEN>(length, 0)),
                                                            sizeof buffer - sizeof(char16_t)) /
                                      sizeof(char16_t);
            name.assign(buffer.data(), units);
        }
        return Status::Ok;
    });
}

} // namespace vantorel
