/*
 * Rewrites the body of one ODBC escape clause into the SQL of the connected server, taking unread
 * input from a text and adding the result to its written part. `translateNrqEscapeClause` picks
 * the path by the kind of clause: literals are read out and reformatted, functions are looked up
 * in `functionForms`, and simpler kinds pass through behind a fixed prefix. For a function, the
 * first form that `holds` for the server gives the text, and its `Tail` settles what becomes of
 * the argument list. `ArgumentWriter` records what it has written, so the order in which a form
 * names its arguments decides whether parameter markers are accepted.
 */
#include "drda/sql/escape_translation.h"

#include "drda/sql/messages.h"
#include "framework/diag/errors.h"
#include "framework/sqltext/escape_arguments.h"
#include "framework/sqltext/messages.h"
#include "support/parse/scanner.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {
namespace {

template <typename Char>
using Text = std::basic_string<Char>;

// Copies unit by unit with no code page conversion, so the input must be plain ASCII, as the
// literals and numbers in this file are.
template <typename Char>
Text<Char> widen(std::string_view ascii) {
    return Text<Char>(ascii.begin(), ascii.end());
}

template <typename Char>
Status put(BasicReplaceString<Char>& text, std::string_view ascii) {
    const Text<Char> wide = widen<Char>(ascii);
    return text.concat(wide.data(), wide.size());
}

// Folds A to Z only, so the result does not depend on the locale. The sizes are compared first,
// which keeps `std::equal` from reading past the end of `ascii`; a unit outside ASCII matches
// nothing.
template <typename Char>
bool equalsAsciiCi(std::basic_string_view<Char> text, std::string_view ascii) {
    const auto lower = [](char32_t unit) { return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit; };
    return text.size() == ascii.size() && std::equal(text.begin(), text.end(), ascii.begin(), [&](Char a, char b) {
               return lower(static_cast<char32_t>(a)) == lower(static_cast<unsigned char>(b));
           });
}

// The one answer to whatever the server cannot express: a function without a form, an unknown
// interval, a release that is too old, or markers that would change their order.
Status unsupported() {
    return fail(Error::InvalidEscapeSyntax, SqlTextMessage::UnsupportedEscape);
}

// Which servers a form of a function is written for. A form for several families serves when any of them holds.
enum Family : std::uint8_t {
    // Each value is a single bit, so a form can join several with `|`. A new family needs a free
    // bit and a test of its own in `holds`.
    Always = 1,
    DatabaseNamed = 2,
    Hostra = 4,
    Midra = 8,
};

// `DatabaseNamed` asks a flag of the server while the other two ask its profile, so the tests are
// independent of each other. The order of the entries in `functionForms` settles which form wins
// when more than one would do.
bool holds(std::uint8_t families, const NrqSqlServer& server) {
    return (families & Always) != 0 || ((families & DatabaseNamed) != 0 && server.databaseNamed) ||
           ((families & Hostra) != 0 && server.profile.isHostra()) ||
           ((families & Midra) != 0 && server.profile.isMidra());
}

/// What follows the written text of a form.
enum class Tail : std::uint8_t {
    /// The argument list goes on as written: the text is a function name.
    List,
    /// The list is consumed; text behind its closing parenthesis is an error.
    Close,
    /// The list is dropped unread.
    Drop,
    /// The function has a writer of its own.
    Own,
};

/// One form of a function. In the text, the characters 1 to 4 stand for the arguments as written.
struct FunctionForm {
    ScalarFunction function;
    std::uint8_t families;
    // The placeholders are characters with the values 1 to 4, not the digits, so `writeForm` can
    // use the character itself as the argument number. With `Tail::List` this is just the new
    // function name; with `Tail::Own` it is empty.
    std::string_view text;
    Tail tail;
};

using F = ScalarFunction;

// The forms of each function, the first whose families hold being the one written. A function without a form that
// holds is not supported by the server.
constexpr FunctionForm functionForms[] = {
    {F::Ascii, DatabaseNamed, "ASCII", Tail::List},
    {F::Char, DatabaseNamed, "CHR", Tail::List},
    {F::Concat, Always, "\1 || \2", Tail::Close},
    {F::Difference, DatabaseNamed, "DIFFERENCE", Tail::List},
    {F::Insert, DatabaseNamed | Hostra, "INSERT", Tail::List},
    {F::Insert, Midra, "SUBSTR(\1, 1, \2-1) CONCAT \4 CONCAT SUBSTR(\1, \2+\3)", Tail::Close},
    {F::LCase, DatabaseNamed, "LCASE", Tail::List},
    {F::Left, Always, "SUBSTR(\1, 1,\2)", Tail::Close},
    {F::LTrim, DatabaseNamed, "LTRIM", Tail::List},
    {F::LTrim, Always, "STRIP(\1, LEADING)", Tail::Close},
    {F::Length, Always, "LENGTH", Tail::List},
    {F::Locate, DatabaseNamed | Hostra, "LOCATE", Tail::List},
    {F::LocateFromStart, DatabaseNamed | Hostra, "LOCATE", Tail::List},
    // Midra has no REPEAT: writing the text once would be a wrong result, not a translation.
    {F::Repeat, DatabaseNamed | Hostra, "REPEAT", Tail::List},
    {F::Replace, DatabaseNamed | Hostra, "REPLACE", Tail::List},
    {F::Right, Always, "SUBSTR(\1, LENGTH(\1) +1-(\2))", Tail::Close},
    {F::RTrim, DatabaseNamed, "RTRIM", Tail::List},
    {F::RTrim, Always, "STRIP(\1, TRAILING)", Tail::Close},
    {F::Soundex, DatabaseNamed, "SOUNDEX", Tail::List},
    {F::Space, DatabaseNamed | Hostra, "SPACE", Tail::List},
    {F::Substring, Always, "SUBSTR", Tail::List},
    {F::UCase, DatabaseNamed | Hostra, "UCASE", Tail::List},
    {F::UCase, Midra, "TRANSLATE", Tail::List},
    {F::Abs, DatabaseNamed | Hostra | Midra, "ABS", Tail::List},
    {F::Acos, DatabaseNamed | Hostra | Midra, "ACOS", Tail::List},
    {F::Asin, DatabaseNamed | Hostra | Midra, "ASIN", Tail::List},
    {F::Atan, DatabaseNamed | Hostra | Midra, "ATAN", Tail::List},
    {F::Cos, DatabaseNamed | Hostra | Midra, "COS", Tail::List},
    {F::Degrees, DatabaseNamed | Hostra | Midra, "DEGREES", Tail::List},
    {F::Exp, DatabaseNamed | Hostra | Midra, "EXP", Tail::List},
    {F::Floor, DatabaseNamed | Hostra | Midra, "FLOOR", Tail::List},
    {F::Power, DatabaseNamed | Hostra | Midra, "POWER", Tail::List},
    {F::Sin, DatabaseNamed | Hostra | Midra, "SIN", Tail::List},
    {F::Sqrt, DatabaseNamed | Hostra | Midra, "SQRT", Tail::List},
    {F::Tan, DatabaseNamed | Hostra | Midra, "TAN", Tail::List},
    {F::Atan2, DatabaseNamed, "ATAN2", Tail::List},
    {F::Ceiling, DatabaseNamed | Hostra, "CEILING", Tail::List},
    {F::Mod, DatabaseNamed | Hostra, "MOD", Tail::List},
    {F::Radians, DatabaseNamed | Hostra, "RADIANS", Tail::List},
    {F::Rand, DatabaseNamed | Hostra, "RAND", Tail::List},
    {F::Round, DatabaseNamed | Hostra, "ROUND", Tail::List},
    {F::Sign, DatabaseNamed | Hostra, "SIGN", Tail::List},
    {F::Truncate, DatabaseNamed | Hostra, "TRUNCATE", Tail::List},
    {F::Cot, DatabaseNamed | Midra, "COT", Tail::List},
    {F::Log, DatabaseNamed | Hostra, "LOG", Tail::List},
    {F::Log, Midra, "LN", Tail::List},
    {F::Log10, DatabaseNamed | Hostra, "LOG10", Tail::List},
    {F::Log10, Midra, "LOG", Tail::List},
    {F::Pi, Always, "3.14159265359 AS PI", Tail::Drop},
    {F::CurDate, Always, "CURRENT DATE", Tail::Drop},
    {F::CurrentDate, Always, "CURRENT DATE", Tail::Drop},
    {F::CurTime, Always, "CURRENT TIME", Tail::Drop},
    {F::DayName, DatabaseNamed, "SYSFUN.DAYNAME(TIMESTAMP(SYSFUN.TIMESTAMP_ISO(\1)))", Tail::Close},
    {F::DayOfMonth, DatabaseNamed, "DAY(DATE(\1))", Tail::Close},
    {F::DayOfMonth, Always, "DAY(\1)", Tail::Close},
    {F::DayOfWeek, DatabaseNamed, "SYSFUN.DAYOFWEEK(TIMESTAMP(SYSFUN.TIMESTAMP_ISO(\1)))", Tail::Close},
    {F::DayOfWeek, Hostra | Midra, "DAYOFWEEK", Tail::List},
    {F::DayOfYear, DatabaseNamed | Hostra | Midra, "DAYOFYEAR", Tail::List},
    {F::Hour, Always, "HOUR(\1)", Tail::Close},
    {F::Minute, Always, "MINUTE(\1)", Tail::Close},
    {F::Second, Always, "SECOND(\1)", Tail::Close},
    {F::Month, Always, "MONTH(\1)", Tail::Drop},
    {F::Year, Always, "YEAR(\1)", Tail::Drop},
    {F::MonthName, DatabaseNamed, "MONTHNAME", Tail::List},
    {F::Now, Always, "CURRENT TIMESTAMP", Tail::Drop},
    {F::Quarter, Always, "QUARTER", Tail::List},
    {F::TimestampAdd, DatabaseNamed | Midra, "", Tail::Own},
    {F::TimestampDiff, Midra, "", Tail::Own},
    {F::Week, Midra, "WEEK", Tail::List},
    {F::User, Always, "USER", Tail::Drop},
    {F::Database, Hostra, "CURRENT SQLID", Tail::Drop},
    {F::Database, Always, "CURRENT SERVER", Tail::Drop},
    {F::IfNull, Always, "VALUE", Tail::List},
    {F::Convert, Always, "", Tail::Own},
};

/// Writes arguments of a function, and refuses to write one twice or after a later one when parameter markers are
/// at stake: the application binds its markers in the order in which it wrote them.
template <typename Char>
class ArgumentWriter {
public:
    // Both references must outlive the writer. The count is shared with the caller, so what
    // `copyEscapeArgument` does to it is seen on both sides.
    ArgumentWriter(BasicReplaceString<Char>& text, std::size_t& remaining) : text_(text), remaining_(remaining) {}

