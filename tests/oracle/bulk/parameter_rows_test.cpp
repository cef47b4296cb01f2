// The parameter arrays of an INSERT as the rows of a direct-path load, without a server.

#include "framework/connection/environment.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/statement.h"
#include "tests/error_fixture/error_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ParameterRows : public ErrorTest {
protected:
    DummyEnv environment;
    BaseStubConnection handle{environment};
    Or8Connection& connection = static_cast<Or8Connection&>(handle.attachConnection(environment.createConnection()));
    Or8Statement statement{connection};
};

TEST_F(ParameterRows, ALoadWhoseColumnsAreNotTheRecordsIsRefused) {
    OracleLoadRecord record(connection);
    // The INSERT's second parameter feeds a LONG column, which the load takes last.
    record.columnPositions = {1, 3, 2};
    struct Case {
        std::size_t described;
        bool refused;
    };
    // The server described the load's columns when it was prepared: more or fewer than the record names fail.
    for (const Case test : {Case{3, false}, Case{2, true}, Case{4, true}, Case{300, true}}) {
        SCOPED_TRACE(test.described);
        std::unique_ptr<BulkRowSource> rows;
        const Status made = makeParameterRows(statement, record, test.described, rows);
        EXPECT_EQ(failed(made), test.refused);
        EXPECT_EQ(rows == nullptr, test.refused);
        if (test.refused) {
            EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(OracleLoadMessage::LoadColumnsDoNotMatch)));
        } else {
            EXPECT_THAT(errors.numbers(), IsEmpty());
        }
        errors.clear();
    }
}

} // namespace
} // namespace vantorel::test
