/*
 * Measures a database driver against recorded server replies, so that its times can be set beside
 * a bare decoder and other peers reading the same kind of data. recordedConversation makes a
 * recording or loads the one on disk; the measuring functions serve it through a
 * ConversationServer, time the driver and append a Line for each result. Row digests tie the
 * readers together: one that read other values ends the program instead of giving a figure.
 * profileReplayedFetch makes a single pass of one kind without timing it, while measureLongValue
 * and measureLoad work on a server started for each round.
 */
#include "bench/replay_runs.h"

#include "bench/bench_rows.h"
#include "bench/bulk_load.h"
#include "bench/instruction_counts.h"
#include "bench/thread_runs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/socket.h>

namespace vantorel::bench {

namespace {

/// The file beside a recording that holds the exchanges of one steady round of the prepared query.
std::filesystem::path roundFile(const std::filesystem::path& recording) {
    // The suffix is added to the whole name, so "prepared" gives "prepared.round" in the same
    // folder.
    return recording.string() + ".round";
}

// Indexes into a Conversation, the end not included: first 7 and end 9 mean exchanges 7 and 8.
struct ExchangeRange {
    std::size_t first = 0;
    std::size_t end = 0;
};

/// Sends each request of the range on one connection and reads its recorded reply whole, then hands it to the
/// decoder; stops where the decoder saw the result end. Gives the exchanges used.
std::size_t replayRows(int port, const Conversation& conversation, std::size_t first, RowDecoder* decoder,
                       RowBuffers* buffers) {
    // The connection is new for each call and the requests before first are not sent on it, so a
    // replay can begin at the query itself.
    const Descriptor connection = connectToLoopback(port);
    std::string reply;
    for (std::size_t index = first; index < conversation.size(); ++index) {
        const Exchange& exchange = conversation[index];
        writeAll(connection.get(), exchange.request);
        // The recorded length tells where the reply ends, so no framing is parsed here; the server
        // has to send exactly as many bytes as were recorded.
        reply.resize(exchange.reply.size());
        if (!readExact(connection.get(), reply.data(), reply.size())) {
            die("the reply ended early");
        }
        // Without a decoder the buffers are not touched and may be null as well; the replay then
        // runs to the end of the conversation.
        if (decoder == nullptr) {
            continue;
        }
        if (decoder->decode(reply, *buffers)) {
            // A count, not an index: a result that begins at exchange 4 and ends in exchange 6
            // gives 3.
            return index + 1 - first;
        }
    }
    // With a decoder, leaving the loop means that the conversation ran out before the result did.
    if (decoder != nullptr) {
        die("the bare decoder did not see the result end");
    }
    return conversation.size() - first;
}

void drainExchanges(int port, const Conversation& conversation, ExchangeRange range) {
    const Descriptor connection = connectToLoopback(port);
    std::vector<char> buffer(256 * 1024);
    for (std::size_t index = range.first; index < range.end; ++index) {
        // Only the size of the recorded reply is used, so the time is that of moving the bytes,
        // with no decoding in it.
        exchangeExact(connection.get(), conversation[index].request, conversation[index].reply.size(), buffer);
    }
}

/// Each reader starts from empty buffers, so that a value it fails to deliver cannot pass for one that another reader
/// left there.
void clear(RowBuffers& buffers) {
    buffers = RowBuffers{};
}

/// A reader that gives other values than the bare decoder makes the figures worthless.
void requireAgreement(const char* reader, const FetchResult& result, const BareResult& bare) {
    // The row count is compared along with the digest, and both appear in the message, which tells
    // a short read from a wrong value.
    if (result.rows != bare.rows || result.digest != bare.digest) {
        die(std::string("the driver (") + reader + ") and the bare decoder disagree: " + std::to_string(result.rows) +
            " rows, digest " + std::to_string(result.digest) + " against " + std::to_string(bare.rows) + ", " +
            std::to_string(bare.digest));
    }
}

/// The digests of the driver's reading by value to which a peer is held: those of its measured runs and of every value.
struct HeldDigests {
    unsigned long long sampled = 0;
    unsigned long long every = 0;
};

/// The peer's digests against the driver's; dies when it read other values.
void holdPeer(const PeerTimes& peer, const HeldDigests& held) {
    // A peer that was not measured has no digests and passes through here; valuesLine then reports
    // why it is missing.
    for (const unsigned long long digest : peer.digests) {
        if (digest != held.sampled) {
            die(peer.name + " read other values than the driver and the bare decoder: digest " +
                std::to_string(digest) + " against " + std::to_string(held.sampled));
        }
    }
    // everyValue is optional, and an empty one compares unequal to any number, so a measured peer
    // that printed no such digest also ends the program.
    if (!peer.milliseconds.empty() && peer.everyValue != held.every) {
        die(peer.name + " read other values than the driver: digest of every value " +
            (peer.everyValue ? std::to_string(*peer.everyValue) : "not given") + " against " +
            std::to_string(held.every));
    }
}

// A step of 1000000 gives "the millisecond", one of 100 gives "100 ns".
std::string fractionText(std::uint32_t nanoseconds) {
    return nanoseconds == 1000000 ? "the millisecond" : format("%.0f ns", nanoseconds);
}

/// The line of SQLFetch and SQLGetData for each value over the driver's recording, beside the peers, each reading a
/// recording of its own. The driver must read what the bare decoder read, and each peer what the driver read.
Line valuesLine(const ReplayedDriver& driver, const std::string& work, const Conversation& byValue,
                const BareResult& bare, const std::vector<std::pair<const Conversation*, PeerRun>>& peers,
                RowBuffers& buffers) {
    const ConversationServer byValueServer(byValue, driver.framing, driver.adapter);
    // Used for the runs that only take a digest. Each opens its own connection and starts from
    // cleared buffers; a fractionStep of 1 is the step of peers that are not treated as coarser
    // below.
    const auto readByValue = [&](ValuesDigest digest, std::uint32_t fractionStep) {
        const OdbcConnection connection(driver.connectionString(byValueServer.port()));
        clear(buffers);
        return fetchByValue(connection, driver.rowsQuery, buffers, digest, fractionStep);
    };
    FetchResult single;
    const double byValueTime = medianOf([&] {
        const OdbcConnection connection(driver.connectionString(byValueServer.port()));
        clear(buffers);
        // The connection is opened and the buffers are cleared before the clock starts, so only
        // the fetch is timed. single keeps the result of the last run for the check that follows.
        return millisecondsOf([&] { single = fetchByValue(connection, driver.rowsQuery, buffers); });
    });
    requireAgreement("SQLGetData", single, bare);
    // One more run, outside the measure, takes the digest of every value, which each peer takes in a round of its own.
    const HeldDigests full{bare.digest, readByValue(ValuesDigest::everyValue, 1).digest};
    std::string against;
    bool faster = true;
    bool measured = false;
    for (const auto& [conversation, run] : peers) {
        // The peer gets a server for its own recording. Its framing falls back to the driver's
        // when none is set, and an empty ReplyWriter is passed when the driver names no writer for
        // peers.
        const ConversationServer peerServer(*conversation, driver.peerFraming.value_or(driver.framing), driver.adapter,
                                            driver.peerWriter ? driver.peerWriter(*conversation) : ReplyWriter{});
        const PeerTimes peer = run(peerServer.port());
        // A peer that keeps timestamps less finely cannot match the full digests. The driver then
        // reads its rows twice more with the peer's step, once for each kind of digest, and the
        // peer is held to those.
        const bool coarser = peer.fractionStep != 1;
        holdPeer(peer, coarser ? HeldDigests{readByValue(ValuesDigest::sampled, peer.fractionStep).digest,
                                             readByValue(ValuesDigest::everyValue, peer.fractionStep).digest}
                               : full);
        // A peer without times is listed with its reason but touches neither faster nor measured,
        // so it cannot decide the verdict.
        if (peer.milliseconds.empty()) {
            against += (against.empty() ? "" : "; ") + peer.name + ": not measured (" + peer.missing + ")";
            continue;
        }
        // The ratio is the peer's time over the driver's: 250 ms against 100 ms shows as 2.50x,
        // and above 1 the driver is ahead.
        const double time = median(peer.milliseconds);
        against += (against.empty() ? "" : "; ") + peer.name + format(" %.0f ms", time) +
                   format(" (%.2fx)", time / byValueTime) +
                   (coarser ? ", same digest with timestamps to " + fractionText(peer.fractionStep) : ", same digest");
        // One peer that comes too close makes this false for good. If the lead asked for were 2, a
        // driver at 100 ms would need every measured peer at 200 ms or more.
        faster = faster && leadOverPeers * byValueTime <= time;
        measured = true;
    }
    // faster is still true when no peer was measured, so measured has to be asked first; the
    // verdict is then "not shown" and not a pass.
    return {work, format("%.0f ms", byValueTime), against.empty() ? "no peer reads this reply" : against,
            format(">= %gx as fast as every peer", leadOverPeers), measured ? verdict(faster) : "not shown"};
}

// The recording's name is passed as the kind of pass. profileReplayedFetch opens a recording by
// value under its kind, so the name has to begin with "values".
std::string valuesInstructions(const ReplayedDriver& driver, const std::string& recording) {
    return valueInstructions(driver.name, {recording, "counted"});
}

/// callgrind's counts beside the rowsets line and the SQLGetData line, each from a counted pass of this program.
void countRowLines(const ReplayedDriver& driver, const std::string& recording, Line& rowsets, Line& values) {
    // Both passes read the same rowsets recording, so the bare decoder's count can stand beside
    // the driver's for the same rows.
    rowsets.instructions =
        instructionsBeside(countInstructions({"rowsets", "counted"}), countInstructions({"bare", "counted"}),
                           countedRows, "a row", "bare decoder");
    values.instructions = valuesInstructions(driver, recording);
}

/// The steady rounds of the prepared query, sent as recorded on one connection, each reply read whole.
void exchangeRounds(int port, const Conversation& prepared, ExchangeRange range, std::size_t times) {
    const Descriptor connection = connectToLoopback(port);
    std::vector<char> buffer(256 * 1024);
    for (std::size_t round = 0; round < times; ++round) {
        // Called ahead of the round's exchanges with the number of rounds already done, so the
        // first call gets 0.
        atRoundCount(round);
        // The same requests go out in every round: a range of 2 exchanges sent 4 times makes 8 on
        // the one connection.
        for (std::size_t index = range.first; index < range.end; ++index) {
            exchangeExact(connection.get(), prepared[index].request, prepared[index].reply.size(), buffer);
        }
    }
}

/// Where the recording of the prepared query has its steady round.
ExchangeRange preparedRound(const std::filesystem::path& recording, const Conversation& prepared) {
    ExchangeRange range;
    std::ifstream recordedRound(roundFile(recording));
    // The file holds two numbers, such as "7 9". A missing file fails the extraction too, and an
    // empty range or one beyond the recording is refused before it is used as indexes.
    if (!(recordedRound >> range.first >> range.end) || range.first >= range.end || range.end > prepared.size()) {
        die("the recording of the prepared query does not say where its rounds are");
    }
    return range;
}

} // namespace

// Gives the slot for the next row and counts that row at once, before the caller has filled it. A
// full batch is digested only when a further slot is asked for, so a row must be completely
// written before the next call. With batches of 1000, call 1001 digests slots 0 to 999 and gives
// slot 0 again.
std::size_t RowDecoder::nextSlot(const RowBuffers& buffers) {
    if (slot_ == RowBuffers::rows) {
        for (std::size_t row = 0; row < slot_; ++row) {
            result_.digest += rowDigest(buffers, row);
        }
        slot_ = 0;
        // Reached only between batches, so the count passed on is a multiple of RowBuffers::rows.
        atRowCount(result_.rows);
    }
    ++result_.rows;
    return slot_++;
}

// Digests the rows that nextSlot has not yet reached and gives the totals. With batches of 1000, a
// result of 2500 rows leaves 500 for this call, and one of 2000 leaves a full batch. The buffers
// must be those that the rows were decoded into, not cleared in between.
BareResult RowDecoder::finish(const RowBuffers& buffers) {
    for (std::size_t row = 0; row < slot_; ++row) {
        result_.digest += rowDigest(buffers, row);
    }
    slot_ = 0;
    const BareResult result = result_;
    // Starting again from zero lets one decoder serve run after run; without it the next run would
    // add to these totals.
    result_ = {};
    return result;
}

// Gives the recording in the file when there is one, without connecting to the server. Otherwise
// it runs the work through a TurnRecorder and saves what passed. A file named "prepared" is a case
// of its own: the driver's prepared query is run and the work passed in is not called.
Conversation recordedConversation(const ReplayedDriver& driver, const std::filesystem::path& file, int serverPort,
                                  const std::function<void(const OdbcConnection&)>& work, const std::string& options) {
    Conversation conversation;
    if (loadConversation(file, conversation)) {
        return conversation;
    }
    std::fprintf(stderr, "bench: recording the server's replies for %s %s\n", driver.name.c_str(),
                 file.filename().c_str());
    TurnRecorder recorder(serverPort);
    {
        // The driver connects to the recorder's port, not the server's. The scope must close this
        // connection before finish is called, since finish waits for the client to go.
        const OdbcConnection connection(driver.connectionString(recorder.port()) + options);
        if (file.filename() == "prepared") {
            // The third time stands for every later one: the statement is prepared and its cursor known.
            ExchangeRange range;
            runPrepared(connection, driver.preparedQuery, 4, [&](std::size_t time) {
                if (time == 2) {
                    // The number of turns begun is also the index of the next one. If 7 have begun
                    // when the third time starts and 9 when the fourth does, the round is
                    // exchanges 7 and 8; the fourth is run to mark that end.
                    range.first = recorder.turnsBegun();
                } else if (time == 3) {
                    range.end = recorder.turnsBegun();
                }
            });
            // Written before the recording itself, whose presence alone makes the next run skip
            // recording. A run that stops between the two therefore leaves no recording without
            // its round.
            std::ofstream(roundFile(file)) << range.first << ' ' << range.end << '\n';
        } else {
            work(connection);
        }
    }
    conversation = recorder.finish();
    saveConversation(file, conversation);
    return conversation;
}

// For callers that cannot do without the recording: unlike recordedConversation, this never makes
// one.
Conversation loadRecorded(const std::filesystem::path& file) {
    Conversation conversation;
    if (!loadConversation(file, conversation)) {
        die("no recording " + file.string());
    }
    return conversation;
}

// Looks only for the files and does not open them, so damage shows up when they are loaded. An
// empty list of names gives true.
bool allRecorded(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!std::filesystem::exists(folder / name)) {
            return false;
        }
    }
    return true;
}

