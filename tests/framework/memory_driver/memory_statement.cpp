/*
 * Runs statements of the in-memory driver against the shared tables, and answers commands such as
 * LOG, SET or WAIT itself. Preparing stores the text, parameters gather in sets_ as UTF-16 text or
 * plain bytes, and execution passes both to runMemorySql. The first result becomes current_ and
 * further ones wait in later_; fetching moves row_, and column reads convert values of that row.
 * Switches in the connection's session change single steps, and its log records calls for a test
 * to read back with LOG.
 */
#include "tests/framework/memory_driver/memory_statement.h"

#include "framework/convert/c_to_sql.h"
#include "framework/convert/data_types.h"
#include "framework/params/literal_substitution.h"
#include "support/codepage/code_pages.h"
#include "support/parse/scanner.h"
#include "support/stream/binary_converters.h"
#include "support/stream/char_converters.h"
#include "support/stream/memory_stream.h"
#include "support/text/compare.h"
#include "support/text/decimal.h"
#include "tests/framework/memory_driver/memory_catalog.h"
#include "tests/framework/memory_driver/memory_connection.h"

#include <algorithm>
#include <cstring>

namespace vantorel::test {
namespace {

// Ties a name to a pointer to a member, so that setSwitch can set a driver property from text.
struct Switch {
    std::u16string_view name;
    bool DriverProperties::*property;
};

constexpr Switch switches[] = {
    {u"acceptsDefaultParams", &DriverProperties::acceptsDefaultParams},
    {u"acceptsReturnValueParam", &DriverProperties::acceptsReturnValueParam},
    {u"countsResultRows", &DriverProperties::countsResultRows},
    {u"supportsPositionedDelete", &DriverProperties::supportsPositionedDelete},
    {u"keepsDataAtExecLength", &DriverProperties::keepsDataAtExecLength},
    {u"rewritesLongNumericLiterals", &DriverProperties::rewritesLongNumericLiterals},
    {u"skipsLiteralLengthCheck", &DriverProperties::skipsLiteralLengthCheck},
    {u"streamsAllColumns", &DriverProperties::streamsAllColumns},
    {u"streamsLongColumns", &DriverProperties::streamsLongColumns},
    {u"supportsForUpdate", &DriverProperties::supportsForUpdate},
    {u"supportsOutputParams", &DriverProperties::supportsOutputParams},
    {u"takesCharacterDataInPieces", &DriverProperties::takesCharacterDataInPieces},
    {u"takesLongDataInPieces", &DriverProperties::takesLongDataInPieces},
    {u"unlimitedLongDataLength", &DriverProperties::unlimitedLongDataLength},
};

constexpr std::pair<std::u16string_view, bool MemorySession::*> sessionSwitches[] = {
    {u"commitDeletes", &MemorySession::commitDeletes},
    {u"dropsEndOfStreams", &MemorySession::dropsEndOfStreams},
    {u"readsColumnsInOrder", &MemorySession::readsColumnsInOrder},
    {u"executesAgain", &MemorySession::executesAgain},
    {u"refusesForUpdate", &MemorySession::refusesForUpdate},
    {u"rowCountFails", &MemorySession::rowCountFails},
    {u"rowCountUnknown", &MemorySession::rowCountUnknown},
    {u"sendsCallLiterals", &MemorySession::sendsCallLiterals},
};

/// Writes only a switch that is on, so that statements may run at the same time.
bool takeSwitch(bool& on) {
    // Fires once: the switch is off afterwards, and the next call takes the usual path.
    return on && std::exchange(on, false);
}

bool isCallText(std::u16string_view sql) {
    const ZoTokenW word = ZoScannerW(sql).getToken();
    return word == u"CALL" || word == u"KIND7";
}

std::u16string decimal(std::int64_t number) {
    return std::u16string(DecimalTextW(number).view());
}

// Tries the catalog's names first, then the session's flags, the names with handling of their own,
// and last the driver properties. A name that none of them knows is an error, so a misspelt switch
// does not pass unnoticed.
Status setSwitch(BaseConnection& connection, MemorySession& session, std::u16string_view name, int value) {
    if (setCatalogSwitch(connection, name, value != 0)) {
        return Status::Ok;
    }
    for (const auto& [known, flag] : sessionSwitches) {
        if (name == known) {
            session.*flag = value != 0;
            return Status::Ok;
        }
    }
    if (name == u"needsLongDataLength") {
        connection.session.needsLongDataLength = value != 0;
    } else if (name == u"deletedRow") {
        session.deletedRow = value;
    } else if (name == u"countsStaticRows") {
        // The value is not looked at: naming the switch adds the feature, even with 0.
        connection.session.cursors.staticCursor.add(CursorFeature::RowCount);
    } else if (name == u"nativeRowChanges") {
        using enum CursorFeature;
        // Empties the keyset features and binds to that same member, so just the five added below
        // remain, whatever the value.
        CursorFeatures& features = connection.session.cursors.keysetDriven = {};
        for (const CursorFeature feature : {Update, Delete, Add, Position, LockNoChange}) {
            features.add(feature);
        }
    } else if (name == u"arrayMode") {
        session.arrayMode = static_cast<ParamArrayMode>(value);
    } else if (name == u"describesAtPrepare") {
        session.describesAtPrepare = value != 0;
    } else if (name == u"callsUntilLinkLoss") {
        session.callsUntilLinkLoss = value;
    } else if (const auto* found = std::ranges::find(switches, name, &Switch::name); found != std::end(switches)) {
        connection.driver.*found->property = value != 0;
    } else {
        return fail(Error::SyntaxOrAccessViolation);
    }
    return Status::Ok;
}

// Gives one row for each line in a single column. An empty log thus becomes a result set without
// rows, not a missing one.
MemoryResult textResult(const std::vector<std::u16string>& lines) {
    MemoryResult result{.table = {.columns = {{u"text", SQL_WVARCHAR, 4000}}}};
    for (const std::u16string& line : lines) {
        result.table.rows.push_back({memoryText(line)});
    }
    return result;
}

std::u16string_view firstWord(std::u16string_view sql) {
    return ZoScannerW(sql).getToken().view();
}

// Texts that runCommand answers without runMemorySql. Preparing and executing them leaves no
// "prepare" or "execute" line in the log, and they skip the link check there and in fetchRow, so
// the log can still be read after the link is lost.
bool isCommandText(std::u16string_view sql) {
    const std::u16string_view word = firstWord(sql);
    return word == u"LOG" || word == u"SET" || word == u"WAIT" || word == u"ECHO" || word == u"QUOTE";
}

std::u16string textOf(const MemoryValue& value) {
    if (!value) {
        return u"<null>";
    }
    // The value must be UTF-16 with an even number of bytes, because memcpy copies all of them
    // into half as many characters: 6 bytes fill 3.
    std::u16string text(value->size() / sizeof(char16_t), u' ');
    std::memcpy(text.data(), value->data(), value->size());
    return text;
}

ByteView bytesIn(const std::string& value) {
    return bytesOf(value.data(), value.size());
}

} // namespace

void MemorySession::note(std::u16string line) {
    const std::lock_guard guard(mutex_);
    log_.push_back(std::move(line));
}

std::vector<std::u16string> MemorySession::takeLog() {
    // Reading and emptying happen under one lock, so a line noted meanwhile by another statement
    // is kept for the next LOG.
    const std::lock_guard guard(mutex_);
    return std::exchange(log_, {});
}

Status setMemorySwitches(MemoryConnection& connection, std::u16string_view pairs) {
    ZoScannerW scanner(pairs);
    // Reads names and numbers in turn, so "rowCountFails 1 deletedRow 2" sets two switches. Each
    // name needs a number behind it, which stoi parses. An unknown name ends the loop, and the
    // pairs before it stay set.
    for (ZoTokenW name = scanner.getToken(); name.type != TokenType::End; name = scanner.getToken()) {
        const ZoTokenW value = scanner.getToken();
        const int number = std::stoi(std::string(value.begin(), value.end()));
        RETURN_IF_FAILED(setSwitch(connection, connection.memorySession, name, number));
    }
    return Status::Ok;
}

MemoryConnection& MemoryStatement::memoryConnection() const {
    // The cast relies on a MemoryStatement being created only on a MemoryConnection.
    return static_cast<MemoryConnection&>(connection());
}

MemorySession& MemoryStatement::session() const {
    return memoryConnection().memorySession;
}

Status MemoryStatement::note(std::u16string line) const {
    session().note(std::move(line));
    return Status::Ok;
}

// With asynchronous execution on, calls alternate: the first suspends and returns true, and its
// repetition resumes, returns false and does the work. Callers must ask before they change
// anything, or the repeated call would do it twice.
bool MemoryStatement::suspendsNow() {
    if (resume.isSuspended()) {
        resume.resume();
    } else if (options.asyncEnable) {
        resume.suspend();
    }
    return resume.isSuspended();
}

Status MemoryStatement::checkLink() {
    std::optional<int>& calls = session().callsUntilLinkLoss;
    // The old count is compared, then lowered: with 2, two calls pass, and the third finds 0 and
    // marks the connection dead. Without a count the link is not cut here.
    if (calls && (*calls)-- <= 0) {
        connection().markDead();
    }
    return memoryConnection().checkServer();
}

Status MemoryStatement::prepareStatement(BaseSqlStringW& text) {
    if (suspendsNow()) {
        return Status::Ok;
    }
    sql_ = text.str();
    if (isCommandText(sql_)) {
        return Status::Ok;
    }
    session().note(u"prepare " + sql_);
    // The text is in the log by now, so a test can see the refused attempt as well as the one that
    // follows.
    if (session().refusesForUpdate && sql_.ends_with(u"FOR UPDATE")) {
        return fail(Error::SyntaxOrAccessViolation);
    }
    if (session().sendsCallLiterals && isCallText(sql_)) {
        describeCallArguments();
    }
    return session().describesAtPrepare ? describeResultSet() : Status::Ok;
}

Status MemoryStatement::describeResultSet() {
    // With describesAtPrepare, prepareStatement calls this right after its own suspension has
    // ended; asking again would suspend a second time in the same call.
    if (!session().describesAtPrepare && suspendsNow()) {
        return Status::Ok;
    }
    std::vector<MemoryResult> results;
    // Text that is not a SELECT leaves results empty and is described as having no columns. Of
    // several joined statements, only the first result is described.
    if (strEqualCi(firstWord(sql_), u"SELECT")) {
        RETURN_IF_FAILED(runMemorySql(sql_, {}, MemoryRun::Describe, results));
    }
    describe(results.empty() ? MemoryTable() : results.front().table);
    return Status::Ok;
}

void MemoryStatement::describe(const MemoryTable& table) {
    forgetResultDescription();
    for (const MemoryColumn& column : table.columns) {
        // Descriptor records count from 1 in ODBC, so the count is raised before the record is
        // filled.
        ird().setDescCount(++result.columnCount);
        BaseIRDRecord& record = ird().record(result.columnCount);
        record.setType(column.type);
        record.name = column.name;
        record.length = record.octetLength = column.size;
        // Long types report 0, because their size of 0x3FFFFFFF does not fit an SQLSMALLINT.
        record.precision = static_cast<SQLSMALLINT>(isLongType(column.type) ? 0 : column.size);
        record.scale = column.scale;
        record.nullable = SQL_NULLABLE;
        record.codePage = codePageUtf16Le;
        record.searchable = SQL_PRED_BASIC;
        record.updatable = SQL_ATTR_WRITE;
        record.usableAsKey = column.isKey;
        record.flags.autoUnique = column.isAuto;
    }
    result.described = true;
}

void MemoryStatement::serve(MemoryResult served) {
    current_ = std::move(served);
    // Zero stands for the position before the first row, since row_ counts from 1.
    row_ = 0;
    describe(current_.table);
}

Status MemoryStatement::setParamSetCount(std::size_t count) {
    session().note(u"sets " + decimal(static_cast<std::int64_t>(count)));
    return Status::Ok;
}

// Stores one value of one parameter set in the form that runMemorySql compares and keeps: bytes
// for a binary parameter, UTF-16 text for any other, numbers included.
Status MemoryStatement::takeValue(std::size_t set, SQLUSMALLINT number, const void* data, SQLLEN length) {
    MemoryRow& values = sets_[set];
    // The row grows to the highest number sent, so parameters may arrive in any order: if 3 comes
    // first, 1 and 2 are NULL until they follow.
    values.resize(std::max<std::size_t>(values.size(), number));
    // Cleared first, so that a failed conversion leaves NULL and not a value sent earlier.
    values[number - 1].reset();
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM || data == nullptr) {
        // A null pointer with length 0 means an empty string; with another length, or for a
        // default parameter, the value is NULL.
        values[number - 1] = length == 0 ? MemoryValue("") : std::nullopt;
        return Status::Ok;
    }
    const BaseIPDRecord& parameter = getParamRecord(number);
    const ByteView given = bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
    const bool isBinary = isBinaryType(parameter.type);
    const SqlDescription column{.sqlType = static_cast<SQLSMALLINT>(isBinary ? SQL_LONGVARBINARY : SQL_WLONGVARCHAR)};

