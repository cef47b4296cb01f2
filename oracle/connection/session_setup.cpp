// The statements of the session's set-up, and the time zones that the session reports.

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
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
    std::unique_ptr<TTCStmt> cursor;
    RETURN_IF_FAILED(newTtcCursor(cursor));
    struct Column {
        std::vector<std::byte> buffer;
        std::array<std::int16_t, rowsAsked> indicators{};
        std::array<std::uint16_t, rowsAsked> lengths{};
        TTCDefine* entry = nullptr;
    };
    std::vector<Column> columns(widths.size());
    Status outcome = checkTtcResult(cursor->setSqlText(text, false)) == 0 ? Status::Ok : Status::Failed;
    for (std::size_t i = 0; i < widths.size() && succeeded(outcome); ++i) {
        Column& column = columns[i];
        // Room for the stride that the engine rounds the width to.
        column.buffer.assign(rowsAsked * (widths[i] + sizeof(std::uint32_t)), std::byte{0});
        const TTCStatus defined = cursor->defineColumn(
            column.entry, static_cast<std::uint32_t>(i + 1), column.buffer.data(), widths[i], OracleType::Varchar2, 0,
            1, column.indicators.data(), column.lengths.data(), nullptr, nullptr, {});
        outcome = checkTtcResult(defined) == 0 ? Status::Ok : Status::Failed;
    }
    std::uint32_t prefetched = ora.rowsWithExecute() ? rowsAsked : 0;
    if (succeeded(outcome)) {
        outcome = runCursor(*cursor, text, &prefetched);
    }
    if (succeeded(outcome) && prefetched == 0) {
        const TTCStatus fetched =
            ora.usesExecuteMode2() ? cursor->fetchMode2(rowsAsked) : cursor->fetchMode1(rowsAsked);
        outcome = checkTtcResult(fetched) == 0 || fetched == TTCStatus::NoData ? Status::Ok : Status::Failed;
        prefetched = static_cast<std::uint32_t>(cursor->rowCount);
    }
    if (succeeded(outcome) && prefetched == 0) {
        outcome = fail(Error::General, Message::InternalQueryWithoutRow, text);
    }
    values.clear();
    for (std::size_t i = 0; i < columns.size() && succeeded(outcome); ++i) {
        const Column& column = columns[i];
        std::u16string value;
        if (column.indicators[0] != -1) {
            const std::string bytes(reinterpret_cast<const char*>(column.buffer.data()),
                                    std::min<std::size_t>(column.lengths[0], widths[i]));
            outcome = newUtf16FromSqlText(bytes, value);
        }
        values.push_back(std::move(value));
    }
    ignoreOutcome(freeTtcCursor(cursor));
    return outcome;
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
