#include "drda/query/batch.h"

#include "support/errors/errors.h"

namespace vantorel {

bool NrqBatch::advance() {
    if (current_ + 1 >= nodes_.size()) {
        return false;
    }
    ++current_;
    return true;
}

NrqBatchNode& NrqBatch::append(DiagnosticOwner* owner) {
    auto& node = *nodes_.emplace_back(std::make_unique<NrqBatchNode>());
    node.diagnostics.setOwner(owner);
    return node;
}

void NrqBatch::clear() {
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        if ((*it)->request != nullptr) {
            (*it)->request->closeResultSets();
        }
    }
    nodes_.clear();
    current_ = 0;
    hasQuery = false;
    hasLongData = false;
    atomic = true;
}

NrqBatchNode* NrqBatch::nodeOfMarker(SQLUSMALLINT number) {
    for (const auto& node : nodes_) {
        if (node->ownsMarker(number)) {
            return node.get();
        }
    }
    return nullptr;
}

bool NrqBatch::allFailedFrom(std::size_t from) const {
    for (std::size_t index = from; index < nodes_.size(); ++index) {
        if (!nodes_[index]->failed()) {
            return false;
        }
    }
    return true;
}

bool NrqBatch::moveDiagnostics(std::size_t from, bool onlyWhenAllFailed) {
    const bool allFailed = allFailedFrom(from);
    if (onlyWhenAllFailed && !allFailed) {
        return false;
    }
    ZoErrorList* target = ZoErrorKeeper::currentList();
    for (std::size_t index = from; index < nodes_.size(); ++index) {
        BaseErrorList& diagnostics = nodes_[index]->diagnostics;
        // The batch went on past a failed statement: its errors tell of one statement, not of the call.
        if (!allFailed) {
            diagnostics.changeErrorsToWarnings();
        }
        if (target != nullptr && target != &diagnostics) {
            target->moveErrorsFromList(diagnostics);
        } else {
            diagnostics.clear();
        }
    }
    return allFailed;
}

} // namespace vantorel
