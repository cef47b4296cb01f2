#include "tests/harness/oracle_server.h"

#include "tests/harness/hex.h"
#include "tests/harness/sandbox.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

std::string toHex(std::string_view bytes) {
    return hexFromBytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::string fromHex(std::string_view digits) {
    std::string bytes;
    for (const std::byte byte : bytesFromHex(digits)) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

std::string joined(const std::vector<std::size_t>& numbers) {
    std::string text;
    for (const std::size_t number : numbers) {
        text += std::to_string(number) + ' ';
    }
    return text;
}

std::vector<std::string> commandLine(const OracleServerSettings& settings) {
    std::vector<std::string> words{python(), "-m", "oracle"};
    for (const auto& [name, value] : settings) {
        words.push_back(name + '=' + value);
    }
    return words;
}

std::vector<std::string> environment(std::vector<std::string> variables) {
    variables.push_back("PYTHONPATH=" + (sourceDirectory() / "tests/servers").string());
    variables.push_back("PYTHONPYCACHEPREFIX=" + (buildDirectory() / "pycache").string());
    variables.push_back("PYTHONDONTWRITEBYTECODE=");
    return variables;
}

} // namespace

OracleServer::OracleServer(const OracleServerSettings& settings, const std::vector<std::string>& variables)
    : process_(commandLine(settings), environment(variables)) {
    const Fields address = readAnswer().at(0).fields;
    host_ = address.at("host");
    port_ = std::stoi(address.at("port"));
}

OracleServer::~OracleServer() {
    try {
        stop();
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

void OracleServer::configure(const OracleServerSettings& settings) {
    command("configure", settings);
}

std::vector<OracleRequest> OracleServer::takeRequests() {
    std::vector<OracleRequest> requests;
    for (auto& [name, fields] : command("requests")) {
        if (name == "request") {
            requests.push_back(
                {std::stoi(fields["connection"]), fields["kind"], fields["text"], {}, fields["payload"]});
        } else if (!requests.empty()) {
            requests.back().fields = fields;
        }
    }
    return requests;
}

void OracleServer::awaitRequest(std::string_view match) {
    command("await_request", {{"match", std::string(match)}});
}

std::vector<std::string> OracleServer::takeViolations() {
    std::vector<std::string> violations;
    for (const Record& violation : command("violations")) {
        violations.push_back(violation.fields.at("text"));
    }
    return violations;
}

void OracleServer::script(const OracleScriptedReply& reply) {
    Fields fields{{"match", reply.match},
                  {"times", std::to_string(reply.times)},
                  {"marker", std::to_string(reply.marker)},
                  {"packet_data", std::to_string(reply.packetData)},
                  {"write_cuts", joined(reply.writeCuts)},
                  {"delay", std::to_string(reply.delay.count())}};
    if (reply.payload) {
        fields["payload"] = *reply.payload;
    }
    if (reply.wire) {
        fields["wire"] = *reply.wire;
    }
    if (reply.pauseAfter) {
        fields["pause_after"] = std::to_string(*reply.pauseAfter);
    }
    if (reply.dropAfter) {
        fields["drop_after"] = std::to_string(*reply.dropAfter);
    }
    if (reply.flipBit) {
        fields["flip_bit"] = std::to_string(*reply.flipBit);
    }
    command("script", fields);
}

void OracleServer::clearScripts() {
    command("clear_scripts");
}

void OracleServer::resume() {
    command("resume");
}

int OracleServer::openConnections() {
    return std::stoi(command("connections").at(0).fields.at("open"));
}

void OracleServer::awaitOpenConnections(int count) {
    command("await_connections", {{"count", std::to_string(count)}});
}

void OracleServer::dropConnections(std::optional<int> connection) {
    command("drop", {{"connection", std::to_string(connection.value_or(0))}});
}

void OracleServer::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    for (const std::string& violation : takeViolations()) {
        ADD_FAILURE() << "The stand-in Oracle server found fault with a request: " << violation;
    }
    process_.kill();
}

void OracleServer::startRecording() {
    command("record");
}

OracleServer::Dissection OracleServer::dissectRecording() {
    Dissection dissection;
    for (const auto& [name, fields] : command("dissect")) {
        (name == "fault" ? dissection.faults : dissection.packets).push_back(fields.at("text"));
    }
    return dissection;
}

void OracleServer::saveRecording(const std::string& file) {
    command("save_recording", {{"file", file}});
}

std::vector<OracleServer::Record> OracleServer::command(std::string_view name, const Fields& fields) {
    std::string line(name);
    for (const auto& [key, value] : fields) {
        line += ' ' + key + '=' + toHex(value);
    }
    process_.write(line + '\n');
    return readAnswer();
}

std::vector<OracleServer::Record> OracleServer::readAnswer() {
    std::vector<Record> records;
    for (;;) {
        std::istringstream words(process_.readLine());
        Record record;
        words >> record.name;
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            record.fields[word.substr(0, equals)] = fromHex(std::string_view(word).substr(equals + 1));
        }
        if (record.name == "ok") {
            return records;
        }
        if (record.name == "error") {
            throw std::runtime_error("stand-in Oracle server: " + record.fields["text"]);
        }
        records.push_back(std::move(record));
    }
}

} // namespace vantorel::test
