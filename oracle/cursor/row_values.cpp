/*
 * Decodes one column value at a time from the reply and writes it to the element, indicator and
 * length that the caller's target names. The statement's readValue overloads build a short-lived
 * reader, which picks a route by column type: plain values pass through a value form that selects
 * their conversion, while rowids, locators, objects and nested cursors are taken apart by routes
 * of their own. Routes share one input buffer, so each has to consume the value's bytes and its
 * trailer before the next column can be read. A value that arrived but cannot be stored therefore
 * becomes NULL with a failure deferred on the statement, and the call goes on; a failed status
 * means that reading itself broke off.
 */
#include "oracle/cursor/statement.h"
#include "oracle/cursor/value_store.h"

#include "oracle/cursor/messages.h"
#include "oracle/ttc/messages.h"
#include "oracle/values/date_time.h"
#include "oracle/values/number_codec.h"
#include "support/errors/errors.h"
#include "support/stream/memory_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace vantorel {

namespace {

// As the first byte of a value, zero means NULL; no bytes of the value follow it, but a trailer
// may.
constexpr std::uint8_t noData = 0;
// Sessions below this version send an indicator and a number behind a value. The comparison is
// strict, so 92000 itself already counts as new.
constexpr std::int32_t versionWithoutValueTrailer = 92000;
constexpr std::int16_t nullIndicator = -1;
constexpr std::size_t rowidImageSize = 20;
constexpr std::uint16_t refCursorLength = 2;
// A length byte cannot announce more than 255 bytes, so a buffer of this size takes any unchunked
// value and any single chunk.
constexpr std::size_t largestShortValue = 255;
/// Room for the longest zoned timestamp text: a sign, a five-digit year, nine fraction digits and the zone.
constexpr std::size_t zonedTextRoom = 64;

/// The length in front of a value in its element; a streamed LONG has none.
std::size_t prefixSize(OracleType type, bool streamed) {
    return streamed && isLongType(type) ? 0 : valuePrefixSize(type);
}

/// Types whose chunks may carry the 0xFE marker on a session with a multi-byte character set.
bool isCharacterType(OracleType type) {
    switch (type) {
    case OracleType::Varchar2:
    case OracleType::Long:
    case OracleType::Varchar:
    case OracleType::LongVarchar:
    case OracleType::Char:
    case OracleType::CharZ:
        return true;
    default:
        return false;
    }
}

// A null pointer means that the caller does not want the length. The field has 16 bits, so a
// larger length is stored as the maximum: 70000 becomes 65535 instead of wrapping to 4464.
void store(std::uint16_t* length, std::size_t value) {
    if (length != nullptr) {
        *length = static_cast<std::uint16_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint16_t>::max()));
    }
}

void store(std::int16_t* indicator, std::int16_t value) {
    if (indicator != nullptr) {
        *indicator = value;
    }
}

} // namespace

/// Reads one value of a row: its length byte or chunks, its bytes into the element, and its trailer. A value that
/// cannot be stored is skipped whole, so that the reply stays in step, and its failure is deferred to the end of the
/// call.
class TTCValueReader {
public:
    // Works out the marker rule and the form from the type for this one value. The other
    // constructor takes both ready-made, which spares a row reader this work for each value.
    TTCValueReader(TTCStmt& statement, OracleType type, const TTCValueTarget& target)
        : TTCValueReader(statement, type, target, markerRuleOf(statement, type),
                         wholeValueForm(type, statement.fetchZonedAsTimestamp, target.longSink != nullptr)) {}

    TTCValueReader(TTCStmt& statement, OracleType type, const TTCValueTarget& target, bool markerRule,
                   WholeValueForm form)
        : statement_(statement), in_(statement.input()), type_(type), target_(target), markerRule_(markerRule),
          form_(form) {}

    static bool markerRuleOf(const TTCStmt& statement, OracleType type) {
        // Without connection data the rule is off, and a marker byte in front of a chunk is then
        // taken as an ordinary chunk length.
        return isCharacterType(type) && statement.server().connectionData() != nullptr &&
               statement.server().connectionData()->serverWidthClass > 1;
    }