    // Copies argument `number`, counted from 1, and leaves it in the input so that a form can name
    // it again or out of order. The number indexes bitsets without a check, so it must stay below
    // `maxArguments`.
    Status write(std::size_t number) {
        // The position before the copy marks off the new text, so that the marker test and
        // `lastArgument_` see this argument alone and not what was written earlier.
        const std::size_t mark = text_.getWritten();
        RETURN_IF_FAILED(copyEscapeArgument(text_, remaining_, number, {.keepInInput = true}));
        const bool hasMarker = holdsMarker(text_.writtenText().substr(mark));
        if (hasMarker) {
            bool laterWritten = false;
            for (std::size_t later = number + 1; later < maxArguments; ++later) {
                laterWritten = laterWritten || withMarker_[later];
            }
            // Repeating or reordering arguments without markers is harmless. For TIMESTAMPADD,
            // argument 3 is written before argument 2: with a marker in both, writing 2 finds 3
            // already marked and is refused, while a marker in just one of them passes.
            if (written_[number] || laterWritten) {
                return unsupported();
            }
            withMarker_[number] = true;
        }
        written_[number] = true;
        // An owned copy, blanks included, so it stays valid when the caller later drops or extends
        // the written text.
        lastArgument_ = text_.writtenText().substr(mark).str();
        return Status::Ok;
    }

