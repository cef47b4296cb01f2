#include "oracle/sql/escape_translation.h"

#include "framework/diag/errors.h"
#include "framework/sqltext/escape_arguments.h"
#include "framework/sqltext/messages.h"
#include "oracle/sql/messages.h"
#include "support/parse/scanner.h"
#include "support/text/compare.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {
namespace {

constexpr std::int32_t firstTimestampServer = 90000;
/// The longest binary literal that the server takes without the "0x" in front.
constexpr std::size_t longestPlainBinaryLiteral = 3999;
constexpr std::array<char16_t, 3> sqlQuotes = {u'\'', u'"', u'`'};

Status put(ZoReplaceStringW& text, std::u16string_view part) {
    return text.concat(ZoSubStringW(part));
}

Status unsupported() {
    return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::UnsupportedEscape);
}

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\f' || unit == u'\v';
}

std::u16string_view trimmed(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool holdsMarker(std::u16string_view argument) {
    ZoScannerW scanner{ZoSubStringW(argument)};
    scanner.quoteChars = sqlQuotes;
    scanner.skipComments = true;
    for (ZoTokenW token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (token.type == TokenType::QuestionMark) {
            return true;
        }
    }
    return false;
}

/// Writes the arguments of a function, each without the blanks around it, and refuses to write one that holds a
/// parameter marker twice or after a later one that holds a marker: the application binds its markers in the order
/// in which it wrote them.
class ArgumentWriter {
public:
    ArgumentWriter(ZoReplaceStringW& text, std::size_t& remaining) : text_(text), remaining_(remaining) {}

    Status write(std::size_t number) {
        std::u16string argument;
        RETURN_IF_FAILED(read(number, argument));
        if (holdsMarker(argument)) {
            for (std::size_t later = number + 1; later < maxArguments; ++later) {
                if (withMarker_[later]) {
                    return unsupported();
                }
            }
            if (written_[number]) {
                return unsupported();
            }
            withMarker_[number] = true;
        }
        written_[number] = true;
        return put(text_, argument);
    }

    /// Whether the argument holds a parameter marker; a missing argument fails.
    Status hasMarker(std::size_t number, bool& marker) {
        std::u16string argument;
        RETURN_IF_FAILED(read(number, argument));
        marker = holdsMarker(argument);
        return Status::Ok;
    }

    /// Consumes what is left of the argument list, which must end the content.
    Status close() { return copyEscapeArgument(text_, remaining_, 0, {.omitArgument = true, .finish = true}); }

private:
    static constexpr std::size_t maxArguments = 5;

    Status read(std::size_t number, std::u16string& argument) {
        const std::size_t mark = text_.getWritten();
        RETURN_IF_FAILED(copyEscapeArgument(text_, remaining_, number, {.keepInInput = true}));
        argument = trimmed(text_.writtenText().substr(mark).view());
        text_.dropWritten(mark);
        if (argument.empty()) {
            return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::TooFewFunctionArguments);
        }
        return Status::Ok;
    }

    ZoReplaceStringW& text_;
    std::size_t& remaining_;
    std::bitset<maxArguments> written_;
    std::bitset<maxArguments> withMarker_;
};

/// Writes a form in which the characters 1 to 4 stand for the arguments.
Status writeForm(ArgumentWriter& arguments, ZoReplaceStringW& text, std::u16string_view form) {
    while (!form.empty()) {
        const std::size_t argument = form.find_first_of(u"\1\2\3\4");
        RETURN_IF_FAILED(put(text, form.substr(0, argument)));
        if (argument == std::u16string_view::npos) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(arguments.write(static_cast<std::size_t>(form[argument])));
        form.remove_prefix(argument + 1);
    }
    return Status::Ok;
}

// Date, time and timestamp literals.