    TTCStatus read() {
        switch (type_) {
        case OracleType::Rowid:
            return readRowid();
        case OracleType::Clob:
        case OracleType::Blob:
        case OracleType::Bfile:
            return readLocator();
        case OracleType::Urowid:
            return readUrowid();
        case OracleType::Object:
            return readObject();
        case OracleType::Cursor:
        case OracleType::ResultSet:
            // In a mode-2 call the value is a whole describe followed by the cursor number. In
            // other states it is a short value with a length byte, which readValue hands to
            // readCursorNumber.
            if (statement_.callState == TTCCallState::ExecutedMode2) {
                return readRefCursorValue();
            }
            return readValue();
        default:
            return readValue();
        }
    }

private:
    bool oldServer() const { return statement_.session().serverVersion < versionWithoutValueTrailer; }
    bool mode1State() const { return statement_.callState == TTCCallState::ExecutedMode1; }

    /// The indicator (and on old servers a skipped number) that follows a value.
    TTCStatus readTrailer(std::int16_t* indicator) {
        // Mode 1 sends the indicator alone, even from an old server; an old server in another
        // state sends the indicator and a number. A new server outside mode 1 sends neither, and
        // just a LONG then has something left to skip.
        if (mode1State() || oldServer()) {
            std::int16_t value = 0;
            // The outcomes of the single reads can be dropped because the buffer's own status is
            // returned at the end.
            ignoreOutcome(in_.getVarSb2(value));
            if (!mode1State()) {
                ignoreOutcome(in_.skipVarSb4());
            }
            // Callers that have already settled the indicator pass null, so that the one from the
            // wire does not overwrite it. After a failed read the value is not meaningful and is
            // not stored.
            if (indicator != nullptr && in_.status() == TTCStatus::Ok) {
                *indicator = value;
            }
        }
        skipLongTrailer();
        return in_.status();
    }

    /// The two numbers that follow a LONG value of a mode-2 call, a NULL one too.
    void skipLongTrailer() {
        // The conditions exclude those under which readTrailer has just read its own fields, so
        // the two kinds of trailer are never both taken for one value.
        if (isLongType(type_) && statement_.callState == TTCCallState::ExecutedMode2 && !oldServer()) {
            ignoreOutcome(in_.skipVarSb2());
            ignoreOutcome(in_.skipVarSb4());
        }
    }

    // Ends a stored value. The indicator must have been set before; the length is written only
    // once the trailer has been read.
    TTCStatus finish(std::size_t length) {
        RETURN_IF_FAILED(readTrailer(nullptr));
        store(target_.length, length);
        return TTCStatus::Ok;
    }

    /// A value that has been read but cannot be stored: its trailer is read, the row gets NULL, and the failure
    /// waits for the end of the call, so that the reply stays in step.
    TTCStatus refuse(TTCStatus failure = TTCStatus::ProtocolError,
                     std::int32_t message = static_cast<std::int32_t>(TTCMessage::ProtocolError)) {
        RETURN_IF_FAILED(readTrailer(nullptr));
        // Overwrites the 0 that storeWhole may have put into the indicator before the conversion
        // failed.
        store(target_.indicator, nullIndicator);
        store(target_.length, 0);
        statement_.deferFailure(failure, message);
        return TTCStatus::Ok;
    }

    /// The rest of a value that cannot be stored, then as `refuse`.
    TTCStatus reject(TTCStatus failure, std::int32_t message, std::size_t unread, bool chunked) {
        // The unread count matters only for a value in one piece; chunks are skipped up to their
        // closing zero length, whatever their total size.
        if (chunked) {
            RETURN_IF_FAILED(skipChunks());
        } else {
            RETURN_IF_FAILED(in_.skip(unread));
        }
        return refuse(failure, message);
    }

    TTCStatus readChunkLength(std::uint8_t& length) {
        RETURN_IF_FAILED(in_.getUb1(length));
        // Under the rule a marker may stand in front of the real length and is stepped over once:
        // the bytes FE 05 give 5. Without the rule FE is itself the length 254.
        if (markerRule_ && length == ttcChunkedMarker) {
            RETURN_IF_FAILED(in_.getUb1(length));
        }
        return TTCStatus::Ok;
    }

