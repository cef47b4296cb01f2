// Measures the Oracle driver through the driver manager against replies recorded once from the stand-in Oracle
// server, which a server of the benchmark's own plays from memory over loopback, beside node-oracledb in its Thin mode
// reading its own recording of the same rows, and prints its table.

#include "bench/bench_rows.h"
#include "bench/peer_program.h"
#include "bench/replay_runs.h"
#include "bench/server_process.h"
#include "bench/ttc_rows.h"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace vantorel::bench {
namespace {

struct Paths {
    std::string driver = VANTOREL_BENCH_DRIVER;
    std::filesystem::path servers = VANTOREL_BENCH_SERVERS;
    std::filesystem::path replies = std::filesystem::path(VANTOREL_BENCH_REPLIES) / "orawire";
    std::filesystem::path thin = VANTOREL_BENCH_THIN_PEER;
};

/// The profile that node-oracledb's Thin mode logs on to. Thin speaks TNS 315 there, whose packets after the connect
/// count their length in four bytes; the driver speaks an older version, whose packets count it in two.
const std::string thinProfile = "12c";
const Framing thinFraming{0xFFFF, true};
/// The peer reads its rows once before it is measured.
constexpr std::size_t recordedPeerRounds = 1;
/// Thin gives a TIMESTAMP as a Date of milliseconds.
constexpr std::uint32_t millisecond = 1000000;

/// The load goes to the stand-in, which reads every row that it is given.
constexpr std::size_t loadRows = 100000;

const std::string rowsQuery = "SELECT I, B, F, D, T, V, N FROM BENCH_ROWS";
const std::string preparedQuery = "SELECT K FROM BENCH_ONE WHERE K = ?";
/// The driver names its parameter markers so.
const std::string preparedQueryOnWire = "SELECT K FROM BENCH_ONE WHERE K = :V1";

/// The options on which the recorded requests depend. The logon names the client's program, by default its process
/// and thread numbers, whose digits vary from run to run and thread to thread and with them the length of the request,
/// which a replay must find recorded: the benchmark names one of its own.
const std::string recordedOptions = "LTZO=99:99;EnableNcharSupport=1;ProgramID=bench;";

ReplayedDriver oracleDriver(const Paths& paths) {
    ReplayedDriver driver;
    driver.name = "orawire";
    driver.connectionString = [driverFile = paths.driver](int port) {
        return "Driver=" + driverFile + ";HostName=127.0.0.1;PortNumber=" + std::to_string(port) +
               ";ServiceName=ORCL;LogonID=scott;Password=tiger;" + recordedOptions;
    };
    // TNS packets count their length in two bytes, header included, below version 315.
    driver.framing = Framing{0xFFFF};
    driver.rowsQuery = rowsQuery;
    driver.rowsQueryOnWire = rowsQuery;
    driver.preparedQuery = preparedQuery;
    driver.decoder = [] { return makeTtcRowDecoder(); };
    return driver;
}

std::string jsonText(const std::string& text) {
    return '"' + text + '"';
}

/// The stand-in's answers: the rows, and the one row of the prepared query. A size counts bytes, as a server describes
/// them: NVARCHAR2(20) holds 40 bytes of UTF-16.
void writeAnswers(const std::filesystem::path& file, std::size_t rows) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "{\"" << rowsQuery << "\": {\"columns\": ["
        << R"({"name": "I", "type": 2, "precision": 10, "scale": 0}, )"
        << R"({"name": "B", "type": 2, "precision": 19, "scale": 0}, )"
        << R"({"name": "F", "type": 101}, )"
        << R"({"name": "D", "type": 2, "precision": 18, "scale": 4}, )"
        << R"({"name": "T", "type": 180, "scale": 6}, )"
        << R"({"name": "V", "type": 1, "size": 20}, )"
        << R"({"name": "N", "type": 1, "size": 40, "form": 2}], "rows": [)";
    char real[32];
    for (std::size_t n = 1; n <= rows; ++n) {
        const BenchRow row(n);
        std::snprintf(real, sizeof real, "%.17g", row.real);
        std::string timestamp = row.timestamp;
        timestamp[10] = 'T';
        out << (n > 1 ? ", [" : "[") << row.integer << ", " << row.bigInteger << ", " << real << ", "
            << jsonText(row.decimal) << ", " << jsonText(timestamp) << ", " << jsonText(row.narrow) << ", "
            << jsonText(row.wide) << ']';
    }
    out << "]}, \"" << preparedQueryOnWire
        << R"(": {"columns": [{"name": "K", "type": 2, "precision": 10, "scale": 0}], "rows": [[42]]}})";
}

