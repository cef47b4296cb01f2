// Where a batch element's replies stand. Every reply object that answers an element passes through `take`, and each
// handler asks the answer what the object is for the element rather than keeping a mark of its own:
//
//   reply           AwaitingPrepare       AwaitingDescribe      AwaitingExecution              Executed
//   Sqlca           -> AwaitingDescribe   -> AwaitingExecution  -> Executed (a CALL: stays)     stays
//   ExecutionSqlca  -> AwaitingExecution  -> Executed (a CALL:  -> Executed (a CALL: stays)     stays
//                                            AwaitingExecution)
//   Sqlda           -> AwaitingDescribe   -> AwaitingExecution  -> Executed                     stays
//   QueryData       -> Executed           -> Executed           -> Executed                     stays

#include "drda/statement/batch_element.h"

namespace vantorel {
namespace {

/// The step behind the one awaited: the steps come in the order of the enumeration.
DrdaBatchProgress stepAfter(DrdaBatchProgress awaited) {
    if (awaited == DrdaBatchProgress::Executed) {
        return awaited;
    }
    return static_cast<DrdaBatchProgress>(static_cast<std::uint8_t>(awaited) + 1);
}

DrdaBatchProgress afterSqlca(DrdaBatchProgress awaited, bool isCall) {
    if (awaited == DrdaBatchProgress::AwaitingExecution && isCall) {
        return awaited;
    }
    return stepAfter(awaited);
}

} // namespace

DrdaBatchAnswer DrdaBatchElement::take(DrdaBatchReply reply) {
    DrdaBatchAnswer answer{progress, progress};
    switch (reply) {
    case DrdaBatchReply::Sqlca:
        answer.to = afterSqlca(progress, isCall);
        break;
    case DrdaBatchReply::ExecutionSqlca:
        answer.to = afterSqlca(afterSqlca(progress, isCall), isCall);
        break;
    case DrdaBatchReply::Sqlda:
        answer.to = stepAfter(progress);
        break;
    case DrdaBatchReply::QueryData:
        answer.to = DrdaBatchProgress::Executed;
        break;
    }
    progress = answer.to;
    return answer;
}

void DrdaBatchElement::awaitExecution() {
    if (progress == DrdaBatchProgress::Executed) {
        progress = DrdaBatchProgress::AwaitingExecution;
    }
}

} // namespace vantorel
