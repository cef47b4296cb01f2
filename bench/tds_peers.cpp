#include "bench/tds_peers.h"

#include "bench/socket_io.h"

#include <cstdio>
#include <sstream>

namespace vantorel::bench {

namespace {

const std::filesystem::path tediousScript = VANTOREL_BENCH_TEDIOUS;
/// Built by scripts/bench against the system's Go sources of the client, offline.
const std::filesystem::path goProgram = VANTOREL_BENCH_GO_PEER;
const std::filesystem::path jtdsProgram = VANTOREL_BENCH_JTDS_PEER;
const std::filesystem::path jtdsJar = "/usr/share/java/jtds.jar";

std::string quoted(const std::filesystem::path& path) {
    // The paths are the build's own; one with a quote in it would not be passed on whole.
    if (path.string().find('\'') != std::string::npos) {
        die("a path of the benchmark holds a quote: " + path.string());
    }
    return "'" + path.string() + "'";
}

TdsPeer runPeer(std::string name, const std::string& command, std::string missing) {
    TdsPeer peer{std::move(name), runPeerCommand(command), {}, 1, {}};
    if (peer.rounds.milliseconds.empty()) {
        peer.missing = std::move(missing);
    }
    return peer;
}

} // namespace

PeerRounds runPeerCommand(const std::string& command) {
    PeerRounds printed;
    FILE* peer = ::popen(command.c_str(), "r");
    if (!peer) {
        return printed;
    }
    char line[256];
    while (std::fgets(line, sizeof line, peer)) {
        std::istringstream words(line);
        double milliseconds = 0;
        unsigned long long digest = 0;
        if (words >> milliseconds >> digest) {
            printed.milliseconds.push_back(milliseconds);
            printed.digests.push_back(digest);
        }
    }
    if (::pclose(peer) != 0) {
        printed = {};
    }
    return printed;
}

std::vector<TdsPeer> readWithTdsPeers(int port, const std::filesystem::path& queryFile, std::size_t expectedRows,
                                      std::size_t measuredRounds) {
    const std::string arguments = " " + std::to_string(port) + " " + std::to_string(measuredRounds) + " " +
                                  std::to_string(expectedRows) + " " + quoted(queryFile);
    // What a peer says on failing goes beside the query, where the line of the table names it.
    const auto log = [&](const std::string& name) { return queryFile.parent_path() / (name + ".log"); };
    const auto into = [&](const std::string& name) { return " 2> " + quoted(log(name)); };
    std::vector<TdsPeer> peers;
    peers.push_back(runPeer("tedious", "node " + quoted(tediousScript) + arguments + into("tedious"),
                            "node or tedious failed or is missing: " + log("tedious").string()));
    peers.back().factor = 3;
    peers.back().uncompared = "its Date holds a timestamp to the millisecond";
    if (std::filesystem::exists(goProgram)) {
        peers.push_back(runPeer("go-mssqldb", quoted(goProgram) + arguments + into("go-mssqldb"),
                                "its program failed: " + log("go-mssqldb").string()));
    } else {
        peers.push_back({"go-mssqldb", {}, "its program is not built; scripts/bench builds it", 1, {}});
    }
    if (std::filesystem::exists(jtdsJar)) {
        // It speaks TDS 7.1 at most, where a datetime2 has no type of its own, and so fails on this reply.
        peers.push_back(
            runPeer("jTDS", "java -cp " + quoted(jtdsJar) + " " + quoted(jtdsProgram) + arguments + into("jTDS"),
                    "it speaks TDS 7.1 at most and cannot read this TDS 7.4 reply: " + log("jTDS").string()));
    } else {
        peers.push_back({"jTDS", {}, jtdsJar.string() + " is missing", 1, {}});
    }
    return peers;
}

Line valuesAgainstPeers(double byValueMilliseconds, unsigned long long digest, const std::vector<TdsPeer>& peers) {
    std::string against;
    bool met = true;
    std::size_t measured = 0;
    for (const TdsPeer& peer : peers) {
        for (const unsigned long long peerDigest : peer.rounds.digests) {
            if (peer.uncompared.empty() && peerDigest != digest) {
                die(peer.name + " read other values than the driver: digest " + std::to_string(peerDigest) +
                    " against " + std::to_string(digest));
            }
        }
        against += against.empty() ? "" : "; ";
        if (peer.rounds.milliseconds.empty()) {
            against += peer.name + ": not measured (" + peer.missing + ")";
            continue;
        }
        const double time = median(peer.rounds.milliseconds);
        against += peer.name + format(" %.0f ms", time) + format(" (%.2fx)", time / byValueMilliseconds);
        if (!peer.uncompared.empty()) {
            against += ", values not compared: " + peer.uncompared;
        }
        met = met && byValueMilliseconds < time && peer.factor * byValueMilliseconds <= time;
        ++measured;
    }
    std::string shown = measured == 0 ? "not shown" : verdict(met);
    if (measured != 0 && measured != peers.size()) {
        shown += " by those measured";
    }
    return {"SQLFetch and SQLGetData for each value", format("%.0f ms", byValueMilliseconds), against,
            "faster than every peer, >= 3x tedious", shown};
}

} // namespace vantorel::bench
