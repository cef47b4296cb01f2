/*
 * Runs the writing of one value and holds the helpers that the concrete writers share. A public
 * write call refuses DEFAULT, lets the derived class encode type and value, and passes the outcome
 * through `finishWrite`, which abandons the open message on failure so that the connection can
 * carry the next request. The helpers convert client data by the parameter's record, decide
 * whether the excess of a too long value is mere padding, and copy a long-data sink into the
 * request piece by piece.
 */
#include "tds/writers/data_writer.h"

#include "framework/convert/c_to_sql.h"
#include "framework/convert/numeric_conversion.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/diag/errors.h"
#include "framework/params/messages.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/readers/records.h"
#include "tds/types/engine_state.h"
#include "tds/writers/messages.h"
#include "tds/writers/writer_support.h"

#include <algorithm>

namespace vantorel {

Status DataWriter::writeParameter() {
    // Tested ahead of the type, and still ended through `finishWrite`: the open message may
    // already hold earlier parts of the request, which have to be abandoned with this one.
    if (holdsDefault()) {
        return finishWrite(fail(Error::InvalidDefaultParameter, ParamsMessage::DefaultNotSupported));
    }
    Status status = writeTypeInfo();
    if (succeeded(status)) {
        status = writeParameterValue();
    }
    return finishWrite(status);
}

Status DataWriter::writeValue() {
    if (holdsDefault()) {
        return finishWrite(fail(Error::InvalidDefaultParameter, ParamsMessage::DefaultNotSupported));
    }
    return finishWrite(writeRowValue());
}

// Reduces any outcome to Ok or Failed. The result of abandoning is ignored, so the caller sees the
// failure of the value itself whether or not the clean-up worked.
Status DataWriter::finishWrite(Status status) {
    if (succeeded(status)) [[likely]] {
        return Status::Ok;
    }
    // Whatever went out of the message already would take the next request in as its continuation.
    ignoreOutcome(abandonMessage(statement_));
    return Status::Failed;
}

TdsEngineConnection& DataWriter::connection() const {
    return statement_.engineConnection();
}

BaseIPDRecord& DataWriter::parameterRecord() const {
    return statement_.parameterRecord(number_);
}

// Two record classes carry these fields, without a common base that exposes them, hence the two
// casts. The result is null for any other record, and callers must test it.
TdsValueFields* valueFieldsOfRecord(BaseIPDRecord& record) {
    if (auto* parameter = dynamic_cast<SswpIPDRecord*>(&record); parameter != nullptr) {
        return &parameter->value;
    }
    auto* key = dynamic_cast<SswpCofCRecord*>(&record);
    return key != nullptr ? &key->value : nullptr;
}

void setParameterCodePage(BaseIPDRecord& record, std::int32_t codePage) {
    record.codePage = codePage;
    // The sign is kept in `wireCodePage` and dropped in `absoluteCodePage`: -1252 is stored as
    // -1252 and 1252. A record without value fields takes the plain code page alone.
    if (TdsValueFields* fields = valueFieldsOfRecord(record); fields != nullptr) {
        fields->wireCodePage = codePage;
        fields->absoluteCodePage = codePage < 0 ? -codePage : codePage;
    }
}

Status abandonMessage(TdsEngineStatement& statement) {
    TdsEngineConnection& connection = statement.engineConnection();
    TdsNetWriteBuffer& writer = connection.requestWriter();
    if (writer.broken() || !writer.messageOpen()) {
        return Status::Ok;
    }
    if (!writer.messagePartSent()) {
        // The server has seen none of it, so there is nothing for it to ignore or to answer.
        writer.discardMessage();
        return Status::Ok;
    }
    // The ignore mark has to be set before `endMessage` closes the message. The reply is then
    // drained, because otherwise the next request would read it as its own.
    writer.requestIgnore();
    RETURN_IF_FAILED(writer.endMessage());
    TdsNetReadBuffer& reader = connection.packetReader();
    RETURN_IF_FAILED(reader.beginReply());
    return reader.drainReply();
}

std::int32_t serverTextCodePage(TdsEngineConnection& connection) {
    // Without translation, and before the server has named its collation, text goes as the application has it.
    if (!connection.engineOptions.autoTranslate || connection.server.codePage == 0) {
        return connection.connectionConversion.applicationCodePage;
    }
    return connection.server.codePage;
}

// Compares the bytes from `limit` on with the pad, one unit at a time. With a one-blank pad and
// limit 3, "abc  " gives false and "abc d" gives true. A last piece shorter than the pad is
// compared with the pad's beginning, and with an empty pad any excess counts.
bool holdsMoreThanPad(ByteView data, std::size_t limit, std::span<const std::byte> pad) {
    if (data.size() <= limit) {
        return false;
    }
    if (pad.empty()) {
        return true;
    }
    const ByteView beyond = data.subspan(limit);
    const std::size_t unit = pad.size();
    for (std::size_t at = 0; at < beyond.size(); at += unit) {
        const ByteView piece = beyond.subspan(at, std::min(unit, beyond.size() - at));
        if (!std::equal(piece.begin(), piece.end(), pad.begin())) {
            return true;
        }
    }
    return false;
}

std::span<const std::byte> padOfCodePage(std::int32_t codePage) {
    // Code page 0 stands for raw bytes, which are filled up with zeros and not with blanks.
    if (codePage == 0) {
        return zeroPad;
    }
    return codePage == utf16CodePage ? std::span<const std::byte>(widePad) : std::span<const std::byte>(blankPad);
}

Status convertFromClient(TdsEngineStatement& statement, std::uint16_t number, const void* data, SQLLEN length,
                         const SqlDescription& column, const ValueTarget& target, std::size_t& written) {
    const BaseIPDRecord& record = statement.parameterRecord(number);
    const BaseAXD& bindings = statement.parameterBindings();
    std::optional<std::int16_t> numericScale;
    // The scale stays unset when the record's binding lies beyond the bound ones, since `record`
    // is asked only for numbers within the count.
    if (record.boundParameter <= bindings.count()) {
        numericScale = bindings.record(record.boundParameter).scale;
    }
    // A negative length becomes an empty value here; cast directly, -1 would turn into an enormous
    // size.
    const ByteView value = bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0)));
    return convertCToSql(statement.conversionTools(), record.getBoundCType(), column, value, target, written,
                         numericScale);
}