    // The fixed part covers short inputs that grow a lot as text: a 4-byte integer may need 11
    // characters, or 22 bytes, where the factor alone gives 16. The string is cut to the converted
    // size afterwards.
    std::string converted(4 * given.size() + 200, '\0');
    const ByteSpan room = writableBytesOf(converted.data(), converted.size());
    std::size_t size = 0;
    RETURN_IF_FAILED(convertCToSql(conversionContext(), parameter.getBoundCType(), column, given,
                                   isBinary ? ValueTarget::binary(room) : ValueTarget::text(room, codePageUtf16Le),
                                   size));
    converted.resize(size);
    values[number - 1] = std::move(converted);
    return Status::Ok;
}

Status MemoryStatement::takeBoundArray(SQLUSMALLINT number) {
    const BaseAXDRecord& binding = apd().record(number);
    for (std::size_t set = 0; set < apd().arraySize; ++set) {
        // An ignored set gets no entry in sets_, and the others keep their numbers: if 1 of the
        // sets 0 to 2 is ignored, 0 and 2 remain for executeSets.
        if (apd().arrayStatusPtr != nullptr && apd().arrayStatusPtr[set] == SQL_PARAM_IGNORE) {
            continue;
        }
        const BoundElement element = binding.element(set);
        SQLLEN length = element.inputLength();
        // Narrow text that ends with a null character is measured here, because takeValue works
        // with a byte count.
        if (length == SQL_NTS && binding.type == SQL_C_CHAR) {
            length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(element.data)));
        }
        RETURN_IF_FAILED(takeValue(set, number, element.data, length));
    }
    return Status::Ok;
}

