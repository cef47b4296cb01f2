#pragma once

#include "oracle/tns/status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

class CharacterConverter;

/// One failure of the engine or one error of the server, as the driver later reports it.
class TTCError {
public:
    /// The code page of the 8-bit texts given to records: UTF-8.
    static constexpr std::int32_t defaultTextCodePage = 106;

    TTCError(std::int32_t message, std::int32_t textCodePage, CharacterConverter* converter)
        : messageNumber(message), textCodePage_(textCodePage), converter_(converter) {}
    TTCError(const TTCError&) = delete;
    TTCError& operator=(const TTCError&) = delete;

    /// Replaces the text; `OutOfMemory` when it cannot be kept.
    TTCStatus setText(std::u16string_view text);
    /// Converts from the record's code page through the owner's converter; without one, or when the text does not
    /// convert, each byte becomes one unit.
    TTCStatus setText8(std::string_view text);

    /// The text that was set; else the catalog's text of the message; else, when that is empty, the status in
    /// decimal. Empty for a record with neither.
    std::u16string getText() const;
    bool hasText() const { return hasText_; }

    /// A catalog message of the Oracle engine; 0 when the record carries only a text.
    std::int32_t messageNumber = 0;
    std::int32_t nativeError = 0;
    /// The engine status that was recorded, or the Oracle error number of a server error, unchanged.
    std::int32_t status = 0;
    /// The server was not reachable; the connection reports it with the connection-failure SQLSTATE.
    bool connectFailure = false;

private:
    friend class TTCErrorHandler;

    std::int32_t textCodePage_;
    CharacterConverter* converter_;
    std::u16string text_;
    bool hasText_ = false;
    std::unique_ptr<TTCError> next_; ///< the next older record
};

/// The list of a connection's engine failures and server errors, the most recent first. The driver reports them from
/// the latest back and drops each one after use.
class TTCErrorHandler {
public:
    /// `converter` turns 8-bit texts into UTF-16; null for a handler without a connection.
    explicit TTCErrorHandler(CharacterConverter* converter = nullptr,
                             std::int32_t textCodePage = TTCError::defaultTextCodePage)
        : converter_(converter), textCodePage_(textCodePage) {}
    TTCErrorHandler(const TTCErrorHandler&) = delete;
    TTCErrorHandler& operator=(const TTCErrorHandler&) = delete;
    ~TTCErrorHandler();

    /// Links a new record with the status's message and answers it, for the caller to set another message or a text.
    /// A native error of 0 is not stored. When memory is exhausted it answers the shared out-of-memory record, which
    /// is linked nowhere.
    TTCError& record(std::int32_t status, std::int32_t nativeError = 0);
    TTCError& record(TTCStatus status, std::int32_t nativeError = 0) {
        return record(statusValue(status), nativeError);
    }

    /// The code page of the 8-bit texts of the records made from now on.
    void setTextCodePage(std::int32_t codePage) { textCodePage_ = codePage; }

    TTCError* getLatestError() const { return latest_.get(); }
    TTCError* getOldestError() const;
    /// Answer whether there was one to drop.
    bool dropLatestError();
    bool dropOldestError();
    void clear();

    /// The record of a session that has no handler: message 10698, linked nowhere.
    static TTCError& missingHandlerRecord();
    static TTCError& outOfMemoryRecord();

private:
    CharacterConverter* converter_;
    std::int32_t textCodePage_;
    std::unique_ptr<TTCError> latest_;
};

/// The catalog message that stands for an engine status; 0 for the statuses that carry only the recorder's text,
/// and for Oracle error numbers.
std::int32_t statusMessage(std::int32_t status);

} // namespace vantorel
