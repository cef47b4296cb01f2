#pragma once

#include "tests/harness/stand_in_server.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

class KerberosRealm;

/// Names and values of the stand-in's settings; tests/servers/oracle/README.md lists them.
/// For example {{"profile", "10g"}, {"encryption", "AES256"}, {"encryption_level", "required"}}.
using OracleServerSettings = std::map<std::string, std::string>;

/// One request from a client, as the stand-in understood it.
struct OracleRequest {
    /// Connections count from 1, in the order of their arrival.
    int connection = 0;
    /// "connect", "services", "token", "protocol", "datatypes", "call", "bindValues", "marker", "discarded" (a request
    /// that came between the server's break and the client's reset), "detach" or "malformed".
    std::string kind;
    /// The connect descriptor, the client's banner, the call's name ("auth", "commit", ...), the marker's kind, or
    /// what is wrong with a malformed request.
    std::string text;
    /// By kind, as the README lists them; numbers in decimal.
    std::map<std::string, std::string> fields;
    /// The request's bytes without packet headers; a DATA request without its data flags.
    std::string payload;
};

/// What to do in place of, or around, the true reply.
struct OracleScriptedReply {
    /// Applies to a request whose kind or text is this; empty: the next request of any kind.
    std::string match = {};
    /// To how many requests it applies; 0 means all.
    int times = 1;
    /// TTC messages sent in place of the reply, in DATA packets of the session's SDU and sealed when the session is.
    std::optional<std::string> payload = {};
    /// The reply with its packet headers, sent as it is and never sealed; empty for no reply at all.
    std::optional<std::string> wire = {};
    /// A MARKER of this value (1, a break) before the reply; after a break the server awaits the client's reset and
    /// answers it with its own.
    int marker = 0;
    /// The most TTC bytes in one DATA packet; 1 cuts the reply at every byte. 0: as the SDU allows.
    std::size_t packetData = 0;
    /// Offsets in the bytes with their headers at which one write ends and, shortly after, the next starts.
    std::vector<std::size_t> writeCuts = {};
    /// The wait before the first byte.
    std::chrono::milliseconds delay = {};
    /// Falls silent after so many bytes, headers included, until `OracleServer::resume`.
    std::optional<std::size_t> pauseAfter = {};
    /// Falls silent a second time after so many bytes, headers included, for `pauseAgainFor`; beyond `pauseAfter`.
    std::optional<std::size_t> pauseAgainAfter = {};
    std::chrono::milliseconds pauseAgainFor = {};
    /// Closes the connection after so many bytes, headers included; 0 closes it at once without a reply.
    std::optional<std::size_t> dropAfter = {};
    /// Flips this bit, counted over the reply's packets from the first byte after the data flags of the first one
    /// (the bytes of every packet after its data flags, in order), once they are sealed.
    std::optional<std::size_t> flipBit = {};
};

/// A column of an answer; the README lists the type codes and what each gives.
struct OracleColumn {
    std::string name;
    int type = 1;
    /// 0: by type.
    int size = 0;
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    /// 2: the national character set.
    int form = 1;
};

/// An output value of a PL/SQL block: its type code and its value as `OracleAnswer::rows` write them.
struct OracleOutput {
    int type = 1;
    std::optional<std::string> value = {};
};

/// What the stand-in answers to a statement text, as an entry of its table of answers; the README explains each field.
struct OracleAnswer {
    /// The exact statement text.
    std::string sql;
    std::vector<OracleColumn> columns = {};
    /// Values as text in the forms of the answers file: NUMBERs in decimal, dates ISO 8601, RAW and BLOB in
    /// hexadecimal, INTERVAL DAY TO SECOND in seconds; no value is NULL.
    std::vector<std::vector<std::optional<std::string>>> rows = {};
    std::uint64_t rowCount = 0;
    /// An Oracle error number, e.g. 38802, and its text (by default the server's own).
    int error = 0;
    std::optional<std::string> text = {};
    /// By bind position, from 1.
    std::map<int, OracleOutput> outputs = {};
    /// Each bind's direction bits (0x10 output, 0x20 input); empty: by `outputs`.
    std::vector<int> directions = {};
    /// A value equal to the previous row's is left out of the row.
    bool repeat = false;
    /// With `error`: the iteration (from 1) of a parameter array that fails; the ones before it are done and counted.
    int errorRow = 0;
    /// The time that the execute takes, and each later fetch of its result; a break from the client ends it (the
    /// reply is then ORA-01013 behind the reset), unless `ignoresBreak`: then the reply comes first.
    std::chrono::milliseconds runsFor = {};
    std::chrono::milliseconds fetchRunsFor = {};
    bool ignoresBreak = false;
    /// Answers from a table of `OracleServer::defineTable` instead of `columns` and `rows`: with `access` empty its
    /// rows; "rowids" their ROWIDs; "row" the row of the ROWID bound (its columns `select`, all when empty; no row
    /// once it is deleted); "update" sets the columns `set` to the other binds' values, in order, in the row of the
    /// ROWID bound; "delete" removes it. Updates and deletes count the rows that they changed.
    std::string table = {};
    std::string access = {};
    std::vector<std::string> select = {};
    std::vector<std::string> set = {};
    /// When not empty, the answer in the JSON form of the answers file, in place of every field above but `sql`: for
    /// what the fields do not reach (REF CURSORs, ROWIDs, raw bytes).
    std::string json = {};
};

