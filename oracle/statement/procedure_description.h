#pragma once

// A called stored procedure as the server's dictionary lists it: every argument of every overload, and which overload
// the call was found to use. The statement owns one per described call (`Or8Statement::call.description`); the
// description is made by `Or8Statement::describeProcedureCall` and read by the parameter description, the binding and
// the rewriting of the call.

#include "oracle/cursor/entries.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

/// The way an argument passes, as the dictionary's IN_OUT says.
enum class ArgumentDirection : std::uint8_t { In = 0, Out = 1, InOut = 2 };

/// One argument, one row of the dictionary's argument list.
struct ProcedureArgument {
    /// The longest name that the dictionary holds for an argument.
    static constexpr std::size_t longestName = 30;

    /// ARGUMENT_NAME, every character of it; empty for the return value of a function.
    std::u16string name;
    /// The external type that the argument binds with. `None` marks the single row of a procedure without arguments;
    /// `Cursor` and `ResultSet` mark a REF CURSOR.
    OracleType oracleType = OracleType::None;
    /// 2 for the national character types, else 1.
    std::uint8_t charsetForm = 1;
    ArgumentDirection direction = ArgumentDirection::In;
    /// DATA_LENGTH, DATA_PRECISION and DATA_SCALE, 0 where the dictionary has NULL. A scale of -127 marks a FLOAT.
    std::uint32_t dataLength = 0;
    std::int16_t precision = 0;
    std::int16_t scale = 0;
    /// The overload that the argument belongs to; the arguments of one overload stand together, in position order.
    std::uint16_t overloadNumber = 0;

    bool isRefCursor() const { return isCursorType(oracleType); }
    /// A function's result: the entry without a name that has a type and is no REF CURSOR.
    bool isReturnValue() const { return name.empty() && oracleType != OracleType::None && !isRefCursor(); }
    /// A function's result that is a REF CURSOR.
    bool isReturnedCursor() const { return name.empty() && isRefCursor(); }
};

/// The arguments of a called procedure, function or package member, and the overload that the call uses.
struct ProcedureDescription {
    /// Every argument read, of every overload, ordered by overload and position.
    std::vector<ProcedureArgument> arguments;
    /// The chosen overload; -1 while none is chosen. 0 also stands for "no choice was needed".
    std::int32_t overload = -1;
    /// The chosen overload's entries are `arguments[firstIndex, endIndex)`.
    std::size_t firstIndex = 0;
    std::size_t endIndex = 0;
    /// The entries of the chosen overload that the call binds: 0 for a procedure without arguments, whose single entry
    /// has the type `None`.
    std::size_t selectedCount = 0;
    /// The REF CURSOR arguments of the chosen overload.
    std::uint32_t refCursorCount = 0;
    /// The called object is a function.
    bool isFunction = false;
    /// The package member's name, rebuilt from the resolved parts, differed from the called one: the call is left
    /// undescribed.
    bool nameDiffers = false;
    /// The REF CURSOR placeholders are in the call's text; they are inserted once.
    bool placeholdersAdded = false;

    /// The entries that the call binds, in position order: a function's return value first.
    std::span<const ProcedureArgument> selected() const {
        return std::span<const ProcedureArgument>(arguments).subspan(firstIndex, selectedCount);
    }
    std::span<ProcedureArgument> selected() {
        return std::span<ProcedureArgument>(arguments).subspan(firstIndex, selectedCount);
    }
    bool isOverloadChosen() const { return overload >= 0; }
};

} // namespace vantorel
