// The SQLCA that answers every SQL request: its SQLCODE becomes a diagnostic, its SQLERRD3 the row count, and a few
// SQLCODEs are answered by the engine itself.

#include "drda/session/sqlca.h"
#include "drda/session/messages.h"
#include "drda/session/request.h"
#include "drda/types/sqlcode_map.h"
#include "framework/diag/errors.h"
#include "support/errors/catalog.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t tokenCount = SqlcaGroup::tokenLimit;
constexpr std::size_t templateLimit = 512;
constexpr std::uint16_t ebcdicCcsid = 500;

constexpr std::int32_t fetchLimitWarning = 605;
constexpr std::int32_t loggedWarning = 513;
constexpr std::int32_t unlistedMessage = 8307;
constexpr std::int32_t locationMessage = 8310;

constexpr std::uint16_t rowSucceeded = 0;
constexpr std::uint16_t rowUnknown = 1;
constexpr std::uint16_t rowFailed = 5;
constexpr std::uint16_t rowWithInfo = 6;
constexpr std::uint16_t rowToRunAgain = 999;

bool isIgnoredWarning(std::int32_t sqlcode) {
    return sqlcode == 20 || sqlcode == 237 || sqlcode == 466;
}

bool isFollowOnError(std::int32_t sqlcode) {
    return sqlcode == -514 || sqlcode == -516 || sqlcode == -518 || sqlcode == -727;
}

/// The message tokens in their order, as the server separated them. Some servers separate them by the character
/// 0x14 within one token in place of the byte 0xFF; it reads as the separator too.
std::u16string joinedTokens(std::span<const std::u16string> tokens) {
    constexpr char16_t separator = u'|';
    constexpr char16_t otherSeparator = u'\x14';
    std::u16string text;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        if (index != 0) {
            text += separator;
        }
        text += tokens[index];
    }
    std::ranges::replace(text, otherSeparator, separator);
    return text;
}

bool errorListHasEntry() {
    const ZoErrorList* list = ZoErrorKeeper::currentList();
    return list != nullptr && list->size() > 0;
}

/// Whether a server's SQLSTATE names an error: five capital letters or digits, outside the classes of success, warnings
/// and no data.
bool namesAnError(std::u16string_view state) {
    constexpr std::size_t stateLength = 5;
    const auto isStateCharacter = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'); };
    if (state.size() != stateLength || !std::ranges::all_of(state, isStateCharacter)) {
        return false;
    }
    const std::u16string_view stateClass = state.substr(0, 2);
    return stateClass != u"00" && stateClass != u"01" && stateClass != u"02";
}

/// The SQLSTATE that a few SQLCODEs are posted under instead of their table's.
void adjustSqlState(ZoError& record, std::int32_t sqlcode, std::u16string_view serverState) {
    const auto give = [&](std::u16string_view state, std::optional<Error> condition = std::nullopt) {
        if (!state.empty()) {
            record.setSqlState(state);
            if (condition) {
                record.setSqlStateId(sqlStateIdOf(*condition));
            }
        }
    };
    switch (sqlcode) {
    case -302:
        if (serverState == u"22003") {
            give(u"22003", Error::NumericOutOfRange);
        } else if (serverState == u"22001") {
            give(u"22001", Error::StringRightTruncated);
        }
        break;
    case -802:
        if (serverState == u"22023") {
            give(u"22018", Error::InvalidCharacterValue);
        } else {
            give(serverState);
        }
        break;
    case -443:
    case -438:
    case -1239:
        give(serverState);
        break;
    case -727:
        if (serverState == u"56098") {
            give(serverState);
        }
        break;
    case -545:
        if (serverState == u"23513") {
            give(serverState);
        }
        break;
    default:
        break;
    }
}

} // namespace

namespace sqlca_detail {

Status convertText(CcsidText text, ByteView bytes, std::uint16_t from, std::uint16_t to, std::u16string& out) {
    std::string converted;
    RETURN_IF_FAILED(text.transcode(bytes, from, to, converted));
    RETURN_IF_FAILED(text.decode(bytesOf(std::string_view(converted)), to, out));
    if (const auto end = out.find(u'\0'); end != std::u16string::npos) {
        out.resize(end);
    }
    return Status::Ok;
}

Status splitTokens(CcsidText text, ByteView bytes, std::uint16_t from, std::uint16_t to,
                   std::vector<std::u16string>& tokens) {
    // Each token is converted on its own, so that its separators need no conversion.
    std::size_t start = 0;
    while (tokens.size() < tokenCount) {
        std::size_t stop = start;
        while (stop < bytes.size() && std::to_integer<std::uint8_t>(bytes[stop]) != tokenSeparator) {
            ++stop;
        }
        std::u16string token;
        RETURN_IF_FAILED(convertText(text, bytes.subspan(start, stop - start), from, to, token));
        tokens.push_back(std::move(token));
        if (stop >= bytes.size()) {
            break;
        }
        start = stop + 1;
    }
    return Status::Ok;
}

} // namespace sqlca_detail

