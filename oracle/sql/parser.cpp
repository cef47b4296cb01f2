/*
 * Loads one statement into an editable text, works out its kind, and keeps the places of its
 * object name, argument list and WHERE clause so that later edits can return to them. Control
 * starts in `initialise`, which classifies the text and finds the name; `findArgList`,
 * `findNextArg` and `findArgInExp` then walk the arguments, and `populateArgList` drives that walk
 * to build the argument entries. The scanner and its current token are a shared cursor: the
 * walking methods leave it where the next step starts, and the editing methods work at it. An edit
 * shifts the stored offsets, so the places found earlier stay usable.
 */
#include "oracle/sql/parser.h"

#include "framework/diag/errors.h"
#include "support/errors/errors.h"
#include "support/text/characters.h"
#include "support/text/compare.h"
#include "support/text/trim.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vantorel {
namespace {

// With these set, a quoted name or literal is one token, so a comma, colon or parenthesis inside
// it can't be taken for the statement's own.
constexpr std::array<char16_t, 3> textQuotes = {u'\'', u'"', u'`'};
/// While the object name is read, each double quote is a token of its own.
constexpr std::array<char16_t, 3> nameQuotes = {u'\'', u'\'', u'`'};

constexpr std::u16string_view returnValueAssignment = u" :RV1 := ";
constexpr std::u16string_view returnCursorAssignment = u" :RC1 := ";

// Posts the general error first and then adds the reason to it, since the reason is appended to
// the last error posted. It returns the failed status, so a caller can post and leave in one
// statement.
Status parseFailure(std::u16string_view reason) {
    postError(Error::General);
    ZoErrorKeeper::appendTextToLastError(reason);
    return Status::Failed;
}

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\f' || unit == u'\v';
}

bool isDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

bool startsWithCi(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && strEqualCi(text.substr(0, prefix.size()), prefix);
}

/// Whether the text continues with "; END;", blanks allowed between the parts.
bool continuesWithCallEnd(std::u16string_view text) {
    std::size_t position = 0;
    const auto skipBlanks = [&] {
        while (position < text.size() && isBlank(text[position])) {
            ++position;
        }
    };
    const auto take = [&](std::u16string_view part) {
        skipBlanks();
        if (!startsWithCi(text.substr(position), part)) {
            return false;
        }
        position += part.size();
        return true;
    };
    // END is matched as a prefix, without a check that the word stops there; the semicolon
    // required next does that. "; ENDING;" fails because "ING;" follows where ";" must stand.
    return take(u";") && take(u"END") && take(u";");
}

/// The framework's type where it tells the statement without looking further.
std::optional<OracleStatementKind> kindOfHint(StatementType hint) {
    switch (hint) {
    case StatementType::Alter:
        return OracleStatementKind::Alter;
    case StatementType::Create:
        return OracleStatementKind::Create;
    case StatementType::Delete:
        return OracleStatementKind::Delete;
    case StatementType::Drop:
        return OracleStatementKind::Drop;
    case StatementType::Grant:
        return OracleStatementKind::Grant;
    case StatementType::Insert:
        return OracleStatementKind::Insert;
    case StatementType::Revoke:
        return OracleStatementKind::Revoke;
    case StatementType::Select:
        return OracleStatementKind::Select;
    case StatementType::Update:
        return OracleStatementKind::Update;
    // For any other hint the text itself decides. MERGE, WITH and the blocks that open with BEGIN
    // or DECLARE get their kinds that way.
    default:
        return std::nullopt;
    }
}

struct KindWord {
    std::u16string_view word;
    OracleStatementKind kind;
};

// BEGIN is not in the table because it doesn't settle the kind by itself: the words behind it do,
// and `classifyByToken` reads them.
constexpr std::array kindWords{
    KindWord{u"ALTER", OracleStatementKind::Alter},   KindWord{u"CREATE", OracleStatementKind::Create},
    KindWord{u"DECLARE", OracleStatementKind::Block}, KindWord{u"DELETE", OracleStatementKind::Delete},
    KindWord{u"DROP", OracleStatementKind::Drop},     KindWord{u"GRANT", OracleStatementKind::Grant},
    KindWord{u"INSERT", OracleStatementKind::Insert}, KindWord{u"MERGE", OracleStatementKind::Merge},
    KindWord{u"REVOKE", OracleStatementKind::Revoke}, KindWord{u"SELECT", OracleStatementKind::Select},
    KindWord{u"UPDATE", OracleStatementKind::Update}, KindWord{u"WITH", OracleStatementKind::With},
};

} // namespace