    /// Copies as much of each chunk as the room holds and skips the rest, up to the chunk length 0; `total`, when
    /// given, receives the value's whole length.
    TTCStatus copyChunks(ByteSpan room, std::size_t& stored, std::size_t* total = nullptr) {
        stored = 0;
        std::size_t sent = 0;
        for (;;) {
            std::uint8_t length = 0;
            RETURN_IF_FAILED(readChunkLength(length));
            if (length == 0) {
                if (total != nullptr) {
                    *total = sent;
                }
                return TTCStatus::Ok;
            }
            // With room for 10 bytes and chunks of 6 and 8, the first pass stores 6, the second
            // stores 4 and skips 4, so stored ends at 10 and the whole length at 14. Once the room
            // is full, the remaining chunks are still read through, which keeps the reply in step.
            // Since stored never exceeds the room, the subtraction cannot wrap.
            const std::size_t copied = std::min<std::size_t>(length, room.size() - stored);
            RETURN_IF_FAILED(in_.getBytes(room.subspan(stored, copied)));
            RETURN_IF_FAILED(in_.skip(length - copied));
            stored += copied;
            sent += length;
        }
    }

    TTCStatus skipChunks() {
        std::size_t stored = 0;
        // With an empty room every byte of every chunk falls to the skip.
        return copyChunks({}, stored);
    }

    TTCStatus readNoData() {
        // The sink is initialised for a NULL too, just as readLongToSink does before a value.
        if (target_.longSink != nullptr) {
            ignoreOutcome(target_.longSink->init());
        }
        if (mode1State() || oldServer()) {
            store(target_.indicator, nullIndicator);
            // NULL is stored first and then replaced by the indicator that the server sent,
            // provided that it could be read.
            RETURN_IF_FAILED(readTrailer(target_.indicator));
        } else {
            store(target_.indicator, nullIndicator);
            skipLongTrailer();
        }
        store(target_.length, 0);
        // A streamed LONG has a prefix size of 0 here, since its element holds no length field.
        storeNullPrefix(prefixSize(type_, target_.longSink != nullptr), target_.element, target_.capacity);
        return in_.status();
    }

    // The first byte decides: zero is NULL, the marker announces chunks, and anything else is the
    // value's length.
    TTCStatus readValue() {
        std::uint8_t first = 0;
        RETURN_IF_FAILED(in_.getUb1(first));
        if (first == noData) {
            return readNoData();
        }
        // Must come before the marker test, because readLongToSink handles both the short and the
        // chunked shape itself. The other types without a form were sent elsewhere by read, so
        // only cursors and LONGs with a sink get here.
        if (form_ == WholeValueForm::None) {
            store(target_.indicator, 0);
            if (isCursorType(type_)) {
                return readCursorNumber();
            }
            return readLongToSink(first);
        }
        if (first != ttcChunkedMarker) {
            // The view may rest on this buffer, so the value has to be stored before the buffer
            // goes out of scope.
            std::array<std::byte, largestShortValue> scratch;
            ByteView bytes;
            RETURN_IF_FAILED(in_.getBytesRef(scratch, first, bytes));
            return storeWhole(bytes);
        }
        return readChunked();
    }

    /// A value that came in one piece, its length byte and bytes consumed: stored in the element's form, then its
    /// trailer is read.
    TTCStatus storeWhole(ByteView bytes) {
        store(target_.indicator, 0);
        std::size_t length = 0;
        switch (
            storeWholeValue(form_, type_, valuePrefixSize(type_), bytes, target_.element, target_.capacity, length)) {
        case WholeValueOutcome::Stored:
            return finish(length);
        case WholeValueOutcome::StoredCut:
            // The indicator is derived from the size the value had on the wire, not from the
            // shortened length that finish stores.
            store(target_.indicator, cutIndicatorOf(bytes.size()));
            return finish(length);
        case WholeValueOutcome::NumberOutOfRange:
            return badNumber();
        case WholeValueOutcome::Malformed:
            break;
        }
        // A malformed value arrives here with its bytes already consumed, so only the trailer is
        // left for refuse to read.
        return refuse();
    }

    /// A value in chunks: text and bytes are copied into the element chunk by chunk; a value of a small form is
    /// gathered and then stored as a whole one; a binary float never comes in chunks.
    TTCStatus readChunked() {
        switch (form_) {
        case WholeValueForm::Bytes:
            store(target_.indicator, 0);
            return readChunkedBytes();
        case WholeValueForm::Binary:
            return reject(TTCStatus::ProtocolError, static_cast<std::int32_t>(TTCMessage::ProtocolError), 0, true);
        default: {
            std::array<std::byte, largestShortValue> scratch;
            std::size_t size = 0;
            RETURN_IF_FAILED(copyChunks(scratch, size));
            return storeWhole(ByteView(scratch).first(size));
        }
        }
    }

