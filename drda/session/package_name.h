#pragma once

#include "drda/wire/write_buffer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

/// The server package and section in which a request's SQL lives, and its encoding on the wire: the standard form of
/// 18-byte fields while no name is longer, else the long form with a length in front of each name.
class DrdaPkgNamCsn {
public:
    static constexpr std::size_t nameLimit = 128;
    static constexpr std::size_t standardWidth = 18;
    static constexpr std::size_t tokenSize = 8;
    static constexpr std::size_t queryInstanceSize = 64;

    void setNames(std::u16string_view databaseName, std::u16string_view collection, std::u16string_view packageId);
    /// Appended to the package identifier when not 0; a change re-encodes only that field.
    void setSuffix(char16_t suffix) { suffix_ = suffix; }
    char16_t suffix() const { return suffix_; }
    void setConsistencyToken(std::string_view token);
    void invalidate() { encoded_ = false; }

    /// Brings the encoding up to date (names and token, without section) and gives it.
    Status encode(DrdaNetWriteBuffer& writer, std::uint16_t ccsid, ByteView& encoding);
    bool longForm() const;

    std::uint16_t section = 0;
    bool fixedSection = false;
    std::array<std::byte, queryInstanceSize> queryInstance{};
    std::size_t queryInstanceLength = 0;

private:
    Status encodeField(DrdaNetWriteBuffer& writer, std::u16string_view name, std::size_t width, std::uint16_t ccsid,
                       std::size_t at);
    std::u16string packageText() const;
    std::size_t widthOf(std::size_t characters) const;

    std::u16string databaseName_;
    std::u16string collection_;
    std::u16string packageId_;
    std::string token_ = "ODBC4NRQ";
    char16_t suffix_ = 0;
    bool encoded_ = false;
    char16_t encodedSuffix_ = 0;
    std::size_t packageIdPosition_ = 0;
    std::size_t packageIdWidth_ = 0;
    std::vector<std::byte> encoding_;
};

} // namespace vantorel