/// The stand-in Oracle server in its plain form, answering from the file.
struct StandInOracle {
    StandInOracle(const Paths& paths, const std::filesystem::path& answers, const std::vector<std::string>& extra = {},
                  const std::string& profile = "11g")
        : process(paths.servers, arguments(answers, extra, profile)) {
        const std::string line = process.readLine();
        port = std::stoi(line.substr(line.find(' ') + 1));
    }

    static std::vector<std::string> arguments(const std::filesystem::path& answers,
                                              const std::vector<std::string>& extra, const std::string& profile) {
        std::vector<std::string> words = {
            "python3", "-B", "-m", "oracle", "--plain", "answers=" + answers.string(), "profile=" + profile, "log=0"};
        // The 11g profile's recordings were made with this verifier; the 12c profile logs on with its own.
        if (profile == "11g") {
            words.push_back("verifier=2361");
        }
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }

    ServerProcess process;
    int port = 0;
};

/// The long value: the stand-in makes the one it gives from a pattern as it is read, and holds the one that it is
/// given, which the dictionary makes a BLOB column so that the driver streams it into a LOB.
void writeLongValueFiles(const Paths& paths, std::size_t bytes) {
    std::ofstream(paths.replies / "answers-blob.json", std::ios::trunc)
        << R"({"SELECT B FROM BENCH_BLOB": {"columns": [{"name": "B", "type": 113}], "rows": [[{"generated": )"
        << R"({"length": )" << bytes << R"(, "pattern": "000102030405060708090a0b0c0d0e0f"}}]]}, )"
        << R"json("INSERT INTO BENCH_BLOB VALUES (:V1)": {"rowCount": 1}})json";
    std::ofstream(paths.replies / "dictionary-blob.json", std::ios::trunc)
        << R"({"tables": [{"owner": "SCOTT", "name": "BENCH_BLOB", "type": "TABLE", )"
        << R"("columns": [{"name": "B", "dataType": "BLOB", "length": 4000}]}]})";
}

/// The load's table: the direct path fills it, and the dictionary gives its columns to the driver's describe.
void writeLoadTableFiles(const Paths& paths) {
    std::ofstream(paths.replies / "tables-load.json", std::ios::trunc)
        << R"json({"BENCH_LOAD": {"columns": [{"name": "I", "type": 2, "precision": 10, "scale": 0},
            {"name": "B", "type": 2, "precision": 19, "scale": 0}, {"name": "F", "type": 101},
            {"name": "D", "type": 2, "precision": 18, "scale": 4}, {"name": "T", "type": 180, "scale": 6},
            {"name": "V", "type": 1, "size": 20}, {"name": "N", "type": 1, "size": 40, "form": 2}]}})json";
    std::ofstream(paths.replies / "dictionary-load.json", std::ios::trunc)
        << R"json({"tables": [{"owner": "SCOTT", "name": "BENCH_LOAD", "type": "TABLE", "columns": [
            {"name": "I", "dataType": "NUMBER", "precision": 10, "scale": 0},
            {"name": "B", "dataType": "NUMBER", "precision": 19, "scale": 0},
            {"name": "F", "dataType": "BINARY_DOUBLE"}, {"name": "D", "dataType": "NUMBER", "precision": 18, "scale": 4},
            {"name": "T", "dataType": "TIMESTAMP(6)"}, {"name": "V", "dataType": "VARCHAR2", "length": 20},
            {"name": "N", "dataType": "NVARCHAR2", "length": 40}]}]})json";
}

const std::vector<std::string> recordings = {"rowsets", "values", "prepared"};
/// Made from the profile that Thin logs on to: the driver's reading by value, and Thin's own.
const std::vector<std::string> thinRecordings = {"values-12c", "thin"};

