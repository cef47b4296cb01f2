// Preparing: the final text that the server sees, the split of a text that holds several statements, calls, the
// parameters that CAST types, and the package each request runs in. Nothing is sent here; the prepare goes out in
// the chain of the first execution or description.

#include "drda/connection/connection.h"
#include "drda/query/messages.h"
#include "drda/query/statement.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The longest text that a server of SQLAM level 6 or below takes, and that any other takes.
constexpr std::size_t shortTextLimit = 32765;
// Both limits are compared with a count of char16_t units, so a character stored as a surrogate
// pair counts twice.
constexpr std::size_t longTextLimit = 2097152;
constexpr std::uint16_t lastShortTextSqlam = 6;
// From this level on, prepareSingle treats an XQuery text as a query and decideBatch does not
// split it. Below it, the text runs through execute_.
constexpr std::uint16_t firstXQuerySqlam = 8;
/// The reply mode of the requests of a batch, whose replies follow one another in one chain.
constexpr std::uint32_t batchReplyMode = 2;
/// The reply processing stops behind each query block.
constexpr std::uint32_t rowsMode = 1;

// The word must be given in upper case, since only the letters of the text are folded: "  merge
// into" matches u"MERGE". A text of blanks alone returns before the subtraction, which would wrap
// around with npos.
bool startsWithWord(std::u16string_view text, std::u16string_view word) {
    const std::size_t start = text.find_first_not_of(u" \t\r\n");
    if (start == std::u16string_view::npos || text.size() - start < word.size()) {
        return false;
    }
    return std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                      [](char16_t a, char16_t b) { return (a >= u'a' && a <= u'z' ? a - 32 : a) == b; });
}

bool hasControlCharacters(std::u16string_view text) {
    return text.find_first_of(u"\t\n") != std::u16string_view::npos;
}

bool changesRows(StatementType type) {
    return type == StatementType::Insert || type == StatementType::Update || type == StatementType::Delete;
}

} // namespace

// A text exactly at the limit passes: at level 6, 32765 units are taken and 32766 are refused,
// while level 7 takes both. prepareBatch sets atLowLevelOnly for its single statements, because
// prepareSingle has already measured the whole text before the split.
Status NRQStatement::checkTextLength(std::size_t length, bool atLowLevelOnly) const {
    const bool lowLevel = session().sqlamLevel <= lastShortTextSqlam;
    if (atLowLevelOnly && !lowLevel) {
        return Status::Ok;
    }
    const std::size_t limit = lowLevel ? shortTextLimit : longTextLimit;
    if (length > limit) {
        return fail(NrqQueryMessage::StatementTooLong, static_cast<std::int64_t>(length));
    }
    return Status::Ok;
}

void NRQStatement::setPackageLetter(DrdaStatementRequest& request, NrqPackageLetter letter) {
    const auto suffix = static_cast<char16_t>(letter);
    // A section goes with the package it was taken under, so a new suffix sets it back to 0 unless
    // it is fixed. Setting the letter that is already there leaves the section alone.
    if (request.package.suffix() != suffix) {
        request.package.setSuffix(suffix);
        if (!request.package.fixedSection) {
            request.package.section = 0;
        }
    }
}

Status NRQStatement::setStatementText(std::u16string_view text) {
    // Copy and rewrite both allocate; running out of memory comes back as Failed instead of
    // leaving as an exception.
    return catchOutOfMemory(Status::Failed, [&] {
        text_.assign(text);
        // The query flag must be settled before this method is called, since only a query has its
        // LIMIT clause rewritten.
        if (preparedForm_.isQuery) {
            rewriteLimitClause(text_);
        }
        return Status::Ok;
    });
}

bool NRQStatement::decideBatch(const BaseSqlStringW& text, std::u16string_view own) const {
    // With noScan the analysis has no say: the connection's batch support and a separator in the
    // text decide. Otherwise the analysis and the separator must both point to several statements.
    bool several = options.noScan ? connection_.nrq.batchSupport && hasStatementSeparator(own)
                                  : text.analysis.hasSeveralStatements && hasStatementSeparator(own);
    const StatementType type = prepared.type;
    // A semicolon in an XQuery text can end a declaration of its prolog, so it does not separate
    // statements.
    if (type == StatementType::XQuery && session().sqlamLevel >= firstXQuerySqlam) {
        several = false;
    }
    // The body of a routine or trigger has semicolons of its own, so a CREATE is split only for
    // the kinds of object that have no such body.
    if (type == StatementType::Create && prepared.objectKind != SqlObjectKind::Table &&
        prepared.objectKind != SqlObjectKind::Index && prepared.objectKind != SqlObjectKind::View &&
        prepared.objectKind != SqlObjectKind::Synonym) {
        several = false;
    }
    return several;
}

