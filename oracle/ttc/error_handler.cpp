/*
 * Keeps the failures of a connection as a singly linked list in which the newest record is the
 * head and owns the next older one. Recording a status looks up its catalog message number in a
 * fixed table and links a new record, whose reference the caller may go on to fill in. Text is
 * worked out only when asked for: a set text wins, then the catalog, then the status number. When
 * no record can be allocated a shared static one is answered instead. A reference to a linked
 * record holds only until that record is dropped or the list is cleared.
 */
#include "oracle/ttc/error_handler.h"
#include "oracle/ttc/messages.h"

#include "support/codepage/character_converter.h"
#include "support/errors/catalog.h"

#include <array>
#include <new>
#include <string>

namespace vantorel {

namespace {

constexpr std::size_t longestCatalogText = 4096;

struct StatusMessage {
    TTCStatus status;
    TTCMessage message;
};

// Error and ProtocolError share one message, so a message number does not lead back to a single
// status.
constexpr std::array statusMessages{
    StatusMessage{TTCStatus::Error, TTCMessage::ProtocolError},
    StatusMessage{TTCStatus::ReadFailed, TTCMessage::ReadFailed},
    StatusMessage{TTCStatus::NothingRead, TTCMessage::NothingRead},
    StatusMessage{TTCStatus::ConnectionLost, TTCMessage::ConnectionLost},
    StatusMessage{TTCStatus::ProtocolError, TTCMessage::ProtocolError},
    StatusMessage{TTCStatus::TimedOut, TTCMessage::TimedOut},
    StatusMessage{TTCStatus::BadArgument, TTCMessage::BadArgument},
    StatusMessage{TTCStatus::BadState, TTCMessage::BadState},
    StatusMessage{TTCStatus::NoPacketType, TTCMessage::NoPacketType},
    StatusMessage{TTCStatus::OutOfMemory, TTCMessage::OutOfMemory},
    StatusMessage{TTCStatus::ValueOutOfRange, TTCMessage::ValueOutOfRange},
    StatusMessage{TTCStatus::EndOfFileOnChannel, TTCMessage::EndOfFileOnChannel},
    StatusMessage{TTCStatus::NotConnected, TTCMessage::NotConnected},
};

// Both records are built on the first call, whichever is asked for. Only the pair of OutOfMemory
// status and OutOfMemory message selects the first; every other pair gets the missing-handler
// record.
TTCError& sharedRecord(TTCMessage message, TTCStatus status) {
    // Never destroyed: a record may be handed out while the library unloads.
    static auto* const outOfMemory = [] {
        auto* record =
            new TTCError(static_cast<std::int32_t>(TTCMessage::OutOfMemory), TTCError::defaultTextCodePage, nullptr);
        record->status = statusValue(TTCStatus::OutOfMemory);
        return record;
    }();
    static auto* const missingHandler = [] {
        auto* record =
            new TTCError(static_cast<std::int32_t>(TTCMessage::MissingHandler), TTCError::defaultTextCodePage, nullptr);
        record->status = statusValue(TTCStatus::Error);
        return record;
    }();
    return status == TTCStatus::OutOfMemory && message == TTCMessage::OutOfMemory ? *outOfMemory : *missingHandler;
}

} // namespace

std::int32_t statusMessage(std::int32_t status) {
    for (const StatusMessage& entry : statusMessages) {
        if (statusValue(entry.status) == status) {
            return static_cast<std::int32_t>(entry.message);
        }
    }
    // The 0 is also what getText takes to mean that no catalog message exists, so such a record
    // shows just its set text, even if that is empty.
    return 0;
}

TTCStatus TTCError::setText(std::u16string_view text) {
    try {
        text_.assign(text);
    } catch (const std::bad_alloc&) {
        // A failed copy leaves the record without a text, so getText goes back to the catalog
        // message.
        text_.clear();
        hasText_ = false;
        return TTCStatus::OutOfMemory;
    }
    // Set for an empty text too: setText(u"") makes getText answer an empty string instead of the
    // catalog's text.
    hasText_ = true;
    return TTCStatus::Ok;
}

TTCStatus TTCError::setText8(std::string_view text) {
    try {
        // The conversion keeps room for a terminator, which the text does not keep.
        std::u16string wide(text.size() + 1, u'\0');
        std::size_t written = 0;
        std::size_t consumed = 0;
        // A conversion that stops early counts as failed: unless all bytes were consumed, the
        // whole text is widened byte by byte, so the two methods are never mixed in one text.
        if (converter_ != nullptr && !text.empty() &&
            succeeded(converter_->wnAnsiToUCS2(wide, text, written, consumed, textCodePage_)) &&
            consumed == text.size()) {
            wide.resize(written);
        } else {
            wide.resize(text.size());
            for (std::size_t index = 0; index < text.size(); ++index) {
                // Going through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9,
                // not U+FFE9.
                wide[index] = static_cast<char16_t>(static_cast<unsigned char>(text[index]));
            }
        }
        text_ = std::move(wide);
    } catch (const std::bad_alloc&) {
        text_.clear();
        hasText_ = false;
        return TTCStatus::OutOfMemory;
    }
    hasText_ = true;
    return TTCStatus::Ok;
}

std::u16string TTCError::getText() const {
    if (hasText_ || messageNumber == 0) {
        return text_;
    }
    std::u16string loaded;
    // Numbers above 16 bits are not looked up and fall through to the status in decimal.
    if (messageNumber <= 0xFFFF) {
        std::array<char16_t, longestCatalogText> buffer{};
        loaded.assign(buffer.data(), LoadStringW(MessageId(messageNumber), buffer));
    }
    if (loaded.empty()) {
        const std::string number = std::to_string(status);
        loaded.assign(number.begin(), number.end());
    }
    return loaded;
}

// Left to the members, destruction would nest one destructor call per record through next_.
TTCErrorHandler::~TTCErrorHandler() {
    clear();
}

TTCError& TTCErrorHandler::record(std::int32_t status, std::int32_t nativeError) {
    std::unique_ptr<TTCError> record(new (std::nothrow) TTCError(statusMessage(status), textCodePage_, converter_));
    if (!record) {
        return outOfMemoryRecord();
    }
    if (nativeError != 0) {
        record->nativeError = nativeError;
    }
    record->status = status;
    // The old head must move into the new record before latest_ is overwritten; the other way
    // round, the assignment would destroy the whole list.
    record->next_ = std::move(latest_);
    latest_ = std::move(record);
    return *latest_;
}

TTCError* TTCErrorHandler::getOldestError() const {
    TTCError* oldest = latest_.get();
    while (oldest != nullptr && oldest->next_) {
        oldest = oldest->next_.get();
    }
    return oldest;
}

bool TTCErrorHandler::dropLatestError() {
    if (!latest_) {
        return false;
    }
    // The successor is detached before the old head is deleted, so exactly one record goes.
    latest_ = std::move(latest_->next_);
    return true;
}

bool TTCErrorHandler::dropOldestError() {
    if (!latest_) {
        return false;
    }
    // Following the owning pointers rather than the records makes a list of one no special case:
    // link then still points at latest_, and the reset empties the list.
    std::unique_ptr<TTCError>* link = &latest_;
    while ((*link)->next_) {
        link = &(*link)->next_;
    }
    link->reset();
    return true;
}

void TTCErrorHandler::clear() {
    // One record at a time, so that a long list does not recurse.
    while (latest_) {
        latest_ = std::move(latest_->next_);
    }
}

TTCError& TTCErrorHandler::missingHandlerRecord() {
    return sharedRecord(TTCMessage::MissingHandler, TTCStatus::Error);
}

TTCError& TTCErrorHandler::outOfMemoryRecord() {
    return sharedRecord(TTCMessage::OutOfMemory, TTCStatus::OutOfMemory);
}

} // namespace vantorel