/// node-oracledb's program, run by node with the dates in UTC; what it says on failing goes into a log.
std::string thinCommand(const Paths& paths, int port, std::size_t measuredRounds) {
    const std::filesystem::path query = paths.replies / "thin.sql";
    if (!std::filesystem::exists(query)) {
        std::ofstream(query) << rowsQuery;
    }
    return "TZ=UTC node " + shellWord(paths.thin) + " " + std::to_string(port) + " " + std::to_string(measuredRounds) +
           " " + std::to_string(expectedRows) + " " + shellWord(query) + " 2> " + shellWord(paths.replies / "thin.log");
}

/// The driver as it reads the reply of the profile that Thin logs on to, beside Thin.
ReplayedDriver thinProfileDriver(const ReplayedDriver& driver) {
    ReplayedDriver twelve = driver;
    twelve.peerFraming = thinFraming;
    return twelve;
}

/// Thin holds the server to a proof of the session key, whose client half it draws afresh at every logon, so that no
/// recorded logon can answer it. Its exchanges before the query go to a live stand-in, on a connection of their own
/// for each of Thin's, and the rest comes from the recording. Each of them is one packet, whose length may differ from
/// the recorded one with the digits of Thin's process number; the live replies are as long as the recorded ones: the
/// keys and proofs that differ have fixed lengths.
ReplyWriter liveLogon(const Conversation& recording, int livePort) {
    const std::size_t query = findExchange(recording, rowsQuery);
    auto live = std::make_shared<Descriptor>();
    return [&recording, livePort, query, live](std::size_t exchange, const std::string& request, int client) {
        if (exchange >= query) {
            return false;
        }
        if (exchange == 0) {
            *live = connectToLoopback(livePort);
        }
        std::string reply(recording[exchange].reply.size(), '\0');
        writeAll(live->get(), request);
        if (!readExact(live->get(), reply.data(), reply.size())) {
            die("the live stand-in ended its reply to node-oracledb's logon early");
        }
        writeAll(client, reply);
        return true;
    };
}

void recordThinProfile(const Paths& paths, const ReplayedDriver& driver) {
    if (allRecorded(paths.replies, thinRecordings)) {
        return;
    }
    const std::filesystem::path answers = paths.replies / "answers.json";
    writeAnswers(answers, expectedRows);
    const StandInOracle server(paths, answers, {}, thinProfile);
    auto buffers = std::make_unique<RowBuffers>();
    recordedConversation(thinProfileDriver(driver), paths.replies / "values-12c", server.port,
                         [&](const OdbcConnection& connection) { fetchByValue(connection, rowsQuery, *buffers); });
    if (!std::filesystem::exists(paths.replies / "thin")) {
        std::fprintf(stderr, "bench: recording the server's replies for node-oracledb\n");
        TurnRecorder recorder(server.port);
        if (runPeerCommand(thinCommand(paths, recorder.port(), recordedPeerRounds)).milliseconds.empty()) {
            die("node-oracledb could not read the rows: " + (paths.replies / "thin.log").string());
        }
        saveConversation(paths.replies / "thin", recorder.finish());
    }
    std::filesystem::remove(answers);
}

/// Recordings made with other options (or before they were noted) hold requests that the driver no longer sends.
bool recordedWithTheseOptions(const std::filesystem::path& folder) {
    std::ifstream in(folder / "options");
    std::string noted;
    return std::getline(in, noted) && noted == recordedOptions;
}

void recordAll(const Paths& paths, const ReplayedDriver& driver) {
    if (allRecorded(paths.replies, recordings) && recordedWithTheseOptions(paths.replies)) {
        recordThinProfile(paths, driver);
        return;
    }
    std::filesystem::create_directories(paths.replies);
    for (const std::string& name : recordings) {
        std::filesystem::remove(paths.replies / name);
    }
    const std::filesystem::path answers = paths.replies / "answers.json";
    writeAnswers(answers, expectedRows);
    const StandInOracle server(paths, answers);
    auto buffers = std::make_unique<RowBuffers>();
    recordedConversation(driver, paths.replies / "rowsets", server.port, [&](const OdbcConnection& connection) {
        const std::size_t count = fetchRowsets(connection, rowsQuery, *buffers).rows;
        if (count != expectedRows) {
            die("the stand-in server gave " + std::to_string(count) + " rows");
        }
    });
    recordedConversation(driver, paths.replies / "values", server.port,
                         [&](const OdbcConnection& connection) { fetchByValue(connection, rowsQuery, *buffers); });
    // The prepared query goes to a stand-in that is not given the rows, which it would read at every execution.
    const std::filesystem::path small = paths.replies / "answers-prepared.json";
    writeAnswers(small, 1);
    const StandInOracle preparedServer(paths, small);
    recordedConversation(driver, paths.replies / "prepared", preparedServer.port, {});
    std::filesystem::remove(answers);
    for (const std::string& name : thinRecordings) {
        std::filesystem::remove(paths.replies / name);
    }
    std::ofstream(paths.replies / "options", std::ios::trunc) << recordedOptions << '\n';
    recordThinProfile(paths, driver);
}

} // namespace
} // namespace vantorel::bench

