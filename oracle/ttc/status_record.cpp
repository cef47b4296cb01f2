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
constexpr std::size_t fixedFormTail = 3;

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

namespace {

// The fields of a status record that anyone reads; the rest are read only to stay in step.
struct StatusFields {
    std::uint32_t rowCount = 0;
    std::uint16_t returnCode = 0;
    std::int16_t cursor = 0;
    std::uint8_t kind = 0;
    std::uint8_t warningFlags = 0;
    TTCRowid rowid;
};

// The flags word of an extended status, and the call-end value of servers from version 10 on.
void skipLeadingFields(TTCNetReadBuffer& in, const TTCSession& session) {
    if (session.extendedStatus) {
        std::uint32_t flags = 0;
        ignoreOutcome(in.getVarUb4(flags));
        if ((flags & flagsWordWithExtra) != 0) {
            ignoreOutcome(in.skipVarUb4());
        }
    }
    if (session.serverVersion >= TTCSession::versionWithCallEndValue) {
        ignoreOutcome(in.skipVarSb4());
    }
}

// From the row count to the ROWID of the last row touched.
void readCallFields(TTCNetReadBuffer& in, StatusFields& fields) {
    ignoreOutcome(in.getVarUb4(fields.rowCount));
    ignoreOutcome(in.getVarUb2(fields.returnCode));
    ignoreOutcome(in.skipVarUb2());
    ignoreOutcome(in.skipVarUb2());
    ignoreOutcome(in.getVarSb2(fields.cursor));
    ignoreOutcome(in.skipVarSb2());
    ignoreOutcome(in.getUb1(fields.kind));
    // Behind the kind, real servers send four single bytes before the warning flags.
    ignoreOutcome(in.skip(4));
    ignoreOutcome(in.getUb1(fields.warningFlags));
    TTCRowid& rowid = fields.rowid;
    ignoreOutcome(in.getVarUb4(rowid.objectNumber));
    ignoreOutcome(in.getVarUb2(rowid.fileNumber));
    ignoreOutcome(in.getUb1(rowid.extra));
    ignoreOutcome(in.getVarUb4(rowid.blockNumber));
    ignoreOutcome(in.getVarUb2(rowid.slotNumber));
}

// The fields behind the ROWID, up to where the text of an error begins.
TTCStatus skipTrailingFields(TTCNetReadBuffer& in) {
    constexpr int optionalNumbers = 4;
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
        for (int index = 0; index < optionalNumbers; ++index) {
            ignoreOutcome(in.skipVarSb4());
        }
    }
    ignoreOutcome(in.skipVarSb2());
    if (in.fixedWidthIntegers()) {
        // At full width the 10.2 server's record is three bytes longer before the text, all zero where it has been
        // seen: some of its fields are wider than the reading above gives them. Compressed, every number carries
        // its own length, so there the reading holds.
        ignoreOutcome(in.skip(fixedFormTail));
    }
    return in.status();
}

void deliver(const StatusFields& fields, const TTCReplyOutputs& outputs) {
    if (outputs.rowCount != nullptr) {
        *outputs.rowCount = fields.rowCount;
    }
    if (outputs.cursor != nullptr) {
        *outputs.cursor = fields.cursor;
    }
    if (outputs.rowid != nullptr) {
        *outputs.rowid = fields.rowid;
    }
}

} // namespace

TTCStatus TTCBuffer::readStatusRecord(const TTCReplyOutputs& outputs) {
    TTCNetReadBuffer& in = readBuffer;
    StatusFields fields;
    skipLeadingFields(in, *session_);
    readCallFields(in, fields);
    RETURN_IF_FAILED(skipTrailingFields(in));
    deliver(fields, outputs);
    if (fields.returnCode != 0) {
        std::array<std::byte, longestStatusText> text;
        std::size_t stored = 0;
        RETURN_IF_FAILED(in.getChunked(text, stored));
        if (fields.returnCode == noDataError && !noDataIsError) {
            return TTCStatus::NoData;
        }
        // The last byte of the text is not part of it.
        const std::size_t length = stored == 0 ? 0 : stored - 1;
        TTCError& error = session_->record(fields.returnCode, fields.returnCode);
        ignoreOutcome(error.setText8(charsOf(ByteView(text).first(length))));
        return TTCStatus::Error;
    }
    if (compilesCode(fields.kind) && fields.warningFlags == compilationWarnings) {
        TTCError& error = session_->record(compiledWithErrors, compiledWithErrors);
        ignoreOutcome(error.setText(u""));
        return TTCStatus::Error;
    }
    return TTCStatus::Ok;
}

} // namespace vantorel
