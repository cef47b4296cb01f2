/*
 * Moves LOB values between the application's memory and the server in both directions. A sink
 * creates a temporary LOB on a cursor, appends the caller's data to it in chunks cut at character
 * boundaries, and closes the series of writes after the last piece. A source copies a locator,
 * takes the value from inside it when the locator carries the data, and otherwise reads from the
 * server, with position and length counted in the server's units. Both borrow the connection and
 * the cursor from open() and drop them in prepareToCache(), so an idle object can be kept for
 * another statement. The free functions at the top read the locator's bytes to choose code pages
 * and compare locators.
 */
#include "oracle/statement/lob_stream.h"

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/cursor/statement.h"
#include "support/codepage/character_converter.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vantorel {
namespace {

constexpr std::int32_t versionWithLocatorCodePage = 101010;
constexpr std::int32_t versionsWithoutVaryingWidth[] = {81600, 81700};
// Offsets into a locator count from the start of its two-byte length prefix, here and in the
// inline layout below.
constexpr std::size_t locatorFormByte = 6;
constexpr std::size_t locatorOrderByte = 7;
constexpr std::uint8_t locatorUtf16Bit = 0x80;
constexpr std::uint8_t locatorLittleEndianBit = 0x40;
constexpr std::uint8_t nationalForm = 2;
/// The CodePageOverride value that takes the server's character set for the session.
constexpr std::int32_t takesServerCharacterSet = -1;

// Where a locator may carry the value itself.
constexpr std::size_t shortestInlineLocator = 93;
constexpr std::uint8_t inlineLayoutByte = 0x80;
constexpr std::size_t inlineLayoutSelector = 92;
constexpr std::byte noInlineData{0x21};
constexpr std::size_t longMarker = 96;
constexpr std::size_t longLengthAt = 94;
constexpr std::size_t shortMarker = 95;
constexpr std::size_t shortLengthAt = 93;
constexpr std::size_t otherMarker = 101;
constexpr std::byte inlineMarker{1};

// A single read never asks for more than the LOB calls can carry.
constexpr std::uint64_t longestRead = std::uint64_t{1} << 30;

std::uint8_t byteAt(ByteView bytes, std::size_t index) {
    return std::to_integer<std::uint8_t>(bytes[index]);
}

// Reads bytes `index` and `index + 1` unchecked, so callers make sure that both are there.
std::uint16_t bigEndian16(ByteView bytes, std::size_t index) {
    return static_cast<std::uint16_t>(byteAt(bytes, index) << 8 | byteAt(bytes, index + 1));
}

// True for versions below 101010 other than the two listed: 90200 gives true, 81700 and 101010
// give false.
bool isVaryingWidthVersion(std::int32_t version) {
    return version < versionWithLocatorCodePage &&
           std::find(std::begin(versionsWithoutVaryingWidth), std::end(versionsWithoutVaryingWidth), version) ==
               std::end(versionsWithoutVaryingWidth);
}

// Expects a lead byte. A continuation byte would count as the start of a two-byte character, so
// utf8Boundary filters those out first.
std::size_t utf8SequenceLength(std::uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    return lead < 0xF0 ? 3 : 4;
}

bool isUtf8Continuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the longest prefix that does not end inside a character. For 61 E2 82 the scan steps
// back over 82 to E2 at offset 1; three bytes are needed and 1 + 3 exceeds 3, so the result is 1.
// If the last four bytes are all continuation bytes, the data are not UTF-8 and are taken whole.
std::size_t utf8Boundary(ByteView data) {
    const std::size_t size = data.size();
    std::size_t start = size;
    // A character has at most three continuation bytes, so the last lead byte lies within four bytes of the end.
    for (std::size_t back = 0; back < 4 && start > 0; ++back) {
        --start;
        if (!isUtf8Continuation(byteAt(data, start))) {
            return start + utf8SequenceLength(byteAt(data, start)) <= size ? size : start;
        }
    }
    return size;
}

// Drops an odd last byte, then a high surrogate whose partner has not arrived. Seven bytes are
// first cut to 6; if the unit at offset 4 is D83D, the result is 4. Up to three bytes can thus
// stay behind.
std::size_t utf16Boundary(ByteView data, bool bigEndianUnits) {
    std::size_t end = data.size() & ~std::size_t{1};
    if (end >= 2) {
        const std::uint16_t last = bigEndianUnits
                                       ? bigEndian16(data, end - 2)
                                       : static_cast<std::uint16_t>(byteAt(data, end - 1) << 8 | byteAt(data, end - 2));
        const bool highSurrogate = last >= 0xD800 && last <= 0xDBFF;
        if (highSurrogate) {
            end -= 2;
        }
    }
    return end;
}

// The outcome of checkTtcResult is dropped because the failed status already decides the result.
Status postTtcErrors(Or8Connection& connection, TTCStatus status) {
    if (!failed(status)) {
        return Status::Ok;
    }
    ignoreOutcome(connection.checkTtcResult(status));
    return Status::Failed;
}

} // namespace

