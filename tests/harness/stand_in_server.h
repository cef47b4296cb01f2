#pragma once

#include "tests/harness/control_channel.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::test {

/// What the scripted stand-in servers of tests/servers have in common: one of the test's own on a free loopback port,
/// the settings, the requests it found fault with, its scripts, its connections and its recording. Whatever goes wrong
/// is thrown. A malformed request fails the test at the end of the scope, unless `takeViolations` has claimed it. For
/// one thread at a time.
class StandInServer {
public:
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    const std::string& host() const { return host_; }
    int port() const { return port_; }

    /// Changes settings for the connections and requests to come.
    void configure(const std::map<std::string, std::string>& settings);

    /// Waits until the server has noted a request that `match` applies to, as a script's match does.
    void awaitRequest(std::string_view match);

    /// What was wrong with each malformed request since the last call.
    std::vector<std::string> takeViolations();

    /// Scripts are tried in the order in which they were given.
    void clearScripts();

    /// Lets paused replies go on, also one that has yet to reach its pause.
    void resume();

    int openConnections();
    void awaitOpenConnections(int count);

    /// Closes every connection, or the one with this number.
    void dropConnections(std::optional<int> connection = {});

    /// Ends the server at once, as a crash does. Only `host` and `port` remain usable.
    void stop();

    /// From now on keeps the bytes of all connections, as they are inside any encryption.
    void startRecording();

    /// Writes what was recorded as a pcap file in which the server has its protocol's usual port.
    void saveRecording(const std::string& file);

protected:
    /// `name` says which server in failures, such as "stand-in server".
    StandInServer(std::string_view module, const std::map<std::string, std::string>& settings,
                  const std::vector<std::string>& variables, const std::string& name,
                  std::chrono::seconds patience = std::chrono::seconds(120));
    ~StandInServer();

    /// The summary of each frame that Wireshark's dissector decoded from the recording, and one line for each frame
    /// that is malformed or draws a warning.
    std::pair<std::vector<std::string>, std::vector<std::string>> dissect();

    ControlChannel channel_;

private:
    std::string host_;
    int port_ = 0;
    bool running_ = true;
};

} // namespace vantorel::test
