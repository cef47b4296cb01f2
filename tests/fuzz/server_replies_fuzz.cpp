// What a server sends, from the pre-login reply to the last row, read by the driver's real connection and statement
// over a loopback socket. A thread of this program plays the server: it answers each request of the driver with the
// next message of the input, and closes the connection when they are used up.
//
// The input is a byte that chooses the application's work, then messages, each a byte, a length in two bytes (low
// first) and that many bytes. With the first byte even the bytes are a reply that the server puts into packets;
// odd, they are sent as they stand, packet headers and all. A request that does not come within a short while
// (the driver waits for the rest of a reply) is taken as come.
//
// With VANTOREL_FUZZ_UPSTREAM=host:port and VANTOREL_FUZZ_RECORD=file, the thread instead passes everything to that
// server and writes its replies to the file as messages: an input that makes a seed. VANTOREL_FUZZ_QUERY then
// replaces the query.

#include "framework/connection/driver_traits.h"
#include "tests/fuzz/fuzz_target.h"

#include <arpa/inet.h>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace vantorel;

struct Message {
    bool raw = false;
    std::string_view bytes;
};

constexpr std::size_t headerSize = 8;
constexpr std::size_t packetData = 4096 - headerSize;
/// How long the server waits for a request before it takes the driver to be waiting for more of a reply.
constexpr int requestWaitMs = 40;

class Socket {
public:
    explicit Socket(int descriptor = -1) : descriptor_(descriptor) {}
    Socket(Socket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~Socket() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

/// The listening socket while a connection is served: a connection that the driver opens meanwhile is closed at once.
int servingListener = -1;

bool readable(int descriptor, int waitMs) {
    for (;;) {
        std::array<pollfd, 2> entries{pollfd{.fd = descriptor, .events = POLLIN},
                                      pollfd{.fd = servingListener, .events = POLLIN}};
        if (poll(entries.data(), servingListener >= 0 ? 2 : 1, waitMs) <= 0) {
            return false;
        }
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return true;
        }
        const int other = accept4(servingListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (other >= 0) {
            close(other);
        }
    }
}

bool sendAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

enum class Read { Done, Silent, Closed };

/// Reads so many bytes; Silent when none came in time, which only the first byte may be.
Read receive(int descriptor, char* into, std::size_t count, bool first) {
    for (std::size_t have = 0; have < count;) {
        if (!readable(descriptor, first && have == 0 ? requestWaitMs : 2000)) {
            return first && have == 0 ? Read::Silent : Read::Closed;
        }
        const ssize_t got = recv(descriptor, into + have, count - have, 0);
        if (got <= 0) {
            return Read::Closed;
        }
        have += static_cast<std::size_t>(got);
    }
    return Read::Done;
}

/// One whole message of packets, headers and all, up to the packet that ends it.
Read receiveMessage(int descriptor, std::string& message) {
    message.clear();
    for (bool first = true;; first = false) {
        std::array<char, headerSize> header{};
        const Read read = receive(descriptor, header.data(), header.size(), first);
        if (read != Read::Done) {
            return read;
        }
        const std::size_t length = static_cast<std::uint8_t>(header[2]) << 8 | static_cast<std::uint8_t>(header[3]);
        message.append(header.data(), header.size());
        if (length > headerSize) {
            std::string data(length - headerSize, '\0');
            if (receive(descriptor, data.data(), data.size(), false) != Read::Done) {
                return Read::Closed;
            }
            message += data;
        }
        if ((header[1] & 1) != 0 || length < headerSize) {
            return Read::Done;
        }
    }
}

/// A reply in packets of a server's usual size.
std::string inPackets(std::string_view reply) {
    std::string wire;
    std::uint8_t number = 1;
    do {
        const std::string_view data = reply.substr(0, packetData);
        reply.remove_prefix(data.size());
        const std::size_t length = data.size() + headerSize;
        wire += {'\x04',
                 reply.empty() ? '\x01' : '\x00',
                 static_cast<char>(length >> 8),
                 static_cast<char>(length),
                 '\0',
                 '\0',
                 static_cast<char>(number++),
                 '\0'};
        wire += data;
    } while (!reply.empty());
    return wire;
}

/// The data of a message without its packet headers.
std::string withoutHeaders(std::string_view wire) {
    std::string data;
    while (wire.size() >= headerSize) {
        const std::size_t length = std::min<std::size_t>(
            static_cast<std::uint8_t>(wire[2]) << 8 | static_cast<std::uint8_t>(wire[3]), wire.size());
        data += wire.substr(headerSize, length > headerSize ? length - headerSize : 0);
        wire.remove_prefix(std::max(length, headerSize));
    }
    return data;
}

void serveScript(int client, const std::vector<Message>& script) {
    std::string request;
    for (const Message& message : script) {
        if (receiveMessage(client, request) == Read::Closed) {
            return;
        }
        if (!sendAll(client, message.raw ? std::string(message.bytes) : inPackets(message.bytes))) {
            return;
        }
    }
    shutdown(client, SHUT_WR);
    // The driver closes its end once it has read what there was.
    while (readable(client, 2000) && receiveMessage(client, request) == Read::Done) {
    }
}

Socket connectTo(const std::string& hostAndPort) {
    const std::size_t colon = hostAndPort.rfind(':');
    sockaddr_in address{.sin_family = AF_INET};
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(hostAndPort.substr(colon + 1))));
    inet_pton(AF_INET, hostAndPort.substr(0, colon).c_str(), &address.sin_addr);
    Socket upstream(socket(AF_INET, SOCK_STREAM, 0));
    if (connect(upstream.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Socket();
    }
    return upstream;
}

/// Passes requests and replies between the driver and a real server, and keeps the replies as messages.
void record(int client, const std::string& upstreamAddress, const std::string& file, std::uint8_t work) {
    const Socket upstream = connectTo(upstreamAddress);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(work));
    std::string request;
    std::string reply;
    for (;;) {
        const Read read = receiveMessage(client, request);
        if (read == Read::Closed) {
            return;
        }
        if (read == Read::Silent) {
            continue;
        }
        if (!sendAll(upstream.get(), request) || receiveMessage(upstream.get(), reply) != Read::Done ||
            !sendAll(client, reply)) {
            return;
        }
        const std::string data = withoutHeaders(reply).substr(0, 0xFFFF);
        out.put('\0');
        out.put(static_cast<char>(data.size() & 0xFF));
        out.put(static_cast<char>(data.size() >> 8));
        out << data;
        out.flush();
    }
}

