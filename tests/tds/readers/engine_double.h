#pragma once

#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tests/tds/harness/scripted_engine.h"

#include <cstdlib>

namespace vantorel::test {

/// An engine connection over a scripted transport, for the readers and writers that need no framework statement.
class EngineConnectionDouble : public ScriptedEngineConnection {
public:
    EngineConnectionDouble() : ScriptedEngineConnection(defaultConversion) {}

private:
    static inline const ConversionSettings defaultConversion{};
};

/// A statement that is no framework statement: whatever would reach one ends the test.
class EngineStatementDouble : public TdsEngineStatement {
public:
    explicit EngineStatementDouble(EngineConnectionDouble& connection) : connection_(connection) {
        reader = &connection.reader;
    }

    TdsEngineConnection& engineConnection() override { return connection_; }

    [[noreturn]] const ConversionSettings& conversion() override { std::abort(); }
    [[noreturn]] ZoICUHandleCache& converters() override { std::abort(); }
    [[noreturn]] DataObjectPools& streamPools() override { std::abort(); }
    [[noreturn]] SswpIRD& rowDescriptor() override { std::abort(); }
    [[noreturn]] std::unique_ptr<SswpIRD> makeComputeDescriptor() override { std::abort(); }
    [[noreturn]] void describeResult(std::uint16_t) override { std::abort(); }
    [[noreturn]] void setHiddenColumnCount(std::uint16_t) override { std::abort(); }
    [[noreturn]] void markDescribed(bool) override { std::abort(); }
    [[noreturn]] Status deliverColumn(std::uint16_t, SQLSMALLINT, const BaseOutString&, const ValueSource&) override {
        std::abort();
    }
    [[noreturn]] const std::vector<LongNumericLiteral>& longNumericLiterals() override { std::abort(); }
    [[noreturn]] std::uint16_t parameterCount() override { std::abort(); }
    [[noreturn]] BaseIPDRecord& parameterRecord(std::uint16_t) override { std::abort(); }
    [[noreturn]] BaseAXD& parameterBindings() override { std::abort(); }
    [[noreturn]] std::size_t currentParameterSet() override { std::abort(); }
    [[noreturn]] Status convertParameter(std::uint16_t, ByteView, ValueTarget, std::size_t&) override { std::abort(); }
    [[noreturn]] SQLULEN queryTimeout() override { std::abort(); }
    [[noreturn]] StatementType statementType() override { std::abort(); }
    [[noreturn]] void exchangeCursorOptions(SQLULEN&, SQLULEN&) override { std::abort(); }

private:
    EngineConnectionDouble& connection_;
};

/// A reply whose data the engine reads through a statement, as a reader does.
class EngineTest : public ErrorTest {
protected:
    EngineTest() {
        connection.settings.tdsVersion = tds74;
        EXPECT_EQ(connection.reader.attach(connection), Status::Ok);
        EXPECT_EQ(connection.writer.attach(connection), Status::Ok);
    }

    /// Scripts a reply of a token byte and the data, and reads the token byte.
    void replyWith(const std::string& data, std::size_t cut = 0) {
        const std::string reply = tdsPacket("01", "d1" + data);
        if (cut == 0) {
            connection.wire.arrives(reply);
        } else {
            connection.wire.arrivesCutAt(reply, cut);
        }
        ASSERT_EQ(connection.reader.beginReply(), Status::Ok);
    }

    EngineConnectionDouble connection;
    EngineStatementDouble statement{connection};
};

} // namespace vantorel::test
