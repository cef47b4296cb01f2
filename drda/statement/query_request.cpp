#include "drda/statement/query_request.h"

#include "drda/statement/parameter_writer.h"
#include "support/text/quoting.h"

#include <cctype>

namespace vantorel {
namespace {

constexpr std::uint32_t earlyLevelBlockSize = 0x7FFF;
constexpr std::uint8_t closeImplicitly = 1;

// The most that long character data holds.
constexpr std::uint64_t longCharacterLimit = 32700;

// A CLOB whose values may be longer than long character data is left as it is: the cast would cut them.
bool isClobColumn(const DrdaDescriptor* column) {
    return column != nullptr && sqldaTypeOf(column->sqlType) == SqldaType::Clob && column->lobLength != 0 &&
           column->lobLength <= longCharacterLimit;
}

bool isSpace(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

bool isWordUnit(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
           unit == u'_' || unit == u'$' || unit == u'#' || unit == u'@' || unit > 0x7F;
}

/// A plain identifier that the server folds to itself: it needs no quotes.
bool isPlainUpperIdentifier(std::u16string_view name) {
    if (name.empty() || !((name[0] >= u'A' && name[0] <= u'Z') || name[0] == u'_')) {
        return false;
    }
    for (const char16_t unit : name) {
        if (!((unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u'_')) {
            return false;
        }
    }
    return true;
}

/// A described column's name as the select list takes it.
std::u16string columnReference(std::u16string_view name) {
    return isPlainUpperIdentifier(name) ? std::u16string(name) : quotedText(name, u'"');
}

/// Walks SQL text token by token: words, quoted names and literals, parenthesised groups, single characters.
class SelectListScanner {
public:
    explicit SelectListScanner(std::u16string_view text) : text_(text) {}

    std::size_t position() const { return at_; }
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) {
            ++at_;
        }
    }
    bool atEnd() {
        skipSpace();
        return at_ >= text_.size();
    }
    char16_t peek() {
        skipSpace();
        return at_ < text_.size() ? text_[at_] : u'\0';
    }
    /// The next word (or quoted name), without moving; empty at anything else.
    std::u16string_view peekWord() {
        skipSpace();
        const std::size_t start = at_;
        std::size_t end = start;
        while (end < text_.size() && isWordUnit(text_[end])) {
            ++end;
        }
        return text_.substr(start, end - start);
    }
    /// One token: a word, a quoted text, a parenthesised group or one character.
    void skipToken() {
        skipSpace();
        if (at_ >= text_.size()) {
            return;
        }
        const char16_t first = text_[at_];
        if (first == u'"' || first == u'\'') {
            ++at_;
            while (at_ < text_.size()) {
                if (text_[at_++] == first) {
                    if (at_ < text_.size() && text_[at_] == first) {
                        ++at_;
                        continue;
                    }
                    break;
                }
            }
        } else if (first == u'(') {
            int depth = 0;
            while (at_ < text_.size()) {
                const char16_t unit = text_[at_];
                if (unit == u'"' || unit == u'\'') {
                    skipToken();
                    continue;
                }
                ++at_;
                depth += unit == u'(' ? 1 : unit == u')' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
        } else if (isWordUnit(first)) {
            while (at_ < text_.size() && isWordUnit(text_[at_])) {
                ++at_;
            }
        } else {
            ++at_;
        }
    }
    /// The column reference that heads an item: a possibly qualified name with a parenthesised group behind it, or
    /// a parenthesised expression. Its start and end.
    std::pair<std::size_t, std::size_t> readReference() {
        skipSpace();
        const std::size_t start = at_;
        skipToken();
        while (at_ < text_.size() && (text_[at_] == u'.' || text_[at_] == u'(')) {
            if (text_[at_] == u'.') {
                ++at_;
            }
            skipToken();
        }
        return {start, at_};
    }
    /// Passes the rest of the item: up to a comma outside parentheses, FROM or the end.
    void skipRestOfItem() {
        while (!atEnd()) {
            if (peek() == u',') {
                return;
            }
            const std::u16string_view word = peekWord();
            if (word.size() == 4 && (word[0] | 0x20) == u'f' && (word[1] | 0x20) == u'r' && (word[2] | 0x20) == u'o' &&
                (word[3] | 0x20) == u'm') {
                return;
            }
            skipToken();
        }
    }

private:
    std::u16string_view text_;
    std::size_t at_ = 0;
};

} // namespace

Status DrdaQueryStatementRequest::executionFacts(bool atomic, DrdaExecutionFacts& facts) {
    const DrdaStatementOwner* const statement = owner();
    const DrdaParameterWriter writer(communication, writeBuffer, readBuffer, descriptors);
    facts = DrdaExecutionFacts{};
    facts.command = DrdaChainCommand::OpenQuery;
    facts.parameters = !descriptors.empty();
    facts.owned = statement != nullptr;
    facts.usesAtomicChains = statement != nullptr && statement->usesAtomicChains();
    facts.serverAtomicChains = communication.profile.atomicChainsByDefault;
    facts.atomicChainOpen = statement != nullptr && statement->atomicChainOpen();
    facts.atomicRequested = atomic;
    facts.extdtaPerRow = facts.parameters ? writer.extdtaCount() : 0;
    facts.largeValues = facts.extdtaPerRow > 0;
    return Status::Ok;
}

Status DrdaQueryStatementRequest::writeExecution(const DrdaExecutionChain& chain, std::uint16_t* correlationId) {
    beginChainIfNew();
    queryDescriptionSeen = false;
    DrdaStatementOwner* const statement = owner();
    DrdaParameterWriter writer(communication, writeBuffer, readBuffer, descriptors);
    if (chain.beginAtomic) {
        RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::RequestWithoutReply, chain.beginAtomicFlags(),
                                                    chain.beginAtomicCorrelationId()));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::BGNATMCHN, {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        statement->setAtomicChainOpen(true);
    }
    if (correlationId != nullptr) {
        *correlationId = chain.commandCorrelationId();
    }
    RETURN_IF_FAILED(writeBuffer.beginDssWithId(DssType::Request, chain.commandFlags(), chain.commandCorrelationId()));
    const auto command = writeBuffer.beginObject(CodePoint::OPNQRY);
    RETURN_IF_FAILED(writePkgNamCsn(package));
    const auto block = writeBuffer.beginObject(CodePoint::QRYBLKSZ);
    const bool currentLevel = communication.sqlamLevel >= 7;
    RETURN_IF_FAILED(writeBuffer.writeInt(currentLevel ? communication.queryBlockSize : earlyLevelBlockSize));
    RETURN_IF_FAILED(writeBuffer.endObject(block));
    if (currentLevel) {
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::QRYCLSIMP, bytesOf(&closeImplicitly, 1)));
    }
    RETURN_IF_FAILED(writeBuffer.endObject(command));
    RETURN_IF_FAILED(writeBuffer.endDss());
    if (chain.parameters) {
        RETURN_IF_FAILED(writer.writeSqldta(chain));
    }
    if (chain.endAtomic) {
        RETURN_IF_FAILED(
            writeBuffer.beginDssWithId(DssType::Request, chain.endAtomicFlags(), chain.endAtomicCorrelationId()));
        RETURN_IF_FAILED(writeBuffer.writeObject(CodePoint::ENDATMCHN, {}));
        RETURN_IF_FAILED(writeBuffer.endDss());
        statement->setAtomicChainOpen(false);
    }
    return writeBuffer.hasFailed() ? Status::Failed : Status::Ok;
}

