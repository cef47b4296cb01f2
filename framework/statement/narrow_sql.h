#pragma once

#include "framework/statement/statement.h"

namespace vantorel {

/// A statement's text in the connection's SQL-text encoding, for a driver that does not work in UTF-16. The offsets of
/// its analysis count bytes.
class BaseSqlString : public ZoString {
public:
    Status assignWide(const BaseSqlStringW& source, const BaseConnection& connection);

    SqlAnalysis analysis;
};

/// The way back.
Status assignNarrow(BaseSqlStringW& target, const BaseSqlString& source, const BaseConnection& connection);

} // namespace vantorel
