#include "drda/statement/execution_chain.h"

namespace vantorel {

std::uint8_t DrdaExecutionChain::commandFlags() const {
    if (parameters) {
        return chainedSameCorrelation;
    }
    return anythingFollowsData() ? chained : noDssFlags;
}

std::uint8_t DrdaExecutionChain::sqldtaFlags() const {
    if (sharedSqldta) {
        // The rows of the command are all inside it: only what follows the last row follows the DSS.
        return anythingFollowsData() ? chained : noDssFlags;
    }
    if (extdtaPerRow > 0 || nextRowFollows()) {
        return chainedSameCorrelation;
    }
    return anythingFollowsData() ? chained : noDssFlags;
}

std::uint8_t DrdaExecutionChain::extdtaFlags(std::size_t index) const {
    if (index + 1 < extdtaPerRow || nextRowFollows()) {
        return chainedSameCorrelation;
    }
    return anythingFollowsData() ? chained : noDssFlags;
}

} // namespace vantorel