/// With an argument, "rowsets", "values" or "values-12c" (the reply of the profile that Thin logs on to), "bare",
/// "prepared" or "exchange": one pass of that line and no table, for a profiler.
int main(int argc, char** argv) {
    using namespace vantorel::bench;
    const Paths paths;
    const ReplayedDriver driver = oracleDriver(paths);
    recordAll(paths, driver);
    if (argc > 1 && std::string_view(argv[1]) == "values-12c") {
        profileReplayedFetch(thinProfileDriver(driver), paths.replies, argv[1],
                             argc > 2 && std::string_view(argv[2]) == "counted");
        return 0;
    }
    if (argc > 1) {
        profileReplayedFetch(driver, paths.replies, argv[1], argc > 2 && std::string_view(argv[2]) == "counted");
        return 0;
    }
    std::vector<Line> lines;
    BareResult bare;
    const double fetchProcessor = measureReplayedRows(driver, paths.replies, {}, lines, &bare);
    {
        const Conversation thin = loadRecorded(paths.replies / "thin");
        const PeerRun thinRun = [&](int port) {
            const PeerRounds output = runPeerCommand(thinCommand(paths, port, rounds));
            PeerTimes times{"node-oracledb 6.10.0 Thin", output.milliseconds, {}, output.digests,
                            output.everyValue,           millisecond};
            if (times.milliseconds.empty()) {
                times.missing = "node or node-oracledb failed: " + (paths.replies / "thin.log").string();
            }
            return times;
        };
        const StandInOracle live(paths, paths.replies / "answers-prepared.json", {}, thinProfile);
        ReplayedDriver twelve = thinProfileDriver(driver);
        twelve.peerWriter = [port = live.port](const Conversation& recording) { return liveLogon(recording, port); };
        measureReplayedValues(twelve, paths.replies, "values-12c", "SQLFetch and SQLGetData, reply of the 12c profile",
                              bare, {{&thin, thinRun}}, lines);
    }
    measureReplayedPrepared(driver, paths.replies, lines);
    LiveWork work;
    work.driverFile = paths.driver;
    writeLongValueFiles(paths, work.longValueBytes);
    // The stand-in holds each value that it is given: a new one for each round.
    work.server = [&paths](int& port) {
        auto server = std::make_shared<StandInOracle>(
            paths, paths.replies / "answers-blob.json",
            std::vector<std::string>{"dictionary=" + (paths.replies / "dictionary-blob.json").string()});
        port = server->port;
        return server;
    };
    work.insertLongValue = "INSERT INTO BENCH_BLOB VALUES (?)";
    work.selectLongValue = "SELECT B FROM BENCH_BLOB";
    measureLongValue(driver, work, lines);
    writeLoadTableFiles(paths);
    // The stand-in keeps the rows that it was given: a new one for each round of the load too.
    work.server = [&paths](int& port) {
        auto server = std::make_shared<StandInOracle>(
            paths, paths.replies / "answers-prepared.json",
            std::vector<std::string>{"tables=" + (paths.replies / "tables-load.json").string(),
                                     "dictionary=" + (paths.replies / "dictionary-load.json").string()});
        port = server->port;
        return server;
    };
    work.loadTable = "BENCH_LOAD";
    work.loadFile = paths.replies / "load.csv";
    work.loadRows = loadRows;
    work.loadLog = paths.replies / "load.log";
    measureLoad(driver, work, fetchProcessor, lines);
    printTable("orawire", lines);
    return 0;
}