// Compares the whole word without regard to case. An empty result means that the word alone
// doesn't tell the kind, which includes BEGIN.
std::optional<OracleStatementKind> oracleKindOfFirstWord(std::u16string_view word) {
    for (const KindWord& entry : kindWords) {
        if (strEqualCi(word, entry.word)) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

namespace {

/// The words after BEGIN that make the block an anonymous one rather than a call.
constexpr std::array<std::u16string_view, 5> blockWords = {u"DELETE", u"INSERT", u"SELECT", u"UPDATE", u"DECLARE"};

// Blocks and calls are PL/SQL, where the semicolon after END is part of the syntax, and a CREATE
// may hold a PL/SQL body that ends the same way. Those kinds keep it, as does a statement of
// unknown kind; plain SQL is sent without one.
bool dropsTrailingSemicolon(OracleStatementKind kind) {
    switch (kind) {
    case OracleStatementKind::Alter:
    case OracleStatementKind::Delete:
    case OracleStatementKind::Drop:
    case OracleStatementKind::Grant:
    case OracleStatementKind::Insert:
    case OracleStatementKind::Merge:
    case OracleStatementKind::Revoke:
    case OracleStatementKind::Select:
    case OracleStatementKind::Update:
    case OracleStatementKind::With:
        return true;
    default:
        return false;
    }
}

} // namespace

/// Reads an INSERT's column names one by one, in step with the VALUES list.
class ColumnListReader {
public:
    explicit ColumnListReader(std::u16string_view text) : text_(text) {}

    /// The next column's name as written; the part after the last "." of a qualified one.
    std::u16string next() {
        // The scanner is set up at the first call and then keeps its place between calls, so the
        // n-th call gives the n-th column. The reader works on a view, so the text must not be
        // edited while it is in use.
        if (!started_) {
            started_ = true;
            const std::size_t open = text_.find(u'(');
            scanner_.setScanString(ZoSubStringW(text_));
            scanner_.quoteChars = textQuotes;
            scanner_.skipComments = true;
            scanner_.setPosition(open == std::u16string_view::npos ? text_.size() : open + 1);
        }
        std::u16string name;
        for (ZoTokenW token = scanner_.getToken(); token.type != TokenType::End; token = scanner_.getToken()) {
            if (token.type == TokenType::Comma || token.type == TokenType::RightParen) {
                break;
            }
            // Each token that is no period overwrites the one before, so `T.SAL` yields `SAL`. A
            // quoted name keeps its quotes here; `readArgument` takes them off.
            if (token.type != TokenType::Period) {
                name = token.view();
            }
        }
        return name;
    }

private:
    std::u16string_view text_;
    ZoScannerW scanner_;
    bool started_ = false;
};

Or8Parser::Or8Parser() = default;
Or8Parser::~Or8Parser() = default;

// Tokens.

ZoTokenW Or8Parser::next() {
    // Comments arrive as tokens because `skipLeadingComments` needs to see them. Callers of this
    // method never do, so a comment between two words doesn't disturb a walk.
    do {
        token_ = scanner_.getToken();
    } while (token_.type == TokenType::Comment);
    return token_;
}

void Or8Parser::rewind() {
    scanner_.setPosition(0);
}

bool Or8Parser::tokenIs(std::u16string_view word) const {
    return token_.view() == word;
}

bool Or8Parser::tokenIsCi(std::u16string_view word) const {
    return token_.type == TokenType::Word && strEqualCi(token_.view(), word);
}

// The position is held to the text's length because `substr` throws when it starts past the end.
bool Or8Parser::atCallEnd() const {
    return continuesWithCallEnd(text().substr(std::min(token_.position, text().size())));
}

// Guards the public operations: without a loaded text the stored offsets and the current token
// mean nothing. The operation's name goes into the message, as in " findArgList not initialized".
Status Or8Parser::requireText(std::u16string_view operation) const {
    if (initialised_) {
        return Status::Ok;
    }
    std::u16string reason(u" ");
    reason += operation;
    reason += u" not initialized";
    return parseFailure(reason);
}

// Moves the stored offsets at or behind an edit by the change in length. Every edit that changes
// the length in mid-text has to go through here, or a later `seek` would land inside some other
// word.
void Or8Parser::shiftPositions(std::size_t from, std::ptrdiff_t by) {
    for (std::size_t& position : positions_) {
        // Zero stands for a place not found yet, so it must stay zero. No real place can be zero,
        // since a keyword comes before the name, the list and the WHERE.
        if (position != 0 && position >= from) {
            position = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) + by);
        }
    }
    if (savedToken_ && savedToken_->position >= from) {
        savedToken_->position = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(savedToken_->position) + by);
    }
}

// Offsets count as behind the token from its end on. A place that equals the token's start stays
// put and then points at whatever moves up into the gap, which `replaceObjectName` relies on.
Status Or8Parser::erase(const ZoTokenW& token) {
    const std::size_t from = token.endPosition();
    const auto length = static_cast<std::ptrdiff_t>(token.length());
    RETURN_IF_FAILED(scanner_.changeToken(token, ZoSubStringW()));
    shiftPositions(from, -length);
    return Status::Ok;
}

// A place exactly at the insertion point moves along with the token that stood there. With the
// name of `BEGIN P; END;` at 6, putting the nine units of " :RV1 := " before it moves the stored
// place to 15, still on `P`.
Status Or8Parser::insertBefore(std::u16string_view text) {
    const std::size_t at = token_.position;
    RETURN_IF_FAILED(scanner_.insertToken(token_, ZoSubStringW(text)));
    shiftPositions(at, static_cast<std::ptrdiff_t>(text.size()));
    return Status::Ok;
}

// Reads the token at the position, so the current token is ready when this returns. The text's
// length itself is allowed and gives the end token.
Status Or8Parser::seek(std::size_t position) {
    if (position > text_.size()) {
        return Status::Failed;
    }
    scanner_.setPosition(position);
    next();
    return Status::Ok;
}

// Loading and classifying.

void Or8Parser::reset() {
    // Clearing the flag is what lets `initialise` load another text; that method clears the
    // entries and the other state itself.
    initialised_ = false;
    savedToken_.reset();
}

Status Or8Parser::initialise(std::u16string_view text, StatementType hint) {
    // A second call without `reset` in between keeps the text already loaded and ignores the new
    // one, still reporting success.
    if (initialised_) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(text_.initialize(ZoSubStringW(text)));
    scanner_.setScanString(&text_);
    scanner_.quoteChars = textQuotes;
    scanner_.commentTokens = true;
    token_ = {};
    statementType_ = OracleStatementKind::Other;
    savedToken_.reset();
    args_.clear();
    markerMap_.clear();
    objectName_.clear();
    overloadNumber_.reset();
    currentArg_ = 0;
    hasArgList = false;
    namesColumns = false;
    hasReturnMarker = false;
    RETURN_IF_FAILED(setStmtType(hint));
    rewind();
    positions_ = {};
    initialised_ = true;
    scanState_ = ParserScanState::Unknown;
    // On failure the flag is taken back, so the operations that need a text refuse to run and a
    // later `initialise` starts afresh. The name search also changes the quote characters, which
    // is why they are set again below.
    if (failed(setObjectName())) {
        initialised_ = false;
        return Status::Failed;
    }
    scanner_.quoteChars = textQuotes;
    return Status::Ok;
}

// Settles the kind in one of three ways: from the hint alone, from the first word when the
// framework calls the statement `Other`, or, for the remaining hints, from the first word behind
// leading comments. It must run before `setObjectName`, which chooses its search by the kind.
Status Or8Parser::setStmtType(StatementType hint) {
    if (const std::optional<OracleStatementKind> kind = kindOfHint(hint)) {
        statementType_ = *kind;
        return Status::Ok;
    }
    if (hint == StatementType::Other) {
        rewind();
        if (next().type == TokenType::End) {
            return parseFailure(u" setStmtType no token");
        }
        return classifyByToken();
    }
    // The hints that reach this point are accepted only for a text that begins with a comment; a
    // text without one fails.
    bool found = false;
    RETURN_IF_FAILED(skipLeadingComments(found));
    if (!found) {
        return parseFailure(u" setStmtType failed");
    }
    if (token_.type == TokenType::End) {
        return parseFailure(u" setStmtType no token");
    }
    return classifyByToken();
}