    /// The text of the argument written last.
    const Text<Char>& lastArgument() const { return lastArgument_; }

    /// Consumes the rest of the list, which must end the body.
    Status close() { return copyEscapeArgument(text_, remaining_, 0, {.omitArgument = true, .finish = true}); }

private:
    // Forms name arguments 1 to 4; index 0 stays unused so that numbers serve as indexes
    // unchanged.
    static constexpr std::size_t maxArguments = 5;

    // Looks at tokens rather than characters and skips comments, so that a question mark inside a
    // comment does not count as a marker.
    static bool holdsMarker(BasicSubString<Char> argument) {
        BasicScanner<Char> scanner(argument);
        scanner.skipComments = true;
        for (auto token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
            if (token.type == TokenType::QuestionMark) {
                return true;
            }
        }
        return false;
    }

    BasicReplaceString<Char>& text_;
    std::size_t& remaining_;
    std::bitset<maxArguments> written_;
    std::bitset<maxArguments> withMarker_;
    Text<Char> lastArgument_;
};

// Alternates between fixed text and arguments. For "SUBSTR(\1, 1,\2)" it writes "SUBSTR(",
// argument 1, ", 1,", argument 2 and ")". When no placeholder is left, the search yields `npos`,
// `substr` takes the whole rest and the loop ends there.
template <typename Char>
Status writeForm(ArgumentWriter<Char>& arguments, BasicReplaceString<Char>& text, std::string_view form) {
    while (!form.empty()) {
        const std::size_t argument = form.find_first_of("\1\2\3\4");
        RETURN_IF_FAILED(put(text, form.substr(0, argument)));
        if (argument == std::string_view::npos) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(arguments.write(static_cast<std::size_t>(form[argument])));
        form.remove_prefix(argument + 1);
    }
    return Status::Ok;
}

// Tells a simple operand from an expression. Bracketed groups count as one token, so "(a + b)"
// gives 1 and needs no further parentheses, while "a + b" gives 3.
template <typename Char>
std::size_t countTokens(const Text<Char>& argument) {
    BasicScanner<Char> scanner{BasicSubString<Char>(argument)};
    scanner.parenGroups = true;
    scanner.braceGroups = true;
    scanner.skipComments = true;
    std::size_t count = 0;
    while (scanner.getToken().type != TokenType::End) {
        ++count;
    }
    return count;
}

// How TIMESTAMPADD expresses one interval: the count, times a factor if there is one, then the
// unit. Weeks and quarters go through days and months, so 2 weeks become "(2 * 7) DAYS".
struct IntervalTerm {
    TsiInterval interval;
    // Carries its own blanks, because it is written directly behind a closing parenthesis.
    std::string_view unit;
    /// What the count is multiplied by to make the unit.
    std::string_view factor;
};

constexpr IntervalTerm intervalTerms[] = {
    {TsiInterval::FracSecond, " MICROSECONDS ", ""},
    {TsiInterval::Second, " SECONDS ", ""},
    {TsiInterval::Minute, " MINUTES ", ""},
    {TsiInterval::Hour, " HOURS ", ""},
    {TsiInterval::Day, " DAYS ", ""},
    {TsiInterval::Week, " DAYS ", " * 7"},
    {TsiInterval::Month, " MONTHS ", ""},
    {TsiInterval::Quarter, " MONTHS ", " * 3"},
    {TsiInterval::Year, " YEARS ", ""},
};

// Serves both ways: `sqlTsiIntervalCode` goes from name to interval, and `writeTimestampDiff`
// searches by interval to reject `None`.
constexpr std::pair<std::string_view, TsiInterval> intervalNames[] = {
    {"SQL_TSI_FRAC_SECOND", TsiInterval::FracSecond},
    {"SQL_TSI_SECOND", TsiInterval::Second},
    {"SQL_TSI_MINUTE", TsiInterval::Minute},
    {"SQL_TSI_HOUR", TsiInterval::Hour},
    {"SQL_TSI_DAY", TsiInterval::Day},
    {"SQL_TSI_WEEK", TsiInterval::Week},
    {"SQL_TSI_MONTH", TsiInterval::Month},
    {"SQL_TSI_QUARTER", TsiInterval::Quarter},
    {"SQL_TSI_YEAR", TsiInterval::Year},
};

// Turns the interval, count and timestamp into an addition. A day count n on timestamp t becomes
// "TIMESTAMP(SYSFUN.TIMESTAMP_ISO(t) + (n) DAYS ) " on a `databaseNamed` server and "TIMESTAMP(t)
// + (n) DAYS " on others. The two differ in where the outer parenthesis closes: behind the sum in
// the first, before the plus in the second.
template <typename Char>
Status writeTimestampAdd(BasicReplaceString<Char>& text, std::size_t& remaining, const NrqSqlServer& server) {
    ArgumentWriter<Char> arguments(text, remaining);
    const TsiInterval interval = sqlTsiIntervalCode(text);
    if (server.databaseNamed) {
        RETURN_IF_FAILED(writeForm(arguments, text, "TIMESTAMP(SYSFUN.TIMESTAMP_ISO(\3) + "));
    } else {
        RETURN_IF_FAILED(writeForm(arguments, text, "TIMESTAMP(\3"));
        const Text<Char>& timestamp = arguments.lastArgument();
        // A date escape has no time part, so midnight is supplied as the second argument of
        // TIMESTAMP. It is recognised by its text: one blank, an opening brace and d or D. A
        // timestamp escape starts with t after the brace and is left alone.
        if (timestamp.size() >= 3 && timestamp[0] == ' ' && timestamp[1] == '{' &&
            (timestamp[2] == 'd' || timestamp[2] == 'D')) {
            RETURN_IF_FAILED(put(text, ",TIME('00:00:00')"));
        }
        RETURN_IF_FAILED(put(text, ") + "));
    }
    const auto* term = std::ranges::find(intervalTerms, interval, &IntervalTerm::interval);
    // An interval name that was not recognised arrives here as `TsiInterval::None`, which has no
    // entry in the table.
    if (term == std::end(intervalTerms)) {
        return unsupported();
    }
    RETURN_IF_FAILED(put(text, "("));
    if (term->factor.empty()) {
        RETURN_IF_FAILED(writeForm(arguments, text, "\2)"));
    } else {
        // A count of several tokens is multiplied as a whole.
        const std::size_t mark = text.getWritten();
        RETURN_IF_FAILED(arguments.write(2));
        if (countTokens(arguments.lastArgument()) > 1) {
            // Parentheses keep the factor from binding to the last operand alone: "a + b" weeks
            // must become "((a + b) * 7)", not "(a + b * 7)". The saved copy is put back with
            // `concat` instead of a second `write(2)`, which would refuse a count holding a marker
            // as written twice.
            const Text<Char> count = arguments.lastArgument();
            text.dropWritten(mark);
            RETURN_IF_FAILED(put(text, "("));
            RETURN_IF_FAILED(text.concat(count.data(), count.size()));
            RETURN_IF_FAILED(put(text, ")"));
        }
        RETURN_IF_FAILED(put(text, term->factor));
        RETURN_IF_FAILED(put(text, ")"));
    }
    RETURN_IF_FAILED(put(text, term->unit));
    // Closes the "TIMESTAMP(" opened at the start; the other branch has closed its own before the
    // plus sign.
    return server.databaseNamed ? put(text, ") ") : Status::Ok;
}

// Writes the interval as the number of its enumerator, so those values are part of what the server
// receives and must not be renumbered. The start is subtracted from the end, so argument 3 is
// written before argument 2, and markers in both are refused.
template <typename Char>
Status writeTimestampDiff(BasicReplaceString<Char>& text, std::size_t& remaining, const NrqSqlServer& server) {
    const ServerProfile& profile = server.profile;
    // Release 19 of version 5 is still refused; release 20 of version 5 and any higher version go
    // on.
    if (profile.version < 5 || (profile.version == 5 && profile.release <= 19)) {
        return unsupported();
    }
    const TsiInterval interval = sqlTsiIntervalCode(text);
    if (std::ranges::find(intervalNames, interval, &std::pair<std::string_view, TsiInterval>::second) ==
        std::end(intervalNames)) {
        return unsupported();
    }
    ArgumentWriter<Char> arguments(text, remaining);
    RETURN_IF_FAILED(put(text, "TIMESTAMPDIFF("));
    RETURN_IF_FAILED(put(text, std::to_string(static_cast<unsigned>(interval))));
    return writeForm(arguments, text, ", CAST((CAST(\3 AS TIMESTAMP)-CAST(\2 AS TIMESTAMP)) AS VARCHAR(26)))");
}

// Several ODBC names share one server type, such as the three floating-point names that become
// FLOAT. A name not listed, SQL_SMALLINT for example, makes `writeConvert` fail.
constexpr std::pair<std::string_view, std::string_view> convertTypes[] = {
    {"SQL_CHAR", "CHAR"},
    {"SQL_DATE", "DATE"},
    {"SQL_TYPE_DATE", "DATE"},
    {"SQL_DECIMAL", "DECIMAL"},
    {"SQL_NUMERIC", "DECIMAL"},
    {"SQL_DOUBLE", "FLOAT"},
    {"SQL_REAL", "FLOAT"},
    {"SQL_FLOAT", "FLOAT"},
    {"SQL_INTEGER", "INTEGER"},
    {"SQL_TIME", "TIME"},
    {"SQL_TYPE_TIME", "TIME"},
    {"SQL_TIMESTAMP", "TIMESTAMP"},
    {"SQL_TYPE_TIMESTAMP", "TIMESTAMP"},
    {"SQL_VARCHAR", "VARCHAR"},
};

// The type is the second argument but becomes the function name, so it is looked up in the input
// before anything is written: CONVERT(x, SQL_INTEGER) turns into INTEGER(x). The scan consumes
// nothing, which leaves argument 1 in place for the writer.
template <typename Char>
Status writeConvert(BasicReplaceString<Char>& text, std::size_t& remaining, const NrqSqlServer& server) {
    BasicScanner<Char> scanner(text.substr(0, remaining));
    // Takes the list's opening parenthesis before grouping is switched on; otherwise the whole
    // list would be one group and its commas would stay hidden. From then on, the commas of a
    // nested call such as F(a, b) are skipped as part of its group.
    scanner.getToken();
    scanner.parenGroups = true;
    scanner.braceGroups = true;
    auto token = scanner.getToken();
    while (token.type != TokenType::End && token.type != TokenType::Comma) {
        token = scanner.getToken();
    }
    if (token.type == TokenType::End) {
        // Without a comma there is no type to name, so the message gets an empty text.
        return fail(Error::SyntaxOrAccessViolation, NrqSqlMessage::UnknownConvertType, std::u16string());
    }
    token = scanner.getToken();
    const auto* type =
        std::ranges::find_if(convertTypes, [&](const auto& entry) { return equalsAsciiCi(token.view(), entry.first); });
    if (type == std::end(convertTypes)) {
        const Text<Char> name = token.type == TokenType::End ? Text<Char>() : token.str();
        return fail(Error::SyntaxOrAccessViolation, NrqSqlMessage::UnknownConvertType,
                    std::u16string(name.begin(), name.end()));
    }
    ArgumentWriter<Char> arguments(text, remaining);
    RETURN_IF_FAILED(put(text, type->second));
    RETURN_IF_FAILED(writeForm(arguments, text, "(\1"));
    if (server.profile.isMidra() && server.longDataDescriptorLimit) {
        // A limit that is present but zero or negative is replaced by 32672, so 0 gives ",32672".
        // Where the limit is absent, no length is written at all.
        const std::int32_t limit = *server.longDataDescriptorLimit > 0 ? *server.longDataDescriptorLimit : 32672;
        RETURN_IF_FAILED(put(text, "," + std::to_string(limit)));
    }
    RETURN_IF_FAILED(put(text, ")"));
    // The type name is still in the input; closing the list consumes it and rejects text behind
    // the parenthesis.
    return arguments.close();
}

// The search stops at the first form that holds, so narrower forms must stand before an `Always`
// form of the same function. LTRIM keeps its name on a `databaseNamed` server and becomes
// STRIP(..., LEADING) elsewhere. The count is a copy, so the caller's body length does not change.
template <typename Char>
Status writeFunction(BasicReplaceString<Char>& text, std::size_t remaining, ScalarFunction function,
                     const NrqSqlServer& server) {
    const auto* form = std::ranges::find_if(functionForms, [&](const FunctionForm& candidate) {
        return candidate.function == function && holds(candidate.families, server);
    });
    if (form == std::end(functionForms)) {
        return unsupported();
    }
    ArgumentWriter<Char> arguments(text, remaining);
    switch (form->tail) {
    case Tail::List:
        RETURN_IF_FAILED(put(text, form->text));
        // The list goes out as it stands, so its arguments keep their order and no marker check is
        // needed.
        text.passThrough(remaining);
        return Status::Ok;
    case Tail::Close:
        RETURN_IF_FAILED(writeForm(arguments, text, form->text));
        return arguments.close();
    case Tail::Drop:
        // Arguments named by the form are copied first, as in "MONTH(\1)"; then whatever is left
        // of the list is discarded without a syntax check.
        RETURN_IF_FAILED(writeForm(arguments, text, form->text));
        text.skip(remaining);
        return Status::Ok;
    case Tail::Own:
        break;
    }
    switch (function) {
    case F::TimestampAdd:
        return writeTimestampAdd(text, remaining, server);
    case F::TimestampDiff:
        return writeTimestampDiff(text, remaining, server);
    // CONVERT is the remaining function with `Tail::Own`. Another one added to the table needs its
    // own case here, or it would be written as a conversion.
    default:
        return writeConvert(text, remaining, server);
    }
}

/// Puts the 19 characters of a date and time in the server's form: yyyy-mm-dd-hh.mm.ss.
template <typename Char>
Status writeDateTime(BasicReplaceString<Char>& text, const Text<Char>& body) {
    // A short body is filled with zeros before the separators are set, so they overwrite the
    // filling as well as the blanks and colons of the input. "2024-01-02 03:04" has 16 characters
    // and becomes "2024-01-02-03.04.00".
    Text<Char> written = body.substr(0, 19);
    written.resize(19, '0');
    for (const auto& [position, separator] : {std::pair{4, '-'}, {7, '-'}, {10, '-'}, {13, '.'}, {16, '.'}}) {
        written[position] = separator;
    }
    return text.concat(written.data(), written.size());
}

// `target` is the length of the whole literal without quotes and must be at least 20, since the
// fraction's length is computed by subtracting 20. With a target of 26, a fraction of "123" is
// padded to "123000", and nine digits are cut to six.
template <typename Char>
Status writeTimestamp(BasicReplaceString<Char>& text, const Text<Char>& body, bool wrapped, std::size_t target) {
    std::size_t length = body.size();
    RETURN_IF_FAILED(put(text, wrapped ? "TIMESTAMP('" : "'"));
    RETURN_IF_FAILED(writeDateTime(text, body));
    // Fewer than 20 characters means no fraction, so six zeros are written and the length is set
    // to match, 19 + 7 = 26. A longer target then adds its further zeros below.
    if (length < 20) {
        RETURN_IF_FAILED(put(text, ".000000"));
        length = 26;
    } else {
        RETURN_IF_FAILED(put(text, "."));
        const std::size_t fraction = std::min(length, target) - 20;
        RETURN_IF_FAILED(text.concat(body.data() + 20, fraction));
    }
    if (length < target) {
        RETURN_IF_FAILED(put(text, std::string(target - length, '0')));
    }
    return put(text, wrapped ? "')" : "'");
}

template <typename Char>
Status writeLiteral(BasicReplaceString<Char>& text, std::size_t bodyLength, EscapeKind kind,
                    const NrqSqlServer& server) {
    // The body is copied out before it is skipped, because the literal is rebuilt from pieces of
    // it.
    const Text<Char> body = text.substr(0, bodyLength).str();
    text.skip(bodyLength);
    const bool wrapped = kind != EscapeKind::TimestampWithZone && needsDateTimeWrapper(server, text);
    // `substr` throws when the position lies beyond the end; a body that is too short yields an
    // empty piece instead.
    const auto part = [&](std::size_t position, std::size_t length) {
        return position < body.size() ? body.substr(position, length) : Text<Char>();
    };
    Text<Char> written;
    switch (kind) {
    case EscapeKind::Time:
        written = part(0, 2) + Char('.') + part(3, 2) + Char('.') + part(6, 2);
        break;
    case EscapeKind::Date:
        written = part(0, 4) + Char('-') + part(5, 2) + Char('-') + part(8, 2);
        break;
    case EscapeKind::Timestamp:
        // Up to SQLAM level 9 the literal has 26 characters, that is six fractional digits; above
        // that the server's own longest length applies.
        return writeTimestamp(text, body, wrapped, server.sqlamLevel <= 9 ? 26 : server.longestTimestampLiteral);
    default: {
        RETURN_IF_FAILED(put(text, "'"));
        RETURN_IF_FAILED(writeDateTime(text, body));
        // Seconds followed directly by a zone such as "+01:00" make 25 characters, so the rest is
        // copied from position 19. From 26 on, position 19 is taken as the fraction's separator: a
        // point is written in its place and copying starts at 20.
        if (body.size() >= 26) {
            RETURN_IF_FAILED(put(text, "."));
        }
        const Text<Char> rest = part(body.size() < 26 ? 19 : 20, body.size());
        RETURN_IF_FAILED(text.concat(rest.data(), rest.size()));
        return put(text, "'");
    }
    }
    RETURN_IF_FAILED(put(text, wrapped ? (kind == EscapeKind::Time ? "TIME('" : "DATE('") : "'"));
    RETURN_IF_FAILED(text.concat(written.data(), written.size()));
    return put(text, wrapped ? "')" : "'");
}

} // namespace

