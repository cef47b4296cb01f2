// What applications read of an error list. Reading allocates nothing, so it also works when memory has run out.

#include "framework/diag/error_list.h"

#include "support/errors/module.h"
#include "support/text/string.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace vantorel {
namespace {

constexpr std::u16string_view vendorPrefix = u"[KELVOR Tamsel Vantorel][ODBC ";
constexpr std::u16string_view connectionNamePrefix = u"Vantorel ODBC ";
constexpr std::u16string_view isoOrigin = u"ISO 9075";

/// Text that is put together in a buffer of fixed size. What does not fit is counted but dropped.
template <typename Char>
class CutText {
public:
    /// The last element is kept for the terminator.
    explicit CutText(std::span<Char> buffer) : buffer_(buffer), room_(buffer.empty() ? 0 : buffer.size() - 1) {
        terminate();
    }

    template <typename Unit>
    void append(std::basic_string_view<Unit> text) {
        const std::size_t start = copiedLength();
        const std::size_t count = std::min(text.size(), room_ - start);
        for (std::size_t index = 0; index < count; ++index) {
            buffer_[start + index] = static_cast<Char>(text[index]);
        }
        wholeLength_ += text.size();
        terminate();
    }

    void append(const char16_t* text) { append(std::u16string_view(text)); }

    std::size_t wholeLength() const { return wholeLength_; }
    std::size_t copiedLength() const { return std::min(wholeLength_, room_); }
    bool isCut() const { return wholeLength_ > room_; }

private:
    void terminate() {
        if (!buffer_.empty()) {
            buffer_[copiedLength()] = 0;
        }
    }

