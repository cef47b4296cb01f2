// Binding, granting and checking the server packages.

#include "drda/packages/package.h"

#include "drda/packages/messages.h"
#include "drda/packages/sql_names.h"
#include "drda/session/socket.h"
#include "drda/session/transaction_request.h"
#include "drda/statement/descriptor.h"
#include "drda/statement/execute_request.h"
#include "drda/statement/query_request.h"
#include "drda/types/system_schema.h"
#include "framework/diag/errors.h"
#include "support/base/scope_exit.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

// The middle of each package name, between the prefix and the variant letter: prefix "AB" with
// u"OS510" and variant A gives ABOS510A. checkLetters must hold the same five isolation letters,
// or the check would ask for other packages than the bind creates.
constexpr std::array<std::u16string_view, 5> isolationParts = {u"OS510", u"OR510", u"OC510", u"OU510", u"ON510"};
/// The isolation letters in the order in which the check names the packages.
constexpr std::u16string_view checkLetters = u"UCRSN";

// Each isolation level has up to three packages: A declares its cursors without hold, B declares
// them WITH HOLD, and C holds the CALL statements for servers without prepared calls.
constexpr char16_t cursorVariant = u'A';
constexpr char16_t heldCursorVariant = u'B';
constexpr char16_t callVariant = u'C';

/// The server's SQLCODE for a package that is not there, which a drop before a bind may meet.
constexpr std::int32_t packageMissing = -722;

/// Midra up to V5R2 holds at most so many sections in a package.
constexpr std::uint16_t midraSectionLimit = 200;
constexpr std::uint16_t lastLimitedMidraVersion = 5;
constexpr std::uint16_t lastLimitedMidraRelease = 29;

// The host variables of the CALL variant.
constexpr std::uint16_t procedureNameType = 452;
constexpr std::uint16_t descriptorType = 386;

// One package for each isolation letter and variant. The check of C therefore expects 5 packages,
// and the check of A and B together 10.
constexpr std::size_t checkedPackages = 5;
// The number of statements that bindStatements binds into variant C, and the highest section
// there. validatePackages compares the server's answer with it, so both change together.
constexpr std::uint16_t callSections = 2;

bool hasMidraSectionLimit(const ServerProfile& profile) {
    return profile.isMidra() && profile.version <= lastLimitedMidraVersion &&
           profile.release <= lastLimitedMidraRelease;
}

/// "DECLARE C0k CURSOR [WITH HOLD ]FOR S0k", k in decimal.
std::u16string cursorDeclaration(std::uint16_t section, bool withHold) {
    // Section 12 with hold gives "DECLARE C012 CURSOR WITH HOLD FOR S012". The zero is a fixed
    // part of the name and no padding.
    std::u16string number;
    for (const char digit : std::to_string(section)) {
        number += static_cast<char16_t>(digit);
    }
    return u"DECLARE C0" + number + u" CURSOR " + (withHold ? u"WITH HOLD " : u"") + u"FOR S0" + number;
}

/// The value of a SMALLINT or INTEGER column; 0 for any other.
std::uint16_t checkColumn(const DrdaResultSetRequest& rows, std::size_t index) {
    if (index >= rows.columns.size() || rows.columns[index] == nullptr) {
        return 0;
    }
    const DrdaDescriptor& column = *rows.columns[index];
    const ByteView value = column.bufferedValue();
    // An aggregate over no rows is NULL, so the section count of a server without the packages
    // reads as 0.
    if (column.isNull) {
        return 0;
    }
    // The length of the buffered value tells the two integer types apart. The bytes are copied out
    // because the buffer need not be aligned for a number.
    if (value.size() == sizeof(std::int32_t)) {
        std::int32_t number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        return static_cast<std::uint16_t>(number);
    }
    if (value.size() == sizeof(std::int16_t)) {
        std::int16_t number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        return static_cast<std::uint16_t>(number);
    }
    return 0;
}

// Sends one command and reads its reply. The write is an argument and so has already run when this
// starts; its status decides whether the buffer is sent or cleared.
template <typename Request>
Status exchange(Request& request, Status written) {
    if (failed(written)) {
        // Nothing of a half-written command may go out in front of the next one.
        request.writeBuffer.clear();
        return Status::Failed;
    }
    RETURN_IF_FAILED(request.sendAndReceive());
    return request.processReply();
}

