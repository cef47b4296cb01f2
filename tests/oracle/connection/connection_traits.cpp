#include "framework/connection/driver_traits.h"
#include "oracle/connection/connection.h"

namespace vantorel {

// The connection's tests make Oracle connections that no driver manager loads.
const DriverTraits& driverTraits() {
    static const DriverTraits traits{
        .identifier = DriverId::Oracle,
        .module = {"orawire", "01.00.0000 (B0001, U0001)"},
        .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
            return std::make_unique<Or8Connection>(environment);
        },
    };
    return traits;
}

} // namespace vantorel
