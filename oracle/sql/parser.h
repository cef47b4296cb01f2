#pragma once

// The statement's own light parser of its SQL text. It works on a copy of the text as the server will get it (markers
// already ":V1", ":V2", ... in text order; REF CURSOR placeholders ":C1", ...), classifies it, finds the object that it
// names, walks the argument list of a call, of an INSERT's VALUES or of an UPDATE's SET clause, and edits the copy in
// place: named notation, return-value assignments, argument removal, another procedure name, the lock clause of a
// query.

#include "framework/diag/statement_type.h"
#include "oracle/cursor/entries.h"
#include "support/base/status.h"
#include "support/parse/scanner.h"
#include "support/text/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// What a statement's text is, as prepare and execute treat it. The numbers are the parser's types.
enum class OracleStatementKind : std::uint8_t {
    Alter = 0,
    Create = 1,
    /// DECLARE, or an anonymous PL/SQL block.
    Block = 2,
    Delete = 3,
    Drop = 4,
    Grant = 5,
    Insert = 6,
    Merge = 7,
    /// A BEGIN ... END block made from a call escape.
    ProcedureCall = 8,
    Revoke = 9,
    Select = 10,
    Update = 11,
    With = 12,
    ExecuteImmediate = 13,
    Other = 14,
};

/// The kind that a statement's first word gives; none for a word outside the list, BEGIN included, whose kind the
/// words after it tell.
std::optional<OracleStatementKind> oracleKindOfFirstWord(std::u16string_view word);

/// Where the walk of the text stands.
enum class ParserScanState : std::uint8_t {
    Unknown = 0,
    AtObjectName = 1,
    InArgument = 2,
    AtWhereClause = 4,
    PastArgumentList = 5,
};

/// One argument of the list: what it holds, and what is known of the column that it goes to.
struct OracleArgEntry {
    /// From the INSERT's column list or the UPDATE's SET clause: upper case unless it was quoted (then without its
    /// quotes); or set later.
    std::optional<std::u16string> columnName;
    /// The argument's first two characters and the digits behind them (":V12" for a marker).
    std::u16string marker;
    OracleType oracleType = OracleType::None;
    std::int16_t scale = 0;
    std::uint32_t length = 0;
    bool nullable = false;
    bool national = false;
    /// The argument is a parameter marker.
    bool isMarker = false;
    /// The column is a CLOB or BLOB, or an XMLType.
    bool isLob = false;
    bool isXml = false;
    /// The argument is an XMLType(...) constructor.
    bool inXmlType = false;
    /// The XMLType's type identifier.
    std::vector<std::byte> xmlTypeId;
};

/// The column type that an argument's target has.
struct OracleArgTypeInfo {
    OracleType oracleType = OracleType::None;
    std::uint32_t length = 0;
    std::int16_t scale = 0;
    bool nullable = false;
    bool national = false;
};

class ColumnListReader;

/// Parses and rewrites one statement text. Every operation that needs a text fails, with a general error that names
/// the operation, until `initialise` has loaded one; a failure leaves the parser as it was at the failure. Failures
/// post a general error (HY000) whose text ends in a blank, the operation and the reason.
class Or8Parser {
public:
    /// The longest procedure name that a call may give.
    static constexpr std::size_t longestProcedureName = 128;

    Or8Parser();
    Or8Parser(const Or8Parser&) = delete;
    Or8Parser& operator=(const Or8Parser&) = delete;
    ~Or8Parser();

    // Loading and classifying.

    /// Loads a copy of the text, classifies it (by the framework's type where that tells, else by its first word)
    /// and finds its object name. Does nothing while a text is loaded: `reset` first to load another one.
    [[nodiscard]] Status initialise(std::u16string_view text, StatementType hint);
    /// Forgets the loaded text's state so that `initialise` takes a new one.
    void reset();
    [[nodiscard]] Status setStmtType(StatementType hint);
    [[nodiscard]] Status setObjectName();

