// The description of a called procedure: its name resolved on the server (packages and synonyms), its arguments read
// from the dictionary, the overload that the call uses, and the placeholders of its REF CURSOR arguments put into the
// call's text.

#include "oracle/catalog/dictionary_query.h"
#include "oracle/catalog/messages.h"
#include "oracle/catalog/overload_choice.h"
#include "oracle/connection/internal_query.h"
#include "oracle/statement/statement.h"
#include "support/text/compare.h"

#include <array>
#include <charconv>
#include <cstring>
#include <set>

namespace vantorel {
namespace {

// Turns the name in a call into a list of arguments and a selected range of it, kept in the
// statement's call.description. describeProcedureCall drives the work: the name is resolved
// through NameResolution and lookUpSynonym, fetchProcedureArguments reads the rows, and one
// overload is selected at once or left to execution. Entries of one overload stand next to each
// other, which the range from firstIndex to endIndex and the overload tests rely on.
// addRefCursorArguments comes last, as it walks the selected entries alongside the call's text and
// changes both.
constexpr std::int32_t nameNotResolved = 6564;
constexpr std::uint32_t nameWidth = 128;
constexpr std::uint32_t synonymWidth = 31;
constexpr std::uint32_t synonymRows = 2;
constexpr std::uint32_t argumentRows = 4197;
constexpr std::int16_t nullIndicator = -1;

/// What NAME_RESOLVE tells of a name.
enum class ResolvedKind : std::int32_t { Synonym = 5, Procedure = 7, Function = 8, Package = 9 };

/// The kind of object that a call names.
enum class CalledKind { Other = 0, Procedure = 3, Function = 4, Package = 5 };

// The object number is what the argument query looks up as OBJECT_ID. The member is filled for a
// package only and stays empty when the call names the package alone.
struct ResolvedName {
    CalledKind kind = CalledKind::Other;
    std::int32_t objectNumber = 0;
    std::u16string member;
};

/// How a description step ended: the not-found of a synonym is told apart from a failure of the server's.
enum class LookupOutcome { Found, NotFound, Failed };

// Quoting makes the server take a dictionary name literally, with its case kept: Run becomes "Run"
// and is not folded to RUN.
std::u16string quotedPart(std::u16string_view part) {
    std::u16string quoted = u"\"";
    quoted += part;
    quoted += u'"';
    return quoted;
}

/// The binds of one run of NAME_RESOLVE: the name in, its parts, its kind and its object number out.
class NameResolution {
public:
    explicit NameResolution(Or8Statement& statement) : st_(statement) {}

    /// Fails with the errors posted; `oracleError` is the number of the oldest, 0 when it was no server error.
    Status run(std::u16string_view name, std::int32_t& oracleError) {
        oracleError = 0;
        std::unique_ptr<TTCStmt> cursor;
        RETURN_IF_FAILED(st_.newTtcCursor(cursor));
        // The outcome is kept while the cursor is freed, so the cursor goes back after a failed
        // run as well, and trouble in freeing it does not hide the result.
        const Status outcome = runOn(*cursor, name, oracleError);
        ignoreOutcome(st_.freeTtcCursor(cursor));
        return outcome;
    }

    std::u16string text(std::size_t part) const {
        const Text& value = texts_[part];
        // A null output gives an empty text, which is how a caller sees that a name has no second
        // part.
        if (value.indicator == nullIndicator) {
            return {};
        }
        std::u16string converted;
        const auto* bytes = reinterpret_cast<const char*>(value.buffer.data());
        // The length is held to the bound width before the bytes are read. A failed conversion is
        // not reported: its error is cleared and whatever was converted is returned.
        if (failed(st_.connection().newUtf16FromSqlText(
                std::string_view(bytes, std::min<std::size_t>(value.length, nameWidth)), converted))) {
            ZoErrorKeeper::clearLastError();
        }
        return converted;
    }
    // Null reads as 0, which is no value of ResolvedKind, so the resolver's switch ends in its
    // default branch.
    std::int32_t type() const { return numbers_[0].indicator == nullIndicator ? 0 : numbers_[0].value; }
    std::int32_t objectNumber() const { return numbers_[1].indicator == nullIndicator ? 0 : numbers_[1].value; }

