// The SQLCA that answers every SQL request: its SQLCODE becomes a diagnostic, its SQLERRD3 the row count, and a few
// SQLCODEs are answered by the engine itself.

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

constexpr std::uint8_t nullGroup = 0xFF;
constexpr std::uint8_t tokenSeparator = 0xFF;
constexpr std::size_t tokenCount = 6;
constexpr std::size_t sqlStateLength = 5;
constexpr std::size_t errorProcedureLength = 8;
constexpr std::size_t fixedDatabaseNameLength = 18;
constexpr std::size_t warningFlagCount = 11;
constexpr std::size_t templateLimit = 512;
constexpr std::uint16_t ebcdicCcsid = 500;

constexpr std::int32_t endOfDataCode = 100;
constexpr std::int32_t fetchLimitWarning = 605;
constexpr std::int32_t loggedWarning = 513;
constexpr std::int32_t unlistedMessage = 8307;
constexpr std::int32_t locationMessage = 8310;

constexpr std::uint16_t rowSucceeded = 0;
constexpr std::uint16_t rowUnknown = 1;
constexpr std::uint16_t rowFailed = 5;
constexpr std::uint16_t rowWithInfo = 6;
constexpr std::uint16_t rowToRunAgain = 999;

/// What the engine does with an SQLCODE.
enum class Reaction { None, EndOfData, Warning, Error };

