// A parameter array as one request: an sp_execute call for each set that is not ignored, behind one server prepare.

#include "framework/params/bound_value.h"
#include "support/base/scope_exit.h"
#include "tds/params/declarations.h"
#include "tds/params/parameter_submission.h"
#include "tds/params/prepare.h"
#include "tds/params/rpc_request.h"

#include <algorithm>

namespace vantorel {
namespace {

// Walks once through the sets: run readies the writers and the server handle, sendSet writes one
// call for a set, and reject gives up the whole request at the first failing set. The status array
// is the application's and may be null, which setStatus and setAllStatuses allow for.
class ArrayWalk {
public:
    explicit ArrayWalk(TdsParameterHost& host)
        : host_(host), statement_(host.baseStatement()), setCount_(statement_.apd().arraySize),
          parameterCount_(statement_.getParamCount()) {
        statuses_ = statement_.cursor.usesExtendedFetch ? statement_.cursor.extendedFetchStatuses
                                                        : statement_.ipd().arrayStatusPtr;
    }

    Status run() {
        // The sets keep this status if makeWriters, the prepare or the row count limit fails,
        // since those paths bypass reject.
        setAllStatuses(SQL_PARAM_DIAG_UNAVAILABLE);
        // The writers settle the code pages, which the declarations of the prepare follow.
        RETURN_IF_FAILED(makeWriters());
        if (!host_.engineStatement().handles.serverHandleHeld) {
            RETURN_IF_FAILED(serverPrepare(host_));
        }
        RETURN_IF_FAILED(applyRowCountLimit(host_));
        // Puts setIndex back to 0 on every way out of the loop, a failure included.
        const ScopeExit rewind([this] { statement_.execution.setIndex = 0; });
        for (std::size_t set = 0; set < setCount_; ++set) {
            statement_.execution.setIndex = set;
            // Ignored sets count as processed too, so this comes before the test.
            reportProcessed(set + 1);
            if (isIgnored(set)) {
                setStatus(set, SQL_PARAM_UNUSED);
                continue;
            }
            RETURN_IF_FAILED(sendSet(set));
        }
        // setsProcessed includes the ignored sets, so whether anything was written has to come
        // from writtenSets_.
        host_.params.setsProcessed = setCount_;
        host_.params.arrayRequest = writtenSets_ != 0 ? TdsArrayRequest::Open : TdsArrayRequest::Empty;
        return Status::Ok;
    }

private:
    Status makeWriters() {
        const bool isPrepared = host_.engineStatement().handles.serverHandleHeld;
        for (SQLUSMALLINT number = 1; number <= parameterCount_; ++number) {
            BaseIPDRecord& record = statement_.getParamRecord(number);
            const TdsParameterSlot* slot = parameterSlotOf(record);
            if (slot == nullptr) {
                return fail(Error::General);
            }
            // With a held server handle, existing writers stay as they are; ahead of a new prepare
            // they are created again.
            if (isPrepared && slot->writer) {
                continue;
            }
            // Long text settles here on the code page that convertLongValue works out again for
            // each set, so both have to ask longTextCodePage.
            if (isLongParamType(record.type) && record.type != SQL_LONGVARBINARY) {
                setRecordCodePage(record, longTextCodePage(host_, record.type, record.getBoundCType()));
            } else {
                takeSendingCodePage(host_, record, 0);
            }
            RETURN_IF_FAILED(createParamWriter(host_, number, record));
        }
        return Status::Ok;
    }

    Status sendSet(std::size_t set) {
        for (SQLUSMALLINT number = 1; number <= parameterCount_; ++number) {
            // The mark is set before the value is taken, so that errors raised after it can be
            // tagged with this parameter's number.
            const ErrorMark mark;
            if (failed(takeValue(number, set))) {
                statement_.tagParameterErrors(mark, number);
                return reject(set);
            }
        }
        setStatus(set, SQL_PARAM_SUCCESS);
        // First goes to the first set written, not to set 0: with set 0 ignored, set 1 opens the
        // request.
        if (failed(writeExecute(host_, writtenSets_ == 0 ? RpcCallPlace::First : RpcCallPlace::Appended))) {
            return reject(set);
        }
        ++writtenSets_;
        return Status::Ok;
    }

    Status takeValue(SQLUSMALLINT number, std::size_t set) {
        BaseIPDRecord& record = statement_.getParamRecord(number);
        TdsParameterSlot& slot = *parameterSlotOf(record);
        // A pure output parameter keeps this null value, as its binding is not read for input.
        LongParamValue value{.data = nullptr, .length = SQL_NULL_DATA};
        if (record.effectiveParameterType != SQL_PARAM_OUTPUT) {
            const BaseAXDRecord& binding = statement_.apd().record(record.boundParameter);
            const BoundElement element = binding.element(set);
            value.data = element.data;
            value.length = element.inputLength();
            RETURN_IF_FAILED(
                resolveInputLength(statement_.connection(), number, binding.type, value.data, value.length));
        }
        // A long value may be converted into the record's sink, so it has to pass through here
        // before the writer takes it.
        if (isLongParamType(record.type)) {
            RETURN_IF_FAILED(sendLongParamData(host_, number, record, SendMode::BoundArray, value));
        }
        RETURN_IF_FAILED(slot.writer->setFromClient(value.data, value.length));
        // Read after setFromClient, when the writer has seen this set's value.
        slot.isDefault = slot.writer->holdsDefault();
        return Status::Ok;
    }

    /// The request, if one was begun, goes out as one that the server ignores, or not at all when none of it has
    /// left yet: none of its sets takes effect.
    Status reject(std::size_t set) {
        // With five sets and index 2 failing, the processed count is 3, and the statuses are
        // SQL_PARAM_ERROR at index 2 and SQL_PARAM_UNUSED elsewhere, even for sets already
        // written. setAllStatuses has to run before setStatus or it would wipe out the error.
        reportProcessed(set + 1);
        host_.params.setsProcessed = set + 1;
        setAllStatuses(SQL_PARAM_UNUSED);
        setStatus(set, SQL_PARAM_ERROR);
        ignoreOutcome(abandonMessage(host_.engineStatement()));
        host_.params.arrayRequest = TdsArrayRequest::None;
        return Status::Failed;
    }

    bool isIgnored(std::size_t set) const {
        // Without an operation array no set is ignored.
        const SQLUSMALLINT* operations = statement_.apd().arrayStatusPtr;
        return operations != nullptr && operations[set] == SQL_PARAM_IGNORE;
    }

    void reportProcessed(std::size_t sets) const {
        if (SQLULEN* processed = statement_.ipd().rowsProcessedPtr) {
            *processed = sets;
        }
    }

    void setStatus(std::size_t set, SQLUSMALLINT status) const {
        if (statuses_ != nullptr) {
            statuses_[set] = status;
        }
    }

    void setAllStatuses(SQLUSMALLINT status) const {
        if (statuses_ != nullptr) {
            std::fill_n(statuses_, setCount_, status);
        }
    }

    TdsParameterHost& host_;
    BaseStatement& statement_;
    std::size_t setCount_;
    SQLUSMALLINT parameterCount_;
    SQLUSMALLINT* statuses_ = nullptr;
    std::size_t writtenSets_ = 0;
};

} // namespace

Status sendParameterArrays(TdsParameterHost& host) {
    return ArrayWalk(host).run();
}

} // namespace vantorel
