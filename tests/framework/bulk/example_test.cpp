// The example program of the bulk functions, run as an application against tdswire and the stand-in server.

#include "tests/framework/bulk/bulk_functions.h"
#include "tests/harness/child_process.h"
#include "tests/harness/sql_server.h"

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

// Runs the example program as a child process with a connection string, the driver library, a
// table name and a target file, then checks what it printed and the rows it wrote.
TEST(BulkExample, ExportsATableThroughTheDriversOwnHandle) {
    const OdbcSandbox sandbox;
    SqlServer server;
    server.execute("CREATE TABLE towns (id int, name nvarchar(20))\n"
                   "INSERT towns VALUES (1, N'\xC3\x86r\xC3\xB8'), (2, NULL)");
    const TemporaryDirectory folder;
    const std::string file = folder.file("towns.csv");
    const std::string connection = "Driver=" + libraryFile("tdswire") + ";HostName=" + server.host() +
                                   ";PortNumber=" + std::to_string(server.port()) + ";LogonID=" + SqlServer::user +
                                   ";Password=" + SqlServer::password + ";Database=" + SqlServer::database;

    const std::string output = run({BULK_EXAMPLE, connection, libraryFile("tdswire"), "towns", file});
    EXPECT_THAT(output, testing::HasSubstr("Exported towns into " + file));
    // The first three bytes are the UTF-8 byte order mark. The name of the second row is NULL, so
    // nothing follows its comma, not even quotes.
    EXPECT_EQ(dataRows(readFile(file).substr(3)), "1,\"\xC3\x86r\xC3\xB8\"\n2,\n");
}

} // namespace
} // namespace vantorel::test
