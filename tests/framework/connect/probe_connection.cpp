/*
 * Supplies a driver and a connection that need no server, so that the connect code of the
 * framework can be run through the exported ODBC functions. The framework obtains probeTraits
 * through driverTraits, and its createConnection builds a ProbeConnection whose outcome depends on
 * the host name it has read. ProbeTest's connect and reconnect drive that connection and keep the
 * completed string, while messages collects what went wrong.
 */
#include "tests/framework/connect/probe_connection.h"

#include "framework/statement/statement.h"

#include <algorithm>
#include <new>

namespace vantorel {

DriverTraits test::probeTraits{
    .identifier = DriverId::Oracle,
    .module = {"alltexts", "01.00.0000"},
    .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
        return std::make_unique<test::ProbeConnection>(environment);
    },
};

// Hands out the mutable probeTraits by reference, so a test that changes a trait changes it for
// later callers too and has to put it back.
const DriverTraits& driverTraits() {
    return test::probeTraits;
}

namespace test {
namespace {

constexpr std::int32_t hostId = 1;
constexpr ConnectOptionInfo optionTable[] = {{.longKeyword = u"HostName", .id = hostId, .shortKeyword = u"HOST"}};
constexpr std::u16string_view hostKeywords[] = {u"HostName"};

} // namespace

ProbeConnection::ProbeConnection(BaseEnv& environment) : BaseConnection(environment) {
    driver.connectOptions = optionTable;
    driver.encryptionMethods = 0b100110;
    driver.supportedBulkLoadOptions = 0b101;
    driver.supportsLoginTimeout = true;
    driver.supportsQueryTimeout = true;
    driver.supportsFailover = true;
    answer({});
}

std::unique_ptr<BaseStatement> ProbeConnection::createStatement() {
    return nullptr;
}

// Counts the attempt before the outcome is known, so failed logons count as well. The "exhausted"
// host returns before hasSession is assigned and leaves its old value.
Status ProbeConnection::connectSession() {
    ++connects;
    if (host == "exhausted") {
        // As a driver's own barrier leaves it: the condition on the list, and no record.
        return catchOutOfMemory([]() -> Status { throw std::bad_alloc(); });
    }
    hasSession = host != "down";
    return hasSession ? Status::Ok : fail(Error::UnableToConnect);
}

Status ProbeConnection::disconnectSession() {
    hasSession = false;
    return Status::Ok;
}

Status ProbeConnection::readConnectOptionsW(ZoValueParserW* parser) {
    constexpr std::u16string_view aliases[] = {u"Server", u"Address"};
    OptionValue value;
    RETURN_IF_FAILED(lookupOptionWithAliases(parser, {u"HOST", u"HostName"}, aliases, value));
    return newSqlTextFromUtf16(value.text, host);
}

Status ProbeConnection::readConnectOptions(ZoValueParser* parser) {
    NarrowOptionValue value;
    RETURN_IF_FAILED(lookupOptionById(*this, parser, hostId, u"nowhere", value));
    host = value.text.str();
    return Status::Ok;
}

// Reports success without connecting under SQL_DRIVER_PROMPT, so connects stays unchanged.
Status ProbeConnection::completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& /*parser*/) {
    return prompt.completion == SQL_DRIVER_PROMPT ? Status::Ok : connectPhysical();
}

Status ProbeConnection::completeConnectInfo(const PromptRequest& /*prompt*/, ZoValueParser& parser) {
    RETURN_IF_FAILED(parser.addAttribute("Colour", "red"));
    return connectPhysical();
}

std::span<const std::u16string_view> ProbeConnection::getHostKeyword() const {
    return hostKeywords;
}

// Replaces the whole earlier set and adds the default isolation level itself, so answer({}) still
// leaves one entry. Callers may list entries in any order because they are sorted by type here.
void ProbeConnection::answer(std::vector<InfoEntry> entries) {
    entries_ = std::move(entries);
    entries_.push_back(integerInfo(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED));
    std::ranges::sort(entries_, {}, &InfoEntry::type);
    driver.infoTable = {entries_, &baseInfoTable};
}

SQLRETURN ProbeTest::connect(std::u16string_view text, SQLUSMALLINT completion) {
    completed.assign(500, u'\0');
    // Starts at zero, so a call that fails without writing a length leaves completed empty after
    // the resize.
    SQLSMALLINT length = 0;
    const SQLRETURN result =
        SQLDriverConnectW(&handle, nullptr, asSqlWide(text.data()), static_cast<SQLSMALLINT>(text.size()),
                          asSqlWide(completed.data()), static_cast<SQLSMALLINT>(completed.size()), &length, completion);
    completed.resize(length);
    return result;
}

// The disconnect is expected to succeed even when nothing is connected yet, which lets a test
// begin with this call.
void ProbeTest::reconnect(std::u16string_view text) {
    EXPECT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
    EXPECT_EQ(connect(text), SQL_SUCCESS) << messages();
}

std::string ProbeTest::messages() {
    std::string all;
    for (const ErrorPtr& record : handle.errors().records()) {
        all.append(record->getErrorText()).append("\n");
    }
    return all;
}

} // namespace test
} // namespace vantorel