// Whole values and arrays are stored at once, while pieces gather in pieces_ until EndOfValue.
// That buffer is shared by the parameters, so the pieces of one value must end before those of the
// next begin.
Status MemoryStatement::sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    session().note(u"send " + decimal(number) + u" mode " + decimal(static_cast<int>(mode)));
    switch (mode) {
    case SendMode::WholeValue:
        return takeValue(execution.setIndex, number, data, length);
    case SendMode::BoundArray:
        return takeBoundArray(number);
    case SendMode::FirstPiece:
        pieces_.clear();
        // Remembered from the first piece, because the length passed with EndOfValue is not used.
        piecesAreNull_ = length == SQL_NULL_DATA;
        [[fallthrough]];
    case SendMode::NextPiece:
        pieces_ += charsOf(bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0))));
        return Status::Ok;
    case SendMode::EndOfValue:
        break;
    }
    // The pieces are converted as one value, so a character split between two of them comes out
    // whole. Without any bytes the value is an empty string, not NULL.
    const SQLLEN total = piecesAreNull_ ? SQL_NULL_DATA : static_cast<SQLLEN>(pieces_.size());
    return takeValue(execution.setIndex, number, pieces_.data(), total);
}

Status MemoryStatement::resetParameters(bool /*unbound*/) {
    sets_.clear();
    return Status::Ok;
}

