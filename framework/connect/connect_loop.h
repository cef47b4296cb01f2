#pragma once

#include "framework/connect/common_options.h"
#include "support/parse/value_parser.h"

#include <memory>
#include <string_view>

namespace vantorel {

/// What an application has given to SQLConnect or SQLDriverConnect.
struct ConnectRequest {
    /// For SQLConnect it names only the data source.
    std::u16string_view text;
    PromptRequest prompt;
    /// Null for SQLConnect.
    std::unique_ptr<ZoValueParserW> parser;
    /// The attributes as a driver that works in 8 bits last saw them.
    std::unique_ptr<ZoValueParser> narrowParser;
    RetryOptions retry;
};

/// Tries the servers in turn, and in as many passes as the options allow, for as long as the attempts fail for want of
/// a server. The options must have been read. A prompt that the user cancels is no failure, but connects nothing.
Status connectWithRetry(BaseConnection& connection, ConnectRequest& request);

/// Under a FailoverMode, gives the handle of a new session what it needs to replace it: the mark in the event log, the
/// connection string, and a spare connection if one is wanted.
Status prepareForFailover(BaseConnection& connection, std::u16string_view connectionString);

} // namespace vantorel
