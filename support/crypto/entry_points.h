#pragma once

#include "support/os/call_mapper.h"

// A mapper names its entry points once, in a list of ENTRY(symbol, operation). The library's header must be included:
// it gives each operation its type, although the library is never linked.

#define VANTOREL_ENTRY_SLOT(symbol, operation) operation,
#define VANTOREL_ENTRY_ROW(symbol, operation) {#symbol, static_cast<std::size_t>(Slot::operation)},
#define VANTOREL_ENTRY_OPERATION(symbol, operation)                                                                    \
    auto operation(auto... arguments) const {                                                                          \
        return callEntry(entry<decltype(::symbol)>(Slot::operation), arguments...);                                    \
    }

/// Gives a mapper its `entryTable` and a public operation for each entry, called through its static `callEntry`.
#define VANTOREL_ENTRY_POINTS(LIST)                                                                                    \
private:                                                                                                               \
    enum class Slot { LIST(VANTOREL_ENTRY_SLOT) };                                                                     \
    static constexpr LibraryEntry entryTable[] = {LIST(VANTOREL_ENTRY_ROW)};                                           \
                                                                                                                       \
public:                                                                                                                \
    LIST(VANTOREL_ENTRY_OPERATION)

namespace vantorel {

/// The base of a mapper whose library needs no lock around its calls.
class ThreadSafeLibraryMapper : public UtlLibCallMapper {
protected:
    using UtlLibCallMapper::UtlLibCallMapper;

    static auto callEntry(auto* function, auto... arguments) { return function(arguments...); }
};

} // namespace vantorel
