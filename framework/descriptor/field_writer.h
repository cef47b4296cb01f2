#pragma once

#include "framework/descriptor/record.h"

#include <cstddef>

namespace vantorel {

/// Sets a field for SQLSetDescField, in a record of an application descriptor or of an IPD, or in an IRD's header.
Status writeDescriptorField(BaseRecord& record, std::size_t number, SQLSMALLINT field, SQLPOINTER value,
                            SQLINTEGER bufferLength);

/// Stores a concise or a verbose type and keeps the datetime/interval code consistent with it.
void setTypeConsistently(BaseRecord& record, SQLSMALLINT type);

} // namespace vantorel
