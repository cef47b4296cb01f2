/*
 * Loads rows through a real statement and session into a test server, then selects them back, so
 * that the stored values are compared and not the bytes sent. The fixture gives the server a table
 * and the one query that reads it. One test builds the load itself on a statement's cursor,
 * buffers and describe reader; the other goes through the statement's own load methods. In both,
 * the load must be ended before the query runs.
 */
#include "framework/diag/error_list.h"
#include "oracle/directpath/direct_path_load.h"
#include "tests/harness/hex.h"
#include "tests/oracle/cursor/statement_fixture.h"
#include "tests/oracle/directpath/test_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

/// The statement's describe reader, as the driver gives it to the load.
DirectPathLoad::DescribeReader describeReader(TTCStmt& statement) {
    // The reader keeps a reference to the statement, which therefore has to outlive it. If the
    // describe information cannot be read, no column is added and the status is passed on.
    return [&statement](std::vector<DirectPathColumn>& columns) {
        RETURN_IF_FAILED(statement.readDescribeInfo(statement.chunkedTexts, false));
        for (const std::unique_ptr<TTCDesc>& description : *statement.describeInfo) {
            columns.push_back({static_cast<std::uint8_t>(description->oracleType), description->charsetForm,
                               description->maxLength, description->precision, description->scale,
                               description->nullable != 0});
        }
        return TTCStatus::Ok;
    };
}

// The table file has to exist before the server starts with its path, and the answer for the query
// is registered before the session opens. Both tests must use exactly this query text, as it is
// the key of the answer.
class DirectPathStandIn : public StatementTest {
protected:
    void SetUp() override {
        writeFile(directory.file("tables.json"),
                  R"({"T": {"columns": [{"name": "ID", "type": 2, "precision": 10},)"
                  R"( {"name": "NAME", "type": 1, "size": 40}, {"name": "NOTE", "type": 8}]}})");
        startWithAnswers({{"tables", directory.file("tables.json")}});
        answer(R"({"SELECT ID, NAME, NOTE FROM T": {"table": "T"}})");
        ASSERT_EQ(openSession(), TTCStatus::Ok) << latest();
    }
};

TEST_F(DirectPathStandIn, AHundredThousandRowsReadBackEqual) {
    constexpr std::size_t rowCount = 100000;
    std::vector<TestRows::Row> rows;
    rows.reserve(rowCount);
    for (std::size_t row = 0; row < rowCount; ++row) {
        // NOTE takes three forms, and the test for 1000 comes first: rows 0 and 3000 get 70000
        // bytes although 3 divides them too, row 3 gets null, and row 1 gets "note". The check
        // after the fetch has to ask in the same order.
        rows.push_back({std::to_string(row), "name " + std::to_string(row * 7),
                        row % 1000 == 0 ? std::optional<std::string>(std::string(70000, 'n'))
                        : row % 3 == 0  ? std::nullopt
                                        : std::optional<std::string>("note")});
    }
    std::unique_ptr<TTCStmt> loader = statement(u"");
    ASSERT_NE(loader, nullptr);
    // Cursor number and stream level stay the statement's own fields, and the calls go out through
    // its sendAndRead, so loader must live as long as the load.
    DirectPathCursor cursor{loader->cursorId, loader->directPathStreamLevel};
    DirectPathLoad load(*loader, cursor, [&loader](TTCExpectation expect, const TTCReplyOutputs& outputs) {
        return loader->sendAndRead(expect, outputs);
    });
    const std::u16string_view names[] = {u"ID", u"NAME", u"NOTE"};
    ASSERT_EQ(load.prepare(std::nullopt, u"T", names, 0, describeReader(*loader)), TTCStatus::Ok) << latest();
    ASSERT_EQ(load.columns().size(), 3U);
    TestRows source(rows, 106, 4096);
    BaseErrorList diagnostics;
    ErrorListScope scope(diagnostics);
    ConversionSettings settings;
    DirectPathSessionFacts facts;
    facts.databaseCodePage = session->sessionCodePage;
    const TTCStatus sent = load.sendRows(source, facts, {&settings, nullptr}, diagnostics, {});
    // Shows what the server received and the last packet read before the assertion below leaves
    // the test. Values are cut to 200 characters because a stream can be very long.
    if (sent != TTCStatus::Ok) {
        for (const OracleRequest& request : server->takeRequests()) {
            std::string fields;
            for (const auto& [key, value] : request.fields) {
                fields += key + "=" + value.substr(0, 200) + " ";
            }
            ADD_FAILURE() << request.kind << " " << request.text << " " << fields;
        }
        ADD_FAILURE() << "reply: " << hexFromBytes(loader->readBuffer.packet());
    }
    ASSERT_EQ(sent, TTCStatus::Ok) << latest();
    ASSERT_EQ(load.finish(), TTCStatus::Ok) << latest();
    EXPECT_EQ(cursor.rowsLoaded, rowCount);
    EXPECT_EQ(diagnostics.recordCount(), 0U);

    std::unique_ptr<TTCStmt> query = statement(u"SELECT ID, NAME, NOTE FROM T");
    ASSERT_NE(query, nullptr);
    constexpr std::size_t batch = 100;
    DefinedColumn& id = define(*query, 1, OracleType::Integer, 4, batch);
    DefinedColumn& name = define(*query, 2, OracleType::Varchar2, 40, batch);
    // 70004 is the 4-byte length plus the longest note of 70000 bytes.
    DefinedColumn& note = define(*query, 3, OracleType::Long, 70004, batch);
    // A LONG element holds its 32-bit length, then the bytes.
    const auto longText = [&note](std::size_t row) {
        const std::uint32_t length = note.value<std::uint32_t>(row);
        // The limit keeps the copy inside the element even if the length read from it is wrong.
        return std::string(reinterpret_cast<const char*>(note.element(row)) + 4,
                           std::min<std::uint32_t>(length, 70000));
    };
    // Goes in as the number of rows wanted and comes back as the number fetched.
    std::uint32_t fetched = batch;
    TTCStatus status = query->executeMode2(1, ExecuteMode::Execute, true, &fetched);
    std::size_t seen = 0;
    for (;;) {
        ASSERT_TRUE(status == TTCStatus::Ok || status == TTCStatus::NoData) << latest();
        const std::size_t count = status == TTCStatus::NoData ? fetched : std::min<std::size_t>(fetched, batch);
        for (std::size_t row = 0; row < count; ++row, ++seen) {
            // Assertions, so that the first wrong row ends the test and does not cause a failure
            // for each row after it.
            ASSERT_EQ(id.value<std::int32_t>(row), static_cast<std::int32_t>(seen));
            ASSERT_EQ(name.text(row), "name " + std::to_string(seen * 7));
            if (seen % 1000 == 0) {
                ASSERT_EQ(longText(row), std::string(70000, 'n')) << seen;
            } else if (seen % 3 == 0) {
                ASSERT_EQ(note.indicators[row], -1) << seen;
            } else {
                ASSERT_EQ(longText(row), "note") << seen;
            }
        }
        if (status == TTCStatus::NoData) {
            break;
        }
        status = query->fetchMode2(batch);
        // rowCount runs over the whole query, so the rows of this fetch are what exceeds those
        // already checked: 200 less 100 gives 100. A last fetch without rows gives 0, and the loop
        // ends on NoData.
        fetched = static_cast<std::uint32_t>(query->rowCount - seen);
    }
    // Without this a query that ended too early would pass, since the loop only checks the rows it
    // gets.
    EXPECT_EQ(seen, rowCount);
}

