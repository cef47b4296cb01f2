#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::bench {

/// What a peer's program printed, a line of "milliseconds digest ..." for each measured round, the digest being
/// rowDigest's, and after them a line of "every digest" for one more round, outside the measure, that took everyValue;
/// empty when the program could not be run or ended in failure.
struct PeerRounds {
    std::vector<double> milliseconds;
    std::vector<unsigned long long> digests;
    std::optional<unsigned long long> everyValue;
};

/// Runs the command line of a peer through the shell and reads its rounds.
PeerRounds runPeerCommand(const std::string& command);

/// The path as one word of a command line; dies on one that could not be passed on whole.
std::string shellWord(const std::filesystem::path& path);

} // namespace vantorel::bench
