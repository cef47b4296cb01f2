#pragma once

#include "framework/diag/errors.h"
#include "support/base/critical_section.h"

#include <utility>

namespace vantorel {

/// Holds the lock that a call's thread capability selects, or none. It releases the lock that it took, whatever the
/// call has made of the thread capability meanwhile.
class [[nodiscard]] ApiLock {
public:
    explicit ApiLock(ZoCriticalSection* lock) : lock_(lock) {
        if (lock_ != nullptr) {
            lock_->lock();
        }
    }
    ApiLock(const ApiLock&) = delete;
    ApiLock& operator=(const ApiLock&) = delete;
    ~ApiLock() {
        if (lock_ != nullptr) {
            lock_->unlock();
        }
    }

private:
    ZoCriticalSection* lock_;
};

/// Where the diagnostics of a call go. The nested calls of a failover replay report to the call that started it.
enum class DiagnosticsTarget : bool { Handle, CurrentList };

/// The entry and exit of an ODBC function on any kind of handle. It takes the lock, clears the handle's diagnostics
/// and makes them the thread's current list; at its end it sorts them, gives them up and releases the lock.
///
///     ApiCall call(connection.apiLock(), errors_, SQL_API_SQLSETDESCREC);
///     return call.run([&] { return setRecord(...); });
class [[nodiscard]] ApiCall {
public:
    ApiCall(ZoCriticalSection* lock, BaseErrorList& errors, SQLUSMALLINT function,
            DiagnosticsTarget target = DiagnosticsTarget::Handle)
        : lock_(lock), errors_(errors), scope_(listFor(errors, target)) {
        errors_.beginCall(function);
    }
    ~ApiCall() { errors_.endCall(); }

    /// Runs work that answers a `Status` or an SQLRETURN behind the out-of-memory barrier. Success with warnings
    /// becomes SQL_SUCCESS_WITH_INFO. A call may run several steps in this way.
    template <typename Work>
    SQLRETURN run(Work&& work) const {
        const SQLRETURN result =
            catchOutOfMemory(SQLRETURN{SQL_ERROR}, [&work] { return toSqlReturn(std::forward<Work>(work)()); });
        return errors_.withInfoForWarnings(result);
    }

private:
    static ZoErrorList& listFor(BaseErrorList& errors, DiagnosticsTarget target) {
        ZoErrorList* const current = target == DiagnosticsTarget::CurrentList ? ZoErrorKeeper::currentList() : nullptr;
        return current != nullptr ? *current : errors;
    }

    ApiLock lock_;
    BaseErrorList& errors_;
    ErrorListScope scope_;
};

/// Serialises all calls into this driver under `ThreadCapability::PerDriver`. Each library has its own.
ZoCriticalSection& driverLock();

} // namespace vantorel