bool isTypeError(std::int32_t sqlcode) {
    return sqlcode == -301 || sqlcode == -303 || sqlcode == -304 || sqlcode == -440;
}

SqlcaFormat sqlcaFormatOf(const DrdaRequest& request, const DrdaNetBuffer& reader, bool ebcdicTokens) {
    const ServerProfile& profile = request.communication.profile;
    const DrdaNetReadBuffer& replies = request.readBuffer;
    SqlcaFormat format;
    format.sqlamLevel = replies.overrideSqlamLevel != 0 ? replies.overrideSqlamLevel
                        : replies.sqlamLevel != 0       ? replies.sqlamLevel
                                                        : request.communication.sqlamLevel;
    const bool ebcdicTexts = profile.sendsEbcdicSqlcaTexts();
    format.textCcsid = ebcdicTexts ? ebcdicCcsid : reader.singleByteCcsid;
    format.targetCcsid = ebcdicTexts ? windowsLatinCcsid : request.communication.tokenCcsid;
    format.mixedTokenCcsid = reader.mixedCcsid != 0 ? reader.mixedCcsid : utf8Ccsid;
    format.singleTokenCcsid = reader.singleByteCcsid;
    format.ebcdicTokens = ebcdicTexts && ebcdicTokens;
    return format;
}

namespace {

constexpr std::int32_t zeroDivideWarning = 802;
constexpr std::u16string_view zeroDivide = u"ZERO DIVIDE";
constexpr std::u16string_view zeroDivideState = u"22012";

/// The SQLCODEs that the engine reports in its own words: a line feed that the server refused, an interruption and,
/// for the request's reader, a lost connection. Answers whether it posted.
bool postEngineAnswer(DrdaRequest& request, const SqlcaGroup& group, SqlcaReader reader) {
    const std::int32_t sqlcode = group.sqlcode;
    if (sqlcode == -7 && !group.tokens.empty() && group.tokens[0].starts_with(u'\n') && group.sqlState == u"42601") {
        ignoreOutcome(fail(DrdaSessionMessage::LineFeedInStatement));
        return true;
    }
    if (sqlcode == -952 || sqlcode == -431) {
        postError(request.cancelled ? Error::Timeout : Error::OperationCanceled);
        return true;
    }
    if (reader == SqlcaReader::Request && (sqlcode == -1776 || sqlcode == -30081 || sqlcode == -1224)) {
        postError(request.communication.connectCompleted ? Error::LinkFailure : Error::UnableToConnect);
        return true;
    }
    return false;
}

/// The reactions on one SQLCODE, as the two readers share them.
class SqlcodeReactions {
public:
    SqlcodeReactions(DrdaRequest& request, const SqlcaGroup& group, const SqlcodeContext& context)
        : request_(request), group_(group), context_(context),
          laterHostra_(request.communication.profile.isLaterHostra()) {}

    Status react(SqlcodeReaction& reaction) {
        const std::int32_t sqlcode = group_.sqlcode;
        const bool rows = context_.reader == SqlcaReader::Row;
        reaction = SqlcodeReaction::None;
        if (isIgnoredWarning(sqlcode)) {
            return Status::Ok;
        }
        if (sqlcode == SqlcaFormat::endOfDataCode) {
            reaction = SqlcodeReaction::EndOfData;
            return Status::Ok;
        }
        if (sqlcode == 0) {
            return rows ? Status::Ok : postLoggedWarning();
        }
        if (sqlcode > 0) {
            return reactOnWarning(reaction);
        }
        reaction = SqlcodeReaction::Error;
        if (!rows && sqlcode == -332 && !request_.communication.connectCompleted &&
            succeeded(request_.reloginWithUtf8())) {
            request_.errorSeen = false;
            reaction = SqlcodeReaction::None;
            return Status::Ok;
        }
        if (rows && (sqlcode == -514 || sqlcode == -727)) {
            return Status::Ok;
        }
        if (!rows && isFollowOnError(sqlcode) && errorListHasEntry()) {
            // Follow-on errors of a prepare that failed already.
            if (sqlcode == -727 && group_.sqlState == u"56098") {
                post(false);
            }
            return Status::Ok;
        }
        if (isTypeError(sqlcode) && context_.mayRunAgain && !request_.redescribing &&
            request_.communication.profile.reexecuteOnTypeError) {
            reaction = SqlcodeReaction::RunAgain;
            return Status::Ok;
        }
        if (!postEngineAnswer(request_, group_, context_.reader)) {
            post(false);
        }
        return Status::Ok;
    }

private:
    Status reactOnWarning(SqlcodeReaction& reaction) {
        const std::int32_t sqlcode = group_.sqlcode;
        if (context_.reader == SqlcaReader::Row && sqlcode == zeroDivideWarning) {
            // The row is still delivered, with the error.
            ZoError& record = post(false);
            if (!group_.tokens.empty() && group_.tokens[0].starts_with(zeroDivide)) {
                record.setSqlState(zeroDivideState);
            }
            reaction = SqlcodeReaction::Error;
            return Status::Ok;
        }
        const bool error = context_.reader == SqlcaReader::Request && sqlcode == fetchLimitWarning;
        post(!error);
        reaction = error ? SqlcodeReaction::Error : SqlcodeReaction::None;
        return Status::Ok;
    }