    std::span<Char> buffer_;
    std::size_t room_;
    std::size_t wholeLength_ = 0;
};

/// The driver's name from its catalog; without one, the library's own name.
template <typename Char>
void appendDriverName(CutText<Char>& out, const DiagnosticOwner* owner) {
    for (const DriverResource resource : {DriverResource::DriverName, DriverResource::DbmsName}) {
        const CatalogText name = owner != nullptr ? owner->getResourceStringW(resource) : winGetString(resource);
        if (name.length != 0 && !isStandInText(resource, name.view())) {
            out.append(name.view());
            out.append(u" driver");
            return;
        }
    }
    out.append(std::string_view(moduleIdentity().name));
    out.append(u" driver");
}

template <typename Char>
void appendServerBracket(CutText<Char>& out, const DiagnosticOwner& owner) {
    out.append(u"[");
    if (owner.dbmsName().empty()) {
        out.append(owner.getResourceStringW(DriverResource::DbmsName).view());
    } else {
        out.append(owner.dbmsName());
    }
    out.append(u"]");
}

template <typename Char>
ComposedDiagText compose(const BaseError& record, std::basic_string_view<Char> text, const BaseErrorList& list,
                         std::span<Char> buffer) {
    CutText<Char> out(buffer);
    if (record.hasCompleteText() || text.empty()) {
        out.append(text);
        return {.length = out.copiedLength()};
    }
    const DiagnosticOwner* const owner = list.owner();
    out.append(vendorPrefix);
    if (owner == nullptr && !list.driverNameText().empty()) {
        out.append(list.driverNameText());
    } else {
        appendDriverName(out, owner);
    }
    out.append(u"]");
    if (owner != nullptr && record.nativeError() != 0 && !record.hasNoServerBracket()) {
        appendServerBracket(out, *owner);
    }
    out.append(text);
    return {out.wholeLength(), out.isCut() && !(owner != nullptr && owner->hidesMessageTruncation())};
}

std::size_t wholeLengthOf(const BaseError& record, const BaseErrorList& list) {
    return record.hasCompleteText() ? record.getErrorTextW().size() : composeDiagTextW(record, list, {}).length;
}

void storeLength(SQLSMALLINT* target, std::size_t length) {
    if (target != nullptr) {
        *target = static_cast<SQLSMALLINT>(std::min<std::size_t>(length, std::numeric_limits<SQLSMALLINT>::max()));
    }
}

/// Answers the message's length in characters through `length`.
SQLRETURN readMessage(const BaseError& record, const BaseErrorList& list, void* text, int capacity,
                      std::size_t& length) {
    if (text == nullptr) {
        length = wholeLengthOf(record, list);
        return SQL_SUCCESS;
    }
    const std::span buffer(static_cast<char16_t*>(text), static_cast<std::size_t>(std::max(capacity, 0)));
    const ComposedDiagText composed = composeDiagTextW(record, list, buffer);
    length = composed.length;
    return composed.truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

/// The value arguments of SQLGetDiagField.
struct FieldTarget {
    SQLPOINTER value;
    SQLSMALLINT capacity;
    SQLSMALLINT* length;

    int characters() const { return value != nullptr && capacity > 0 ? capacity / int{sizeof(char16_t)} : 0; }

    template <typename Number>
    SQLRETURN number(Number number) const {
        if (value != nullptr) {
            std::memcpy(value, &number, sizeof number);
        }
        storeLength(length, sizeof number);
        return SQL_SUCCESS;
    }

    template <typename Writer>
    SQLRETURN composedText(Writer write) const {
        CutText<char16_t> out({static_cast<char16_t*>(value), static_cast<std::size_t>(characters())});
        write(out);
        storeLength(length, out.wholeLength() * sizeof(char16_t));
        return SQL_SUCCESS;
    }

    SQLRETURN text(std::u16string_view text) const {
        return composedText([text](CutText<char16_t>& out) { out.append(text); });
    }
};

SqlStateText stateForReader(const BaseError& record, const BaseErrorList& list, bool odbc2) {
    return odbc2 ? list.mapStateToOdbc2W(record.effectiveSqlState()) : record.effectiveSqlState();
}

SQLRETURN readHeaderField(const BaseErrorList& list, SQLSMALLINT field, const FieldTarget& target) {
    switch (field) {
    case SQL_DIAG_NUMBER:
        return target.number(static_cast<SQLINTEGER>(list.recordCount()));
    case SQL_DIAG_ROW_COUNT:
        return target.number(list.rowCount());
    case SQL_DIAG_CURSOR_ROW_COUNT:
        return target.number(list.cursorRowCount());
    case SQL_DIAG_DYNAMIC_FUNCTION:
        return target.text(list.dynamicFunctionText());
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        return target.number(list.dynamicFunctionCode());
    default:
        return SQL_ERROR;
    }
}

std::u16string_view classOriginOf(const BaseError& record, const DiagnosticOwner* owner) {
    if (!record.effectiveSqlState().view().starts_with(u"IM")) {
        return isoOrigin;
    }
    return owner != nullptr && owner->isOdbc2() ? u"ODBC 2.0" : u"ODBC 3.0";
}

SQLRETURN readRecordField(const BaseError& record, const BaseErrorList& list, SQLSMALLINT field,
                          const FieldTarget& target, bool odbc2) {
    const DiagnosticOwner* const owner = list.owner();
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return target.text(stateForReader(record, list, odbc2).view());
    case SQL_DIAG_NATIVE:
        return target.number(static_cast<SQLINTEGER>(record.nativeError()));
    case SQL_DIAG_MESSAGE_TEXT: {
        std::size_t length = 0;
        const SQLRETURN result = readMessage(record, list, target.value, target.characters(), length);
        storeLength(target.length, length * sizeof(char16_t));
        return result;
    }
    case SQL_DIAG_CLASS_ORIGIN:
        return target.text(classOriginOf(record, owner));
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return target.text(isoOrigin);
    case SQL_DIAG_CONNECTION_NAME:
        return target.composedText([owner](CutText<char16_t>& out) {
            if (owner != nullptr) {
                out.append(connectionNamePrefix);
                appendDriverName(out, owner);
            }
        });
    case SQL_DIAG_SERVER_NAME:
        return target.text(owner != nullptr ? owner->getDsnText() : std::u16string_view());
    case SQL_DIAG_ROW_NUMBER:
        return target.number(static_cast<SQLLEN>(record.rowNumber()));
    case SQL_DIAG_COLUMN_NUMBER:
        return target.number(static_cast<SQLINTEGER>(record.columnNumber()));
    default:
        return SQL_ERROR;
    }
}

struct StateRewrite {
    std::u16string_view odbc3;
    std::u16string_view odbc2;
};

/// The first row whose left side begins the state replaces that beginning.
constexpr StateRewrite stateRewrites[] = {
    {u"01S07", u"01004"}, {u"42000", u"37000"}, {u"07002", u"S1002"}, {u"07005", u"24000"}, {u"07008", u"S1000"},
    {u"22007", u"22008"}, {u"22018", u"22005"}, {u"HY007", u"S1010"}, {u"HY020", u"S1011"}, {u"HY018", u"70100"},
    {u"HY024", u"S1009"}, {u"HY", u"S1"},       {u"42S", u"S00"},
};

constexpr std::u16string_view invalidIndexState = u"07009";

/// ODBC 2 tells a wrong parameter number from a wrong column number.
std::u16string_view invalidIndexStateFor(SQLUSMALLINT function) {
    switch (function) {
    case SQL_API_SQLBINDPARAMETER:
    case SQL_API_SQLDESCRIBEPARAM:
        return u"S1093";
    case SQL_API_SQLBINDCOL:
    case SQL_API_SQLCOLATTRIBUTE:
    case SQL_API_SQLFETCH:
    case SQL_API_SQLGETDATA:
    case SQL_API_SQLFETCHSCROLL:
        return u"S1002";
    default:
        return invalidIndexState;
    }
}

} // namespace

