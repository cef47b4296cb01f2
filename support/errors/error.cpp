/*
 * Builds diagnostic records and defines the order among them. A record gets its identity and text
 * from `initialize`, then `operator<<` fills the placeholders one after another, and the setters
 * can be chained with it. 8-bit text is decoded to UTF-16 on the way in and converted back when
 * `getErrorText` asks for it. The chained calls leave a static record unchanged, since other
 * threads may be reading it.
 */
#include "support/errors/error.h"

#include "support/errors/errors.h"
#include "support/text/copy.h"

namespace vantorel {
namespace {

constexpr std::u16string_view stateText(SqlState state) {
    switch (state) {
    case SqlState::Warning:
        return u"01000";
    case SqlState::Truncated:
        return u"01004";
    case SqlState::UnableToConnect:
        return u"08001";
    case SqlState::LinkFailure:
        return u"08S01";
    case SqlState::InvalidCharacterValue:
        return u"22018";
    case SqlState::InvalidAuthorization:
        return u"28000";
    case SqlState::OutOfMemory:
        return u"HY001";
    case SqlState::Timeout:
        return u"HYT00";
    case SqlState::General:
        break;
    }
    // Shared by `General` and by any value outside the enumeration, so the result has five
    // characters in every case.
    return u"HY000";
}

// The enumerators stand in diagnostic order, and `compare` relies on it, so moving one changes how
// records are sorted.
enum class Rank { LinkFailure, ErrorInRow, Error, DriverManager, Other };

Rank rankOf(std::u16string_view state) {
    // The two full states are tested first, because their classes alone would rank 08S01 as an
    // error and 01S01 among the rest.
    if (state == u"08S01") {
        return Rank::LinkFailure;
    }
    if (state == u"01S01") {
        return Rank::ErrorInRow;
    }
    const std::u16string_view stateClass = state.substr(0, 2);
    // The classes compare as text: "22" and "HY" lie within the bounds, "01" and "02" below them,
    // and "IM" above.
    if (stateClass >= u"03" && stateClass <= u"HZ") {
        return Rank::Error;
    }
    return stateClass == u"IM" ? Rank::DriverManager : Rank::Other;
}

/// Text that is not the UTF-8 it claims to be is read as locale text. The complaints of a failed attempt are not the
/// user's concern, so only exhausted memory is reported.
Status decodeQuietly(ZoStringW& wide, std::string_view text, zoCPType type) {
    {
        PrivateErrorList complaints;
        if (succeeded(wide.initialize(text, type))) {
            return Status::Ok;
        }
        // The second attempt is for wrong encoding only; after exhausted memory the reason has to
        // survive for the report below.
        if (type == zoCPType::Utf8 && !complaints.outOfMemory() && succeeded(wide.initialize(text, zoCPType::Locale))) {
            return Status::Ok;
        }
        if (!complaints.outOfMemory()) {
            return Status::Failed;
        }
    }
    // Reported outside the block, when the private list is gone, so that it does not end among the
    // discarded complaints.
    return failOutOfMemory();
}

} // namespace

ZoError::ZoError(ErrSpecialError kind) : static_(true), outOfMemory_(kind == ErrSpecialError::OutOfMemory) {
    if (outOfMemory_) {
        identity_.message = ErrorsMessage::OutOfMemory;
    }
}

Status ZoError::initialize(const ErrorIdentity& identity, const MessageParam& text) {
    identity_ = identity;
    if (text.kind() == MessageParam::Kind::Wide) {
        return text_.initialize(text.wide());
    }
    // The claimed class is kept even if decoding falls back to the locale. Plain narrow parameters
    // are later read in it, and `getErrorText` answers in it.
    codePageType_ = text.narrow().codePageClass();
    return decodeQuietly(text_, text.narrow(), codePageType_);
}

ZoError& ZoError::operator<<(const MessageParam& parameter) {
    // The static test comes first, so the text of a shared record is not touched. After a failure
    // the rest of the chain goes to the dummy, which ignores it.
    return static_ || succeeded(fillPlaceholder(parameter)) ? *this : ZoErrorList::getDummyError();
}

Status ZoError::fillPlaceholder(const MessageParam& parameter) {
    using Kind = MessageParam::Kind;
    switch (parameter.kind()) {
    case Kind::Signed:
        return text_.setParam(parameter.asSigned());
    case Kind::Unsigned:
        return text_.setParam(parameter.asUnsigned());
    case Kind::Wide:
        return text_.setParam(parameter.wide());
    case Kind::PlainNarrow:
    case Kind::Narrow:
        break;
    }
    // A plain narrow parameter carries no class of its own and takes the record's.
    const zoCPType type = parameter.kind() == Kind::Narrow ? parameter.narrow().codePageClass() : codePageType_;
    ZoStringW wide;
    if (failed(decodeQuietly(wide, parameter.narrow(), type))) {
        // Text that cannot be decoded still uses up its placeholder, so the parameters after it
        // keep their numbers.
        return text_.setParam(u"<unknown>");
    }
    return text_.setParam(wide);
}

ZoError& ZoError::appendText(std::string_view text) {
    if (!static_) {
        // A failure to append is not passed on, and the chain continues with this record.
        ignoreOutcome(text_.concat(text));
    }
    return *this;
}

ZoError& ZoError::appendText(std::u16string_view text) {
    if (!static_) {
        ignoreOutcome(text_.concat(text));
    }
    return *this;
}

ZoError& ZoError::restartParameters() {
    if (!static_) {
        text_.restartParameters();
    }
    return *this;
}

std::u16string_view ZoError::getErrorTextW() const {
    return outOfMemory_ ? u"Out Of Memory" : std::u16string_view(text_.c_str(), text_.size());
}

std::string_view ZoError::getErrorText() const {
    // Literals serve here because converted text is valid only until the next call, which threads
    // that share a record could not rely on.
    if (static_) {
        return outOfMemory_ ? "Out Of Memory" : "";
    }
    return text_.asCStr(codePageType_);
}

SqlStateText ZoError::effectiveSqlState() const {
    if (!sqlState_.empty()) {
        return sqlState_;
    }
    return SqlStateText(stateText(outOfMemory_ ? SqlState::OutOfMemory : SqlState::General));
}

std::array<char, SqlStateText::length + 1> ZoError::getInterfaceCode() const {
    std::array<char, SqlStateText::length + 1> code{};
    strCopy(code, sqlState());
    return code;
}

// The plain setters store through here, which keeps the test for static records in one place.
template <typename Value>
ZoError& ZoError::change(Value& member, const Value& value) {
    if (!static_) {
        member = value;
    }
    return *this;
}

ZoError& ZoError::setSqlState(SqlState state) {
    // The inner call passes text and so reaches the other overload, which leaves the id alone. The
    // id is therefore set separately.
    return setSqlState(stateText(state)).setSqlStateId(sqlStateIdOf(state));
}

ZoError& ZoError::setSqlState(std::u16string_view state) {
    return change(sqlState_, SqlStateText(state));
}

ZoError& ZoError::setSqlStateId(MessageId id) {
    return change(identity_.sqlStateId, id);
}

ZoError& ZoError::setMessageNumber(MessageId message) {
    return change(identity_.message, message);
}

ZoError& ZoError::setNativeError(std::int32_t nativeError) {
    return change(identity_.nativeError, nativeError);
}

ZoError& ZoError::setRowNumber(std::int32_t row) {
    return change(rowNumber_, row);
}

ZoError& ZoError::setColumnNumber(std::int32_t column) {
    return change(columnNumber_, column);
}

ZoError& ZoError::setCompleteText() {
    return change(completeText_, true);
}

ZoError& ZoError::setNoServerBracket() {
    return change(noServerBracket_, true);
}

ZoError& ZoError::setWarning() {
    return setType(ErrorType::Warning);
}

ZoError& ZoError::resetWarning() {
    return setType(ErrorType::Error);
}

ZoError& ZoError::setType(ErrorType type) {
    // Counts only a real change, so a second `setWarning` adds nothing. This has to happen before
    // the new type is stored, when the two would no longer differ. A record outside a list has no
    // count to keep.
    if (list_ != nullptr && type != identity_.type) {
        if (type == ErrorType::Warning) {
            ++list_->warningCount_;
        } else {
            --list_->warningCount_;
        }
    }
    return change(identity_.type, type);
}

int ZoError::compare(const ZoError& other) const {
    // The rank decides first and the row second. A record without a row has -1 and precedes row 3
    // of the same rank, while 08S01 in row 9 precedes both if they are HY000. A record without an
    // explicit state is ranked by its default one.
    const auto mine = std::pair(rankOf(effectiveSqlState().view()), rowNumber_);
    const auto theirs = std::pair(rankOf(other.effectiveSqlState().view()), other.rowNumber_);
    return mine < theirs ? -1 : theirs < mine ? 1 : 0;
}

} // namespace vantorel