// Gives the check and the grant a section to run in when the stack has not been filled yet. A
// stack that holds sections is left alone.
void ensureSection(DrdaCommunication& communication) {
    if (communication.freeSections.empty()) {
        communication.freeSections.push_back(1);
    }
}

} // namespace

/// The two host variables of the CALL statements: the procedure name and the parameters' descriptor area.
struct NRQPackage::CallVariables {
    CallVariables() {
        procedureName.name = u"spName";
        procedureName.sqlType = procedureNameType;
        parameters.name = u"spSqlDa";
        parameters.sqlType = descriptorType;
    }

    DrdaDescriptor procedureName;
    DrdaDescriptor parameters;
};

// The names come without the variant letter, which callers add through setSuffix or by appending
// it. The prefix "AB" gives ABOS510, ABOR510, ABOC510, ABOU510 and ABON510.
std::array<std::u16string, 5> nrqPackageNames(std::u16string_view prefix) {
    std::array<std::u16string, 5> names;
    for (std::size_t index = 0; index < names.size(); ++index) {
        names[index] = std::u16string(prefix) + std::u16string(isolationParts[index]);
    }
    return names;
}

// With prepared calls variant C is not needed. Bind, grant and check all ask this same question;
// if one of them differed, it would miss a package or look for one that was never bound.
bool NRQPackage::dynamicCall() const {
    return communication_->profile.has(Capability::PreparedCall);
}

Status NRQPackage::commit() {
    DrdaTransactionRequest request(*communication_);
    RETURN_IF_FAILED(request.sendEndUnitOfWork(UnitOfWorkEnd::Commit));
    return request.processReply();
}

// Binds ten packages, or fifteen where variant C is needed, and stops at the first failure. Each
// package is committed on its own, so those bound before a failure stay. The request is kept in
// bind_ afterwards, because grantExecute takes the collection and the package name from it.
Status NRQPackage::bindPackages(std::uint16_t sections, std::u16string_view collection,
                                std::optional<std::u16string> qualifier, std::optional<std::u16string> owner,
                                std::u16string_view version, bool replace, std::u16string_view prefix, bool dropFirst) {
    if (communication_ == nullptr) {
        return fail(Error::ConnectionNotOpen);
    }
    const ServerProfile& profile = communication_->profile;
    if (profile.isLuw()) {
        // An LUW server is asked to replace on the second attempt too, although bindWithRetry
        // passes false there.
        replace = true;
    }
    if (hasMidraSectionLimit(profile)) {
        // A request for 1000 sections becomes 200 on such a server; smaller numbers pass
        // unchanged.
        sections = std::min(sections, midraSectionLimit);
    }
    const Status bound = catchOutOfMemory(Status::Failed, [&] {
        // The request of an earlier bind is released before a new one is built on the same
        // connection.
        bind_.reset();
        bind_ = std::make_unique<DrdaBindRequest>(*communication_, collection, std::move(qualifier), std::move(owner),
                                                  version, replace);
        const CallVariables variables;
        for (const std::u16string& name : nrqPackageNames(prefix)) {
            RETURN_IF_FAILED(bind_->setPackageName(name));
            RETURN_IF_FAILED(bindVariant(cursorVariant, sections, dropFirst, variables));
            RETURN_IF_FAILED(bindVariant(heldCursorVariant, sections, dropFirst, variables));
            if (!dynamicCall()) {
                RETURN_IF_FAILED(bindVariant(callVariant, sections, dropFirst, variables));
            }
        }
        return Status::Ok;
    });
    if (failed(bound)) {
        // A write that ran out of memory leaves part of a chain behind: nothing of it may go out in front of the
        // next command.
        communication_->writeBuffer.clear();
    }
    return bound;
}

// Drops the package that bind_ names at present and treats a missing one as success. Only the
// records added since the mark are judged, and each of them must say that the package is missing.
// A failure without records stays a failure, since nothing shows its cause.
Status NRQPackage::dropVariant() {
    const ErrorMark mark;
    if (succeeded(exchange(*bind_, bind_->writeDropPackage()))) {
        return Status::Ok;
    }
    const std::span<const ErrorPtr> errors = mark.since();
    const bool missingOnly = !errors.empty() && std::ranges::all_of(errors, [](const ErrorPtr& error) {
        return error->nativeError() == packageMissing;
    });
    if (!missingOnly) {
        return Status::Failed;
    }
    // The missing package was expected, so its records must not show up as errors of the bind.
    mark.removeSince();
    return Status::Ok;
}

