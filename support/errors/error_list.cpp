/*
 * Keeps a list of diagnostic records and a separate out-of-memory flag that needs no allocation to
 * be set. A record is made by allocError(), passes the retention test in post() and is stored by
 * add(), which also links it to the list and counts it if it is a warning; detach() reverses those
 * steps. A failed allocation on the way ends in addMemoryError(). Callers of post() get a record
 * to fill even when nothing was stored, because the shared dummy stands in.
 */
#include "support/errors/error_list.h"

#include "support/base/never_destroyed.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {

ZoError& ZoErrorList::getMemoryError() {
    static NeverDestroyed<ZoError> MemoryError(ErrSpecialError::OutOfMemory);
    return MemoryError.get();
}

ZoError& ZoErrorList::getDummyError() {
    static NeverDestroyed<ZoError> DummyError(ErrSpecialError::Dummy);
    return DummyError.get();
}

ErrorsMix ZoErrorList::getErrorsMix() const {
    if (records_.empty()) {
        return ErrorsMix::None;
    }
    if (warningCount_ == 0) {
        return ErrorsMix::ErrorsOnly;
    }
    // At least one element is a warning here, so errorCount() decides: three elements with two
    // warnings leave 3 - 2 = 1 error, which gives ErrorsAndWarnings. A pending out-of-memory
    // condition counts as an error too.
    return isExistingError() ? ErrorsMix::ErrorsAndWarnings : ErrorsMix::WarningsOnly;
}

void ZoErrorList::discardAll() {
    records_.clear();
    warningCount_ = 0;
    position_ = 0;
    outOfMemory_ = false;
}

ErrorPtr ZoErrorList::newError() {
    return ErrorPtr(new (std::nothrow) ZoError);
}

ErrorPtr ZoErrorList::allocError(const ErrorIdentity& identity, const MessageParam& text) {
    // The failure belongs to this list, which need not be the current one.
    const ErrorListScope scope(*this);
    ErrorPtr error = newError();
    // Any failure of initialize() is booked as out of memory, and the partly filled record is
    // deleted on return.
    if (!error || failed(error->initialize(identity, text))) {
        addMemoryError();
        return nullptr;
    }
    return error;
}

// The record must not be null, since it is dereferenced at once; post() filters null out
// beforehand.
Status ZoErrorList::add(ErrorPtr error) {
    if (error->isStatic()) {
        // A static record is never an element; the memory error stands for the condition that it was taken from.
        outOfMemory_ = outOfMemory_ || error->isOutOfMemory();
        return Status::Ok;
    }
    try {
        records_.push_back(std::move(error));
    } catch (const std::bad_alloc&) {
        addMemoryError();
        return Status::Failed;
    }
    ZoError& added = *records_.back();
    added.list_ = this;
    warningCount_ += added.isWarning() ? 1 : 0;
    return Status::Ok;
}

ZoError& ZoErrorList::post(ErrorPtr error) {
    ZoError* const posted = error.get();
    // A KeepFirst list takes warnings until its first error and drops whatever follows, warnings
    // included. The raw pointer was taken earlier because add() consumes `error`.
    if (posted == nullptr || (!keepAll_ && isExistingError()) || failed(add(std::move(error)))) {
        return getDummyError();
    }
    return *posted;
}

void ZoErrorList::addMemoryError() {
    // A KeepFirst list holds one error, so the last element gives way to the condition. With the
    // flag already set, clearLastError() would take the flag instead of an element, hence the
    // test.
    if (!keepAll_ && !outOfMemory_ && isExistingError()) {
        clearLastError();
    }
    outOfMemory_ = true;
}

ZoError* ZoErrorList::getLastError() const {
    if (outOfMemory_) {
        return &getMemoryError();
    }
    return records_.empty() ? nullptr : records_.back().get();
}

ZoError* ZoErrorList::getNodeAtPos(std::size_t index) {
    if (index >= size()) {
        return nullptr;
    }
    // Only a hit moves the cursor. After the last element getNextNode() keeps answering null, and
    // finds a record that is appended later.
    position_ = index + 1;
    return records_[index].get();
}