Status convertNumberFromText(TdsEngineStatement& statement, const void* data, SQLLEN length, std::int32_t codePage,
                             const ValueTarget& target, std::size_t precision, int scale, std::size_t& written) {
    const ValueSource source =
        ValueSource::text(bytesOf(data, static_cast<std::size_t>(std::max<SQLLEN>(length, 0))), codePage);
    const ConversionRules rules{.precision = precision, .scale = scale};
    return convertNumericValue(statement.conversionTools(), source, target, rules, written);
}

// The streamed counterpart of `holdsMoreThanPad`. The pad must not be empty, as its size is a
// divisor, and `holds` means something only when the call returns Ok.
Status sinkHoldsMoreThanPad(ZoTmpFileSink& sink, std::uint64_t limit, std::span<const std::byte> pad, bool& holds) {
    holds = false;
    SinkPieces pieces(sink);
    RETURN_IF_FAILED(pieces.open());
    std::uint64_t offset = 0;
    for (;;) {
        ByteView piece;
        bool more = false;
        RETURN_IF_FAILED(pieces.next(piece, more));
        const std::uint64_t end = offset + piece.size();
        if (end > limit) {
            // Pad units start at even offsets from the start of the value, and the limit is one of them.
            const std::size_t from = offset >= limit ? 0 : static_cast<std::size_t>(limit - offset);
            // The phase carries the position within a pad unit across pieces. With limit 8 and a
            // two-byte pad, a piece covering bytes 5 to 10 starts comparing at its index 3 with
            // phase 0; the next, at offset 11, starts with phase (11 - 8) % 2 = 1.
            const std::size_t phase = static_cast<std::size_t>((offset + from - limit) % pad.size());
            for (std::size_t at = from; at < piece.size(); ++at) {
                if (piece[at] != pad[(phase + at - from) % pad.size()]) {
                    holds = true;
                    return Status::Ok;
                }
            }
        }
        offset = end;
        if (!more) {
            return Status::Ok;
        }
    }
}

// Sends exactly `length` bytes of the sink, each chunk behind its 32-bit size if `chunked`. With
// `wholeUnits` a two-byte unit is not split between chunks: pieces of 3 and 5 bytes go out as 2
// and then 6, the odd byte being carried over. No closing chunk is written here, even for length
// 0.
Status writeSinkValue(TdsNetWriteBuffer& writer, ZoTmpFileSink& sink, std::uint64_t length, bool chunked,
                      bool wholeUnits) {
    SinkPieces pieces(sink);
    RETURN_IF_FAILED(pieces.open());
    std::uint64_t left = length;
    std::byte carried{};
    bool hasCarried = false;
    while (left != 0) {
        ByteView piece;
        bool more = false;
        RETURN_IF_FAILED(pieces.next(piece, more));
        if (piece.size() > left) {
            piece = piece.first(static_cast<std::size_t>(left));
        }
        // An empty piece is no end by itself; only together with `more` being false does it mean
        // that the sink holds less than the announced length.
        if (piece.empty()) {
            if (!more) {
                return fail(Error::General, TdsWriterMessage::LongValueEndedEarly);
            }
            continue;
        }
        std::size_t count = piece.size() + (hasCarried ? 1 : 0);
        const bool carriesNext = wholeUnits && count % 2 != 0;
        count -= carriesNext ? 1 : 0;
        // A lone byte that is carried leaves nothing to send. Writing a chunk size of 0 for it
        // would tell the server that the value ends here.
        if (count != 0) {
            if (chunked) {
                RETURN_IF_FAILED(writer.appendNumber<std::uint32_t>(static_cast<std::uint32_t>(count)));
            }
            if (hasCarried) {
                RETURN_IF_FAILED(writer.appendByte(static_cast<std::uint8_t>(carried)));
            }
            RETURN_IF_FAILED(writer.appendBytes(piece.first(piece.size() - (carriesNext ? 1 : 0))));
            hasCarried = false;
        }
        if (carriesNext) {
            // A lone carried byte with nothing in front of it is the piece's only byte.
            carried = piece.back();
            hasCarried = true;
        }
        left -= piece.size();
        if (!more && left != 0) {
            return fail(Error::General, TdsWriterMessage::LongValueEndedEarly);
        }
    }
    // Reached when whole units were asked for but the length is odd. Earlier bytes may be in the
    // message by now, so the caller has to let the failure abandon it.
    if (hasCarried) {
        return fail(Error::General, TdsWriterMessage::LongValueSplitCharacter);
    }
    return Status::Ok;
}

} // namespace vantorel
