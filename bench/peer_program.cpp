#include "bench/peer_program.h"

#include "bench/socket_io.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

namespace vantorel::bench {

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
        std::string every;
        if (std::string_view(line).starts_with("every ")) {
            if (words >> every >> digest) {
                printed.everyValue = digest;
            }
        } else if (words >> milliseconds >> digest) {
            printed.milliseconds.push_back(milliseconds);
            printed.digests.push_back(digest);
        }
    }
    if (::pclose(peer) != 0) {
        printed = {};
    }
    return printed;
}

std::string shellWord(const std::filesystem::path& path) {
    // The paths are the build's own and the benchmark's files; one with a quote in it would not be passed on whole.
    if (path.string().find('\'') != std::string::npos) {
        die("a path of the benchmark holds a quote: " + path.string());
    }
    return "'" + path.string() + "'";
}

} // namespace vantorel::bench