/// Stands on the first token after the comments with which the text begins.
Status Or8Parser::skipLeadingComments(bool& found) {
    for (token_ = scanner_.getToken(); token_.type == TokenType::Comment; token_ = scanner_.getToken()) {
        found = true;
        const std::u16string_view comment = token_.view();
        if (comment.starts_with(u"/*") && (comment.size() < 4 || !comment.ends_with(u"*/"))) {
            // The text ends inside the comment.
            return Status::Failed;
        }
    }
    return Status::Ok;
}

// Expects the current token to be the first word. Behind BEGIN, a word of `blockWords` makes a
// block and EXECUTE IMMEDIATE has a kind of its own; whatever else follows is taken as a call,
// including the colon of `BEGIN :RV1 := F; END;`. EXECUTE without IMMEDIATE leaves the kind as it
// was.
Status Or8Parser::classifyByToken() {
    if (tokenIsCi(u"BEGIN")) {
        if (next().type == TokenType::End) {
            return parseFailure(u" setStmtType no token");
        }
        if (std::ranges::any_of(blockWords, [this](std::u16string_view word) { return tokenIsCi(word); })) {
            statementType_ = OracleStatementKind::Block;
            return Status::Ok;
        }
        if (tokenIsCi(u"EXECUTE")) {
            if (next().type == TokenType::End) {
                return parseFailure(u" setStmtType no token");
            }
            if (tokenIsCi(u"IMMEDIATE")) {
                statementType_ = OracleStatementKind::ExecuteImmediate;
            }
            return Status::Ok;
        }
        statementType_ = OracleStatementKind::ProcedureCall;
        return Status::Ok;
    }
    if (token_.type == TokenType::Word) {
        // An unknown word keeps the kind set before, which `initialise` made `Other`.
        statementType_ = oracleKindOfFirstWord(token_.view()).value_or(statementType_);
    }
    return Status::Ok;
}

/// Puts double quotes where a dotted name opens or closes a quoted part that its other end lacks: `"APP.P"` becomes
/// `"APP"."P"`. The bits of the mask stand for the places: 1 before the name, 2k² before the k-th dot, 4k² after it.
class Or8Parser::NameQuoting {
public:
    void quoteToken(bool isQuote) {
        // Whether the first token of a part is a quote tells which end has it: if it is, the
        // closing quote is the one that may be lacking, otherwise the opening one.
        if (!partStarted_) {
            partStarted_ = true;
            firstIsQuote_ = isQuote;
        }
        quotes_ += isQuote ? 1 : 0;
    }

    void dot() {
        ++dots_;
        // In `"APP.P"` the first part has one quote, at its front, so the first dot adds 2: a
        // quote is due before that dot. The last part has one at its back, so `end` adds 4: a
        // quote is due after the dot. The mask is 6.
        if (unbalanced()) {
            mask_ += firstIsQuote_ ? 2 * dots_ * dots_ : dots_ * dots_;
        }
        quotes_ = 0;
        partStarted_ = false;
    }

    void end() {
        if (unbalanced()) {
            mask_ += firstIsQuote_ ? 32 : 4 * dots_ * dots_;
        }
    }

    std::uint32_t mask() const { return mask_; }
    std::uint32_t dots() const { return dots_; }

private:
    // No quotes or a pair need no repair.
    bool unbalanced() const { return quotes_ != 0 && quotes_ != 2; }

    std::uint32_t mask_ = 0;
    std::uint32_t dots_ = 0;
    std::uint32_t quotes_ = 0;
    bool partStarted_ = false;
    bool firstIsQuote_ = false;
};

// Reads from the start with double quotes as separate tokens, which `NameQuoting` counts. Kinds
// without a case here keep an empty object name and a stored place of zero, so a later search for
// their WHERE begins at the start of the text.
Status Or8Parser::setObjectName() {
    scanner_.quoteChars = nameQuotes;
    rewind();
    if (next().type == TokenType::End) {
        return parseFailure(u" setObjectName no token");
    }
    std::size_t start = 0;
    std::size_t end = 0;
    switch (statementType_) {
    case OracleStatementKind::Delete:
        if (next().type == TokenType::End) {
            return parseFailure(u" setObjectName DELETE no token");
        }
        // FROM is optional in Oracle's DELETE. The name runs up to WHERE: in `DELETE FROM EMP
        // WHERE ID = 1` it spans 12 to 16, and `storeObjectName` trims the blank to leave `EMP`.
        // An alias would be part of it.
        if (tokenIsCi(u"FROM")) {
            next();
        }
        start = token_.position;
        while (!atEnd() && !tokenIsCi(u"WHERE")) {
            next();
        }
        end = token_.position;
        break;
    case OracleStatementKind::Insert:
        // The two steps pass INTO and stand on the name's first token.
        if (next().type == TokenType::End || next().type == TokenType::End) {
            return parseFailure(u" setObjectName INSERT no token");
        }
        start = token_.position;
        while (token_.type != TokenType::LeftParen && !tokenIsCi(u"SELECT") && !tokenIsCi(u"VALUES")) {
            if (next().type == TokenType::End) {
                return parseFailure(u" setObjectName no token");
            }
        }
        end = token_.position;
        break;
    case OracleStatementKind::Update:
        next();
        start = token_.position;
        while (!tokenIsCi(u"SET")) {
            if (next().type == TokenType::End) {
                return parseFailure(u" setObjectName no token");
            }
        }
        end = token_.position;
        break;
    case OracleStatementKind::ProcedureCall:
        RETURN_IF_FAILED(findCallName(start, end));
        break;
    default:
        return Status::Ok;
    }
    return storeObjectName(start, end);
}

