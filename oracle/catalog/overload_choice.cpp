#include "oracle/catalog/overload_choice.h"

#include "oracle/catalog/messages.h"
#include "support/text/compare.h"

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

/// The entries of one overload, and what the choice has found out about it.
struct Candidate {
    std::uint16_t number = 0;
    std::span<const ProcedureArgument> entries;
    std::size_t matches = 0;
    bool dropped = false;
};

std::vector<Candidate> candidatesOf(const ProcedureDescription& description) {
    std::vector<Candidate> candidates;
    const std::span<const ProcedureArgument> all(description.arguments);
    for (std::size_t first = 0; first < all.size();) {
        std::size_t end = first + 1;
        while (end < all.size() && all[end].overloadNumber == all[first].overloadNumber) {
            ++end;
        }
        candidates.push_back({all[first].overloadNumber, all.subspan(first, end - first)});
        first = end;
    }
    return candidates;
}

Status noFittingOverload() {
    return fail(Error::General, OracleCatalogMessage::NoFittingOverload);
}

// The named choice.

bool isQuoted(std::u16string_view name) {
    return name.size() >= 2 && name.front() == u'"' && name.back() == u'"';
}

bool matchesByName(const ProcedureArgument& entry, std::u16string_view name) {
    if (entry.isRefCursor() || entry.oracleType == OracleType::None) {
        return false;
    }
    if (entry.name.empty()) {
        return name.empty() || name == u"RETURN_VALUE" || name == u"\"RETURN_VALUE\"";
    }
    if (name.empty()) {
        return false;
    }
    return isQuoted(name) ? name.substr(1, name.size() - 2) == entry.name : strEqualCi(name, entry.name);
}

/// Leaves one candidate, or several for the positional choice.
Status chooseByName(std::vector<Candidate>& candidates, const OverloadCall& call,
                    std::optional<std::uint16_t>& chosen) {
    for (const OverloadParameter& parameter : call.described) {
        for (Candidate& candidate : candidates) {
            if (candidate.dropped) {
                continue;
            }
            const bool found = std::ranges::any_of(candidate.entries, [&](const ProcedureArgument& entry) {
                return matchesByName(entry, parameter.name);
            });
            candidate.dropped = !found;
            candidate.matches += found ? 1 : 0;
        }
    }
    const Candidate* full = nullptr;
    const Candidate* partial = nullptr;
    std::size_t partials = 0;
    for (const Candidate& candidate : candidates) {
        if (candidate.dropped) {
            continue;
        }
        if (candidate.matches == call.parameterCount) {
            if (full != nullptr) {
                return noFittingOverload();
            }
            full = &candidate;
        } else {
            partial = &candidate;
            ++partials;
        }
    }
    if (full != nullptr) {
        chosen = full->number;
    } else if (partials == 1) {
        chosen = partial->number;
    } else if (partials == 0) {
        return noFittingOverload();
    }
    return Status::Ok;
}

// The positional choice.

/// The arguments that the call gives: those after the last entry without a type, REF CURSORs left out.
std::size_t argumentCountOf(const Candidate& candidate) {
    std::size_t first = 0;
    for (std::size_t index = 0; index < candidate.entries.size(); ++index) {
        if (candidate.entries[index].oracleType == OracleType::None) {
            first = index + 1;
        }
    }
    const auto rest = candidate.entries.subspan(first);
    const auto cursors = std::ranges::count_if(candidate.entries, &ProcedureArgument::isRefCursor);
    return rest.size() - std::min<std::size_t>(rest.size(), static_cast<std::size_t>(cursors));
}

int directionScore(SQLSMALLINT direction, ArgumentDirection entry) {
    switch (direction) {
    case SQL_PARAM_INPUT:
        return entry == ArgumentDirection::In ? 10 : entry == ArgumentDirection::InOut ? 4 : 0;
    case SQL_PARAM_INPUT_OUTPUT:
        return entry == ArgumentDirection::InOut ? 10 : entry == ArgumentDirection::Out ? 7 : 5;
    case SQL_PARAM_OUTPUT:
    case SQL_RETURN_VALUE:
        return entry == ArgumentDirection::Out ? 10 : entry == ArgumentDirection::InOut ? 2 : 0;
    default:
        return 0;
    }
}

