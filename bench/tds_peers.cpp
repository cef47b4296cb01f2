/*
 * Runs outside client programs against a server port and sets their times and value digests beside
 * the driver's in one table line. The two reading functions build a shell command for a client and
 * return its rounds as a TdsPeer; a client that cannot run comes back with no rounds and the
 * reason in `missing`, not as an error. valuesAgainstPeers takes such peers, dies if a compared
 * digest differs, and turns the times into ratios and a verdict. Empty rounds are thus the sign,
 * shared by both halves, that a peer was not measured.
 */
#include "bench/tds_peers.h"

#include "bench/socket_io.h"

#include <algorithm>
#include <optional>

namespace vantorel::bench {

namespace {

const std::filesystem::path tediousScript = VANTOREL_BENCH_TEDIOUS;
/// Built by scripts/bench against the system's Go sources of the client, offline.
const std::filesystem::path goProgram = VANTOREL_BENCH_GO_PEER;
const std::filesystem::path jtdsProgram = VANTOREL_BENCH_JTDS_PEER;
const std::filesystem::path jtdsJar = "/usr/share/java/jtds.jar";

/// Each peer's program is given the same arguments; what it says on failing goes into a log beside the query, which
/// the line of the table names.
struct PeerCall {
    std::string arguments;
    std::filesystem::path folder;

    // Each argument begins with a space, so that a program's command and these can be joined as
    // they are. Their order is port, rounds, rows, query file, which is not the order of the
    // parameters.
    PeerCall(int port, const std::filesystem::path& queryFile, std::size_t expectedRows, std::size_t measuredRounds)
        : arguments(" " + std::to_string(port) + " " + std::to_string(measuredRounds) + " " +
                    std::to_string(expectedRows) + " " + shellWord(queryFile)),
          folder(queryFile.parent_path()) {}

    std::filesystem::path log(const std::string& name) const { return folder / (name + ".log"); }

    TdsPeer run(std::string name, const std::string& program, const std::string& failure) const {
        // Worked out before `name` is moved into the peer: the braces below are evaluated left to
        // right, so the name may be gone by the time the command is put together.
        const std::filesystem::path into = log(name);
        TdsPeer peer{std::move(name), runPeerCommand(program + arguments + " 2> " + shellWord(into)), {}, 1, {}};
        if (peer.rounds.milliseconds.empty()) {
            peer.missing = failure + ": " + into.string();
        }
        return peer;
    }
};

} // namespace

std::vector<TdsPeer> readWithTdsPeers(int port, const std::filesystem::path& queryFile, std::size_t expectedRows,
                                      std::size_t measuredRounds) {
    const PeerCall call(port, queryFile, expectedRows, measuredRounds);
    std::vector<TdsPeer> peers;
    peers.push_back(call.run("tedious", "node " + shellWord(tediousScript), "node or tedious failed or is missing"));
    // Must directly follow the push of tedious, since back() is whichever peer was added last.
    peers.back().factor = 3;
    if (std::filesystem::exists(goProgram)) {
        peers.push_back(call.run("go-mssqldb", shellWord(goProgram), "its program failed"));
    } else {
        peers.push_back({"go-mssqldb", {}, "its program is not built; scripts/bench builds it", 1, {}});
    }
    return peers;
}

TdsPeer readWithJtds(int port, const std::filesystem::path& queryFile, std::size_t expectedRows,
                     std::size_t measuredRounds) {
    if (!std::filesystem::exists(jtdsJar)) {
        return {"jTDS", {}, jtdsJar.string() + " is missing", 1, {}};
    }
    const PeerCall call(port, queryFile, expectedRows, measuredRounds);
    return call.run("jTDS", "java -cp " + shellWord(jtdsJar) + " " + shellWord(jtdsProgram), "java or jTDS failed");
}

Line valuesAgainstPeers(std::string work, double byValueMilliseconds, unsigned long long digest,
                        unsigned long long everyValueDigest, const std::vector<TdsPeer>& peers) {
    std::string against;
    std::string target = format(">= %gx as fast as every peer", leadOverPeers);
    bool met = true;
    std::size_t measured = 0;
    for (const TdsPeer& peer : peers) {
        for (const unsigned long long peerDigest : peer.rounds.digests) {
            if (peer.uncompared.empty() && peerDigest != digest) {
                die(peer.name + " read other values than the driver: digest " + std::to_string(peerDigest) +
                    " against " + std::to_string(digest));
            }
        }
        const std::optional<unsigned long long>& every = peer.rounds.everyValue;
        // An absent digest compares unequal to a number, so a peer that was measured but gave none
        // dies here too; one without rounds is let through.
        if (peer.uncompared.empty() && !peer.rounds.milliseconds.empty() && every != everyValueDigest) {
            die(peer.name + " read other values than the driver: digest of every value " +
                (every ? std::to_string(*every) : "not given") + " against " + std::to_string(everyValueDigest));
        }
        if (peer.factor > leadOverPeers) {
            target += format(", >= %gx ", peer.factor) + peer.name;
        }
        against += against.empty() ? "" : "; ";
        if (peer.rounds.milliseconds.empty()) {
            against += peer.name + ": not measured (" + peer.missing + ")";
            continue;
        }
        const double time = median(peer.rounds.milliseconds);
        against += peer.name + format(" %.0f ms", time) + format(" (%.2fx)", time / byValueMilliseconds);
        against += peer.uncompared.empty() ? ", same digest" : ", values not compared: " + peer.uncompared;
        // With a factor of 3 above the common lead and 100 ms for the driver, a peer must take at
        // least 300 ms: 290 ms turns `met` false, and no later peer can turn it back.
        met = met && std::max(leadOverPeers, peer.factor) * byValueMilliseconds <= time;
        ++measured;
    }
    // `met` is still true when no peer was measured, so the count keeps that case from reading as
    // a pass.
    std::string shown = measured == 0 ? "not shown" : verdict(met);
    if (measured != 0 && measured != peers.size()) {
        shown += " by those measured";
    }
    return {std::move(work), format("%.0f ms", byValueMilliseconds), against, target, shown};
}

} // namespace vantorel::bench
