#pragma once

#include "tests/harness/control_channel.h"
#include "tests/harness/stand_in_server.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// Apache Derby's network server with a database of its own, behind the relay of tests/servers/drda/relay.py, on free
/// loopback ports. Whatever goes wrong is thrown. Derby is stopped at the end of the scope. For one thread at a time.
class DerbyServer {
public:
    /// Derby compares user ids as they come; both spellings are users.
    static constexpr const char* user = "TESTER";
    static constexpr const char* password = "Stand-in 1";
    static constexpr const char* database = "TESTDB";

    DerbyServer();
    ~DerbyServer();
    DerbyServer(const DerbyServer&) = delete;
    DerbyServer& operator=(const DerbyServer&) = delete;

    const std::string& host() const { return host_; }
    /// The relay's port: the driver connects here.
    int port() const { return port_; }
    /// Derby itself.
    int derbyPort() const { return derbyPort_; }

    /// Runs statements, each ending with ";", through Derby's own client. An error is thrown.
    void execute(std::string_view sql);
    /// Runs statements as `execute` does and answers what Derby's client printed: each query's column names, a line
    /// of dashes, its rows with the values parted by "|", and a blank line.
    std::string query(std::string_view sql);
    /// The rows of each query in what `query` answered, query by query: the lines between the dashes under the column
    /// names and the blank line after the rows, without their trailing blanks.
    static std::vector<std::vector<std::string>> printedRows(const std::string& output);

    /// What the relay changed since the last call: "PRDID", "ACCRDB 2121", "ACCRDB 2120" or "SQLATTR", one each time.
    std::vector<std::string> takeRewrites();

    /// Whether Derby and a Java runtime are installed; when not, why not.
    static std::optional<std::string> missing();

private:
    ControlChannel channel_;
    std::string host_;
    int port_ = 0;
    int derbyPort_ = 0;
};

/// Settings of the scripted DRDA server; tests/servers/drda/README.md lists them. For example {{"family", "hostra"},
/// {"version", "10"}, {"sqlam", "8"}}.
using DrdaServerSettings = std::map<std::string, std::string>;

/// One command as the scripted server received it.
struct DrdaReceivedRequest {
    /// Connections count from 1, the interrupt listener's among them.
    int connection = 0;
    /// Commands that came in one chain share it; it counts from 1 in each connection.
    int chain = 0;
    /// "EXCSAT", "ACCSEC", "SECCHK", "ACCRDB", "RDBCMM", ...
    std::string command;
    /// The code points of its parameters and command data objects, in order, by name: "SECMEC RDBNAM SECTKN".
    std::string objects;
    /// Each DSS of the command as "type flags correlation length", continuation headers' lengths behind " +".
    std::vector<std::string> dss;
    /// What the server parsed; the README lists the fields, "user" and "password" recovered from any mechanism.
    std::map<std::string, std::string> fields;
    /// The command's DDM bytes and those of its command data objects, as they came but for continuation headers and
    /// encryption.
    std::string payload;
};

/// What to do instead of simply answering a command; the README explains each field.
struct DrdaScript {
    /// The command's name; empty: any command.
    std::string match = {};
    /// To how many commands it applies; 0 means all.
    int times = 1;
    /// A reply message by name in place of the true reply, with its parameters: "svrcod", "codpnt", "synerrcd",
    /// "prccnvcd", "srvdgn", "rscnam".
    std::optional<std::string> message = {};
    std::map<std::string, std::string> messageFields = {};
    /// The payload of one reply DSS of type `dssType`, in place of the true reply.
    std::optional<std::string> objects = {};
    /// The payload of one more reply DSS of type `dssType`, behind the true reply.
    std::optional<std::string> append = {};
    int dssType = 2;
    /// The whole reply of the chain, sent as it is; empty for none.
    std::optional<std::string> wire = {};
    /// The SECCHKCD that answers a SECCHK.
    std::optional<int> secchkcd = {};
    /// An SQLCARD in place of the true reply, laid out for the connection's SQLAM level and byte order: its SQLCODE,
    /// SQLSTATE, SQLERRD3 and message tokens.
    std::optional<int> sqlcode = {};
    std::string sqlstate = "00000";
    int rows = 0;
    std::vector<std::string> tokens = {};
    /// Offsets in the reply's bytes at which one write ends and, shortly after, the next begins.
    std::vector<std::size_t> cuts = {};
    /// Writes so many bytes at a time; 0: all at once.
    std::size_t chunk = 0;
    /// Closes the connection after so many bytes of the reply.
    std::optional<std::size_t> dropAfter = {};
    std::chrono::milliseconds delay = {};
    /// An interrupt does not end the delay.
    bool ignoreInterrupt = false;
};

