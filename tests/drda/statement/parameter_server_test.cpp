#include "drda/statement/execute_request.h"
#include "drda/statement/sqlda_reader.h"
#include "drda/types/system_schema.h"
#include "tests/drda/derby_fixture.h"
#include "tests/drda/statement/parameter_statement.h"
#include "tests/drda/statement/result_set_support.h"
#include "tests/harness/derby_server.h"
#include "tests/harness/hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <sqlext.h>
#include <string>

namespace vantorel::test {
namespace {

std::u16string widen(std::string_view text) {
    return {text.begin(), text.end()};
}

/// Prepares the statement and reads the description of its parameters into the request's descriptors, as input
/// parameters with values.
Status prepareWithParameters(DrdaExecuteStatementRequest& request, std::u16string_view text) {
    RETURN_IF_FAILED(request.writePrepareRequest(text, false, request.prepareChain(true, false), false));
    RETURN_IF_FAILED(request.sendAndReceive());
    DrdaNetReadBuffer& buffer = request.readBuffer;
    while (!buffer.atEnd()) {
        DrdaObjectHeader header;
        RETURN_IF_FAILED(buffer.readObjectHeader(header));
        buffer.enterObject(header);
        if (header.is(CodePoint::SQLDARD)) {
            DrdaSqldaTarget target{request.descriptors, request.userTypes};
            target.input = true;
            RETURN_IF_FAILED(drdaReadSqldard(request, target, true));
        } else if (header.is(CodePoint::SQLCARD)) {
            bool error = false;
            RETURN_IF_FAILED(request.readSqlcard(&error, nullptr));
            if (error) {
                return Status::Failed;
            }
        }
        RETURN_IF_FAILED(buffer.skipTo(header.end));
        buffer.leaveFinishedObjects();
    }
    for (std::size_t index = 0; index < request.descriptors.size(); ++index) {
        request.descriptors[index]->parameterMode = DrdaParameterMode::Input;
        request.descriptors[index]->isNull = false;
    }
    return Status::Ok;
}

/// Derby answers every statement written by the engine: the parameters are described by Derby, filled as the driver
/// fills them, and checked by a statement that counts the row only when every value arrived whole.
class DerbyParameterTest : public DerbyFixture {
protected:
    void SetUp() override {
        DerbyFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(connection.logOn(*derby), Status::Ok) << errors.describe();
    }

    Status run(DrdaStatementRequest& request) {
        RETURN_IF_FAILED(request.sendAndReceive());
        return request.processReply();
    }

    /// The row count of a statement run at once.
    std::int64_t count(std::u16string_view text) {
        DrdaStatementRequest request(communication);
        EXPECT_EQ(request.writeExecuteImmediate(text), Status::Ok);
        EXPECT_EQ(run(request), Status::Ok) << errors.describe() << request.messageText;
        return request.rowCount;
    }

