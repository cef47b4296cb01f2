// The statements of the session's set-up, and the time zones that the session reports.

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/internal_query.h"
#include "oracle/connection/messages.h"
#include "oracle/connection/oracle_errors.h"
#include "support/text/characters.h"
#include "support/text/quoting.h"

#include <chrono>
#include <thread>

namespace vantorel {
namespace {

using Message = OracleConnectionMessage;

constexpr std::uint32_t oneIteration = 1;
constexpr std::uint32_t rowsAsked = 2;
constexpr std::uint32_t userNameWidth = 128;

} // namespace

std::u16string Or8Connection::editionIdentifier(std::u16string_view name) {
    if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"' &&
        name.substr(1, name.size() - 2).find(u'"') == std::u16string_view::npos) {
        return std::u16string(name);
    }
    std::u16string upper(name);
    strUpper(std::span(upper));
    return quotedText(upper, u'"');
}

std::uint32_t Or8Connection::executeOptionFor(std::u16string_view text) const {
    return text.starts_with(u"SELECT") ? queryExecuteOption() : autoCommitOption;
}

Status Or8Connection::runCursor(TTCStmt& cursor, std::u16string_view text, std::uint32_t* prefetchRows) {
    // The text of a query is set before its columns are defined, which a new text drops.
    TTCStatus status = prefetchRows != nullptr ? TTCStatus::Ok : cursor.setSqlText(text, false);
    cursor.isPlsql = text.starts_with(u"BEGIN");
    const auto mode = static_cast<ExecuteMode>(executeOptionFor(text));
    for (;;) {
        if (!failed(status)) {
            const bool query = prefetchRows != nullptr;
            status = ora.usesExecuteMode2() ? cursor.executeMode2(oneIteration, mode, query, prefetchRows)
                                            : cursor.executeMode1(oneIteration, mode, prefetchRows);
        }
        if (status != TTCStatus::WouldBlock) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ora.asyncSleepTime));
        status = TTCStatus::Ok;
    }
    markTimeZonesStale();
    return checkTtcResult(status) == 0 || status == TTCStatus::NoData ? Status::Ok : Status::Failed;
}

Status Or8Connection::runInternalSql(std::u16string_view text) {
    std::unique_ptr<TTCStmt> cursor;
    RETURN_IF_FAILED(newTtcCursor(cursor));
    const Status outcome = runCursor(*cursor, text, nullptr);
    ignoreOutcome(freeTtcCursor(cursor));
    return outcome;
}

Status Or8Connection::queryInternalRow(std::u16string_view text, std::span<const std::uint32_t> widths,
                                       std::vector<std::u16string>& values) {
    values.clear();
    InternalQuery query(*this);
    for (const std::uint32_t width : widths) {
        query.defineText(width);
    }
    const Status outcome = query.run(text, rowsAsked);
    markTimeZonesStale();
    RETURN_IF_FAILED(outcome);
    bool atEnd = false;
    RETURN_IF_FAILED(query.next(atEnd));
    if (atEnd) {
        return fail(Error::General, Message::InternalQueryWithoutRow, text);
    }
    for (std::size_t column = 0; column < widths.size(); ++column) {
        // A NULL value reads as an empty text.
        std::u16string value;
        if (const std::optional<ByteView> bytes = query.bytes(column)) {
            RETURN_IF_FAILED(newUtf16FromSqlText(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), value));
        }
        values.push_back(std::move(value));
    }
    return Status::Ok;
}

