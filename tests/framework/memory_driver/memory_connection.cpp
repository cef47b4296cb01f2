/*
 * Plays a database server for connection tests, with files in one directory as the only contact to
 * the outside. The framework gets at it through driverTraits, whose factory makes a
 * MemoryConnection; the constructor then declares what the driver can do. readConnectOptionsW has
 * to run before connectSession, since it sets the host name that selects the server's ".down" file
 * and starts each event line. Later calls that need the server go through checkServer, which turns
 * a missing server into a dead session.
 */
#include "tests/framework/memory_driver/memory_connection.h"

#include "framework/bulk/generic_load.h"
#include "framework/sqltext/escape_arguments.h"
#include "framework/sqltext/escape_kinds.h"
#include "tests/framework/memory_driver/memory_catalog.h"

#include <cstdlib>
#include <fstream>

namespace vantorel {
namespace test {
namespace {

// This array and the next two run in parallel: index 0 is the host, index 1 the port. The getters
// below return spans over them.
constexpr std::u16string_view hostKeywords[] = {u"HostName", u"*PortNumber"};
constexpr std::u16string_view shortHostKeywords[] = {u"HOST", u"PORT"};
constexpr std::u16string_view hostDefaults[] = {u"", u""};

constexpr std::int32_t hostLabel = 20200;
constexpr std::int32_t userLabel = 20201;

// The host belongs to browse level 1, the user to level 2 together with the password prompt set in
// the constructor.
constexpr ConnectOptionInfo connectOptions[] = {
    {.longKeyword = u"HostName", .id = hostLabel, .maxLength = 100, .shortKeyword = u"HOST", .browseLevel = 1},
    {.longKeyword = u"LogonID", .id = userLabel, .maxLength = 100, .shortKeyword = u"UID", .browseLevel = 2},
};

constexpr std::uint32_t scrolling = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE;

// The driverInfo entries have no fixed value and are answered by getDriverInfoValue. A further one
// needs its own branch there, or it gets the host name.
constexpr InfoEntry infoEntries[] = {
    driverInfo(SQL_SERVER_NAME),
    textInfo(SQL_DBMS_VER, u"01.00.0000"),
    driverInfo(SQL_CURSOR_COMMIT_BEHAVIOR),
    integerInfo(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
    textInfo(SQL_IDENTIFIER_QUOTE_CHAR, u"\""),
    smallIntInfo(SQL_MAX_COLUMN_NAME_LEN, 30),
    smallIntInfo(SQL_MAX_SCHEMA_NAME_LEN, 30),
    smallIntInfo(SQL_MAX_PROCEDURE_NAME_LEN, 30),
    smallIntInfo(SQL_MAX_CATALOG_NAME_LEN, 30),
    smallIntInfo(SQL_MAX_TABLE_NAME_LEN, 30),
    integerInfo(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_KEYSET_DRIVEN),
    integerInfo(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE),
    driverInfo(SQL_GETDATA_EXTENSIONS),
    integerInfo(SQL_KEYSET_CURSOR_ATTRIBUTES1, scrolling),
    integerInfo(SQL_ASYNC_MODE, SQL_AM_STATEMENT),
};
// Stops the build if an entry is added out of order.
static_assert(isSortedByInfoType(infoEntries));

/// Hosts, users and events are ASCII.
std::string narrow(std::u16string_view text) {
    // Cuts each UTF-16 unit down to one char, which keeps the text intact only for ASCII.
    return {text.begin(), text.end()};
}

// Without MEMORY_SERVERS the path is empty and no file opens: each server then counts as up and
// events are dropped.
std::string serverFile(const std::string& name) {
    const char* directory = std::getenv("MEMORY_SERVERS");
    return directory != nullptr ? directory + ("/" + name) : "";
}

std::unique_ptr<BaseConnection> createConnection(BaseEnv& environment) {
    return std::make_unique<MemoryConnection>(environment);
}

} // namespace

MemoryConnection::MemoryConnection(BaseEnv& environment) : BaseConnection(environment) {
    driver.defaultThreadCapability = ThreadCapability::PerConnection;
    driver.connectOptions = connectOptions;
    driver.passwordPrompt = {.asked = true, .required = true, .browseLevel = 2};
    // Puts the driver's own entries in front of the framework's base table.
    driver.infoTable = {infoEntries, &baseInfoTable};
    driver.quoteChars = {u'\'', u'"', 0};
    driver.maxima.maxLength = 0;
    driver.supportsLoginTimeout = true;
    driver.supportsQueryTimeout = true;
    driver.supportsFailover = true;
    driver.supportsCursorSensitivity = true;
    driver.supportsEncodingAttributes = true;
    driver.emulatesStaticCursors = true;
    driver.supportsForUpdate = true;
    driver.cancelsWithoutLock = true;
}

std::unique_ptr<BaseStatement> MemoryConnection::createStatement() {
    auto statement = std::make_unique<MemoryCatalogStatement>(*this);
    // A statement whose postCreate fails is destroyed here, and the caller gets null.
    return succeeded(statement->postCreate()) ? std::move(statement) : nullptr;
}

Status MemoryConnection::readConnectOptionsW(ZoValueParserW* parser) {
    OptionValue value;
    RETURN_IF_FAILED(lookupOption(parser, {u"HOST", u"HostName", u"local"}, value));
    // Copied out at once, because the following lookups reuse value. The port is not kept: servers
    // are told apart by host alone.
    host_ = value.text.str();
    RETURN_IF_FAILED(lookupOption(parser, {u"PORT", u"PortNumber", u""}, value));
    RETURN_IF_FAILED(lookupOption(parser, {u"", u"Switches", u""}, value));
    return setMemorySwitches(*this, value.text);
}

Status MemoryConnection::completeConnectInfoW(const PromptRequest& /*prompt*/, ZoValueParserW& /*parser*/) {
    return connectPhysical();
}

bool MemoryConnection::isServerDown() const {
    // Looks for the file on each call, so creating or removing "local.down" takes effect on the
    // next check.
    return std::ifstream(serverFile(narrow(host_) + ".down")).is_open();
}

void MemoryConnection::report(std::u16string_view event) const {
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the caller goes on.
    std::ofstream(serverFile("events"), std::ios::app) << narrow(host_) + " " + narrow(event) + "\n";
}

Status MemoryConnection::checkServer() {
    // The flag comes first: a session once marked dead keeps failing even after the ".down" file
    // is gone.
    if (session.dead || isServerDown()) {
        markDead();
        return fail(Error::LinkFailure);
    }
    noteServerReply();
    return Status::Ok;
}

Status MemoryConnection::connectSession() {
    // Checked before the credentials, so a server that is down logs "refused" even for a wrong
    // password.
    if (isServerDown()) {
        report(u"refused");
        return fail(Error::UnableToConnect);
    }
    ZoMemoryBuffer user;
    ZoMemoryBuffer password;
    RETURN_IF_FAILED(getUserName(user));
    RETURN_IF_FAILED(getPassword(password));
    if (password.text() == u"wrong") {
        report(u"denied");
        return fail(Error::InvalidAuthorization);
    }
    // Set only after both refusals are ruled out, so a failed attempt leaves no "disconnect" event
    // behind.
    hasSession_ = true;
    report(u"connect " + std::u16string(user.text()) + u"/" + std::u16string(password.text()));
    return Status::Ok;
}

Status MemoryConnection::disconnectSession() {
    // Clears the flag while reading it, so a second call logs nothing.
    if (std::exchange(hasSession_, false)) {
        report(u"disconnect");
    }
    return Status::Ok;
}

Status MemoryConnection::beginTransaction() {
    report(u"begin");
    return Status::Ok;
}

Status MemoryConnection::endTransaction(TransactionEnd end) {
    // On a lost link neither "commit" nor "rollback" is logged, as the server never saw the end.
    RETURN_IF_FAILED(checkServer());
    report(end == TransactionEnd::Commit ? u"commit" : u"rollback");
    return Status::Ok;
}

Status MemoryConnection::getDriverInfoValue(SQLUSMALLINT type, InfoValue& value) {
    if (type == SQL_CURSOR_COMMIT_BEHAVIOR) {
        // The switches of the session decide this and the next value, so both can differ between
        // connections.
        value = InfoValue::ofSmallInt(memorySession.commitDeletes ? SQL_CB_DELETE : SQL_CB_PRESERVE);
        return Status::Ok;
    }
    if (type == SQL_GETDATA_EXTENSIONS) {
        const std::uint32_t all = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND;
        value = InfoValue::ofInteger(memorySession.readsColumnsInOrder ? 0 : all);
        return Status::Ok;
    }
    value = InfoValue::ofText(host_);
    return Status::Ok;
}

Status MemoryConnection::translateEscapeClauseW(ZoReplaceStringW& text, std::size_t argumentLength, EscapeKind kind,
                                                ScalarFunction function) {
    if (function == ScalarFunction::Concat) {
        // The parentheses keep an argument that is itself an expression together beside ||:
        // CONCAT(a, b) becomes (a)||(b).
        RETURN_IF_FAILED(copyEscapeArgument(text, argumentLength, 1, {.parenthesise = true}));
        RETURN_IF_FAILED(text.concat(u"||"));
        return copyEscapeArgument(text, argumentLength, 2, {.parenthesise = true, .finish = true});
    }
    if (kind == EscapeKind::LikeEscape) {
        session.keepEscapeClause = true;
        return Status::Ok;
    }
    if (kind == EscapeKind::CallWithReturnValue && driver.keepsReturnMarker) {
        // Does not return: the marker goes in front of the KIND text that is added below.
        RETURN_IF_FAILED(text.concat(u"? = "));
    }
    // The trailing blank belongs to the KIND branch only, so a function's argument list follows
    // its number directly, as in FN5(x).
    const std::string name = kind == EscapeKind::Function ? "FN" + std::to_string(static_cast<int>(function))
                                                          : "KIND" + std::to_string(static_cast<int>(kind)) + " ";
    RETURN_IF_FAILED(text.concat(std::u16string(name.begin(), name.end())));
    // The name is already written; this lets the argument follow it unchanged.
    text.passThrough(argumentLength);
    return Status::Ok;
}

std::span<const std::u16string_view> MemoryConnection::getHostKeyword() const {
    return hostKeywords;
}

std::span<const std::u16string_view> MemoryConnection::getHostKeywordShort() const {
    return shortHostKeywords;
}

std::span<const std::u16string_view> MemoryConnection::getDefaultHost() const {
    return hostDefaults;
}

Status MemoryConnection::loadTableFromFile(const BulkLoadRequest& request) {
    return loadTableWithInserts(*this, request);
}

} // namespace test

const DriverTraits& driverTraits() {
    // Static, because callers receive a reference to it.
    static constexpr DriverTraits traits{.identifier = DriverId::Oracle,
                                         .module = {"memwire", "01.00.0000 (B0001, U0001)"},
                                         .createConnection = test::createConnection,
                                         .substitutesNullLiteral = true};
    return traits;
}

} // namespace vantorel