/// The families by which types that no row of the table pairs are compared.
enum class TypeClass { Other = 0, Binary = 1, Character = 2, DateTime = 3, Numeric = 4, National = 5 };

TypeClass classOfSqlType(SQLSMALLINT type) {
    if (type == SQL_WLONGVARCHAR || type == SQL_WVARCHAR || type == SQL_WCHAR) {
        return TypeClass::National;
    }
    if (type == SQL_BIT || type == SQL_TINYINT || type == SQL_BIGINT || (type >= SQL_NUMERIC && type <= SQL_DOUBLE)) {
        return TypeClass::Numeric;
    }
    if (type >= SQL_DATETIME && type <= SQL_TIMESTAMP) {
        return TypeClass::Numeric;
    }
    if (type == SQL_LONGVARBINARY || type == SQL_VARBINARY || type == SQL_BINARY) {
        return TypeClass::Binary;
    }
    if (type == SQL_LONGVARCHAR || type == SQL_CHAR || type == SQL_VARCHAR) {
        return TypeClass::Character;
    }
    return TypeClass::Other;
}

bool isCharacterClass(TypeClass type) {
    return type == TypeClass::Character || type == TypeClass::National;
}

int classScore(TypeClass parameter, TypeClass entry) {
    constexpr int equalScores[] = {86, 151, 76, 111, 141, 76};
    if (parameter == entry) {
        return equalScores[static_cast<int>(parameter)];
    }
    const int characters = (isCharacterClass(parameter) ? 1 : 0) + (isCharacterClass(entry) ? 1 : 0);
    return characters == 2 ? 50 : characters == 1 ? 25 : 0;
}

/// The score of a pair that the table names, else none.
std::optional<int> pairScore(const ProcedureArgument& entry, const OverloadParameter& parameter,
                             TypeClass& entryClass) {
    const SQLSMALLINT s = parameter.sqlType;
    const bool national = entry.charsetForm == 2;
    const auto nationalOr = [national](int whenNational, int otherwise) { return national ? whenNational : otherwise; };
    switch (entry.oracleType) {
    case OracleType::Varchar2:
    case OracleType::String:
    case OracleType::Varchar:
    case OracleType::Char:
    case OracleType::CharZ:
        entryClass = national ? TypeClass::National : TypeClass::Character;
        switch (s) {
        case SQL_WLONGVARCHAR:
            return nationalOr(90, 70);
        case SQL_WVARCHAR:
        case SQL_WCHAR:
            return nationalOr(100, 75);
        case SQL_LONGVARCHAR:
            return nationalOr(70, 90);
        case SQL_CHAR:
        case SQL_VARCHAR:
            return nationalOr(75, 100);
        default:
            return std::nullopt;
        }
    case OracleType::Long:
    case OracleType::LongVarchar:
    case OracleType::Clob:
        entryClass = national ? TypeClass::National : TypeClass::Character;
        switch (s) {
        case SQL_WLONGVARCHAR:
            return nationalOr(100, 75);
        case SQL_WVARCHAR:
        case SQL_WCHAR:
            return nationalOr(90, 70);
        case SQL_LONGVARCHAR:
            return nationalOr(75, 100);
        case SQL_CHAR:
        case SQL_VARCHAR:
            return nationalOr(70, 90);
        default:
            return std::nullopt;
        }
    case OracleType::VarRaw:
    case OracleType::Raw:
        entryClass = TypeClass::Binary;
        return s == SQL_VARBINARY || s == SQL_BINARY ? std::optional(100)
               : s == SQL_LONGVARBINARY              ? std::optional(75)
                                                     : std::nullopt;
    case OracleType::LongRaw:
    case OracleType::LongVarRaw:
    case OracleType::Blob:
    case OracleType::Bfile:
        entryClass = TypeClass::Binary;
        return s == SQL_LONGVARBINARY                  ? std::optional(100)
               : s == SQL_VARBINARY || s == SQL_BINARY ? std::optional(75)
                                                       : std::nullopt;
    case OracleType::Date:
    case OracleType::Timestamp:
        entryClass = TypeClass::DateTime;
        if (s == SQL_TIMESTAMP) {
            return entry.scale == parameter.decimalDigits ? 100 : 90;
        }
        return std::nullopt;
    case OracleType::TimestampTz:
    case OracleType::TimestampLtz:
        entryClass = TypeClass::DateTime;
        return std::nullopt;
    case OracleType::Number:
    case OracleType::Float:
    case OracleType::VarNum:
        entryClass = TypeClass::Numeric;
        if ((entry.precision != 0 || entry.scale != 0) && entry.scale != -127) {
            return std::nullopt;
        }
        [[fallthrough]];
    case OracleType::NativeDouble:
    case OracleType::BinaryDouble:
        entryClass = TypeClass::Numeric;
        return s == SQL_REAL                                           ? std::optional(80)
               : s == SQL_FLOAT || s == SQL_DOUBLE || s == SQL_INTEGER ? std::optional(100)
                                                                       : std::nullopt;
    case OracleType::NativeFloat:
    case OracleType::BinaryFloat:
        entryClass = TypeClass::Numeric;
        return s == SQL_REAL                       ? std::optional(100)
               : s == SQL_FLOAT || s == SQL_DOUBLE ? std::optional(80)
                                                   : std::nullopt;
    case OracleType::Integer:
        entryClass = TypeClass::Numeric;
        return s == SQL_INTEGER ? std::optional(100) : std::nullopt;
    default:
        entryClass = TypeClass::Other;
        return std::nullopt;
    }
}

