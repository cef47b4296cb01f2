// Compiled into each driver rather than into the framework, so that a program can use the framework without a driver.

#include "framework/connection/driver_traits.h"

namespace vantorel {

const ModuleIdentity& moduleIdentity() {
    return driverTraits().module;
}

} // namespace vantorel