Status NRQStatement::prepareStatement(BaseSqlStringW& text) {
    if (preparedForm_.described) {
        // The reset can commit an open unit of work, and a failed commit ends the prepare here
        // with the former statement still in place.
        RETURN_IF_FAILED(resetStatement(StatementEnd::Reuse));
    }
    // The names of an earlier statement's FROM clause never describe this one's columns.
    fromNames_.reset();
    // prepareSingle only raises this flag, and the reset above is skipped for a statement that was
    // not described, so an earlier call would otherwise still count as one.
    execute_.isCall = false;
    std::u16string own;
    RETURN_IF_FAILED(prepareSingle(text, own));
    return Status::Ok;
}

// Builds in own the text that the server gets, step by step, and then takes one of three ways: a
// batch, a call, or a single statement for query_ or execute_. The steps depend on their order,
// since each one works on the result of the one before.
Status NRQStatement::prepareSingle(BaseSqlStringW& text, std::u16string& own) {
    const ServerProfile& profile = session().profile;
    const bool hostraFrom9 = profile.isHostra() && profile.version >= 9;
    RETURN_IF_FAILED(catchOutOfMemory(Status::Failed, [&] {
        own.assign(text.view());
        return Status::Ok;
    }));
    // Only a Linux, UNIX or Windows server of level 135 has control characters stripped, so the Hostra servers'
    // unconditional strip never comes into play.
    if (connection_.luwLevel135 && hasControlCharacters(own)) {
        RETURN_IF_FAILED(stripControlCharacters(own));
    }
    RETURN_IF_FAILED(checkTextLength(own.size(), false));
    // The translation works in place through a span over own, so it cannot change the length that
    // was just checked.
    RETURN_IF_FAILED(connection_.translateToDriverW(std::span<char16_t>(own.data(), own.size())));
    prepared.type = text.getStatementType();
    // Only the length of the trimmed view is used. That works because the trimming takes
    // characters from the end alone.
    own.resize(trimStatementEnd(own).size());
    // The markers' places are those of the text as it is sent.
    if (own != text.view()) {
        RETURN_IF_FAILED(text.assign(own));
        RETURN_IF_FAILED(text.scanClauses({.markers = true}));
    }

    preparedForm_.isBatch = decideBatch(text, own);
    if (preparedForm_.isBatch) {
        // A batch has no type of its own; prepareBatch finds the type of each statement. This way
        // returns without setting text_, as each node holds its own text.
        prepared.type = StatementType::Other;
        RETURN_IF_FAILED(splitIntoBatch(own));
        RETURN_IF_FAILED(prepareCastParameters(own, text.analysis.markerPositions));
        return prepareBatch();
    }

    const NrqSettings& settings = connection_.nrq;
    if (settings.addToCreateTableSet && prepared.type == StatementType::Create &&
        prepared.objectKind == SqlObjectKind::Table) {
        // The addition must be in place before setStatementText copies own, or text_ would lack
        // it.
        RETURN_IF_FAILED(appendCreateTableString(own, settings.addToCreateTable));
    }
    // Settled before the next steps because executeImmediate excludes queries and setStatementText
    // reads the flag.
    preparedForm_.isQuery = prepared.type == StatementType::Select ||
                            (prepared.type == StatementType::XQuery && session().sqlamLevel >= firstXQuerySqlam);
    // Skipping the separate prepare is kept for row changes run through SQLExecDirect, on servers
    // that are neither Hostra nor of level 135. An INSERT given to SQLPrepare does not qualify.
    // MERGE is found by its first word, since changesRows knows only INSERT, UPDATE and DELETE.
    preparedForm_.executeImmediate = !preparedForm_.isQuery && !hostraFrom9 &&
                                     runningFunction() == SQL_API_SQLEXECDIRECT &&
                                     (changesRows(prepared.type) || startsWithWord(own, u"MERGE")) &&
                                     !profile.isHostra() && !connection_.luwLevel135;
    RETURN_IF_FAILED(setStatementText(own));
    // The names are read from text_, so this has to follow setStatementText.
    if (hostraFrom9 && preparedForm_.isQuery && settings.parseTableAndSchema) {
        readFromNames();
    }
    if (isCallStatementText(text_)) {
        execute_.isCall = true;
        // The flag can only be gained here: a value that was already true stays, whatever the
        // server.
        prepared.keepsText = prepared.keepsText || hostraFrom9;
    }
    RETURN_IF_FAILED(prepareCastParameters(text_, text.analysis.markerPositions));
    // A call leaves before the letters below are set, because prepareCall chooses the letter of
    // execute_ itself.
    if (execute_.isCall) {
        return prepareCall();
    }
    // The hold setting reaches only the query's package here. In a batch it decides the letter of
    // each node, query or not.
    setPackageLetter(query_, settings.withHold ? NrqPackageLetter::Held : NrqPackageLetter::Plain);
    setPackageLetter(execute_, NrqPackageLetter::Plain);
    return Status::Ok;
}