// Judges by the first word of the statement written so far, past any opening parentheses. INSERT
// takes plain quoted literals, as does CALL on Hostra from SQLAM level 10; other statements get a
// DATE, TIME or TIMESTAMP call around the literal. If no word has been written yet, nothing is
// wrapped.
template <typename Char>
bool needsDateTimeWrapper(const NrqSqlServer& server, const BasicReplaceString<Char>& text) {
    BasicScanner<Char> scanner(text.writtenText());
    auto token = scanner.getToken();
    while (token.type == TokenType::LeftParen) {
        token = scanner.getToken();
    }
    if (token.type != TokenType::Word || equalsAsciiCi(token.view(), "INSERT")) {
        return false;
    }
    return !(server.profile.isHostra() && server.sqlamLevel >= 10 && equalsAsciiCi(token.view(), "CALL"));
}

// Reads the second token of the unread text, the first being the list's opening parenthesis.
// Nothing is consumed, and an unknown name gives `None`, which the callers turn into an error.
template <typename Char>
TsiInterval sqlTsiIntervalCode(const BasicReplaceString<Char>& text) {
    BasicScanner<Char> scanner{BasicSubString<Char>(text)};
    scanner.getToken();
    const auto name = scanner.getToken();
    for (const auto& [spelling, interval] : intervalNames) {
        if (equalsAsciiCi(name.view(), spelling)) {
            return interval;
        }
    }
    return TsiInterval::None;
}