    // These are positions in texts_, where 0 is the name passed in and 4 the database link.
    static constexpr std::size_t schema = 1;
    static constexpr std::size_t part1 = 2;
    static constexpr std::size_t part2 = 3;

private:
    // The cursor is given the addresses of these members, so the NameResolution object must stay
    // alive and in place until the block has run.
    struct Text {
        std::array<std::byte, nameWidth + 4> buffer{};
        std::int16_t indicator = 0;
        std::uint16_t length = 0;
        TTCBind* entry = nullptr;
    };
    struct Number {
        std::int32_t value = 0;
        std::int16_t indicator = 0;
        std::uint16_t length = sizeof(std::int32_t);
        TTCBind* entry = nullptr;
    };

    Status runOn(TTCStmt& cursor, std::u16string_view name, std::int32_t& oracleError) {
        std::string converted;
        RETURN_IF_FAILED(st_.connection().newSqlTextFromUtf16(name, converted));
        // The cut is made in bytes after the conversion and keeps the copy below inside the
        // buffer.
        converted.resize(std::min<std::size_t>(converted.size(), nameWidth));
        std::memcpy(texts_[0].buffer.data(), converted.data(), converted.size());
        texts_[0].length = static_cast<std::uint16_t>(converted.size());
        // The text as the server's package takes it; the fifth marker's name is part of it.
        constexpr std::u16string_view call = u"BEGIN DBMS_UTILITY.NAME_RESOLVE (:i1,1,:o1,:o2,:o3,:o4,:05,:o6);END;";
        TTCStatus status = cursor.setSqlText(call, false);
        // The binds go by position, so the order of the two arrays must follow the markers: texts_
        // takes 1 to 5, which are :i1 and :o1 to :o4, and numbers_ takes 6 and 7, which are :05
        // and :o6. After a failed bind the remaining ones are skipped and the first failure is
        // kept.
        std::uint32_t position = 0;
        for (Text& text : texts_) {
            if (!failed(status)) {
                status = cursor.bindParameter(text.entry, ++position, text.buffer.data(), nameWidth,
                                              OracleType::Varchar2, &text.indicator, &text.length, nullptr, nullptr);
            }
        }
        for (Number& number : numbers_) {
            if (!failed(status)) {
                status = cursor.bindParameter(number.entry, ++position, reinterpret_cast<std::byte*>(&number.value),
                                              sizeof number.value, OracleType::Integer, &number.indicator,
                                              &number.length, nullptr, nullptr);
            }
        }
        if (failed(status)) {
            return st_.checkTtcResult(status) == 0 ? Status::Ok : Status::Failed;
        }
        // The loop starts at 1 because entry 0, the name, stays an input. The directions can be
        // set only now, since the entries are null until their binds have succeeded.
        for (std::size_t index = 1; index < texts_.size(); ++index) {
            texts_[index].entry->direction = TTCBind::directionOutput;
        }
        for (Number& number : numbers_) {
            number.entry->direction = TTCBind::directionOutput;
        }
        cursor.isPlsql = true;
        ExecuteCall plan;
        plan.iterations = 1;
        plan.secondForm = true;
        const ErrorMark beforeRun;
        const std::int32_t checked = st_.runCall(cursor, plan);
        if (checked == 0) {
            return Status::Ok;
        }
        oracleError = checked;
        // A failure with no error posted since the mark gets a general one, so that the caller
        // never fails without a diagnostic.
        if (beforeRun.since().empty()) {
            return fail(Error::General);
        }
        return Status::Failed;
    }

