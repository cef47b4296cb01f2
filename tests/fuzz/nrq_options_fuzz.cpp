// Connection strings and data sources of the NRQ driver, which come from applications, users and odbc.ini files:
// the driver's real connection reads every option from them, short of going to the network. The text goes to
// SQLDriverConnectW and, when the first byte's bit 1 is set, to SQLBrowseConnectW as well; bit 0 takes the text as
// UTF-16 (two bytes a unit); bit 2 gives a completed string too short for its text. Behind the first two NULs the
// rest is the odbc.ini file, whose data source fuzz DSN=fuzz names.

#include "drda/connection/connection.h"
#include "framework/connection/driver_traits.h"
#include "tests/fuzz/driver_application.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace vantorel;

namespace {

/// The driver's connection, stopped where it would open a socket.
class OfflineConnection : public NrqConnection {
public:
    using NrqConnection::NrqConnection;

    Status connectSession() override { return fail(Error::UnableToConnect); }
};

} // namespace

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits{
        .identifier = DriverId::Drda,
        .module = {"drdawire", "01.00.0000"},
        .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
            return std::make_unique<OfflineConnection>(environment);
        }};
    return traits;
}

} // namespace vantorel

namespace {

void prepareProcess() {
    static const bool prepared = [] {
        fuzz::useCatalog("drdawire");
        // Options that name files (logs, traces) must write nowhere but here, and profiles are ours alone.
        const std::filesystem::path& folder = fuzz::scratchFolder();
        fuzz::writeFile(folder / "odbcinst.ini", "[drdawire]\nDriver=drdawire.so\n");
        setenv("HOME", folder.c_str(), 1);
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder / ".odbc.ini").c_str(), 1);
        return chdir(folder.c_str()) == 0;
    }();
    static_cast<void>(prepared);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    prepareProcess();
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::string_view text = input.upTo(std::string_view("\0\0", 2));
    fuzz::writeFile(fuzz::scratchFolder() / ".odbc.ini", input.rest());
    fuzz::connectOnce(fuzz::widen(text, (flags & 1) != 0), (flags & 2) != 0, (flags & 4) != 0);
    return 0;
}