// One package from drop to commit. The drop must come before the bind begins, because a server
// with a bind in progress refuses other commands.
Status NRQPackage::bindVariant(char16_t variant, std::uint16_t sections, bool dropFirst,
                               const CallVariables& variables) {
    bind_->package.setSuffix(variant);
    // Names the package for all the commands that follow, the drop included.
    if (dropFirst) {
        RETURN_IF_FAILED(dropVariant());
    }
    RETURN_IF_FAILED(exchange(*bind_, bind_->writeBeginBind()));
    if (failed(bindStatements(variant, sections, variables)) || failed(exchange(*bind_, bind_->writeEndBind()))) {
        // A bind left open on the server would refuse every later command, the drop of the next attempt among them.
        rollBackQuietly();
        return Status::Failed;
    }
    return commit();
}

// Variant C gets two statements: section 1 calls a procedure without parameters, section 2 passes
// them through a descriptor area. The other variants get one cursor for each section from 1 up, so
// the section number is also the number in the cursor's name.
Status NRQPackage::bindStatements(char16_t variant, std::uint16_t sections, const CallVariables& variables) {
    if (variant == callVariant) {
        const std::array<const DrdaDescriptor*, 1> nameOnly{&variables.procedureName};
        const std::array<const DrdaDescriptor*, 2> both{&variables.procedureName, &variables.parameters};
        RETURN_IF_FAILED(exchange(*bind_, bind_->writeBindStatement(u"CALL :H", 1, nameOnly)));
        return exchange(*bind_, bind_->writeBindStatement(u"CALL :H USING DESCRIPTOR :H", callSections, both));
    }
    // The counter is wider than the section number. With 65535 sections a 16-bit counter would
    // wrap to 0 and the loop would not end.
    for (std::uint32_t section = 1; section <= sections; ++section) {
        const auto number = static_cast<std::uint16_t>(section);
        RETURN_IF_FAILED(exchange(
            *bind_, bind_->writeBindStatement(cursorDeclaration(number, variant == heldCursorVariant), number)));
    }
    return Status::Ok;
}

// Ends the unit of work of a failed bind. Its own errors go to a private list, so that the caller
// reports why the bind failed and not why the rollback did. On a lost line nothing is sent.
void NRQPackage::rollBackQuietly() {
    const PrivateErrorList ignored;
    DrdaTransactionRequest rollback(*communication_);
    if (communication_->socket.connected() && succeeded(rollback.sendEndUnitOfWork(UnitOfWorkEnd::Rollback))) {
        ignoreOutcome(rollback.processReply());
    }
}

// Grants each package that bindPackages made, with the same prefix, and must follow it on this
// object. The first failure ends the grants.
Status NRQPackage::grantExecute(std::u16string_view grantee, std::u16string_view prefix) {
    if (communication_ == nullptr) {
        return fail(Error::ConnectionNotOpen);
    }
    if (bind_ == nullptr) {
        return fail(Error::FunctionSequence);
    }
    // The grantee becomes part of the statement text as it stands, so only a list of authorization
    // names gets that far.
    if (!isAuthorizationNameList(grantee)) {
        return fail(Error::SyntaxOrAccessViolation, NrqPackageMessage::GranteeRefused, grantee);
    }
    return catchOutOfMemory(Status::Failed, [&] {
        DrdaCommunication& communication = *communication_;
        DrdaExecuteStatementRequest request(communication);
        request.package.setNames(communication.databaseName, bind_->collection(), bind_->packageName());
        // The GRANT statements run in a variant A package, which the bind before has created.
        request.package.setSuffix(cursorVariant);
        ensureSection(communication);
        const std::u16string collection = nrqIdentifierText(bind_->collection());
        Status outcome = Status::Ok;
        for (const std::u16string& name : nrqPackageNames(prefix)) {
            outcome = bind_->setPackageName(name);
            for (const char16_t variant : {cursorVariant, heldCursorVariant, callVariant}) {
                // C is the last variant in the list, so leaving the loop here skips nothing else.
                if (failed(outcome) || (variant == callVariant && dynamicCall())) {
                    break;
                }
                const std::u16string text = u"GRANT EXECUTE ON PACKAGE " + collection + u"." +
                                            nrqIdentifierText(name + variant) + u" TO " + std::u16string(grantee);
                outcome = exchange(request, request.writeExecuteImmediate(text));
            }
            if (failed(outcome)) {
                break;
            }
        }
        request.reset();
        return outcome;
    });
}

