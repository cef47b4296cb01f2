#pragma once

#include "tests/harness/stand_in_server.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// Names and values of the stand-in's settings; tests/servers/sqlserver/settings.py lists them.
/// For example {{"encryption", "required"}, {"certificate", file}, {"key", file}}.
using SqlServerSettings = std::map<std::string, std::string>;

/// One parameter of a remote procedure call, as it came over the wire.
struct ReceivedArgument {
    std::string name;
    /// For example "int", "nvarchar(4000)" or "varbinary(max)".
    std::string type;
    /// In the form of `SqlServer::query`.
    std::string value;
    bool output = false;
};

struct ReceivedCall {
    /// As sent; a procedure that was called by its id has its plain name, such as "sp_prepexec".
    std::string procedure;
    std::vector<ReceivedArgument> arguments;
};

/// One message from a client.
struct ReceivedRequest {
    /// Connections count from 1, in the order of their arrival.
    int connection = 0;
    /// "prelogin", "login", "sspi", "batch", "rpc", "transaction", "attention", "bulk", "malformed", or "ignored" for
    /// a message that ended with the ignore status.
    std::string kind;
    /// A batch: its text. Calls: "sp_execute 1, abc, NULL", one line each, long values cut short. A transaction
    /// request: "begin", "commit", "rollback" or "save". A bulk load: "1000 rows". Otherwise empty.
    std::string text;
    std::vector<ReceivedCall> calls;
    /// Always: encrypted (0, 1), packets. Pre-login: encryption, instance. Login: version (hexadecimal), packetSize,
    /// host, user, password, application, server, library, language, database, sspi (a byte count). A transaction
    /// request: isolation, chained (0, 1).
    std::map<std::string, std::string> fields;
    /// The message's bytes without the packet headers.
    std::string payload;
};

/// What to do instead of simply answering. Unless bytes are given, the request is carried out and its true reply used.
struct ScriptedReply {
    /// Applies to a request whose text contains this, or whose kind is this. Empty: any request after the login but
    /// an attention.
    std::string match = {};
    /// To how many requests it applies; 0 means all.
    int times = 1;
    /// The reply's token stream, which the server puts into packets. The request is not carried out.
    std::optional<std::string> tokens = {};
    /// The reply with its packet headers, sent as it is; empty for no reply at all. The request is not carried out.
    std::optional<std::string> wire = {};
    /// Offsets in the token stream at which a packet ends. The same offset twice gives an empty packet.
    std::vector<std::size_t> packetCuts = {};
    /// The most data in one packet; 1 cuts the reply at every byte. 0: as the packet size allows.
    std::size_t packetData = 0;
    /// Offsets in the bytes with their headers at which one write to the socket ends and, shortly after, the next
    /// starts.
    std::vector<std::size_t> writeCuts = {};
    /// The wait before the first byte, during which the server is deaf. (WAITFOR is the wait that heeds an attention.)
    std::chrono::milliseconds delay = {};
    /// Falls silent and deaf after so many bytes, headers included, until `SqlServer::resume`.
    std::optional<std::size_t> pauseAfter = {};
    /// Closes the connection after so many bytes, headers included. With 0 the request runs and its reply is lost.
    std::optional<std::size_t> dropAfter = {};
    /// Falls silent and deaf, as with `pauseAfter`, where so many rows of the true reply have been sent, when more
    /// follow. A packet ends there.
    std::optional<std::size_t> pauseAfterRows = {};
};

/// A stand-in SQL Server of the test's own with the empty databases "master", "tempdb" and "test". Its host is
/// 127.0.0.1, but with the setting "instance" a loopback address on which the browser's fixed port was free. Dropped
/// connections have had their transactions rolled back when `dropConnections` returns; a recording is written with the
/// server on port 1433.
class SqlServer : public StandInServer {
public:
    static constexpr const char* user = "tester";
    static constexpr const char* password = "Stand-in 1";
    /// Where a login that names no database starts, and where `execute` and `query` run.
    static constexpr const char* database = "test";

    /// `variables` are "NAME=value" additions to the server's environment: KRB5_CONFIG and KRB5_KTNAME for Kerberos.
    explicit SqlServer(const SqlServerSettings& settings = {}, const std::vector<std::string>& variables = {});

    /// Runs T-SQL in a session of the fixture's own. A line "GO" separates batches. An error is thrown.
    void execute(std::string_view sql);

    /// The rows of all results, each as its values joined by '|': NULL as "NULL", text in UTF-8, binary as "0x0A1B",
    /// dates and times as "2020-01-31 23:59:59.1230000 +01:00" with the digits of their type.
    std::vector<std::string> query(std::string_view sql);

    /// The requests since the last call, in the order of their arrival. Each is noted before it is answered.
    /// `awaitRequest` waits for one that a `ScriptedReply::match` would apply to.
    std::vector<ReceivedRequest> takeRequests();

    void script(const ScriptedReply& reply);

    /// Has Wireshark's TDS dissector decode what was recorded.
    struct Dissection {
        /// The summary line of each TDS message.
        std::vector<std::string> messages;
        /// One line for each frame that is malformed or draws a warning.
        std::vector<std::string> faults;
    };
    Dissection dissectRecording();
};

} // namespace vantorel::test