    ByteSpan room(std::size_t prefix) const {
        // Also guards the unsigned subtraction below: a capacity of 1 with a prefix of 2 would
        // otherwise wrap to a huge room. An empty room still lets the caller read the value
        // through.
        if (target_.element == nullptr || target_.capacity <= prefix) {
            return {};
        }
        return ByteSpan(target_.element + prefix, target_.capacity - prefix);
    }

    TTCStatus readChunkedBytes() {
        // A LONG that goes to a sink never takes this path, so the prefix is always that of a
        // value held in its element.
        const std::size_t prefix = prefixSize(type_, false);
        std::size_t stored = 0;
        std::size_t total = 0;
        RETURN_IF_FAILED(copyChunks(room(prefix), stored, &total));
        RETURN_IF_FAILED(readTrailer(nullptr));
        // With a prefix of 2 and a capacity of 12, a value of 14 bytes stores 10: the indicator is
        // derived from 14, while the length and the prefix both say 10.
        if (total > stored) {
            store(target_.indicator, cutIndicatorOf(total));
        }
        store(target_.length, stored);
        // The prefix is written last because the stored length is known only after the closing
        // chunk. An element with room for the prefix alone still gets one, saying 0.
        if (prefix != 0 && target_.element != nullptr && target_.capacity >= prefix) {
            storeValuePrefix(target_.element, prefix, stored);
        }
        return TTCStatus::Ok;
    }

    TTCStatus badNumber() {
        return refuse(TTCStatus::ValueOutOfRange, static_cast<std::int32_t>(CursorMessage::NumberOutOfRange));
    }

    TTCStatus readCursorNumber() {
        std::int16_t cursor = 0;
        RETURN_IF_FAILED(in_.getVarSb2(cursor));
        // The number is read even if nobody takes the cursor. A child that does take it counts as
        // executed in mode 1, unlike one filled by readRefCursorFrom.
        if (target_.cursor != nullptr) {
            target_.cursor->cursorId = cursor;
            target_.cursor->callState = TTCCallState::ExecutedMode1;
            target_.cursor->execState = TTCExecState::Executed;
        }
        return finish(refCursorLength);
    }

    /// Every chunk goes to the source straight from the packet, one packet at a time.
    TTCStatus readLongToSink(std::uint8_t first) {
        // The target must have a sink; readValue ensures this by coming here only for a form of
        // None on a type that is not a cursor.
        ZoMultiMemorySource& sink = *target_.longSink;
        ignoreOutcome(sink.init());
        bool appended = true;
        const auto take = [&](std::size_t count) -> TTCStatus {
            while (count != 0) {
                ByteView rest;
                RETURN_IF_FAILED(in_.peekRest(rest));
                const std::size_t part = std::min(rest.size(), count);
                // After a failed append nothing more is appended, but the bytes are still consumed
                // so that the next column is found. Appending precedes consume because the view
                // shows bytes still unread in the packet.
                if (appended && failed(sink.append(rest.first(part)))) {
                    appended = false;
                }
                in_.consume(part);
                count -= part;
            }
            return TTCStatus::Ok;
        };
        if (first != ttcChunkedMarker) {
            RETURN_IF_FAILED(take(first));
        } else {
            for (;;) {
                std::uint8_t length = 0;
                RETURN_IF_FAILED(readChunkLength(length));
                if (length == 0) {
                    break;
                }
                RETURN_IF_FAILED(take(length));
            }
        }
        RETURN_IF_FAILED(readTrailer(nullptr));
        if (!appended) {
            statement_.recordCopyError();
            // The copy failure is reported at the end of the call; a failure deferred earlier
            // keeps its place.
            if (statement_.deferredFailure_ == TTCStatus::Ok) {
                statement_.deferredFailure_ = TTCStatus::Error;
            }
            return TTCStatus::Ok;
        }
        store(target_.length, sink.total());
        return TTCStatus::Ok;
    }