// Starts on BEGIN and hands back where the name starts and ends. On the way it notes a return
// marker, takes out an overload number and repairs the quotes of a dotted name, so the offsets it
// returns are those of the edited text.
Status Or8Parser::findCallName(std::size_t& start, std::size_t& end) {
    next();
    // A colon here belongs to a return marker, as in `BEGIN :RV1 := F(:V1); END;`. The walk goes
    // to the "=" and one token beyond it, which is the function's name.
    if (token_.type == TokenType::Colon) {
        hasReturnMarker = true;
        while (token_.type != TokenType::Equals) {
            if (next().type == TokenType::End) {
                return parseFailure(u" setObjectName SP arg marker no token");
            }
        }
        if (next().type == TokenType::End) {
            return parseFailure(u" setObjectName SP no token");
        }
    }
    start = token_.position;
    NameQuoting quoting;
    while (!atEnd() && token_.type != TokenType::LeftParen && token_.type != TokenType::Semicolon) {
        if (token_.type == TokenType::Period) {
            quoting.dot();
        } else {
            quoting.quoteToken(token_.type == TokenType::DoubleQuote);
        }
        next();
    }
    quoting.end();
    end = token_.position;
    if (token_.type == TokenType::Semicolon) {
        // This may blank out the number and move on to the token behind it, so the test for the
        // parenthesis has to come after it: in `P;2(:V1)` the list shows only then.
        RETURN_IF_FAILED(readOverloadNumber());
    }
    // The call's own parentheses are known with its name.
    hasArgList = token_.type == TokenType::LeftParen;
    if (quoting.mask() == 0 || quoting.dots() == 0) {
        return Status::Ok;
    }
    // The quote before the name goes in first because it moves everything behind it: the name then
    // starts at the inserted quote and ends one unit later. A mask of exactly 1, as for `APP".P`,
    // is finished with this; other masks go on to the places around the dots.
    if ((quoting.mask() & 1U) != 0) {
        scanner_.setPosition(start);
        next();
        RETURN_IF_FAILED(insertBefore(u"\""));
        start = token_.position - 1;
        ++end;
        if (quoting.mask() == 1) {
            return Status::Ok;
        }
    }
    return quoteNameParts(start, end);
}

/// "P;2": the overload's number, which the server would not take in the text.
Status Or8Parser::readOverloadNumber() {
    const ZoTokenW semicolon = token_;
    const ZoTokenW number = next();
    // The semicolon simply ends the call, as in `BEGIN P; END;`, and nothing is changed.
    if (number.type != TokenType::Number) {
        return Status::Ok;
    }
    std::int32_t value = 0;
    std::string digits(number.view().begin(), number.view().end());
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Fails on a number beyond 32 bits, such as 3000000000, and on one with anything left behind
    // its digits.
    if (error != std::errc() || rest != digits.data() + digits.size()) {
        return Status::Failed;
    }
    overloadNumber_ = value;
    // Blanks of the same length replace the number instead of an erasure, so the offsets that
    // `findCallName` already holds stay right. `P;2(:V1)` becomes `P  (:V1)`.
    const std::u16string blanks(number.endPosition() - semicolon.position, u' ');
    RETURN_IF_FAILED(scanner_.changeToken(
        ZoTokenW(ZoSubStringW(text()).substr(semicolon.position, blanks.size()), semicolon.position),
        ZoSubStringW(blanks)));
    scanner_.setPosition(semicolon.position);
    next();
    return Status::Ok;
}

Status Or8Parser::quoteNameParts(std::size_t start, std::size_t& end) {
    // The mask was counted again from the start of the name, as its dots come.
    NameQuoting quoting;
    // The name is read twice, first to count the quotes as they stand now, with the one that
    // `findCallName` may have added, then to insert. Counting during the insertion would take new
    // quotes for old ones.
    scanner_.setPosition(start);
    next();
    std::vector<std::uint32_t> bits;
    while (!atEnd() && token_.type != TokenType::LeftParen && token_.type != TokenType::Semicolon) {
        if (token_.type == TokenType::Period) {
            quoting.dot();
        } else {
            quoting.quoteToken(token_.type == TokenType::DoubleQuote);
        }
        next();
    }
    quoting.end();
    const std::uint32_t mask = quoting.mask();
    scanner_.setPosition(start);
    next();
    std::uint32_t dot = 0;
    while (!atEnd() && token_.type != TokenType::LeftParen && token_.type != TokenType::Semicolon) {
        if (token_.type != TokenType::Period) {
            next();
            continue;
        }
        ++dot;
        // For the first dot the bits are 2 and 4, for the second 8 and 16. With the mask 6 of
        // `"APP.P"`, both quotes go around its dot. Each insertion lengthens the name, so the end
        // moves with it.
        if ((mask & (2 * dot * dot)) != 0) {
            RETURN_IF_FAILED(insertBefore(u"\""));
            ++end;
        }
        next();
        if ((mask & (4 * dot * dot)) != 0 && !atEnd()) {
            RETURN_IF_FAILED(insertBefore(u"\""));
            ++end;
        }
    }
    return Status::Ok;
}

// The length limit applies to calls alone and is checked before anything is stored, so a failure
// leaves the name empty.
Status Or8Parser::storeObjectName(std::size_t start, std::size_t end) {
    const std::u16string_view name = text().substr(start, end - start);
    const std::u16string_view trimmed = name.substr(0, strRightTrim(name));
    if (statementType_ == OracleStatementKind::ProcedureCall && trimmed.size() > longestProcedureName) {
        return parseFailure(u"Procedure Name Too Long");
    }
    objectName_ = trimmed;
    positions_[0] = start;
    scanState_ = ParserScanState::AtObjectName;
    return Status::Ok;
}

// Walking the argument list.

