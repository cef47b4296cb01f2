#pragma once

#include "drda/statement/descriptor.h"

#include <cstddef>

namespace vantorel {

class DrdaRequest;
struct DrdaObjectHeader;

/// The memory a long value's store keeps before it spills to a file: the LongDataCacheSize setting in bytes, or
/// 32768 when that is not positive.
[[nodiscard]] std::size_t drdaStoreBlockSize(std::int64_t longDataCacheSize);

/// Reads the output row of a procedure call (the FDODTA of an SQLDTARD, after its SQLCA group) at the request's reply
/// position into the parameter descriptors, and then the EXTDTA objects of its LOB values. Every null indicator from
/// 0x80 to 0xFF is null. A row that ends inside a value, or an EXTDTA longer than its value announced, breaks the
/// line (message 1202); a type without a layout is message 1209.
///
/// Every value is copied out of the reply: the reply buffer is the connection's, and the next exchange refills it
/// while the application may still read the value.
[[nodiscard]] Status drdaReadOutputValues(DrdaRequest& request, DrdaDescriptorArray& parameters,
                                          const DrdaUserTypes& userTypes, std::size_t storeBlockSize);

/// Reads one EXTDTA object (its header read already) into the descriptor, or skips it without one. A value that
/// fits one piece goes to `valueBuffer` (converted for the character LOBs), a larger or streamed one into the
/// descriptor's store, piece by piece.
[[nodiscard]] Status drdaReadExtdta(DrdaRequest& request, const DrdaObjectHeader& header, DrdaDescriptor* descriptor,
                                    std::size_t storeBlockSize);

} // namespace vantorel
