#pragma once

#include "bench/bare_reader.h"
#include "bench/bench_table.h"
#include "bench/conversation_replay.h"
#include "bench/odbc_runs.h"
#include "bench/row_buffers.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::bench {

constexpr std::size_t expectedRows = 1000000;
constexpr std::size_t preparedRounds = 2000;
constexpr std::size_t threadCount = 4;

/// Reads the benchmark's rows out of whole recorded replies, with code that knows nothing but this one row shape and
/// the protocol's framing. One lives for one reading of the result.
class RowDecoder {
public:
    virtual ~RowDecoder() = default;
    /// Decodes one reply, as it came with its framing, into the buffers; true once the result has ended.
    virtual bool decode(std::string_view reply, RowBuffers& buffers) = 0;
    /// The rows and the digest of what was decoded, the rows of a rowset not yet full included.
    BareResult finish(const RowBuffers& buffers);

protected:
    /// The slot of the row that comes next; the digest of a rowset is taken when it is full.
    std::size_t nextSlot(const RowBuffers& buffers);

private:
    std::size_t slot_ = 0;
    BareResult result_;
};

/// What the benchmark of a driver of recorded conversations knows of the driver and its protocol.
struct ReplayedDriver {
    std::string name;
    std::function<std::string(int port)> connectionString;
    Framing framing;
    /// Mends a recorded reply for a request that differs from the recorded one where the reply must follow it.
    ReplyAdapter adapter;
    std::string rowsQuery;
    std::string preparedQuery;
    /// The text in the request that runs the query, as the driver sends it.
    std::string rowsQueryOnWire;
    std::function<std::unique_ptr<RowDecoder>()> decoder;
    /// How a peer cuts its requests into frames, where it speaks another version of the protocol than the driver.
    std::optional<Framing> peerFraming;
    /// Gives what answers those requests of a peer, reading the recording, that no recorded reply can answer.
    std::function<ReplyWriter(const Conversation& peerRecording)> peerWriter;
};

/// The recording of the work through the driver, made once through a recorder in front of the server at
/// `serverPort` and kept in the file; read from the file when it is there.
Conversation recordedConversation(const ReplayedDriver& driver, const std::filesystem::path& file, int serverPort,
                                  const std::function<void(const OdbcConnection&)>& work,
                                  const std::string& options = "");

/// The recording in the file; dies without one.
Conversation loadRecorded(const std::filesystem::path& file);

/// Whether all the files are there, so that no server need be started.
bool allRecorded(const std::filesystem::path& folder, const std::vector<std::string>& names);

/// A peer of the SQLGetData line: its name and its times of reading the rows, or why it was not measured.
struct PeerTimes {
    std::string name;
    std::vector<double> milliseconds;
    std::string missing;
    /// The digest (rowDigest) of each measured run, which must be the bare decoder's.
    std::vector<unsigned long long> digests;
    /// The digest of every value (everyValue) of one more run outside the measure, which must be the driver's by
    /// SQLGetData.
    std::optional<unsigned long long> everyValue;
    /// The step, in nanoseconds, to which it reads a timestamp's fraction: the driver's digests that it is held to are
    /// taken to the same step, in runs of their own.
    std::uint32_t fractionStep = 1;
};
using PeerRun = std::function<PeerTimes(int port)>;

/// The lines of the rows, from the folder's recordings "rowsets" and "values": draining the socket, the bare decoder,
/// rowsets, SQLGetData against the peers, and four connections on four threads. Each peer reads its own recording.
/// Gives the processor time of the calling thread that one rowset fetch of the rows takes, and what the bare decoder
/// read into `bareRead` when there is one.
double measureReplayedRows(const ReplayedDriver& driver, const std::filesystem::path& folder,
                           const std::vector<std::pair<const Conversation*, PeerRun>>& peers, std::vector<Line>& lines,
                           BareResult* bareRead = nullptr);

/// The SQLGetData line again over the folder's recording `recording` (whose name begins with "values"), made as the
/// server answered in another of its forms, beside peers that read their own recordings of that form; the driver must
/// read there what the bare decoder read in `bare`.
void measureReplayedValues(const ReplayedDriver& driver, const std::filesystem::path& folder,
                           const std::string& recording, const std::string& work, const BareResult& bare,
                           const std::vector<std::pair<const Conversation*, PeerRun>>& peers, std::vector<Line>& lines);

/// One pass of a line alone, and no table: for a profiler, which would take too long over the whole benchmark. The
/// kinds: "rowsets" and "values" (or another recording by value, "values-..."), the driver's fetch of the recorded
/// rows into rowsets or by SQLGetData; "bare", the bare decoder's; "prepared", the prepared query's rounds;
/// "exchange", the bare exchange of them. `counted` makes it the pass that countInstructions runs.
void profileReplayedFetch(const ReplayedDriver& driver, const std::filesystem::path& folder, std::string_view kind,
                          bool counted = false);

/// The line of the prepared one-row query, from the folder's recording "prepared", against a bare exchange of the
/// recorded bytes.
void measureReplayedPrepared(const ReplayedDriver& driver, const std::filesystem::path& folder,
                             std::vector<Line>& lines);

/// What runs against the live server rather than a recording: the long value in and out, whose figure is the
/// client's memory, and the load, whose figure is the client's processor time. The server's speed changes neither.
struct LiveWork {
    std::string driverFile;
    /// Starts the server for one round, or gives one that runs already, with its port; it lives as long as what
    /// this gives back.
    std::function<std::shared_ptr<void>(int& port)> server;
    /// Of one long binary parameter, and of the one value that it stored.
    std::string insertLongValue;
    std::string selectLongValue;
    std::size_t longValueBytes = std::size_t{1} << 30;
    std::string loadTable;
    std::filesystem::path loadFile;
    std::size_t loadRows = 0;
    std::filesystem::path loadLog;
};

/// The benchmark's rows as a data file for LoadTableFromFile: fields separated by commas, texts in ASCII.
void writeLoadFile(const std::filesystem::path& file, std::size_t rows);

void measureLongValue(const ReplayedDriver& driver, const LiveWork& work, std::vector<Line>& lines);

/// Against the processor time of the rowset fetch of the replayed rows, row for row.
void measureLoad(const ReplayedDriver& driver, const LiveWork& work, double fetchProcessorMilliseconds,
                 std::vector<Line>& lines);

} // namespace vantorel::bench