TEST_F(DirectPathStandIn, TheStatementsLoadCallsPrepareSendAndFinishOrAbort) {
    std::unique_ptr<TTCStmt> loader = statement(u"");
    ASSERT_NE(loader, nullptr);
    const std::u16string_view names[] = {u"ID", u"NAME", u"NOTE"};
    ConversionSettings settings;
    BaseErrorList diagnostics;
    ErrorListScope scope(diagnostics);
    // The aborted load runs first and sends the same two rows as the finished one. Had the abort
    // kept them, the query below would find four. It also shows that one statement can carry a
    // second load after an abort.
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "aborted");
        ASSERT_EQ(loader->prepareBulkLoad(std::nullopt, u"T", names, 0), TTCStatus::Ok) << latest();
        EXPECT_NE(loader->cursorId, 0);
        TestRows source({{"1", "one", "n"}, {"2", std::nullopt, std::nullopt}}, 106, 4096);
        ASSERT_EQ(loader->sendBulkLoadRows(source, diagnostics, {}, {&settings, nullptr}), TTCStatus::Ok) << latest();
        // Counts this load only; the second round gives 2 again, not 4.
        EXPECT_EQ(loader->rowCount, 2U);
        ASSERT_EQ(finish ? loader->finishBulkLoad() : loader->abortBulkLoad(), TTCStatus::Ok) << latest();
        EXPECT_EQ(loader->cursorId, 0);
    }
    EXPECT_EQ(loader->finishBulkLoad(), TTCStatus::BadState) << "no load is open";

    std::unique_ptr<TTCStmt> query = statement(u"SELECT ID, NAME, NOTE FROM T");
    ASSERT_NE(query, nullptr);
    DefinedColumn& id = define(*query, 1, OracleType::Integer, 4, 4);
    DefinedColumn& name = define(*query, 2, OracleType::Varchar2, 40, 4);
    define(*query, 3, OracleType::Long, 68, 4);
    std::uint32_t fetched = 4;
    const TTCStatus status = query->executeMode2(1, ExecuteMode::Execute, true, &fetched);
    // The arrays have room for 4 rows and the table holds 2, so the end of the data may already be
    // reported with this call.
    ASSERT_TRUE(status == TTCStatus::Ok || status == TTCStatus::NoData) << latest();
    ASSERT_EQ(fetched, 2U) << "only the finished load's rows";
    EXPECT_EQ(id.value<std::int32_t>(0), 1);
    EXPECT_EQ(name.text(0), "one");
    EXPECT_EQ(id.value<std::int32_t>(1), 2);
    EXPECT_EQ(name.indicators[1], -1);
}

} // namespace
} // namespace vantorel::test
