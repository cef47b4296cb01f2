#pragma once

// The parameters of an NRQ statement: the application's values turned into the descriptors from which the engine
// writes the SQLDTA, the answers of SQLDescribeParam, and the output values of a CALL returned to the application.
// Nothing here talks to the server.

#include "drda/params/parameter_host.h"
#include "framework/statement/statement_state.h"

#include <sql.h>

#include <cstdint>

namespace vantorel {

/// Where a value comes from: the framework's execution, or a descriptor whose description changed and that the
/// engine has converted again (a repeated execution, which writes its rows itself).
enum class NrqSendOrigin : std::uint8_t { Framework, Rebinding };

/// Turns the value, piece or end of pieces of parameter `number` into its descriptor, creating the descriptor on
/// first use. With a parameter array sent as one chain, the first value of parameter 1 of a set writes the set before
/// it. After a failed conversion the caller empties the request being written.
[[nodiscard]] Status nrqSendParameter(NrqParameterHost& host, SQLUSMALLINT number, const void* data, SQLLEN length,
                                      SendMode mode, NrqSendOrigin origin = NrqSendOrigin::Framework);

/// Forgets the state of the parameter array and of a value in pieces, and the session's settings.
void nrqResetParameterState(NrqParameterHost& host);

/// Keeps the descriptors of the parameters that the server described, for the application to bind again, and lets
/// go of the others, which were typed from a binding that is gone.
void nrqKeepServerDescriptions(DrdaDescriptorArray& descriptors);

/// The answer of SQLDescribeParam for a parameter that the server described.
void nrqDescribeParameter(const NrqConnection& connection, const DrdaDescriptor& descriptor,
                          ParameterDescription& description);

/// The answer for the return value of {?=call}.
ParameterDescription nrqReturnValueDescription();

/// Moves the return status (with a return-value marker, outside a batch) and the values of the output and
/// input-output parameters of a CALL into the application's buffers. It stops at the first value that fails.
[[nodiscard]] Status nrqReturnOutputValues(NrqParameterHost& host);

} // namespace vantorel