Status Or8Connection::initSessionNls() {
    const std::int32_t version = connData.serverVersion;
    std::u16string text = u"alter session set NLS_NUMERIC_CHARACTERS = '.,' ";
    if (!ora.ignoreOdbcTimestampLiteral) {
        text += u"NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' ";
    }
    if (version > 89999) {
        if (!ora.ignoreOdbcTimestampLiteral) {
            text += u"NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ";
            if (ora.enableTimestampWithTimeZone) {
                text += u"NLS_TIMESTAMP_TZ_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF TZR' ";
            }
        }
        if (!ora.localTimeZoneOffset.empty() && ora.sendLocalTimeZone) {
            text += u"TIME_ZONE ='" + ora.localTimeZoneOffset + u"' ";
        }
    }
    if (ora.enableServerResultCache != 0) {
        if (!atLeast(version, OracleVersion::V11)) {
            warn(Error::GeneralWarning, Message::ResultCacheNotSupported);
        } else {
            text += u"RESULT_CACHE_MODE = FORCE ";
        }
    }
    if (!ora.editionOption.empty()) {
        if (!atLeast(version, OracleVersion::V11_2)) {
            warn(Error::GeneralWarning, Message::EditionNotSupported, ora.editionOption);
        } else {
            text += u"EDITION = " + editionIdentifier(ora.editionOption) + u" ";
        }
    }
    std::unique_ptr<TTCStmt> cursor;
    RETURN_IF_FAILED(newTtcCursor(cursor));
    if (ttcErrors_) {
        ttcErrors_->clear();
    }
    TTCStatus status = cursor->setSqlText(text, false);
    if (!failed(status)) {
        const auto mode = static_cast<ExecuteMode>(autoCommitOption);
        status = ora.usesExecuteMode2() ? cursor->executeMode2(oneIteration, mode, false)
                                        : cursor->executeMode1(oneIteration, mode);
    }
    if (failed(status)) {
        // The server names no edition in its text; the name that it refused goes behind it.
        if (TTCError* const latest = ttcErrors_ ? ttcErrors_->getLatestError() : nullptr;
            latest != nullptr && latest->nativeError == oracleEditionDoesNotExist) {
            ignoreOutcome(latest->setText(latest->getText() + u": " + ora.editionOption));
        }
        ignoreOutcome(checkTtcResult(status));
        ignoreOutcome(freeTtcCursor(cursor));
        return Status::Failed;
    }
    ignoreOutcome(freeTtcCursor(cursor));
    return runApplicationInfo();
}

Status Or8Connection::sendModule(std::u16string_view module, std::u16string_view action) {
    const std::u16string actionArgument = action.empty() ? std::u16string(u"NULL") : quotedText(action);
    return runInternalSql(u"BEGIN DBMS_APPLICATION_INFO.SET_MODULE(" + quotedText(module) + u", " + actionArgument +
                          u"); END;");
}

Status Or8Connection::sendAction(std::u16string_view action) {
    return runInternalSql(u"BEGIN DBMS_APPLICATION_INFO.SET_ACTION(" + quotedText(action) + u"); END;");
}

Status Or8Connection::sendClientInfo(std::u16string_view info) {
    return runInternalSql(u"BEGIN DBMS_APPLICATION_INFO.SET_CLIENT_INFO(" + quotedText(info) + u"); END;");
}

Status Or8Connection::sendClientId(std::u16string_view id) {
    return runInternalSql(u"BEGIN DBMS_SESSION.SET_IDENTIFIER(" + quotedText(id) + u"); END;");
}

Status Or8Connection::runApplicationInfo() {
    if (!ora.module.empty()) {
        RETURN_IF_FAILED(sendModule(ora.module, ora.action));
    } else if (!ora.action.empty()) {
        RETURN_IF_FAILED(sendAction(ora.action));
    }
    if (!ora.clientInfo.empty()) {
        RETURN_IF_FAILED(sendClientInfo(ora.clientInfo));
    }
    return ora.clientId.empty() ? Status::Ok : sendClientId(ora.clientId);
}

Status Or8Connection::fetchUserName() {
    const std::uint32_t widths[] = {userNameWidth};
    std::vector<std::u16string> values;
    RETURN_IF_FAILED(queryInternalRow(u"SELECT USER  FROM DUAL", widths, values));
    RETURN_IF_FAILED(setUserName(values.front()));
    return Status::Ok;
}

} // namespace vantorel
