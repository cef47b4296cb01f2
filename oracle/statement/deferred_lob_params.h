#pragma once

#include "oracle/cursor/entries.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel {

/// A string literal too long for a statement's text, which goes as a parameter instead: text as a CLOB, a "0x" literal
/// as a BLOB.
struct DeferredLobParam {
    /// UTF-16 text, or the bytes of a binary literal.
    std::vector<std::byte> value;
    /// The value in the code page that the bind takes, when it differs from `value`.
    std::vector<std::byte> convertedValue;
    TTCBind* bindEntry = nullptr;
    std::unique_ptr<TTCLob> lob;
    LobLocator locator{};
    /// The marker's place among all markers of the text, from 1.
    std::uint16_t paramNumber = 0;
    /// CLOB or BLOB, until parameter submission takes the target column's type.
    OracleType oracleType = OracleType::None;
    std::uint8_t charsetForm = 0;
};

} // namespace vantorel