Status Or8Parser::findArgList() {
    RETURN_IF_FAILED(requireText(u"findArgList"));
    // A call's list may have been put in since (its parentheses, placeholders): it is found again from the name.
    if (positions_[1] != 0 && statementType_ != OracleStatementKind::ProcedureCall) {
        // For an INSERT the stored place is the token behind VALUES, for an UPDATE it is SET. In
        // both cases the first `findNextArg` steps from there onto the first argument.
        RETURN_IF_FAILED(seek(positions_[1]));
        currentArg_ = 0;
        return Status::Ok;
    }
    scanState_ = ParserScanState::AtObjectName;
    RETURN_IF_FAILED(seek(positions_[0]));
    switch (statementType_) {
    case OracleStatementKind::Insert:
        // A parenthesis met before VALUES opens a column list, and `namesColumns` tells
        // `populateArgList` to read it. In `INSERT INTO T VALUES (:V1)` VALUES comes first and the
        // flag stays unset.
        while (token_.type != TokenType::LeftParen && !tokenIsCi(u"VALUES")) {
            if (next().type == TokenType::End) {
                return parseFailure(u" findArgList no INSERT VALUES token");
            }
        }
        if (token_.type == TokenType::LeftParen) {
            namesColumns = true;
            while (!tokenIsCi(u"VALUES")) {
                if (next().type == TokenType::End) {
                    return parseFailure(u" findArgList no VALUES token");
                }
            }
        }
        hasArgList = true;
        if (next().type == TokenType::End) {
            return parseFailure(u" findArgList no token");
        }
        break;
    case OracleStatementKind::ProcedureCall:
        while (token_.type != TokenType::LeftParen && !atCallEnd()) {
            if (next().type == TokenType::End) {
                return parseFailure(u" findArgList no SP token");
            }
        }
        hasArgList = hasArgList || token_.type == TokenType::LeftParen;
        break;
    case OracleStatementKind::Update:
        while (!tokenIsCi(u"SET")) {
            if (next().type == TokenType::End) {
                return parseFailure(u" findArgList no UPDATE token");
            }
        }
        hasArgList = true;
        namesColumns = true;
        break;
    default:
        rewind();
        next();
        break;
    }
    currentArg_ = 0;
    positions_[1] = token_.position;
    return Status::Ok;
}

// Steps to the next argument and leaves the cursor on its first token. `state` is the number of
// the argument the caller stands on: 0 before the first, one higher after each step, and 0 again
// once the list has ended. Callers loop until it is 0.
Status Or8Parser::findNextArg(std::uint16_t& state, std::size_t seekPosition) {
    RETURN_IF_FAILED(requireText(u"findNextArg"));
    std::uint16_t number = static_cast<std::uint16_t>(state + 1);
    // The lists of a call and of an INSERT close with their own parenthesis. An UPDATE's
    // assignments have none around them, so WHERE or the end of the text closes them.
    const bool endsAtParenthesis =
        statementType_ == OracleStatementKind::ProcedureCall || statementType_ == OracleStatementKind::Insert;
    const auto listEnded = [&] {
        currentArg_ = 0;
        state = 0;
        scanState_ = ParserScanState::PastArgumentList;
        return Status::Ok;
    };
    if (hasArgList) {
        // An argument that opens with a parenthesis is walked past as a whole.
        int depth = seekPosition == 0 && state != 0 && token_.type == TokenType::LeftParen ? 1 : 0;
        // A given position is examined itself, since it may be the comma or parenthesis that ends
        // the present argument. Without one the walk starts behind the current token.
        if (seekPosition != 0) {
            RETURN_IF_FAILED(seek(seekPosition));
        } else {
            next();
        }
        bool newArgument = state == 0;
        for (; !atEnd(); next()) {
            if (depth == 0 && newArgument) {
                break;
            }
            if (token_.type == TokenType::LeftParen) {
                ++depth;
            } else if (token_.type == TokenType::RightParen) {
                --depth;
            } else if (token_.type == TokenType::Comma && depth == 0) {
                // The comma is remembered so that `deleteCurrentArg` can remove it should the
                // argument after it turn out to be the last one and be deleted.
                savedToken_ = token_;
                newArgument = true;
            }
            // A WHERE inside parentheses belongs to a subquery of an assignment.
            if ((depth < 0 && endsAtParenthesis) ||
                (depth == 0 && statementType_ == OracleStatementKind::Update && tokenIsCi(u"WHERE"))) {
                return listEnded();
            }
        }
    }
    // Running out of text is a normal end for an UPDATE without a WHERE. The other kinds should
    // have met their closing parenthesis, so for them it is an error.
    if (atEnd()) {
        if (statementType_ == OracleStatementKind::Update) {
            return listEnded();
        }
        scanState_ = ParserScanState::Unknown;
        return parseFailure(u" ORA_PARSER_UNKNOWN");
    }
    state = number;
    currentArg_ = number;
    scanState_ = ParserScanState::InArgument;
    return Status::Ok;
}

// Walks one argument to its end and then goes back to the first marker within it, or to the
// argument's start if it has none. For `XMLType(:V2), 5` the cursor ends on the colon of `:V2` and
// `end` is the place of the comma, which `readArgument` passes to `findNextArg`.
Status Or8Parser::findArgInExp(std::size_t& end) {
    RETURN_IF_FAILED(requireText(u"findArgInExp"));
    const std::size_t argumentStart = token_.position;
    std::optional<std::size_t> markerStart;
    const bool endsAtParenthesis =
        statementType_ == OracleStatementKind::ProcedureCall || statementType_ == OracleStatementKind::Insert;
    int depth = 0;
    bool fellBelow = false;
    for (;; next()) {
        if (token_.type == TokenType::Colon && !markerStart) {
            markerStart = token_.position;
        }
        if (atEnd()) {
            break;
        }
        if (token_.type == TokenType::LeftParen) {
            ++depth;
        } else if (token_.type == TokenType::RightParen) {
            --depth;
            if (depth < 0 && endsAtParenthesis) {
                fellBelow = true;
                break;
            }
        } else if (depth == 0 && token_.type == TokenType::Comma) {
            break;
        } else if (depth == 0 && statementType_ == OracleStatementKind::Update && tokenIsCi(u"WHERE")) {
            break;
        }
    }
    // A parenthesis that closes the whole list takes the depth to -1 rightly, so that case is left
    // out. Any other depth but 0 means that the argument's own parentheses don't match.
    if (markerStart && !fellBelow && depth != 0) {
        return parseFailure(u" findArgInExp no matching parentheses");
    }
    end = token_.position;
    return seek(markerStart.value_or(argumentStart));
}

