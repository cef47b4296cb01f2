#pragma once

// What the writers share behind their root: conversions of the application's values, and reading a long value back
// from its sink.

#include "framework/convert/value.h"
#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/store/tmp_file_stream.h"
#include "tds/writers/data_writer.h"

#include <cstdint>
#include <span>

namespace vantorel {

class BaseIPDRecord;
class TdsEngineStatement;
struct TdsValueFields;

inline constexpr std::int32_t utf16CodePage = 1014;
/// The most bytes that a value of a short type holds.
inline constexpr std::size_t shortValueLimit = 8000;
/// The length of a PLP value whose length is not announced, and of a PLP NULL.
inline constexpr std::uint64_t plpUnknownLength = 0xFFFFFFFFFFFFFFFE;
inline constexpr std::uint64_t plpNullLength = 0xFFFFFFFFFFFFFFFF;

/// The pad unit of each kind of data: what may be cut from the end of a value without a diagnostic.
inline constexpr std::byte blankPad[] = {std::byte{0x20}};
inline constexpr std::byte widePad[] = {std::byte{0x20}, std::byte{0}};
inline constexpr std::byte zeroPad[] = {std::byte{0}};

/// The wire fields of a parameter's record, whichever kind of record describes it; null for one of another driver.
TdsValueFields* valueFieldsOfRecord(BaseIPDRecord& record);

/// Sets the code page of character data on the server's side, in the record and in its wire fields.
void setParameterCodePage(BaseIPDRecord& record, std::int32_t codePage);

/// The pad unit of data in a code page: 0 for bytes, 1014 for UTF-16LE, any other for 8-bit text.
std::span<const std::byte> padOfCodePage(std::int32_t codePage);

/// Converts a parameter's value from the C type in which the application bound it, with the precision and scale
/// of `column`. An SQL_C_NUMERIC value takes the scale of the application's record.
Status convertFromClient(TdsEngineStatement& statement, std::uint16_t number, const void* data, SQLLEN length,
                         const SqlDescription& column, const ValueTarget& target, std::size_t& written);

/// Converts the text of a field of a data file into a number or a digit record.
Status convertNumberFromText(TdsEngineStatement& statement, const void* data, SQLLEN length, std::int32_t codePage,
                             const ValueTarget& target, std::size_t precision, int scale, std::size_t& written);

/// Reads the value of a sink from its start, piece by piece.
class SinkPieces {
public:
    explicit SinkPieces(ZoTmpFileSink& sink) : sink_(sink) {}
    Status open() { return sink_.getDataSource(source_); }
    /// An empty piece without `more` ends the value.
    Status next(ByteView& piece, bool& more) { return source_.getData(piece, more); }

private:
    ZoTmpFileSink& sink_;
    ZoTmpFileSource source_{1};
};

/// Whether the sink holds a unit other than the pad beyond `limit` bytes.
Status sinkHoldsMoreThanPad(ZoTmpFileSink& sink, std::uint64_t limit, std::span<const std::byte> pad, bool& holds);

/// Writes `length` bytes of the sink's value, as one run or, with `chunked`, as PLP chunks. The sink must hold that
/// many; with `wholeUnits` a UTF-16 unit that is split between two pieces is carried into the next.
Status writeSinkValue(TdsNetWriteBuffer& writer, ZoTmpFileSink& sink, std::uint64_t length, bool chunked,
                      bool wholeUnits);

} // namespace vantorel
