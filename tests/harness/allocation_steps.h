#pragma once

// Exhausted memory in a driver, one allocation at a time, through the driver manager: each step of a session is run
// again and again, with its first, second, third ... allocation failing, until it completes without reaching the
// failing one. Every run must end in success or in the out-of-memory diagnostic, leave its handles free to be
// released, leave a connection that it kept open usable (or, where memory ran out in the middle of a reply, broken
// and saying so at its next call), and return in time. A program that uses it compiles
// failing_allocator.cpp and allocation_steps.cpp into itself and runs under the address sanitizer.

#include "tests/harness/odbc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vantorel::test {

/// The handles of one run. Each run has its own, so that one run's failure cannot help or hinder the next.
struct RunHandles {
    SQLHENV environment = nullptr;
    SQLHDBC connection = nullptr;
    SQLHSTMT statement = nullptr;
    bool connected = false;
};

/// A step of the run that the window covers, and what comes before and after it.
struct AllocationStep {
    const char* name;
    /// Before the window: everything that the step needs.
    std::function<void(RunHandles&)> prepare;
    /// Inside the window: answers the result and the handle whose diagnostics tell of a failure.
    std::function<SQLRETURN(RunHandles&, SQLSMALLINT& type, SQLHANDLE& handle)> run;
    /// After the window, when the step succeeded: what a user would do next, which must work too.
    std::function<void(RunHandles&)> follow = {};
    /// After each run, with whether the step succeeded: what the server must have seen.
    std::function<void(std::size_t failing, bool succeeded)> check = {};
    /// Whether the library allocates in the step at all. When it does, a count of none means that its allocations
    /// went uncounted, and so unfailed.
    bool allocates = true;
};

/// The parameters of the execute steps: a number (42), a text that is not ASCII and a decimal given as text
/// (-12.3456).
struct InsertedRow {
    SQLINTEGER number = 42;
    SQLLEN numberLength = 0;
    std::u16string label = u"gr\u00FC\u00DFe \u20AC";
    SQLLEN labelLength = SQL_NTS;
    char amount[16] = "-12.3456";
    SQLLEN amountLength = SQL_NTS;

    /// Binds them as parameters 1 to 3 of the run's statement.
    void bind(RunHandles& handles) {
        labelLength = SQL_NTS;
        amountLength = SQL_NTS;
        ASSERT_EQ(SQLBindParameter(handles.statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0,
                                   &numberLength),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(handles.statement, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0,
                                   label.data(), 0, &labelLength),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(handles.statement, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 18, 4, amount,
                                   sizeof amount, &amountLength),
                  SQL_SUCCESS);
    }
};

/// Runs the steps of one driver's sessions.
class AllocationSteps {
public:
    /// `usableQuery` is a query whose one row holds the integer 7, with which a connection that a run kept open
    /// shows that it still works. Unless `failureMayBreak`, a connection must stay usable after a step that ran out
    /// of memory too.
    AllocationSteps(std::u16string connectionText, std::u16string usableQuery, bool failureMayBreak = true);

    /// Starts to count the allocations of the driver's library, which a connection has loaded.
    void watch(const std::string& library);

    void allocate(RunHandles& handles);
    SQLRETURN driverConnect(RunHandles& handles);
    void connect(RunHandles& handles);
    void connectWithStatement(RunHandles& handles);
    /// Frees what the run left: a connection that is still open must close.
    static void release(RunHandles& handles);

    /// Runs the step with allocation 1, 2, 3 ... failing until a run no longer reaches the failing one, and prints
    /// how many allocations the step makes.
    void failEachAllocation(const AllocationStep& step);

    /// A step that connects; `follow` runs the usable query.
    AllocationStep connectStep(const char* name);
    /// A step that runs `text` on a connected statement; `bind` (before the window) binds what the text needs.
    AllocationStep executeStep(const char* name, std::u16string text, std::function<void(RunHandles&)> bind,
                               bool prepared);
    /// A step that fetches every row of `query` (executed before the window, after `bind`), calling `readRow` for
    /// each.
    AllocationStep fetchStep(const char* name, std::u16string query, std::function<void(RunHandles&)> bind,
                             std::function<SQLRETURN(SQLHSTMT)> readRow);
    /// A step that disconnects a connection with an open result.
    AllocationStep disconnectStep(std::u16string query);

    const std::u16string& connectionText() const { return connectionText_; }

private:
    void expectUsable(const RunHandles& handles, const char* step, std::size_t failing, bool stepFailed) const;

    std::u16string connectionText_;
    std::u16string usableQuery_;
    bool failureMayBreak_;
};

std::string describeDiagnostics(SQLSMALLINT type, SQLHANDLE handle);

/// Checks that the whole program leaked nothing so far.
void expectNoLeak();

} // namespace vantorel::test