    Or8Statement& st_;
    /// The name, the schema, part 1, part 2 and the database link.
    std::array<Text, 5> texts_{};
    /// The type of part 1 and the object number.
    std::array<Number, 2> numbers_{};
};

/// The target of a synonym, or of a name that NAME_RESOLVE did not find, as "OWNER"."NAME".
LookupOutcome lookUpSynonym(Or8Statement& statement, std::u16string_view owner, std::u16string_view name,
                            std::u16string& target) {
    const bool dba = statement.probeDbaViews(u"");
    std::u16string text = u"SELECT TABLE_OWNER, TABLE_NAME FROM SYS.";
    text += dba ? u"DBA" : u"ALL";
    text += u"_SYNONYMS WHERE 1=1";
    // An empty owner searches the synonyms of every owner that the view shows.
    if (!owner.empty()) {
        text += u" AND OWNER = " + literalOf(owner);
    }
    // A synonym's name is a single part, so for PKG.RUN the one looked up is PKG.
    text += u" AND SYNONYM_NAME = " + literalOf(beforeFirstDot(name));
    InternalQuery query(statement.oracle());
    query.defineText(synonymWidth);
    query.defineText(synonymWidth);
    if (failed(query.run(text, synonymRows))) {
        return LookupOutcome::Failed;
    }
    bool atEnd = false;
    // One row is read and decides the target; no row at all is the not-found case, kept apart from
    // a failed query.
    if (failed(query.next(atEnd))) {
        return LookupOutcome::Failed;
    }
    if (atEnd) {
        return LookupOutcome::NotFound;
    }
    // Both parts are quoted because the result is passed to NAME_RESOLVE again, which would
    // otherwise fold their case.
    target = quotedPart(query.text(0).value_or(u"")) + u"." + quotedPart(query.text(1).value_or(u""));
    return LookupOutcome::Found;
}

/// Resolves a called name, following synonyms; a name met twice on the way is a loop, and is not found.
LookupOutcome resolveProcedureName(Or8Statement& statement, std::u16string_view called, ResolvedName& resolved) {
    std::set<std::u16string> visited;
    std::u16string name(called);
    bool lookedUpUnresolved = false;
    for (;;) {
        // Suppose X.A and X.B are synonyms of each other and the call names A. The names tried are
        // A, "X"."B" and "X"."A"; then "X"."B" comes up again and the loop ends. The first A and
        // the later "X"."A" count as different texts, which costs one more round but still
        // terminates.
        if (!visited.insert(name).second) {
            return LookupOutcome::NotFound;
        }
        NameResolution resolution(statement);
        std::int32_t oracleError = 0;
        std::u16string target;
        if (failed(resolution.run(name, oracleError))) {
            // Only the error for an unknown object leads to the synonym lookup, and only once in
            // the whole resolution. Any other server error, or a second unknown name, ends it with
            // the errors left in place.
            if (oracleError != nameNotResolved || lookedUpUnresolved) {
                return LookupOutcome::Failed;
            }
            // A name that the package does not know may still be a synonym of another owner's object.
            ZoErrorKeeper::clearLastError();
            lookedUpUnresolved = true;
            const LookupOutcome found = lookUpSynonym(statement, u"", name, target);
            if (found != LookupOutcome::Found) {
                return found;
            }
            name = target;
            continue;
        }
        switch (static_cast<ResolvedKind>(resolution.type())) {
        case ResolvedKind::Synonym: {
            const LookupOutcome found = lookUpSynonym(statement, resolution.text(NameResolution::schema),
                                                      resolution.text(NameResolution::part1), target);
            if (found != LookupOutcome::Found) {
                return found;
            }
            name = target;
            // This continues the outer loop with the new name, while the break of the other cases
            // leaves only the switch and goes on to store the object number.
            continue;
        }
        case ResolvedKind::Procedure:
            resolved.kind = CalledKind::Procedure;
            break;
        case ResolvedKind::Function:
            resolved.kind = CalledKind::Function;
            break;
        case ResolvedKind::Package:
            resolved.kind = CalledKind::Package;
            resolved.member = resolution.text(NameResolution::part2);
            break;
        default:
            resolved.kind = CalledKind::Other;
            break;
        }
        resolved.objectNumber = resolution.objectNumber();
        return LookupOutcome::Found;
    }
}

/// OVERLOAD as a number; a text that is none numbers the overloads by POSITION starting again.
class OverloadNumbering {
public:
    std::uint16_t next(const std::optional<std::u16string>& overload, std::int32_t position) {
        const std::int32_t previous = previousPosition_;
        // The position is recorded before any return, so that rows with a null or numeric OVERLOAD
        // also count as the previous row.
        previousPosition_ = position;
        if (!overload) {
            return 0;
        }
        const std::string digits(overload->begin(), overload->end());
        unsigned number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole text must be digits; a number followed by anything else is treated as no
        // number.
        if (error == std::errc() && end == digits.data() + digits.size()) {
            return static_cast<std::uint16_t>(number);
        }
        // Two functions with the positions 0, 1, 0, 1 get the numbers 1, 1, 2, 2, as 0 is not
        // above the initial 0. Two procedures with 1, 2, 1, 2 get 0, 0, 1, 1. The numbers only
        // need to differ between neighbouring overloads, and the rows must arrive in the order of
        // the query.
        if (position <= previous) {
            ++counter_;
        }
        return counter_;
    }

private:
    std::int32_t previousPosition_ = 0;
    std::uint16_t counter_ = 0;
};

std::int32_t integerOf(const InternalQuery& query, std::size_t column) {
    const std::optional<ByteView> value = query.bytes(column);
    std::int32_t number = 0;
    if (value) {
        // Copying avoids reading a possibly unaligned integer in place, and the size limit keeps a
        // longer value from overrunning it. A null column comes out as 0.
        std::memcpy(&number, value->data(), std::min(value->size(), sizeof number));
    }
    return number;
}

/// The columns of the argument query, from 0.
struct ArgumentColumn {
    // The order is that of the select list and of the define calls in fetchProcedureArguments, so
    // a change in one place needs the same change in the other two. The enum is unscoped to let
    // its names serve directly as column indexes.
    enum : std::size_t {
        Overload,
        Position,
        Level,
        Name,
        DataType,
        DefaultLength,
        InOut,
        DataLength,
        Precision,
        Scale,
        TypeOwner,
        TypeName,
        NameLength,
    };
};

ProcedureArgument argumentOf(const InternalQuery& query, OverloadNumbering& overloads) {
    ProcedureArgument argument;
    argument.name = query.text(ArgumentColumn::Name).value_or(u"");
    const std::u16string dataType = query.text(ArgumentColumn::DataType).value_or(u"");
    argument.oracleType = argumentTypeOf(dataType, argument.charsetForm);
    // XMLTYPE can be listed under a generic data type, so the owner and name of the type decide
    // that it is an object.
    if (argument.oracleType == OracleType::None && (dataType == u"UNDEFINED" || dataType == u"OPAQUE/XMLTYPE") &&
        query.text(ArgumentColumn::TypeOwner) == u"PUBLIC" && query.text(ArgumentColumn::TypeName) == u"XMLTYPE") {
        argument.oracleType = OracleType::Object;
    }
    const std::optional<std::u16string> inOut = query.text(ArgumentColumn::InOut);
    // The comparison is exact, so IN/OUT, a null and any other text all become InOut.
    argument.direction = inOut == u"IN"    ? ArgumentDirection::In
                         : inOut == u"OUT" ? ArgumentDirection::Out
                                           : ArgumentDirection::InOut;
    argument.dataLength = static_cast<std::uint32_t>(integerOf(query, ArgumentColumn::DataLength));
    argument.precision = static_cast<std::int16_t>(integerOf(query, ArgumentColumn::Precision));
    argument.scale = static_cast<std::int16_t>(integerOf(query, ArgumentColumn::Scale));
    argument.overloadNumber =
        overloads.next(query.text(ArgumentColumn::Overload), integerOf(query, ArgumentColumn::Position));
    return argument;
}

/// Reads the argument list of a stand-alone procedure or function, or of a package's member.
Status fetchProcedureArguments(Or8Statement& statement, CalledKind kind, std::int32_t objectNumber,
                               std::u16string_view member, ProcedureDescription& description) {
    // DATA_LEVEL=0 keeps the arguments themselves and leaves out the fields nested in records and
    // collections.
    std::u16string text = u"SELECT OVERLOAD,POSITION,DATA_LEVEL,ARGUMENT_NAME,DATA_TYPE,DEFAULT_LENGTH,IN_OUT,"
                          u"DATA_LENGTH,DATA_PRECISION,DATA_SCALE,TYPE_OWNER,TYPE_NAME,LENGTH(ARGUMENT_NAME) FROM "
                          u"SYS.ALL_ARGUMENTS WHERE DATA_LEVEL=0 AND OBJECT_ID=";
    const std::string number = std::to_string(objectNumber);
    text.append(number.begin(), number.end());
    if (kind == CalledKind::Package && !member.empty()) {
        std::u16string_view bare = member;
        // The dictionary stores names without quotes, so "Run" is looked up as Run. The size test
        // keeps a single quote character from counting as both ends.
        if (bare.size() >= 2 && bare.front() == u'"' && bare.back() == u'"') {
            bare = bare.substr(1, bare.size() - 2);
        }
        text += u" AND OBJECT_NAME=" + literalOf(bare);
    }
    // The sort puts the rows of one overload side by side with ascending positions, which the
    // numbering, hasOneOverload and selectProcedureOverload all need. OVERLOAD is a text, so 10
    // comes before 2, but the groups stay whole.
    text += u" ORDER BY OVERLOAD, POSITION";
    InternalQuery query(statement.oracle());
    constexpr std::uint32_t overloadWidth = 40;
    constexpr std::uint32_t nameBytes = 30;
    constexpr std::uint32_t inOutWidth = 9;
    // Numbers are fetched as four-byte integers, the form that integerOf copies out.
    const auto integer = [&] { query.defineBytes(OracleType::Integer, sizeof(std::int32_t)); };
    query.defineText(overloadWidth);
    integer();
    integer();
    query.defineText(nameBytes);
    query.defineText(nameBytes);
    integer();
    query.defineText(inOutWidth);
    integer();
    integer();
    integer();
    query.defineText(nameBytes);
    query.defineText(nameBytes);
    integer();
    RETURN_IF_FAILED(query.run(text, argumentRows));
    description.arguments.clear();
    OverloadNumbering overloads;
    std::optional<std::int32_t> firstPosition;
    // Rows past the limit are not read, which bounds the size of the description.
    for (std::uint32_t row = 0; row < argumentRows; ++row) {
        bool atEnd = false;
        RETURN_IF_FAILED(query.next(atEnd));
        if (atEnd) {
            break;
        }
        if (!firstPosition) {
            firstPosition = integerOf(query, ArgumentColumn::Position);
        }
        description.arguments.push_back(argumentOf(query, overloads));
    }
    // The dictionary gives a function's return value position 0. For a package member the first
    // row therefore decides for the whole list, and an empty list is no function; for a
    // stand-alone object the resolved kind is known already.
    description.isFunction =
        kind == CalledKind::Package ? firstPosition == std::optional<std::int32_t>(0) : kind == CalledKind::Function;
    return Status::Ok;
}

/// The called name rebuilt from its qualifier and the resolved member; a package member whose name differs is left
/// undescribed.
std::u16string rebuiltMemberName(std::u16string_view called, std::u16string_view member) {
    const std::size_t firstDot = called.find(u'.');
    const std::size_t secondDot = firstDot == std::u16string_view::npos ? firstDot : called.find(u'.', firstDot + 1);
    // The character after the first dot tells whether the member is rebuilt in quotes. PKG."Run"
    // with the member Run gives PKG."Run", PKG.RUN gives PKG.RUN, and a name without a dot becomes
    // the member alone.
    const bool quoted =
        firstDot != std::u16string_view::npos && firstDot + 1 < called.size() && called[firstDot + 1] == u'"';
    std::u16string rebuilt;
    if (secondDot != std::u16string_view::npos) {
        rebuilt = called.substr(0, secondDot + 1);
    } else if (firstDot != std::u16string_view::npos) {
        rebuilt = called.substr(0, firstDot + 1);
    }
    rebuilt += quoted ? quotedPart(member) : std::u16string(member);
    return rebuilt;
}

/// Describes the procedure that `called` names into `description`. Without an argument list, the call stays
/// undescribed.
Status describeProcedure(Or8Statement& statement, std::u16string_view called, ProcedureDescription& description) {
    ResolvedName resolved;
    switch (resolveProcedureName(statement, called, resolved)) {
    case LookupOutcome::Found:
        break;
    // Neither outcome is told apart any further here. A synonym that was not found may have posted
    // no error, and describeProcedureCall then adds one.
    case LookupOutcome::NotFound:
    case LookupOutcome::Failed:
        return Status::Failed;
    }
    switch (resolved.kind) {
    case CalledKind::Procedure:
    case CalledKind::Function:
        return fetchProcedureArguments(statement, resolved.kind, resolved.objectNumber, u"", description);
    case CalledKind::Package:
        // Success with an empty argument list: describeProcedureCall reads that as a call without
        // a description.
        if (resolved.member.empty()) {
            return Status::Ok;
        }
        // Case is ignored because a call may write pkg.run while the dictionary holds RUN.
        if (!strEqualCi(rebuiltMemberName(called, resolved.member), called)) {
            description.nameDiffers = true;
            return Status::Ok;
        }
        return fetchProcedureArguments(statement, resolved.kind, resolved.objectNumber, resolved.member, description);
    case CalledKind::Other:
        break;
    }
    return fail(Error::General, OracleCatalogMessage::NotAProcedure, static_cast<std::int32_t>(resolved.kind));
}

std::uint32_t refCursorsIn(std::span<const ProcedureArgument> entries) {
    return static_cast<std::uint32_t>(std::ranges::count_if(entries, &ProcedureArgument::isRefCursor));
}

/// Every entry, as one overload.
void selectAll(ProcedureDescription& description) {
    const std::vector<ProcedureArgument>& all = description.arguments;
    description.overload = 0;
    description.firstIndex = 0;
    // A procedure without parameters can still have one row, which has no data type. It is not an
    // argument, so the range is left empty.
    const bool noArguments = all.size() == 1 && all.front().oracleType == OracleType::None;
    description.endIndex = noArguments ? 0 : all.size();
    description.selectedCount = description.endIndex;
    description.refCursorCount = refCursorsIn(description.selected());
}

bool hasOneOverload(const ProcedureDescription& description) {
    const std::vector<ProcedureArgument>& all = description.arguments;
    // Comparing the two ends is enough because the entries are grouped by overload. An empty list
    // counts as one overload.
    return all.empty() || all.front().overloadNumber == all.back().overloadNumber;
}

} // namespace

Status Or8Statement::describeProcedureCall(bool* hasRefCursors) {
    call.description = std::make_unique<ProcedureDescription>();
    ProcedureDescription& description = *call.description;
    const std::u16string called(parser.objectName());
    // The mark separates errors of this description from those posted earlier, so undescribed adds
    // a general error only if this attempt posted none.
    const ErrorMark beforeDescribe;
    const auto undescribed = [&] {
        description.arguments.clear();
        // The callers drop the last error and go on without a description.
        return beforeDescribe.since().empty() ? fail(Error::General) : Status::Failed;
    };
    if (called.empty() || failed(describeProcedure(*this, called, description)) || description.arguments.empty()) {
        return undescribed();
    }
    const bool direct = origin == StatementOrigin::ExecutedDirectly;
    if (!description.isOverloadChosen()) {
        // A caller that passes hasRefCursors for a statement not executed directly is only
        // preparing it. Everyone else needs the overload now.
        if (hasRefCursors != nullptr && !direct) {
            // A prepared call leaves several overloads to its execution, which knows the parameters.
            if (hasOneOverload(description)) {
                selectAll(description);
            }
        } else {
            RETURN_IF_FAILED(chooseProcedureOverload(false));
        }
    }
    // While no overload is chosen the count runs over all of them, so a value above 0 then says
    // only that some overload has a REF CURSOR.
    const std::uint32_t cursors =
        description.isOverloadChosen()
            ? refCursorsIn(std::span(description.arguments)
                               .subspan(description.firstIndex, description.endIndex - description.firstIndex))
            : refCursorsIn(description.arguments);
    if (hasRefCursors != nullptr) {
        *hasRefCursors = cursors != 0;
    }
    if (cursors == 0) {
        return Status::Ok;
    }
    description.refCursorCount = cursors;
    // The placeholders depend on one overload's argument list, so a prepared call with the choice
    // still open keeps its text unchanged here.
    if (hasRefCursors == nullptr || description.isOverloadChosen() || direct) {
        RETURN_IF_FAILED(addRefCursorArguments());
    }
    return Status::Ok;
}

Status Or8Statement::chooseProcedureOverload(bool force) {
    if (!call.description) {
        return fail(Error::General);
    }
    ProcedureDescription& description = *call.description;
    if (description.arguments.empty()) {
        description.overload = 0;
        description.firstIndex = description.endIndex = description.selectedCount = 0;
        return Status::Ok;
    }
    // With a single overload there is nothing to compare, and the bound parameters are not looked
    // at.
    if (hasOneOverload(description)) {
        selectAll(description);
        return Status::Ok;
    }
    const SQLUSMALLINT count = getParamCount();
    // The call may have more markers than the application has described. With 5 markers and 3
    // records, parameterCount is 5 and the described list has 3 entries; reading past the records
    // would go beyond what is known.
    const std::size_t described = std::min<std::size_t>(count, ipd().count());
    std::vector<OverloadParameter> parameters;
    for (SQLUSMALLINT number = 1; number <= described; ++number) {
        const BaseIPDRecord& record = getParamRecord(number);
        // The name is held as a view, so the records must not change until chooseOverload has
        // returned.
        parameters.push_back({record.name, record.parameterType, record.type, record.scale});
    }
    const OverloadCall overloadCall{
        .parameterCount = count, .described = parameters, .hasReturnMarker = parser.hasReturnMarker, .force = force};
    std::optional<std::uint16_t> chosen;
    RETURN_IF_FAILED(chooseOverload(description, overloadCall, chosen));
    if (!chosen) {
        // The server chooses among overloads that differ in their parameters alone.
        description.overload = 0;
        // An empty range with no cursors leaves nothing for which a placeholder could be added.
        description.firstIndex = description.endIndex = description.selectedCount = 0;
        description.refCursorCount = 0;
        return Status::Ok;
    }
    return selectProcedureOverload(*chosen);
}

Status Or8Statement::selectProcedureOverload(std::int32_t overload) {
    if (!call.description) {
        return fail(Error::General);
    }
    ProcedureDescription& description = *call.description;
    const std::vector<ProcedureArgument>& all = description.arguments;
    std::size_t first = 0;
    // With the overload numbers 1, 1, 2, 2, 2, 3 and overload 2 the scans stop at first 2 and end
    // 5, giving three entries. A number that does not occur puts both at the end of the list, an
    // empty range.
    while (first < all.size() && all[first].overloadNumber != overload) {
        ++first;
    }
    std::size_t end = first;
    while (end < all.size() && all[end].overloadNumber == overload) {
        ++end;
    }
    description.overload = overload;
    description.firstIndex = first;
    description.endIndex = end;
    // The length is tested first, so all[first] is never read for an empty range. The row without
    // a type stays in the range, but selectedCount leaves it out.
    const bool noArguments = end - first == 1 && all[first].oracleType == OracleType::None;
    description.selectedCount = noArguments ? 0 : end - first;
    description.refCursorCount = refCursorsIn(std::span(all).subspan(first, end - first));
    if (description.refCursorCount == 0 && origin != StatementOrigin::ExecutedDirectly) {
        // A call without REF CURSOR arguments returns no result set.
        result.columnCount = 0;
        resultColumnCount = 0;
        result.described = true;
        rows.rowsPerFetch = 1;
    }
    return Status::Ok;
}

Status Or8Statement::addRefCursorArguments() {
    if (!call.description || call.description->placeholdersAdded) {
        return Status::Ok;
    }
    ProcedureDescription& description = *call.description;
    // Set before the work starts, so the text is edited at most once, even when an insertion below
    // fails.
    description.placeholdersAdded = true;
    // Named notation is considered only for a call that does not assign a return value.
    bool named = !parser.hasReturnMarker;
    std::span<ProcedureArgument> entries = description.selected();
    bool inserted = false;
    if (!entries.empty() && entries.front().isReturnedCursor()) {
        entries.front().oracleType = OracleType::ResultSet;
        if (!parser.hasReturnMarker) {
            // A call that does not take the function's cursor gets it assigned to a placeholder of its own.
            const ErrorMark beforeInsert;
            // If the text cannot take the assignment, the errors of that attempt are removed and
            // the call goes on without it.
            if (failed(parser.insertReturnCursor())) {
                beforeInsert.removeSince();
            } else {
                inserted = true;
            }
        }
    }
    // The return value has no place inside the parentheses. Skipping it brings the entries into
    // step with the arguments of the call.
    if (!entries.empty() && (entries.front().isReturnValue() || entries.front().name.empty())) {
        entries = entries.subspan(1);
    }
    // Read before the parser moves on, since it decides whether the parentheses are opened and
    // closed here.
    const bool parentheses = parser.hasArgList;
    RETURN_IF_FAILED(parser.findArgList());
    std::uint16_t argument = 0;
    if (parentheses) {
        RETURN_IF_FAILED(parser.findNextArg(argument));
    } else {
        RETURN_IF_FAILED(parser.insertString(u"("));
    }
    // Set when a cursor placeholder was written without a comma before it, so whatever comes next
    // must supply one. With a cursor first and a value second, p(:V1) becomes p(:C1,:V1): the
    // comma is written when the loop reaches the value.
    bool separatorPending = false;
    std::uint32_t placeholder = 0;
    for (ProcedureArgument& entry : entries) {
        // An argument number of 0 means that the application's arguments are used up, and
        // placeholders are then appended at the end.
        const bool onArgument = argument != 0;
        if (entry.isRefCursor()) {
            entry.oracleType = OracleType::ResultSet;
            std::u16string text;
            if (separatorPending) {
                text += u',';
            } else if (!parentheses || onArgument) {
                separatorPending = true;
            } else {
                text += u',';
            }
            // PL/SQL allows no positional argument after a named one, so a cursor placed before a
            // remaining argument stays positional. At the end the name lets the call pass over
            // omitted parameters that have defaults: p(:V1) with a trailing cursor CUR becomes
            // p(:V1,"CUR"=>:C1).
            if (named && !onArgument) {
                text += quotedPart(entry.name) + u"=>";
            }
            const std::string number = std::to_string(++placeholder);
            text += u":C";
            text.append(number.begin(), number.end());
            RETURN_IF_FAILED(parser.insertString(text));
            inserted = true;
        } else if (onArgument) {
            // An argument of the application's own that is no marker of ours is positional from here on.
            if (parser.matchesAtToken(u":") && !parser.matchesAtToken(u":V") && !parser.matchesAtToken(u":C")) {
                named = false;
            }
            if (separatorPending) {
                RETURN_IF_FAILED(parser.insertString(u","));
                separatorPending = false;
            }
            // The parser moves on only for an entry that takes one of the application's arguments;
            // a cursor entry leaves it where it is, as its placeholder is new text.
            RETURN_IF_FAILED(parser.findNextArg(argument));
        }
    }
    if (!parentheses) {
        // Closes the list opened above, so a bare p with the cursors A and B ends as
        // p("A"=>:C1,"B"=>:C2).
        RETURN_IF_FAILED(parser.insertString(u")"));
        if (inserted) {
            parser.hasArgList = true;
        }
    }
    return Status::Ok;
}

} // namespace vantorel
