#pragma once

#include "framework/statement/statement.h"
#include "tds/readers/records.h"
#include "tds/tokens/token_stream.h"
#include "tds/types/engine_state.h"
#include "tests/harness/sandbox.h"
#include "tests/tds/packet/scripted_channel.h"

#include <string>
#include <vector>

namespace vantorel::test {

/// A SQL Server connection without a server: its line is a scripted transport, and it notes what the token stream
/// tells it.
class TokenConnection : public BaseConnection, public TdsEngineConnection {
public:
    explicit TokenConnection(BaseEnv& environment) : BaseConnection(environment) {}

    std::unique_ptr<BaseStatement> createStatement() override;
    Status connectSession() override { return Status::Ok; }
    Status disconnectSession() override { return Status::Ok; }

    ZoTCPIP& transport() override { return wire; }
    bool inQueryTimeoutMode() const override { return queryMode; }
    void useQueryTimeout(std::uint64_t seconds) override {
        queryMode = true;
        querySeconds = seconds;
    }
    void useConnectionTimeout() override { queryMode = false; }
    void dropInternalStatement() override {}

    BaseConnection& base() override { return *this; }
    TdsNetReadBuffer& packetReader() override { return reader; }
    TdsNetWriteBuffer& requestWriter() override { return writer; }
    void setTdsVersion(std::uint32_t version) override { settings.tdsVersion = version; }
    void setServerMajorVersion(std::uint8_t major) override { server.majorVersion = major; }
    void setServerMinorVersion(std::uint8_t minor) override { server.minorVersion = minor; }
    void setServerBuild(std::uint16_t build) override { server.build = build; }
    Status setPacketSize(std::uint32_t size) override {
        grantedPacketSizes.push_back(size);
        return writer.setPacketSize(size, size);
    }

    ScriptedTransport wire;
    TdsNetReadBuffer reader;
    TdsNetWriteBuffer writer;
    bool queryMode = false;
    std::uint64_t querySeconds = 0;
    std::vector<std::uint32_t> grantedPacketSizes;
};

/// A statement of that connection; its rows and parameters are the tests' to set up.
class TokenStatement : public BaseStatement, public TdsEngineStatement {
public:
    explicit TokenStatement(TokenConnection& connection) : BaseStatement(connection), connection_(connection) {
        reader = &connection.reader;
    }

    BaseStatement& base() override { return *this; }
    TdsEngineConnection& engineConnection() override { return connection_; }

    Status executeStatement() override { return Status::Ok; }
    Status getRowCount(SQLLEN& count) override {
        count = static_cast<SQLLEN>(reply.rowCount);
        return Status::Ok;
    }
    Status sendParameters(SQLUSMALLINT, const void*, SQLLEN, SendMode) override { return Status::Ok; }
    Status fetchRow(bool& atEnd) override {
        atEnd = true;
        return Status::Ok;
    }
    Status getColumnData(SQLUSMALLINT, SQLSMALLINT, BaseOutString&) override { return fail(Error::General); }
    std::unique_ptr<BaseIRD> createIRD() override { return makeDescriptor<SswpIRD>(connection(), *this); }
    std::unique_ptr<BaseIPD> createIPD() override { return makeDescriptor<SswpIPD>(connection(), *this); }

    SswpIRD& rows() { return static_cast<SswpIRD&>(ird()); }

private:
    TokenConnection& connection_;
};

/// One packet of a reply, from hexadecimal data; status 01 ends the message.
std::string tdsPacket(std::string_view status, const std::string& data);
/// Little-endian hexadecimal of a number of the given width, and UTF-16 text with its length in front.
std::string le(std::uint64_t value, std::size_t bytes);
std::string utf16(std::u16string_view text);
std::string byteText(std::u16string_view text);
std::string shortText(std::u16string_view text);

/// A token with a 16-bit length in front of its body.
std::string withLength(std::string_view token, const std::string& body);
std::string doneToken(std::string_view token, std::uint16_t status, std::uint16_t command, std::uint64_t count,
                      bool tds72 = true);
std::string errorToken(std::string_view token, std::int32_t number, std::u16string_view text);

/// A statement over a connection whose reply comes from a script.
class TokenTest : public ErrorTest {
protected:
    TokenTest();

    /// Scripts a reply of one packet and begins it.
    void reply(const std::string& data);
    /// Handles tokens until the reply has ended or a call fails; answers the last call's result.
    Status processAll();

    std::vector<std::string> states() const { return errors.states(); }

    TemporaryDirectory home;
    ScopedVariable variables[3] = {
        {"HOME", home.path().string()}, {"ODBCINI", home.file("odbc.ini")}, {"ODBCINST", home.file("odbcinst.ini")}};
    DummyEnv environment;
    ConnectionPtr owner = environment.createConnection();
    TokenConnection& connection = static_cast<TokenConnection&>(*owner);
    std::unique_ptr<BaseStatement> owned = connection.createStatement();
    TokenStatement& statement = static_cast<TokenStatement&>(*owned);
    TdsNetReadBuffer& reader = connection.reader;
};

} // namespace vantorel::test
