#pragma once

// Binding outside libraries at run time. A library that was bound stays loaded for the life of the process.

#include "support/base/status.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct LibraryEntry {
    const char* name;
    /// Below the size of the table.
    std::size_t slot;
};

/// A static array. Two tables are the same only when they are the same array.
using LibraryEntryTable = std::span<const LibraryEntry>;

/// One library and the addresses of one table's entry points in it.
class CallMapper {
public:
    static constexpr std::size_t longestName = 1024;

    /// With a handle, the entry points are resolved in that library and none is loaded.
    explicit CallMapper(LibraryEntryTable table = {}, void* library = nullptr)
        : entryTable_(table), library_(library) {}

    /// Refused, with nothing posted, when the name is too long or the library was loaded under another.
    Status setDLLName(std::string_view name);
    /// Loads the library and resolves the whole table.
    Status initialize();
    Status setDLLEntryPoint(const char* name, std::size_t slot);

    [[nodiscard]] bool initialized() const { return initialized_; }
    [[nodiscard]] const std::string& libraryName() const { return libraryName_; }
    [[nodiscard]] LibraryEntryTable entryTable() const { return entryTable_; }
    [[nodiscard]] void* library() const { return library_; }
    [[nodiscard]] void* entryPoint(std::size_t slot) const { return entryPoints_[slot]; }

private:
    LibraryEntryTable entryTable_;
    void* library_;
    std::string libraryName_;
    std::vector<void*> entryPoints_;
    bool initialized_ = false;
};

/// The base of the class for each outside library. All objects with the same file name and table share one binding,
/// which any thread may use.
class UtlLibCallMapper {
public:
    virtual ~UtlLibCallMapper() = default;

    /// Binds the table in the named library. After a failure the object is unbound, and another name may be tried.
    Status initialize(std::string_view fileName);

    [[nodiscard]] bool isBound() const { return mapper_ != nullptr; }
    /// Null while unbound.
    [[nodiscard]] const CallMapper* callMapper() const { return mapper_; }

protected:
    explicit UtlLibCallMapper(LibraryEntryTable table) : entryTable_(table) {}

    /// Sets the library up, once for each new binding, which a failure refuses. The entry points can be called. It
    /// runs under the lock of all bindings, and so must not bind another library.
    virtual Status initEx() { return Status::Ok; }

    /// `entry<int(void*)>(Slot::Connect)(ssl)`; the object must be bound.
    template <typename Function, typename Slot>
    [[nodiscard]] Function* entry(Slot slot) const {
        return reinterpret_cast<Function*>(mapper_->entryPoint(static_cast<std::size_t>(slot)));
    }

private:
    LibraryEntryTable entryTable_;
    const CallMapper* mapper_ = nullptr;
};

} // namespace vantorel
