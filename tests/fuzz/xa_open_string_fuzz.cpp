// The XA open string that a transaction manager passes to xa_open, and the data source's section of odbc.ini that it
// may name: the driver's XA connection reads its settings from them, and makes the text that its trace may show. The
// input is the open string (each byte a character; with the first byte odd, two bytes a character, low first), two
// NULs, and the odbc.ini file.

#include "oracle/xa/xa_connection.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = [] {
        fuzz::useCatalog("orawire");
        setenv("ODBCINI", (fuzz::scratchFolder() / "odbc.ini").c_str(), 1);
        setenv("HOME", fuzz::scratchFolder().c_str(), 1);
        return true;
    }();
    static_cast<void>(prepared);

    fuzz::InputReader input(data, size);
    const bool wide = (input.byte() & 1) != 0;
    const std::string_view openString = input.upTo(std::string_view("\0\0", 2));
    fuzz::writeFile(fuzz::scratchFolder() / "odbc.ini", input.rest());

    TTCXaServer connection;
    if (connection.ready()) {
        static_cast<void>(connection.evaluateXaInfo(fuzz::widen(openString, wide)));
    }
    static_cast<void>(TTCXaServer::traceableOpenString(openString));
    return 0;
}