// Needs the recordings "rowsets" and "values" in the folder and appends five lines. The value
// returned is the median processor time of a rowsets fetch in milliseconds, the form in which
// measureLoad takes its yardstick.
double measureReplayedRows(const ReplayedDriver& driver, const std::filesystem::path& folder,
                           const std::vector<std::pair<const Conversation*, PeerRun>>& peers, std::vector<Line>& lines,
                           BareResult* bareRead) {
    const Conversation rowsets = loadRecorded(folder / "rowsets");
    const Conversation byValue = loadRecorded(folder / "values");
    auto buffers = std::make_unique<RowBuffers>();
    const ConversationServer server(rowsets, driver.framing, driver.adapter);
    const std::string reach = driver.connectionString(server.port());
    const std::size_t first = findExchange(rowsets, driver.rowsQueryOnWire);
    std::unique_ptr<RowDecoder> decoder = driver.decoder();
    // This first replay is not timed. It finds how many exchanges the result takes, which sets the
    // range for the socket drain below.
    const ExchangeRange range{first, first + replayRows(server.port(), rowsets, first, decoder.get(), buffers.get())};
    // Called for its reset alone: the totals of the untimed replay must not be added to those of
    // the first measured run.
    decoder->finish(*buffers);
    std::size_t replyBytes = 0;
    for (std::size_t index = range.first; index < range.end; ++index) {
        replyBytes += rowsets[index].reply.size();
    }
    std::fprintf(stderr, "bench: %s: %zu rows, %.1f MB in %zu replies\n", driver.name.c_str(), expectedRows,
                 replyBytes / 1e6, range.end - range.first);

    // Moves the same requests and replies as the decoder's runs but decodes nothing, which shows
    // how much of the other times is the transport.
    const double drain =
        medianOf([&] { return millisecondsOf([&] { drainExchanges(server.port(), rowsets, range); }); });
    // The bare decoder and the driver's rowsets in turn, so that the ratio compares runs of the same moments.
    BareResult bare;
    FetchResult bound;
    // The driver's run is given first, so times.first is the driver's and times.second the bare
    // decoder's.
    const PairedMedians times = medianOfPairs(
        [&] {
            // Opened ahead of the clock, so that logging in is not part of the time.
            const OdbcConnection connection(reach);
            clear(*buffers);
            return millisecondsOf([&] { bound = fetchRowsets(connection, driver.rowsQuery, *buffers); });
        },
        [&] {
            clear(*buffers);
            return millisecondsOf([&] {
                replayRows(server.port(), rowsets, first, decoder.get(), buffers.get());
                // Inside the clock, because the last batch of rows is digested only here.
                bare = decoder->finish(*buffers);
            });
        });
    // The yardstick is checked first: if both readers had stopped early at the same row,
    // requireAgreement alone would let them pass.
    if (bare.rows != expectedRows) {
        die("the bare decoder read " + std::to_string(bare.rows) + " rows");
    }
    requireAgreement("rowsets", bound, bare);
    // Null when the caller does not want it. measureReplayedValues needs such a result for its own
    // comparison.
    if (bareRead != nullptr) {
        *bareRead = bare;
    }
    lines.push_back({"drain the socket", format("%.0f ms", drain), "", "", ""});
    lines.push_back({"bare decoder for this row shape", format("%.0f ms", times.second), "", "", ""});
    // Taken from the driver's last run; 2500 allocations over 1000000 rows would show as 0.0025 a
    // row.
    const double perRow = static_cast<double>(bound.allocations) / static_cast<double>(bound.rows);
    lines.push_back({"bound columns, rowsets of 1000",
                     format("%.0f ms, ", times.first) + format("%.4f allocations a row", perRow),
                     format("bare decoder %.0f ms", times.second), format("<= %gx", rowsetsOverBare),
                     verdict(times.ratio <= rowsetsOverBare) + format(" (%.2fx)", times.ratio)});

    lines.push_back(valuesLine(driver, "SQLFetch and SQLGetData for each value", byValue, bare, peers, *buffers));
    // Depends on the order of the two lines just added: the rowsets line is next to last and the
    // values line is last. A line pushed between them would receive the wrong counts.
    countRowLines(driver, "values", lines[lines.size() - 2], lines.back());

    // The result of each connection is checked against the bare decoder's, so a fault that shows
    // only with several threads ends the run.
    const auto driverReader = [&](std::size_t threads) {
        return rowsetsOnThreads(
            reach, driver.rowsQuery, threads,
            [&](const FetchResult& result) { requireAgreement("connections on threads", result, bare); },
            [&] { return server.served(); });
    };
    // The same for the bare decoder tells what the machine itself allows: the server's threads share its processors.
    const auto bareReader = [&](std::size_t threads) {
        // A decoder keeps its slot and totals between calls, so each thread needs one of its own,
        // with its own buffers. They are made here, before runOnThreads is entered.
        std::vector<std::unique_ptr<RowBuffers>> bufferSets;
        std::vector<std::unique_ptr<RowDecoder>> decoders;
        for (std::size_t thread = 0; thread < threads; ++thread) {
            bufferSets.push_back(std::make_unique<RowBuffers>());
            decoders.push_back(driver.decoder());
        }
        return runOnThreads(
            threads,
            [&](std::size_t thread) {
                replayRows(server.port(), rowsets, first, decoders[thread].get(), bufferSets[thread].get());
                requireSameRows(decoders[thread]->finish(*bufferSets[thread]), bare);
            },
            [&] { return server.served(); });
    };
    lines.push_back(threadsLine(driver.name, "bare decoders", driverReader, bareReader, threadCount, expectedRows));
    return medianOf([&] {
        const OdbcConnection connection(reach);
        // Read after connecting, so the processor time spent on logging in stays out of the
        // difference.
        const double start = processorMilliseconds();
        fetchRowsets(connection, driver.rowsQuery, *buffers);
        return processorMilliseconds() - start;
    });
}

