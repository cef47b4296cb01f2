#pragma once

#include "framework/diag/odbc.h"
#include "support/errors/module.h"

#include <memory>
#include <span>

namespace vantorel {

class BaseConnection;
class BaseEnv;

enum class DriverId { Drda = 5, Oracle = 14, Tds = 16 };

/// What the framework knows of its driver before it has a connection to ask.
struct DriverTraits {
    DriverId identifier;
    /// Names the library, its message catalog and its setup library.
    ModuleIdentity module;
    std::unique_ptr<BaseConnection> (*createConnection)(BaseEnv& environment);

    /// The driver's own connection attributes whose values are texts, which the framework copies when it keeps them.
    std::span<const SQLINTEGER> textAttributes;

    /// The TLS handshake travels inside the protocol's pre-login packets.
    bool tlsInsidePrelogin = false;
    /// Exporting a result switches the wide code page to that of the file.
    bool switchesCodePageOnExport = true;
    /// The driver writes a procedure's return value; otherwise the framework reports it as NULL.
    bool writesReturnValue = false;
    /// The text of a time may end in a zone offset, which is passed over.
    bool acceptsZoneSuffix = false;
    /// A NULL text parameter that is sent as a literal becomes the statement's null literal.
    bool substitutesNullLiteral = false;
    /// The bulk load functions go straight to the load through INSERT statements; the connection's own load is
    /// not asked.
    bool loadsWithInserts = false;
};

/// Defined by each driver.
const DriverTraits& driverTraits();

} // namespace vantorel
