#include "tests/harness/stand_in_server.h"

#include <gtest/gtest.h>

namespace vantorel::test {

// The host and port are read from the channel's announcement, so channel_ has to stay declared
// ahead of them.
StandInServer::StandInServer(std::string_view module, const std::map<std::string, std::string>& settings,
                             const std::vector<std::string>& variables, const std::string& name,
                             std::chrono::seconds patience)
    : channel_(module, settings, variables, name, patience), host_(channel_.announcement().at("host")),
      port_(channel_.announcedPort("port")) {}

StandInServer::~StandInServer() {
    // An exception that left a destructor would end the test program, so it becomes a failure of
    // the test.
    try {
        stop();
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

void StandInServer::configure(const std::map<std::string, std::string>& settings) {
    channel_.command("configure", settings);
}

void StandInServer::awaitRequest(std::string_view match) {
    channel_.command("await_request", {{"match", std::string(match)}});
}

std::vector<std::string> StandInServer::takeViolations() {
    return ControlChannel::texts(channel_.command("violations"));
}

void StandInServer::clearScripts() {
    channel_.command("clear_scripts");
}

void StandInServer::resume() {
    channel_.command("resume");
}

int StandInServer::openConnections() {
    return std::stoi(channel_.command("connections").at(0).fields.at("open"));
}

void StandInServer::awaitOpenConnections(int count) {
    channel_.command("await_connections", {{"count", std::to_string(count)}});
}

void StandInServer::dropConnections(std::optional<int> connection) {
    // 0 stands for all connections, which is free for this because connections count from 1.
    channel_.command("drop", {{"connection", std::to_string(connection.value_or(0))}});
}

void StandInServer::stop() {
    if (!running_) {
        return;
    }
    // Cleared first, so that the destructor does not repeat the stop if the next command throws.
    // The violations must be fetched before the kill, while the server can still answer.
    running_ = false;
    for (const std::string& violation : takeViolations()) {
        ADD_FAILURE() << "The " << channel_.name() << " found fault with a request: " << violation;
    }
    channel_.kill();
}

void StandInServer::startRecording() {
    channel_.command("record");
}

void StandInServer::saveRecording(const std::string& file) {
    channel_.command("save_recording", {{"file", file}});
}

std::pair<std::vector<std::string>, std::vector<std::string>> StandInServer::dissect() {
    std::pair<std::vector<std::string>, std::vector<std::string>> summaries;
    for (const auto& [name, fields] : channel_.command("dissect")) {
        (name == "fault" ? summaries.second : summaries.first).push_back(fields.at("text"));
    }
    return summaries;
}

} // namespace vantorel::test