// The bare result comes from the caller, as this recording is read only by value here. It must
// have been taken over the same rows, or valuesLine ends the program.
void measureReplayedValues(const ReplayedDriver& driver, const std::filesystem::path& folder,
                           const std::string& recording, const std::string& work, const BareResult& bare,
                           const std::vector<std::pair<const Conversation*, PeerRun>>& peers,
                           std::vector<Line>& lines) {
    const Conversation byValue = loadRecorded(folder / recording);
    auto buffers = std::make_unique<RowBuffers>();
    lines.push_back(valuesLine(driver, work, byValue, bare, peers, *buffers));
    lines.back().instructions = valuesInstructions(driver, recording);
}

// Makes one pass of the given kind and reports no time. "prepared" and "exchange" use the prepared
// recording, "bare" and "rowsets" the rowsets one, and a kind beginning with "values" the
// recording of that same name.
void profileReplayedFetch(const ReplayedDriver& driver, const std::filesystem::path& folder, std::string_view kind,
                          bool counted) {
    countingRows = counted;
    if (kind == "prepared" || kind == "exchange") {
        const std::filesystem::path recording = folder / "prepared";
        const Conversation prepared = loadRecorded(recording);
        const ExchangeRange range = preparedRound(recording, prepared);
        const ConversationServer server(prepared, driver.framing, driver.adapter);
        // Both kinds go through preparedRounds rounds, so that their counts can be set against
        // each other.
        if (kind == "exchange") {
            exchangeRounds(server.port(), prepared, range, preparedRounds);
        } else {
            const OdbcConnection connection(driver.connectionString(server.port()));
            runPrepared(connection, driver.preparedQuery, preparedRounds);
        }
        return;
    }
    // The prefix lets further recordings by value be profiled without a change here: "values"
    // followed by any ending opens the file of that full name.
    const bool byValue = kind.starts_with("values");
    const Conversation conversation = loadRecorded(folder / (byValue ? std::string(kind) : std::string("rowsets")));
    const ConversationServer server(conversation, driver.framing, driver.adapter);
    auto buffers = std::make_unique<RowBuffers>();
    if (kind == "bare") {
        const std::unique_ptr<RowDecoder> decoder = driver.decoder();
        replayRows(server.port(), conversation, findExchange(conversation, driver.rowsQueryOnWire), decoder.get(),
                   buffers.get());
        std::fprintf(stderr, "bench: %s: %zu rows\n", driver.name.c_str(), decoder->finish(*buffers).rows);
        return;
    }
    // An unknown kind gets this far because anything not by value loads the rowsets recording
    // first.
    if (!byValue && kind != "rowsets") {
        die("no profile of " + std::string(kind));
    }
    const OdbcConnection connection(driver.connectionString(server.port()));
    const FetchResult result = byValue ? fetchByValue(connection, driver.rowsQuery, *buffers)
                                       : fetchRowsets(connection, driver.rowsQuery, *buffers);
    std::fprintf(stderr, "bench: %s: %zu rows\n", driver.name.c_str(), result.rows);
}