namespace {

// The size test also covers the order byte, so clobDataCodePage may read that byte once this has
// returned true.
bool holdsUtf16(ByteView locator) {
    return locator.size() > locatorOrderByte && (byteAt(locator, locatorFormByte) & locatorUtf16Bit) != 0;
}

} // namespace

// The answer is worked out once per TTCLob and then kept. Later calls with another locator or
// version do not change it, so a TTCLob reused for a different kind of value must be set back to
// unknown first.
void decideVaryingWidth(TTCLob& lob, ByteView locator, std::int32_t serverVersion) {
    if (lob.needsVaryingWidth == TTCLob::varyingWidthUnknown) {
        lob.needsVaryingWidth = isVaryingWidthVersion(serverVersion) && holdsUtf16(locator) ? 1 : 0;
    }
}

// The cases run from the least to the most informative locator. Without the UTF-16 bit the
// column's code page holds. With it, and the varying width still undecided, version 90200 gives
// little-endian through the varying-width case, 81700 follows the server's byte order, and 120100
// reads the order from the locator itself.
std::int32_t clobDataCodePage(TTCLob& lob, ByteView locator, std::int32_t columnCodePage, std::int32_t serverVersion,
                              bool bigEndianServer) {
    decideVaryingWidth(lob, locator, serverVersion);
    if (!holdsUtf16(locator)) {
        return columnCodePage;
    }
    if (lob.needsVaryingWidth == 1) {
        return codePageUtf16Le;
    }
    if (serverVersion < versionWithLocatorCodePage) {
        return bigEndianServer ? codePageUtf16Be : codePageUtf16Le;
    }
    return (byteAt(locator, locatorOrderByte) & locatorLittleEndianBit) != 0 ? codePageUtf16Le : codePageUtf16Be;
}

// A locator too short to hold the kind byte counts as not temporary. Up to version 109999 a clear
// 0x04 bit in byte 5 settles it; from 110000 on, byte 4 must also have its 0x80 bit set, and the
// result is then MaybeShared instead of Temporary.
TemporaryLobKind temporaryLobKind(ByteView locator, std::int32_t serverVersion) {
    constexpr std::size_t kindByte = 5;
    constexpr std::uint8_t notTemporaryBit = 0x04;
    constexpr std::size_t sharingByte = 4;
    constexpr std::uint8_t temporaryBit = 0x80;
    constexpr std::int32_t lastVersionWithoutSharing = 109999;
    if (locator.size() <= kindByte || (byteAt(locator, kindByte) & notTemporaryBit) != 0) {
        return TemporaryLobKind::NotTemporary;
    }
    if (serverVersion <= lastVersionWithoutSharing) {
        return TemporaryLobKind::Temporary;
    }
    return (byteAt(locator, sharingByte) & temporaryBit) != 0 ? TemporaryLobKind::MaybeShared
                                                              : TemporaryLobKind::NotTemporary;
}

