// Which object a name in a statement stands for, asked of the server's dictionary.

#include "oracle/statement/object_lookup.h"

#include "oracle/connection/connection.h"
#include "support/crypto/memory_buffer.h"
#include "support/errors/errors.h"
#include "support/text/quoting.h"

#include "support/text/characters.h"

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

// Counted in UTF-16 units for each part by itself, without the quotes or the dot.
constexpr std::size_t longestNamePart = 128;

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view trimBlanks(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::u16string upperCase(std::u16string_view text) {
    std::u16string upper(text);
    strUpper(std::span<char16_t>(upper));
    return upper;
}

/// One part: quoted (kept as written) or not (upper-cased); `rest` is what follows it.
bool takePart(std::u16string_view& text, std::u16string& part) {
    // Blanks around a part are dropped, but those inside the quotes are kept.
    text = trimBlanks(text);
    if (!text.empty() && text.front() == u'"') {
        const std::size_t end = text.find(u'"', 1);
        // Refuses a quote that is never closed and an empty pair of quotes. A doubled quote is not
        // an escape here: in "a""b" the part ends at the second quote, and `splitObjectName` then
        // fails because no dot follows.
        if (end == std::u16string_view::npos || end == 1) {
            return false;
        }
        part = text.substr(1, end - 1);
        text = trimBlanks(text.substr(end + 1));
        return true;
    }
    const std::size_t dot = text.find(u'.');
    part = upperCase(trimBlanks(text.substr(0, dot)));
    // The dot stays at the front of the rest, so the caller can tell a further part from the end
    // of the name.
    text = dot == std::u16string_view::npos ? std::u16string_view{} : text.substr(dot);
    return !part.empty();
}

// Every owner and name put into the dictionary queries below goes through here, since they are
// built as text.
std::u16string literal(std::u16string_view value) {
    return quotedText(value, u'\'');
}

} // namespace

// Accepts one part as the name, or two as owner and name: scott."Emp" gives the owner SCOTT and
// the name Emp. With a.b.c the second part leaves .c behind, which fails. The parts are meaningful
// only after success.
bool splitObjectName(std::u16string_view text, OracleObjectName& parts) {
    parts = {};
    std::u16string first;
    if (!takePart(text, first)) {
        return false;
    }
    if (text.empty()) {
        parts.name = std::move(first);
    } else {
        if (text.front() != u'.') {
            return false;
        }
        text.remove_prefix(1);
        std::u16string second;
        if (!takePart(text, second) || !text.empty()) {
            return false;
        }
        parts.owner = std::move(first);
        parts.name = std::move(second);
    }
    return parts.owner.size() <= longestNamePart && parts.name.size() <= longestNamePart;
}

// Asks the dictionary for the type of owner and name, and while the answer is a synonym, replaces
// both by its target and asks again. The loop ends at any other type, at a row that cannot be
// found, or at a name already visited.
OracleObjectType resolveObjectType(Or8Connection& connection, std::u16string_view text, OracleObjectName& resolved) {
    // The lookups are the driver's own: what they post is no concern of the application's.
    const ErrorMark mark;
    if (!splitObjectName(text, resolved)) {
        return OracleObjectType::Other;
    }
    // Picks the family of dictionary views, DBA or ALL, for both the object and the synonym query.
    const std::u16string family = connection.dbaAccessAvailable ? u"DBA" : u"ALL";
    std::u16string userName;
    if (resolved.owner.empty()) {
        ZoMemoryBuffer user;
        // Needed only for a name without an owner. If it fails, the first round finds nothing
        // under the empty owner and the lookup goes on to PUBLIC.
        if (succeeded(connection.getUserName(user))) {
            userName = std::u16string(user.text());
        }
    }
    bool publicRound = false;
    const std::uint32_t typeWidth[] = {32};
    const std::uint32_t synonymWidths[] = {385, 385};
    std::vector<std::u16string> values;
    OracleObjectType found = OracleObjectType::Other;
    // A name met again is a loop of synonyms, or a synonym for a remote object of the same name: it names nothing.
    std::set<std::pair<std::u16string, std::u16string>> visited;
    for (;;) {
        const std::u16string owner = publicRound ? u"PUBLIC" : resolved.owner.empty() ? userName : resolved.owner;
        // The key holds the owner actually asked about, so the user's round and the PUBLIC round
        // for one name do not count as a repeat. With synonyms A to B and B to A, the third round
        // meets A again and stops.
        if (!visited.emplace(owner, resolved.name).second) {
            found = OracleObjectType::Other;
            break;
        }
        const std::u16string where =
            u" WHERE OBJECT_NAME = " + literal(resolved.name) + u" AND OWNER = " + literal(owner);
        if (failed(connection.queryInternalRow(u"SELECT OBJECT_TYPE FROM SYS." + family + u"_OBJECTS" + where,
                                               typeWidth, values)) ||
            values.empty() || values[0].empty()) {
            // A failed query counts as no row. Only a name still without an owner gets the PUBLIC
            // round, and only once; a qualified name or the target of a synonym ends here.
            if (!publicRound && resolved.owner.empty()) {
                publicRound = true;
                continue;
            }
            break;
        }
        if (values[0] == u"TABLE") {
            found = OracleObjectType::Table;
        } else if (values[0] == u"VIEW") {
            found = OracleObjectType::View;
        } else if (values[0] == u"SYNONYM") {
            const std::u16string synonymWhere =
                u" WHERE SYNONYM_NAME = " + literal(resolved.name) + u" AND OWNER = " + literal(owner);
            if (failed(connection.queryInternalRow(u"SELECT TABLE_OWNER, TABLE_NAME FROM SYS." + family + u"_SYNONYMS" +
                                                       synonymWhere,
                                                   synonymWidths, values)) ||
                values.size() != 2 || values[0].empty() || values[1].empty()) {
                break;
            }
            // The target has an owner of its own, so the PUBLIC round ends with it; otherwise the
            // next query would look for the target under PUBLIC.
            resolved.owner = values[0];
            resolved.name = values[1];
            publicRound = false;
            continue;
        }
        // An unqualified name found directly receives the owner it was found under, so that the
        // caller gets a full name.
        if (found != OracleObjectType::Other && resolved.owner.empty()) {
            resolved.owner = owner;
        }
        break;
    }
    if (!userName.empty()) {
        std::fill(userName.begin(), userName.end(), u'\0');
    }
    // Comes after the loop, where all its exits meet, so that errors posted by any of the queries
    // are removed.
    mark.removeSince();
    return found;
}

} // namespace vantorel
