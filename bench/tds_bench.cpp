// Measures the SQL Server driver through the driver manager against recorded replies that a server of the
// benchmark's own sends from memory over loopback, so that only the client is measured, and prints one table.

#include "bench/bare_reader.h"
#include "bench/bench_table.h"
#include "bench/bulk_load.h"
#include "bench/instruction_counts.h"
#include "bench/odbc_runs.h"
#include "bench/recording.h"
#include "bench/reply_server.h"
#include "bench/socket_io.h"
#include "bench/tds_peers.h"
#include "bench/thread_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace vantorel::bench {
namespace {

constexpr std::size_t expectedRows = 1000000;
constexpr std::size_t preparedRounds = 2000;
constexpr std::size_t threadCount = 4;
constexpr std::size_t longValueBytes = std::size_t{1} << 30;
constexpr std::size_t recordedLongValueBytes = 1 << 20;
constexpr double mebibyte = 1024.0 * 1024.0;

/// The benchmark's rows, with the timestamp column as the query gives it.
std::string rowsQueryWith(const std::string& timestamp) {
    return "SELECT CAST(value AS int) AS i, CAST(value AS bigint) * 1000003 AS b, CAST(value AS float) / 7 AS f, "
           "CAST(CAST(value AS decimal(18,4)) / 3 AS decimal(18,4)) AS d, " +
           timestamp +
           " AS t, CAST(RIGHT(REPLICATE('x', 20) + CAST(value AS varchar(20)), 20) AS varchar(20)) AS v, "
           "CAST(RIGHT(REPLICATE(N'y', 20) + CAST(value AS nvarchar(20)), 20) AS nvarchar(20)) AS n "
           "FROM GENERATE_SERIES(1, 1000000)";
}

const std::string timestamps =
    "DATEADD(microsecond, value, DATEADD(second, value * 37, CAST('2020-01-01 00:00:00' AS datetime2(6))))";
const std::string rowsQuery = rowsQueryWith(timestamps);
/// The same rows in the types of TDS 7.1, which has no datetime2: the timestamps as datetime, to a 300th of a second.
const std::string oldRowsQuery = rowsQueryWith("CAST(" + timestamps + " AS datetime)");
/// What a connection asks for to speak TDS 7.1.
const std::string oldProtocol = "WireProtocolMode=0;";
/// The batch that jTDS sends once it is logged on. The stand-in server knows no @@MAX_PRECISION, which SQL Server gives
/// as a tinyint of 38: its reply to the batch with that value in its place stands in for the reply to this one.
const std::string jtdsSessionBatch = "SELECT @@MAX_PRECISION\r\nSET TRANSACTION ISOLATION LEVEL READ COMMITTED\r\n"
                                     "SET IMPLICIT_TRANSACTIONS OFF\r\nSET QUOTED_IDENTIFIER ON\r\n"
                                     "SET TEXTSIZE 2147483647";
const std::string maxPrecision = "@@MAX_PRECISION";
const std::string maxPrecisionValue = "CAST(38 AS tinyint)";
const std::string preparedQuery = "SELECT CAST(? AS int) AS k";
const std::string createBlobs = "CREATE TABLE #blobs (b varbinary(max))";
const std::string insertBlob = "INSERT INTO #blobs VALUES (?)";
const std::string selectBlob = "SELECT b FROM #blobs";
const std::string createLoadTable = "CREATE TABLE bench_rows (i int, b bigint, f float, d decimal(18,4), "
                                    "t datetime2(6), v varchar(20), n nvarchar(20))";
/// The load is recorded with fewer rows, in batches of the same size, each of which has the same reply.
constexpr std::size_t recordedLoadRows = 20000;
const std::string loadOptions = "BulkLoadBatchSize=10000;";

struct Paths {
    std::string driver = VANTOREL_BENCH_DRIVER;
    std::filesystem::path servers = VANTOREL_BENCH_SERVERS;
    std::filesystem::path replies = VANTOREL_BENCH_REPLIES;
};

std::string connectionString(const Paths& paths, int port) {
    return "Driver=" + paths.driver + ";HostName=127.0.0.1;PortNumber=" + std::to_string(port) +
           ";LogonID=tester;Password=Stand-in 1;Database=test;PacketSize=16384;";
}

std::string utf16(const std::string& text) {
    std::string wide;
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

/// What a batch of this text is known by, whatever the headers before it.
std::string batchKey(const std::string& text) {
    return requestKey(PacketType::Batch, utf16(text));
}

/// Runs a batch and reads each of its results to the end.
void execute(const OdbcConnection& connection, const std::string& sql) {
    const OdbcStatement statement(connection);
    check(SQLExecDirect(statement.handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, statement.handle(), "SQLExecDirect");
    SQLRETURN more = SQL_SUCCESS;
    while (more != SQL_NO_DATA) {
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(statement.handle(), &columns), SQL_HANDLE_STMT, statement.handle(), "SQLNumResultCols");
        SQLRETURN row = columns > 0 ? SQLFetch(statement.handle()) : SQL_NO_DATA;
        for (; row != SQL_NO_DATA; row = SQLFetch(statement.handle())) {
            check(row, SQL_HANDLE_STMT, statement.handle(), "SQLFetch");
        }
        more = SQLMoreResults(statement.handle());
        if (more != SQL_NO_DATA) {
            check(more, SQL_HANDLE_STMT, statement.handle(), "SQLMoreResults");
        }
    }
}

// Recording, once: the stand-in server answers the driver, and what it sends is kept.

void recordConversation(const Paths& paths, const StandInServer& server, const char* name,
                        const std::function<void(const OdbcConnection&)>& work, const std::string& options = "") {
    const std::filesystem::path file = paths.replies / name;
    if (std::filesystem::exists(file)) {
        return;
    }
    std::fprintf(stderr, "bench: recording the stand-in server's replies for %s\n", name);
    TurnRecorder recorder(server.port());
    {
        const OdbcConnection connection(connectionString(paths, recorder.port()) + options);
        work(connection);
    }
    saveConversation(file, recorder.finish());
}

void recordLoad(const Paths& paths, const StandInServer& server);

/// The stand-in's form of jTDS's batch of the session.
std::string standInSessionBatch() {
    std::string batch = jtdsSessionBatch;
    return batch.replace(batch.find(maxPrecision), maxPrecision.size(), maxPrecisionValue);
}

/// The rows again from a server that speaks TDS 7.1 at most, for the peer that speaks no later version, after the
/// batch of that peer's session.
void recordOldProtocolRows(const Paths& paths) {
    const StandInServer server(paths.servers, {"tds=7.1"});
    auto buffers = std::make_unique<RowBuffers>();
    recordConversation(
        paths, server, "rows-tds71",
        [&](const OdbcConnection& connection) {
            execute(connection, standInSessionBatch());
            const std::size_t count = fetchRowsets(connection, oldRowsQuery, *buffers).rows;
            if (count != expectedRows) {
                die("the stand-in server gave " + std::to_string(count) + " rows in TDS 7.1");
            }
        },
        oldProtocol);
}

void recordAll(const Paths& paths) {
    std::filesystem::create_directories(paths.replies);
    if (!std::filesystem::exists(paths.replies / "rows-tds71")) {
        recordOldProtocolRows(paths);
    }
    if (std::filesystem::exists(paths.replies / "rows") && std::filesystem::exists(paths.replies / "prepared") &&
        std::filesystem::exists(paths.replies / "blob") && std::filesystem::exists(paths.replies / "load")) {
        return;
    }
    const StandInServer server(paths.servers);
    auto buffers = std::make_unique<RowBuffers>();
    recordConversation(paths, server, "rows", [&](const OdbcConnection& connection) {
        const std::size_t count = fetchRowsets(connection, rowsQuery, *buffers).rows;
        if (count != expectedRows) {
            die("the stand-in server gave " + std::to_string(count) + " rows");
        }
    });
    recordConversation(paths, server, "prepared",
                       [&](const OdbcConnection& connection) { runPrepared(connection, preparedQuery, 3); });
    recordConversation(paths, server, "blob", [&](const OdbcConnection& connection) {
        execute(connection, createBlobs);
        sendLongValue(connection, insertBlob, recordedLongValueBytes);
        if (receiveLongValue(connection, selectBlob) != recordedLongValueBytes) {
            die("the stand-in server gave back a value of the wrong length");
        }
    });
    recordLoad(paths, server);
}

/// The benchmark's rows as the text of a data file without a description.
void writeDataFile(const std::filesystem::path& file, std::size_t count) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    char line[256];
    for (std::size_t value = 1; value <= count; ++value) {
        const std::size_t seconds = value * 37 % 86400;
        const std::string tail = std::to_string(value);
        const std::string narrow = std::string(20 - tail.size(), 'x') + tail;
        const std::string wide = std::string(20 - tail.size(), 'y') + tail;
        std::snprintf(line, sizeof line, "%zu,%llu,%.17g,%zu.%04zu,2020-01-%02zu %02zu:%02zu:%02zu.%06zu,%s,%s\n",
                      value, static_cast<unsigned long long>(value) * 1000003ULL, static_cast<double>(value) / 7,
                      value / 3, (value % 3) * 3333, 1 + value * 37 / 86400 % 28, seconds / 3600, seconds / 60 % 60,
                      seconds % 60, value % 1000000, narrow.c_str(), wide.c_str());
        out << line;
    }
}

void loadTable(const Paths& paths, const OdbcConnection& connection, const std::filesystem::path& dataFile) {
    loadTableFromFile(paths.driver, connection, "bench_rows", dataFile, paths.replies / "load.log");
}

void recordLoad(const Paths& paths, const StandInServer& server) {
    const std::filesystem::path recordedData = paths.replies / "recorded-load.csv";
    writeDataFile(recordedData, recordedLoadRows);
    recordConversation(
        paths, server, "load",
        [&](const OdbcConnection& connection) {
            execute(connection, createLoadTable);
            loadTable(paths, connection, recordedData);
        },
        loadOptions);
}

Conversation loadRecorded(const Paths& paths, const char* name) {
    Conversation conversation;
    if (!loadConversation(paths.replies / name, conversation)) {
        die("no recording " + std::string(name));
    }
    return conversation;
}

/// The exchange of the conversation whose request has the key, the last one if several have.
const Exchange& exchangeFor(const Conversation& conversation, PacketType type, const std::string& key) {
    for (auto exchange = conversation.rbegin(); exchange != conversation.rend(); ++exchange) {
        if (exchange->type == type && requestKey(type, tokensOf(exchange->request)).starts_with(key)) {
            return *exchange;
        }
    }
    die("the recording has no such request");
}

// The long value: the stand-in's reply to the select of a mebibyte, with a gibibyte in the place of its value.

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
    if (at + sizeof(std::uint32_t) > bytes.size()) {
        die("the recorded long value ends in the middle");
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < sizeof value; ++i) {
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

/// Sends packets as they fill, as a server does that streams a value.
class PacketSender {
public:
    PacketSender(int fd, std::size_t packetSize, std::uint16_t processId)
        : fd_(fd), room_(packetSize - packetHeaderSize), processId_(processId) {
        packet_.reserve(packetSize);
        packet_.resize(packetHeaderSize);
    }

    void append(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t count = std::min(bytes.size(), room_ - (packet_.size() - packetHeaderSize));
            packet_.append(bytes.substr(0, count));
            bytes.remove_prefix(count);
            if (packet_.size() - packetHeaderSize == room_) {
                send(false);
            }
        }
    }
    void finish() { send(true); }

private:
    void send(bool last) {
        const std::size_t length = packet_.size();
        packet_[0] = static_cast<char>(PacketType::Reply);
        packet_[1] = static_cast<char>(last ? endOfMessage : 0);
        packet_[2] = static_cast<char>(length >> 8);
        packet_[3] = static_cast<char>(length & 0xFF);
        packet_[4] = static_cast<char>(processId_ >> 8);
        packet_[5] = static_cast<char>(processId_ & 0xFF);
        packet_[6] = static_cast<char>(packetId_++);
        packet_[7] = 0;
        writeAll(fd_, packet_);
        packet_.resize(packetHeaderSize);
    }

    int fd_;
    std::size_t room_;
    std::uint16_t processId_;
    std::uint8_t packetId_ = 1;
    std::string packet_;
};

ReplyBook::Writer longValueWriter(const std::string& recordedReply) {
    const std::string tokens = tokensOf(recordedReply);
    std::string marker(1, static_cast<char>(0xD1));
    for (std::size_t i = 0; i < 8; ++i) {
        marker += static_cast<char>((std::uint64_t{recordedLongValueBytes} >> (8 * i)) & 0xFF);
    }
    const std::size_t row = tokens.find(marker);
    if (row == std::string::npos) {
        die("the recorded long value is not where it should be");
    }
    std::size_t at = row + marker.size();
    std::size_t chunk = 0;
    for (;;) {
        const std::uint32_t length = littleEndian32(tokens, at);
        at += 4;
        if (length == 0) {
            break;
        }
        chunk = chunk == 0 ? length : chunk;
        at += length;
    }
    const std::string prefix = tokens.substr(0, row + 1);
    const std::string suffix = tokens.substr(at);
    const std::size_t packetSize =
        (std::size_t{static_cast<unsigned char>(recordedReply[2])} << 8) | static_cast<unsigned char>(recordedReply[3]);
    const std::uint16_t processId = static_cast<std::uint16_t>((static_cast<unsigned char>(recordedReply[4]) << 8) |
                                                               static_cast<unsigned char>(recordedReply[5]));
    return [=](int fd) {
        PacketSender sender(fd, std::max<std::size_t>(packetSize, 4096), processId);
        sender.append(prefix);
        std::string length(8, '\0');
        const std::uint64_t total = longValueBytes;
        std::memcpy(length.data(), &total, sizeof total);
        sender.append(length);
        std::string data(chunk + 4, '\0');
        const std::uint32_t chunkLength = static_cast<std::uint32_t>(chunk);
        std::memcpy(data.data(), &chunkLength, 4);
        for (std::size_t i = 0; i < chunk; ++i) {
            data[4 + i] = static_cast<char>(i % 251);
        }
        std::size_t left = longValueBytes;
        for (; left >= chunk; left -= chunk) {
            sender.append(data);
        }
        if (left > 0) {
            const std::uint32_t tail = static_cast<std::uint32_t>(left);
            std::memcpy(data.data(), &tail, 4);
            sender.append(std::string_view(data).substr(0, 4 + left));
        }
        sender.append(std::string(4, '\0'));
        sender.append(suffix);
        sender.finish();
    };
}

// The rows of the table, a group for each reply book.

/// A reader that gives other values than the bare loop makes the figures worthless.
void requireAgreement(const char* reader, const FetchResult& result, const BareResult& bare) {
    if (result.rows != bare.rows || result.digest != bare.digest) {
        die(std::string("the driver (") + reader + ") and the bare loop disagree: " + std::to_string(result.rows) +
            " rows, digest " + std::to_string(result.digest) + " against " + std::to_string(bare.rows) + ", " +
            std::to_string(bare.digest));
    }
}

/// The digest of every value that the driver reads by SQLGetData, in one more run outside the measure, which each peer
/// takes in a round of its own.
unsigned long long everyValueOf(const std::string& reach, const std::string& query, RowBuffers& buffers) {
    const OdbcConnection connection(reach);
    return fetchByValue(connection, query, buffers, ValuesDigest::everyValue).digest;
}

/// The SQLGetData line again over the reply in TDS 7.1, beside jTDS, which speaks no later version. Both must read the
/// same values; the bare loop knows only the other reply.
void measureOldProtocolRows(const Paths& paths, RowBuffers& buffers, std::vector<Line>& lines) {
    const Conversation conversation = loadRecorded(paths, "rows-tds71");
    ReplyBook book;
    book.add(conversation);
    const std::string sessionReply =
        exchangeFor(conversation, PacketType::Batch, batchKey(standInSessionBatch())).reply;
    book.add(batchKey(jtdsSessionBatch), [sessionReply](int fd) { writeAll(fd, sessionReply); });
    const ReplyServer server(book);
    const std::string reach = connectionString(paths, server.port()) + oldProtocol;
    FetchResult single;
    const double byValue = medianOf([&] {
        const OdbcConnection connection(reach);
        return millisecondsOf([&] { single = fetchByValue(connection, oldRowsQuery, buffers); });
    });
    if (single.rows != expectedRows) {
        die("the driver read " + std::to_string(single.rows) + " rows of the reply in TDS 7.1");
    }
    const std::filesystem::path queryFile = paths.replies / "rows-tds71.sql";
    { std::ofstream(queryFile) << oldRowsQuery; }
    lines.push_back(valuesAgainstPeers("SQLFetch and SQLGetData, TDS 7.1 reply (datetime)", byValue, single.digest,
                                       everyValueOf(reach, oldRowsQuery, buffers),
                                       {readWithJtds(server.port(), queryFile, expectedRows, rounds)}));
    lines.back().instructions = valueInstructions("tdswire", {"values71", "counted"});
}

void measureRows(const Paths& paths, const Conversation& rowsConversation, RowBuffers& rowBuffers,
                 std::vector<Line>& lines) {
    const Exchange& rows = exchangeFor(rowsConversation, PacketType::Batch, batchKey(rowsQuery));
    ReplyBook rowsBook;
    rowsBook.add(rowsConversation);
    RowBuffers* const buffers = &rowBuffers;
    const ReplyServer server(rowsBook);
    const std::string reach = connectionString(paths, server.port());
    std::fprintf(stderr, "bench: %zu rows, %.1f MB in the reply\n", expectedRows, rows.reply.size() / 1e6);

    const double drain =
        medianOf([&] { return millisecondsOf([&] { drainReply(server.port(), rows.request, rows.reply.size()); }); });
    // The bare loop and the driver's rowsets in turn, so that the ratio compares runs of the same moments; each starts
    // from empty buffers, so that a value that one fails to deliver cannot pass for one that the other left there.
    BareResult bare;
    FetchResult bound;
    const PairedMedians times = medianOfPairs(
        [&] {
            const OdbcConnection connection(reach);
            *buffers = RowBuffers{};
            return millisecondsOf([&] { bound = fetchRowsets(connection, rowsQuery, *buffers); });
        },
        [&] {
            *buffers = RowBuffers{};
            return millisecondsOf([&] { bare = readRowsBare(server.port(), rows.request, *buffers); });
        });
    requireAgreement("rowsets", bound, bare);
    lines.push_back({"drain the socket", format("%.0f ms", drain), "", "", ""});
    lines.push_back({"bare loop for this row shape", format("%.0f ms", times.second), "", "", ""});
    const double perRow = static_cast<double>(bound.allocations) / static_cast<double>(bound.rows);
    lines.push_back(
        {"bound columns, rowsets of 1000", format("%.0f ms, ", times.first) + format("%.4f allocations a row", perRow),
         format("bare loop %.0f ms", times.second), format("<= %gx, no allocation for a row", rowsetsOverBare),
         verdict(times.ratio <= rowsetsOverBare && bound.allocations < bound.rows / RowBuffers::rows + 16) +
             format(" (%.2fx)", times.ratio)});

    FetchResult single;
    const double byValue = medianOf([&] {
        const OdbcConnection connection(reach);
        return millisecondsOf([&] { single = fetchByValue(connection, rowsQuery, *buffers); });
    });
    requireAgreement("SQLGetData", single, bare);
    // The query goes in a file rather than on a command line that a shell would read.
    const std::filesystem::path queryFile = paths.replies / "rows.sql";
    { std::ofstream(queryFile) << rowsQuery; }
    lines.push_back(valuesAgainstPeers("SQLFetch and SQLGetData for each value", byValue, single.digest,
                                       everyValueOf(reach, rowsQuery, *buffers),
                                       readWithTdsPeers(server.port(), queryFile, expectedRows, rounds)));
    lines.back().instructions = valueInstructions("tdswire", {"values", "counted"});
    // The rowsets line, two lines up.
    lines[lines.size() - 2].instructions = instructionsBeside(
        countInstructions({"1", "counted"}), countInstructions({"bare", "counted"}), countedRows, "a row", "bare loop");
    measureOldProtocolRows(paths, *buffers, lines);

    const auto driverReader = [&](std::size_t threads) {
        return rowsetsOnThreads(
            reach, rowsQuery, threads,
            [&](const FetchResult& result) { requireAgreement("connections on threads", result, bare); },
            [&] { return server.served(); });
    };
    // The same for the bare loop tells what the machine itself allows: the server's threads share its processors.
    const auto bareReader = [&](std::size_t threads) {
        std::vector<std::unique_ptr<RowBuffers>> bufferSets;
        for (std::size_t thread = 0; thread < threads; ++thread) {
            bufferSets.push_back(std::make_unique<RowBuffers>());
        }
        return runOnThreads(
            threads,
            [&](std::size_t thread) {
                requireSameRows(readRowsBare(server.port(), rows.request, *bufferSets[thread]), bare);
            },
            [&] { return server.served(); });
    };
    lines.push_back(threadsLine("tdswire", "bare loops", driverReader, bareReader, threadCount, expectedRows));
}

/// The executions after the first, which prepared the statement, call the procedure with the number 12.
const Exchange& preparedExecution(const Conversation& preparedConversation) {
    return exchangeFor(preparedConversation, PacketType::Rpc, std::string("\x03\xFF\xFF\x0C\x00", 5));
}

void measurePrepared(const Paths& paths, std::vector<Line>& lines) {
    const Conversation preparedConversation = loadRecorded(paths, "prepared");
    const Exchange& execute = preparedExecution(preparedConversation);
    ReplyBook preparedBook;
    preparedBook.add(preparedConversation);
    const ReplyServer server(preparedBook);
    const std::string reach = connectionString(paths, server.port());
    const double prepared = medianOf([&] {
        const OdbcConnection connection(reach);
        return millisecondsOf([&] { runPrepared(connection, preparedQuery, preparedRounds); });
    });
    const double exchanges =
        medianOf([&] { return millisecondsOf([&] { exchangeBare(server.port(), execute.request, preparedRounds); }); });
    const double each = prepared * 1000 / preparedRounds;
    const double bareEach = exchanges * 1000 / preparedRounds;
    lines.push_back(
        {"a prepared one-row query, again and again", format("%.1f us each", each),
         format("bare exchange %.1f us", bareEach), "<= 2x",
         verdict(each <= 2 * bareEach) + format(" (%.2fx)", each / bareEach),
         instructionsBeside(countInstructions({"prepared", "counted"}), countInstructions({"exchange", "counted"}),
                            countedRounds, "an execution", "bare exchange")});
}

void measureLoad(const Paths& paths, const Conversation& rowsConversation, RowBuffers& rowBuffers,
                 std::vector<Line>& lines) {
    RowBuffers* const buffers = &rowBuffers;
    const Conversation loadReplies = loadRecorded(paths, "load");
    ReplyBook loadBook;
    loadBook.add(loadReplies);
    loadBook.add(rowsConversation);
    const ReplyServer server(loadBook);
    const std::string reach = connectionString(paths, server.port()) + loadOptions;
    const std::filesystem::path dataFile = paths.replies / "load.csv";
    if (!std::filesystem::exists(dataFile)) {
        writeDataFile(dataFile, expectedRows);
    }
    const double load = medianOf([&] {
        const OdbcConnection connection(reach);
        const double start = processorMilliseconds();
        loadTable(paths, connection, dataFile);
        return processorMilliseconds() - start;
    });
    const double fetch = medianOf([&] {
        const OdbcConnection connection(reach);
        const double start = processorMilliseconds();
        fetchRowsets(connection, rowsQuery, *buffers);
        return processorMilliseconds() - start;
    });
    lines.push_back({"LoadTableFromFile of those rows, client's processor time", format("%.0f ms", load),
                     format("rowset fetch %.0f ms", fetch), "<= 6x the rowset fetch",
                     verdict(load <= 6 * fetch) + format(" (%.2fx)", load / fetch),
                     instructionsBeside(countInstructions({"load", "counted"}), countInstructions({"1", "counted"}),
                                        countedRows, "a row", "rowset fetch")});
}

/// The counted pass of the load: the whole of one LoadTableFromFile of as many rows as a count takes of a fetch.
void countedLoad(const Paths& paths) {
    const Conversation rowsConversation = loadRecorded(paths, "rows");
    const Conversation loadReplies = loadRecorded(paths, "load");
    ReplyBook book;
    book.add(loadReplies);
    book.add(rowsConversation);
    const ReplyServer server(book);
    const std::filesystem::path dataFile = paths.replies / "counted-load.csv";
    if (!std::filesystem::exists(dataFile)) {
        writeDataFile(dataFile, countedRows);
    }
    const OdbcConnection connection(connectionString(paths, server.port()) + loadOptions);
    if (countingRows) {
        startCountedRows();
    }
    loadTable(paths, connection, dataFile);
    if (countingRows) {
        stopCountedRows();
    }
}

void measureLongValue(const Paths& paths, std::vector<Line>& lines) {
    const Conversation blobConversation = loadRecorded(paths, "blob");
    const Exchange& longValue = exchangeFor(blobConversation, PacketType::Batch, batchKey(selectBlob));
    ReplyBook blobBook;
    blobBook.add(blobConversation);
    blobBook.add(requestKey(PacketType::Batch, tokensOf(longValue.request)), longValueWriter(longValue.reply));
    const ReplyServer server(blobBook);
    // A long parameter is cut at this many kilobytes, by default at a mebibyte.
    const std::string reach = connectionString(paths, server.port()) + "DefaultLongDataBuffLen=1048576;";
    const OdbcConnection connection(reach);
    const double in =
        medianOf([&] { return peakGrowthMebibytes([&] { sendLongValue(connection, insertBlob, longValueBytes); }); });
    std::size_t received = 0;
    const double out =
        medianOf([&] { return peakGrowthMebibytes([&] { received = receiveLongValue(connection, selectBlob); }); });
    if (received != longValueBytes) {
        std::fprintf(stderr, "bench: SQLGetData gave %zu bytes of the long value\n", received);
    }
    lines.push_back({"one value of 1 GiB in through SQLPutData", format("peak grows %.2f MiB", in), "", "< 32 MiB",
                     verdict(in < 32)});
    lines.push_back({"one value of 1 GiB out through SQLGetData", format("peak grows %.2f MiB", out), "", "< 32 MiB",
                     verdict(out < 32 && received == longValueBytes)});
}

} // namespace
} // namespace vantorel::bench