Status DrdaQueryStatementRequest::dispatchReplyObject(const DrdaObjectHeader& header) {
    switch (static_cast<CodePoint>(header.codePoint)) {
    case CodePoint::SQLCARD:
        return readQuerySqlcard(header);
    case CodePoint::SQLDARD:
        return readQuerySqldard(header);
    default:
        return DrdaStatementRequest::dispatchReplyObject(header);
    }
}

Status DrdaQueryStatementRequest::readQuerySqlcard(const DrdaObjectHeader& header) {
    bool endOfData = false;
    RETURN_IF_FAILED(readSqlcard(&errorSeen, &endOfData, sqlcardScope(header)));
    answerBatchElement(DrdaBatchReply::Sqlca, header);
    DrdaResultSetRequest* const resultSet = targetResultSet();
    return resultSet != nullptr
               ? resultSet->stepSqlcard(endOfData, endOfData && communication.profile.closesQueryWithEndOfQuery())
               : Status::Ok;
}

Status DrdaQueryStatementRequest::readQuerySqldard(const DrdaObjectHeader& header) {
    const DrdaBatchElement* const element = batchElement();
    DrdaStatementRequest& target = targetRequest();
    // The prepare's and the execution's descriptions are of the query's columns, which its result set takes below.
    if (element != nullptr && element->request != nullptr &&
        answerBatchElement(DrdaBatchReply::Sqlda, header).answers(DrdaBatchProgress::AwaitingDescribe)) {
        RETURN_IF_FAILED(readDescription(header, target.descriptors, true));
        inputDescribeCorrelationId = -1;
        return Status::Ok;
    }
    if (inputDescribeCorrelationId == header.correlationId) {
        return readDescription(header, descriptors, true);
    }
    // The description of the query's columns: its result set, unless that one's query was opened and has ended.
    DrdaResultSetRequest* resultSet = target.currentResultSet;
    if (resultSet == nullptr || !resultSet->takesDescription()) {
        RETURN_IF_FAILED(target.addResultSet(DrdaResultSetRequest::Kind::Query, resultSet, *this));
        resultSet->package = target.package;
        target.currentResultSet = resultSet;
    }
    resultSet->dropColumns();
    RETURN_IF_FAILED(readDescription(header, resultSet->columns, false));
    resultSet->columnsReplaced();
    return Status::Ok;
}