bool isTypeError(std::int32_t sqlcode) {
    return sqlcode == -301 || sqlcode == -303 || sqlcode == -304 || sqlcode == -440;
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

std::uint16_t DrdaRequest::sqlcaLevel() const {
    if (readBuffer.overrideSqlamLevel != 0) {
        return readBuffer.overrideSqlamLevel;
    }
    return readBuffer.sqlamLevel != 0 ? readBuffer.sqlamLevel : communication.sqlamLevel;
}

Status DrdaRequest::readSqlcard(bool* errorFlag, bool* endOfData, SqlcaScope scope) {
    const bool statementScope = scope == SqlcaScope::Statement;
    bool continues = false;
    if (statementScope) {
        continues = std::exchange(rowContinues, false);
        if (!continues && perRowErrors) {
            ++currentRow;
        }
    }
    // The row status and the row number of a diagnostic only while the SQLCA belongs to a parameter row.
    const bool rowWise = statementScope && perRowErrors && currentRow <= rowTotal && !rowStatus.empty();

    std::uint8_t indicator = nullGroup;
    RETURN_IF_FAILED(readBuffer.readByte(indicator));
    bool markedError = false;
    if (indicator != nullGroup) {
        if (!communication.featuresConfigured) {
            communication.configureServerFeatures();
        }
        const ServerProfile& profile = communication.profile;
        const bool laterHostra = profile.serverType == ServerProfile::hostraType && profile.version > 8;
        const bool ebcdicTexts = profile.serverType == ServerProfile::midraType ||
                                 (profile.serverType == ServerProfile::hostraType && profile.version <= 7);
        const std::uint16_t textCcsid = ebcdicTexts ? ebcdicCcsid : readBuffer.singleByteCcsid;
        const std::uint16_t targetCcsid = ebcdicTexts ? windowsLatinCcsid : communication.tokenCcsid;
        const std::uint16_t level = sqlcaLevel();

        std::int32_t sqlcode = 0;
        RETURN_IF_FAILED(readBuffer.readNumInt(sqlcode));
        const bool needsTokens = (sqlcode != 0 && sqlcode != endOfDataCode) || (sqlcode == 0 && laterHostra);
        std::u16string sqlState;
        if (needsTokens) {
            std::string converted;
            RETURN_IF_FAILED(readBuffer.readText(textCcsid, targetCcsid, sqlStateLength, converted));
            RETURN_IF_FAILED(readBuffer.text().decode(bytesOf(std::string_view(converted)), targetCcsid, sqlState));
            RETURN_IF_FAILED(readBuffer.skipBytes(errorProcedureLength));
        } else {
            RETURN_IF_FAILED(readBuffer.skipBytes(sqlStateLength + errorProcedureLength));
        }

        std::int32_t affected = 0;
        std::array<char, warningFlagCount> warnings{};
        std::vector<std::u16string> tokens;
        std::uint8_t extension = nullGroup;
        RETURN_IF_FAILED(readBuffer.readByte(extension));
        if (extension != nullGroup) {
            if (level <= 6) {
                RETURN_IF_FAILED(readBuffer.skipBytes(fixedDatabaseNameLength));
            }
            std::int32_t first = 0;
            RETURN_IF_FAILED(readBuffer.readNumInt(first));
            if (isCall && statementScope) {
                returnStatus = first;
            }
            RETURN_IF_FAILED(readBuffer.skipBytes(4));
            RETURN_IF_FAILED(readBuffer.readNumInt(affected));
            RETURN_IF_FAILED(readBuffer.skipBytes(12));
            if (laterHostra) {
                std::string flags;
                RETURN_IF_FAILED(readBuffer.readText(textCcsid, targetCcsid, warningFlagCount, flags));
                std::copy_n(flags.begin(), std::min(flags.size(), warnings.size()), warnings.begin());
            } else {
                RETURN_IF_FAILED(readBuffer.skipBytes(warningFlagCount));
            }
            if (level >= 7) {
                std::uint16_t nameLength = 0;
                RETURN_IF_FAILED(readBuffer.readUShort(nameLength));
                RETURN_IF_FAILED(readBuffer.skipBytes(nameLength));
            }
            // The mixed-byte tokens, else the single-byte ones; each token is converted on its own, so that its
            // separators need no conversion.
            std::uint16_t mixedLength = 0;
            RETURN_IF_FAILED(readBuffer.readUShort(mixedLength));
            ByteView mixed;
            std::vector<std::byte> kept;
            if (mixedLength != 0) {
                RETURN_IF_FAILED(readBuffer.view(mixedLength, mixed));
                if (needsTokens) {
                    kept.assign(mixed.begin(), mixed.end());
                }
            }
            std::uint16_t singleLength = 0;
            RETURN_IF_FAILED(readBuffer.readUShort(singleLength));
            ByteView single;
            if (singleLength != 0) {
                RETURN_IF_FAILED(readBuffer.view(singleLength, single));
                if (needsTokens && mixedLength == 0) {
                    kept.assign(single.begin(), single.end());
                }
            }
            if (needsTokens) {
                const std::uint16_t tokenSource = ebcdicTexts ? ebcdicCcsid
                                                  : mixedLength != 0
                                                      ? (readBuffer.mixedCcsid != 0 ? readBuffer.mixedCcsid : utf8Ccsid)
                                                      : readBuffer.singleByteCcsid;
                const ByteView all(kept);
                std::size_t from = 0;
                while (tokens.size() < tokenCount && from <= all.size()) {
                    std::size_t to = from;
                    while (to < all.size() && std::to_integer<std::uint8_t>(all[to]) != tokenSeparator) {
                        ++to;
                    }
                    std::string converted;
                    std::u16string token;
                    RETURN_IF_FAILED(
                        readBuffer.text().transcode(all.subspan(from, to - from), tokenSource, targetCcsid, converted));
                    RETURN_IF_FAILED(
                        readBuffer.text().decode(bytesOf(std::string_view(converted)), targetCcsid, token));
                    if (const auto end = token.find(u'\0'); end != std::u16string::npos) {
                        token.resize(end);
                    }
                    tokens.push_back(std::move(token));
                    if (to >= all.size()) {
                        break;
                    }
                    from = to + 1;
                }
            }
        }
        if (level >= 7) {
            std::uint8_t diagnostics = nullGroup;
            RETURN_IF_FAILED(readBuffer.readByte(diagnostics));
        }

        if (statementScope) {
            if (currentRow <= 1) {
                rowCount = 0;
            }
            if (affected > 0) {
                rowCount += affected;
                rowCountReported = true;
            } else if (laterHostra) {
                rowCount = affected;
            }
        }

        // The reaction on the SQLCODE.
        const auto post = [&](bool warning) { postSqlcodeDiagnostic(sqlcode, tokens, sqlState, warning, rowWise); };
        const auto listHasEntry = [] {
            const ZoErrorList* list = ZoErrorKeeper::currentList();
            return list != nullptr && list->size() > 0;
        };
        if (sqlcode == 20 || sqlcode == 237 || sqlcode == 466) {
        } else if (sqlcode == endOfDataCode) {
            if (endOfData != nullptr) {
                *endOfData = true;
            }
        } else if (sqlcode == fetchLimitWarning) {
            post(false);
            markedError = true;
        } else if (sqlcode > 0) {
            post(true);
        } else if (sqlcode == 0) {
            if (laterHostra && warnings[0] == 'W' && warnings[4] == 'W' && sqlState == u"01504") {
                std::array<char, templateLimit> text{};
                const std::size_t length = LoadString(drdaSqlcodeToMessageNumber(loggedWarning), text);
                std::u16string first;
                RETURN_IF_FAILED(
                    readBuffer.text().decode(bytesOf(std::string_view(text.data(), length)), utf8Ccsid, first));
                const std::array<std::u16string, 1> logged{std::move(first)};
                postSqlcodeDiagnostic(loggedWarning, logged, sqlState, true, rowWise);
            }
        } else if (sqlcode == -332 && !communication.connectCompleted && succeeded(reloginWithUtf8())) {
            errorSeen = false;
        } else if ((sqlcode == -514 || sqlcode == -516 || sqlcode == -518 || sqlcode == -727) && listHasEntry()) {
            // Follow-on errors of a prepare that failed already.
            markedError = true;
            if (sqlcode == -727 && sqlState == u"56098") {
                post(false);
            }
        } else if (isTypeError(sqlcode) && statementScope && !redescribing && profile.reexecuteOnTypeError) {
            if (perRowErrors) {
                if (rowWise && currentRow >= 1) {
                    rowStatus[currentRow - 1] = rowToRunAgain;
                    if (currentRow <= rowResults.size()) {
                        rowResults[currentRow - 1] = 0;
                    }
                }
            } else {
                redescribing = true;
                readBuffer.clear();
                const Status again = reexecute();
                redescribing = false;
                replyReplaced = true;
                RETURN_IF_FAILED(again);
            }
        } else if (sqlcode == -7 && !tokens.empty() && tokens[0].starts_with(u'\n') && sqlState == u"42601") {
            ignoreOutcome(fail(DrdaSessionMessage::LineFeedInStatement));
            markedError = true;
        } else if (sqlcode == -952 || sqlcode == -431) {
            postError(cancelled ? Error::Timeout : Error::OperationCanceled);
            markedError = true;
        } else if (sqlcode == -1776 || sqlcode == -30081 || sqlcode == -1224) {
            postError(communication.connectCompleted ? Error::LinkFailure : Error::UnableToConnect);
            markedError = true;
        } else {
            post(false);
            markedError = true;
        }
    }

    if (markedError && !statementScope) {
        commitFailed_ = true;
    }
    if (errorFlag != nullptr && markedError) {
        *errorFlag = true;
    } else if (statementScope && perRowErrors && !continues && currentRow >= 1 && currentRow <= rowTotal &&
               currentRow <= rowStatus.size() && rowStatus[currentRow - 1] == rowUnknown) {
        rowStatus[currentRow - 1] = rowSucceeded;
        if (currentRow <= rowResults.size()) {
            rowResults[currentRow - 1] = rowCount;
        }
        rowCount = 0;
    }
    return Status::Ok;
}

void DrdaRequest::postSqlcodeDiagnostic(std::int32_t sqlcode, std::span<const std::u16string> tokens,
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
        record = &postCondition(type, condition, message, {sqlcode});
    } else if (message.number() == locationMessage) {
        record = &postCondition(type, condition, message, {token[2], u"", u"", token[3], token[4], token[5]});
    } else {
        record = &postCondition(type, condition, message, {token[0], token[1], token[2], token[3], token[4], token[5]});
    }
    record->setNativeError(sqlcode);
    if (rowWise) {
        record->setRowNumber(static_cast<std::int32_t>(currentRow));
        const std::size_t index = currentRow == 0 ? 0 : currentRow - 1;
        if (index < rowStatus.size()) {
            rowStatus[index] = warning ? rowWithInfo : rowFailed;
        }
        return;
    }
    if (warning) {
        if (sqlcode == loggedWarning && !sqlState.empty()) {
            record->setSqlState(sqlState);
        }
        return;
    }
    adjustSqlState(*record, sqlcode, sqlState);
}

} // namespace vantorel