    ZoError& post(bool warning) {
        return request_.postSqlcodeDiagnostic(group_.sqlcode, group_.tokens, group_.sqlState, warning,
                                              context_.rowWise);
    }

    /// A unit of work that could not be logged completely is reported under SQLCODE +513.
    Status postLoggedWarning() {
        if (!(laterHostra_ && group_.warnings[0] == 'W' && group_.warnings[4] == 'W' && group_.sqlState == u"01504")) {
            return Status::Ok;
        }
        std::array<char, templateLimit> text{};
        const std::size_t length = LoadString(drdaSqlcodeToMessageNumber(loggedWarning), text);
        std::u16string first;
        RETURN_IF_FAILED(
            request_.readBuffer.text().decode(bytesOf(std::string_view(text.data(), length)), utf8Ccsid, first));
        const std::array<std::u16string, 1> logged{std::move(first)};
        request_.postSqlcodeDiagnostic(loggedWarning, logged, group_.sqlState, true, context_.rowWise);
        return Status::Ok;
    }

    DrdaRequest& request_;
    const SqlcaGroup& group_;
    const SqlcodeContext& context_;
    const bool laterHostra_;
};

} // namespace

Status reactOnSqlcode(DrdaRequest& request, const SqlcaGroup& group, const SqlcodeContext& context,
                      SqlcodeReaction& reaction) {
    return SqlcodeReactions(request, group, context).react(reaction);
}

namespace {

/// The steps of one SQLCA of the request's reply: the parameter row it answers, its row count and the reaction on
/// its SQLCODE.
class SqlcardSteps {
public:
    SqlcardSteps(DrdaRequest& request, DrdaRequest::SqlcaScope scope)
        : request_(request), statementScope_(scope == DrdaRequest::SqlcaScope::Statement),
          laterHostra_(request.communication.profile.isLaterHostra()) {}

    /// A new parameter row begins unless the request said that the SQLCA continues the last one.
    bool beginRow() {
        if (!statementScope_) {
            return false;
        }
        const bool continues = std::exchange(request_.rowContinues, false);
        if (!continues && request_.perRowErrors) {
            ++request_.currentRow;
        }
        // The row status and the row number of a diagnostic only while the SQLCA belongs to a parameter row.
        rowWise_ = request_.perRowErrors && request_.currentRow >= 1 && request_.currentRow <= request_.rowTotal &&
                   request_.currentRow <= request_.rowStatus.size();
        return continues;
    }

    Status read(SqlcaGroup& group, bool& present) {
        SqlcaFormat format = sqlcaFormatOf(request_, request_.readBuffer, true);
        format.readWarnings = laterHostra_;
        format.textsForSuccess = laterHostra_;
        return readSqlcaGroup(request_.readBuffer, format, request_.readBuffer.text(), group, present);
    }

    void countRows(const SqlcaGroup& group) {
        if (!statementScope_) {
            return;
        }
        if (request_.isCall) {
            request_.returnStatus = group.firstDetail;
        }
        if (request_.currentRow <= 1) {
            request_.rowCount = 0;
        }
        if (group.affectedRows > 0) {
            request_.rowCount += group.affectedRows;
            request_.rowCountReported = true;
        } else if (laterHostra_) {
            request_.rowCount = group.affectedRows;
        }
    }

    Status react(const SqlcaGroup& group, SqlcodeReaction& reaction) {
        const SqlcodeContext context{SqlcaReader::Request, statementScope_, rowWise_};
        return reactOnSqlcode(request_, group, context, reaction);
    }

    /// A parameter type error: the row is marked to be run again later, or the statement runs again now, prepared
    /// and described anew. The reply that is being read is then replaced by the new one.
    Status runAgain() {
        if (request_.perRowErrors) {
            if (rowWise_) {
                request_.rowStatus[request_.currentRow - 1] = rowToRunAgain;
                if (request_.currentRow <= request_.rowResults.size()) {
                    request_.rowResults[request_.currentRow - 1] = 0;
                }
            }
            return Status::Ok;
        }
        request_.redescribing = true;
        request_.readBuffer.clear();
        const Status again = request_.reexecute();
        request_.redescribing = false;
        request_.replaceReply();
        return again;
    }