void measureReplayedPrepared(const ReplayedDriver& driver, const std::filesystem::path& folder,
                             std::vector<Line>& lines) {
    const std::filesystem::path recording = folder / "prepared";
    const Conversation prepared = loadRecorded(recording);
    const ExchangeRange range = preparedRound(recording, prepared);
    const ConversationServer server(prepared, driver.framing, driver.adapter);
    const std::string reach = driver.connectionString(server.port());
    // Each run has a new connection, opened before the clock. All of runPrepared is timed, so
    // whatever it does once for the statement is spread over the rounds.
    const double preparedTime = medianOf([&] {
        const OdbcConnection connection(reach);
        return millisecondsOf([&] { runPrepared(connection, driver.preparedQuery, preparedRounds); });
    });
    const double exchanges = medianOf(
        [&] { return millisecondsOf([&] { exchangeRounds(server.port(), prepared, range, preparedRounds); }); });
    // Milliseconds for all rounds become microseconds for one: 50 ms over 1000 rounds is 50 us
    // each.
    const double each = preparedTime * 1000 / preparedRounds;
    const double bareEach = exchanges * 1000 / preparedRounds;
    // The driver may take up to twice the bare exchange: 30 us against 20 us passes as 1.50x. The
    // round trips shown are those of a single round.
    lines.push_back(
        {"a prepared one-row query, again and again", format("%.1f us each", each),
         format("bare exchange %.1f us", bareEach) +
             format(" (%.0f round trips)", static_cast<double>(range.end - range.first)),
         "<= 2x", verdict(each <= 2 * bareEach) + format(" (%.2fx)", each / bareEach),
         instructionsBeside(countInstructions({"prepared", "counted"}), countInstructions({"exchange", "counted"}),
                            countedRounds, "an execution", "bare exchange")});
}

