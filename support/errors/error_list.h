#pragma once

#include "support/base/status.h"
#include "support/errors/error.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

enum class ErrorsMix { None = 0, ErrorsAndWarnings = 1, ErrorsOnly = 2, WarningsOnly = 3 };
enum class ErrorRetention { KeepAll, KeepFirst };

/// Diagnostics in the order of their arrival, and the out-of-memory condition, which counts as one error but is no
/// element. Used by one thread at a time. Nothing here throws, and a list that stays empty never allocates.
class ZoErrorList {
public:
    explicit ZoErrorList(void* owner = nullptr, ErrorRetention retention = ErrorRetention::KeepAll)
        : owner_(owner), keepAll_(retention == ErrorRetention::KeepAll) {}
    ZoErrorList(const ZoErrorList&) = delete;
    ZoErrorList& operator=(const ZoErrorList&) = delete;
    virtual ~ZoErrorList() = default;

    [[nodiscard]] static ZoError& getMemoryError();
    [[nodiscard]] static ZoError& getDummyError();

    /// The handle that the list belongs to, or null.
    [[nodiscard]] void* owner() const { return owner_; }
    void setOwner(void* owner) { owner_ = owner; }

    /// No element and no out-of-memory condition.
    [[nodiscard]] bool empty() const { return records_.empty() && !outOfMemory_; }
    /// The number of elements.
    [[nodiscard]] std::size_t size() const { return records_.size(); }
    [[nodiscard]] std::span<const ErrorPtr> records() const { return records_; }
    [[nodiscard]] bool outOfMemory() const { return outOfMemory_; }
    [[nodiscard]] std::size_t warningCount() const { return warningCount_; }
    [[nodiscard]] std::size_t errorCount() const { return size() - warningCount_ + (outOfMemory_ ? 1 : 0); }
    [[nodiscard]] bool isExistingError() const { return errorCount() > 0; }
    [[nodiscard]] bool isWarningOnly() const { return warningCount_ > 0 && !isExistingError(); }
    [[nodiscard]] ErrorsMix getErrorsMix() const;

    /// Drops the elements and the out-of-memory condition.
    void clear() {
        if (!empty()) [[unlikely]] {
            discardAll();
        }
    }

    /// A new record that is in no list yet; null when memory runs out.
    [[nodiscard]] ErrorPtr allocError(const ErrorIdentity& identity, const MessageParam& text);
    /// The same from 8-bit text and its ICU converter or IANA code page.
    [[nodiscard]] ErrorPtr allocError(const ErrorIdentity& identity, std::string_view text, UConverter* converter) {
        ZoStringW wide;
        ignoreOutcome(wide.initialize(text, converter));
        return allocError(identity, wide);
    }
    [[nodiscard]] ErrorPtr allocError(const ErrorIdentity& identity, std::string_view text, std::int32_t codePage) {
        ZoStringW wide;
        ignoreOutcome(wide.initializeFromCodePage(text, codePage));
        return allocError(identity, wide);
    }
    /// Appends the record whatever the retention. When memory runs out the record is deleted.
    Status add(ErrorPtr error);
    /// Appends the record unless it is null or the retention drops it. Answers the record to fill, or the dummy.
    ZoError& post(ErrorPtr error);
    ZoError& post(const ErrorIdentity& identity, const MessageParam& text) { return post(allocError(identity, text)); }
    void addMemoryError();

    /// The static memory error while that condition is pending, else the last element, else null.
    [[nodiscard]] ZoError* getLastError() const;
    /// These three see the elements only, answer null beyond the end, and move one shared cursor.
    ZoError* getFirstNode() { return getNodeAtPos(0); }
    ZoError* getNextNode() { return getNodeAtPos(position_); }
    ZoError* getNodeAtPos(std::size_t index);

    /// Each hands out a pending out-of-memory condition first, in place of the element. Null when there is none.
    ErrorPtr removeFirstError() { return removeAtIndex(0); }
    ErrorPtr removeLastError() { return removeAtIndex(size() - 1); }
    ErrorPtr removeAtIndex(std::size_t index);
    void clearLastError() { removeLastError(); }
    /// Deletes the elements from this position on. An out-of-memory condition stays.
    void truncate(std::size_t position);

    /// Makes warnings of the elements behind the one at this position.
    void setWarningAfterPos(std::size_t position);
    /// Makes warnings of all elements, and of the out-of-memory condition.
    void changeErrorsToWarnings();
    void appendTextStartingAtPos(std::string_view text, std::size_t position);
    void moveLastErrorToPos(std::size_t position);
    void moveErrorsFromList(ZoErrorList& source);
    /// The copies keep number, text, type, SQLSTATE and native error.
    void copyErrorsFromList(const ZoErrorList& source);
    /// Appends the 8-bit texts of all elements, with the separator between them.
    Status concatErrors(ZoString& out, char separator);
    /// Puts the elements in diagnostic order (`ZoError::compare`); equal ones keep their order.
    void realResort();

protected:
    /// Makes the blank record behind every `allocError`, with `new (std::nothrow)`; null when memory runs out. A
    /// derived list overrides it to use its own record class or to preset the row and column.
    [[nodiscard]] virtual ErrorPtr newError();

private:
    friend class ZoError;
    friend class ZoErrorKeeper;

    void discardAll();
    ErrorPtr detach(std::size_t index);

    std::vector<ErrorPtr> records_;
    std::size_t warningCount_ = 0;
    std::size_t position_ = 0;
    void* owner_;
    ZoErrorList* previousList_ = nullptr;
    bool keepAll_;
    bool outOfMemory_ = false;
};

} // namespace vantorel
