#include "framework/connection/connection.h"
#include "framework/connection/driver_traits.h"

namespace vantorel {

// The engine's tests make their transports without a connection; nothing asks them for one.
const DriverTraits& driverTraits() {
    static const DriverTraits traits{
        .identifier = DriverId::Drda,
        .module = {"drdatexts", "01.00.0000"},
        .createConnection = [](BaseEnv&) -> std::unique_ptr<BaseConnection> { return nullptr; },
    };
    return traits;
}

} // namespace vantorel
