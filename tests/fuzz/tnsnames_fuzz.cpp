// A tnsnames.ora file, which a user or an administrator writes: the driver reads it as it does to resolve a
// ServerName, and looks the name up in it. The input is the net service name, a NUL, and the file.

#include "oracle/connection/tns_names.h"
#include "tests/fuzz/fuzz_target.h"

#include <vector>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::useCatalog("orawire");
    fuzz::InputReader input(data, size);
    const std::string name(input.upTo(std::string_view("\0", 1)));
    const std::filesystem::path file = fuzz::scratchFolder() / "tnsnames.ora";
    fuzz::writeFile(file, input.rest());

    if (const std::optional<std::string> text = readTnsNamesFile(file.string())) {
        std::vector<TnsDescription> descriptions;
        if (findTnsEntry(*text, name, descriptions) == TnsLookup::Found) {
            // What the connect then reads of each description.
            std::size_t characters = 0;
            for (const TnsDescription& description : descriptions) {
                for (const TnsAddress& address : description.addresses) {
                    characters += address.host.size() + address.port.size() + address.protocol.size();
                }
                characters += description.sid.size() + description.serviceName.size();
            }
            static_cast<void>(characters);
        }
    }
    return 0;
}
