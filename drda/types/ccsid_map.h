#pragma once

#include <cstdint>
#include <optional>

namespace vantorel {

/// The bridge between the CCSIDs that a server names its encodings by and the code-page numbers of the support
/// library. Each function looks only at the low 16 bits of a CCSID. The two mappings are separate tables and are not
/// inverses of each other: the numbers that the driver announces to a server come from the second one.

/// Whether single-byte data of the CCSID is EBCDIC.
[[nodiscard]] bool drdaIsEbcdicCcsid(std::uint32_t ccsid);

/// How a caller wants the EBCDIC pages that pad with 0x40.
enum class BlankMark : std::uint8_t {
    Plain,   ///< the page's number as it is
    Negated, ///< the page's number negated, which marks a page whose blank is 0x40
};

/// The code page of the CCSID, or 0 when no page is known for it.
[[nodiscard]] std::int32_t drdaCcsidToCodePage(std::uint32_t ccsid, BlankMark mark);

/// The CCSID that stands for the code page, or 1208 (UTF-8) for a page that has none.
[[nodiscard]] std::uint16_t drdaCodePageToCcsid(std::int32_t codePage);

/// An upper bound of the bytes that converting `byteCount` bytes of the source CCSID into the target CCSID yields,
/// terminator included; `byteCount` itself when the two are equal. Nothing when the target's page cannot be opened,
/// which the caller reports as such.
[[nodiscard]] std::optional<std::uint64_t> drdaMaxConvertedLength(std::uint32_t sourceCcsid, std::uint64_t byteCount,
                                                                  std::uint32_t targetCcsid);

} // namespace vantorel
