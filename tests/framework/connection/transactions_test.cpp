#include "tests/framework/connection/scripted_connection.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Transaction : public ConnectionTest {
protected:
    ScriptedConnection& begin(BaseStubConnection& target) {
        ScriptedConnection& connection = connect(target);
        connection.attributes.autocommit = false;
        EXPECT_EQ(connection.beginTransactionIfNeeded(), Status::Ok);
        connection.calls.clear();
        return connection;
    }

    SQLRETURN end(SQLSMALLINT completion) { return SQLEndTran(SQL_HANDLE_DBC, &handle, completion); }
};

TEST_F(Transaction, ServerHearsOnlyOfTransactionsThatHaveWork) {
    ScriptedConnection& connection = connect();
    EXPECT_EQ(connection.beginTransactionIfNeeded(), Status::Ok);
    EXPECT_EQ(end(SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_EQ(end(SQL_COMMIT), SQL_SUCCESS);
    EXPECT_THAT(connection.calls, IsEmpty());

    EXPECT_EQ(connection.beginTransactionIfNeeded(), Status::Ok);
    EXPECT_EQ(connection.beginTransactionIfNeeded(), Status::Ok);
    EXPECT_EQ(end(7), SQL_ERROR);
    EXPECT_EQ(end(SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_THAT(connection.calls, ElementsAre("begin", "rollback"));
}

TEST_F(Transaction, FailedCommitIsTriedAgain) {
    ScriptedConnection& connection = begin(handle);
    connection.failing = "commit";
    EXPECT_EQ(end(SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_ERROR);
    EXPECT_EQ(set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("HY011"));

    connection.failing.clear();
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(states(), ElementsAre("01000"));
    EXPECT_THAT(connection.calls, ElementsAre("commit", "commit", "commit"));
    EXPECT_FALSE(connection.session.transactionOpen);
}

TEST_F(Transaction, CursorsFollowTheServersBehaviourEvenWhenAStatementDropsItsChild) {
    ScriptedConnection& connection = begin(handle);
    connection.answer({smallIntInfo(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_CLOSE)});
    ScriptedStatement& parent = allocateStatement(connection);
    parent.child = std::make_unique<ScriptedStatement>(connection);
    allocateStatement(connection);

    EXPECT_EQ(end(SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(connection.beginTransactionIfNeeded(), Status::Ok);
    EXPECT_EQ(end(SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_THAT(connection.calls, ElementsAre("commit", "begin", "rollback", "close", "close"));
}

TEST_F(Transaction, EnvironmentCommitsTheOthersBehindAFailure) {
    BaseStubConnection neverConnected(environment);
    BaseStubConnection other(environment);
    begin(handle).failing = "commit";
    const ScriptedConnection& second = begin(other);

    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, static_cast<BaseEnv*>(&environment), SQL_COMMIT), SQL_ERROR);
    EXPECT_THAT(second.calls, ElementsAre("commit"));
    EXPECT_EQ(environment.errors().recordCount(), 1U);
}

TEST_F(Transaction, EnlistedConnectionBeginsNoneOfItsOwn) {
    ScriptedConnection& connection = connect();
    connection.driver.supportsXaEnlistment = true;
    connection.attributes.autocommit = false;

    EXPECT_EQ(set(SQL_ATTR_ENLIST_IN_XA, 1), SQL_SUCCESS);
    EXPECT_EQ(connection.beginTransactionIfNeeded(), Status::Ok);
    EXPECT_EQ(set(SQL_ATTR_ENLIST_IN_XA, 1), SQL_SUCCESS);
    EXPECT_EQ(get(SQL_ATTR_ENLIST_IN_XA), 1U);
    EXPECT_EQ(set(SQL_ATTR_ENLIST_IN_XA, 0), SQL_SUCCESS);
    EXPECT_EQ(connection.beginTransactionIfNeeded(), Status::Ok);
    EXPECT_THAT(connection.calls, ElementsAre("enlist", "leave", "enlist", "leave", "begin"));
}

} // namespace
} // namespace vantorel::test