// Two locators are the same when their length prefixes and the bytes these cover are equal. A
// prefix of 84 compares 86 bytes, the prefix included; whatever follows in the elements is
// ignored. An element under two bytes equals nothing, not even another empty one.
bool sameLobLocator(ByteView a, ByteView b) {
    if (a.size() < 2 || b.size() < 2 || bigEndian16(a, 0) != bigEndian16(b, 0)) {
        return false;
    }
    // The prefix is the server's; only the bytes that both elements hold are compared.
    const std::size_t length = std::min<std::size_t>({bigEndian16(a, 0) + std::size_t{2}, a.size(), b.size()});
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(length), b.begin());
}

std::size_t characterBoundary(ByteView data, std::int32_t codePage) {
    if (codePage == codePageUtf8) {
        return utf8Boundary(data);
    }
    if (isUtf16CodePage(codePage)) {
        return utf16Boundary(data, codePage == codePageUtf16Be);
    }
    // For other code pages no boundary is looked for, so a chunk in them is sent at its full
    // length.
    return data.size();
}

// The sink.

ZoLobSink::ZoLobSink(std::size_t chunkSize) : ZoDataSink(SinkKind::Driver, false), chunkSize_(chunkSize) {}

ZoLobSink::~ZoLobSink() = default;

// The sink keeps pointers to the connection, the cursor and the locator, so all three must outlive
// its use. `lob` may be null; createTemporaryLob then makes one from the character set form, where
// 0 means binary data.
Status ZoLobSink::open(Or8Connection& connection, TTCStmt& cursor, std::uint8_t charsetForm, std::uint16_t charsetId,
                       std::unique_ptr<TTCLob> lob, LobLocator& locator) {
    pending_ = 0;
    bytesWritten_ = 0;
    connection_ = &connection;
    cursor_ = &cursor;
    charsetForm_ = charsetForm;
    charsetId_ = charsetId;
    locator_ = &locator;
    lob_ = std::move(lob);
    return createTemporaryLob();
}

Status ZoLobSink::createTemporaryLob() {
    if (!lob_) {
        lob_ = std::make_unique<TTCLob>(cursor_);
        if (charsetForm_ != 0) {
            lob_->lobType = OracleType::Clob;
            lob_->charsetId = charsetId_;
            lob_->charsetForm = charsetForm_;
            lob_->dataCodePage = charsetForm_ == nationalForm ? connection_->connData.nationalCodePage
                                                              : connection_->connData.serverCodePage;
        } else {
            lob_->lobType = OracleType::Blob;
        }
    } else {
        // A LOB handed in keeps its own type and code page; it is only tied to this cursor.
        lob_->owner = cursor_;
    }
    initLobLocator(*locator_);
    const TTCStatus status =
        repeatWhileBlocked([&] { return cursor_->createTemporaryLob(lob_.get(), *locator_, charsetForm_); });
    if (failed(postTtcErrors(*connection_, status))) {
        // With no LOB left, writeData refuses data and close() has nothing to free.
        lob_.reset();
        return Status::Failed;
    }
    utf16Counting_ = false;
    const std::int32_t lobPage = lob_->dataCodePage;
    // National data take neither branch. The override below therefore reaches character data whose
    // LOB page is not UTF-16, and it replaces the page that flushChunk later uses to find
    // character boundaries.
    if ((lobPage == codePageUtf16Be || lobPage == codePageUtf16Le) && charsetForm_ != nationalForm) {
        CharacterConverter* converter = connection_->characterConverter();
        const bool singleByteMinimum =
            converter != nullptr && converter->wnMinCharSize(connection_->connData.serverCodePage) == 1;
        utf16Counting_ = connection_->conversion.columnSizeAsCharacter || singleByteMinimum;
    } else if (charsetForm_ != 0 && charsetForm_ != nationalForm &&
               connection_->ora.codePageOverride == takesServerCharacterSet) {
        // Under that override the value is written in the code page that the application uses.
        lob_->dataCodePage = connection_->conversion.applicationCodePage;
    }
    return Status::Ok;
}