Status MemoryStatement::waitForCancel() {
    std::unique_lock lock(cancelMutex_);
    // The condition is tested before the first sleep, so a cancel that came earlier ends the wait
    // at once, and a spurious wake-up goes back to sleep.
    cancelled_.wait(lock, [this] { return isCancelled(); });
    return fail(Error::OperationCanceled);
}

void MemoryStatement::cancelExecution() {
    // With the lock held, the notification cannot fall between the waiter's test and its sleep. It
    // only wakes the waiter: isCancelled must already be true by then, or the wait goes on.
    const std::lock_guard guard(cancelMutex_);
    cancelled_.notify_all();
}

Status MemoryStatement::requestCancel() {
    session().note(u"cancel");
    return Status::Ok;
}

Status MemoryStatement::runCommand() {
    ZoScannerW scanner(sql_);
    const ZoTokenW command = scanner.getToken();
    if (command == u"WAIT") {
        return waitForCancel();
    }
    if (command == u"QUOTE") {
        return serveLiteral();
    }
    if (command == u"SET") {
        // Replaces the earlier result with an empty one, so that a SET leaves no columns or rows
        // to read.
        serve({});
        return setMemorySwitches(memoryConnection(), scanner.rest());
    }
    // Neither LOG nor ECHO uses parameters; dropping them keeps them out of the next execution.
    sets_.clear();
    // For ECHO, the character after the word is cut off, so "ECHO abc" returns "abc".
    serve(textResult(command == u"LOG" ? session().takeLog() : std::vector{scanner.rest().substr(1).str()}));
    return Status::Ok;
}

