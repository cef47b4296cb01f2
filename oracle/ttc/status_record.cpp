#include "oracle/ttc/buffer.h"

#include <algorithm>
#include <array>

namespace vantorel {

namespace {

constexpr std::uint32_t flagsWordWithExtra = 0x08;
constexpr std::int32_t noDataError = 1403;
constexpr std::int32_t compiledWithErrors = 24344;
constexpr std::uint8_t compilationWarnings = 0x21;
constexpr std::size_t longestStatusText = 4096;

// The statement kinds that compile PL/SQL: the warning flags then tell of compilation errors.
bool compilesCode(std::uint8_t kind) {
    constexpr std::array kinds{24, 91, 94, 97};
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

TTCStatus TTCBuffer::readStatus(const TTCReplyOutputs& outputs) {
    const TTCStatus result = readStatusRecord(outputs);
    if (failed(result) && result == readBuffer.status()) {
        return reportStatus(result);
    }
    return result;
}

TTCStatus TTCBuffer::readStatusRecord(const TTCReplyOutputs& outputs) {
    TTCNetReadBuffer& in = readBuffer;
    if (session_->extendedStatus) {
        std::uint32_t flags = 0;
        ignoreOutcome(in.getVarUb4(flags));
        if ((flags & flagsWordWithExtra) != 0) {
            ignoreOutcome(in.skipVarUb4());
        }
    }
    if (session_->serverVersion >= TTCSession::versionWithCallEndValue) {
        ignoreOutcome(in.skipVarSb4());
    }
    std::uint32_t rowCount = 0;
    std::uint16_t returnCode = 0;
    std::int16_t cursor = 0;
    std::uint8_t kind = 0;
    std::uint8_t warningFlags = 0;
    TTCRowid rowid;
    ignoreOutcome(in.getVarUb4(rowCount));
    ignoreOutcome(in.getVarUb2(returnCode));
    ignoreOutcome(in.skipVarUb2());
    ignoreOutcome(in.skipVarUb2());
    ignoreOutcome(in.getVarSb2(cursor));
    ignoreOutcome(in.skipVarSb2());
    ignoreOutcome(in.getUb1(kind));
    ignoreOutcome(in.skip(1));
    ignoreOutcome(in.skipVarSb2());
    ignoreOutcome(in.skipVarSb2());
    ignoreOutcome(in.skip(1));
    ignoreOutcome(in.getUb1(warningFlags));
    ignoreOutcome(in.getVarUb4(rowid.objectNumber));
    ignoreOutcome(in.getVarUb2(rowid.fileNumber));
    ignoreOutcome(in.getUb1(rowid.extra));
    ignoreOutcome(in.getVarUb4(rowid.blockNumber));
    ignoreOutcome(in.getVarUb2(rowid.slotNumber));
    ignoreOutcome(in.skipVarUb4());
    ignoreOutcome(in.skip(2));
    ignoreOutcome(in.skipVarUb2());
    ignoreOutcome(in.skipVarUb4());
    std::int32_t count = 0;
    ignoreOutcome(in.getVarSb4(count));
    if (count > 0) {
        ignoreOutcome(in.skipChunked());
    }
    ignoreOutcome(in.getVarSb4(count));
    for (std::int32_t index = 0; index < count && in.status() == TTCStatus::Ok; ++index) {
        ignoreOutcome(in.skipVarSb2());
    }
    std::uint8_t more = 0;
    ignoreOutcome(in.getUb1(more));
    if (more != 0) {
        for (int index = 0; index < 4; ++index) {
            ignoreOutcome(in.skipVarSb4());
        }
    }
    RETURN_IF_FAILED(in.skipVarSb2());

    if (outputs.rowCount != nullptr) {
        *outputs.rowCount = rowCount;
    }
    if (outputs.cursor != nullptr) {
        *outputs.cursor = cursor;
    }
    if (outputs.rowid != nullptr) {
        *outputs.rowid = rowid;
    }
    if (returnCode != 0) {
        std::array<std::byte, longestStatusText> text;
        std::size_t stored = 0;
        RETURN_IF_FAILED(in.getChunked(text, stored));
        if (returnCode == noDataError && !noDataIsError) {
            return TTCStatus::NoData;
        }
        // The last byte of the text is not part of it.
        const std::size_t length = stored == 0 ? 0 : stored - 1;
        TTCError& error = session_->record(returnCode, returnCode);
        ignoreOutcome(error.setText8(charsOf(ByteView(text).first(length))));
        return TTCStatus::Error;
    }
    if (compilesCode(kind) && warningFlags == compilationWarnings) {
        TTCError& error = session_->record(compiledWithErrors, compiledWithErrors);
        ignoreOutcome(error.setText(u""));
        return TTCStatus::Error;
    }
    return TTCStatus::Ok;
}

} // namespace vantorel