    bool initialised() const { return initialised_; }
    OracleStatementKind statementType() const { return statementType_; }
    /// The text with every edit made so far.
    std::u16string_view text() const { return text_.view(); }
    /// The table of an INSERT, UPDATE or DELETE, the procedure of a call, as written and right-trimmed.
    std::u16string_view objectName() const { return objectName_; }
    /// The number written after ";" behind a procedure name (which the text no longer holds).
    std::optional<std::int32_t> overloadNumber() const { return overloadNumber_; }

    // Walking the argument list. The argument state is the caller's: 0 before the first argument and after the
    // last.

    /// Stands on the list's start: the call's "(", the INSERT's VALUES, the UPDATE's SET.
    [[nodiscard]] Status findArgList();
    /// Moves to the next argument (or, with a position, to the argument that starts there).
    [[nodiscard]] Status findNextArg(std::uint16_t& state, std::size_t seekPosition = 0);
    /// From the current token to the end of the argument; the parser then stands on the argument's marker, or on its
    /// start when it has none. Commas inside parentheses belong to the argument.
    [[nodiscard]] Status findArgInExp(std::size_t& end);
    /// Removes the current argument (a marker) and its comma.
    [[nodiscard]] Status deleteCurrentArg(std::uint16_t& state);
    /// Builds the argument entries and the marker map from the list.
    [[nodiscard]] Status populateArgList();
    /// The WHERE clause of an UPDATE, DELETE or SELECT to the end of the text; none without one.
    [[nodiscard]] Status getWhereClause(std::optional<std::u16string>& clause);

    std::uint16_t currentArg() const { return currentArg_; }
    ParserScanState scanState() const { return scanState_; }
    /// Where the current token starts.
    std::size_t tokenPosition() const { return token_.position; }
    /// The known positions: of the object name, the list's start, the WHERE keyword; 0 while not found.
    std::size_t objectNamePosition() const { return positions_[0]; }
    std::size_t argListPosition() const { return positions_[1]; }
    std::size_t wherePosition() const { return positions_[2]; }

    // Edits at the current token.

    /// Inserts `name=>`, or `"name"=>` when quoted, before the current token.
    [[nodiscard]] Status insertNotation(std::u16string_view name, bool quoted);
    /// Assigns a call's function value, or its returned cursor, to " :RV1 := " or " :RC1 := " before its name.
    [[nodiscard]] Status insertReturnValue();
    [[nodiscard]] Status insertReturnCursor();
    [[nodiscard]] Status insertString(std::u16string_view text);
    /// Puts another name in place of a call's procedure name.
    [[nodiscard]] Status replaceObjectName(std::u16string_view name);
    /// Whether the text at the current token begins with this text, exactly or ignoring case.
    bool matchesAtToken(std::u16string_view text) const;
    bool matchesAtTokenCi(std::u16string_view text) const;
    /// Whether the current token is ":" and the text there begins with `marker` (":V3" matches ":V3" and ":V31").
    bool matchesMarker(std::u16string_view marker) const;
    /// Moves to a position and reads the token there; fails when it lies beyond the text.
    [[nodiscard]] Status seek(std::size_t position);

    // The argument entries, numbered from 1; the marker map by marker number, from 1.

