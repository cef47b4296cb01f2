// Measures the NRQ driver through the driver manager against replies recorded once from Apache Derby, which a server
// of the benchmark's own plays from memory over loopback, beside Derby's own network client reading its own recording
// of the same rows, and prints its table.

#include "bench/bench_rows.h"
#include "bench/drda_rows.h"
#include "bench/peer_program.h"
#include "bench/recording.h"
#include "bench/replay_runs.h"
#include "bench/server_process.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string_view>

namespace vantorel::bench {
namespace {

struct Paths {
    std::string driver = VANTOREL_BENCH_DRIVER;
    std::filesystem::path servers = VANTOREL_BENCH_SERVERS;
    std::filesystem::path replies = std::filesystem::path(VANTOREL_BENCH_REPLIES) / "drdawire";
    std::filesystem::path peer = VANTOREL_BENCH_DERBY_PEER;
    std::filesystem::path derbyClient = "/usr/share/java/derbyclient.jar";
};

const std::string rowsQuery = "SELECT I, B, F, D, T, V, N FROM BENCH_ROWS";
const std::string preparedQuery = "SELECT K FROM BENCH_ONE WHERE K = ?";
/// Run once on a new statement each time, as an application runs a query that it has not run before.
const std::string firstQuery = "SELECT K FROM BENCH_ONE WHERE K = 42";
constexpr std::size_t firstRounds = 1000;
constexpr const char* rowsTable =
    "CREATE TABLE BENCH_ROWS (I INT NOT NULL, B BIGINT NOT NULL, F DOUBLE NOT NULL, D DECIMAL(18,4) NOT NULL, "
    "T TIMESTAMP NOT NULL, V VARCHAR(20) NOT NULL, N VARCHAR(20) NOT NULL);";
constexpr const char* loadTable =
    "CREATE TABLE BENCH_LOAD (I INT NOT NULL, B BIGINT NOT NULL, F DOUBLE NOT NULL, D DECIMAL(18,4) NOT NULL, "
    "T TIMESTAMP NOT NULL, V VARCHAR(20) NOT NULL, N VARCHAR(20) NOT NULL);";
constexpr std::size_t loadRows = 100000;
/// The peer reads its rows once before it is measured.
constexpr std::size_t recordedPeerRounds = 1;

ReplayedDriver drdaDriver(const Paths& paths) {
    ReplayedDriver driver;
    driver.name = "drdawire";
    driver.connectionString = [driverFile = paths.driver](int port) {
        return "Driver=" + driverFile + ";IpAddress=127.0.0.1;TcpPort=" + std::to_string(port) +
               ";LogonID=TESTER;Password=Stand-in 1;Database=TESTDB;ValidatePackage=0;FloatingPointParameters=0;";
    };
    // DSS segments count their length in 15 bits; the top bit says that a segment follows.
    driver.framing = Framing{0x7FFF};
    driver.adapter = adaptCorrelators;
    driver.rowsQuery = rowsQuery;
    driver.rowsQueryOnWire = rowsQuery;
    driver.preparedQuery = preparedQuery;
    driver.decoder = [] { return makeQrydtaRowDecoder(); };
    return driver;
}

/// Derby's network server with a database of its own, behind the relay that lets the driver's logon through.
class Derby {
public:
    explicit Derby(const Paths& paths) : process_(paths.servers, {"python3", "-B", "-m", "drda.derby"}) {
        const std::string line = " " + process_.readLine();
        relayPort_ = std::stoi(controlField(line, "port"));
        derbyPort_ = std::stoi(controlField(line, "derby"));
        awaitOk();
    }

    int relayPort() const { return relayPort_; }
    int derbyPort() const { return derbyPort_; }

    /// Statements, each ending in ";", run by Derby's own tool.
    void execute(const std::string& sql) {
        process_.writeLine("sql text=" + controlValue(sql));
        awaitOk();
    }

private:
    void awaitOk() {
        for (;;) {
            const std::string line = process_.readLine();
            if (line == "ok") {
                return;
            }
            if (line.starts_with("error")) {
                die("Derby: " + controlField(" " + line, "text"));
            }
        }
    }

