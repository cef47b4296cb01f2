#pragma once

#include "framework/connection/driver_traits.h"

#include <memory>

namespace vantorel::test {

/// The traits of a SQL Server test program whose connections are `Connection`, under the catalog of `module`.
template <typename Connection>
constexpr DriverTraits testDriverTraits(ModuleIdentity module) {
    return {
        .identifier = DriverId::Tds,
        .module = module,
        .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
            return std::make_unique<Connection>(environment);
        },
    };
}

} // namespace vantorel::test