// Removes the marker under the cursor together with one comma, so that the list stays well formed.
// The cursor must stand on the marker's colon, where `findArgInExp` or `findNextArg` leaves it.
Status Or8Parser::deleteCurrentArg(std::uint16_t& state) {
    RETURN_IF_FAILED(requireText(u"deleteCurrentArg"));
    const ZoTokenW colon = token_;
    RETURN_IF_FAILED(erase(colon));
    // With the colon gone, the marker's name begins where the colon stood. Each erasure is
    // followed by a fresh read from that place because the old token no longer matches the text.
    scanner_.setPosition(colon.position);
    const ZoTokenW name = next();
    RETURN_IF_FAILED(erase(name));
    scanner_.setPosition(colon.position);
    next();
    if (token_.type == TokenType::Comma) {
        RETURN_IF_FAILED(erase(token_));
        scanner_.setPosition(colon.position);
        next();
        // The cursor already stands on the argument that followed, so the number goes up as a call
        // of `findNextArg` would have raised it. Removing `:V1` from `P(:V1, :V2)` leaves `P(
        // :V2)`, the cursor on `:V2` and the state at 2.
        state = static_cast<std::uint16_t>(state + 1);
        return Status::Ok;
    }
    // The last argument has no comma behind it, so the one before it goes instead: `P(:V1, :V2)`
    // without `:V2` becomes `P(:V1 )`. The state of 0 ends the caller's loop.
    if (token_.type == TokenType::RightParen && continuesWithCallEnd(text().substr(token_.endPosition()))) {
        if (savedToken_) {
            const std::size_t comma = savedToken_->position;
            RETURN_IF_FAILED(erase(ZoTokenW(ZoSubStringW(text()).substr(comma, 1), comma, TokenType::Comma)));
            savedToken_.reset();
            // The comma stood before the marker, so the rest of the text has moved one unit to the
            // left.
            scanner_.setPosition(colon.position - 1);
            next();
        }
        state = 0;
    }
    return Status::Ok;
}

// Builds the entry for the argument under the cursor and moves on to the next, updating `state`
// through `findNextArg`. The order matters: the cursor passes the column, then the expression,
// then the marker, and each is read before the cursor leaves it.
Status Or8Parser::readArgument(std::uint16_t& state, ColumnListReader* columns) {
    auto entry = std::make_unique<OracleArgEntry>();
    std::u16string column;
    if (columns != nullptr) {
        column = columns->next();
    } else if (statementType_ == OracleStatementKind::Update) {
        column = token_.view();
        // In `T.SAL = :V1` the name after each period replaces the one before, which leaves `SAL`.
        // The loop stops on the "=".
        while (next().type == TokenType::Period) {
            column = next().view();
        }
        // The "=" of the assignment.
        next();
    }
    // Has to be asked before `findArgInExp`, which moves the cursor from the constructor to the
    // marker inside it.
    entry->inXmlType = tokenIsCi(u"XMLType");
    std::size_t end = 0;
    RETURN_IF_FAILED(findArgInExp(end));
    entry->isMarker = matchesMarker(u":V");
    const std::size_t argumentStart = token_.position;
    RETURN_IF_FAILED(findNextArg(state, end));
    const std::u16string_view rest = text().substr(argumentStart);
    // Takes the colon, the letter and the digits that follow, so `:V12` is kept whole. An argument
    // that is no marker gets its first two units and any digits after them, so this text means
    // something only where `isMarker` is set.
    std::size_t markerLength = std::min<std::size_t>(2, rest.size());
    while (markerLength < rest.size() && isDigit(rest[markerLength])) {
        ++markerLength;
    }
    entry->marker = rest.substr(0, markerLength);
    if (entry->isMarker) {
        std::size_t number = 0;
        for (const char16_t digit : entry->marker.substr(2)) {
            number = number * 10 + static_cast<std::size_t>(digit - u'0');
        }
        // Marker numbers start at 1. A marker without digits behind `:V` also gives 0 and fails
        // here, before the subtraction below could wrap around.
        if (number == 0) {
            return Status::Failed;
        }
        if (markerMap_.size() < number) {
            markerMap_.resize(number, 0);
        }
        // Maps the marker's number to its argument's. In `VALUES (5, :V1)` the marker 1 is the
        // argument 2. The entry joins the list further down, hence the size plus one. Gaps stay 0,
        // which means no argument.
        markerMap_[number - 1] = static_cast<std::uint16_t>(args_.size() + 1);
    }
    if (!column.empty()) {
        // Oracle stores unquoted names in upper case and quoted ones as written. Doing the same
        // here makes `emp_id` into `EMP_ID`, so `findColumnArg` can compare exactly.
        if (column.front() == u'"' && column.size() >= 2) {
            entry->columnName = column.substr(1, column.size() - 2);
        } else {
            strUpper(std::span<char16_t>(column));
            entry->columnName = std::move(column);
        }
    }
    args_.push_back(std::move(entry));
    return Status::Ok;
}

// Rebuilds the entries from the text. For a DELETE there are none to build, and for both DELETE
// and UPDATE the WHERE clause is looked up for its side effect: its place is stored and its text
// dropped.
Status Or8Parser::populateArgList() {
    args_.clear();
    std::optional<std::u16string> where;
    switch (statementType_) {
    case OracleStatementKind::Delete:
        return getWhereClause(where);
    case OracleStatementKind::Insert:
    case OracleStatementKind::Update:
    case OracleStatementKind::ProcedureCall:
        break;
    default:
        return parseFailure(u" populateArgList invalid StmtType");
    }
    RETURN_IF_FAILED(findArgList());
    if (!hasArgList) {
        return parseFailure(u" populateArgList doesn't have args");
    }
    std::uint16_t state = 0;
    RETURN_IF_FAILED(findNextArg(state));
    if (state == 0) {
        return parseFailure(u" populateArgList iPar == 0");
    }
    std::optional<ColumnListReader> columns;
    // The column names are read by a second scanner of their own, so the two lists advance side by
    // side without moving the shared cursor.
    if (statementType_ == OracleStatementKind::Insert && namesColumns) {
        columns.emplace(text());
    }
    while (state != 0) {
        RETURN_IF_FAILED(readArgument(state, columns ? &*columns : nullptr));
    }
    if (statementType_ == OracleStatementKind::Update) {
        return getWhereClause(where);
    }
    return Status::Ok;
}