// The start of the check query, up to an opening parenthesis that checkText closes. Whatever the
// server, the first column is a section count and the second the number of packages found;
// runCheck relies on that order.
std::u16string NRQPackage::checkHead() const {
    const DrdaCommunication& communication = *communication_;
    const std::u16string collection = nrqStringLiteral(communication.packageCollection);
    const std::u16string schema(drdaSystemSchemaW);
    const ServerProfile& profile = communication.profile;
    if (profile.isMidra()) {
        auto count = static_cast<std::uint32_t>(communication.freeSections.size());
        if (hasMidraSectionLimit(profile)) {
            count = std::min<std::uint32_t>(count, midraSectionLimit);
        }
        // Pads the number to nine digits: 200 becomes 000000200. The inner min keeps the
        // subtraction from going below zero for a longer number.
        std::string digits = std::to_string(count);
        constexpr std::size_t countWidth = 9;
        digits.insert(0, countWidth - std::min(countWidth, digits.size()), '0');
        return u"SELECT " + std::u16string(digits.begin(), digits.end()) +
               u",COUNT(*) FROM QSYS2.SYSPACKAGE WHERE PACKAGE_SCHEMA = " + collection + u" AND (";
    }
    // This catalog table has a row for each statement, so the sections come from the highest
    // number and the packages are counted by distinct name.
    if (profile.isHostra()) {
        return u"SELECT MAX(SECTNO), COUNT(DISTINCT(NAME)) FROM " + schema + u".SYSPACKSTMT WHERE COLLID = " +
               collection + u" AND LOCATION = '' AND (";
    }
    // One row for each package. The minimum is taken because a section can be used only if every
    // package has it.
    return u"SELECT MIN(TOTALSECT), COUNT(*) FROM " + schema + u".SYSPLAN WHERE CREATOR = " + collection + u" AND (";
}

// Completes the query with one comparison for each letter and variant, joined by OR. Prefix "AB"
// with variant C asks for ABOU510C, ABOC510C, ABOR510C, ABOS510C and ABON510C; variants "AB" give
// ten names.
std::u16string NRQPackage::checkText(std::u16string_view prefix, std::u16string_view variants) const {
    const std::u16string_view column = communication_->profile.isMidra() ? u"PACKAGE_NAME = " : u"NAME = ";
    std::u16string text = checkHead();
    bool first = true;
    for (const char16_t letter : checkLetters) {
        for (const char16_t variant : variants) {
            const std::u16string name = std::u16string(prefix) + u'O' + letter + u"510" + variant;
            text += (first ? u"" : u" OR ") + std::u16string(column) + nrqStringLiteral(name);
            first = false;
        }
    }
    return text + u")";
}

// Runs one check query and returns its two numbers. Success needs a row, a completed rollback and
// closed result sets; on failure the two numbers must not be used.
Status NRQPackage::runCheck(std::u16string_view text, std::uint16_t& first, std::uint16_t& second) {
    DrdaCommunication& communication = *communication_;
    ensureSection(communication);
    DrdaQueryStatementRequest query(communication);
    // The rollback below ends the unit of work, so no commit follows this query.
    query.commitFollows = false;
    query.package.setSuffix(cursorVariant);
    Status outcome = exchange(query, query.writePrepareAndExecution(text, false));
    bool row = false;
    if (succeeded(outcome) && query.currentResultSet != nullptr) {
        DrdaResultSetRequest& rows = *query.currentResultSet;
        outcome = rows.fetchRow(&row);
        if (succeeded(outcome) && row) {
            outcome = rows.readColumnValues(0);
            first = checkColumn(rows, 0);
            second = checkColumn(rows, 1);
        }
    }
    // The check's unit of work ends, and its query closes, before the connection goes on: where either fails, the
    // check tells nothing, and the session is not known to be where the connection needs it.
    DrdaTransactionRequest rollback(communication);
    Status ended = rollback.sendEndUnitOfWork(UnitOfWorkEnd::Rollback);
    if (succeeded(ended)) {
        ended = rollback.processReply();
    }
    Status closed = Status::Ok;
    // Later result sets are still closed after one fails, but a lost line ends the loop, as
    // nothing can be sent any more.
    for (DrdaResultSetRequest* results = query.firstResultSet.get();
         results != nullptr && communication.socket.connected(); results = results->next.get()) {
        if (failed(results->close())) {
            closed = Status::Failed;
        }
    }
    query.reset();
    return succeeded(outcome) && row && succeeded(ended) && succeeded(closed) ? Status::Ok : Status::Failed;
}

