// Cursor names. Other statements read a statement's name, so it changes under the connection's lock.

#include "framework/statement/statement.h"
#include "support/text/compare.h"
#include "support/text/hex.h"

#include <array>
#include <atomic>

namespace vantorel {
namespace {

// An application may not choose a name that begins with either prefix, so the names that
// `makeDefaultCursorName` builds from the first one cannot clash with chosen names.
constexpr std::u16string_view defaultNamePrefix = u"SQL_CUR";
constexpr std::u16string_view otherReservedPrefix = u"SQLCUR";

// Only statements that have a name are tested. When several names pass, the first one visited
// wins.
template <typename Test>
BaseStatement* findStatement(BaseConnection& connection, Test test) {
    BaseStatement* found = nullptr;
    ignoreOutcome(connection.forEachStatement([&](ConnectionStatement& member) {
        auto& statement = static_cast<BaseStatement&>(member);
        if (found == nullptr && !statement.cursorName.empty() && test(statement.cursorName)) {
            found = &statement;
        }
        return Status::Ok;
    }));
    return found;
}

BaseStatement* findByExactName(BaseConnection& connection, std::u16string_view name) {
    return findStatement(connection, [name](std::u16string_view candidate) { return candidate == name; });
}

Status setCursorName(BaseStatement& statement, std::u16string_view name) {
    BaseConnection& connection = statement.connection();
    std::uint32_t longest = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(SQL_MAX_CURSOR_NAME_LEN, longest));
    if (name.size() > longest || name.starts_with(defaultNamePrefix) || name.starts_with(otherReservedPrefix)) {
        return fail(Error::InvalidCursorName);
    }
    // The lock spans both the search and the assignment. Otherwise two statements could each find
    // the name free and both take it.
    const CriticalSectionGuard guard(connection.sharedStateLock());
    const BaseStatement* const owner = findByExactName(connection, name);
    // A statement may set the name that it already has.
    if (owner != nullptr && owner != &statement) {
        return fail(Error::InvalidCursorName);
    }
    statement.cursorName = name;
    return Status::Ok;
}

} // namespace

BaseStatement* BaseConnection::findStatementByCursorName(std::u16string_view name) {
    // Uniqueness is checked by exact comparison, so "Cur1" and "CUR1" can exist side by side. An
    // exact match must therefore come first: a search for "CUR1" finds that statement, while
    // "cur1" finds whichever of the two is visited first.
    if (BaseStatement* const statement = findByExactName(*this, name)) {
        return statement;
    }
    return findStatement(*this, [name](std::u16string_view candidate) { return strEqualCi(candidate, name); });
}

void BaseStatement::makeDefaultCursorName() {
    // A name once given stays, whether the application or an earlier call gave it.
    if (!cursorName.empty()) {
        return;
    }
    static constinit std::atomic<std::uint32_t> lastNumber = 0;
    const std::uint32_t number = ++lastNumber;
    // Two hex digits for each of the 4 bytes give 8 characters, so a default name has 7 + 8 = 15.
    std::array<char16_t, 2 * sizeof number> digits;
    wideHexify(digits, bytesOf(&number, sizeof number));
    std::u16string name(defaultNamePrefix);
    name.append(digits.data(), digits.size());

    const CriticalSectionGuard guard(connection().sharedStateLock());
    cursorName = std::move(name);
}

SQLRETURN BaseStatement::sqlGetCursorName(SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
    return runApi(SQL_API_SQLGETCURSORNAME, [&] {
        if (cursorName.empty()) {
            return fail(Error::NoCursorName);
        }
        BaseOutString::ofCharacters(name, bufferLength, length).setTextW(cursorName);
        return Status::Ok;
    });
}

SQLRETURN BaseStatement::sqlSetCursorName(SQLWCHAR* name, SQLSMALLINT length) {
    return runApi(SQL_API_SQLSETCURSORNAME, [&] {
        const BaseInStringW text(name, length);
        // An empty name is refused here because an empty `cursorName` stands for no name.
        return text.size() == 0 ? fail(Error::InvalidStringLength) : setCursorName(*this, text.view());
    });
}

} // namespace vantorel