/// The loopback server. Only the first connection of an input gets the script; any other is closed at once, so that
/// a driver that tries again finds no one waiting.
class Server {
public:
    Server() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0};
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_.get(), 16) != 0 ||
            getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
    }

    std::uint16_t port() const { return port_; }

    /// Serves until `stop` has been written to.
    void serve(const std::vector<Message>& script, std::uint8_t work, int stop) {
        bool served = false;
        for (;;) {
            std::array<pollfd, 2> entries{pollfd{.fd = listener_.get(), .events = POLLIN},
                                          pollfd{.fd = stop, .events = POLLIN}};
            if (poll(entries.data(), entries.size(), -1) <= 0 || (entries[1].revents & POLLIN) != 0) {
                return;
            }
            const Socket client(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client || std::exchange(served, true)) {
                continue;
            }
            servingListener = listener_.get();
            const char* const upstream = std::getenv("VANTOREL_FUZZ_UPSTREAM");
            const char* const file = std::getenv("VANTOREL_FUZZ_RECORD");
            if (upstream != nullptr && file != nullptr) {
                record(client.get(), upstream, file, work);
            } else {
                serveScript(client.get(), script);
            }
            servingListener = -1;
        }
    }

private:
    Socket listener_;
    std::uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------------------------------------------------
// The application

constexpr SQLSMALLINT getDataTypes[] = {SQL_C_WCHAR,  SQL_C_CHAR,           SQL_C_BINARY,  SQL_C_SLONG,
                                        SQL_C_DOUBLE, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC, SQL_C_SBIGINT};
constexpr SQLSMALLINT maxColumns = 24;
constexpr int maxRows = 200;

void readDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::array<SQLWCHAR, 6> state{};
    std::array<SQLWCHAR, 300> text{};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT record = 1; record <= 20; ++record) {
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, state.data(), &native, text.data(),
                                          static_cast<SQLSMALLINT>(text.size()), &length))) {
            return;
        }
    }
}

