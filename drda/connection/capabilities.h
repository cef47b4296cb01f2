#pragma once

#include "framework/connection/info_table.h"

#include <cstdint>
#include <string>

namespace vantorel {

class DrdaCommunication;
class NrqConnection;
struct ServerProfile;

/// The constant answers of SQLGetInfo; the others come from the connection, by the server.
extern const InfoTable nrqInfoTable;

/// What the framework may rely on of this driver, before any server is known.
void describeNrqCapabilities(NrqConnection& connection);

/// Whether the session carries LOB values: from SQL application manager level 6 on.
bool nrqSupportsLobs(const DrdaCommunication& communication);

/// SQL_DBMS_NAME by the server's family.
std::u16string nrqDbmsName(const ServerProfile& profile);

/// The size of the REMARKS column of SQLTables.
std::uint32_t nrqRemarksColumnSize(const ServerProfile& profile);

} // namespace vantorel
