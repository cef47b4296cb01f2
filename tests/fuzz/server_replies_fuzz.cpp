// What a server sends, from the pre-login reply to the last row, read by the driver's real connection and statement
// over a loopback socket (scripted_peer.h says how the server plays the input).
//
// The input is a byte that chooses the application's work, then the replies. A reply that is not raw is TDS data,
// which the server puts into packets of a server's usual size. VANTOREL_FUZZ_QUERY replaces the query when
// recording.

#include "framework/connection/driver_traits.h"
#include "tests/fuzz/driver_application.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/scripted_peer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sql.h>
#include <sqlext.h>
#include <string>

namespace {

using namespace vantorel;

constexpr std::size_t headerSize = 8;
constexpr std::size_t packetData = 4096 - headerSize;
constexpr std::uint8_t tabularResult = 4;
constexpr std::uint8_t endOfMessage = 1;
/// A recorded reply keeps at most one message of the input.
constexpr std::size_t mostKept = 0xFFFF;

/// A packet's length from its header; zero when the header is not there.
std::size_t packetLength(std::string_view bytes) {
    if (bytes.size() < headerSize) {
        return 0;
    }
    return static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[2])) << 8 | static_cast<std::uint8_t>(bytes[3]);
}

/// The whole messages at the start: packets up to one that ends its message. A packet shorter than its header ends
/// the message there.
std::size_t requestLength(std::string_view bytes) {
    std::size_t whole = 0;
    for (std::size_t at = 0; bytes.size() - at >= headerSize;) {
        const std::string_view rest = bytes.substr(at);
        const std::size_t length = std::max(packetLength(rest), headerSize);
        if (length > rest.size()) {
            break;
        }
        at += length;
        if ((static_cast<std::uint8_t>(rest[1]) & endOfMessage) != 0 || packetLength(rest) < headerSize) {
            whole = at;
        }
    }
    return whole;
}

/// A reply in packets of a server's usual size.
std::string frame(const fuzz::ScriptedReply& reply) {
    std::string wire;
    std::string_view rest = reply.bytes;
    std::uint8_t number = 1;
    do {
        const std::string_view data = rest.substr(0, packetData);
        rest.remove_prefix(data.size());
        const std::size_t length = data.size() + headerSize;
        wire += {static_cast<char>(tabularResult),
                 rest.empty() ? static_cast<char>(endOfMessage) : '\0',
                 static_cast<char>(length >> 8),
                 static_cast<char>(length),
                 '\0',
                 '\0',
                 static_cast<char>(number++),
                 '\0'};
        wire += data;
    } while (!rest.empty());
    return wire;
}

/// A recorded reply as its data without the packet headers, to be put into packets again.
std::string keep(std::string_view wire) {
    std::string data;
    while (wire.size() >= headerSize) {
        const std::size_t length = std::min(packetLength(wire), wire.size());
        data += wire.substr(headerSize, length > headerSize ? length - headerSize : 0);
        wire.remove_prefix(std::max(length, headerSize));
    }
    return fuzz::replyMessage(0, std::string_view(data).substr(0, mostKept));
}

constexpr fuzz::PeerProtocol tds{.requestLength = requestLength, .frame = frame, .keep = keep};

/// A batch's results are read up to this many.
constexpr int mostResults = 20;

/// A procedure call with a return value and parameters of each direction, executed twice.
void callProcedure(SQLHSTMT statement, std::uint8_t work) {
    std::u16string create = u"CREATE PROCEDURE fuzzp @a int, @b varchar(20) OUTPUT AS BEGIN SET @b = 'out'; "
                            u"SELECT @a AS a, @b AS b; RETURN 7 END";
    if (!SQL_SUCCEEDED(SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(create.data()),
                                      static_cast<SQLINTEGER>(create.size())))) {
        fuzz::readDiagnostics(SQL_HANDLE_STMT, statement);
    }
    SQLFreeStmt(statement, SQL_CLOSE);
    std::u16string call = u"{? = call fuzzp(?, ?)}";
    if (!SQL_SUCCEEDED(
            SQLPrepareW(statement, reinterpret_cast<SQLWCHAR*>(call.data()), static_cast<SQLINTEGER>(call.size())))) {
        fuzz::readDiagnostics(SQL_HANDLE_STMT, statement);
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
            fuzz::readDiagnostics(SQL_HANDLE_STMT, statement);
        } else {
            fuzz::readResults(statement, work, false, mostResults);
        }
        SQLFreeStmt(statement, SQL_CLOSE);
    }
}

/// Rows of every kind of value in two results, by SQLGetData or through bound rowsets.
void selectValues(SQLHSTMT statement, std::uint8_t work) {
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
        fuzz::readDiagnostics(SQL_HANDLE_STMT, statement);
    }
    fuzz::readResults(statement, work, work % 4 == 1, mostResults);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::prepareDriverProcess("tdswire");
    static fuzz::ScriptedPeer server(tds);

    fuzz::InputReader input(data, size);
    const std::uint8_t work = input.byte();
    const std::vector<fuzz::ScriptedReply> script = fuzz::readReplies(input);
    server.run(script, work, [work](std::uint16_t port) {
        fuzz::runApplication("HostName=127.0.0.1;PortNumber=" + std::to_string(port) +
                                 ";LogonID=tester;Password=Stand-in 1;Database=test;EncryptionMethod=0;"
                                 "LoginTimeout=10;QueryTimeout=10",
                             [work](SQLHSTMT statement) {
                                 if (work % 4 == 3) {
                                     callProcedure(statement, work);
                                 } else {
                                     selectValues(statement, work);
                                 }
                             });
    });
    return 0;
}
