#pragma once

#include "oracle/cursor/statement.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel {

/// One argument of a described procedure.
struct ProcedureArgument {
    OracleType oracleType = OracleType::None;
    /// The argument stands in the call text (false for a return value that the description adds).
    bool isArgument = true;
};

/// A called procedure as the server describes it.
struct ProcedureDescription {
    std::vector<ProcedureArgument> arguments;
    std::uint32_t refCursorCount = 0;
    /// The chosen overload; negative while none is chosen.
    std::int32_t overload = -1;
};

/// The cursor of one REF CURSOR argument, or nothing for any other argument. Each cursor has this one owner; a slot
/// whose cursor is freed is cleared with it.
struct RefCursorSlot {
    OracleType oracleType = OracleType::None;
    std::unique_ptr<TTCStmt> cursor;
    TTCBind* bind = nullptr;
    /// The scratch element that the cursor's bind points at.
    std::array<std::byte, sizeof(void*)> element{};
};

/// What a procedure call with REF CURSOR results keeps: the description, a slot per argument, and the statement's
/// own cursor while a REF CURSOR is the current result.
class OracleProcedureCall {
public:
    bool hasRefCursors() const { return description && description->refCursorCount > 0; }
    /// The slot whose cursor is `cursor`, or none.
    RefCursorSlot* slotOf(const TTCStmt* cursor);

    std::unique_ptr<ProcedureDescription> description;
    std::vector<RefCursorSlot> slots;
    /// The statement's own cursor, parked while a REF CURSOR's is current.
    std::unique_ptr<TTCStmt> parkedCursor;
    /// The current result is a REF CURSOR held by a slot: the statement's `ttcCursor` then only borrows it.
    bool refCursorCurrent = false;
};

} // namespace vantorel
