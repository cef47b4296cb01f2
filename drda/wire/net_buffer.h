#pragma once

#include "drda/wire/ccsid_text.h"
#include "drda/wire/line.h"
#include "support/codepage/character_converter.h"

#include <cstdint>
#include <memory>

namespace vantorel {

/// The order of the FD:OCA numbers of an exchange.
enum class NumberOrder : std::uint8_t { BigEndian, LittleEndian };

/// What the request writer and the reply reader share: the line, the converter and the CCSIDs in force.
class DrdaNetBuffer {
public:
    DrdaNetBuffer() = default;
    DrdaNetBuffer(const DrdaNetBuffer&) = delete;
    DrdaNetBuffer& operator=(const DrdaNetBuffer&) = delete;

    /// Neither is owned. Without a converter of the connection the buffer makes one of its own when it needs one.
    void setLine(DrdaLine* line) { line_ = line; }
    DrdaLine* line() const { return line_; }
    void setConverter(CharacterConverter* converter) { converter_ = converter; }
    CharacterConverter& converter();

    NumberOrder numberOrder = NumberOrder::BigEndian;
    std::uint16_t singleByteCcsid = windowsLatinCcsid;
    std::uint16_t mixedCcsid = 0; ///< 0 is none
    std::uint16_t doubleByteCcsid = 0;
    std::uint16_t xmlCcsid = 0;
    /// The server's floating-point numbers are hexadecimal (base-16 exponent) ones.
    bool hexadecimalFloats = false;

    /// Conversions through the buffer's converter.
    CcsidText text() { return CcsidText(converter()); }

protected:
    ~DrdaNetBuffer();

private:
    DrdaLine* line_ = nullptr;
    CharacterConverter* converter_ = nullptr;
    std::unique_ptr<CharacterConverter> ownConverter_;
};

} // namespace vantorel