    DerbyConnection connection;
    DrdaCommunication& communication = connection.communication;
};

void setText(DrdaDescriptor& descriptor, std::string_view text) {
    ASSERT_EQ(descriptor.setBufferedValue(bytesOf(text)), Status::Ok);
}

template <typename Value>
void setBinary(DrdaDescriptor& descriptor, const Value& value) {
    ASSERT_EQ(descriptor.setBufferedValue(bytesOf(&value, sizeof value)), Status::Ok);
}

TEST_F(DerbyParameterTest, EveryScalarTypeArrivesWhole) {
    derby->execute("CREATE TABLE scalars (si SMALLINT, i INT, bi BIGINT, r REAL, d DOUBLE, dv DECIMAL(9,2), "
                   "c CHAR(10), vc VARCHAR(20), b VARCHAR(8) FOR BIT DATA, dt DATE, ts TIMESTAMP, n INT);");
    DrdaExecuteStatementRequest request(communication);
    ASSERT_EQ(prepareWithParameters(request, u"INSERT INTO scalars VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              Status::Ok)
        << errors.describe();
    ASSERT_EQ(request.descriptors.size(), 12U);
    auto& p = request.descriptors;
    p[0]->inlineValue = -2;
    p[1]->inlineValue = 123456;
    p[2]->inlineValue = 9000000000;
    setBinary(*p[3], 1.5F);
    setBinary(*p[4], 2.25);
    DecimalDigitRecord decimal{};
    decimal.exponent = 4;
    decimal.digitCount = 6;
    std::memcpy(decimal.digits, "123456", 6);
    setBinary(*p[5], decimal);
    setText(*p[6], "abc");
    setText(*p[7], "h\xc3\xa9llo");
    // Derby describes bytes without a CCSID; the driver sends what the application bound as bytes as such.
    setText(*p[8], "\x01\x02\xff");
    p[8]->drdaType = 0x29;
    p[8]->ccsid = 65535;
    setBinary(*p[9], SQL_DATE_STRUCT{2024, 1, 2});
    setText(*p[10], "2024-01-02 03:04:05.123456");
    p[11]->isNull = true;
    ASSERT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 1);
    EXPECT_EQ(count(u"UPDATE scalars SET n = 1 WHERE si = -2 AND i = 123456 AND bi = 9000000000 AND r = 1.5 AND "
                    u"d = 2.25 AND dv = 1234.56 AND c = 'abc' AND vc = 'h\u00e9llo' AND b = X'0102FF' AND "
                    u"dt = '2024-01-02' AND ts = '2024-01-02 03:04:05.123456' AND n IS NULL"),
              1);
}

TEST_F(DerbyParameterTest, LargeObjectsGoAsExtdta) {
    derby->execute("CREATE TABLE lobs (id INT, bl BLOB(100K), cl CLOB(100K));");
    DrdaExecuteStatementRequest request(communication);
    ASSERT_EQ(prepareWithParameters(request, u"INSERT INTO lobs VALUES (?, ?, ?)"), Status::Ok) << errors.describe();
    ASSERT_EQ(request.descriptors.size(), 3U);
    auto& p = request.descriptors;
    p[0]->inlineValue = 1;
    std::vector<std::byte> blob(40000);
    for (std::size_t index = 0; index < blob.size(); ++index) {
        blob[index] = static_cast<std::byte>(index % 251);
    }
    ASSERT_EQ(p[1]->prepareStore(32768), Status::Ok);
    ASSERT_EQ(p[1]->store->append(blob), Status::Ok);
    p[1]->storeLength = blob.size();
    std::string clob;
    for (std::size_t index = 0; index < 50000; ++index) {
        clob += static_cast<char>('a' + index % 26);
    }
    setText(*p[2], clob);
    ASSERT_TRUE(p[1]->isExtdtaValue(communication.profile));
    ASSERT_TRUE(p[2]->isExtdtaValue(communication.profile));
    ASSERT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    EXPECT_EQ(request.rowCount, 1);
    // Derby compares no BLOB values, so the BLOB is checked by its length; the last three characters of the CLOB
    // are those of 49997 to 49999.
    EXPECT_EQ(count(u"UPDATE lobs SET id = 2 WHERE LENGTH(bl) = 40000 AND LENGTH(cl) = 50000 AND "
                    u"CAST(SUBSTR(cl, 49998, 3) AS VARCHAR(3)) = 'zab'"),
              1);
    // Read back, the values come as EXTDTA behind their row, whole.
    DrdaQueryStatementRequest query(communication);
    ASSERT_EQ(openQuery(query, u"SELECT bl, cl FROM lobs"), Status::Ok) << errors.describe();
    DrdaResultSetRequest& rows = *query.firstResultSet;
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_EQ(bytesOfColumn(*rows.columns[0]), std::string(reinterpret_cast<const char*>(blob.data()), blob.size()));
    EXPECT_EQ(bytesOfColumn(*rows.columns[1]), clob);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// A CALL with input parameters returns its result set: the server's own catalog procedure, named in the system
// schema as the engine spells it, lists the table named.
TEST_F(DerbyParameterTest, CallWithParametersReturnsItsResultSet) {
    derby->execute("CREATE TABLE listed (a INT);");
    DrdaExecuteStatementRequest call(communication);
    call.isCall = true;
    const std::u16string text = u"CALL " + std::u16string(drdaSystemSchemaW) + u".SQLTABLES(?, ?, ?, ?, ?)";
    ASSERT_EQ(prepareWithParameters(call, text), Status::Ok) << errors.describe();
    ASSERT_EQ(call.descriptors.size(), 5U);
    auto& p = call.descriptors;
    p[0]->isNull = true;
    setText(*p[1], "%");
    setText(*p[2], "LISTED");
    p[3]->isNull = true;
    setText(*p[4], "DATATYPE='ODBC'");
    call.writeBuffer.clear();
    ASSERT_EQ(call.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    ASSERT_EQ(run(call), Status::Ok) << errors.describe();
    ASSERT_NE(call.firstResultSet, nullptr);
    DrdaResultSetRequest& rows = *call.firstResultSet;
    ASSERT_GE(rows.columns.size(), 3U);
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_EQ(bytesOfColumn(*rows.columns[2]), "LISTED");
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    EXPECT_FALSE(available);
    EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

/// Opens the session with the scripted server as its user, on its database.
Status logOnTo(const ScriptedDrdaServer& server, DrdaCommunication& communication, SecurityMechanism mechanism) {
    communication.readBuffer.setLine(&communication.socket);
    communication.writeBuffer.setLine(&communication.socket);
    communication.host = widen(server.host());
    communication.port = widen(std::to_string(server.port()));
    communication.databaseName = widen(ScriptedDrdaServer::database);
    for (std::uint16_t section = 1; section <= 20; ++section) {
        communication.freeSections.push_back(section);
    }
    ignoreOutcome(communication.setUserId(widen(ScriptedDrdaServer::user)));
    ignoreOutcome(communication.setPassword(widen(ScriptedDrdaServer::password)));
    communication.securityMechanism = mechanism;
    // As the connection's options set it for the mechanism that encrypts the user's data.
    communication.dataEncryption = mechanism == SecurityMechanism::EncryptedUserIdPasswordData;
    RETURN_IF_FAILED(communication.socket.openPlain());
    return logOn(communication);
}

/// The scripted server decodes every SQLDTA that it receives, and answers what Derby cannot: parameter arrays
/// in one execution and per-row errors.
class ScriptedParameterTest : public ErrorTest {
protected:
    void SetUp() override {
        ASSERT_EQ(logOnTo(server, communication, mechanism), Status::Ok) << errors.describe();
        ignoreOutcome(server.takeRequests());
    }

    Status run(DrdaStatementRequest& request) {
        RETURN_IF_FAILED(request.sendAndReceive());
        return request.processReply();
    }

    std::vector<DrdaReceivedRequest> requestsOf(const std::string& command) {
        std::vector<DrdaReceivedRequest> found;
        for (auto& request : received) {
            if (request.command == command) {
                found.push_back(request);
            }
        }
        return found;
    }

    /// Sends the parameter rows of one integer or 83, a timestamp and a BLOB of 40000 bytes, and checks what the
    /// server decoded.
    void checkRowsArrive();

    SecurityMechanism mechanism = SecurityMechanism::UserIdPassword;
    ScriptedDrdaServer server;
    DrdaSocket socket;
    DrdaNetReadBuffer readBuffer;
    DrdaNetWriteBuffer writeBuffer;
    DrdaCommunication communication{socket, readBuffer, writeBuffer};
    std::vector<DrdaReceivedRequest> received;
};

// Three rows go in one EXCSQLSTT with NBRROW 3 and one commit; each row's SQLCA is booked on its own row, and -803
// on the third gives it status 5 and the row number 3. The CHAR(5) values arrive whole. A statement that keeps its
// atomic chains to itself sends no ATMIND, so the server answers row by row.
TEST_F(ScriptedParameterTest, ArrayOfThreeRowsIsOneExecution) {
    const std::string text = "INSERT INTO T VALUES (?, ?)";
    // The third case sends an SQLCA behind the last row: it belongs to no row and is posted for the statement.
    struct Case {
        bool thirdFails;
        std::optional<int> extraSqlca;
    };
    for (const Case& c : {Case{false, std::nullopt}, Case{true, std::nullopt}, Case{false, -803}}) {
        const bool thirdFails = c.thirdFails;
        SCOPED_TRACE(thirdFails * 2 + c.extraSqlca.has_value());
        errors.clear();
        server.answer(DrdaAnswer{.sql = text,
                                 .parameters = "A INTEGER; B CHAR(5)",
                                 .affected = 1,
                                 .rowErrors = thirdFails ? "3,-803,23505," : "",
                                 .extraSqlca = c.extraSqlca});
        ArrayStatement statement;
        statement.rows = 3;
        statement.atomicChains = true;
        DrdaExecuteStatementRequest request(communication);
        request.setOwner(&statement);
        ASSERT_EQ(prepareWithParameters(request, widen(text)), Status::Ok) << errors.describe();
        ASSERT_EQ(request.descriptors.size(), 2U);
        communication.profile.multiRowInput = true;
        request.perRowErrors = true;
        request.rowTotal = 3;
        request.rowStatus.assign(3, 1);
        request.rowStatus.shrink_to_fit();
        request.rowResults.assign(3, 0);
        for (std::uint32_t row = 0; row < 3; ++row) {
            request.currentRow = row;
            request.descriptors[0]->inlineValue = row + 1;
            setText(*request.descriptors[1], row == 1 ? "abcde" : "ab");
            ASSERT_EQ(request.writeExecuteRequest(nullptr, row < 2, false), Status::Ok) << errors.describe();
        }
        request.currentRow = 0;
        // An error that no row takes is the statement's own, and fails it.
        const Status outcome = run(request);
        ASSERT_EQ(outcome, c.extraSqlca ? Status::Failed : Status::Ok) << errors.describe();
        received = server.takeRequests();
        const auto executions = requestsOf("EXCSQLSTT");
        ASSERT_EQ(executions.size(), 1U);
        EXPECT_EQ(executions[0].fields.at("nbrrow"), "3");
        EXPECT_EQ(executions[0].fields.count("atmind"), 0U);
        EXPECT_EQ(requestsOf("RDBCMM").size(), 1U);
        const std::string rows = executions[0].fields.at("parameters");
        EXPECT_EQ(rows.substr(0, rows.find('\n')).substr(0, 4), "1|ab");
        EXPECT_NE(rows.find("2|abcde"), std::string::npos) << rows;
        // Nothing is written beyond the row states (the vector holds exactly three).
        EXPECT_EQ(request.rowStatus,
                  (std::vector<std::uint16_t>{0, 0, static_cast<std::uint16_t>(thirdFails ? 5 : 0)}));
        EXPECT_EQ(request.rowResults, (std::vector<std::int64_t>{1, 1, thirdFails ? 0 : 1}));
        if (thirdFails || c.extraSqlca) {
            ASSERT_EQ(errors.size(), 1U) << errors.describe();
            const std::int64_t rowNumber = errors.records()[0]->rowNumber();
            if (thirdFails) {
                EXPECT_EQ(rowNumber, 3);
            } else {
                EXPECT_FALSE(rowNumber >= 1 && rowNumber <= 3) << rowNumber;
            }
            // A row's diagnostic is a warning of that row; the statement's own an error.
            EXPECT_EQ(errors.records()[0]->isWarning(), thirdFails);
            EXPECT_EQ(errors.records()[0]->nativeError(), -803);
            EXPECT_EQ(errors.states(), std::vector<std::string>{"23000"});
        }
    }
}

// What the server decodes is what the engine meant: the FDODSC header of 3 and of 85 parameters, the timestamp in
// the server's form, and a BLOB of 40000 bytes from the store in an EXTDTA of its own.
void ScriptedParameterTest::checkRowsArrive() {
    communication.autocommit = false;
    struct Case {
        std::size_t integers;
        std::string header;
    };
    for (const Case& c : {Case{1, "0C76D0"}, Case{83, "FF76D0"}}) {
        SCOPED_TRACE(c.integers);
        DrdaExecuteStatementRequest request(communication);
        ASSERT_EQ(
            request.writePrepareRequest(u"INSERT INTO T VALUES (?)", false, request.prepareChain(false, false), false),
            Status::Ok);
        ASSERT_EQ(run(request), Status::Ok) << errors.describe();
        for (std::size_t index = 0; index < c.integers; ++index) {
            auto integer = std::make_unique<DrdaDescriptor>();
            integer->drdaType = 0x02;
            integer->length = 4;
            integer->inlineValue = static_cast<std::int64_t>(index);
            integer->isNull = false;
            integer->parameterMode = DrdaParameterMode::Input;
            ASSERT_EQ(request.descriptors.append(std::move(integer)), Status::Ok);
        }
        auto timestamp = std::make_unique<DrdaDescriptor>();
        timestamp->drdaType = 0x25;
        timestamp->length = 26;
        timestamp->isNull = false;
        timestamp->parameterMode = DrdaParameterMode::Input;
        setText(*timestamp, "2024-01-02 03:04:05.000000");
        ASSERT_EQ(request.descriptors.append(std::move(timestamp)), Status::Ok);
        auto blob = std::make_unique<DrdaDescriptor>();
        blob->drdaType = 0xC9;
        blob->isNull = false;
        blob->parameterMode = DrdaParameterMode::Input;
        ASSERT_EQ(blob->prepareStore(32768), Status::Ok);
        ASSERT_EQ(blob->store->append(std::vector<std::byte>(40000, std::byte{0x5A})), Status::Ok);
        blob->storeLength = 40000;
        ASSERT_EQ(request.descriptors.append(std::move(blob)), Status::Ok);
        ASSERT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
        ASSERT_EQ(run(request), Status::Ok) << errors.describe();
        received = server.takeRequests();
        const auto executions = requestsOf("EXCSQLSTT");
        ASSERT_EQ(executions.size(), 1U);
        const auto& fields = executions[0].fields;
        const std::string fdodsc = fields.at("fdodsc");
        EXPECT_EQ(fdodsc.substr(0, 6), c.header);
        if (c.integers + 2 > 84) {
            EXPECT_EQ(fdodsc.substr(6 + 84 * 6, 6), "067F00") << fdodsc;
        }
        const std::string values = fields.at("parameters");
        EXPECT_NE(values.find("|2024-01-02-03.04.05.000000|BLOB:40000"), std::string::npos) << values;
        EXPECT_EQ(fields.at("extdta"), "40000");
    }
}

TEST_F(ScriptedParameterTest, ParameterRowsArriveAsWritten) {
    checkRowsArrive();
}

class EncryptedParameterTest : public ScriptedParameterTest {
protected:
    EncryptedParameterTest() { mechanism = SecurityMechanism::EncryptedUserIdPasswordData; }
};

// With the user's data encrypted, the SQLDTA and each EXTDTA go enciphered in DSS of their own.
TEST_F(EncryptedParameterTest, ParameterRowsArriveEnciphered) {
    ASSERT_NE(communication.crypto, nullptr);
    checkRowsArrive();
    const auto executions = requestsOf("EXCSQLSTT");
    ASSERT_EQ(executions.size(), 1U);
    EXPECT_NE(executions[0].fields.at("encrypted").find("SQLDTA"), std::string::npos);
    EXPECT_NE(executions[0].fields.at("encrypted").find("EXTDTA"), std::string::npos);
}

// A procedure's output row comes back in the SQLDTARD of the execute reply, into the parameters' descriptors: the
// integer, the timestamp in the ISO form, the decimal in its packed form (as result columns keep it), and a CLOB
// whose EXTDTA follows the row.
TEST_F(ScriptedParameterTest, ProcedureOutputsComeBackIntoTheParameters) {
    communication.autocommit = false;
    const std::string text = "CALL P(?, ?, ?, ?)";
    server.answer(DrdaAnswer{.sql = text,
                             .parameters = "A INTEGER; B TIMESTAMP; C CLOB(1M); D DECIMAL(7,2)",
                             .outputs = "42|2024-01-02-03.04.05.000000|{40000}lob|-12345.67"});
    DrdaExecuteStatementRequest request(communication);
    request.isCall = true;
    communication.profile.preparedCall = true;
    ASSERT_EQ(prepareWithParameters(request, widen(text)), Status::Ok) << errors.describe();
    ASSERT_EQ(request.descriptors.size(), 4U);
    for (std::size_t index = 0; index < 4; ++index) {
        request.descriptors[index]->parameterMode = DrdaParameterMode::InputOutput;
        request.descriptors[index]->isNull = true;
    }
    ASSERT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    ASSERT_EQ(run(request), Status::Ok) << errors.describe();
    const auto& outputs = request.descriptors;
    ASSERT_FALSE(outputs[0]->isNull);
    std::int32_t answer = 0;
    std::memcpy(&answer, outputs[0]->bufferedValue().data(), sizeof answer);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(charsOf(outputs[1]->bufferedValue()), "2024-01-02 03:04:05.000000");
    EXPECT_TRUE(outputs[2]->valueComplete);
    const std::uint64_t length = outputs[2]->inStore ? outputs[2]->storeLength : outputs[2]->valueLength;
    EXPECT_EQ(length, 40000U);
    EXPECT_EQ(hexFromBytes(outputs[3]->bufferedValue()), "1234567d");
}

// An array of two rows on each family, as one multi-row command or as a command for each row, in an atomic chain or
// not, with large values or without, under autocommit. The scripted server reads the chain as DRDA does: each DSS's
// correlation id from the flags of the one before, each object behind a command of its own correlation id, as many
// rows as NBRROW says and as many EXTDTA as each SQLDTA announces. Every row arrives, in one request chain that the
// commit ends.
class ArrayChainTest : public ErrorTest {};

TEST_F(ArrayChainTest, EveryLayoutOfTheChainCarriesEveryRow) {
    struct Family {
        const char* family;
        const char* version;
        const char* sqlam;
    };
    struct Mode {
        bool multiRow;
        bool atomicChains;
    };
    // At SQLAM 6 an EXTDTA has no null indicator and a LOB's length in the row takes 4 bytes; Midra from 6 on ends
    // the chain of a row's EXTDTA differently.
    const Family families[] = {{"luw", "10", "10"},  {"luw", "8", "6"},    {"midra", "5", "10"},  {"midra", "6", "7"},
                               {"midra", "7", "10"}, {"hostra", "8", "7"}, {"hostra", "10", "10"}};
    const Mode modes[] = {{true, false}, {false, false}, {false, true}};
    const std::string text = "INSERT INTO T VALUES (?, ?)";
    for (const Family& f : families) {
        for (const Mode& m : modes) {
            for (const bool lob : {true, false}) {
                SCOPED_TRACE(std::string(f.family) + " " + f.version + " SQLAM " + f.sqlam +
                             (m.multiRow ? " multi-row" : " row by row") + (m.atomicChains ? " atomic" : "") +
                             (lob ? " BLOB" : " INTEGER"));
                errors.clear();
                ScriptedDrdaServer server(
                    DrdaServerSettings{{"family", f.family}, {"version", f.version}, {"sqlam", f.sqlam}});
                DrdaSocket socket;
                DrdaNetReadBuffer readBuffer;
                DrdaNetWriteBuffer writeBuffer;
                DrdaCommunication communication{socket, readBuffer, writeBuffer};
                ASSERT_EQ(logOnTo(server, communication, SecurityMechanism::UserIdPassword), Status::Ok)
                    << errors.describe();
                // Only the layouts that the driver chooses on this server.
                if ((m.multiRow && !communication.profile.multiRowInput) ||
                    (m.atomicChains && !communication.profile.atomicArrays)) {
                    continue;
                }

                server.answer(DrdaAnswer{
                    .sql = text, .parameters = lob ? "A INTEGER; B BLOB(1M)" : "A INTEGER; B INTEGER", .affected = 1});
                ArrayStatement statement;
                statement.rows = 2;
                statement.atomicChains = m.atomicChains;
                DrdaExecuteStatementRequest request(communication);
                request.setOwner(&statement);
                ASSERT_EQ(prepareWithParameters(request, widen(text)), Status::Ok) << errors.describe();
                ASSERT_EQ(request.descriptors.size(), 2U);
                ignoreOutcome(server.takeRequests());
                communication.autocommit = true;
                request.multiRowInputOff = !m.multiRow;
                request.perRowErrors = !m.multiRow && !m.atomicChains;
                request.rowTotal = 2;
                request.rowStatus.assign(2, 1);
                request.rowResults.assign(2, 0);
                // Long enough to go as EXTDTA, each row its own length.
                const std::size_t blobs[] = {40000, 33000};
                for (std::uint32_t row = 0; row < 2; ++row) {
                    request.currentRow = row;
                    request.descriptors[0]->inlineValue = row + 1;
                    DrdaDescriptor& second = *request.descriptors[1];
                    if (lob) {
                        ASSERT_EQ(second.prepareStore(32768), Status::Ok);
                        ASSERT_EQ(second.store->append(std::vector<std::byte>(blobs[row], std::byte{0x5A})),
                                  Status::Ok);
                        second.storeLength = blobs[row];
                    } else {
                        second.inlineValue = 10 * (row + 1);
                    }
                    ASSERT_EQ(request.writeExecuteRequest(nullptr, row == 0, false), Status::Ok) << errors.describe();
                }
                request.currentRow = 0;
                ASSERT_EQ(request.sendAndReceive(), Status::Ok) << errors.describe();
                EXPECT_EQ(request.processReply(), Status::Ok) << errors.describe();
                if (request.perRowErrors) {
                    EXPECT_EQ(request.rowStatus, (std::vector<std::uint16_t>{0, 0})) << errors.describe();
                }
                std::string rows;
                std::set<int> chains;
                std::vector<std::string> commands;
                for (const DrdaReceivedRequest& received : server.takeRequests()) {
                    commands.push_back(received.command);
                    chains.insert(received.chain);
                    if (received.command == "EXCSQLSTT") {
                        rows += received.fields.at("parameters") + "\n";
                        EXPECT_EQ(received.fields.count("nbrrow") != 0, m.multiRow);
                    }
                }
                EXPECT_NE(rows.find(lob ? "1|BLOB:40000" : "1|10"), std::string::npos) << rows;
                EXPECT_NE(rows.find(lob ? "2|BLOB:33000" : "2|20"), std::string::npos) << rows;
                EXPECT_EQ(chains.size(), 1U);
                ASSERT_FALSE(commands.empty());
                EXPECT_EQ(commands.back(), "RDBCMM");
            }
        }
    }
}

// A multi-row command whose rows do not all follow it would leave the server waiting for them: it is refused before
// anything goes.
TEST_F(ScriptedParameterTest, AMultiRowCommandWithoutItsRowsIsNotSent) {
    const std::string text = "INSERT INTO T VALUES (?)";
    server.answer(DrdaAnswer{.sql = text, .parameters = "A INTEGER", .affected = 1});
    ArrayStatement statement;
    statement.rows = 2;
    DrdaExecuteStatementRequest request(communication);
    request.setOwner(&statement);
    ASSERT_EQ(prepareWithParameters(request, widen(text)), Status::Ok) << errors.describe();
    communication.profile.multiRowInput = true;
    request.currentRow = 0;
    request.descriptors[0]->inlineValue = 1;
    EXPECT_EQ(request.writeExecuteRequest(nullptr, false, false), Status::Failed);
    EXPECT_EQ(errors.states(), std::vector<std::string>{"HY000"}) << errors.describe();
}

} // namespace
} // namespace vantorel::test