// Writes one row a line, numbered from 1. The fields are neither quoted nor escaped, so no value
// may hold a comma or a line break.
void writeLoadFile(const std::filesystem::path& file, std::size_t rows) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    char real[32];
    for (std::size_t n = 1; n <= rows; ++n) {
        const BenchRow row(n);
        // Seventeen significant digits are enough for any double to be read back as the same
        // value.
        std::snprintf(real, sizeof real, "%.17g", row.real);
        std::string national = row.narrow;
        // The last column is the narrow text with each x turned into y, so wherever that text has
        // an x the two columns differ and a mix-up would show.
        std::replace(national.begin(), national.end(), 'x', 'y');
        out << row.integer << ',' << row.bigInteger << ',' << real << ',' << row.decimal << ',' << row.timestamp << ','
            << row.narrow << ',' << national << '\n';
    }
}

void measureLongValue(const ReplayedDriver& driver, const LiveWork& work, std::vector<Line>& lines) {
    std::vector<double> in;
    std::vector<double> out;
    std::size_t received = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        int port = 0;
        // The call sets port, so it must come before the connection string is built. The
        // connection, declared later, is destroyed first, while the server is still held.
        const std::shared_ptr<void> server = work.server(port);
        const OdbcConnection connection(driver.connectionString(port));
        in.push_back(
            peakGrowthMebibytes([&] { sendLongValue(connection, work.insertLongValue, work.longValueBytes); }));
        // Measured apart from the sending, so each direction has its own growth. received keeps
        // the size from the last round only.
        out.push_back(peakGrowthMebibytes([&] { received = receiveLongValue(connection, work.selectLongValue); }));
    }
    // A wrong size does not end the program: it is printed here and fails the verdict of the
    // outgoing line below.
    if (received != work.longValueBytes) {
        std::fprintf(stderr, "bench: %s: SQLGetData gave %zu bytes of the long value\n", driver.name.c_str(), received);
    }
    const double inGrowth = median(in);
    const double outGrowth = median(out);
    const std::string size = format("%.0f MiB", static_cast<double>(work.longValueBytes) / (1024.0 * 1024.0));
    // The bound tells streaming from buffering only for a value above 32 MiB: one of 64 MiB held
    // whole would make the peak grow by about 64.
    lines.push_back({"one value of " + size + " in through SQLPutData", format("peak grows %.2f MiB", inGrowth),
                     "the live server", "< 32 MiB", verdict(inGrowth < 32)});
    lines.push_back({"one value of " + size + " out through SQLGetData", format("peak grows %.2f MiB", outGrowth),
                     "the live server", "< 32 MiB", verdict(outGrowth < 32 && received == work.longValueBytes)});
}

