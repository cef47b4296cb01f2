#pragma once

#include "support/errors/message_id.h"
#include "support/errors/message_param.h"
#include "support/errors/param_string.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantorel {

class ZoErrorList;

enum class ErrorType { Error, Warning };
enum class ErrSpecialError { OutOfMemory, Dummy };

/// What identifies a diagnostic, apart from its text.
struct ErrorIdentity {
    MessageId message;
    ErrorType type = ErrorType::Error;
    /// Which condition the record stands for; its SQLSTATE is set with it (`setSqlState`).
    MessageId sqlStateId;
    std::int32_t nativeError = 0;
};

/// The five characters of an SQLSTATE and a terminator.
class SqlStateText {
public:
    static constexpr std::size_t length = 5;

    constexpr SqlStateText() = default;
    /// Takes the first five characters.
    constexpr explicit SqlStateText(std::u16string_view text) { text.copy(units_.data(), length); }

    [[nodiscard]] constexpr bool empty() const { return units_[0] == 0; }
    [[nodiscard]] constexpr std::u16string_view view() const { return units_.data(); }
    [[nodiscard]] constexpr const char16_t* data() const { return units_.data(); }

private:
    std::array<char16_t, length + 1> units_{};
};

/// One diagnostic record. Nothing here throws. The two static records (out of memory, and the dummy that stands in
/// where nothing was recorded) are shared by all threads and ignore every change, so a caller may always fill in
/// whatever record it is handed.
class ZoError {
public:
    static constexpr std::int32_t noRow = -1;
    static constexpr std::int32_t noColumn = -1;

    ZoError() = default;
    explicit ZoError(ErrSpecialError kind);
    ZoError(const ZoError&) = delete;
    ZoError& operator=(const ZoError&) = delete;
    virtual ~ZoError() = default;

    /// Gives a new record its identity and its text. 8-bit text is read in its own code-page class, which also becomes
    /// the record's; with UTF-16 text the record's class is UTF-8.
    Status initialize(const ErrorIdentity& identity, const MessageParam& text);

    /// Fills the next placeholder: parameter N goes to `%sN` (text) or `%dN` (number). Answers the record on which
    /// the chain goes on, which is the dummy after a failure.
    ZoError& operator<<(const MessageParam& parameter);

    /// 8-bit text is widened byte by byte.
    ZoError& appendText(std::string_view text);
    ZoError& appendText(std::u16string_view text);
    /// The next parameter fills placeholder 1 again.
    ZoError& restartParameters();

    /// Terminated; valid until the record changes.
    [[nodiscard]] std::u16string_view getErrorTextW() const;
    /// The text in the record's code-page class, terminated; valid until the next call.
    [[nodiscard]] std::string_view getErrorText() const;

    /// The explicit SQLSTATE, else HY001 or HY000. No SQLSTATE comes from a catalog.
    [[nodiscard]] SqlStateText effectiveSqlState() const;
    /// The explicit SQLSTATE; empty when none was set.
    [[nodiscard]] std::u16string_view sqlState() const { return sqlState_.view(); }
    /// The explicit SQLSTATE as terminated 8-bit text.
    [[nodiscard]] std::array<char, SqlStateText::length + 1> getInterfaceCode() const;

    /// Sets both the explicit SQLSTATE and its id.
    ZoError& setSqlState(SqlState state);
    /// Sets the explicit SQLSTATE alone.
    ZoError& setSqlState(std::u16string_view state);
    ZoError& setSqlStateId(MessageId id);
    ZoError& setMessageNumber(MessageId message);
    ZoError& setNativeError(std::int32_t nativeError);
    ZoError& setRowNumber(std::int32_t row);
    ZoError& setColumnNumber(std::int32_t column);
    /// The text is reported as it stands, without the vendor prefix.
    ZoError& setCompleteText();
    /// The prefix names no server although the record has a native error.
    ZoError& setNoServerBracket();
    /// These two keep the counts of the record's list right.
    ZoError& setWarning();
    ZoError& resetWarning();

    [[nodiscard]] MessageId messageNumber() const { return identity_.message; }
    [[nodiscard]] MessageId sqlStateId() const { return identity_.sqlStateId; }
    [[nodiscard]] std::int32_t nativeError() const { return identity_.nativeError; }
    [[nodiscard]] std::int32_t rowNumber() const { return rowNumber_; }
    [[nodiscard]] std::int32_t columnNumber() const { return columnNumber_; }
    [[nodiscard]] zoCPType codePageType() const { return codePageType_; }
    [[nodiscard]] const ErrorIdentity& identity() const { return identity_; }
    /// The list that holds the record, or null.
    [[nodiscard]] ZoErrorList* list() const { return list_; }

    [[nodiscard]] bool isWarning() const { return identity_.type == ErrorType::Warning; }
    [[nodiscard]] bool isStatic() const { return static_; }
    [[nodiscard]] bool isOutOfMemory() const { return outOfMemory_; }
    [[nodiscard]] bool isDummy() const { return static_ && !outOfMemory_; }
    [[nodiscard]] bool hasCompleteText() const { return completeText_; }
    [[nodiscard]] bool hasNoServerBracket() const { return noServerBracket_; }

    /// The diagnostic order, negative when this record comes first: 08S01, 01S01, the error classes, class IM, the
    /// rest; records of one rank by row.
    [[nodiscard]] int compare(const ZoError& other) const;

private:
    friend class ZoErrorList;

    template <typename Value>
    ZoError& change(Value& member, const Value& value);
    ZoError& setType(ErrorType type);
    Status fillPlaceholder(const MessageParam& parameter);

    ZoErrorList* list_ = nullptr;
    ErrorIdentity identity_;
    ZoParamStringW text_;
    zoCPType codePageType_ = zoCPType::Utf8;
    SqlStateText sqlState_;
    std::int32_t rowNumber_ = noRow;
    std::int32_t columnNumber_ = noColumn;
    bool static_ = false;
    bool outOfMemory_ = false;
    bool completeText_ = false;
    bool noServerBracket_ = false;
};

/// Deletes a record unless it is a static one.
struct ErrorDeleter {
    void operator()(ZoError* error) const {
        if (!error->isStatic()) {
            delete error;
        }
    }
};

using ErrorPtr = std::unique_ptr<ZoError, ErrorDeleter>;

} // namespace vantorel