void ZoLobSink::freeMemory() {
    chunk_ = {};
    // After a successful write the LOB is the caller's.
    static_cast<void>(lob_.release());
}

Status ZoLobSink::init() {
    pending_ = 0;
    bytesWritten_ = 0;
    // The four spare bytes let writeData complete a split character behind a nearly full chunk.
    chunk_.resize(chunkSize_ + 4);
    return reset();
}

// A sink that is open gets a new temporary LOB in the same locator, so this can fail like open().
// Without a cursor, as on the first init(), it makes no call to the server.
Status ZoLobSink::reset() {
    pending_ = 0;
    bytesWritten_ = 0;
    if (cursor_ == nullptr) {
        lob_.reset();
        return Status::Ok;
    }
    lob_.reset();
    return createTemporaryLob();
}

Status ZoLobSink::append(ByteView data) {
    if (data.empty()) {
        return Status::Ok;
    }
    const TTCStatus status = repeatWhileBlocked([&] { return cursor_->appendLob(lob_.get(), *locator_, data); });
    return postTtcErrors(*connection_, status);
}

Status ZoLobSink::endWrites() {
    // A value that ended inside a character is refused rather than stored without its last bytes.
    return postTtcErrors(*connection_, cursor_->endLobWrites(lob_.get()));
}

// Sends the whole characters held and moves the cut one to the front for the next piece. With 8
// bytes held that end in E2 82, 6 are sent and 2 stay. On a failed append the held bytes remain as
// they were. At least one byte goes out each time, which keeps writeData's loop moving.
Status ZoLobSink::flushChunk() {
    const ByteView held(chunk_.data(), pending_);
    std::size_t whole = characterBoundary(held, lob_->dataCodePage);
    if (whole == 0) {
        // Not one whole character in a chunk: the data are no text of the code page, so they go as they are.
        whole = pending_;
    }
    RETURN_IF_FAILED(append(held.first(whole)));
    std::memmove(chunk_.data(), chunk_.data() + whole, pending_ - whole);
    pending_ -= whole;
    return Status::Ok;
}

// Takes one piece of the value; `more` false marks the last, which must come even if it is empty,
// since only then does endWrites() run. Pieces that are not the last are gathered in chunk_ and
// sent a chunk at a time.
Status ZoLobSink::writeData(ByteView data, bool more) {
    if (lob_ == nullptr || locator_ == nullptr) {
        return fail(Error::General);
    }
    if (chunk_.size() < chunkSize_ + 4) {
        chunk_.resize(chunkSize_ + 4);
    }
    // Counts the bytes handed in, before any of them is known to have reached the server.
    bytesWritten_ += data.size();
    if (!more && pending_ == 0) {
        // The whole value, or its complete end, goes straight from the caller's memory.
        RETURN_IF_FAILED(append(data));
        return endWrites();
    }
    while (!data.empty()) {
        // Example with a chunk size of 8: six bytes are held, ending in E2 82, and the last piece
        // has ten bytes starting with AC. One byte completes the character, seven go out from the
        // chunk, and the other nine go straight from the caller's memory.
        if (!more && pending_ + data.size() > chunkSize_) {
            // Complete the character that the held bytes end in, so that the rest can go out as it is.
            const std::int32_t page = lob_->dataCodePage;
            std::size_t missing = 0;
            while (missing < data.size() && missing < 4 &&
                   characterBoundary(ByteView(chunk_.data(), pending_ + missing), page) != pending_ + missing) {
                chunk_[pending_ + missing] = data[missing];
                ++missing;
            }
            RETURN_IF_FAILED(append(ByteView(chunk_.data(), pending_ + missing)));
            pending_ = 0;
            RETURN_IF_FAILED(append(data.subspan(missing)));
            return endWrites();
        }
        const std::size_t taken = std::min(chunkSize_ - pending_, data.size());
        std::memcpy(chunk_.data() + pending_, data.data(), taken);
        pending_ += taken;
        data = data.subspan(taken);
        if (pending_ == chunkSize_) {
            RETURN_IF_FAILED(flushChunk());
        }
    }
    if (!more) {
        // The view still covers the held bytes after pending_ is cleared, because chunk_ itself is
        // not touched before the append.
        const ByteView rest(chunk_.data(), pending_);
        pending_ = 0;
        RETURN_IF_FAILED(append(rest));
        return endWrites();
    }
    return Status::Ok;
}