/// A table of the stand-in, whose rows keep a ROWID each; values as in `OracleAnswer::rows`.
struct OracleTable {
    std::string name;
    std::vector<OracleColumn> columns = {};
    std::vector<std::vector<std::optional<std::string>>> rows = {};
    /// Rows of a direct-path load (from 1, in the order of their arrival) that the server refuses: the stream that
    /// carries one fails with `rejectError`, and the load can then only be aborted.
    std::vector<int> rejectRows = {};
    int rejectError = 1400;
    /// When not 0, every direct-path prepare of the table fails with this Oracle error (e.g. 26085); ordinary
    /// statements on it are answered as usual.
    int prepareError = 0;
};

/// A call that reached a procedure of the declared dictionary, with the value that each IN and IN/OUT argument
/// received, as the requests write values; no value is NULL.
struct OracleProcedureCall {
    std::string owner;
    /// PACKAGE.MEMBER for a package member.
    std::string procedure;
    std::string sql;
    std::map<std::string, std::optional<std::string>> arguments;
};

/// A branch of a distributed transaction: the global id and the branch qualifier in hexadecimal.
struct OracleXid {
    long formatId = 0;
    std::string gtrid;
    std::string bqual;
};

/// One JAVA_XA call as the server carried it out: its verb ("start", "end", "prepare", "commit", "rollback",
/// "forget"), the branch, the flags and the result that went back in :1.
struct OracleXaCall {
    std::string verb;
    OracleXid xid;
    long flags = 0;
    long result = 0;
};

/// A change to data (INSERT, UPDATE, DELETE, MERGE, or a change by ROWID) made by a session.
struct OracleChange {
    int connection = 0;
    std::string sql;
};

struct OracleTransactions {
    /// In the order of their commit.
    std::vector<OracleChange> committed;
    /// Made by sessions whose transaction is still open, or held by an XA branch not yet committed or rolled back.
    std::vector<OracleChange> pending;
    /// Each session's server autocommit (the session calls 12 and 13), by connection.
    std::map<int, bool> autocommit;
};

/// A row of a table as the stand-in holds it: its ROWID's five numbers joined by dots, and its values as text (numbers
/// in decimal, dates ISO 8601, bytes in hexadecimal; no value is NULL).
struct OracleTableRow {
    std::string rowid;
    std::vector<std::optional<std::string>> values;
};

/// A LOB of the server's store.
struct OracleLob {
    /// The Oracle type code: 112 CLOB, 113 BLOB, 114 BFILE.
    int type = 0;
    /// Held as UTF-16.
    bool wide = false;
    std::string data;
};

/// A stand-in Oracle server of the test's own; by default an 11g server with the account scott/tiger. A recording is
/// kept as the packets are inside TLS and written with the server on port 1521.
class OracleServer : public StandInServer {
public:
    static constexpr const char* user = "scott";
    static constexpr const char* password = "tiger";

    /// `variables` are "NAME=value" additions to the server's environment: KRB5_KTNAME for Kerberos.
    explicit OracleServer(const OracleServerSettings& settings = {}, const std::vector<std::string>& variables = {});

    /// The requests since the last call, in the order of their arrival. Each is noted before it is answered.
    /// `awaitRequest` waits for one whose kind or text is its match.
    std::vector<OracleRequest> takeRequests();

    void script(const OracleScriptedReply& reply);

    /// Sets the answer to a statement text for every connection; a later one for the same text replaces it. Answers
    /// that a test sets go before the server's own (the statements of a connection's set-up).
    void answer(const OracleAnswer& answer);
    void clearAnswers();

    /// The LOB of this number in the server's store (the `lob` field of a LOB call's request).
    OracleLob lob(int number);

    /// Defines (or replaces) a table for answers with `table`, and for the direct path.
    void defineTable(const OracleTable& table);
    /// The rows of a table that are there, in the order of their arrival.
    std::vector<OracleTableRow> tableRows(const std::string& name);
    /// Changes a table as another session would: the row at `position` (from 0) among those that are there gets
    /// these values (one a column), or goes.
    void updateTableRow(const std::string& name, std::size_t position,
                        const std::vector<std::optional<std::string>>& values);
    void deleteTableRow(const std::string& name, std::size_t position);

    /// Declares the data dictionary that catalog queries, NAME_RESOLVE, the argument query and procedure calls are
    /// answered from, in its JSON form (the README's "The data dictionary"); replaces the one before.
    void declareDictionary(const std::string& json);
    /// The calls of declared procedures since the last call.
    std::vector<OracleProcedureCall> procedureCalls();

    /// The result of the next `times` calls of an XA verb: an Oracle error number such as "24767", or "drop" (the
    /// connection closes without a reply).
    void scriptXa(const std::string& verb, const std::string& result, int times = 1);
    /// Pending branches that recovery lists besides those prepared through the server.
    void pendingXaBranches(const std::vector<OracleXid>& branches);
    std::vector<OracleXaCall> xaCalls();

    OracleTransactions transactions();

    struct Dissection {
        /// tshark's summary line of each packet, such as "Request, Data (6), Set Protocol".
        std::vector<std::string> packets;
        /// One line for each frame that is malformed or draws a warning.
        std::vector<std::string> faults;
    };
    /// Has Wireshark's TNS dissector decode what was recorded.
    Dissection dissectRecording();
};

/// What a stand-in server needs to take Kerberos logons: its settings and the environment that names its keytab.
struct OracleKerberosService {
    /// The service's principal without its realm.
    std::string principal;
    OracleServerSettings settings;
    std::vector<std::string> variables;
};

/// Adds the service "oracle/localhost" to the realm, and gives what a stand-in server needs to accept tickets to it.
OracleKerberosService oracleKerberosService(KerberosRealm& realm);

} // namespace vantorel::test