/// The codes of ODBC 2 for the date and time types, which the table pairs.
SQLSMALLINT withOdbc2DateCodes(SQLSMALLINT type) {
    switch (type) {
    case SQL_TYPE_DATE:
        return SQL_DATE;
    case SQL_TYPE_TIME:
        return SQL_TIME;
    case SQL_TYPE_TIMESTAMP:
        return SQL_TIMESTAMP;
    default:
        return type;
    }
}

int scoreOf(const Candidate& candidate, std::span<const OverloadParameter> parameters) {
    int score = 0;
    std::size_t p = 0;
    for (const ProcedureArgument& entry : candidate.entries) {
        if (entry.isRefCursor()) {
            continue;
        }
        if (p == parameters.size()) {
            break;
        }
        OverloadParameter parameter = parameters[p++];
        parameter.sqlType = withOdbc2DateCodes(parameter.sqlType);
        TypeClass entryClass = TypeClass::Other;
        const std::optional<int> pair = pairScore(entry, parameter, entryClass);
        score += directionScore(parameter.direction, entry.direction);
        score += pair ? *pair : classScore(classOfSqlType(parameter.sqlType), entryClass);
    }
    return score;
}

Status chooseByPosition(std::vector<Candidate>& candidates, const OverloadCall& call,
                        std::optional<std::uint16_t>& chosen) {
    const Candidate* match = nullptr;
    bool ambiguous = false;
    for (Candidate& candidate : candidates) {
        if (candidate.dropped) {
            continue;
        }
        const std::size_t count = argumentCountOf(candidate);
        if (count == call.parameterCount) {
            if (match == nullptr) {
                match = &candidate;
                for (Candidate& earlier : candidates) {
                    if (&earlier == &candidate) {
                        break;
                    }
                    earlier.dropped = true;
                }
            } else {
                ambiguous = true;
            }
        } else if (match != nullptr && count < call.parameterCount) {
            candidate.dropped = true;
        }
    }
    if (!ambiguous && match != nullptr) {
        chosen = match->number;
        return Status::Ok;
    }
    std::vector<const Candidate*> left;
    for (const Candidate& candidate : candidates) {
        if (!candidate.dropped) {
            left.push_back(&candidate);
        }
    }
    if (left.empty()) {
        return noFittingOverload();
    }
    std::vector<const Candidate*> fitting;
    for (const Candidate* candidate : left) {
        const bool returnsValue = !candidate->entries.empty() && candidate->entries.front().isReturnValue();
        if (returnsValue == call.hasReturnMarker) {
            fitting.push_back(candidate);
        }
    }
    if (fitting.size() == 1) {
        chosen = fitting.front()->number;
        return Status::Ok;
    }
    const Candidate* best = nullptr;
    int bestScore = 0;
    for (const Candidate* candidate : left) {
        const int score = scoreOf(*candidate, call.described);
        if (best == nullptr || score > bestScore || (score == bestScore && candidate->number < best->number)) {
            best = candidate;
            bestScore = score;
        }
    }
    chosen = best->number;
    return Status::Ok;
}

} // namespace