Status ZoLobSink::getData(ByteSpan& /*area*/, bool& /*more*/) {
    return fail(Error::NotImplemented);
}

Status ZoLobSink::dataWritten(std::size_t /*length*/, bool /*more*/) {
    return fail(Error::NotImplemented);
}

// Lets go of the LOB without deleting it or freeing it on the server. Until the next open(),
// writeData fails and close() does nothing.
Status ZoLobSink::prepareToCache() {
    static_cast<void>(lob_.release());
    connection_ = nullptr;
    cursor_ = nullptr;
    locator_ = nullptr;
    pending_ = 0;
    return Status::Ok;
}

TTCStatus ZoLobSink::close() {
    if (lob_ == nullptr || cursor_ == nullptr || locator_ == nullptr) {
        return TTCStatus::Ok;
    }
    // The client's object goes even when the server reports a failure, so a second close() makes
    // no further call.
    const TTCStatus status = repeatWhileBlocked([&] { return cursor_->freeTemporaryLob(lob_.get(), *locator_); });
    lob_.reset();
    pending_ = 0;
    return status;
}

// The source.

ZoLobSource::ZoLobSource(std::size_t bufferSize) : ZoDataSource(SourceKind::Driver), bufferSize_(bufferSize) {}

// Closing an open file goes through cursor_ and lob_, which the source does not own. Both must
// still exist here unless prepareToCache() has run.
ZoLobSource::~ZoLobSource() {
    freeMemory();
}

Status ZoLobSource::postCursorErrors(TTCStatus status) {
    return postTtcErrors(*connection_, status);
}

TTCStatus ZoLobSource::closeFile() {
    if (!fileOpened_ || cursor_ == nullptr || lob_ == nullptr) {
        fileOpened_ = false;
        return TTCStatus::Ok;
    }
    // Cleared before the call, so a failed close is not tried again.
    fileOpened_ = false;
    return repeatWhileBlocked([&] { return cursor_->closeFileLob(lob_, locator_); });
}

Status ZoLobSource::open(Or8Connection& connection, TTCStmt& cursor, TTCLob& lob, ByteView locatorElement,
                         std::int32_t codePage) {
    // Must come first: the previous value's file is closed through the old cursor, LOB and
    // locator, which the next lines replace.
    ignoreOutcome(closeFile());
    connection_ = &connection;
    cursor_ = &cursor;
    lob_ = &lob;
    // The length prefix is the server's; only what the element holds is the locator.
    locator_.fill(std::byte{0});
    std::size_t stored = std::min(locatorElement.size(), locator_.size());
    if (stored >= 2) {
        // An element of 200 bytes with a prefix of 84 is stored as 86 bytes.
        stored = std::min<std::size_t>(stored, bigEndian16(locatorElement, 0) + std::size_t{2});
    }
    std::copy_n(locatorElement.begin(), stored, locator_.begin());
    locatorBytes_ = stored;
    position_ = 0;
    bufferPos_ = 0;
    bufferBytes_ = 0;
    inlineLength_.reset();
    // For inline data the length and position_ are in bytes; otherwise they are in the units that
    // the server counts.
    if (const std::size_t held = inlineDataLength(); held != 0) {
        totalLength_ = held;
    } else {
        std::uint64_t length = 0;
        const TTCStatus status = repeatWhileBlocked([&] { return cursor.getLobLength(lob_, locator_, length); });
        RETURN_IF_FAILED(postCursorErrors(status));
        totalLength_ = length;
    }
    codePage_ = codePage;
    if (codePage == lobRawBytes) {
        chunkUnits_ = bufferSize_;
    } else if (codePage == codePageUtf8) {
        // One unit can take up to three bytes in UTF-8, so a buffer of 30000 bytes asks for 10000
        // units at a time and the answer fits.
        chunkUnits_ = bufferSize_ / 3;
    } else if (isUtf16CodePage(codePage)) {
        chunkUnits_ = bufferSize_ / 2;
    } else {
        CharacterConverter* converter = connection.characterConverter();
        const std::size_t widest = converter != nullptr ? converter->wnMaxCharSize(codePage) : 0;
        chunkUnits_ = widest <= 1 ? bufferSize_ : bufferSize_ / widest;
    }
    return Status::Ok;
}