/// SQLGetData in small pieces, so that long values come in several.
void getColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type) {
    alignas(16) std::array<unsigned char, 64> buffer{};
    const SQLLEN size = type == SQL_C_WCHAR ? 14 : type == SQL_C_CHAR || type == SQL_C_BINARY ? 9 : buffer.size();
    for (int piece = 0; piece < 50; ++piece) {
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(statement, column, type, buffer.data(), size, &indicator);
        if (result != SQL_SUCCESS_WITH_INFO) {
            if (!SQL_SUCCEEDED(result)) {
                readDiagnostics(SQL_HANDLE_STMT, statement);
            }
            return;
        }
    }
}

/// Every result of the statement: its description and its rows, by SQLGetData or through bound rowsets.
void readResults(SQLHSTMT statement, std::uint8_t work, bool bound) {
    for (int result = 0; result < 20; ++result) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement, &columns);
        columns = std::min(columns, maxColumns);
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            std::array<SQLWCHAR, 64> name{};
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT type = 0;
            SQLULEN columnSize = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            SQLDescribeColW(statement, column, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &type,
                            &columnSize, &digits, &nullable);
        }
        SQLLEN rowCount = 0;
        SQLRowCount(statement, &rowCount);
        if (columns > 0 && bound) {
            constexpr SQLULEN rowset = 3;
            std::vector<std::array<char, 24>> values(static_cast<std::size_t>(columns) * rowset);
            std::vector<SQLLEN> indicators(values.size());
            std::array<SQLUSMALLINT, rowset> statuses{};
            SQLULEN fetched = 0;
            SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
            SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0);
            SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
            for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                // Column-wise: each column's rowset in a run of its own.
                const std::size_t first = (column - 1) * rowset;
                SQLBindCol(statement, column, column % 2 == 0 ? SQL_C_WCHAR : SQL_C_CHAR, values[first].data(),
                           sizeof values[first], &indicators[first]);
            }
            for (int rows = 0; rows < maxRows && SQL_SUCCEEDED(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0));
                 rows += rowset) {
            }
            SQLFreeStmt(statement, SQL_UNBIND);
            SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
            SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
            SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        } else if (columns > 0) {
            for (int rows = 0; rows < maxRows; ++rows) {
                const SQLRETURN fetched = SQLFetch(statement);
                if (!SQL_SUCCEEDED(fetched)) {
                    if (fetched == SQL_ERROR) {
                        readDiagnostics(SQL_HANDLE_STMT, statement);
                    }
                    break;
                }
                for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                    getColumn(statement, column, getDataTypes[(column + work / 4) % std::size(getDataTypes)]);
                }
            }
        }
        const SQLRETURN more = SQLMoreResults(statement);
        if (!SQL_SUCCEEDED(more)) {
            if (more == SQL_ERROR) {
                readDiagnostics(SQL_HANDLE_STMT, statement);
            }
            return;
        }
    }
}

/// A procedure call with a return value and parameters of each direction, executed twice.
void callProcedure(SQLHSTMT statement, std::uint8_t work) {
    std::u16string create = u"CREATE PROCEDURE fuzzp @a int, @b varchar(20) OUTPUT AS BEGIN SET @b = 'out'; "
                            u"SELECT @a AS a, @b AS b; RETURN 7 END";
    if (!SQL_SUCCEEDED(SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(create.data()),
                                      static_cast<SQLINTEGER>(create.size())))) {
        readDiagnostics(SQL_HANDLE_STMT, statement);
    }
    SQLFreeStmt(statement, SQL_CLOSE);
    std::u16string call = u"{? = call fuzzp(?, ?)}";
    if (!SQL_SUCCEEDED(
            SQLPrepareW(statement, reinterpret_cast<SQLWCHAR*>(call.data()), static_cast<SQLINTEGER>(call.size())))) {
        readDiagnostics(SQL_HANDLE_STMT, statement);
        return;
    }
    SQLINTEGER returned = 0;
    SQLINTEGER input = 42;
    std::array<char, 21> inOut{"in"};
    SQLLEN returnedIndicator = 0;
    SQLLEN inputIndicator = 0;
    SQLLEN inOutIndicator = SQL_NTS;
    SQLBindParameter(statement, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &returned, 0, &returnedIndicator);
    SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &input, 0, &inputIndicator);
    SQLBindParameter(statement, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, inOut.data(), inOut.size(),
                     &inOutIndicator);
    for (int round = 0; round < 2; ++round) {
        inOutIndicator = SQL_NTS;
        if (!SQL_SUCCEEDED(SQLExecute(statement))) {
            readDiagnostics(SQL_HANDLE_STMT, statement);
        } else {
            readResults(statement, work, false);
        }
        SQLFreeStmt(statement, SQL_CLOSE);
    }
}