    TTCStatus readRowid() {
        std::array<std::byte, rowidImageSize> image{};
        RETURN_IF_FAILED(in_.getRowid(image));
        // The image itself tells NULL: its first byte is zero. The bytes are copied to the element
        // either way, and the indicator and length carry the difference.
        const bool present = image[0] != std::byte{0};
        if (target_.element != nullptr) {
            std::copy_n(image.begin(), std::min(target_.capacity, image.size()), target_.element);
        }
        const std::size_t stored = target_.element != nullptr ? std::min(target_.capacity, image.size()) : 0;
        store(target_.indicator, present ? std::int16_t{0} : nullIndicator);
        store(target_.length, present ? stored : 0);
        if (mode1State() || oldServer()) {
            // The trailer's indicator goes to a throwaway variable, since the image has already
            // decided.
            std::int16_t ignored = 0;
            return readTrailer(&ignored);
        }
        return TTCStatus::Ok;
    }

    /// A LOB column's locator; one longer than the buffer that holds it is refused, never cut.
    TTCStatus readLocator() {
        constexpr std::size_t lengthField = 2;
        std::int16_t present = 0;
        RETURN_IF_FAILED(in_.getVarSb2(present));
        // The target stands at NULL from the start and changes only once a locator has passed all
        // checks and been copied.
        store(target_.indicator, nullIndicator);
        store(target_.length, 0);
        // Without a locator not even a length byte follows, so only the trailer remains.
        if (present == 0) {
            return readTrailer(nullptr);
        }
        std::uint8_t first = 0;
        RETURN_IF_FAILED(in_.getUb1(first));
        if (first == noData) {
            return readNoData();
        }
        const std::size_t capacity = std::min(target_.capacity, lobLocatorSize);
        std::vector<std::byte> scratch;
        std::size_t stored = 0;
        // A chunked locator is gathered whole to learn its length; no locator is longer than the value limit.
        try {
            // The extra byte exposes a locator that is too long. The copy stops at the buffer's
            // size, so with a buffer of exactly the capacity a cut locator would look like one
            // that fits; now it yields a stored size above the capacity and is refused.
            scratch.resize(first == ttcChunkedMarker
                               ? std::max<std::size_t>(statement_.server().objectValueLimit, capacity) + 1
                               : first);
        } catch (const std::bad_alloc&) {
            return statement_.failInReply();
        }
        if (first == ttcChunkedMarker) {
            RETURN_IF_FAILED(copyChunks(scratch, stored));
        } else {
            RETURN_IF_FAILED(in_.getBytes(scratch));
            stored = first;
        }
        // The locator starts with a big-endian length that does not count its own two bytes: 00 54
        // declares 84 + 2 = 86 bytes, and at least 86 must have arrived. Fewer than two bytes give
        // 0, which the next check refuses.
        const std::size_t declared =
            stored >= lengthField ? loadBigEndian<std::uint16_t>(scratch.data()) + lengthField : 0;
        if (stored > capacity || declared > stored || declared < lengthField || target_.element == nullptr) {
            return refuse();
        }
        std::copy_n(scratch.begin(), stored, target_.element);
        store(target_.indicator, 0);
        return finish(stored);
    }

    TTCStatus readUrowid() {
        std::uint16_t count = 0;
        // The count only tells whether a value follows; the length that is stored comes from the
        // chunks actually copied.
        RETURN_IF_FAILED(in_.getVarUb2(count));
        std::size_t stored = 0;
        if (count != 0) {
            RETURN_IF_FAILED(in_.getChunked(room(0), stored));
        }
        store(target_.indicator, count != 0 ? std::int16_t{0} : nullIndicator);
        if (mode1State()) {
            std::int16_t ignored = 0;
            RETURN_IF_FAILED(readTrailer(&ignored));
        }
        store(target_.length, stored);
        return in_.status();
    }

    TTCStatus readRefCursorValue() {
        // A null cursor in the target is allowed: the description is then read into a spare
        // statement, and the cursor is noted for closing.
        RETURN_IF_FAILED(statement_.readRefCursorFrom(in_, target_.cursor));
        std::int16_t indicator = 0;
        RETURN_IF_FAILED(in_.getVarSb2(indicator));
        store(target_.indicator, indicator);
        store(target_.length, refCursorLength);
        return TTCStatus::Ok;
    }