// Length of the data inside the stored locator, or 0 when the server must be asked. On success
// inlineOffset_ is set to their start. The result is remembered until open() or reset().
std::size_t ZoLobSource::inlineDataLength() {
    if (inlineLength_) {
        return *inlineLength_;
    }
    // Set first, so that each early return below is remembered as "none".
    inlineLength_ = 0;
    if (locatorBytes_ < 2) {
        return 0;
    }
    const ByteView locator(locator_.data(), locatorBytes_);
    // Taken as far as the element held it.
    const std::size_t length = locatorBytes_ - 2;
    // Past this test at least 96 bytes are stored, so the selector and both length fields can be
    // read; the marker may still lie beyond the end and is tested separately.
    if (length <= shortestInlineLocator) {
        return 0;
    }
    std::size_t marker = otherMarker;
    std::size_t lengthAt = longLengthAt;
    if (byteAt(locator, locatorOrderByte) == inlineLayoutByte) {
        if (locator[inlineLayoutSelector] == noInlineData) {
            return 0;
        }
        const bool longForm = byteAt(locator, inlineLayoutSelector) != 0;
        marker = longForm ? longMarker : shortMarker;
        lengthAt = longForm ? longLengthAt : shortLengthAt;
    }
    if (marker >= locatorBytes_ || locator[marker] != inlineMarker) {
        return 0;
    }
    const std::size_t held = bigEndian16(locator, lengthAt);
    // The data end where the stored locator ends; data said to reach further count as none.
    if (held != length - marker + 1 || marker + 1 + held > locatorBytes_) {
        return 0;
    }
    inlineOffset_ = marker + 1;
    inlineLength_ = held;
    return held;
}

// Bytes per unit when this is the same for every unit, else 0. Zero also stands for "cannot tell"
// and sends getData through its own buffer.
std::size_t ZoLobSource::fixedUnitWidth() const {
    if (codePage_ == lobRawBytes) {
        return 1;
    }
    if (isUtf16CodePage(codePage_)) {
        return 2;
    }
    if (codePage_ == codePageUtf8 || connection_ == nullptr) {
        return 0;
    }
    CharacterConverter* converter = connection_->characterConverter();
    if (converter == nullptr) {
        return 0;
    }
    const std::size_t widest = converter->wnMaxCharSize(codePage_);
    return widest != 0 && widest == converter->wnMinCharSize(codePage_) ? widest : 0;
}

Status ZoLobSource::ensureBuffer() {
    if (buffer_.size() < bufferSize_) {
        buffer_.resize(bufferSize_);
    }
    return Status::Ok;
}

Status ZoLobSource::openFileOnFirstRead() {
    // Only a BFILE has to be opened before reading, and fileOpened_ keeps a reset() source from
    // opening it twice.
    if (position_ != 0 || fileOpened_ || lob_->lobType != OracleType::Bfile) {
        return Status::Ok;
    }
    const TTCStatus status = repeatWhileBlocked([&] { return cursor_->openFileLob(lob_, locator_); });
    RETURN_IF_FAILED(postCursorErrors(status));
    fileOpened_ = true;
    return Status::Ok;
}

