#pragma once

#include "drda/statement/descriptor.h"
#include "drda/statement/execution_chain.h"
#include "drda/wire/write_buffer.h"
#include "support/codepage/handle_cache.h"

#include <cstdint>

namespace vantorel {

class DrdaCommunication;
class DrdaNetReadBuffer;

/// Writes a statement's parameters: the FDODSC that describes the parameter row, the FDODTA that carries the values,
/// and the EXTDTA objects of large values, each in a DSS of its own. The objects' headers and the DSS of the SQLDTA
/// belong to the request; this writes their bodies, and the EXTDTA objects whole.
///
/// Writing the FDODSC adjusts the descriptors (output parameters become nullable, large values take LOB types), so the
/// FDODTA and every later row follow the adjusted types.
class DrdaParameterWriter {
public:
    DrdaParameterWriter(DrdaCommunication& communication, DrdaNetWriteBuffer& writeBuffer,
                        DrdaNetReadBuffer& readBuffer, DrdaDescriptorArray& parameters);

    /// The FDODSC body; `arrayForm` adds the triplet of a parameter array.
    [[nodiscard]] Status writeFdodsc(bool arrayForm);
    /// The FDODTA body of the current values.
    [[nodiscard]] Status writeFdodta();

    /// Whether a parameter's value goes as EXTDTA. With `rowWidth`, the output and LOB adjustments are applied first
    /// and the width of one row is delivered, for sizing a parameter array.
    [[nodiscard]] bool scanParameters(std::uint64_t* rowWidth = nullptr);
    [[nodiscard]] bool hasLocatorParameter() const;
    [[nodiscard]] bool hasGraphicParameter() const;

    /// The whole parameter data of one row behind a command (OPNQRY): an object DSS holding SQLDTA with its FDODSC and
    /// FDODTA, then the EXTDTA objects of the large values, each DSS flagged as the chain says.
    [[nodiscard]] Status writeSqldta(const DrdaExecutionChain& chain);
    /// How many parameters of the current row send their value as EXTDTA.
    [[nodiscard]] std::size_t extdtaCount() const;
    /// The EXTDTA objects of every parameter whose value goes so, in order, each in its own DSS flagged as the chain
    /// says.
    [[nodiscard]] Status writeExtdtaObjects(const DrdaExecutionChain& chain);
    /// One EXTDTA object in its own DSS with these flags.
    [[nodiscard]] Status writeExtdta(DrdaDescriptor& descriptor, std::uint8_t flags, std::uint16_t correlationId);

private:
    void typeLongVaryingText(DrdaDescriptor& descriptor) const;
    void adjustType(DrdaDescriptor& descriptor, bool lobForms) const;
    Status checkVaryingTextAsLob(const DrdaDescriptor& descriptor) const;
    Status writeEntry(DrdaDescriptor& descriptor);
    Status writeValue(DrdaDescriptor& descriptor);
    Status writeInteger(const DrdaDescriptor& descriptor, std::size_t size);
    Status writeDouble(DrdaDescriptor& descriptor);
    Status writeDecimal(const DrdaDescriptor& descriptor, bool zoned);
    Status writeDateTime(const DrdaDescriptor& descriptor);
    Status writeVarBytes(DrdaDescriptor& descriptor);
    Status writeFixedBytes(const DrdaDescriptor& descriptor);
    Status writeFixedCharacters(const DrdaDescriptor& descriptor, std::uint16_t targetCcsid);
    Status writeVarCharacters(DrdaDescriptor& descriptor, std::uint16_t targetCcsid);
    Status writeGraphic(DrdaDescriptor& descriptor, bool variable);
    Status writeLobLength(const DrdaDescriptor& descriptor);
    /// The byte count of a fixed text field of `length` characters in the CCSID.
    std::uint64_t fixedFieldBytes(std::uint16_t length, std::uint16_t ccsid);
    /// Writes a value of a variable type behind its 2-byte length; above 32767 bytes it is refused (error 32).
    Status writeVarBody(ByteView bytes);
    Status readStore(DrdaDescriptor& descriptor, std::vector<std::byte>& bytes);
    void patchEntryLength(DrdaDescriptor& descriptor, std::uint64_t bytesTaken);
    /// Closes the object DSS that begins at `objectStart`, enciphered when the connection enciphers data.
    Status endObjectDss(std::uint64_t objectStart);

    DrdaCommunication& communication_;
    DrdaNetWriteBuffer& writeBuffer_;
    DrdaNetReadBuffer& readBuffer_;
    DrdaDescriptorArray& parameters_;
    ZoICUHandleCache charSizes_;
};

} // namespace vantorel
