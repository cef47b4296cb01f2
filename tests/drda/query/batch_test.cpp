// The diagnostics of a batch's statements reach the statement only when the batch has run: as they are when every
// statement failed, else with the errors made warnings.

#include "drda/query/batch.h"
#include "drda/query/messages.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

/// What one node reported: 'E' an error, 'W' a warning, in order.
using Reported = std::string;

void report(NrqBatchNode& node, const Reported& what) {
    const ErrorListScope scope(node.diagnostics);
    for (const char kind : what) {
        if (kind == 'E') {
            ignoreOutcome(fail(NrqQueryMessage::CallInBatch));
        } else {
            warn(NrqQueryMessage::StatementTooLong, 1);
        }
    }
}

/// 'E' or 'W' for each record of the list.
std::string kindsOf(const ZoErrorList& list) {
    std::string kinds;
    for (const ErrorPtr& record : list.records()) {
        kinds += record->isWarning() ? 'W' : 'E';
    }
    return kinds;
}

TEST(NrqBatchDiagnostics, MoveAsWarningsUnlessEveryStatementFailed) {
    struct Case {
        std::vector<Reported> nodes;
        bool onlyWhenAllFailed;
        bool allFailed;
        std::string moved;
    };
    const Case cases[] = {
        // One statement that ran cleanly: with the keep flag nothing moves.
        {{"E", "", "E"}, true, false, ""},
        {{"E", "", "E"}, false, false, "WW"},
        {{"E", "E", "EW"}, false, true, "EEEW"},
        {{"E", "E", "E"}, true, true, "EEE"},
        // Statements that ran with warnings have not failed, and their warnings stay warnings.
        {{"W", "W", "W"}, false, false, "WWW"},
        {{"W", "W", "W"}, true, false, ""},
        {{"E", "W", "E"}, false, false, "WWW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.nodes) + (c.onlyWhenAllFailed ? " keep" : ""));
        NrqBatch batch;
        for (const Reported& reported : c.nodes) {
            report(batch.append(nullptr), reported);
        }
        CapturedErrors target;
        EXPECT_EQ(batch.moveDiagnostics(0, c.onlyWhenAllFailed), c.allFailed);
        EXPECT_EQ(kindsOf(target), c.moved);
        // What moved is no longer the node's; what stayed is still there.
        for (std::size_t index = 0; index < batch.size(); ++index) {
            EXPECT_EQ(batch.node(index).diagnostics.empty(), !c.moved.empty() || c.nodes[index].empty());
        }
    }
}

TEST(NrqBatchDiagnostics, MovingFromALaterNodeLeavesTheEarlierOnes) {
    NrqBatch batch;
    report(batch.append(nullptr), "E");
    report(batch.append(nullptr), "E");
    report(batch.append(nullptr), "");
    CapturedErrors target;
    EXPECT_TRUE(batch.moveDiagnostics(1, false) == false);
    EXPECT_EQ(kindsOf(target), "W");
    EXPECT_EQ(kindsOf(batch.node(0).diagnostics), "E");
}

TEST(NrqBatchMarkers, EachMarkerBelongsToTheNodeThatHoldsIt) {
    NrqBatch batch;
    NrqBatchNode& first = batch.append(nullptr);
    first.firstMarker = 1;
    first.lastMarker = 2;
    batch.append(nullptr);
    NrqBatchNode& third = batch.append(nullptr);
    third.firstMarker = 3;
    third.lastMarker = 3;
    EXPECT_EQ(batch.nodeOfMarker(2), &first);
    EXPECT_EQ(batch.nodeOfMarker(3), &third);
    EXPECT_EQ(batch.nodeOfMarker(4), nullptr);
    EXPECT_EQ(batch.nodeOfMarker(0), nullptr);
}

} // namespace
} // namespace vantorel::test
