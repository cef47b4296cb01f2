#pragma once

#include <cstdint>

namespace vantorel {

enum class ConnectMessage : std::int32_t {
    InvalidKeyword = 6015,
    TranslationFailed = 6024,
    TranslationChangedLength = 6025,
    ConnectedToAlternate = 6097,
    AlternateServersUnsupported = 6098,
    AlternateServersSyntax = 6099,
    UnknownServerKeyword = 6100,
    RepeatedServerKeyword = 6101,
    MissingServerKeyword = 6102,
    PromptWithRetry = 6103,
    UnsupportedEncryptionMethod = 6121,
    UnknownProtocolVersion = 6122,
    AllServersFailed = 6173,
    InvalidPoolSize = 6180,
    UnsupportedBulkLoadOptions = 6184,
    InvalidFieldDelimiter = 6185,
    InvalidRecordDelimiter = 6186,
    OptionNotANumber = 6210,
    OptionBelowLeast = 6211,
    OptionAboveGreatest = 6212,
    OptionValueReplaced = 6213,
    ConnectStringTooLong = 6214,
};

} // namespace vantorel
