#pragma once

#include "oracle/cursor/entries.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// How a value that arrives whole, in one piece of at most 255 bytes, is stored in its element. Each form is one step
/// that every reader of such a value takes, whether the bytes lie in the packet at hand or were gathered.
enum class WholeValueForm : std::uint8_t {
    None,      ///< the type has a reader of its own: ROWIDs, LOBs, objects, cursors, LONG values into sources
    Bytes,     ///< the bytes as sent, cut to the element, behind the type's length prefix
    Number,    ///< a NUMBER, checked in the element
    Integer,   ///< a NUMBER as a signed 32-bit integer
    Double,    ///< a NUMBER as a double
    Binary,    ///< BINARY_FLOAT or BINARY_DOUBLE in host order
    Timestamp, ///< a DATE or TIMESTAMP form, the element's rest zeroed
    ZonedText, ///< a TIMESTAMP WITH TIME ZONE written as text
};

class TTCStmt;

/// The form of a value of `type` read as a column or output value; `zonedAsTimestamp` is the statement's switch for
/// TIMESTAMP WITH TIME ZONE values, `toSink` says that a LONG value streams into a source.
[[nodiscard]] WholeValueForm wholeValueForm(OracleType type, bool zonedAsTimestamp, bool toSink);

/// Whether a chunk length 0xFE within a value of `type` is a marker on the statement's session: for the character
/// and LONG types on a session whose character set may take several bytes a character.
[[nodiscard]] bool columnMarkerRule(const TTCStmt& statement, OracleType type);

/// How the values of one define, or output bind, are read off the rows of one reply: settled once for the reply,
/// so that a row is one pass over its entries.
struct TTCColumnReading {
    TTCBufferEntry* entry = nullptr;
    /// The entry's arrays, as the entry has them.
    std::byte* buffer = nullptr;
    std::int16_t* indicators = nullptr;
    std::uint16_t* lengths = nullptr;
    /// Bytes from one row's element to the next.
    std::size_t stride = 0;
    /// The room of one element for a value.
    std::size_t capacity = 0;
    /// The room of one element behind the length prefix: what a value may fill.
    std::size_t room = 0;
    /// The room that a value of a row beyond the limit needs in the reader's scratch area.
    std::size_t scratchSize = 0;
    /// The type as the value is read: a zoned timestamp that the server sends as text is read as VARCHAR2.
    OracleType type = OracleType::None;
    WholeValueForm form = WholeValueForm::None;
    /// The bytes of the length in front of a value in its element.
    std::uint8_t prefix = 0;
    /// The element holds a pointer: a REF CURSOR's statement, or a LONG value's source.
    bool pointerElement = false;
    /// A bind that returns nothing: its rows carry no value for it.
    bool skipped = false;
    /// A define without a value length after a mode-2 execute: its values are never sent.
    bool neverSent = false;
    /// A chunk length 0xFE within the value is a marker before the real length.
    bool markerRule = false;
    /// An output bind of a mode-2 call: a number follows its value, as one follows a REF CURSOR's.
    bool countFollows = false;
    /// A value in one piece needs no more than its length byte and its bytes, with no trailer behind it: the row
    /// reader may take it straight from the packet.
    bool plain = false;
};

} // namespace vantorel
