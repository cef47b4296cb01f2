#pragma once

#include "oracle/cursor/statement.h"
#include "oracle/statement/procedure_description.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

/// The cursor of one REF CURSOR that the call returns, made and bound before the execution. The slot owns it until it
/// becomes the current result; the statement's `ttcCursor` owns it from then on, while the call's own cursor waits in
/// `parkedCursor`. So every cursor has one owner at any time.
struct RefCursorSlot {
    /// Its bind in the call's text: ":C1", ":C2", ... for arguments, the function's result at its marker or ":RC1".
    std::u16string bindName;
    std::unique_ptr<TTCStmt> cursor;
    TTCBind* bind = nullptr;
    /// The scratch element that the cursor's bind points at: it holds the cursor's address.
    std::array<std::byte, sizeof(void*)> element{};
};

/// What a procedure call keeps: its description, how this execution writes it, and its REF CURSOR results.
class OracleProcedureCall {
public:
    bool hasRefCursors() const { return description && description->refCursorCount > 0; }

    std::unique_ptr<ProcedureDescription> description;
    /// The call's text before the rewriting of an execution, from which each later execution starts again.
    std::optional<std::u16string> submitSavedSql;
    /// The marker of each parameter and long literal in the text as prepare left it, by which their binds are found
    /// again in a rewritten text.
    std::vector<std::uint32_t> parameterMarkers;
    std::vector<std::uint32_t> literalMarkers;
    /// Parameter 1 is the REF CURSOR that the function returns: it is fetched as a result and has no bind.
    bool returnCursorUnbound = false;

    /// The value of a function that the application called as a procedure, which nobody reads.
    std::array<std::byte, 11> returnValueScratch{};
    TTCBind* returnValueBind = nullptr;

    std::vector<RefCursorSlot> slots;
    /// The slot whose cursor becomes the next result.
    std::size_t nextSlot = 0;
    /// The statement's own cursor, parked while a REF CURSOR is the current result.
    std::unique_ptr<TTCStmt> parkedCursor;
    /// The current result is a REF CURSOR, which `ttcCursor` owns.
    bool refCursorCurrent = false;
};

} // namespace vantorel