Status chooseOverload(const ProcedureDescription& description, const OverloadCall& call,
                      std::optional<std::uint16_t>& chosen) {
    chosen.reset();
    std::vector<Candidate> candidates = candidatesOf(description);
    if (candidates.size() <= 1) {
        if (!candidates.empty()) {
            chosen = candidates.front().number;
        }
        return Status::Ok;
    }
    const bool named = std::ranges::any_of(call.described, [](const OverloadParameter& p) { return !p.name.empty(); });
    if (named) {
        RETURN_IF_FAILED(chooseByName(candidates, call, chosen));
        if (chosen) {
            return Status::Ok;
        }
    }
    if (!call.force && std::ranges::none_of(description.arguments, &ProcedureArgument::isRefCursor)) {
        // Without REF CURSORs the server chooses the overload itself.
        return Status::Ok;
    }
    return chooseByPosition(candidates, call, chosen);
}

OracleType argumentTypeOf(std::u16string_view dataType, std::uint8_t& charsetForm) {
    charsetForm = 1;
    const std::size_t length = dataType.size();
    if (length == 0) {
        return OracleType::None;
    }
    const auto at = [&](std::size_t index) { return index < length ? dataType[index] : u'\0'; };
    switch (dataType.front()) {
    case u'B':
        if (dataType == u"BINARY_FLOAT") {
            return OracleType::BinaryFloat;
        }
        if (dataType == u"BINARY_DOUBLE") {
            return OracleType::BinaryDouble;
        }
        return length == 4 ? OracleType::Blob : length == 5 ? OracleType::Bfile : OracleType::Integer;
    case u'C':
        return at(1) == u'L' ? OracleType::Clob : OracleType::Char;
    case u'D':
        return OracleType::Date;
    case u'F':
        return OracleType::Float;
    case u'L':
        return length == 4 ? OracleType::Long : OracleType::LongRaw;
    case u'N':
        switch (at(2)) {
        case u'A':
            charsetForm = 2;
            return OracleType::Varchar2;
        case u'H':
            charsetForm = 2;
            return OracleType::Char;
        case u'L':
            charsetForm = 2;
            return OracleType::Clob;
        case u'M':
            return OracleType::Number;
        default:
            return OracleType::None;
        }
    case u'R':
        if (length == 3) {
            return at(1) == u'A' ? OracleType::Raw : OracleType::None;
        }
        return length == 5 ? OracleType::Rowid : OracleType::Cursor;
    case u'T': {
        const std::size_t with = dataType.find(u"WITH");
        if (with == std::u16string_view::npos) {
            return OracleType::Timestamp;
        }
        return dataType.find(u"LOCAL", with) != std::u16string_view::npos ? OracleType::TimestampLtz
                                                                          : OracleType::TimestampTz;
    }
    case u'V':
        return length == 8 ? OracleType::Varchar2 : OracleType::None;
    default:
        return OracleType::None;
    }
}

} // namespace vantorel