    /// An object image: a header that says where its payload starts, or that it is empty.
    TTCStatus readObject() {
        std::int16_t prefixed = 0;
        std::int32_t imageLength = 0;
        RETURN_IF_FAILED(in_.getVarSb2(prefixed));
        // A positive number announces one more field in front of the image, in one piece or in
        // chunks; it is read past and not kept.
        if (prefixed > 0) {
            std::uint8_t length = 0;
            RETURN_IF_FAILED(in_.getUb1(length));
            RETURN_IF_FAILED(length == ttcChunkedMarker ? skipChunks() : in_.skip(length));
        }
        RETURN_IF_FAILED(in_.skip(3));
        RETURN_IF_FAILED(in_.getVarSb4(imageLength));
        RETURN_IF_FAILED(in_.skip(2));
        // The image length serves only to recognise NULL; how much is read later follows from the
        // length byte or the chunks.
        if (imageLength <= 0) {
            store(target_.indicator, nullIndicator);
            store(target_.length, 0);
            return readTrailer(nullptr);
        }
        std::uint8_t first = 0;
        RETURN_IF_FAILED(in_.getUb1(first));
        const bool chunked = first == ttcChunkedMarker;
        std::uint8_t chunk = first;
        if (chunked) {
            RETURN_IF_FAILED(readChunkLength(chunk));
        }
        // Holds the whole image if it came in one piece, otherwise its first chunk. placeObject
        // reads the header from these bytes alone and fetches any further chunks itself.
        std::array<std::byte, largestShortValue> head{};
        RETURN_IF_FAILED(in_.getBytes(ByteSpan(head).first(chunk)));
        return placeObject(ByteView(head).first(chunk), chunked);
    }

    TTCStatus placeObject(ByteView head, bool chunked) {
        constexpr std::size_t shortHeader = 4;
        constexpr std::size_t longHeader = 8;
        constexpr std::size_t payloadBehindHeader = 24;
        constexpr std::size_t headerWithin = 4;
        constexpr std::uint8_t emptyMark = 1;
        constexpr std::uint8_t typedMark = 2;
        constexpr std::uint8_t emptyTyped = 26;
        constexpr std::uint8_t payloadFar = 25;
        constexpr std::uint8_t payloadNearA = 20;
        constexpr std::uint8_t payloadNearB = 4;
        constexpr std::uint16_t marksEmpty = 1;
        constexpr std::uint16_t marksTyped = 2;

        // The marker as the third byte means the long header of 8 bytes; in all other cases it is
        // 4.
        const std::size_t start =
            head.size() > 2 && static_cast<std::uint8_t>(head[2]) == ttcChunkedMarker ? longHeader : shortHeader;
        // The four bytes behind the header are examined below, so they must all be present. Chunks
        // still outstanding are skipped first, because refuse expects the trailer next.
        if (head.size() < start + headerWithin) {
            RETURN_IF_FAILED(chunked ? skipChunks() : TTCStatus::Ok);
            return refuse();
        }
        const auto at = [&](std::size_t offset) { return static_cast<std::uint8_t>(head[start + offset]); };
        // Stays unset for an image without payload. If set, it is an offset into head: with the
        // short header, 4 + 24 = 28 for the far payload and 4 + 4 = 8 otherwise.
        std::optional<std::size_t> payload;
        std::uint16_t mark = marksTyped;
        bool markIsCount = false;
        if (at(0) == emptyMark) {
            mark = marksEmpty;
        } else if (at(1) == typedMark) {
            if (at(2) != typedMark && at(3) != emptyTyped) {
                payload = start + (at(3) == payloadFar ? payloadBehindHeader : headerWithin);
            }
        } else if (at(3) == payloadFar) {
            payload = start + payloadBehindHeader;
        } else {
            payload = start + headerWithin;
            // In these two cases the length reports the bytes copied; in all others it reports the
            // mark, 1 for an empty image and 2 for the rest.
            markIsCount = at(3) == payloadNearA || at(3) == payloadNearB;
        }
        std::size_t copied = 0;
        // A payload that starts exactly at the end of the first chunk is accepted: nothing is
        // copied here, and all of it comes from the chunks that follow. One that starts further on
        // is refused.
        if (payload && *payload <= head.size()) {
            const ByteView bytes = head.subspan(*payload);
            copied = std::min(bytes.size(), target_.capacity);
            if (target_.element != nullptr) {
                std::copy_n(bytes.begin(), copied, target_.element);
            }
        } else if (payload) {
            RETURN_IF_FAILED(chunked ? skipChunks() : TTCStatus::Ok);
            return refuse();
        }
        if (chunked) {
            std::size_t more = 0;
            // Continues right behind the bytes taken from the first chunk. Without a payload or an
            // element the room is empty, and the remaining chunks are merely read through.
            const ByteSpan rest = payload && target_.element != nullptr
                                      ? ByteSpan(target_.element + copied, target_.capacity - copied)
                                      : ByteSpan{};
            RETURN_IF_FAILED(copyChunks(rest, more));
            copied += more;
        }
        store(target_.indicator, 0);
        return finish(markIsCount ? copied : mark);
    }