    ServerProcess process_;
    int relayPort_ = 0;
    int derbyPort_ = 0;
};

/// The benchmark's rows as a file for Derby's import.
void writeImportFile(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    char real[32];
    for (std::size_t n = 1; n <= expectedRows; ++n) {
        const BenchRow row(n);
        std::snprintf(real, sizeof real, "%.17g", row.real);
        out << row.integer << ',' << row.bigInteger << ',' << real << ',' << row.decimal << ',' << row.timestamp << ','
            << row.narrow << ',' << row.wide << '\n';
    }
}

void fillDatabase(const Paths& paths, Derby& derby) {
    const std::filesystem::path data = paths.replies / "rows.csv";
    writeImportFile(data);
    std::fprintf(stderr, "bench: drdawire: importing %zu rows into Derby\n", expectedRows);
    derby.execute(std::string(rowsTable) +
                  "CREATE TABLE BENCH_ONE (K INT NOT NULL); INSERT INTO BENCH_ONE VALUES (42);"
                  "CALL SYSCS_UTIL.SYSCS_IMPORT_TABLE (NULL, 'BENCH_ROWS', '" +
                  data.string() + "', ',', NULL, 'UTF-8', 0);");
    std::filesystem::remove(data);
}

// Derby's own client, run by java.

std::string peerCommand(const Paths& paths, int port, std::size_t measuredRounds) {
    return "java -cp " + shellWord(paths.derbyClient) + " " + shellWord(paths.peer) + " " + std::to_string(port) + " " +
           std::to_string(measuredRounds) + " " + std::to_string(expectedRows);
}

// The first execution of a new statement.

/// Runs `firstQuery` `times` times, each on a new statement that SQLExecDirect prepares in the chain of its execution,
/// fetches its row and frees the statement; the hook, when there is one, is called before each time and after the
/// last with the number of the time.
void runFirstExecutions(const OdbcConnection& connection, std::size_t times,
                        const std::function<void(std::size_t)>& beforeTime = {}) {
    SQLINTEGER value = 0;
    std::string text = firstQuery;
    for (std::size_t round = 0; round < times; ++round) {
        if (beforeTime) {
            beforeTime(round);
        }
        const OdbcStatement statement(connection);
        const SQLHSTMT handle = statement.handle();
        SQLLEN indicator = 0;
        check(SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, handle,
              "SQLExecDirect");
        check(SQLBindCol(handle, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_HANDLE_STMT, handle, "SQLBindCol");
        check(SQLFetch(handle), SQL_HANDLE_STMT, handle, "SQLFetch");
        check(SQLCloseCursor(handle), SQL_HANDLE_STMT, handle, "SQLCloseCursor");
    }
    if (beforeTime) {
        beforeTime(times);
    }
    if (value != 42) {
        die("the new query gave " + std::to_string(value));
    }
}

std::filesystem::path firstRoundFile(const std::filesystem::path& recording) {
    return recording.string() + ".round";
}

/// The third time stands for every later one: the connection and its packages are settled, the statement is new.
void recordFirstExecutions(const ReplayedDriver& driver, const std::filesystem::path& file, int serverPort) {
    if (std::filesystem::exists(file)) {
        return;
    }
    std::fprintf(stderr, "bench: recording the server's replies for drdawire first\n");
    TurnRecorder recorder(serverPort);
    std::size_t first = 0;
    std::size_t end = 0;
    {
        const OdbcConnection connection(driver.connectionString(recorder.port()));
        runFirstExecutions(connection, 4, [&](std::size_t time) {
            if (time == 2) {
                first = recorder.turnsBegun();
            } else if (time == 3) {
                end = recorder.turnsBegun();
            }
        });
    }
    saveConversation(file, recorder.finish());
    std::ofstream(firstRoundFile(file)) << first << ' ' << end << '\n';
}

/// Replays the recording of the first executions, through the driver and as a bare exchange of its bytes.
class FirstExecutions {
public:
    FirstExecutions(const ReplayedDriver& driver, const std::filesystem::path& recording)
        : conversation_(loadRecorded(recording)), server_(conversation_, driver.framing, driver.adapter),
          reach_(driver.connectionString(server_.port())) {
        std::ifstream round(firstRoundFile(recording));
        if (!(round >> first_ >> end_) || first_ >= end_ || end_ > conversation_.size()) {
            die("the recording of the first executions does not say where its rounds are");
        }
    }

    std::size_t roundTrips() const { return end_ - first_; }

    double driverMilliseconds(std::size_t times) const {
        const OdbcConnection connection(reach_);
        return millisecondsOf([&] { runFirstExecutions(connection, times); });
    }

    double bareMilliseconds(std::size_t times) const {
        return millisecondsOf([&] {
            const Descriptor connection = connectToLoopback(server_.port());
            std::vector<char> buffer(256 * 1024);
            for (std::size_t round = 0; round < times; ++round) {
                for (std::size_t index = first_; index < end_; ++index) {
                    exchangeExact(connection.get(), conversation_[index].request, conversation_[index].reply.size(),
                                  buffer);
                }
            }
        });
    }

private:
    Conversation conversation_;
    ConversationServer server_;
    std::string reach_;
    std::size_t first_ = 0;
    std::size_t end_ = 0;
};

void measureFirstExecutions(const ReplayedDriver& driver, const std::filesystem::path& recording,
                            std::vector<Line>& lines) {
    const FirstExecutions replay(driver, recording);
    const double each = medianOf([&] { return replay.driverMilliseconds(firstRounds); }) * 1000 / firstRounds;
    const double bareEach = medianOf([&] { return replay.bareMilliseconds(firstRounds); }) * 1000 / firstRounds;
    // Measured, with no target of its own.
    lines.push_back({"a new one-row query on a new statement, run once", format("%.1f us each", each),
                     format("bare exchange %.1f us", bareEach) +
                         format(" (%.0f round trips)", static_cast<double>(replay.roundTrips())),
                     "", format("%.2fx the bare exchange", each / bareEach)});
}

const std::vector<std::string> recordings = {"rowsets", "values", "prepared", "first", "peer"};

void recordAll(const Paths& paths, const ReplayedDriver& driver) {
    if (allRecorded(paths.replies, recordings)) {
        return;
    }
    std::filesystem::create_directories(paths.replies);
    Derby derby(paths);
    fillDatabase(paths, derby);
    auto buffers = std::make_unique<RowBuffers>();
    recordedConversation(driver, paths.replies / "rowsets", derby.relayPort(), [&](const OdbcConnection& connection) {
        const std::size_t count = fetchRowsets(connection, rowsQuery, *buffers).rows;
        if (count != expectedRows) {
            die("Derby gave " + std::to_string(count) + " rows");
        }
    });
    recordedConversation(driver, paths.replies / "values", derby.relayPort(),
                         [&](const OdbcConnection& connection) { fetchByValue(connection, rowsQuery, *buffers); });
    recordedConversation(driver, paths.replies / "prepared", derby.relayPort(), {});
    recordFirstExecutions(driver, paths.replies / "first", derby.relayPort());
    if (!std::filesystem::exists(paths.replies / "peer")) {
        std::fprintf(stderr, "bench: recording Derby's replies for its own client\n");
        // Derby's client needs no relay.
        TurnRecorder recorder(derby.derbyPort());
        if (runPeerCommand(peerCommand(paths, recorder.port(), recordedPeerRounds)).milliseconds.empty()) {
            die("Derby's own client could not read the rows");
        }
        saveConversation(paths.replies / "peer", recorder.finish());
    }
}

} // namespace
} // namespace vantorel::bench

/// With an argument, "rowsets" or "values": one fetch of the recorded rows and no table, for a profiler; "first": the
/// recorded first executions of new statements, as often as the line runs them at a time, and no table, for a
/// profiler; "rows": the table of the lines of the rows alone, without the prepared query, the long value and the
/// load.
int main(int argc, char** argv) {
    using namespace vantorel::bench;
    const Paths paths;
    const ReplayedDriver driver = drdaDriver(paths);
    recordAll(paths, driver);
    const bool rowsAlone = argc > 1 && std::string_view(argv[1]) == "rows";
    if (argc > 1 && std::string_view(argv[1]) == "first") {
        const FirstExecutions replay(driver, paths.replies / "first");
        std::fprintf(
            stderr,
            "bench: drdawire: %zu first executions in %.1f ms, their bare exchange (%zu round trips) in %.1f ms\n",
            firstRounds, replay.driverMilliseconds(firstRounds), replay.roundTrips(),
            replay.bareMilliseconds(firstRounds));
        return 0;
    }
    if (argc > 1 && !rowsAlone) {
        profileReplayedFetch(driver, paths.replies, argv[1], argc > 2 && std::string_view(argv[2]) == "counted");
        return 0;
    }
    std::vector<Line> lines;
    double fetchProcessor = 0;
    {
        const Conversation peer = loadRecorded(paths.replies / "peer");
        const PeerRun derbyClient = [&](int port) {
            const PeerRounds output = runPeerCommand(peerCommand(paths, port, rounds));
            PeerTimes times{
                "Derby's network client (JDBC)", output.milliseconds, {}, output.digests, output.everyValue};
            if (times.milliseconds.empty()) {
                times.missing = "java or derbyclient.jar failed";
            }
            return times;
        };
        fetchProcessor = measureReplayedRows(driver, paths.replies, {{&peer, derbyClient}}, lines);
    }
    if (rowsAlone) {
        printTable("drdawire", lines);
        return 0;
    }
    measureReplayedPrepared(driver, paths.replies, lines);
    measureFirstExecutions(driver, paths.replies / "first", lines);
    {
        auto derby = std::make_shared<Derby>(paths);
        derby->execute("CREATE TABLE BENCH_BLOB (B BLOB(2G));" + std::string(loadTable));
        LiveWork work;
        work.driverFile = paths.driver;
        // Derby keeps what it was given on its disk: one server serves every round.
        work.server = [derby](int& port) {
            port = derby->relayPort();
            return derby;
        };
        work.insertLongValue = "INSERT INTO BENCH_BLOB VALUES (?)";
        work.selectLongValue = "SELECT B FROM BENCH_BLOB";
        measureLongValue(driver, work, lines);
        // Derby refuses the atomic marker of a multi-row command.
        ReplayedDriver loader = driver;
        loader.connectionString = [base = driver.connectionString](int port) {
            return base(port) + "EnableAtomicParamArrays=0;";
        };
        work.loadTable = "BENCH_LOAD";
        work.loadFile = paths.replies / "load.csv";
        work.loadRows = loadRows;
        work.loadLog = paths.replies / "load.log";
        measureLoad(loader, work, fetchProcessor, lines);
    }
    printTable("drdawire", lines);
    return 0;
}
