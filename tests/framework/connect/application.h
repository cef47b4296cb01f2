#pragma once

#include "tests/framework/memory_driver/memory_fixture.h"

namespace vantorel::test {

/// An application of the in-memory driver that makes its connects itself.
class ConnectingApplication : public MemoryDriverTest {
protected:
    SQLRETURN connectWith(std::string_view options) { return handle.connect(driverString(options)); }

    SQLRETURN connectTo(std::string_view dataSource, std::string_view user, std::string_view password) {
        return SQLConnectW(handle, sqlText(utf16(dataSource)), SQL_NTS, sqlText(utf16(user)), SQL_NTS,
                           sqlText(utf16(password)), SQL_NTS);
    }

    /// Also forgets what the servers have seen.
    void disconnect() {
        EXPECT_EQ(SQLDisconnect(handle), SQL_SUCCESS) << handle.messages();
        serverEvents();
    }

    static std::string driverLine() { return "Driver=" + libraryFile("memwire") + "\n"; }

    Environment environment;
    Connection handle{environment};
};

} // namespace vantorel::test