// Reads at most `units` units into `room` and moves position_ on by the units that the server
// reports, not by bytes.
Status ZoLobSource::readChunk(std::byte* room, std::size_t roomBytes, std::uint64_t units, std::size_t& bytesRead) {
    bytesRead = 0;
    RETURN_IF_FAILED(openFileOnFirstRead());
    std::size_t bytes = roomBytes;
    std::uint64_t amount = std::min(units, longestRead);
    const TTCStatus status = repeatWhileBlocked([&] {
        // Both variables go in as limits and come back as what was read, so they are set afresh
        // for each repeat of a blocked call. The position is sent from 1, while position_ counts
        // from 0.
        bytes = roomBytes;
        amount = std::min(units, longestRead);
        return cursor_->readLob(lob_, locator_, bytes, amount, position_ + 1, room, codePage_);
    });
    RETURN_IF_FAILED(postCursorErrors(status));
    bytesRead = std::min(bytes, roomBytes);
    if (amount == 0 || bytesRead == 0) {
        // A server that gives nothing more has no more: the value ends here rather than being asked for again.
        position_ = totalLength_;
    } else {
        position_ = std::min(totalLength_, position_ + amount);
    }
    return Status::Ok;
}

// Swapping is needed when both sides are UTF-16 in opposite byte orders, except for varying-width
// LOBs, whose bytes are left as they come.
bool ZoLobSource::swapsUnits() {
    decideVaryingWidth(*lob_, ByteView(locator_.data(), locatorBytes_), connection_->connData.serverVersion);
    return lob_->needsVaryingWidth == 0 && isUtf16CodePage(lob_->dataCodePage) && isUtf16CodePage(codePage_) &&
           lob_->dataCodePage != codePage_;
}

void ZoLobSource::swapUtf16Units(std::byte* data, std::size_t bytes) {
    for (std::size_t at = 0; at + 1 < bytes; at += 2) {
        std::swap(data[at], data[at + 1]);
    }
}

// Lends a view instead of copying. It points into locator_ or buffer_ and holds until the source
// is next read, opened or released.
Status ZoLobSource::getData(ByteView& piece, bool& more) {
    piece = {};
    more = false;
    if (cursor_ == nullptr) {
        return fail(Error::General);
    }
    if (const std::size_t held = inlineDataLength(); held != 0) {
        if (position_ < held) {
            piece = ByteView(locator_.data() + inlineOffset_, held);
            position_ = held;
        }
        return Status::Ok;
    }
    // Bytes left by the copying getData come before a new read, which would overwrite them.
    if (bufferPos_ < bufferBytes_) {
        piece = ByteView(buffer_.data() + bufferPos_, bufferBytes_ - bufferPos_);
        bufferPos_ = bufferBytes_ = 0;
        more = position_ < totalLength_;
        return Status::Ok;
    }
    if (position_ >= totalLength_) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(ensureBuffer());
    std::size_t got = 0;
    RETURN_IF_FAILED(readChunk(buffer_.data(), bufferSize_, std::min(totalLength_ - position_, chunkUnits_), got));
    if (swapsUnits()) {
        swapUtf16Units(buffer_.data(), got);
    }
    piece = ByteView(buffer_.data(), got);
    more = position_ < totalLength_;
    return Status::Ok;
}