// Gives the text from WHERE to the end of the statement, the keyword and whatever follows the
// condition included. A statement without one, or of another kind, succeeds with an empty result,
// so callers must look at the clause as well as the status.
Status Or8Parser::getWhereClause(std::optional<std::u16string>& clause) {
    RETURN_IF_FAILED(requireText(u"getWhereClause"));
    clause.reset();
    if (statementType_ != OracleStatementKind::Update && statementType_ != OracleStatementKind::Delete &&
        statementType_ != OracleStatementKind::Select) {
        return Status::Ok;
    }
    // Once found, the place is used again; the edits keep it up to date.
    if (positions_[2] != 0) {
        scanState_ = ParserScanState::AtWhereClause;
        RETURN_IF_FAILED(seek(positions_[2]));
    } else {
        scanState_ = positions_[1] != 0 ? ParserScanState::InArgument : ParserScanState::AtObjectName;
        RETURN_IF_FAILED(seek(positions_[1] != 0 ? positions_[1] : positions_[0]));
        while (!atEnd() && !tokenIsCi(u"WHERE")) {
            next();
        }
    }
    if (atEnd()) {
        return Status::Ok;
    }
    const std::u16string_view rest = text().substr(token_.position);
    if (rest.empty()) {
        return parseFailure(u" getWhereClause pLen <= 0");
    }
    clause = std::u16string(rest);
    scanState_ = ParserScanState::AtWhereClause;
    positions_[2] = token_.position;
    return Status::Ok;
}

// Edits at the current token.

Status Or8Parser::insertNotation(std::u16string_view name, bool quoted) {
    // Writes Oracle's named notation before the argument under the cursor: `:V1` becomes
    // `"Id"=>:V1` with quotes, which preserve the case of the name, and `ID=>:V1` without.
    RETURN_IF_FAILED(requireText(u"insertNotation"));
    std::u16string notation;
    if (quoted) {
        notation += u'"';
    }
    notation += name;
    if (quoted) {
        notation += u'"';
    }
    notation += u"=>";
    return insertBefore(notation);
}

// Puts the cursor on the name of a call. For another kind it reports success with `isCall` false,
// and the callers then leave the text as it is.
Status Or8Parser::seekCallName(std::u16string_view operation, bool& isCall) {
    RETURN_IF_FAILED(requireText(operation));
    isCall = statementType_ == OracleStatementKind::ProcedureCall;
    if (!isCall) {
        return Status::Ok;
    }
    scanState_ = ParserScanState::AtObjectName;
    return seek(positions_[0]);
}

Status Or8Parser::insertAtName(std::u16string_view assignment) {
    bool isCall = false;
    RETURN_IF_FAILED(seekCallName(u"insertReturnValue", isCall));
    return isCall ? insertBefore(assignment) : Status::Ok;
}

Status Or8Parser::insertReturnValue() {
    return insertAtName(returnValueAssignment);
}

Status Or8Parser::insertReturnCursor() {
    return insertAtName(returnCursorAssignment);
}

Status Or8Parser::insertString(std::u16string_view inserted) {
    RETURN_IF_FAILED(requireText(u"insertString"));
    return insertBefore(inserted);
}

// Erases the old name token by token up to the list or the end of the call, then writes the new
// one in its place. The new name is inserted as given, so any quotes it needs must be part of it.
Status Or8Parser::replaceObjectName(std::u16string_view name) {
    bool isCall = false;
    RETURN_IF_FAILED(seekCallName(u"replaceObjectName", isCall));
    if (!isCall) {
        return Status::Ok;
    }
    const std::size_t start = token_.position;
    while (token_.type != TokenType::LeftParen && !atCallEnd()) {
        if (atEnd()) {
            return parseFailure(u" replaceObjectName no token");
        }
        RETURN_IF_FAILED(erase(token_));
        scanner_.setPosition(start);
        next();
    }
    // Blanks that stood between the name's parts and its end go with it.
    const std::size_t blanks = token_.position - start;
    if (blanks > 0) {
        RETURN_IF_FAILED(erase(ZoTokenW(ZoSubStringW(text()).substr(start, blanks), start)));
        scanner_.setPosition(start);
        next();
    }
    RETURN_IF_FAILED(insertBefore(name));
    scanner_.setPosition(start);
    next();
    // The insertion pushed the stored place behind the new name, as it does for anything put
    // before a token. It has to be set back to where the name now begins.
    positions_[0] = start;
    return Status::Ok;
}

bool Or8Parser::matchesAtToken(std::u16string_view prefix) const {
    return text().substr(std::min(token_.position, text().size())).starts_with(prefix);
}

bool Or8Parser::matchesAtTokenCi(std::u16string_view prefix) const {
    return startsWithCi(text().substr(std::min(token_.position, text().size())), prefix);
}

bool Or8Parser::matchesMarker(std::u16string_view marker) const {
    if (token_.type != TokenType::Colon || !matchesAtToken(marker)) {
        return false;
    }
    // ":V1" is not the start of ":V12".
    const std::size_t after = token_.position + marker.size();
    return marker.empty() || !isDigit(marker.back()) || after >= text().size() || !isDigit(text()[after]);
}

// The argument entries.

const OracleArgEntry* Or8Parser::arg(std::size_t number) const {
    // Arguments are numbered from 1, and 0 gives null like any number out of range. That lets
    // `markerEntry` pass on the 0 of an unmapped marker without a test of its own.
    return number >= 1 && number <= args_.size() ? args_[number - 1].get() : nullptr;
}

std::uint16_t Or8Parser::markerArgument(std::size_t number) const {
    return number >= 1 && number <= markerMap_.size() ? markerMap_[number - 1] : 0;
}

const OracleArgEntry* Or8Parser::markerEntry(std::size_t number) const {
    return arg(markerArgument(number));
}

// Every marker starts out unmapped, and mappings made before are lost.
void Or8Parser::resetMarkerMap(std::size_t count) {
    markerMap_.assign(count, 0);
}

Status Or8Parser::setColumnName(std::size_t number, std::u16string_view name) {
    if (number < 1 || number > args_.size()) {
        return parseFailure(u" setColumnName invalid pos");
    }
    OracleArgEntry& entry = *args_[number - 1];
    // A name read from the statement wins. The given one fills in only where the text named none,
    // and the call succeeds either way.
    if (!entry.columnName) {
        entry.columnName = std::u16string(name);
    }
    return Status::Ok;
}

Status Or8Parser::setOracleLob(std::size_t number) {
    if (number < 1 || number > args_.size()) {
        return parseFailure(u" setOracleLob invalid pos");
    }
    args_[number - 1]->isLob = true;
    return Status::Ok;
}

