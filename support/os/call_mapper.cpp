#include "support/os/call_mapper.h"

#include "support/base/critical_section.h"
#include "support/base/scope_exit.h"
#include "support/errors/errors.h"
#include "support/os/library.h"
#include "support/os/messages.h"

#include <dlfcn.h>
#include <memory>

namespace vantorel {
namespace {

struct CachedMapper {
    CallMapper mapper;
    const CachedMapper* next;
};

constinit ZoCriticalSection CallMapperLock;
/// Never freed, since connections may outlive the static destructors.
const CachedMapper* CallMapperCache = nullptr;

} // namespace

Status CallMapper::setDLLName(std::string_view name) {
    if ((library_ != nullptr && !libraryName_.empty()) || name.size() > longestName) {
        return Status::Failed;
    }
    libraryName_ = name;
    return Status::Ok;
}

Status CallMapper::initialize() {
    if (entryTable_.empty()) {
        return Status::Failed;
    }
    // For an empty name the loader would hand out the host program.
    if (library_ == nullptr && !libraryName_.empty()) {
        library_ = dlopen(libraryName_.c_str(), RTLD_NOW);
    }
    if (library_ == nullptr) {
        return fail(OsMessage::CannotLoadLibrary, libraryName_);
    }
    entryPoints_.resize(entryTable_.size());
    for (const LibraryEntry& entry : entryTable_) {
        RETURN_IF_FAILED(setDLLEntryPoint(entry.name, entry.slot));
    }
    initialized_ = true;
    return Status::Ok;
}

Status CallMapper::setDLLEntryPoint(const char* name, std::size_t slot) {
    if (slot >= entryPoints_.size()) {
        return Status::Failed;
    }
    entryPoints_[slot] = findLibrarySymbol(library_, name);
    return entryPoints_[slot] != nullptr ? Status::Ok : fail(OsMessage::MissingEntryPoint, name, libraryName_);
}

Status UtlLibCallMapper::initialize(std::string_view fileName) {
    const CriticalSectionGuard guard(CallMapperLock);
    mapper_ = nullptr;
    void* loaded = nullptr;
    for (const CachedMapper* cached = CallMapperCache; cached != nullptr; cached = cached->next) {
        if (cached->mapper.libraryName() != fileName) {
            continue;
        }
        if (cached->mapper.entryTable().data() == entryTable_.data()) {
            mapper_ = &cached->mapper;
            return Status::Ok;
        }
        loaded = cached->mapper.library();
    }

    auto fresh = std::make_unique<CachedMapper>(CallMapper(entryTable_, loaded), CallMapperCache);
    if (failed(fresh->mapper.setDLLName(fileName))) {
        return fail(OsMessage::CannotLoadLibrary, fileName);
    }
    RETURN_IF_FAILED(fresh->mapper.initialize());
    mapper_ = &fresh->mapper;
    ScopeExit unbind([this] { mapper_ = nullptr; });
    RETURN_IF_FAILED(initEx());
    unbind.dismiss();
    CallMapperCache = fresh.release();
    return Status::Ok;
}

} // namespace vantorel
