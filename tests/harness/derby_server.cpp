#include "tests/harness/derby_server.h"

#include "tests/harness/hex.h"
#include "tests/harness/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

using Fields = std::map<std::string, std::string>;

std::string toHex(std::string_view text) {
    return hexFromBytes(std::as_bytes(std::span(text.data(), text.size())));
}

std::string fromHex(std::string_view digits) {
    const std::vector<std::byte> bytes = bytesFromHex(digits);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string joined(const std::vector<std::size_t>& numbers) {
    std::string text;
    for (const std::size_t number : numbers) {
        text += std::to_string(number) + ' ';
    }
    return text;
}

std::vector<std::string> environment(std::vector<std::string> variables) {
    variables.push_back("PYTHONPATH=" + (sourceDirectory() / "tests/servers").string());
    variables.push_back("PYTHONPYCACHEPREFIX=" + (buildDirectory() / "pycache").string());
    variables.push_back("PYTHONDONTWRITEBYTECODE=");
    return variables;
}

std::vector<std::string> serverCommand(const DrdaServerSettings& settings) {
    std::vector<std::string> words{python(), "-m", "drda"};
    for (const auto& [name, value] : settings) {
        words.push_back(name + '=' + value);
    }
    return words;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

} // namespace

ControlledPeer::ControlledPeer(const std::vector<std::string>& command, const std::vector<std::string>& variables,
                               std::string name)
    : process_(command, environment(variables)), name_(std::move(name)) {}

std::vector<ControlledPeer::Record> ControlledPeer::readAnswer() {
    std::vector<Record> records;
    for (;;) {
        std::istringstream words(process_.readLine(std::chrono::seconds(240)));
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
            throw std::runtime_error(name_ + ": " + record.fields["text"]);
        }
        records.push_back(std::move(record));
    }
}

std::vector<ControlledPeer::Record> ControlledPeer::command(std::string_view name, const Fields& fields) {
    std::string line(name);
    for (const auto& [key, value] : fields) {
        line += ' ' + key + '=' + toHex(value);
    }
    process_.write(line + '\n');
    return readAnswer();
}

DerbyServer::DerbyServer() : ControlledPeer({python(), "-m", "drda.derby"}, {}, "Derby") {
    const Fields address = readAnswer().at(0).fields;
    host_ = address.at("host");
    port_ = std::stoi(address.at("port"));
    derbyPort_ = std::stoi(address.at("derby"));
}