    /// The SQLCA answers a parameter row: its diagnostics carry the row's number and set its status.
    bool rowWise() const { return rowWise_; }

    /// The row's state, once its SQLCA reported no error.
    void finishRow(bool continues) {
        if (!rowWise_ || continues) {
            return;
        }
        const std::size_t index = request_.currentRow - 1;
        if (request_.rowStatus[index] != rowUnknown) {
            return;
        }
        request_.rowStatus[index] = rowSucceeded;
        if (index < request_.rowResults.size()) {
            request_.rowResults[index] = request_.rowCount;
        }
        request_.rowCount = 0;
    }

private:
    DrdaRequest& request_;
    const bool statementScope_;
    const bool laterHostra_;
    bool rowWise_ = false;
};

} // namespace

Status DrdaRequest::readSqlcard(bool* errorFlag, bool* endOfData, SqlcaScope scope) {
    if (!communication.featuresConfigured) {
        communication.configureServerFeatures();
    }
    SqlcardSteps steps(*this, scope);
    const bool continues = steps.beginRow();
    SqlcaGroup group;
    bool present = false;
    RETURN_IF_FAILED(steps.read(group, present));
    SqlcodeReaction reaction = SqlcodeReaction::None;
    if (present) {
        steps.countRows(group);
        RETURN_IF_FAILED(steps.react(group, reaction));
    }
    if (reaction == SqlcodeReaction::RunAgain) {
        RETURN_IF_FAILED(steps.runAgain());
        reaction = SqlcodeReaction::None;
    }
    if (reaction == SqlcodeReaction::EndOfData && endOfData != nullptr) {
        *endOfData = true;
    }
    const bool markedError = reaction == SqlcodeReaction::Error;
    if (markedError && (scope == SqlcaScope::Commit || (perRowErrors && !steps.rowWise()))) {
        // An error that no parameter row takes is the statement's: it fails the reply.
        walk_.failStatement();
    }
    if (errorFlag != nullptr && markedError) {
        *errorFlag = true;
    } else {
        steps.finishRow(continues);
    }
    return Status::Ok;
}

ZoError& DrdaRequest::postSqlcodeDiagnostic(std::int32_t sqlcode, std::span<const std::u16string> tokens,
                                            std::u16string_view sqlState, bool warning, bool rowWise) {
    const MessageId message = drdaSqlcodeToMessageNumber(sqlcode);
    const Error condition = drdaSqlcodeToSqlStateId(sqlcode);
    std::array<std::u16string_view, tokenCount> token{};
    for (std::size_t index = 0; index < std::min(tokens.size(), tokenCount); ++index) {
        token[index] = tokens[index];
    }
    const ErrorType type = rowWise || warning ? ErrorType::Warning : ErrorType::Error;
    ZoError* record = nullptr;
    if (message.number() == unlistedMessage) {
        // Without a text of its own, the SQLCODE is told with what the server sent beside it.
        const CatalogText nothing = winGetString(DrdaSessionMessage::NothingGiven);
        const std::u16string state = sqlState.empty() ? std::u16string(nothing.view()) : std::u16string(sqlState);
        const std::u16string given = joinedTokens(tokens);
        record = &postCondition(type, condition, message, {sqlcode, state, given.empty() ? nothing.view() : given});
    } else if (message.number() == locationMessage) {
        record = &postCondition(type, condition, message, {token[2], u"", u"", token[3], token[4], token[5]});
    } else {
        record = &postCondition(type, condition, message, {token[0], token[1], token[2], token[3], token[4], token[5]});
    }
    record->setNativeError(sqlcode);
    if (!warning && message.number() == unlistedMessage && namesAnError(sqlState)) {
        // An SQLCODE that the driver does not know, as a server outside the family sends them: the server's SQLSTATE
        // is all that says what the error was.
        record->setSqlState(sqlState);
    }
    if (rowWise) {
        record->setRowNumber(static_cast<std::int32_t>(currentRow));
        const std::size_t index = currentRow == 0 ? 0 : currentRow - 1;
        if (index < rowStatus.size()) {
            rowStatus[index] = warning ? rowWithInfo : rowFailed;
        }
        return *record;
    }
    if (warning) {
        if (sqlcode == loggedWarning && !sqlState.empty()) {
            record->setSqlState(sqlState);
        }
        return *record;
    }
    adjustSqlState(*record, sqlcode, sqlState);
    return *record;
}

} // namespace vantorel