    TTCStmt& statement_;
    TTCNetReadBuffer& in_;
    OracleType type_;
    // Held by reference, so the target must outlive the reader; the readValue overloads use the
    // reader within a single expression.
    const TTCValueTarget& target_;
    bool markerRule_;
    WholeValueForm form_;
};

WholeValueOutcome storeZonedText(ByteView bytes, std::byte* element, std::size_t capacity, std::size_t& length) {
    if (bytes.size() < oracleZonedTimestampSize) {
        return WholeValueOutcome::Malformed;
    }
    // The text is made whole and then cut to the element, as any value longer than its element is.
    std::array<char, zonedTextRoom> text{};
    std::size_t written = 0;
    if (!formatZonedTimestamp(bytes, capacity, text, written)) {
        return WholeValueOutcome::Malformed;
    }
    // A missing element gives length 0, which also keeps the copy below from touching a null
    // pointer.
    length = element != nullptr ? std::min(written, capacity) : 0;
    if (length != 0) {
        std::memcpy(element, text.data(), length);
    }
    return WholeValueOutcome::Stored;
}

WholeValueOutcome storeNumberAsInteger(ByteView number, std::byte* element, std::size_t capacity, std::size_t& length) {
    std::uint64_t bits = 0;
    // Validity is tested first, so the conversion sees only well-formed numbers. Of its outcomes
    // only ValueOutOfRange refuses the value.
    if (!oraNumberIsValid(number) || oraNumberToInt64(number, bits, false) == TTCStatus::ValueOutOfRange) {
        return WholeValueOutcome::NumberOutOfRange;
    }
    const auto value = static_cast<std::int64_t>(bits);
    // The element takes 32 bits: 2147483647 is stored, while 2147483648 converts to 64 bits but is
    // refused. An element of fewer than 4 bytes is reported in the same way.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max() ||
        capacity < sizeof(std::int32_t)) {
        return WholeValueOutcome::NumberOutOfRange;
    }
    const auto narrow = static_cast<std::int32_t>(value);
    // Copied bytewise because the element is a plain byte pointer that need not be aligned for an
    // integer.
    std::memcpy(element, &narrow, sizeof narrow);
    length = sizeof narrow;
    return WholeValueOutcome::Stored;
}

WholeValueOutcome storeNumberAsDouble(ByteView number, std::byte* element, std::size_t capacity, std::size_t& length) {
    double value = 0;
    // Here every failure of the conversion refuses the value, and so does an element smaller than
    // a double.
    if (!oraNumberIsValid(number) || failed(oraNumberToDouble(number, value)) || capacity < sizeof(double)) {
        return WholeValueOutcome::NumberOutOfRange;
    }
    std::memcpy(element, &value, sizeof value);
    length = sizeof value;
    return WholeValueOutcome::Stored;
}

WholeValueForm wholeValueForm(OracleType type, bool zonedAsTimestamp, bool toSink) {
    switch (type) {
    case OracleType::Rowid:
    case OracleType::Clob:
    case OracleType::Blob:
    case OracleType::Bfile:
    case OracleType::Urowid:
    case OracleType::Object:
    case OracleType::Cursor:
    case OracleType::ResultSet:
        // These types have no form because the reader takes them apart itself.
        return WholeValueForm::None;
    case OracleType::Integer:
        return WholeValueForm::Integer;
    case OracleType::Float:
        return WholeValueForm::Double;
    case OracleType::Number:
    case OracleType::VarNum:
        return WholeValueForm::Number;
    case OracleType::BinaryFloat:
    case OracleType::BinaryDouble:
    case OracleType::NativeFloat:
    case OracleType::NativeDouble:
        return WholeValueForm::Binary;
    case OracleType::TimestampTz:
        return zonedAsTimestamp ? WholeValueForm::Timestamp : WholeValueForm::ZonedText;
    case OracleType::Timestamp:
    case OracleType::TimestampLtz:
        return WholeValueForm::Timestamp;
    default:
        // A LONG has a form only while it goes to an element; with a sink it is streamed and never
        // held whole.
        return isLongType(type) && toSink ? WholeValueForm::None : WholeValueForm::Bytes;
    }
}