// Fills the caller's buffer, whose end may fall inside a character; the rest follows in the next
// call. Inline data of 20 bytes read with room for 8 come as 8, 8 and 4, with `more` true, true
// and false.
Status ZoLobSource::getData(ByteSpan buffer, std::size_t& length, bool& more) {
    length = 0;
    more = false;
    if (cursor_ == nullptr) {
        return fail(Error::General);
    }
    if (const std::size_t held = inlineDataLength(); held != 0) {
        if (position_ < held) {
            const std::size_t copied = std::min<std::size_t>(buffer.size(), held - position_);
            std::memcpy(buffer.data(), locator_.data() + inlineOffset_ + position_, copied);
            position_ += copied;
            length = copied;
            more = position_ < held;
        }
        return Status::Ok;
    }
    std::byte* out = buffer.data();
    std::size_t room = buffer.size();
    // Bytes kept from the last read come first, even when the server has nothing more.
    if (bufferPos_ < bufferBytes_) {
        const std::size_t copied = std::min(room, bufferBytes_ - bufferPos_);
        std::memcpy(out, buffer_.data() + bufferPos_, copied);
        bufferPos_ += copied;
        length = copied;
        out += copied;
        room -= copied;
        if (bufferPos_ == bufferBytes_) {
            bufferPos_ = bufferBytes_ = 0;
        }
    }
    // Taken when no kept bytes were delivered in this call. Room for 11 bytes at width 2 asks for
    // 5 units. This path makes one read per call and leaves the rest to `more`.
    if (room != 0 && length == 0 && position_ < totalLength_) {
        if (const std::size_t width = fixedUnitWidth(); width != 0 && room >= width) {
            // Data of a fixed width go straight into the caller's buffer.
            std::size_t got = 0;
            RETURN_IF_FAILED(
                readChunk(out, room, std::min<std::uint64_t>(room / width, totalLength_ - position_), got));
            if (swapsUnits()) {
                swapUtf16Units(out, got);
            }
            length += got;
            more = position_ < totalLength_;
            return Status::Ok;
        }
    }
    while (room != 0 && position_ < totalLength_) {
        RETURN_IF_FAILED(ensureBuffer());
        std::size_t got = 0;
        RETURN_IF_FAILED(readChunk(buffer_.data(), bufferSize_, std::min(totalLength_ - position_, chunkUnits_), got));
        if (swapsUnits()) {
            swapUtf16Units(buffer_.data(), got);
        }
        const std::size_t copied = std::min(room, got);
        std::memcpy(out, buffer_.data(), copied);
        length += copied;
        out += copied;
        room -= copied;
        // If 150 bytes came and 100 fit, the last 50 are kept at offset 100. The room is then 0,
        // so the loop ends before another read could overwrite them.
        if (copied < got) {
            bufferPos_ = copied;
            bufferBytes_ = got;
        }
    }
    // The server may be read to its end while bytes still wait in the buffer, so both are tested.
    more = bufferPos_ < bufferBytes_ || position_ < totalLength_;
    return Status::Ok;
}

void ZoLobSource::freeMemory() {
    buffer_ = {};
    bufferPos_ = bufferBytes_ = 0;
    ignoreOutcome(closeFile());
}

// Refuses a source that still holds a cursor; prepareToCache() has to run before it can be set up
// again.
Status ZoLobSource::init() {
    position_ = 0;
    bufferPos_ = 0;
    bufferBytes_ = 0;
    fileOpened_ = false;
    if (cursor_ != nullptr) {
        return fail(Error::General);
    }
    codePage_ = -1;
    return Status::Ok;
}

// Rewinds to the start of the same value. The locator, the total length and an open file are kept,
// so reading can begin again without open().
Status ZoLobSource::reset() {
    position_ = 0;
    bufferPos_ = 0;
    bufferBytes_ = 0;
    inlineLength_.reset();
    return Status::Ok;
}

Status ZoLobSource::prepareToCache() {
    buffer_ = {};
    bufferPos_ = bufferBytes_ = 0;
    // The file is closed while the pointers are still set, and its errors are posted on the
    // connection before that is dropped.
    const TTCStatus status = closeFile();
    const Status outcome = connection_ != nullptr ? postCursorErrors(status) : Status::Ok;
    // An idle source keeps no hold on a statement that may go before it is used again.
    connection_ = nullptr;
    cursor_ = nullptr;
    lob_ = nullptr;
    return outcome;
}

} // namespace vantorel