    std::size_t argCount() const { return args_.size(); }
    const OracleArgEntry* arg(std::size_t number) const;
    /// The entry of marker `number`, or none when that marker stands in no argument.
    const OracleArgEntry* markerEntry(std::size_t number) const;
    /// The argument number of marker `number`, 0 when none.
    std::uint16_t markerArgument(std::size_t number) const;
    /// The marker map becomes `count` empty places.
    void resetMarkerMap(std::size_t count);
    [[nodiscard]] Status setColumnName(std::size_t number, std::u16string_view name);
    [[nodiscard]] Status setOracleLob(std::size_t number);
    [[nodiscard]] Status setOracleXML(std::size_t number, std::span<const std::byte> typeId);
    /// Stores the target column's type in argument `number`; null when there is no such argument.
    OracleArgEntry* setArgTypeInfo(std::size_t number, const OracleArgTypeInfo& info);
    /// The target column's type of marker `number`; fails, posting nothing, when the marker has no entry.
    [[nodiscard]] Status getArgTypeInfo(std::size_t markerNumber, OracleArgTypeInfo& info) const;
    bool isMarkerArg(std::size_t number) const;
    std::u16string_view getArgMarker(std::size_t number) const;
    std::optional<std::u16string_view> getArgColumnName(std::size_t number) const;
    /// The entry of marker `markerNumber` when it goes to an XMLType column; null otherwise.
    const OracleArgEntry* getXmlArgInfo(std::size_t markerNumber) const;
    /// The first argument whose column has this name, compared exactly; 0 when none.
    std::uint16_t findColumnArg(std::u16string_view name) const;

    // Whole-text edits.

    /// Drops the text's last ";" from statements that the server would refuse with it.
    void stripTrailingSemicolon();
    /// Of a query with FOR UPDATE outside every parenthesis: with `dropClause` the clause goes (a query that commits
    /// as it runs would lose its locks at once); otherwise " NOWAIT" (time-out 0) or " WAIT n" is appended unless
    /// the clause already says how to wait. A negative time-out appends nothing.
    [[nodiscard]] Status adjustForUpdateClause(bool dropClause, std::int32_t lockTimeout);

    // What the call's rewriting records for the binds; the parser only keeps it.

    /// The statement has an argument list.
    bool hasArgList = false;
    /// The INSERT names its columns, or the statement is an UPDATE.
    bool namesColumns = false;
    /// The call assigns its value to a marker: BEGIN :V1 := f(...).
    bool hasReturnMarker = false;
    bool longParameter = false;
    bool defaultedParameter = false;
    bool namedNotation = false;
    /// The parameter that is the return value under named notation; 0 for none.
    std::uint16_t returnValueParam = 0;

private:
    class NameQuoting;

    ZoTokenW next();
    void rewind();
    bool atEnd() const { return token_.type == TokenType::End; }
    bool tokenIs(std::u16string_view word) const;
    bool tokenIsCi(std::u16string_view word) const;
    /// Whether the text at the current token continues with "; END;", ignoring blanks and case.
    bool atCallEnd() const;
    Status erase(const ZoTokenW& token);
    Status insertBefore(std::u16string_view text);
    Status requireText(std::u16string_view operation) const;
    Status classifyByToken();
    Status skipLeadingComments(bool& found);
    Status findCallName(std::size_t& start, std::size_t& end);
    Status readOverloadNumber();
    Status quoteNameParts(std::size_t start, std::size_t& end);
    Status storeObjectName(std::size_t start, std::size_t end);
    /// Stands on a call's name; `isCall` is false for another statement, which the name's edits leave alone.
    Status seekCallName(std::u16string_view operation, bool& isCall);
    Status insertAtName(std::u16string_view text);
    void shiftPositions(std::size_t from, std::ptrdiff_t by);
    Status readArgument(std::uint16_t& state, ColumnListReader* columns);

    ZoStringW text_;
    ZoScannerW scanner_;
    ZoTokenW token_;
    OracleStatementKind statementType_ = OracleStatementKind::Other;
    ParserScanState scanState_ = ParserScanState::Unknown;
    /// The last comma passed in an argument list.
    std::optional<ZoTokenW> savedToken_;
    std::vector<std::unique_ptr<OracleArgEntry>> args_;
    /// Argument number of marker n at n - 1; 0 when the marker stands in no argument.
    std::vector<std::uint16_t> markerMap_;
    std::u16string objectName_;
    std::optional<std::int32_t> overloadNumber_;
    std::array<std::size_t, 3> positions_{};
    std::uint16_t currentArg_ = 0;
    bool initialised_ = false;
};

} // namespace vantorel