namespace {

/// With a number: one fetch of the rows into rowsets, on so many connections at once, and no table; for a
/// profiler, which would take too long over the whole benchmark.
int profileRowsets(const vantorel::bench::Paths& paths, std::size_t connections) {
    using namespace vantorel::bench;
    const Conversation rowsConversation = loadRecorded(paths, "rows");
    ReplyBook book;
    book.add(rowsConversation);
    const ReplyServer server(book);
    std::vector<std::thread> threads;
    for (std::size_t thread = 0; thread < connections; ++thread) {
        threads.emplace_back([&] {
            const OdbcConnection connection(connectionString(paths, server.port()));
            auto buffers = std::make_unique<RowBuffers>();
            std::fprintf(stderr, "bench: %zu rows\n", fetchRowsets(connection, rowsQuery, *buffers).rows);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return 0;
}

/// With the argument "values" or "values71": one pass of the reply in TDS 7.4 or 7.1 through SQLFetch and SQLGetData
/// for each value, and no table; for a profiler.
int profileValues(const vantorel::bench::Paths& paths, bool oldProtocolReply) {
    using namespace vantorel::bench;
    const char* const name = oldProtocolReply ? "rows-tds71" : "rows";
    if (oldProtocolReply && !std::filesystem::exists(paths.replies / name)) {
        std::filesystem::create_directories(paths.replies);
        recordOldProtocolRows(paths);
    } else if (!oldProtocolReply) {
        recordAll(paths);
    }
    const Conversation conversation = loadRecorded(paths, name);
    ReplyBook book;
    book.add(conversation);
    const ReplyServer server(book);
    const OdbcConnection connection(connectionString(paths, server.port()) + (oldProtocolReply ? oldProtocol : ""));
    auto buffers = std::make_unique<RowBuffers>();
    const std::string& query = oldProtocolReply ? oldRowsQuery : rowsQuery;
    std::fprintf(stderr, "bench: %zu rows\n", fetchByValue(connection, query, *buffers).rows);
    return 0;
}

/// With the argument "bare": one pass of the bare loop over the reply; "prepared" and "exchange": the prepared query's
/// rounds, through the driver and as a bare exchange; "load": one load of a smaller file.
int profileBare(const vantorel::bench::Paths& paths, std::string_view kind) {
    using namespace vantorel::bench;
    if (kind == "load") {
        countedLoad(paths);
        return 0;
    }
    const Conversation conversation = loadRecorded(paths, kind == "bare" ? "rows" : "prepared");
    ReplyBook book;
    book.add(conversation);
    const ReplyServer server(book);
    if (kind == "bare") {
        auto buffers = std::make_unique<RowBuffers>();
        const Exchange& rows = exchangeFor(conversation, PacketType::Batch, batchKey(rowsQuery));
        std::fprintf(stderr, "bench: %zu rows\n", readRowsBare(server.port(), rows.request, *buffers).rows);
    } else if (kind == "exchange") {
        exchangeBare(server.port(), preparedExecution(conversation).request, preparedRounds);
    } else {
        const OdbcConnection connection(connectionString(paths, server.port()));
        runPrepared(connection, preparedQuery, preparedRounds);
    }
    return 0;
}

} // namespace

/// With an argument, one pass of a line and no table, for a profiler: "values", "values71", "bare", "prepared",
/// "exchange", "load" or a number of connections for rowsets. A second argument "counted" makes it the pass that
/// callgrind counts for the table.
int main(int argc, char** argv) {
    using namespace vantorel::bench;
    const Paths paths;
    countingRows = argc > 2 && std::strcmp(argv[2], "counted") == 0;
    // The profile of the TDS 7.1 line records nothing else.
    if (argc > 1 && (std::strcmp(argv[1], "values71") == 0 || std::strcmp(argv[1], "values") == 0)) {
        return profileValues(paths, std::strcmp(argv[1], "values71") == 0);
    }
    recordAll(paths);
    if (argc > 1 && (std::strcmp(argv[1], "bare") == 0 || std::strcmp(argv[1], "prepared") == 0 ||
                     std::strcmp(argv[1], "exchange") == 0 || std::strcmp(argv[1], "load") == 0)) {
        return profileBare(paths, argv[1]);
    }
    if (argc > 1) {
        return profileRowsets(paths, std::strtoul(argv[1], nullptr, 10));
    }
    const Conversation rowsConversation = loadRecorded(paths, "rows");
    std::vector<Line> lines;
    auto buffers = std::make_unique<RowBuffers>();
    measureRows(paths, rowsConversation, *buffers, lines);
    measurePrepared(paths, lines);
    measureLoad(paths, rowsConversation, *buffers, lines);
    measureLongValue(paths, lines);
    printTable("tdswire", lines);
    return 0;
}
