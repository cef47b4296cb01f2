#pragma once

// The options that the framework reads itself at every connect, before the driver reads its own.

#include "framework/connect/option_reader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

enum class CredentialOptions : bool { Keep, Read };

/// `text` is the connection string, of which `parser`, unless it is null, holds the attributes.
Status readCommonOptions(BaseConnection& connection, std::u16string_view text, ZoValueParserW* parser,
                         CredentialOptions credentials);

// Two of its steps.
void readSecurityOptions(OptionReader& reader);
void readPacketLoggingOptions(OptionReader& reader);

struct RetryOptions {
    /// Empty when there are none.
    std::u16string alternateServers;
    std::uint32_t retryCount = 0;
    std::uint32_t delaySeconds = 0;
    bool loadBalancing = false;
};

Status readAlternateServerOptions(BaseConnection& connection, ZoValueParserW* parser, RetryOptions& retry);

/// One ASCII character, or \f, \n, \r, \t or \v written out; 0 for anything else.
char decodeDelimiterChar(std::u16string_view value);

} // namespace vantorel