ErrorPtr ZoErrorList::removeAtIndex(std::size_t index) {
    if (std::exchange(outOfMemory_, false)) {
        // This wraps the static record itself; add() recognises it and turns it back into a flag,
        // so the condition can travel between lists.
        return ErrorPtr(&getMemoryError());
    }
    // On an empty list removeLastError() passes size() - 1, which wraps to the largest value and
    // fails this test.
    return index < size() ? detach(index) : nullptr;
}

// Needs a valid index. Elements leave one at a time through here, so that the back link and
// warning count stay right; the cursor returns to the start because positions shift.
ErrorPtr ZoErrorList::detach(std::size_t index) {
    ErrorPtr error = std::move(records_[index]);
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    error->list_ = nullptr;
    warningCount_ -= error->isWarning() ? 1 : 0;
    position_ = 0;
    return error;
}

void ZoErrorList::truncate(std::size_t position) {
    while (size() > position) {
        detach(size() - 1);
    }
}

void ZoErrorList::setWarningAfterPos(std::size_t position) {
    for (std::size_t index = position + 1; index < size(); ++index) {
        records_[index]->setWarning();
    }
}

void ZoErrorList::changeErrorsToWarnings() {
    if (outOfMemory_) {
        const ErrorIdentity identity{.message = sqlStateIdOf(SqlState::Warning), .type = ErrorType::Warning};
        if (ErrorPtr record = allocError(identity, getMemoryError().getErrorTextW())) {
            ignoreOutcome(add(std::move(record)));
        }
        // Cleared last: if allocError() or add() fails above, addMemoryError() finds the flag
        // still set, drops no element, and its mark is wiped here too.
        outOfMemory_ = false;
    }
    for (const ErrorPtr& record : records_) {
        record->setWarning();
    }
}

void ZoErrorList::appendTextStartingAtPos(std::string_view text, std::size_t position) {
    for (std::size_t index = position; index < size(); ++index) {
        records_[index]->appendText(text);
    }
}

void ZoErrorList::moveLastErrorToPos(std::size_t position) {
    if (position < size()) {
        // Moves the last element forward and shifts the rest back by one: a, b, c, d with position
        // 1 becomes a, d, b, c.
        std::rotate(records_.begin() + static_cast<std::ptrdiff_t>(position), records_.end() - 1, records_.end());
    }
}

void ZoErrorList::moveErrorsFromList(ZoErrorList& source) {
    if (&source == this) {
        return;
    }
    outOfMemory_ = outOfMemory_ || source.outOfMemory_;
    for (ErrorPtr& record : source.records_) {
        ignoreOutcome(add(std::move(record)));
    }
    // The moved-from pointers are null and the counts stale, so the source has to be reset.
    source.discardAll();
}

void ZoErrorList::copyErrorsFromList(const ZoErrorList& source) {
    outOfMemory_ = outOfMemory_ || source.outOfMemory_;
    const std::size_t count = source.size();
    // The fixed count ends the loop when a list is copied onto itself. The second test covers a
    // failed allocation there, which can remove an element of a KeepFirst list.
    for (std::size_t index = 0; index < count && index < source.size(); ++index) {
        const ZoError& original = *source.records_[index];
        if (ErrorPtr copy = allocError(original.identity(), original.getErrorTextW())) {
            copy->setSqlState(original.sqlState());
            ignoreOutcome(add(std::move(copy)));
        }
    }
}

Status ZoErrorList::concatErrors(ZoString& out, char separator) {
    for (std::size_t index = 0; index < size(); ++index) {
        if (index > 0) {
            RETURN_IF_FAILED(out.concat(separator));
        }
        RETURN_IF_FAILED(out.concat(records_[index]->getErrorText()));
    }
    return Status::Ok;
}

void ZoErrorList::realResort() {
    const auto comesFirst = [](const ErrorPtr& first, const ErrorPtr& second) { return first->compare(*second) < 0; };
    if (!std::is_sorted(records_.begin(), records_.end(), comesFirst)) {
        std::stable_sort(records_.begin(), records_.end(), comesFirst);
    }
}

} // namespace vantorel