bool columnMarkerRule(const TTCStmt& statement, OracleType type) {
    return TTCValueReader::markerRuleOf(statement, type);
}

TTCStatus TTCStmt::readValue(OracleType type, const TTCValueTarget& target) {
    return TTCValueReader(*this, type, target).read();
}

TTCStatus TTCStmt::readValue(const TTCColumnReading& column, const TTCValueTarget& target) {
    // A column's recorded form may be None because its LONG was meant for a sink. If this target
    // has none, the form must be Bytes, or the value would be streamed through a null sink.
    const WholeValueForm form =
        target.longSink != nullptr || !isLongType(column.type) ? column.form : WholeValueForm::Bytes;
    return TTCValueReader(*this, column.type, target, column.markerRule, form).read();
}

TTCStatus TTCStmt::readColumnValue(OracleType type, const TTCValueTarget& target) {
    // Unlike readValue, this reports a failed read through reportStatus. A value that was merely
    // refused comes back as Ok, its failure waiting on the statement.
    const TTCStatus status = readValue(type, target);
    return failed(status) ? reportStatus(status) : status;
}

TTCStatus TTCStmt::readRefCursor(TTCStmt* child) {
    const TTCStatus status = readRefCursorFrom(readBuffer, child);
    return failed(status) ? reportStatus(status) : status;
}

// The child reads its descriptions from this reply; a cursor that nobody takes is closed once the reply has ended,
// never in the middle of it.
TTCStatus TTCStmt::readRefCursorFrom(TTCNetReadBuffer& in, TTCStmt* child) {
    TTCStmt* target = child;
    if (target == nullptr) {
        // The spare statement is made at the first cursor that nobody takes, then reused for later
        // ones.
        if (!unwantedCursorReader_) {
            unwantedCursorReader_.reset(new (std::nothrow) TTCStmt(*server_, timeouts));
            if (!unwantedCursorReader_) {
                return failInReply(TTCStatus::OutOfMemory);
            }
        }
        target = unwantedCursorReader_.get();
    }
    ignoreOutcome(in.skip(1));
    RETURN_IF_FAILED(in.skipVarUb4());
    // The child describes itself from whatever its input points to, so it is lent this reply for
    // one call. The pointer is restored before the outcome is examined, so that an early return
    // cannot leave the child on a foreign buffer.
    TTCNetReadBuffer* const own = target->input_;
    target->input_ = &in;
    const TTCStatus described = target->readDescribeColumns(server_->chunkedTexts, true);
    target->input_ = own;
    // A failure deferred while describing moves to this statement, where an earlier one takes
    // precedence. It is cleared on the child so that a reused reader does not pass it on again;
    // the last test keeps a statement from clearing its own.
    if (target->deferredFailure_ != TTCStatus::Ok && target != this) {
        deferredFailure_ = deferredFailure_ == TTCStatus::Ok ? target->deferredFailure_ : deferredFailure_;
        target->deferredFailure_ = TTCStatus::Ok;
    }
    RETURN_IF_FAILED(described);
    std::int16_t cursor = 0;
    RETURN_IF_FAILED(in.getVarSb2(cursor));
    if (child == nullptr) {
        try {
            unwantedCursors_.push_back(cursor);
        } catch (const std::bad_alloc&) {
            // Dropped: the server closes it with the session.
        }
        return TTCStatus::Ok;
    }
    // Set only after the whole cursor has been read, so a broken reply does not leave the child
    // marked as executed.
    child->callState = TTCCallState::ExecutedMode2;
    child->cursorId = cursor;
    child->execState = TTCExecState::Executed;
    return TTCStatus::Ok;
}

void TTCStmt::recordCopyError() {
    TTCError& record = session().record(TTCStatus::Error);
    record.messageNumber = static_cast<std::int32_t>(CursorMessage::LongCopyFailed);
    // The keeper's last error, if there is one, is appended to the message text after a space and
    // then cleared, so that it is not picked up again for a later failure.
    if (const ZoError* last = ZoErrorKeeper::getLastError(); last != nullptr) {
        std::u16string text = record.getText();
        text += u' ';
        text += last->getErrorTextW();
        ignoreOutcome(record.setText(text));
        ZoErrorKeeper::clearLastError();
    }
}

} // namespace vantorel
