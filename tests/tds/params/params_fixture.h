#pragma once

#include "framework/connection/environment.h"
#include "framework/statement/statement.h"
#include "tds/params/parameter_state.h"
#include "tds/statement/engine_binding.h"
#include "tests/tds/harness/scripted_engine.h"

#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

/// A connection without a server: what its statements write goes to a scripted transport.
using ParamsConnection = ScriptedConnection;

/// A statement whose requests end in the transport, and whose replies are played by the test: each reply that it
/// reads gives it the next of `returnedHandles`, as a prepare's reply does.
class ParamsStatement : public BaseStatement, public TdsStatementBinding, public TdsParameterHost {
public:
    explicit ParamsStatement(ParamsConnection& connection)
        : BaseStatement(connection), TdsStatementBinding(static_cast<BaseStatement&>(*this)), connection_(connection) {}

    Status executeStatement() override { return Status::Ok; }
    Status getRowCount(SQLLEN& count) override {
        count = -1;
        return Status::Ok;
    }
    Status sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) override;
    Status resetParameters(bool unbound) override;
    ParamArrayMode getParamArrayMode() override { return ParamArrayMode::WholeArrays; }
    Status fetchRow(bool& atEnd) override {
        atEnd = true;
        return Status::Ok;
    }
    Status getColumnData(SQLUSMALLINT /*column*/, SQLSMALLINT /*cType*/, BaseOutString& /*output*/) override {
        return fail(Error::General);
    }
    std::unique_ptr<BaseIPD> createIPD() override { return makeDescriptor<SswpIPD>(connection(), *this); }

    TdsEngineConnection& engineConnection() override { return connection_; }
    Status startRequest(TdsPacketType type) override;
    Status sendRequest() override;
    Status processResults() override;
    Status runBatch(std::u16string_view text) override;
    std::u16string buildRowCountText(std::int32_t& newRowCount) override;
    void recordRowCount(std::int32_t rowCount) override { connection_.sessionRowCount = rowCount; }
    Status bringRowCountTo(std::int32_t limit) override;

    BaseStatement& baseStatement() override { return *this; }
    TdsEngineStatement& engineStatement() override { return *this; }
    Status prepareServerCursor() override;
    Status sendParameterToBulkLoad(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) override;

    /// What the statement did besides writing requests, in order.
    std::vector<std::string> notes;
    std::vector<std::int32_t> returnedHandles;
    /// A reply that reports an error.
    bool replyFails = false;
    std::int32_t maxRows = 0;

private:
    ParamsConnection& connection_;
};

/// A writer of an int parameter that refuses the value 99, as a writer refuses a value that does not fit.
class IntWriterDouble : public DataWriter {
public:
    static constexpr std::int32_t refused = 99;

    IntWriterDouble(TdsEngineStatement& statement, TdsNetWriteBuffer& writer, std::uint16_t number)
        : DataWriter(statement, writer, number, fixedNullLength) {}

    Status setFromClient(const void* data, SQLLEN length) override;
    Status setFromStream(const void* /*data*/, SQLLEN /*length*/, ZoTmpFileSink* /*sink*/,
                         std::int32_t /*codePage*/) override {
        return fail(Error::General);
    }

    std::int32_t value = 0;

protected:
    Status writeTypeInfo() override;
    Status writeRowValue() override;
};

/// A statement on a connection that speaks TDS 7.4 with a Latin-1 collation.
class ParamsTest : public ErrorTest {
protected:
    ParamsTest();
    ~ParamsTest() override;

    /// Gives the statement the text as the escape translation would leave it, and prepares it.
    Status prepare(std::u16string_view text);
    /// Gives each parameter of the statement an `IntWriterDouble`, as if the server held the prepared statement.
    void useIntWriters();
    /// Binds a parameter as SQLBindParameter would.
    void bind(SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
              SQLSMALLINT decimalDigits, void* value, SQLLEN bufferLength, SQLLEN* indicator);

    /// Scripts the reply of a message that the server ignores: a lone DONE.
    void scriptDoneReply();
    /// The requests sent since the last call, each as the hexadecimal bytes of its packets' data (headers and
    /// ALL_HEADERS removed).
    std::vector<std::string> sentRequests();

    std::unique_ptr<ErrorListScope> scope_;
    DummyEnv environment;
    ConnectionPtr connectionOwner;
    ParamsConnection& connection;
    std::unique_ptr<ParamsStatement> statementOwner;
    ParamsStatement& statement;
};

/// "@P1" and the like, as the hexadecimal bytes of UTF-16LE.
std::string utf16Hex(std::u16string_view text);

} // namespace vantorel::test
