// What the framework knows of this driver before it has a connection.

#include "framework/connection/driver_traits.h"

#include "oracle/connection/connection.h"

namespace vantorel {
namespace {

std::unique_ptr<BaseConnection> createConnection(BaseEnv& environment) {
    return std::make_unique<Or8Connection>(environment);
}

/// The edition and the values that the server shows to administrators.
constexpr SQLINTEGER attribute(OracleAttribute name) {
    return static_cast<SQLINTEGER>(name);
}

constexpr SQLINTEGER textAttributes[] = {
    attribute(OracleAttribute::CurrentEdition), attribute(OracleAttribute::ClientInfo),
    attribute(OracleAttribute::Action),         attribute(OracleAttribute::ApplicationName),
    attribute(OracleAttribute::ClientHostName), attribute(OracleAttribute::ClientId),
    attribute(OracleAttribute::ClientUser),     attribute(OracleAttribute::Module),
    attribute(OracleAttribute::ProgramId)};

} // namespace

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits{.identifier = DriverId::Oracle,
                                         .module = {"orawire", "01.00.0000 (B0001, U0001)"},
                                         .createConnection = createConnection,
                                         .textAttributes = textAttributes,
                                         .writesReturnValue = true};
    return traits;
}

} // namespace vantorel