DerbyServer::~DerbyServer() {
    // Ending the input lets the module stop Derby by its pid; were it killed, Derby would die with it all the same.
    try {
        process_.finish(std::chrono::seconds(60));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

void DerbyServer::execute(std::string_view sql) {
    command("sql", {{"text", std::string(sql)}});
}

std::vector<std::string> DerbyServer::takeRewrites() {
    std::vector<std::string> rewrites;
    for (const Record& record : command("rewrites")) {
        rewrites.push_back(record.fields.at("text"));
    }
    return rewrites;
}

std::optional<std::string> DerbyServer::missing() {
    for (const char* jar : {"derby", "derbynet", "derbytools", "derbyclient"}) {
        if (!std::filesystem::exists(std::filesystem::path("/usr/share/java") / (std::string(jar) + ".jar"))) {
            return std::string("no ") + jar + ".jar: install libderby-java, derby-tools and libderbyclient-java";
        }
    }
    for (const std::string& directory : split(std::getenv("PATH") ? std::getenv("PATH") : "", ':')) {
        if (!directory.empty() && std::filesystem::exists(std::filesystem::path(directory) / "java")) {
            return std::nullopt;
        }
    }
    return "no Java runtime: install default-jre-headless";
}

ScriptedDrdaServer::ScriptedDrdaServer(const DrdaServerSettings& settings, const std::vector<std::string>& variables)
    : ControlledPeer(serverCommand(settings), variables, "scripted DRDA server") {
    const Fields address = readAnswer().at(0).fields;
    host_ = address.at("host");
    port_ = std::stoi(address.at("port"));
    interruptPort_ = std::stoi(address.at("interrupt"));
}

ScriptedDrdaServer::~ScriptedDrdaServer() {
    try {
        stop();
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

void ScriptedDrdaServer::configure(const DrdaServerSettings& settings) {
    command("configure", settings);
}

std::vector<DrdaReceivedRequest> ScriptedDrdaServer::takeRequests() {
    std::vector<DrdaReceivedRequest> requests;
    for (auto& [name, fields] : command("requests")) {
        if (name == "request") {
            requests.push_back({std::stoi(fields["connection"]),
                                std::stoi(fields["chain"]),
                                fields["command"],
                                fields["objects"],
                                split(fields["dss"], '|'),
                                {},
                                fields["payload"]});
        } else {
            requests.back().fields = fields;
        }
    }
    return requests;
}

void ScriptedDrdaServer::awaitRequest(std::string_view command) {
    this->command("await_request", {{"command", std::string(command)}});
}

std::vector<std::string> ScriptedDrdaServer::takeViolations() {
    std::vector<std::string> violations;
    for (const Record& violation : command("violations")) {
        violations.push_back(violation.fields.at("text"));
    }
    return violations;
}

void ScriptedDrdaServer::script(const DrdaScript& script) {
    Fields fields{{"match", script.match},
                  {"times", std::to_string(script.times)},
                  {"dss_type", std::to_string(script.dssType)},
                  {"cuts", joined(script.cuts)},
                  {"chunk", std::to_string(script.chunk)},
                  {"delay", std::to_string(script.delay.count())}};
    if (script.message) {
        fields["message"] = *script.message;
        fields.insert(script.messageFields.begin(), script.messageFields.end());
    }
    for (const auto& [key, value] : {std::pair{"objects", &script.objects}, std::pair{"append", &script.append},
                                     std::pair{"wire", &script.wire}}) {
        if (*value) {
            fields[key] = **value;
        }
    }
    if (script.secchkcd) {
        fields["secchkcd"] = std::to_string(*script.secchkcd);
    }
    if (script.sqlcode) {
        fields["sqlcode"] = std::to_string(*script.sqlcode);
        fields["sqlstate"] = script.sqlstate;
        fields["rows"] = std::to_string(script.rows);
        std::string tokens;
        for (const std::string& token : script.tokens) {
            tokens += (tokens.empty() ? "" : "|") + token;
        }
        fields["tokens"] = tokens;
    }
    if (script.dropAfter) {
        fields["drop_after"] = std::to_string(*script.dropAfter);
    }
    command("script", fields);
}

void ScriptedDrdaServer::clearScripts() {
    command("clear_scripts");
}

int ScriptedDrdaServer::openConnections() {
    return std::stoi(command("connections").at(0).fields.at("open"));
}

void ScriptedDrdaServer::dropConnections() {
    command("drop");
}

void ScriptedDrdaServer::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    for (const std::string& violation : takeViolations()) {
        ADD_FAILURE() << "The scripted DRDA server found fault with a request: " << violation;
    }
    process_.kill();
}

void ScriptedDrdaServer::startRecording() {
    command("record");
}

ScriptedDrdaServer::Dissection ScriptedDrdaServer::dissectRecording() {
    Dissection dissection;
    for (const auto& [name, fields] : command("dissect")) {
        (name == "fault" ? dissection.faults : dissection.messages).push_back(fields.at("text"));
    }
    return dissection;
}

void ScriptedDrdaServer::saveRecording(const std::string& file) {
    command("save_recording", {{"file", file}});
}

std::vector<ScriptedDrdaServer::Exchange> ScriptedDrdaServer::readCapture(const std::string& file) {
    std::vector<Exchange> exchanges;
    for (const Record& record : command("capture", {{"file", file}})) {
        exchanges.push_back({record.fields.at("request"), record.fields.at("reply")});
    }
    return exchanges;
}

} // namespace vantorel::test