ComposedDiagText composeDiagTextW(const BaseError& record, const BaseErrorList& list, std::span<char16_t> buffer) {
    return compose(record, record.getErrorTextW(), list, buffer);
}

ComposedDiagText composeDiagText(const BaseError& record, const BaseErrorList& list, std::span<char> buffer) {
    return compose(record, record.getErrorText(), list, buffer);
}

SQLRETURN BaseErrorList::getDiagRecW(SQLSMALLINT number, SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* text,
                                     SQLSMALLINT capacity, SQLSMALLINT* length, bool odbc2) const {
    if (number < 1) {
        return SQL_ERROR;
    }
    const BaseError* const record = getRecord(static_cast<std::size_t>(number));
    if (record == nullptr) {
        return SQL_NO_DATA;
    }
    if (sqlState != nullptr) {
        std::copy_n(stateForReader(*record, *this, odbc2).data(), SqlStateText::length + 1, sqlState);
    }
    if (nativeError != nullptr) {
        const bool fromSupport = record->nativeError() == 0 && !record->sqlStateId();
        *nativeError = fromSupport ? record->messageNumber().number() : record->nativeError();
    }
    std::size_t messageLength = 0;
    const SQLRETURN result = readMessage(*record, *this, text, capacity, messageLength);
    storeLength(length, messageLength);
    return result;
}

SQLRETURN BaseErrorList::getDiagFieldW(SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                                       SQLSMALLINT* length, bool odbc2) const {
    const FieldTarget target{value, capacity, length};
    if (number == 0) {
        return readHeaderField(*this, field, target);
    }
    const BaseError* const record = number > 0 ? getRecord(static_cast<std::size_t>(number)) : nullptr;
    if (record == nullptr) {
        return SQL_NO_DATA;
    }
    return readRecordField(*record, *this, field, target, odbc2);
}

SqlStateText BaseErrorList::mapStateToOdbc2W(SqlStateText state) const {
    if (state.view() == invalidIndexState) {
        return SqlStateText(invalidIndexStateFor(function_));
    }
    for (const StateRewrite& rewrite : stateRewrites) {
        if (state.view().starts_with(rewrite.odbc3)) {
            std::array<char16_t, SqlStateText::length> units;
            std::copy_n(state.data(), units.size(), units.begin());
            std::ranges::copy(rewrite.odbc2, units.begin());
            return SqlStateText({units.data(), units.size()});
        }
    }
    return state;
}

void BaseErrorList::mapStateToOdbc2(std::span<char, SqlStateText::length> state) const {
    std::array<char16_t, SqlStateText::length> units;
    std::ranges::transform(state, units.begin(), [](char unit) { return static_cast<unsigned char>(unit); });
    const SqlStateText mapped = mapStateToOdbc2W(SqlStateText({units.data(), units.size()}));
    std::ranges::transform(mapped.view(), state.begin(), [](char16_t unit) { return static_cast<char>(unit); });
}

Status BaseErrorList::getAllMessagesW(ZoStringW& text) {
    const std::size_t count = recordCount();
    for (std::size_t number = 1; number <= count; ++number) {
        if (number > 1) {
            RETURN_IF_FAILED(text.concat(u'\n'));
        }
        const BaseError& record = *getRecord(number);
        const std::size_t start = text.size();
        const std::size_t length = wholeLengthOf(record, *this);
        RETURN_IF_FAILED(text.reserve(start + length));
        composeDiagTextW(record, *this, {text.data() + start, length + 1});
        text.setLength(start + length);
    }
    clear();
    return Status::Ok;
}

} // namespace vantorel