Status writeDateTimeLiteral(ZoReplaceStringW& text, std::size_t length, EscapeKind kind,
                            const OracleEscapeSettings& settings) {
    const std::u16string literal(text.substr(0, length).view());
    text.skip(length);
    const auto part = [&](std::size_t position, std::size_t count) {
        return position < literal.size() ? std::u16string_view(literal).substr(position, count) : std::u16string_view();
    };
    const bool timestampMode = settings.serverVersion >= firstTimestampServer && settings.timestampEscapeMapping != 1;
    const bool isTime = kind == EscapeKind::Time;
    const bool isTimestamp = kind == EscapeKind::Timestamp;
    const bool dayPrefix = isTime && settings.timeLiteralCompatibility == 1;

    std::u16string written(timestampMode ? u"TO_TIMESTAMP(" : u"TO_DATE(");
    written += dayPrefix ? u"TO_CHAR (SYSDATE, 'DD') || '" : u"'";
    if (!isTime) {
        written.append(part(0, 4)).append(u"-").append(part(5, 2)).append(u"-").append(part(8, 2));
    }
    if (isTimestamp) {
        written += u' ';
    }
    if (isTime || isTimestamp) {
        const std::size_t start = isTime ? 0 : 11;
        written.append(part(start, 2)).append(u":").append(part(start + 3, 2)).append(u":").append(part(start + 6, 2));
    }
    if (isTimestamp && timestampMode && literal.size() > 20) {
        written.append(u".").append(part(20, literal.size()));
    }
    written += u"','";
    if (!isTime) {
        written += u"YYYY-MM-DD";
    }
    if (isTimestamp) {
        written += u' ';
    }
    if (dayPrefix) {
        written += u"DD";
    }
    if (isTime || isTimestamp) {
        written += u"HH24:MI:SS";
        if (timestampMode) {
            written += u"XFF";
        }
    }
    written += u"')";
    return put(text, written);
}

// Scalar functions.

enum class FormKind : std::uint8_t {
    /// Oracle's function of another name: the argument list follows as written.
    Name,
    /// No arguments: the list is dropped.
    Constant,
    /// Built of the arguments, which the form names.
    Built,
};

struct FunctionForm {
    ScalarFunction function;
    FormKind kind;
    std::u16string_view text;
};

using F = ScalarFunction;

constexpr FunctionForm functionForms[] = {
    {F::Ascii, FormKind::Name, u"ASCII"},
    {F::Char, FormKind::Name, u"CHR"},
    {F::LCase, FormKind::Name, u"LOWER"},
    {F::LTrim, FormKind::Name, u"LTRIM"},
    {F::Length, FormKind::Name, u"LENGTH"},
    {F::Replace, FormKind::Name, u"REPLACE"},
    {F::RTrim, FormKind::Name, u"RTRIM"},
    {F::Soundex, FormKind::Name, u"SOUNDEX"},
    {F::Substring, FormKind::Name, u"SUBSTR"},
    {F::UCase, FormKind::Name, u"UPPER"},
    {F::Abs, FormKind::Name, u"ABS"},
    {F::Ceiling, FormKind::Name, u"CEIL"},
    {F::Cos, FormKind::Name, u"COS"},
    {F::Exp, FormKind::Name, u"EXP"},
    {F::Floor, FormKind::Name, u"FLOOR"},
    {F::Log, FormKind::Name, u"LN"},
    {F::Mod, FormKind::Name, u"MOD"},
    {F::Power, FormKind::Name, u"POWER"},
    {F::Round, FormKind::Name, u"ROUND"},
    {F::Sign, FormKind::Name, u"SIGN"},
    {F::Sin, FormKind::Name, u"SIN"},
    {F::Sqrt, FormKind::Name, u"SQRT"},
    {F::Tan, FormKind::Name, u"TAN"},
    {F::Truncate, FormKind::Name, u"TRUNC"},
    {F::IfNull, FormKind::Name, u"NVL"},
    {F::CurDate, FormKind::Constant, u"TRUNC(SYSDATE,'J')"},
    {F::Now, FormKind::Constant, u"SYSDATE"},
    {F::User, FormKind::Constant, u"USER"},
    {F::DayOfMonth, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'DD'))"},
    {F::DayOfWeek, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'D'))"},
    {F::DayOfYear, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'DDD'))"},
    {F::Hour, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'HH24'))"},
    {F::Minute, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'MI'))"},
    {F::Month, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'MM'))"},
    {F::Quarter, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'Q'))"},
    {F::Second, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'SS'))"},
    {F::Week, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'WW'))"},
    {F::Year, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'YYYY'))"},
    {F::JulianDay, FormKind::Built, u"TO_NUMBER(TO_CHAR(\1,'J'))"},
    {F::DayName, FormKind::Built, u"TO_CHAR(\1,'FMDay')"},
    {F::MonthName, FormKind::Built, u"TO_CHAR(\1,'FMMonth')"},
    {F::Concat, FormKind::Built, u"((\1)||(\2))"},
    {F::Insert, FormKind::Built, u"(SUBSTR(\1,1,(\2)-1)||\4||SUBSTR(\1,(\2)+(\3)))"},
    {F::Left, FormKind::Built, u"SUBSTR(\1,1,\2)"},
    {F::Locate, FormKind::Built, u"INSTR(\2,\1,\3)"},
    {F::LocateFromStart, FormKind::Built, u"INSTR(\2,\1)"},
    {F::Repeat, FormKind::Built, u"RPAD(\1,(\2)*LENGTH(\1),\1)"},
    {F::Right, FormKind::Built, u"SUBSTR(\1,-(\2))"},
    {F::Space, FormKind::Built, u"RPAD(' ',\1)"},
    {F::Log10, FormKind::Built, u"LOG(10,\1)"},
    {F::SecondsSinceMidnight, FormKind::Built,
     u"((TO_NUMBER(TO_CHAR(\1,'HH24'))*60+TO_NUMBER(TO_CHAR(\1,'MI')))*60+TO_NUMBER(TO_CHAR(\1,'SS')))"},
};