/// A driver that is given several sets at once writes their statuses itself: by set when it read the arrays, in the
/// order of their arrival when it collected them.
Status MemoryStatement::executeSets() {
    // Taken out at once, so the next execution starts without these values, however this one ends.
    std::map<std::size_t, MemoryRow> sets = std::exchange(sets_, {});
    if (sets.empty()) {
        // A statement without parameters still runs once, with an empty row.
        sets[0];
    }
    const bool writesStatuses = execution.arrayMode != ParamArrayMode::SetBySet && ipd().arrayStatusPtr != nullptr;
    const bool readArrays = execution.arrayMode == ParamArrayMode::WholeArrays && !execution.arrayHasDataAtExec;
    std::vector<MemoryResult> results;
    std::size_t arrived = 0;
    for (const auto& [set, values] : sets) {
        const Status status = runMemorySql(sql_, values, MemoryRun::Execute, results);
        if (writesStatuses) {
            // If sets 0 and 2 were sent because 1 is ignored, a driver that read the arrays writes
            // statuses 0 and 2, and one that collected the values writes 0 and 1.
            ipd().arrayStatusPtr[readArrays ? set : arrived++] = failed(status) ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS;
        }
        // A single set reports its failure directly. With several, the rest still run, and the
        // errors stay posted for the step below.
        if (failed(status) && sets.size() == 1) {
            return status;
        }
    }
    if (results.empty()) {
        return Status::Failed;
    }
    if (sets.size() > 1) {
        // At least one result exists here, so errors of failed sets become warnings and the
        // execution as a whole succeeds.
        errors().changeErrorsToWarnings();
        // Adds the counts to the first result from the back: sets that changed 1, 1 and 2 rows
        // report 4.
        for (; results.size() > 1; results.pop_back()) {
            results.front().rowCount += results.back().rowCount;
        }
    }
    // What is left here comes from joined statements of a single set and waits for nextResult.
    later_.assign(std::make_move_iterator(results.begin() + 1), std::make_move_iterator(results.end()));
    serve(std::move(results.front()));
    return Status::Ok;
}

Status MemoryStatement::executeStatement() {
    if (suspendsNow()) {
        return Status::Ok;
    }
    if (isCommandText(sql_)) {
        return runCommand();
    }
    session().note(u"execute");
    RETURN_IF_FAILED(checkLink());
    // Nothing has run at this point. The collected values are dropped, so that those of the
    // repeated execution do not mix with them.
    if (takeSwitch(session().executesAgain)) {
        prepared.executeAgain = true;
        return resetParameters(false);
    }
    return isCallText(sql_) ? executeCall() : executeSets();
}

Status MemoryStatement::serveLiteral() {
    // QUOTE needs a first parameter, as at throws on an empty row. The value is copied because the
    // map it comes from is a temporary.
    const MemoryValue value = std::exchange(sets_, {})[0].at(0);
    const std::u16string text = textOf(value);
    ZoStringW literal;
    {
        ZoReplaceStringW writer(literal);
        // NULL is passed as no value, because textOf has turned it into the visible text "<null>",
        // which would be quoted like any other.
        RETURN_IF_FAILED(appendTextLiteral(*this, writer, SQL_VARCHAR,
                                           value ? std::optional<std::u16string_view>(text) : std::nullopt));
    }
    // The angle brackets show where the literal starts and ends, blanks included.
    serve(textResult({u"<" + literal.str() + u">"}));
    return Status::Ok;
}