/// What the scripted server answers to a statement, by its text; the README explains each field.
struct DrdaAnswer {
    /// The statement text; runs of white space count as one blank. A procedure called by name is "CALL NAME".
    std::string sql;
    /// The result's columns as SQL, "ID INTEGER NOT NULL; NAME VARCHAR(20)", and the described parameters.
    std::string columns = {};
    std::string parameters = {};
    /// One row a line, values separated by '|', "\\N" for null, "{N}text" for text repeated to N characters.
    std::string rows = {};
    /// So many rows more, made by the README's rule.
    std::size_t generate = 0;
    /// The statement's SQLCODE, SQLSTATE and tokens, at "execute" or at "prepare"; SQLERRD3 of an execution.
    int sqlcode = 0;
    std::string sqlstate = {};
    std::vector<std::string> tokens = {};
    std::string sqlcodeAt = "execute";
    int affected = 0;
    /// Per-row SQLCAs, "ROW,SQLCODE,SQLSTATE,TOKEN|TOKEN" separated by ';': parameter rows, or rows of a query.
    std::string rowErrors = {};
    /// One more SQLCARD, with this SQLCODE, behind the last parameter row.
    std::optional<int> extraSqlca = {};
    /// Query blocks no larger than this, nor than the client's QRYBLKSZ; 0: the client's.
    std::size_t blockSize = 0;
    /// "implicit": ENDQRYRM behind the last row; "explicit": the end in the block, and the query stays open.
    std::string close = "implicit";
    /// LOB values in EXTDTA of "length" (extended when long) or "streamed" form.
    std::string extdtaForm = "length";
    /// The indicator byte of a null value, 0x80 to 0xFF.
    int nullIndicator = 0xFF;
    /// "gda_length", "extdta_long", "short_block" or "sda_length" (with `sdaLength`).
    std::string malformed = {};
    int sdaLength = 12;
    /// A procedure's output values, as a row.
    std::optional<std::string> outputs = {};
    /// The result sets of a CALL with `columns`, each with these columns and rows.
    int resultSets = 1;
    /// How long the statement's execution (EXCSQLIMM, EXCSQLSTT, OPNQRY) and each CNTQRY of its query take; an
    /// interrupt of the connection ends them with SQLCODE -952 (SQLSTATE 57014), unless `ignoresInterrupt`.
    std::chrono::milliseconds runsFor = {};
    std::chrono::milliseconds fetchRunsFor = {};
    bool ignoresInterrupt = false;
    /// After this many rows the result is described again, "N:COLUMNS": the next CNTQRY reply opens with SQLCINRD
    /// and QRYDSC of COLUMNS, and the rows after N are in them.
    std::string redescribe = {};
    /// "N:NAME;M:NAME": the rows from N on are in the numbers of the data representation NAME ("QTDSQLX86",
    /// "QTDSQLASC", ...), each block of them behind a TYPDEFNAM naming it; a block holds rows of one representation.
    std::string typdefnam = {};
};

/// The scripted DRDA server of tests/servers/drda on free loopback ports. A malformed request fails the test at the
/// end of the scope unless `takeViolations` has claimed it. For one thread at a time.
class ScriptedDrdaServer : private StandInServer {
public:
    static constexpr const char* user = "tester";
    static constexpr const char* password = "Stand-in 1";
    static constexpr const char* database = "TESTDB";

    /// `variables` are "NAME=value" additions to the server's environment: KRB5_CONFIG for Kerberos.
    explicit ScriptedDrdaServer(const DrdaServerSettings& settings = {},
                                const std::vector<std::string>& variables = {});

    using StandInServer::host;
    using StandInServer::port;
    /// A connection string that reaches this server as its user and its database, with `extra` (more of the
    /// driver's options) behind it.
    std::string connectionString(std::string_view extra = {}) const;
    /// Where the interrupt connection goes; ACCRDBRM announces it.
    int interruptPort() const { return interruptPort_; }

    using StandInServer::configure;

    /// The commands since the last call, in the order of their arrival; each is noted before it is answered.
    std::vector<DrdaReceivedRequest> takeRequests();
    /// Waits until a command of this name has come.
    void awaitRequest(std::string_view command);

    using StandInServer::takeViolations;

    void script(const DrdaScript& script);
    using StandInServer::clearScripts;

    /// Adds an answer; a later one for the same text replaces it. Statements prepared before use it from then on.
    void answer(const DrdaAnswer& answer);
    void clearAnswers();

    /// Packages on the server as if bound before: names with their variant letter, separated by blanks.
    void declarePackages(const std::string& names, const std::string& collection = "NULLID", int sections = 1000,
                         const std::string& token = "ODBC4NRQ");
    /// A committed package: "collection", "name", "token", "version", "sections", "last_section",
    /// "first_statement", "options", "grants", "declared".
    using Package = std::map<std::string, std::string>;
    std::vector<Package> packages();

    /// The dictionary that catalog queries are answered from, as the JSON text the README shows; it replaces the
    /// one before.
    void declareCatalog(const std::string& json);

    using StandInServer::openConnections;
    void dropConnections();
    using StandInServer::stop;

    /// A recording keeps the bytes of all connections and is written with the server on port 50000.
    using StandInServer::saveRecording;
    using StandInServer::startRecording;
    /// Has Wireshark's DRDA dissector decode what was recorded.
    struct Dissection {
        /// The summary line of each frame.
        std::vector<std::string> messages;
        /// One line for each frame that is malformed or draws a warning.
        std::vector<std::string> faults;
    };
    Dissection dissectRecording();

    /// The request chains of a recorded session (a pcap file such as the real server's capture in
    /// ../shared/captures/, the server on port 50000), each with the reply chain that answered it, as their bytes.
    struct Exchange {
        std::string request;
        std::string reply;
    };
    std::vector<Exchange> readCapture(const std::string& file);

private:
    int interruptPort_ = 0;
};

} // namespace vantorel::test