/// The target types of CONVERT that the server has no conversion function for.
constexpr std::u16string_view unconvertibleTypes[] = {
    u"SQL_BINARY", u"SQL_VARBINARY", u"SQL_LONGVARBINARY", u"SQL_TIME",
    u"SQL_WCHAR",  u"SQL_WVARCHAR",  u"SQL_WLONGVARCHAR",  u"SQL_LONGVARCHAR",
};

Status writeConvert(ZoReplaceStringW& text, std::size_t& remaining, const OracleEscapeSettings& settings) {
    ZoScannerW scanner(text.substr(0, remaining));
    scanner.quoteChars = sqlQuotes;
    scanner.getToken();
    scanner.parenGroups = true;
    scanner.braceGroups = true;
    ZoTokenW token = scanner.getToken();
    while (token.type != TokenType::End && token.type != TokenType::Comma) {
        token = scanner.getToken();
    }
    const ZoTokenW type = token.type == TokenType::End ? token : scanner.getToken();
    const std::u16string name = type.type == TokenType::Word ? std::u16string(type.view()) : std::u16string();
    const auto is = [&](std::u16string_view candidate) { return strEqualCi(name, candidate); };
    if (name.empty() || std::ranges::any_of(unconvertibleTypes, is)) {
        return fail(Error::SyntaxOrAccessViolation, OracleSqlMessage::UnknownConvertType, name);
    }
    ArgumentWriter arguments(text, remaining);
    std::u16string_view form = u"TO_NUMBER(\1)";
    if (is(u"SQL_DATE") || is(u"SQL_TIMESTAMP")) {
        form = settings.serverVersion < firstTimestampServer ? u"TO_DATE(\1)"
                                                             : u"TO_TIMESTAMP(\1, 'YYYY-MM-DD HH24:MI:SSXFF')";
    } else if (is(u"SQL_CHAR") || is(u"SQL_VARCHAR")) {
        form = u"TO_CHAR(\1)";
    }
    RETURN_IF_FAILED(writeForm(arguments, text, form));
    return arguments.close();
}

enum class IntervalUnit : std::uint8_t { Day, Month };

/// The interval of TIMESTAMPADD and TIMESTAMPDIFF: the text in front of the first comma, which names SQL_TSI_DAY or
/// SQL_TSI_MONTH; the other units have no translation.
Status readIntervalUnit(std::u16string_view list, IntervalUnit& unit) {
    const std::size_t comma = list.find(u',');
    if (comma == std::u16string_view::npos) {
        return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::TooFewFunctionArguments);
    }
    std::u16string_view interval = trimmed(list.substr(0, comma));
    if (interval.starts_with(u'(')) {
        interval = trimmed(interval.substr(1));
    }
    constexpr std::u16string_view prefix = u"SQL_TSI_";
    if (!interval.starts_with(prefix)) {
        return fail(Error::SyntaxOrAccessViolation);
    }
    const std::u16string_view name = interval.substr(prefix.size());
    constexpr std::u16string_view untranslated[] = {u"FRAC_SECOND", u"SECOND",  u"MINUTE", u"HOUR",
                                                    u"WEEK",        u"QUARTER", u"YEAR"};
    if (std::ranges::find(untranslated, name) != std::end(untranslated)) {
        return fail(Error::NotImplemented);
    }
    if (name == u"DAY") {
        unit = IntervalUnit::Day;
    } else if (name == u"MONTH") {
        unit = IntervalUnit::Month;
    } else {
        return fail(Error::SyntaxOrAccessViolation);
    }
    return Status::Ok;
}