Status DrdaQueryStatementRequest::rewriteLobSelectList(std::u16string& text) const {
    const DrdaResultSetRequest* const resultSet = currentResultSet;
    if (resultSet == nullptr) {
        return Status::Ok;
    }
    const bool midra = communication.profile.isMidra();
    const std::u16string_view castOpen = midra ? u"VARCHAR(" : u"CAST(";
    const std::u16string_view castClose = midra ? u") " : u" AS LONG VARCHAR) ";
    return catchOutOfMemory([&] {
        SelectListScanner scanner(text);
        scanner.skipToken(); // SELECT
        if (scanner.atEnd()) {
            return;
        }
        std::u16string rewritten;
        if (scanner.peek() == u'*') {
            const std::size_t star = scanner.position();
            bool wrapped = false;
            for (std::size_t index = 0; index < resultSet->columns.size(); ++index) {
                wrapped = wrapped || isClobColumn(resultSet->columns[index]);
            }
            if (!wrapped) {
                return;
            }
            for (std::size_t index = 0; index < resultSet->columns.size(); ++index) {
                const DrdaDescriptor* column = resultSet->columns[index];
                const std::u16string name = columnReference(column != nullptr ? column->name : u"");
                rewritten += index == 0 ? u" " : u",";
                if (isClobColumn(column)) {
                    rewritten.append(castOpen).append(name).append(castClose);
                } else {
                    rewritten += name;
                }
            }
            text.replace(star, 1, rewritten);
            return;
        }
        // Each item in turn; a CLOB column's reference is wrapped where it stands.
        struct Wrap {
            std::size_t start;
            std::size_t end;
        };
        std::vector<Wrap> wraps;
        for (std::size_t index = 0; index < resultSet->columns.size() && !scanner.atEnd(); ++index) {
            const auto [start, end] = scanner.readReference();
            scanner.skipRestOfItem();
            if (isClobColumn(resultSet->columns[index])) {
                wraps.push_back({start, end});
            }
            if (scanner.peek() != u',') {
                break;
            }
            scanner.skipToken();
        }
        for (auto wrap = wraps.rbegin(); wrap != wraps.rend(); ++wrap) {
            text.insert(wrap->end, castClose);
            text.insert(wrap->start, castOpen);
        }
    });
}

} // namespace vantorel
