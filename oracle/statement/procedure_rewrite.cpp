/*
 * Turns the parameters bound for one execution into changes of a procedure call's argument list.
 * `planCallRewrite` looks only at the parameters and the description and decides between named
 * notation and dropping defaulted arguments; the rewriting functions then take that plan, or for
 * REF CURSORs just a parameter count, and edit the parser's text. They step through the arguments
 * with an `ArgumentWalk`, which goes forward only, while `DescribedArguments` supplies the
 * dictionary's names and hands out the REF CURSOR entries in turn. Both hold a position, so text
 * and entries must be passed in step. `bindNamesInOrder` stands apart and reads the binds from any
 * text.
 */
#include "oracle/statement/procedure_rewrite.h"

#include "framework/diag/errors.h"
#include "framework/params/messages.h"
#include "support/errors/errors.h"
#include "support/text/characters.h"
#include "support/text/compare.h"

#include <algorithm>
#include <optional>

namespace vantorel {
namespace {

// The spellings that mark a named parameter as the function's result instead of an argument;
// `planCallRewrite` compares them exactly, letter case included.
constexpr std::u16string_view returnValueName = u"RETURN_VALUE";
constexpr std::u16string_view quotedReturnValueName = u"\"RETURN_VALUE\"";
constexpr std::u16string_view emptyNameText = u"<empty string>";

bool isLongSqlTypeOf(SQLSMALLINT type) {
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

bool isQuoted(std::u16string_view name) {
    return name.size() >= 2 && name.front() == u'"' && name.back() == u'"';
}

// The parameter's marker as the call's text writes it: 12 gives ":V12".
std::u16string markerText(std::size_t number) {
    std::u16string text(u":V");
    for (const char digit : std::to_string(number)) {
        text += static_cast<char16_t>(digit);
    }
    return text;
}

// The message must be posted first, since the parameter's number is appended to the last error.
// The result is `Failed`, so a caller can return it directly.
Status failAtParameter(ProcedureCallMessage message, std::size_t parameter) {
    postErrorMsg(Error::General, message);
    appendTextToLastError(ParamsMessage::InParameter) << static_cast<std::int64_t>(parameter);
    return Status::Failed;
}

// An empty name is shown as a visible text, so that the message does not seem to lack its
// argument.
Status unknownName(std::u16string_view name, std::u16string_view procedure, std::size_t parameter) {
    postErrorMsg(Error::General, ProcedureCallMessage::UnknownArgumentName)
        << std::u16string(name.empty() ? emptyNameText : name) << std::u16string(procedure);
    appendTextToLastError(ParamsMessage::InParameter) << static_cast<std::int64_t>(parameter);
    return Status::Failed;
}

/// The argument entries that the call binds, and the REF CURSOR entries among them in turn.
class DescribedArguments {
public:
    // A null description gives an empty span: `described` is then false and each lookup finds
    // nothing, so callers need no null test of their own.
    explicit DescribedArguments(const ProcedureDescription* description)
        : selected_(description != nullptr ? description->selected() : std::span<const ProcedureArgument>()),
          isFunction_(description != nullptr && description->isFunction) {}

    bool described() const { return !selected_.empty(); }

    /// The entry of argument `number` of the call's list; a function's return value comes first among the entries.
    const ProcedureArgument* atArgument(std::size_t number) const {
        // Argument 1 of a procedure is entry 0; argument 1 of a function is entry 1, because entry
        // 0 is its return value.
        const std::size_t index = number - 1 + (isFunction_ ? 1 : 0);
        // The test for 0, which is the number of an ended walk, is needed: for a function, 0 - 1 +
        // 1 comes back to index 0 and would pick the return value.
        return number >= 1 && index < selected_.size() ? &selected_[index] : nullptr;
    }

    std::size_t count() const { return selected_.size(); }

    /// The entry of the next REF CURSOR placeholder, or none behind the last.
    const ProcedureArgument* nextRefCursor() {
        // The entry found is used up, so this must be called once for each placeholder passed,
        // even for one that stays unnamed; otherwise later placeholders get the wrong names.
        while (nextCursor_ < selected_.size()) {
            const ProcedureArgument& entry = selected_[nextCursor_++];
            if (entry.oracleType == OracleType::ResultSet) {
                return &entry;
            }
        }
        return nullptr;
    }

    /// Starts the REF CURSOR entries behind a function's REF CURSOR result.
    void skipReturnedCursor() {
        // A function's result stands outside the argument list and has no placeholder there.
        // Without this step the first placeholder would be paired with the nameless entry of the
        // result.
        if (!selected_.empty() && selected_.front().name.empty() && selected_.front().isRefCursor()) {
            nextCursor_ = 1;
        }
    }

    /// The entry that a name given by the application stands for: an exact match first, then, for a name without
    /// quotes, one that differs in letter case.
    const ProcedureArgument* byName(std::u16string_view name, bool quoted) const {
        // The exact match goes first so that of two names differing only in letter case, the one
        // spelled as given wins.
        const auto exact = std::ranges::find(selected_, name, &ProcedureArgument::name);
        if (exact != selected_.end()) {
            return &*exact;
        }
        if (quoted) {
            return nullptr;
        }
        const auto folded = std::ranges::find_if(
            selected_, [&](const ProcedureArgument& entry) { return strEqualCi(entry.name, name); });
        return folded != selected_.end() ? &*folded : nullptr;
    }

private:
    // A view into the description's vector: the description must outlive this object, and its
    // arguments must not be added or removed meanwhile.
    std::span<const ProcedureArgument> selected_;
    bool isFunction_ = false;
    std::size_t nextCursor_ = 0;
};

/// Walks the call's arguments; `current` is the number of the argument that the parser stands on, 0 behind the last.
class ArgumentWalk {
public:
    explicit ArgumentWalk(Or8Parser& parser) : parser_(parser) {}

    Status start() {
        RETURN_IF_FAILED(parser_.findArgList());
        // Without a list the walk has ended before it began, and the callers' loops do not run.
        if (!parser_.hasArgList) {
            current_ = 0;
            return Status::Ok;
        }
        return parser_.findNextArg(current_);
    }

    std::uint16_t current() const { return current_; }
    bool ended() const { return current_ == 0; }

    Status advance() { return parser_.findNextArg(current_); }

    /// Takes the argument (a marker) out of the call; the walk then stands on the one behind it.
    Status remove() {
        RETURN_IF_FAILED(parser_.deleteCurrentArg(current_));
        return Status::Ok;
    }

    /// Passes the argument by this name, and moves on.
    Status name(std::u16string_view name, bool quoted) {
        RETURN_IF_FAILED(parser_.insertNotation(name, quoted));
        return advance();
    }

    bool atRefCursorPlaceholder() const { return parser_.matchesAtToken(u":C"); }
    /// The argument is passed by name already: NAME=> or "NAME"=>.
    bool atNamedArgument() const {
        // Looks only at the text and does not move the parser. For `P_ID => 5` the name ends at 4,
        // the blank is skipped, and "=>" follows. A quote that is never closed takes the whole
        // rest, so no arrow is left and the answer is no.
        const std::u16string_view rest = parser_.text().substr(parser_.tokenPosition());
        std::size_t end = 0;
        if (rest.starts_with(u'"')) {
            end = rest.find(u'"', 1);
            end = end == std::u16string_view::npos ? rest.size() : end + 1;
        } else {
            while (end < rest.size() &&
                   (zoIsAlphaNumeric(rest, end) || rest[end] == u'_' || rest[end] == u'$' || rest[end] == u'#')) {
                ++end;
            }
        }
        while (end < rest.size() &&
               (rest[end] == u' ' || rest[end] == u'\t' || rest[end] == u'\n' || rest[end] == u'\r')) {
            ++end;
        }
        return end > 0 && rest.substr(end).starts_with(u"=>");
    }
    // Matches a marker of either kind: a REF CURSOR placeholder begins with a colon too, so
    // callers test for the placeholder first.
    bool atMarker() const { return parser_.matchesAtToken(u":"); }
    bool atMarker(std::size_t number) const { return parser_.matchesMarker(markerText(number)); }

private:
    Or8Parser& parser_;
    std::uint16_t current_ = 0;
};

/// Names the REF CURSOR placeholder that the walk stands on, when a REF CURSOR entry is left for it.
Status nameRefCursor(ArgumentWalk& walk, DescribedArguments& arguments, bool& named) {
    // The described name is the dictionary's exact spelling, so it is passed in quotes to keep its
    // letter case. `named` is only ever set, never cleared, so one flag can gather the outcome of
    // a whole walk.
    if (const ProcedureArgument* entry = arguments.nextRefCursor()) {
        named = true;
        return walk.name(entry->name, true);
    }
    return walk.advance();
}

// Names the argument after the entry at its position. One that already has its NAME=> stays as it
// is, since a second name would break the call, and so does one without a described entry.
Status nameByPosition(ArgumentWalk& walk, const DescribedArguments& arguments, bool& named) {
    if (const ProcedureArgument* entry = arguments.atArgument(walk.current());
        entry != nullptr && !walk.atNamedArgument()) {
        named = true;
        return walk.name(entry->name, true);
    }
    return walk.advance();
}

/// The name as the call may carry it: checked against the described arguments when there are any.
Status checkParameterName(std::u16string_view name, const DescribedArguments& arguments, std::u16string_view procedure,
                          std::size_t parameter) {
    // The name is written into the call's text as it stands, so its syntax is checked even when
    // there is no description to compare it with.
    if (name.empty() || !isArgumentNameSyntax(name)) {
        return unknownName(name, procedure, parameter);
    }
    if (!arguments.described()) {
        return Status::Ok;
    }
    // The dictionary's names carry no quotes, so they are stripped for the search: `"Id"` matches
    // only Id, while `id` without quotes also finds ID.
    const bool quoted = isQuoted(name);
    const std::u16string_view bare = quoted ? name.substr(1, name.size() - 2) : name;
    if (arguments.byName(bare, quoted) == nullptr) {
        return unknownName(name, procedure, parameter);
    }
    return Status::Ok;
}

} // namespace

bool isArgumentNameSyntax(std::u16string_view name) {
    // A pair of quotes with nothing between them fails here. A lone quote, or one that is not
    // closed, does not count as quoted and fails below, as it is no letter.
    if (isQuoted(name)) {
        const std::u16string_view inside = name.substr(1, name.size() - 2);
        return !inside.empty() && inside.find(u'"') == std::u16string_view::npos;
    }
    if (name.empty() || !zoIsAlpha(name, 0)) {
        return false;
    }
    for (std::size_t index = 1; index < name.size(); ++index) {
        const char16_t unit = name[index];
        if (!zoIsAlphaNumeric(name, index) && unit != u'_' && unit != u'$' && unit != u'#') {
            return false;
        }
    }
    return true;
}

Status planCallRewrite(std::span<const CallParameter> parameters, bool hasReturnMarker,
                       const ProcedureDescription* description, CallRewritePlan& plan) {
    // Clears what an earlier execution left, so the same plan object can be used again.
    plan = {};
    bool defaultFound = false;
    for (std::size_t number = 1; number <= parameters.size(); ++number) {
        const CallParameter& parameter = parameters[number - 1];
        // The description is needed to see this: only its nameless first entry tells a REF CURSOR
        // result from an ordinary return value.
        if (number == 1 && hasReturnMarker && description != nullptr && !description->selected().empty()) {
            const ProcedureArgument& first = description->selected().front();
            plan.returnCursorUnbound = first.name.empty() && first.isRefCursor();
        }
        plan.longParameter = plan.longParameter || isLongSqlTypeOf(parameter.sqlType);
        // Named notation may start at parameter 1, or at parameter 2 when parameter 1 is not a
        // pure input and so can be the return value. A first name at parameter 3 fails, as does
        // one at parameter 2 behind an input.
        if (!plan.namedNotation && !parameter.name.empty()) {
            const bool afterReturnValue = number == 2 && parameters[0].direction != SQL_PARAM_INPUT;
            if (number != 1 && !afterReturnValue) {
                return failAtParameter(ProcedureCallMessage::NamedParametersOutOfOrder, number);
            }
            plan.namedNotation = true;
            if (afterReturnValue) {
                plan.returnValueParam = 1;
            }
        }
        if (plan.namedNotation) {
            // Once names have begun, one nameless parameter is allowed, and only if it can receive
            // a value: it becomes the return value. A second one fails.
            if (parameter.name.empty()) {
                if (parameter.direction == SQL_PARAM_INPUT || plan.returnValueParam != 0) {
                    return failAtParameter(ProcedureCallMessage::NamedParametersOutOfOrder, number);
                }
                plan.returnValueParam = static_cast<std::uint16_t>(number);
            } else if (parameter.name == returnValueName || parameter.name == quotedReturnValueName) {
                if (plan.returnValueParam != 0 && plan.returnValueParam != number) {
                    return failAtParameter(ProcedureCallMessage::TwoReturnValues, number);
                }
                plan.returnValueParam = static_cast<std::uint16_t>(number);
            }
            continue;
        }
        // The return value's marker stands outside the argument list, so it can't be an argument
        // to drop.
        if (!defaultFound && parameter.defaulted && !(number == 1 && hasReturnMarker)) {
            defaultFound = true;
            plan.firstDefaulted = static_cast<std::uint16_t>(number);
        }
    }
    // `rewriteNamedNotation` drops defaulted parameters itself, so the plan never asks for both
    // ways of rewriting.
    if (plan.namedNotation) {
        plan.firstDefaulted = 0;
    }
    return Status::Ok;
}

Status rewriteNamedNotation(Or8Parser& parser, std::span<const CallParameter> parameters, const CallRewritePlan& plan,
                            const ProcedureDescription* description, bool nameRefCursors) {
    // Two views of one description: this one serves the placeholders and is empty unless they are
    // to be named, the other checks the application's names in either case.
    DescribedArguments arguments(nameRefCursors ? description : nullptr);
    const DescribedArguments described(description);
    const std::u16string procedure(parser.objectName());
    ArgumentWalk walk(parser);
    RETURN_IF_FAILED(walk.start());
    bool named = false;
    const std::size_t returnValue = plan.returnValueParam;
    for (std::size_t number = 1; number <= parameters.size(); ++number) {
        if (number == returnValue) {
            continue;
        }
        // The return value's marker comes first in the text.
        const std::size_t marker = returnValue != 0 && number < returnValue ? number + 1 : number;
        // With parameter 3 as the return value, parameters 1 and 2 look for :V2 and :V3, and
        // parameter 4 for :V4. The markers sought thus keep rising, as a walk that cannot go back
        // requires.
        while (!walk.ended() && !walk.atMarker(marker)) {
            RETURN_IF_FAILED(walk.atRefCursorPlaceholder() ? nameRefCursor(walk, arguments, named) : walk.advance());
        }
        if (walk.ended()) {
            return Status::Ok;
        }
        const CallParameter& parameter = parameters[number - 1];
        if (parameter.defaulted) {
            RETURN_IF_FAILED(walk.remove());
            continue;
        }
        RETURN_IF_FAILED(checkParameterName(parameter.name, described, procedure, number));
        // The name goes in as the application wrote it, with any quotes it has, so none are added.
        RETURN_IF_FAILED(walk.name(parameter.name, false));
    }
    while (!walk.ended()) {
        RETURN_IF_FAILED(walk.atRefCursorPlaceholder() ? nameRefCursor(walk, arguments, named) : walk.advance());
    }
    return Status::Ok;
}

Status rewriteDefaultedArguments(Or8Parser& parser, std::span<const CallParameter> parameters,
                                 const CallRewritePlan& plan, const ProcedureDescription& description) {
    DescribedArguments arguments(&description);
    ArgumentWalk walk(parser);
    RETURN_IF_FAILED(walk.start());
    bool named = false;
    const std::size_t first = plan.firstDefaulted;
    while (!walk.ended() && !walk.atMarker(first)) {
        // A placeholder in front of the first defaulted argument keeps its position, but its entry
        // is used up so that the next placeholder gets the next name.
        if (walk.atRefCursorPlaceholder()) {
            arguments.nextRefCursor();
        }
        RETURN_IF_FAILED(walk.advance());
    }
    if (walk.ended()) {
        return Status::Failed;
    }
    // From here on the arguments can't rely on position, because a gap has opened. In p(:V1, :V2,
    // :V3) with parameter 2 defaulted, :V1 stays positional, :V2 goes, and :V3 is passed by name.
    RETURN_IF_FAILED(walk.remove());
    for (std::size_t number = first + 1; number <= parameters.size() && !walk.ended(); ++number) {
        while (!walk.ended() && !walk.atMarker(number)) {
            if (walk.atRefCursorPlaceholder()) {
                RETURN_IF_FAILED(nameRefCursor(walk, arguments, named));
            } else if (!walk.atMarker()) {
                // An argument written out in the call, such as a literal, has no parameter but
                // must be named as well, since a positional argument may not follow a named one.
                RETURN_IF_FAILED(nameByPosition(walk, arguments, named));
            } else {
                RETURN_IF_FAILED(walk.advance());
            }
        }
        if (walk.ended()) {
            break;
        }
        RETURN_IF_FAILED(parameters[number - 1].defaulted ? walk.remove() : nameByPosition(walk, arguments, named));
    }
    // Handles what stands behind the last parameter. For a function the count includes the return
    // value, so the argument with that number has no entry and is passed over unnamed.
    while (!walk.ended() && walk.current() <= arguments.count()) {
        RETURN_IF_FAILED(walk.atRefCursorPlaceholder() ? nameRefCursor(walk, arguments, named)
                                                       : nameByPosition(walk, arguments, named));
    }
    return Status::Ok;
}

Status rewriteRefCursorNotation(Or8Parser& parser, std::size_t parameterCount, const ProcedureDescription& description,
                                bool& changed) {
    changed = false;
    DescribedArguments arguments(&description);
    arguments.skipReturnedCursor();
    {
        // Searches in a copy, because the search uses up the entry that the walk below needs.
        DescribedArguments probe = arguments;
        if (probe.nextRefCursor() == nullptr) {
            return Status::Ok;
        }
    }
    ArgumentWalk walk(parser);
    RETURN_IF_FAILED(walk.start());
    // The return marker is not in the argument list: 3 parameters with a return marker leave 2 to
    // pass.
    const std::size_t markers = parameterCount - (parser.hasReturnMarker && parameterCount > 0 ? 1 : 0);
    if (markers > 0) {
        std::size_t passed = 0;
        while (!walk.ended()) {
            if (walk.atRefCursorPlaceholder()) {
                // A placeholder with parameters still behind it stays positional, since those
                // would otherwise follow a named argument. In p(:V1, :C1, :V2, :C2) :C1 is left
                // alone but uses up its entry, and :C2 gets the second REF CURSOR's name.
                if (passed < markers) {
                    arguments.nextRefCursor();
                    RETURN_IF_FAILED(walk.advance());
                } else {
                    RETURN_IF_FAILED(nameRefCursor(walk, arguments, changed));
                }
                continue;
            }
            passed += walk.atMarker() ? 1 : 0;
            RETURN_IF_FAILED(walk.advance());
        }
        return Status::Ok;
    }
    // Without parameters, written-out arguments are named too: in p(:C1, 5) the 5 stands behind a
    // named argument and can't remain positional.
    while (!walk.ended()) {
        if (walk.atRefCursorPlaceholder()) {
            RETURN_IF_FAILED(nameRefCursor(walk, arguments, changed));
        } else if (!walk.atMarker()) {
            RETURN_IF_FAILED(nameByPosition(walk, arguments, changed));
        } else {
            RETURN_IF_FAILED(walk.advance());
        }
    }
    return Status::Ok;
}

std::vector<std::u16string> bindNamesInOrder(std::u16string_view text) {
    ZoScannerW scanner{ZoSubStringW(text)};
    // A colon inside a string, a quoted name or a comment starts no bind, so the scanner has to
    // treat those as units or skip them.
    scanner.quoteChars = {u'\'', u'"', u'`'};
    scanner.skipComments = true;
    std::vector<std::u16string> names;
    for (ZoTokenW token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (token.type != TokenType::Colon) {
            continue;
        }
        const std::size_t colon = token.position;
        const ZoTokenW name = scanner.getToken();
        // The name must touch its colon, which rules out the colon of `:=`. The token read ahead
        // is put back because it may itself be a colon that starts a bind, or the end that stops
        // the loop.
        if ((name.type != TokenType::Word && name.type != TokenType::Number) || name.position != colon + 1) {
            scanner.unGetToken(name);
            continue;
        }
        std::u16string bind(text.substr(colon, name.endPosition() - colon));
        // A bind used twice counts once, at its first place: `:V1, :V2, :V1` gives :V1, :V2.
        if (std::ranges::find(names, bind) == names.end()) {
            names.push_back(std::move(bind));
        }
    }
    return names;
}

} // namespace vantorel
