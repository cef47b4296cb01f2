#pragma once

#include <cstdint>

namespace vantorel {

class DrdaStatementRequest;
class ZoErrorList;

/// How far the server has answered one statement of a batch. A batch's chain holds, for each statement, its prepare
/// and its describe, or its execution; the replies answer them in that order.
enum class DrdaBatchProgress : std::uint8_t {
    AwaitingPrepare,
    AwaitingDescribe,
    AwaitingExecution,
    Executed,
};

/// The reply objects that answer a step of a batch element.
enum class DrdaBatchReply : std::uint8_t {
    /// An SQLCARD: it answers the step that the element awaits. A procedure's execution is not answered by it: the
    /// procedure's results follow it.
    Sqlca,
    /// An SQLCARD that the execute request reads: it answers the step awaited and the one behind it. Where the
    /// element awaits its execution, as it does in every reply to a batch's executions, this is `Sqlca`.
    ExecutionSqlca,
    /// An SQLDARD: it answers the step that the element awaits, the prepare with the columns and the describe with
    /// the parameters.
    Sqlda,
    /// Query data, or the description of a query with LOB columns: only an execution sends them, so they answer it
    /// wherever the element stands.
    QueryData,
};

/// The steps of an element that one reply object answered: those from `from` up to `to`, `to` not included.
struct DrdaBatchAnswer {
    DrdaBatchProgress from = DrdaBatchProgress::Executed;
    DrdaBatchProgress to = DrdaBatchProgress::Executed;

    [[nodiscard]] bool answers(DrdaBatchProgress awaited) const { return from <= awaited && awaited < to; }
};

/// One statement of a batch that the owning statement sends as one chain. The statement builds the list; the reply
/// loop books each reply on the element whose replies it reads, and moves its diagnostics onto the element's own
/// list.
struct DrdaBatchElement {
    /// The rows the element's execution touched; copied from the request once the execution is answered, while the
    /// element's replies are read.
    std::int64_t rowCount = 0;
    bool isCall = false;
    DrdaBatchProgress progress = DrdaBatchProgress::AwaitingPrepare;
    /// Where the element's diagnostics go while its replies are read; none keeps the thread's list.
    ZoErrorList* errors = nullptr;
    /// The request whose descriptors and result sets the element's replies fill.
    DrdaStatementRequest* request = nullptr;
    /// The DSS correlation id of the element's first request: its replies begin with it.
    std::uint16_t firstCorrelationId = 0;
    DrdaBatchElement* next = nullptr;

    /// Books `reply` on the element: the steps it answered, with the element moved past them. This is the one place
    /// where the element's progress moves forward.
    DrdaBatchAnswer take(DrdaBatchReply reply);
    [[nodiscard]] bool executed() const { return progress == DrdaBatchProgress::Executed; }
    /// The element runs again: its prepare and describe stay answered, its execution is awaited.
    void awaitExecution();
};

} // namespace vantorel