template <typename Char>
Status translateNrqEscapeClause(BasicReplaceString<Char>& text, std::size_t bodyLength, EscapeKind kind,
                                ScalarFunction function, const NrqSqlServer& server) {
    // Writes the opening, lets the body through unchanged and adds the closing. A failure in the
    // first step leaves the lambda before the body is touched.
    const auto bodyWith = [&](std::string_view opening, std::string_view closing) {
        RETURN_IF_FAILED(put(text, opening));
        text.passThrough(bodyLength);
        return put(text, closing);
    };
    switch (kind) {
    case EscapeKind::Time:
    case EscapeKind::Date:
    case EscapeKind::Timestamp:
    case EscapeKind::TimestampWithZone:
        return writeLiteral(text, bodyLength, kind, server);
    case EscapeKind::Function:
        return writeFunction(text, bodyLength, function, server);
    case EscapeKind::OuterJoin:
        return bodyWith("", "");
    case EscapeKind::LikeEscape:
        return bodyWith("ESCAPE ", "");
    case EscapeKind::Call:
        return bodyWith("CALL ", "");
    case EscapeKind::CallWithReturnValue:
        return bodyWith("CALL ? = ", "");
    case EscapeKind::QuotedLiteral:
        return bodyWith("X'", "'");
    case EscapeKind::FreeText:
        // At most one character is passed on; the minimum keeps an empty body from asking for more
        // than it has.
        text.passThrough(std::min<std::size_t>(bodyLength, 1));
        return Status::Ok;
    default:
        return unsupported();
    }
}

// The template definitions live in this source file, so other files can link only to the text
// types instantiated here. A further text type needs a line for each of the three functions.
template Status translateNrqEscapeClause(ZoReplaceString&, std::size_t, EscapeKind, ScalarFunction,
                                         const NrqSqlServer&);
template Status translateNrqEscapeClause(ZoReplaceStringW&, std::size_t, EscapeKind, ScalarFunction,
                                         const NrqSqlServer&);
template bool needsDateTimeWrapper(const NrqSqlServer&, const ZoReplaceString&);
template bool needsDateTimeWrapper(const NrqSqlServer&, const ZoReplaceStringW&);
template TsiInterval sqlTsiIntervalCode(const ZoReplaceString&);
template TsiInterval sqlTsiIntervalCode(const ZoReplaceStringW&);

} // namespace vantorel