void NRQStatement::readFromNames() {
    FromClauseNames names = fromClauseNames(text_.empty() ? std::u16string_view{} : std::u16string_view(text_), u'"');
    // Without a table name nothing is stored, and fromNames_ stays empty as prepareStatement left
    // it.
    if (!names.table.empty()) {
        fromNames_ = std::move(names);
    }
}

Status NRQStatement::prepareCastParameters(std::u16string_view own, std::span<const std::size_t> markers) {
    // Cleared even when no scan follows, so that castParameter answers null for each number of a
    // statement without typed markers.
    castParameters_.clear();
    preparedForm_.hasCast = connection_.nrq.scanForCastParameters && hasCastParameterMarker(own);
    return preparedForm_.hasCast ? describeCastParameters(own, markers, castParameters_) : Status::Ok;
}

// A server that prepares calls gets the call as an ordinary statement under the plain letter. For
// the others the call has a package letter of its own, and the procedure's name has to be taken
// out of the text.
Status NRQStatement::prepareCall() {
    const ServerProfile& profile = session().profile;
    if (profile.preparedCall) {
        setPackageLetter(execute_, NrqPackageLetter::Plain);
        return Status::Ok;
    }
    setPackageLetter(execute_, NrqPackageLetter::Call);
    const NrqSettings& settings = connection_.nrq;
    const ProcedureNaming naming{profile.isMidra(), settings.alternateId, connection_.communication.collection};
    RETURN_IF_FAILED(extractProcedureName(text_, naming, execute_.procedureName));
    prepared.hasCallLiterals = vantorel::hasLiteralCallArguments(text_, profile.isHostra() && profile.version >= 9);
    return Status::Ok;
}

Status NRQStatement::splitIntoBatch(std::u16string_view own) {
    batch_.clear();
    // Only a first value: prepareBatch withdraws it as soon as one statement turns out to be a
    // query.
    batch_.atomic = connection_.nrq.atomicParameterArrays && session().profile.atomicArrays;
    query_.requestMode = execute_.requestMode = batchReplyMode;
    std::vector<NrqBatchStatement> statements;
    RETURN_IF_FAILED(catchOutOfMemory(Status::Failed, [&] {
        statements = splitBatch(own);
        // The marker range is what parameterRequest searches later. If the second statement holds
        // markers 3 to 5, marker 4 leads to its node with index 1.
        for (NrqBatchStatement& statement : statements) {
            NrqBatchNode& node = batch_.append(&connection_);
            node.text = std::move(statement.text);
            node.firstMarker = statement.firstMarker;
            node.lastMarker = statement.lastMarker;
        }
        return Status::Ok;
    }));
    return Status::Ok;
}

