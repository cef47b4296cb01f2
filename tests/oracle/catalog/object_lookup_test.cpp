// Which object a name stands for, asked of the stand-in's dictionary by a connected Oracle connection.

#include "framework/connection/environment.h"
#include "oracle/connection/connection.h"
#include "oracle/statement/object_lookup.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorel::test {
namespace {

constexpr const char* dictionary = R"({"dba": true, "users": ["SCOTT"],
 "tables": [{"owner": "SCOTT", "name": "EMP", "type": "TABLE", "columns": [{"name": "ID", "dataType": "NUMBER"}]},
            {"owner": "SCOTT", "name": "EMP_VIEW", "type": "VIEW", "columns": [{"name": "ID", "dataType": "NUMBER"}]}],
 "synonyms": [{"owner": "SCOTT", "name": "STAFF", "tableOwner": "SCOTT", "tableName": "EMP"},
              {"owner": "PUBLIC", "name": "EVERYONE", "tableOwner": "SCOTT", "tableName": "EMP_VIEW"},
              {"owner": "SCOTT", "name": "LOOP_A", "tableOwner": "SCOTT", "tableName": "LOOP_B"},
              {"owner": "SCOTT", "name": "LOOP_B", "tableOwner": "SCOTT", "tableName": "LOOP_A"},
              {"owner": "SCOTT", "name": "SELF", "tableOwner": "SCOTT", "tableName": "SELF"}]})";

class ObjectLookup : public ErrorTest {
protected:
    void SetUp() override {
        server.declareDictionary(dictionary);
        connection.ora.host = {std::u16string(server.host().begin(), server.host().end()),
                               OptionSource::ConnectionString};
        // The server is already constructed as a member, so its port is known here. Widening
        // character by character is enough for digits.
        const std::string port = std::to_string(server.port());
        connection.ora.port = {std::u16string(port.begin(), port.end()), OptionSource::ConnectionString};
        connection.ora.serviceName = {u"ORCL", OptionSource::ConnectionString};
        ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
        ASSERT_EQ(connection.setPassword(u"tiger"), Status::Ok);
        ASSERT_EQ(connection.connectSession(), Status::Ok) << errors.describe();
        // The test calls connectSession directly, so it sets this mark itself.
        connection.session.connected = true;
        connection.dbaAccessAvailable = true;
    }

    OracleServer server{OracleServerSettings{}};
    // Members are built in the order declared: the handle takes the environment, and the
    // connection comes from both.
    DummyEnv environment;
    BaseStubConnection handle{environment};
    Or8Connection& connection = static_cast<Or8Connection&>(handle.attachConnection(environment.createConnection()));
};

TEST_F(ObjectLookup, SynonymsAreFollowedToTheirObjectAndALoopNamesNothing) {
    struct Case {
        const char16_t* name;
        OracleObjectType type;
        // Null where the name stands for no object; the resolved name is then not checked.
        const char16_t* resolved;
    };
    // STAFF leads to EMP, a table, though asked for in lower case. LOOP_A leads to LOOP_B and
    // back, so it must end as Other, just like a missing name.
    const Case cases[] = {
        {u"EMP", OracleObjectType::Table, u"EMP"},          {u"staff", OracleObjectType::Table, u"EMP"},
        {u"EVERYONE", OracleObjectType::View, u"EMP_VIEW"}, {u"LOOP_A", OracleObjectType::Other, nullptr},
        {u"SELF", OracleObjectType::Other, nullptr},        {u"MISSING", OracleObjectType::Other, nullptr},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a name left by an earlier one cannot pass for this result.
        OracleObjectName resolved;
        EXPECT_EQ(resolveObjectType(connection, c.name, resolved), c.type);
        if (c.resolved != nullptr) {
            EXPECT_EQ(resolved.name, c.resolved);
        }
    }
    // The look-ups are the driver's own business.
    EXPECT_THAT(errors.numbers(), ::testing::IsEmpty());
}

} // namespace
} // namespace vantorel::test