Status writeTimestampArithmetic(ZoReplaceStringW& text, std::size_t& remaining, ScalarFunction function,
                                const OracleEscapeSettings& settings) {
    IntervalUnit unit = IntervalUnit::Day;
    RETURN_IF_FAILED(readIntervalUnit(text.substr(0, remaining).view(), unit));
    ArgumentWriter arguments(text, remaining);
    std::u16string_view form;
    if (function == F::TimestampAdd && unit == IntervalUnit::Day) {
        bool countMarker = false;
        bool stampMarker = false;
        RETURN_IF_FAILED(arguments.hasMarker(2, countMarker));
        RETURN_IF_FAILED(arguments.hasMarker(3, stampMarker));
        // The sum does not care about its order, the markers' binding does.
        form = countMarker && stampMarker ? u"(\2+\3)" : u"(\3+\2)";
    } else if (function == F::TimestampAdd) {
        form = u"ADD_MONTHS (\3,\2)";
    } else if (unit == IntervalUnit::Day) {
        form = settings.serverVersion < firstTimestampServer
                   ? u"TRUNC (\3-(\2))"
                   : u"TRUNC (TO_DATE(TO_CHAR(\3,'YYYY-MM-DD'),'YYYY-MM-DD')-TO_DATE(TO_CHAR(\2,'YYYY-MM-DD'),"
                     u"'YYYY-MM-DD'))";
    } else {
        form = u"TRUNC (MONTHS_BETWEEN (\3,\2))";
    }
    RETURN_IF_FAILED(writeForm(arguments, text, form));
    return arguments.close();
}

Status writeFunction(ZoReplaceStringW& text, std::size_t remaining, ScalarFunction function,
                     const OracleEscapeSettings& settings) {
    if (function == F::Convert) {
        return writeConvert(text, remaining, settings);
    }
    if (function == F::TimestampAdd || function == F::TimestampDiff) {
        return writeTimestampArithmetic(text, remaining, function, settings);
    }
    const auto* form = std::ranges::find(functionForms, function, &FunctionForm::function);
    if (form == std::end(functionForms)) {
        return unsupported();
    }
    switch (form->kind) {
    case FormKind::Name:
        RETURN_IF_FAILED(put(text, form->text));
        text.passThrough(remaining);
        return Status::Ok;
    case FormKind::Constant:
        text.skip(remaining);
        return put(text, form->text);
    case FormKind::Built:
        break;
    }
    ArgumentWriter arguments(text, remaining);
    RETURN_IF_FAILED(writeForm(arguments, text, form->text));
    return arguments.close();
}

// Calls and the other clauses.

Status writeCall(ZoReplaceStringW& text, std::size_t length) {
    const std::u16string_view content = text.substr(0, length).view();
    std::size_t copied = length;
    std::size_t last = content.size();
    while (last > 0 && isBlank(content[last - 1])) {
        --last;
    }
    if (last > 0 && content[last - 1] == u')') {
        std::size_t before = last - 1;
        while (before > 0 && isBlank(content[before - 1])) {
            --before;
        }
        if (before > 0 && content[before - 1] == u'(') {
            // PL/SQL calls a procedure without arguments without parentheses.
            copied = before - 1;
        }
    }
    RETURN_IF_FAILED(put(text, u"BEGIN "));
    text.passThrough(copied);
    text.skip(length - copied);
    return put(text, u"; END;");
}

Status writeEnclosed(ZoReplaceStringW& text, std::size_t length, std::u16string_view opening,
                     std::u16string_view closing) {
    RETURN_IF_FAILED(put(text, opening));
    text.passThrough(length);
    return put(text, closing);
}

// Outer joins for servers older than 9.0, which know only the (+) notation.

/// Each join's rewrite writes its condition behind the table references as ` WHERE condition`; once every join of
/// the escape is rewritten, the conditions move into the statement's WHERE clause.
constexpr std::u16string_view conditionSeparator = u" WHERE";

bool isJoinPhrase(ZoScannerW& scanner, ZoTokenW& token) {
    return scanner.isEqualCi(token, u"LEFT OUTER JOIN") || scanner.isEqualCi(token, u"RIGHT OUTER JOIN") ||
           scanner.isEqualCi(token, u"FULL OUTER JOIN");
}

bool isComparison(TokenType type) {
    switch (type) {
    case TokenType::Equals:
    case TokenType::GreaterEquals:
    case TokenType::LessEquals:
    case TokenType::Greater:
    case TokenType::Less:
    case TokenType::ExclamationEquals:
    case TokenType::LessGreater:
        return true;
    default:
        return false;
    }
}

