// What the framework knows of this driver before it has a connection.

#include "framework/connection/driver_traits.h"

#include "drda/connection/connection.h"

namespace vantorel {
namespace {

std::unique_ptr<BaseConnection> createConnection(BaseEnv& environment) {
    return std::make_unique<NrqConnection>(environment);
}

} // namespace

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits{.identifier = DriverId::Drda,
                                         .module = {"drdawire", "01.00.0000 (B0001, U0001)"},
                                         .createConnection = createConnection,
                                         // The return status of a {? = call} comes in the reply's SQLCA.
                                         .writesReturnValue = true,
                                         // The server has no bulk protocol that the driver speaks.
                                         .loadsWithInserts = true};
    return traits;
}

} // namespace vantorel
