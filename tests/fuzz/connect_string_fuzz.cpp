// Connection strings and profiles, which come from applications, users and data-source files: the driver's real
// connection reads every option from them, short of going to the network. The text goes to SQLDriverConnectW and,
// when the first byte's bit 1 is set, to SQLBrowseConnectW as well; bit 0 takes the text as UTF-16 (two bytes a unit);
// bit 2 gives a completed string too short for its text. Behind the first two NULs the rest is a profile file, which is
// read section by section and key by key. DSN=fuzz names a data source of a fixed profile.

#include "framework/connection/driver_traits.h"
#include "support/config/profile_cache.h"
#include "tds/connection/connection.h"
#include "tests/fuzz/driver_application.h"
#include "tests/fuzz/fuzz_target.h"

#include <array>
#include <cstdlib>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vantorel;

namespace {

/// The driver's connection, stopped where it would open a socket.
class OfflineConnection : public SswpConnection {
public:
    using SswpConnection::SswpConnection;

    Status connectSession() override { return fail(Error::UnableToConnect); }
};

} // namespace

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits{
        .identifier = DriverId::Tds,
        .module = {"tdswire", "01.00.0000"},
        .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
            return std::make_unique<OfflineConnection>(environment);
        },
        .tlsInsidePrelogin = true};
    return traits;
}

} // namespace vantorel

namespace {

void prepareProcess() {
    static const bool prepared = [] {
        fuzz::useCatalog("tdswire");
        // Options that name files (logs, traces) must write nowhere but here, and profiles are ours alone.
        const std::filesystem::path& folder = fuzz::scratchFolder();
        fuzz::writeFile(folder / ".odbc.ini", "[ODBC Data Sources]\nfuzz=tdswire\n\n[fuzz]\nHostName=db\n"
                                              "PortNumber=1433\nDatabase=test\nLoginTimeout=1\n");
        fuzz::writeFile(folder / "odbcinst.ini", "[tdswire]\nDriver=tdswire.so\n");
        setenv("HOME", folder.c_str(), 1);
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder / ".odbc.ini").c_str(), 1);
        return chdir(folder.c_str()) == 0;
    }();
    static_cast<void>(prepared);
}

void readProfile(std::string_view content) {
    const std::filesystem::path file = fuzz::scratchFolder() / "profile.ini";
    fuzz::writeFile(file, content);
    const PrivateErrorList errors;
    ZoIniFileCache profile;
    if (failed(profile.bosZoIniOpen(file.string(), ProfileOpen::Existing))) {
        return;
    }
    std::vector<char> sections(4096);
    const std::size_t listed = profile.bosGetProfileString(std::nullopt, std::nullopt, "", sections);
    for (std::size_t at = 0; at < std::min(listed, sections.size()) && sections[at] != '\0';) {
        const std::string section(sections.data() + at);
        at += section.size() + 1;
        std::vector<char> keys(4096);
        const std::size_t keyBytes = profile.bosGetProfileString(section, std::nullopt, "", keys);
        for (std::size_t key = 0; key < std::min(keyBytes, keys.size()) && keys[key] != '\0';) {
            const std::string name(keys.data() + key);
            key += name.size() + 1;
            static_cast<void>(profile.findValue(section, name));
            static_cast<void>(profile.bosGetProfileInt(section, name, 7));
            std::array<char16_t, 64> wide{};
            const std::u16string wideSection = fuzz::widen(section);
            profile.bosGetProfileStringW(std::u16string_view(wideSection), fuzz::widen(name), u"", wide);
        }
        std::array<char, 64> small{};
        profile.bosGetProfileSection(section, small);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    prepareProcess();
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::string_view text = input.upTo(std::string_view("\0\0", 2));
    fuzz::connectOnce(fuzz::widen(text, (flags & 1) != 0), (flags & 2) != 0, (flags & 4) != 0);
    if (!input.empty()) {
        readProfile(input.rest());
    }
    return 0;
}