// True when all expected packages are there with usable section counts. The sections are
// meaningful only then. The errors of the check go to failures, or are dropped when that is null,
// and so stay out of the caller's current list.
bool NRQPackage::validatePackages(std::uint16_t& sections, ZoErrorList* failures) {
    sections = 0;
    if (communication_ == nullptr) {
        return false;
    }
    PrivateErrorList check;
    const ScopeExit keep([&check, failures] {
        if (failures != nullptr) {
            failures->moveErrorsFromList(check);
        }
    });
    return catchOutOfMemory(false, [&] {
        // The prefix is the first two characters of the connection's package name, so the packages
        // checked are those that the connection will use.
        const std::u16string prefix = communication_->packageName.substr(0, 2);
        std::uint16_t first = 0;
        std::uint16_t found = 0;
        if (!dynamicCall()) {
            // Where variant C is needed, its five packages are checked first, and a missing one
            // ends the check before the cursor packages are asked for.
            if (failed(runCheck(checkText(prefix, u"C"), first, found)) || found != checkedPackages) {
                return false;
            }
            // Midra answers its own section count in the first column, so there only the packages are counted.
            if (!communication_->profile.isMidra() && first != callSections) {
                return false;
            }
        }
        if (failed(runCheck(checkText(prefix, u"AB"), first, found))) {
            return false;
        }
        sections = first;
        // Five isolation letters in variants A and B make ten packages; with nine found the answer
        // is false.
        return found == 2 * checkedPackages;
    });
}

// Tries a bind that replaces, then one that drops first. The second attempt is made only if the
// line is still connected and mayRetry, where given, agrees after seeing the first records.
Status bindWithRetry(const DrdaSocket& line, const std::function<Status(bool replace, bool dropFirst)>& bind,
                     const std::function<bool(std::span<const ErrorPtr> firstRecords)>& mayRetry) {
    // Taken before the scopes below redirect new records, so that the results can be moved to the
    // caller's list at the end.
    ZoErrorList* const current = ZoErrorKeeper::currentList();
    ZoErrorList first;
    Status outcome = Status::Ok;
    {
        const ErrorListScope scope(first);
        outcome = bind(/*replace=*/true, /*dropFirst=*/false);
    }
    const auto keep = [current](ZoErrorList& records) {
        if (current != nullptr) {
            current->moveErrorsFromList(records);
        }
    };
    if (succeeded(outcome) || !line.connected() || (mayRetry && !mayRetry(first.records()))) {
        // Records are passed on after a success too, so that warnings are not lost.
        keep(first);
        return outcome;
    }
    ZoErrorList second;
    {
        const ErrorListScope scope(second);
        outcome = bind(/*replace=*/false, /*dropFirst=*/true);
    }
    // The first attempt's records matter only if the second fails as well, and they then stand
    // ahead of the second's. After a successful retry they are dropped, so the caller sees no
    // errors from a bind that worked in the end.
    if (failed(outcome)) {
        keep(first);
    }
    keep(second);
    return outcome;
}

// Joins the current records, one to a line, and empties the list: a second call returns nothing
// unless new errors came in between.
std::string packageErrorText() {
    ZoErrorList* const list = ZoErrorKeeper::currentList();
    std::string text;
    if (list == nullptr) {
        return text;
    }
    for (const ErrorPtr& error : list->records()) {
        if (!text.empty()) {
            text += '\n';
        }
        text += error->getErrorText();
    }
    // Running out of memory is kept as a mark and not as a record, so its text is added
    // separately.
    if (list->outOfMemory()) {
        text += text.empty() ? "" : "\n";
        text += ZoErrorList::getMemoryError().getErrorText();
    }
    list->clear();
    return text;
}

} // namespace vantorel
