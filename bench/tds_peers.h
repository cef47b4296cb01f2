#pragma once

#include "bench/bench_table.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::bench {

/// What a peer's program printed, a line of "milliseconds digest rows" for each measured round; empty when the
/// program could not be run or ended in failure.
struct PeerRounds {
    std::vector<double> milliseconds;
    std::vector<unsigned long long> digests;
};

/// Runs the command line of a peer and reads its rounds.
PeerRounds runPeerCommand(const std::string& command);

/// One of the independent clients that read the SQL Server rows beside the driver.
struct TdsPeer {
    std::string name;
    PeerRounds rounds;
    /// Why it was not measured, when it was not.
    std::string missing;
    /// How many times as fast as this peer the driver must be: more than once, and three times tedious.
    double factor = 1;
    /// Why its digest is not held against the driver's, when it reads the values to a lesser precision.
    std::string uncompared;
};

/// Reads the query's rows from the server at the port with each peer of tdswire (tedious, go-mssqldb and jTDS), each
/// once unmeasured and then `measuredRounds` times on one connection of its own.
std::vector<TdsPeer> readWithTdsPeers(int port, const std::filesystem::path& queryFile, std::size_t expectedRows,
                                      std::size_t measuredRounds);

/// The SQLGetData line of tdswire's table: faster than every peer, and at least three times as fast as tedious.
/// Dies when a peer whose digest is compared read other values than the driver, whose digest is given.
Line valuesAgainstPeers(double byValueMilliseconds, unsigned long long digest, const std::vector<TdsPeer>& peers);

} // namespace vantorel::bench
