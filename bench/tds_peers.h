#pragma once

#include "bench/bench_table.h"
#include "bench/peer_program.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::bench {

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

/// Reads the query's rows from the server at the port with the peers of tdswire that speak TDS 7.4 (tedious and
/// go-mssqldb), each once unmeasured and then `measuredRounds` times on one connection of its own.
std::vector<TdsPeer> readWithTdsPeers(int port, const std::filesystem::path& queryFile, std::size_t expectedRows,
                                      std::size_t measuredRounds);

/// The same with jTDS, which speaks TDS 7.1 at most and so reads a reply of that version.
TdsPeer readWithJtds(int port, const std::filesystem::path& queryFile, std::size_t expectedRows,
                     std::size_t measuredRounds);

/// A SQLGetData line of tdswire's table: `leadOverPeers` times as fast as every peer, and as many times as fast as a
/// peer's factor asks where that is more.
/// Dies when a peer whose digests are compared read other values than the driver, whose digests are given: that of
/// its measured runs (rowDigest) and that of every value (everyValue) of one more run.
Line valuesAgainstPeers(std::string work, double byValueMilliseconds, unsigned long long digest,
                        unsigned long long everyValueDigest, const std::vector<TdsPeer>& peers);

} // namespace vantorel::bench