Status Or8Parser::setOracleXML(std::size_t number, std::span<const std::byte> typeId) {
    if (number < 1 || number > args_.size()) {
        return parseFailure(u" setOracleXML invalid pos");
    }
    OracleArgEntry& entry = *args_[number - 1];
    entry.isXml = true;
    entry.xmlTypeId.assign(typeId.begin(), typeId.end());
    return Status::Ok;
}

// Takes the argument's number, while `getArgTypeInfo` takes the marker's: for `VALUES (5, :V1)`
// the type is set with 2 and read with 1. The pointer returned is good until the entries are
// rebuilt; null means that the number was out of range.
OracleArgEntry* Or8Parser::setArgTypeInfo(std::size_t number, const OracleArgTypeInfo& info) {
    if (number < 1 || number > args_.size()) {
        return nullptr;
    }
    OracleArgEntry& entry = *args_[number - 1];
    entry.oracleType = info.oracleType;
    entry.length = info.length;
    entry.scale = info.scale;
    entry.nullable = info.nullable;
    entry.national = info.national;
    return &entry;
}

Status Or8Parser::getArgTypeInfo(std::size_t markerNumber, OracleArgTypeInfo& info) const {
    const OracleArgEntry* entry = markerEntry(markerNumber);
    if (entry == nullptr) {
        return Status::Failed;
    }
    info = {entry->oracleType, entry->length, entry->scale, entry->nullable, entry->national};
    return Status::Ok;
}

bool Or8Parser::isMarkerArg(std::size_t number) const {
    const OracleArgEntry* entry = arg(number);
    return entry != nullptr && entry->isMarker;
}

std::u16string_view Or8Parser::getArgMarker(std::size_t number) const {
    const OracleArgEntry* entry = arg(number);
    return entry != nullptr ? std::u16string_view(entry->marker) : std::u16string_view();
}

std::optional<std::u16string_view> Or8Parser::getArgColumnName(std::size_t number) const {
    const OracleArgEntry* entry = arg(number);
    if (entry == nullptr || !entry->columnName) {
        return std::nullopt;
    }
    return std::u16string_view(*entry->columnName);
}

// Looks up by marker number, though `setOracleXML` marks the entry by argument number. Null covers
// an unmapped marker as well as an argument that isn't XML.
const OracleArgEntry* Or8Parser::getXmlArgInfo(std::size_t markerNumber) const {
    const OracleArgEntry* entry = markerEntry(markerNumber);
    return entry != nullptr && entry->isMarker && entry->isXml ? entry : nullptr;
}

// The comparison is exact, so an unquoted name must be given in upper case. The first match
// counts, and 0 means that no argument has this column.
std::uint16_t Or8Parser::findColumnArg(std::u16string_view name) const {
    for (std::size_t index = 0; index < args_.size(); ++index) {
        if (args_[index]->columnName && *args_[index]->columnName == name) {
            return static_cast<std::uint16_t>(index + 1);
        }
    }
    return 0;
}

// Whole-text edits.

void Or8Parser::stripTrailingSemicolon() {
    // Depends on the kind, so the text must have been classified before.
    if (!dropsTrailingSemicolon(statementType_)) {
        return;
    }
    const std::size_t end = strRightTrim(text());
    if (end > 0 && text()[end - 1] == u';') {
        // Blanks behind the semicolon go with it. The scanner is then given the shortened text
        // again.
        text_.setLength(end - 1);
        scanner_.setScanString(&text_);
    }
}

Status Or8Parser::adjustForUpdateClause(bool dropClause, std::int32_t lockTimeout) {
    RETURN_IF_FAILED(requireText(u"adjustForUpdateClause"));
    // A separate scanner reads the clauses, since this pass needs other settings than the shared
    // one, such as comments skipped. Both possible edits come after the loop, so its offsets still
    // fit the text.
    ZoScannerW clauses{ZoSubStringW(text())};
    clauses.quoteChars = textQuotes;
    clauses.alternativeQuotes = true;
    clauses.skipComments = true;
    std::optional<std::size_t> clauseStart;
    bool saysHowToWait = false;
    int depth = 0;
    std::size_t lastTokenEnd = 0;
    for (ZoTokenW token = clauses.getToken(); token.type != TokenType::End; token = clauses.getToken()) {
        if (token.type == TokenType::LeftParen) {
            ++depth;
        } else if (token.type == TokenType::RightParen) {
            // A surplus closing parenthesis doesn't take the depth below 0, or a FOR UPDATE after
            // it would no longer be seen at depth 0.
            depth -= depth > 0 ? 1 : 0;
        } else if (!clauseStart && depth == 0 && clauses.isEqualCi(token, u"FOR UPDATE")) {
            clauseStart = token.position;
        } else if (clauseStart && depth == 0 &&
                   (clauses.isEqualCi(token, u"NOWAIT") || clauses.isEqualCi(token, u"WAIT") ||
                    clauses.isEqualCi(token, u"SKIP LOCKED"))) {
            saysHowToWait = true;
        }
        // A phrase that matched has widened its token over its words.
        lastTokenEnd = token.endPosition();
    }
    if (!clauseStart) {
        return Status::Ok;
    }
    // Everything from FOR UPDATE on is cut, including a column list or a wait option behind it,
    // along with the blanks before it.
    if (dropClause) {
        text_.setLength(strRightTrim(text().substr(0, *clauseStart)));
        scanner_.setScanString(&text_);
        return Status::Ok;
    }
    // A wait option written in the statement takes precedence over the setting, and a negative
    // timeout means that none is to be added.
    if (saysHowToWait || lockTimeout < 0) {
        return Status::Ok;
    }
    ZoStringW wait;
    // With a timeout of 0, `FOR UPDATE OF SAL` becomes `FOR UPDATE OF SAL NOWAIT`; with 5 it
    // becomes `FOR UPDATE OF SAL WAIT 5`.
    if (lockTimeout == 0) {
        RETURN_IF_FAILED(wait.concat(ZoSubStringW(u" NOWAIT")));
    } else {
        RETURN_IF_FAILED(wait.concat(ZoSubStringW(u" WAIT ")));
        RETURN_IF_FAILED(wait.concatNumber(lockTimeout));
    }
    // Behind the last token, not at the end of the text: a comment that ends the text would take it in.
    RETURN_IF_FAILED(text_.changeChars(lastTokenEnd, 0, wait));
    scanner_.setScanString(&text_);
    return Status::Ok;
}

} // namespace vantorel