void runApplication(std::uint16_t port, std::uint8_t work) {
    SQLHENV environment = nullptr;
    SQLHDBC connection = nullptr;
    SQLHSTMT statement = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        return;
    }
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    std::u16string text = fuzz::widen("HostName=127.0.0.1;PortNumber=" + std::to_string(port) +
                                      ";LogonID=tester;Password=Stand-in 1;Database=test;EncryptionMethod=0;"
                                      "LoginTimeout=10;QueryTimeout=10");
    std::array<SQLWCHAR, 1024> completed{};
    SQLSMALLINT completedLength = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnectW(
            connection, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
            completed.data(), static_cast<SQLSMALLINT>(completed.size()), &completedLength, SQL_DRIVER_NOPROMPT))) {
        readDiagnostics(SQL_HANDLE_DBC, connection);
    } else if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement))) {
        if (work % 4 == 3) {
            callProcedure(statement, work);
        } else {
            // A recording may ask the server other questions, for replies of other shapes.
            const char* const asked = std::getenv("VANTOREL_FUZZ_QUERY");
            std::u16string query =
                asked != nullptr && *asked != '\0'
                    ? fuzz::widen(asked)
                    : u"SELECT CAST(1 AS int) AS i, CAST(2 AS bigint) AS b, CAST(1.5 AS float) AS f, "
                      u"CAST(12.3456 AS decimal(18,4)) AS d, CAST('2020-01-02 03:04:05.123456' AS datetime2(6)) AS t, "
                      u"CAST('twenty characters ok' AS varchar(20)) AS v, CAST(N'twenty characters ok' AS "
                      u"nvarchar(20)) AS n, "
                      u"CAST(0x0102 AS varbinary(10)) AS x, NULL AS z; SELECT value FROM GENERATE_SERIES(1, 5)";
            if (!SQL_SUCCEEDED(SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(query.data()),
                                              static_cast<SQLINTEGER>(query.size())))) {
                readDiagnostics(SQL_HANDLE_STMT, statement);
            }
            readResults(statement, work, work % 4 == 1);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        std::array<SQLWCHAR, 64> name{};
        SQLSMALLINT nameLength = 0;
        SQLGetInfoW(connection, SQL_DBMS_VER, name.data(), sizeof name, &nameLength);
        SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT);
        SQLDisconnect(connection);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = [] {
        fuzz::useCatalog("tdswire");
        // No profile of this machine takes part.
        const std::filesystem::path& folder = fuzz::scratchFolder();
        fuzz::writeFile(folder / ".odbc.ini", "");
        fuzz::writeFile(folder / "odbcinst.ini", "");
        setenv("HOME", folder.c_str(), 1);
        setenv("ODBCSYSINI", folder.c_str(), 1);
        setenv("ODBCINI", (folder / ".odbc.ini").c_str(), 1);
        return chdir(folder.c_str()) == 0;
    }();
    static_cast<void>(prepared);
    static Server server;

    fuzz::InputReader input(data, size);
    const std::uint8_t work = input.byte();
    std::vector<Message> script;
    while (!input.empty()) {
        const bool raw = (input.byte() & 1) != 0;
        script.push_back({raw, input.bytes(input.twoBytes())});
    }

    std::array<int, 2> stop{};
    if (pipe(stop.data()) != 0) {
        return 0;
    }
    std::thread serving([&] { server.serve(script, work, stop[0]); });
    runApplication(server.port(), work);
    static_cast<void>(write(stop[1], "x", 1));
    serving.join();
    close(stop[0]);
    close(stop[1]);
    return 0;
}