// The description is fixed and does not depend on the text: six arguments of length 20, of which
// the second is binary. With it in place, executeCall can tell binary values from text.
void MemoryStatement::describeCallArguments() {
    constexpr std::size_t argumentCount = 6;
    prepared.hasCallLiterals = execution.parametersDescribed = true;
    describedParameters().setDescCount(argumentCount);
    for (std::size_t number = 1; number <= argumentCount; ++number) {
        BaseIPDRecord& argument = describedParameters().record(number);
        argument.setType(number == 2 ? SQL_VARBINARY : SQL_VARCHAR);
        argument.length = 20;
        argument.isMarker = true;
    }
}

// Touches no table: it logs the values received and answers each parameter that is not plain input
// with the first of them. At least one value must therefore have been sent when there is such a
// parameter.
Status MemoryStatement::executeCall() {
    const MemoryRow values = std::exchange(sets_, {})[execution.setIndex];
    SQLUSMALLINT sent = 0;
    for (const MemoryValue& value : values) {
        const bool isBinary = isBinaryType(getParamRecord(++sent).type);
        // Binary values hold single bytes, so each is widened to a character of its own; textOf
        // would join them in pairs. NULL is logged as "<null>" for either kind.
        session().note(u"value " + (isBinary && value ? std::u16string(value->begin(), value->end()) : textOf(value)));
    }
    serve({});
    // Number 1 is the return value when the call has one, and it is passed over.
    for (SQLUSMALLINT number = prepared.hasReturnValue ? 2 : 1; number <= prepared.markerCount; ++number) {
        if (ipd().record(number).effectiveParameterType != SQL_PARAM_INPUT) {
            const MemoryValue& first = values.front();
            RETURN_IF_FAILED(convertToBoundParameter(
                number, first ? std::optional(ValueSource::text(bytesIn(*first), codePageUtf16Le)) : std::nullopt));
        }
    }
    return Status::Ok;
}

Status MemoryStatement::getRowCount(SQLLEN& count) {
    // Commands answer before the switches are looked at, so a LOG in between does not use up
    // rowCountUnknown.
    if (isCommandText(sql_)) {
        count = current_.rowCount;
        return Status::Ok;
    }
    // rowCountUnknown works for one call, while rowCountFails stays on until it is set to 0. The
    // count is written even when the call then fails.
    count = takeSwitch(session().rowCountUnknown) ? -1 : current_.rowCount;
    return session().rowCountFails ? fail(Error::General) : Status::Ok;
}

Status MemoryStatement::nextResult(bool& noMore) {
    // When nothing waits, the current result stays in place.
    noMore = later_.empty();
    if (!noMore) {
        serve(std::move(later_.front()));
        later_.pop_front();
    }
    return Status::Ok;
}

Status MemoryStatement::fetchRow(bool& atEnd) {
    // Set before the suspension, so that a suspended call does not report the end.
    atEnd = false;
    if (suspendsNow()) {
        return Status::Ok;
    }
    if (!isCommandText(sql_)) {
        RETURN_IF_FAILED(checkLink());
    }
    // With two rows, the calls move row_ to 1 and 2; the third reports the end and leaves it at 2.
    atEnd = row_ == current_.table.rows.size();
    row_ += atEnd ? 0 : 1;
    return Status::Ok;
}

Status MemoryStatement::fetchRowAt(SQLLEN row, SQLUSMALLINT& status, bool /*lock*/) {
    RETURN_IF_FAILED(checkLink());
    // Rows count from 1. A number outside the result is not an error: the status says that there
    // is no such row, and row_ keeps its place.
    const bool exists = row >= 1 && static_cast<std::size_t>(row) <= current_.table.rows.size();
    // The row named by deletedRow is only reported as deleted; its values remain in current_.
    status = !exists ? SQL_ROW_NOROW : row == session().deletedRow ? SQL_ROW_DELETED : SQL_ROW_SUCCESS;
    row_ = exists ? static_cast<std::size_t>(row) : row_;
    return Status::Ok;
}

