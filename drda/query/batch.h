#pragma once

// A statement text that holds several statements runs as a batch: one node for each statement, each with its own
// request and its own diagnostics, which reach the application only when the batch has run.

#include "drda/statement/statement_owner.h"
#include "drda/statement/statement_request.h"
#include "framework/diag/error_list.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

/// One statement of a batch.
struct NrqBatchNode {
    std::u16string text;
    /// The numbers of its first and last parameter marker, counted from 1 over the whole text; 0 for none.
    std::uint16_t firstMarker = 0;
    std::uint16_t lastMarker = 0;
    bool isQuery = false;
    /// An INSERT, UPDATE, DELETE or SELECT: its row count is reported.
    bool affectsRows = false;
    bool hasCast = false;
    bool described = false;
    /// The result set of its query has been read to its end and closed.
    bool resultFinished = false;
    /// The DSS correlation id of its first request in the chain.
    std::uint16_t correlationId = 0;
    /// What its execution reported, kept until the batch has run.
    BaseErrorList diagnostics;
    /// A query request for a SELECT, an execute request otherwise.
    std::unique_ptr<DrdaStatementRequest> request;
    /// What the engine's reply loop marks and fills for the node.
    DrdaBatchElement element;

    /// A node has failed only when it holds an error; warnings alone are no failure.
    bool failed() const { return diagnostics.isExistingError(); }
    bool ownsMarker(SQLUSMALLINT number) const {
        return firstMarker != 0 && number >= firstMarker && number <= lastMarker;
    }
};

/// The nodes of a batch in text order, with the one being worked on.
class NrqBatch {
public:
    bool empty() const { return nodes_.empty(); }
    std::size_t size() const { return nodes_.size(); }
    NrqBatchNode& node(std::size_t index) { return *nodes_[index]; }
    const NrqBatchNode& node(std::size_t index) const { return *nodes_[index]; }
    NrqBatchNode& first() { return *nodes_.front(); }
    NrqBatchNode* current() { return current_ < nodes_.size() ? nodes_[current_].get() : nullptr; }
    std::size_t currentIndex() const { return current_; }
    void setCurrent(std::size_t index) { current_ = index; }
    /// Moves to the next node; false at the last.
    bool advance();

    /// A new node at the end, whose diagnostics belong to the connection's handle.
    NrqBatchNode& append(DiagnosticOwner* owner);
    /// Reads the rest of every node's result sets, closes them and drops the nodes.
    void clear();
    /// The node whose statement holds parameter marker `number` (over the whole text), or null.
    NrqBatchNode* nodeOfMarker(SQLUSMALLINT number);

    /// Whether every node from `from` on failed, as `moveDiagnostics` counts it.
    bool allFailedFrom(std::size_t from) const;
    /// Moves the diagnostics of the nodes from `from` on to the thread's current list: as they are when every one of
    /// those nodes failed, else with their errors made warnings. With `onlyWhenAllFailed`, nothing moves unless every
    /// one failed. Answers whether every one failed.
    bool moveDiagnostics(std::size_t from, bool onlyWhenAllFailed);

    /// A SELECT is among the statements.
    bool hasQuery = false;
    /// The statements run as one atomic chain.
    bool atomic = true;
    /// A parameter of the batch is long character or binary data.
    bool hasLongData = false;

private:
    std::vector<std::unique_ptr<NrqBatchNode>> nodes_;
    std::size_t current_ = 0;
};

} // namespace vantorel