/// Puts " (+)" into a join condition: for a LEFT join before each AND and OR and at its end, for a RIGHT join before
/// each comparison; never behind a literal or a marker. Closing parentheses are held back, so that the mark goes
/// inside them.
std::u16string markJoinCondition(std::u16string_view condition, OuterJoinKind kind) {
    constexpr std::u16string_view mark = u" (+)";
    ZoScannerW scanner{ZoSubStringW(condition)};
    scanner.quoteChars = {u'\'', u'`', 0};
    std::u16string marked;
    std::u16string heldBack;
    std::size_t copied = 0;
    TokenType before = TokenType::None;
    const auto markable = [&] {
        return before != TokenType::None && before != TokenType::Quoted && before != TokenType::Number &&
               before != TokenType::QuestionMark;
    };
    for (ZoTokenW token = scanner.getToken();; token = scanner.getToken()) {
        const bool atEnd = token.type == TokenType::End;
        const std::u16string_view between = condition.substr(copied, token.position - copied);
        if (token.type == TokenType::RightParen) {
            heldBack.append(between).append(token.view());
            copied = token.endPosition();
            continue;
        }
        const bool wantsMark = kind == OuterJoinKind::Left
                                   ? atEnd || (token.type == TokenType::Word &&
                                               (strEqualCi(token.view(), u"AND") || strEqualCi(token.view(), u"OR")))
                                   : isComparison(token.type);
        if (wantsMark && markable()) {
            marked += mark;
        }
        marked += heldBack;
        heldBack.clear();
        marked += between;
        if (atEnd) {
            return marked;
        }
        marked += token.view();
        copied = token.endPosition();
        before = token.type;
    }
}

/// Where the clause's FROM and WHERE part ends in the statement's rest: at its end, at a clause that follows, or at a
/// parenthesis that closes one opened before the escape. Also the last WHERE on the way.
struct WherePart {
    std::size_t end = 0;
    std::optional<std::size_t> where;
    std::size_t whereEnd = 0;
};

WherePart findWherePart(std::u16string_view rest) {
    constexpr std::u16string_view endings[] = {u"GROUP BY", u"HAVING", u"UNION", u"ORDER BY", u"FOR UPDATE"};
    ZoScannerW scanner{ZoSubStringW(rest)};
    scanner.quoteChars = sqlQuotes;
    scanner.parenGroups = true;
    scanner.skipComments = true;
    WherePart part;
    for (ZoTokenW token = scanner.getToken();; token = scanner.getToken()) {
        const bool ends =
            token.type == TokenType::End || token.type == TokenType::RightParen ||
            std::ranges::any_of(endings, [&](std::u16string_view phrase) { return scanner.isEqualCi(token, phrase); });
        if (ends) {
            part.end = token.position;
            return part;
        }
        if (scanner.isEqualCi(token, u"WHERE")) {
            part.where = token.position;
            part.whereEnd = token.endPosition();
        }
    }
}

/// The length of the closing marker of the escape at the front of the text.
std::size_t closingLength(std::u16string_view text) {
    if (text.starts_with(u"}")) {
        return 1;
    }
    return text.starts_with(u"*)--") ? 4 : 0;
}

/// Moves the join conditions that the joins' rewrite left behind the table references into the WHERE clause of the
/// statement's rest, which it takes over up to the end of that clause.
Status moveJoinConditions(ZoReplaceStringW& text, std::size_t mark) {
    const std::u16string written(text.writtenText().substr(mark).view());
    ZoScannerW scanner{ZoSubStringW(written)};
    scanner.quoteChars = sqlQuotes;
    scanner.parenGroups = true;
    std::optional<std::size_t> tablesEnd;
    std::u16string conditions;
    std::size_t conditionStart = 0;
    for (ZoTokenW token = scanner.getToken();; token = scanner.getToken()) {
        const bool atEnd = token.type == TokenType::End;
        if (!atEnd && !scanner.isEqualCi(token, u"WHERE")) {
            continue;
        }
        if (tablesEnd) {
            conditions += conditions.empty() ? u" " : u" AND ";
            conditions += trimmed(std::u16string_view(written).substr(conditionStart, token.position - conditionStart));
        } else {
            tablesEnd = token.position;
        }
        if (atEnd) {
            break;
        }
        conditionStart = token.endPosition();
    }
    text.dropWritten(mark);
    RETURN_IF_FAILED(put(text, trimmed(std::u16string_view(written).substr(0, *tablesEnd))));
    text.skip(closingLength(text.view()));
    const WherePart part = findWherePart(text.view());
    if (part.where) {
        text.passThrough(part.whereEnd);
        RETURN_IF_FAILED(put(text, conditions));
        RETURN_IF_FAILED(put(text, u" AND ("));
        text.passThrough(part.end - part.whereEnd);
        return put(text, u")");
    }
    text.passThrough(part.end);
    RETURN_IF_FAILED(put(text, conditionSeparator));
    RETURN_IF_FAILED(put(text, conditions));
    return put(text, u" ");
}