const MemoryValue& MemoryStatement::valueAt(SQLUSMALLINT column) const {
    // Rows and columns count from 1. Before the first fetch, row_ - 1 becomes the largest index,
    // and at throws.
    return current_.table.rows.at(row_ - 1).at(column - 1U);
}

Status MemoryStatement::getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) {
    const MemoryValue& value = valueAt(column);
    if (!value) {
        // Only the two character types have a terminator to leave room for; the others pass 0.
        return output.setNull(cType == SQL_C_CHAR || cType == SQL_C_WCHAR ? output.terminatorWidth() : 0);
    }
    const bool isBinary = isBinaryType(ird().record(column).type);
    // Anything not binary is converted from its UTF-16 text, so an INTEGER column with 42 starts
    // from the characters "42".
    return convertColumnToC(column, cType, output,
                            isBinary ? ValueSource::binary(bytesIn(*value))
                                     : ValueSource::text(bytesIn(*value), codePageUtf16Le));
}

Status MemoryStatement::getLongData(SQLUSMALLINT column, SQLSMALLINT cType, ZoDataSink& sink, bool& isNull) {
    const MemoryValue& value = valueAt(column);
    isNull = !value;
    if (isNull) {
        return Status::Ok;
    }
    auto source = std::make_unique<ZoMemorySource>(bytesIn(*value));
    const bool toText = cType != SQL_C_BINARY;
    // Only text read as text goes through code pages. Binary data read as text becomes hex digits,
    // and SQL_C_BINARY passes on the stored bytes, which are UTF-16 for a text column.
    if (toText && !isBinaryType(ird().record(column).type)) {
        const ConversionSettings& settings = connection().conversion;
        const std::int32_t page = cType == SQL_C_WCHAR ? settings.wideCodePage : settings.applicationCodePage;
        auto converter = std::make_unique<ZoCharConverter>(&statementConverterCache());
        RETURN_IF_FAILED(converter->reset(std::move(source), sink, codePageUtf16Le, page, true));
        // Stored only after reset has succeeded, so a failure leaves pendingConverter as it was.
        pendingConverter = std::move(converter);
    } else {
        const BinaryType text = cType == SQL_C_WCHAR ? BinaryType::WideHex : BinaryType::Hex;
        auto converter = std::make_unique<ZoBinaryConverter>();
        RETURN_IF_FAILED(converter->reset(std::move(source), sink, toText ? text : BinaryType::Bytes, toText));
        pendingConverter = std::move(converter);
    }
    pendingConverter->calculateSinkBytes(value->size(), std::nullopt);
    pendingConverter->setUserFlag(session().dropsEndOfStreams);
    return Status::Ok;
}

// Logs the value and changes no table. An Int32 is read from its raw bytes and written as decimal
// digits, other values are taken for UTF-16 text, and a missing one is logged as NULL.
Status MemoryStatement::setRowColumnValue(SQLUSMALLINT column, const std::optional<ValueSource>& value) {
    std::u16string text = u"NULL";
    if (value && value->kind == ValueKind::Int32) {
        text = decimal(loadUnaligned<std::int32_t>(value->data));
    } else if (value) {
        text.resize(value->size / sizeof(char16_t));
        copyBytes(text.data(), value->bytes());
    }
    return note(u"column " + decimal(column) + u" " + text);
}

Status MemoryStatement::exportResultToFile(std::u16string_view dataFile, const ExportOptions& settings,
                                           std::u16string_view logFile) {
    // Noted first, so the log shows the file names and code page even if the export itself fails.
    RETURN_IF_FAILED(note(u"export " + std::u16string(dataFile) + u" " + std::u16string(logFile) + u" " +
                          decimal(connection().conversion.wideCodePage)));
    return BaseStatement::exportResultToFile(dataFile, settings, logFile);
}

// Drops waiting results and unused parameters too, but keeps sql_, so that a prepared statement
// can be executed again.
Status MemoryStatement::closeCursor() {
    current_ = {};
    later_.clear();
    sets_.clear();
    return Status::Ok;
}

Status MemoryStatement::resetStatement(StatementEnd /*end*/) {
    // Clearing the text is what sets this apart from closeCursor: the statement must be prepared
    // again before it can run.
    sql_.clear();
    return closeCursor();
}

} // namespace vantorel::test