// Completes the nodes that splitIntoBatch made, from the first to the last. A failure leaves the
// later nodes without a request, which is why other loops over the batch test the pointer.
Status NRQStatement::prepareBatch() {
    const NrqSettings& settings = connection_.nrq;
    DrdaCommunication& communication = connection_.communication;
    for (std::size_t index = 0; index < batch_.size(); ++index) {
        NrqBatchNode& node = batch_.node(index);
        RETURN_IF_FAILED(checkTextLength(node.text.size(), true));
        // One call is enough to refuse the whole batch, at a point where none of its statements
        // has been sent.
        if (isCallStatementText(node.text)) {
            return fail(NrqQueryMessage::CallInBatch);
        }
        BaseSqlStringW statement;
        RETURN_IF_FAILED(statement.assign(node.text));
        const StatementType type = statement.getStatementType();
        if (settings.addToCreateTableSet && type == StatementType::Create &&
            statement.analysis.objectKind == SqlObjectKind::Table) {
            RETURN_IF_FAILED(appendCreateTableString(node.text, settings.addToCreateTable));
        }
        node.isQuery = type == StatementType::Select;
        node.affectsRows = node.isQuery || changesRows(type);
        node.hasCast = settings.scanForCastParameters && hasCastParameterMarker(node.text);
        // The flag set above fixes the class of the request. All nodes share the statement's
        // reader and writer, so their replies are read one after another from the same buffer.
        RETURN_IF_FAILED(catchOutOfMemory(Status::Failed, [&] {
            if (node.isQuery) {
                node.request = std::make_unique<DrdaQueryStatementRequest>(communication, &reader_, &writer_);
            } else {
                node.request = std::make_unique<DrdaExecuteStatementRequest>(communication, &reader_, &writer_);
            }
            return Status::Ok;
        }));
        // A single query makes the whole batch non-atomic, and no later node turns that back.
        if (node.isQuery) {
            batch_.hasQuery = true;
            batch_.atomic = false;
        }
        DrdaStatementRequest& request = *node.request;
        request.requestMode = batchReplyMode;
        request.setOwner(&engineOwner_);
        request.package.setNames(communication.databaseName, communication.packageCollection,
                                 communication.packageName);
        setPackageLetter(request, settings.withHold ? NrqPackageLetter::Held : NrqPackageLetter::Plain);
        node.element.errors = &node.diagnostics;
        node.element.request = &request;
        // The links point into the nodes themselves, so they hold only while the nodes stay where
        // they are. Three statements give 0 to 1, 1 to 2, and null behind 2.
        node.element.next = index + 1 < batch_.size() ? &batch_.node(index + 1).element : nullptr;
    }
    return Status::Ok;
}

// The answer also steers the engine: with SetBySet, parameterSetSize reports one row for each
// execution, whatever the array size.
ParamArrayMode NRQStatement::getParamArrayMode() {
    if (preparedForm_.isQuery || preparedForm_.isBatch || execute_.isCall) {
        return ParamArrayMode::SetBySet;
    }
    const SQLUSMALLINT count = getParamCount();
    // One long parameter is enough to send the sets singly; a statement without parameters falls
    // through to Collected.
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        const SQLSMALLINT type = getParamRecord(number).type;
        if (type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY) {
            return ParamArrayMode::SetBySet;
        }
    }
    return ParamArrayMode::Collected;
}

Status NRQStatement::castLobColumns(bool openInReply, bool& changed) {
    changed = false;
    std::u16string rewritten = text_;
    RETURN_IF_FAILED(query_.rewriteLobSelectList(rewritten));
    // An unchanged text means that no column needed a cast. The prepare already sent stays good,
    // and nothing is closed or emptied.
    if (rewritten == text_) {
        return Status::Ok;
    }
    if (openInReply) {
        // The open went out behind the prepare, and its reading stopped at the description: the rest of its answer
        // is read up to the first query block, so that the reset knows the query open and closes it.
        query_.requestMode = rowsMode;
        RETURN_IF_FAILED(query_.processReply());
    }
    RETURN_IF_FAILED(setStatementText(rewritten));
    // The reset closes the query that the server still holds open, whose section would refuse the new open, and
    // keeps the parameters' descriptors. Then the open's reply is done with.
    query_.reset();
    reader_.clear();
    emptyWriter();
    // Set only after the steps that can fail, so a caller that gets Failed finds it false.
    changed = true;
    return Status::Ok;
}

} // namespace vantorel