void measureLoad(const ReplayedDriver& driver, const LiveWork& work, double fetchProcessorMilliseconds,
                 std::vector<Line>& lines) {
    // A file already there is used as it stands, so it must hold work.loadRows rows, the number by
    // which the time is divided below.
    if (!std::filesystem::exists(work.loadFile)) {
        writeLoadFile(work.loadFile, work.loadRows);
    }
    const double load = medianOf([&] {
        int port = 0;
        const std::shared_ptr<void> server = work.server(port);
        const OdbcConnection connection(driver.connectionString(port));
        // Started once the server is up and the connection is open, so that the difference covers
        // the load alone.
        const double start = processorMilliseconds();
        loadTableFromFile(work.driverFile, connection, work.loadTable, work.loadFile, work.loadLog);
        return processorMilliseconds() - start;
    });
    // The load and the fetch may differ in their number of rows, so they are compared by the row:
    // 500 ms over 100000 rows is 5 us, which against a fetch of 1 us shows as 5.00x. No bound is
    // set, so the line gives this ratio in place of a verdict.
    const double loadPerRow = load / static_cast<double>(work.loadRows);
    const double fetchPerRow = fetchProcessorMilliseconds / static_cast<double>(expectedRows);
    lines.push_back(
        {format("LoadTableFromFile of %.0f rows, client's processor time", static_cast<double>(work.loadRows)),
         format("%.0f ms", load) + format(" (%.2f us a row)", loadPerRow * 1000),
         format("rowset fetch %.2f us a row", fetchPerRow * 1000), "",
         format("%.2fx the fetch", loadPerRow / fetchPerRow)});
}

} // namespace vantorel::bench
