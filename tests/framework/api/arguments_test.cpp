// The driver's functions called directly, with arguments that a driver manager would refuse or answer itself.

#include "tests/framework/memory_driver/memory_fixture.h"

#include <dlfcn.h>

/// The driver's own function, where the plain name would be the manager's.
#define DRIVER(function) reinterpret_cast<decltype(&function)>(dlsym(library_, #function))

namespace vantorel::test {
namespace {

using testing::ElementsAre;

// Works on handles that come straight from the driver, so each call reaches it with its arguments
// unaltered. A test must leave handle_ connected at its end, because TearDown expects
// SQLDisconnect to succeed.
class WithoutManager : public MemoryDriverTest {
protected:
    void SetUp() override {
        // The library is opened by a member initialiser, so a failed load first shows here as
        // null; stopping now keeps DRIVER from looking up functions in a null handle.
        ASSERT_NE(library_, nullptr) << dlerror();
        ASSERT_EQ(DRIVER(SQLAllocHandle)(SQL_HANDLE_ENV, nullptr, &driverEnvironment_), SQL_SUCCESS);
        ASSERT_EQ(DRIVER(SQLAllocHandle)(SQL_HANDLE_DBC, driverEnvironment_, &handle_), SQL_SUCCESS);
    }

    void TearDown() override {
        // Still null if SetUp stopped early, and then there is no connection to end. Otherwise the
        // order is fixed: a connection must be disconnected before it is freed, and freed before
        // its environment.
        if (handle_ != nullptr) {
            EXPECT_EQ(DRIVER(SQLDisconnect)(handle_), SQL_SUCCESS);
            EXPECT_EQ(DRIVER(SQLFreeHandle)(SQL_HANDLE_DBC, handle_), SQL_SUCCESS);
            EXPECT_EQ(DRIVER(SQLFreeHandle)(SQL_HANDLE_ENV, driverEnvironment_), SQL_SUCCESS);
        }
    }

    SQLRETURN driverConnect(const std::u16string& text, SQLSMALLINT length = SQL_NTS) {
        return DRIVER(SQLDriverConnectW)(handle_, nullptr, sqlText(text), length, nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT);
    }

    std::vector<std::string> states() {
        std::vector<std::string> all;
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1];
        // Diagnostic records count from 1, so the number already collected plus one asks for the
        // next. The loop ends at the first answer other than SQL_SUCCESS, normally SQL_NO_DATA
        // past the last record.
        while (DRIVER(SQLGetDiagRecW)(SQL_HANDLE_DBC, handle_, static_cast<SQLSMALLINT>(all.size() + 1), state, nullptr,
                                      nullptr, 0, nullptr) == SQL_SUCCESS) {
            all.emplace_back(state, state + SQL_SQLSTATE_SIZE);
        }
        return all;
    }

    /// The first SQLSTATE of a call that failed.
    std::string refusal(SQLRETURN result) { return result == SQL_ERROR ? states().at(0) : "not refused"; }

    void* library_ = dlopen(libraryFile("memwire").c_str(), RTLD_NOW);
    SQLHENV driverEnvironment_ = nullptr;
    SQLHDBC handle_ = nullptr;
};

TEST_F(WithoutManager, NullTextsAndImpossibleLengthsAreRefused) {
    const std::u16string text = u"UID=u;PWD=p";
    // Negative, yet not SQL_NTS (-3), the one negative length with a meaning for these text
    // arguments.
    constexpr SQLSMALLINT impossible = -7;
    EXPECT_EQ(refusal(driverConnect(text, impossible)), "HY090");
    EXPECT_EQ(refusal(DRIVER(SQLConnectW)(handle_, nullptr, 0, sqlText(text), impossible, nullptr, 0)), "HY090");
    EXPECT_EQ(refusal(DRIVER(SQLBrowseConnectW)(handle_, sqlText(text), impossible, nullptr, 0, nullptr)), "HY090");

    // The three refused attempts must have left the handle unconnected for this to succeed. The
    // calls below need an open connection, or they could fail for the lack of one instead of for
    // their arguments.
    ASSERT_EQ(driverConnect(text), SQL_SUCCESS);
    EXPECT_EQ(refusal(DRIVER(SQLNativeSqlW)(handle_, nullptr, SQL_NTS, nullptr, 0, nullptr)), "HY009");
    EXPECT_EQ(refusal(DRIVER(SQLNativeSqlW)(handle_, sqlText(text), impossible, nullptr, 0, nullptr)), "HY090");
    EXPECT_EQ(refusal(DRIVER(SQLSetConnectAttrW)(handle_, SQL_ATTR_TRANSLATE_LIB, sqlText(text), impossible)), "HY090");
}

TEST_F(WithoutManager, NullOutputsAreNotWritten) {
    // Null names count as names left out, even when their length is SQL_NTS, so the connection is
    // made.
    ASSERT_EQ(DRIVER(SQLConnectW)(handle_, nullptr, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS), SQL_SUCCESS);
    // The length claims 100 bytes behind a null pointer; the driver must go by the pointer and
    // report neither an error nor a truncation.
    EXPECT_EQ(DRIVER(SQLGetInfoW)(handle_, SQL_DBMS_NAME, nullptr, 100, nullptr), SQL_SUCCESS);
    EXPECT_EQ(DRIVER(SQLGetInfoW)(handle_, SQL_TXN_CAPABLE, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(DRIVER(SQLGetConnectAttrW)(handle_, SQL_ATTR_AUTOCOMMIT, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(DRIVER(SQLGetFunctions)(handle_, SQL_API_ODBC3_ALL_FUNCTIONS, nullptr), SQL_SUCCESS);
}

TEST_F(WithoutManager, OversizedTextsEndInDiagnostics) {
    const std::u16string huge(100000, u'x');
    EXPECT_EQ(refusal(driverConnect(u"WorkArounds=" + huge)), "HY000");

    ASSERT_EQ(DRIVER(SQLConnectW)(handle_, sqlText(huge), SQL_NTS, sqlText(huge), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    SQLWCHAR name[4];
    SQLSMALLINT length = 0;
    // The size is in bytes: four two-byte units hold three letters and the terminator. The 100000
    // letters of the full name exceed what SQLSMALLINT can express, so the length stops at 32767.
    EXPECT_EQ(DRIVER(SQLGetInfoW)(handle_, SQL_USER_NAME, name, sizeof name, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(states(), ElementsAre("01004"));
    EXPECT_THAT(name, ElementsAre('x', 'x', 'x', 0));
    EXPECT_EQ(length, 32767);
    EXPECT_EQ(DRIVER(SQLSetConnectAttrW)(handle_, SQL_ATTR_TRANSLATE_LIB, sqlText(huge), SQL_NTS), SQL_ERROR);
    EXPECT_THAT(states(), testing::Contains("IM009"));
}

} // namespace
} // namespace vantorel::test