Status writeOuterJoin(BaseConnection& connection, ZoReplaceStringW& text, std::size_t length,
                      const OracleEscapeSettings& settings) {
    if (settings.serverVersion >= firstTimestampServer) {
        text.passThrough(length);
        return Status::Ok;
    }
    const std::size_t mark = text.getWritten();
    RETURN_IF_FAILED(rewriteOuterJoinEscape(connection, text, length, OuterJoinMode::Marked));
    return moveJoinConditions(text, mark);
}

} // namespace

Status translateOracleOuterJoin(OuterJoinStep& step) {
    ZoReplaceStringW& output = step.output;
    const std::size_t joinStart = step.joinToken.position;
    const std::size_t joinEnd = step.joinToken.endPosition();
    // The right table reference runs to the ON of this join; a join inside it brings an ON of its own.
    std::size_t nestedJoins = 0;
    std::optional<ZoTokenW> on;
    step.scanner.parenGroups = true;
    step.scanner.braceGroups = true;
    for (ZoTokenW token = step.scanner.getToken(); token.type != TokenType::End; token = step.scanner.getToken()) {
        if (isJoinPhrase(step.scanner, token)) {
            ++nestedJoins;
        } else if (token.type == TokenType::Word && strEqualCi(token.view(), u"ON")) {
            if (nestedJoins == 0) {
                on = token;
                break;
            }
            --nestedJoins;
        }
    }
    if (!on) {
        return fail(Error::SyntaxOrAccessViolation, OracleSqlMessage::OuterJoinWithoutOn);
    }
    // The condition ends at a join that follows this one, or at the conditions that the rewrite of an earlier join
    // left behind; what follows it stays in its place.
    std::size_t conditionEnd = step.remaining;
    for (ZoTokenW token = step.scanner.getToken(); token.type != TokenType::End; token = step.scanner.getToken()) {
        if (isJoinPhrase(step.scanner, token) ||
            (token.type == TokenType::Word && strEqualCi(token.view(), u"WHERE"))) {
            conditionEnd = token.position;
            break;
        }
    }
    const std::u16string condition(output.substr(on->endPosition(), conditionEnd - on->endPosition()).view());
    output.passThrough(joinStart);
    output.skip(joinEnd - joinStart);
    RETURN_IF_FAILED(put(output, u","));
    output.passThrough(on->position - joinEnd);
    output.skip(conditionEnd - on->position);
    output.passThrough(step.remaining - conditionEnd);
    step.remaining = 0;
    RETURN_IF_FAILED(put(output, conditionSeparator));
    RETURN_IF_FAILED(put(output, u" "));
    return put(output, markJoinCondition(trimmed(condition), step.joinKind));
}

Status translateOracleEscapeClause(BaseConnection& connection, ZoReplaceStringW& text, std::size_t contentLength,
                                   EscapeKind kind, ScalarFunction function, const OracleEscapeSettings& settings) {
    switch (kind) {
    case EscapeKind::Time:
    case EscapeKind::Date:
    case EscapeKind::Timestamp:
        return writeDateTimeLiteral(text, contentLength, kind, settings);
    case EscapeKind::Function:
        return writeFunction(text, contentLength, function, settings);
    case EscapeKind::OuterJoin:
        return writeOuterJoin(connection, text, contentLength, settings);
    case EscapeKind::LikeEscape:
        return writeEnclosed(text, contentLength, u"ESCAPE ", u"");
    case EscapeKind::Call:
        return writeCall(text, contentLength);
    case EscapeKind::CallWithReturnValue:
        return writeEnclosed(text, contentLength, u"BEGIN ? := ", u"; END;");
    case EscapeKind::QuotedLiteral:
        return writeEnclosed(text, contentLength, contentLength > longestPlainBinaryLiteral ? u"'0x" : u"'", u"'");
    default:
        return unsupported();
    }
}

} // namespace vantorel
