#include "tests/harness/sql_server.h"

#include "tests/harness/sandbox.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

std::string toHex(std::string_view bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        text += hexDigits[byte / hexDigits.size()];
        text += hexDigits[byte % hexDigits.size()];
    }
    return text;
}

std::string fromHex(std::string_view text) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        bytes += static_cast<char>(hexDigits.find(text[at]) * hexDigits.size() + hexDigits.find(text[at + 1]));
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

std::vector<std::string> commandLine(const SqlServerSettings& settings) {
    std::vector<std::string> words{python(), "-m", "sqlserver"};
    for (const auto& [name, value] : settings) {
        words.push_back(name + '=' + value);
    }
    return words;
}

std::vector<std::string> environment(std::vector<std::string> variables) {
    variables.push_back("PYTHONPATH=" + (sourceDirectory() / "tests/servers").string());
    // Compiling the modules would take longer than most tests do.
    variables.push_back("PYTHONPYCACHEPREFIX=" + (buildDirectory() / "pycache").string());
    variables.push_back("PYTHONDONTWRITEBYTECODE=");
    return variables;
}

} // namespace

SqlServer::SqlServer(const SqlServerSettings& settings, const std::vector<std::string>& variables)
    : process_(commandLine(settings), environment(variables)) {
    const Fields address = readAnswer().at(0).fields;
    host_ = address.at("host");
    port_ = std::stoi(address.at("port"));
}

SqlServer::~SqlServer() {
    try {
        stop();
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

void SqlServer::configure(const SqlServerSettings& settings) {
    command("configure", settings);
}

void SqlServer::execute(std::string_view sql) {
    query(sql);
}

std::vector<std::string> SqlServer::query(std::string_view sql) {
    std::vector<std::string> rows;
    for (const Record& row : command("sql", {{"text", std::string(sql)}})) {
        rows.push_back(row.fields.at("text"));
    }
    return rows;
}

std::vector<ReceivedRequest> SqlServer::takeRequests() {
    std::vector<ReceivedRequest> requests;
    for (auto& [name, fields] : command("requests")) {
        if (name == "request") {
            requests.push_back(
                {std::stoi(fields["connection"]), fields["kind"], fields["text"], {}, {}, fields["payload"]});
        } else if (name == "fields") {
            requests.back().fields = fields;
        } else if (name == "call") {
            requests.back().calls.push_back({fields["procedure"], {}});
        } else {
            requests.back().calls.back().arguments.push_back(
                {fields["name"], fields["type"], fields["value"], fields["output"] == "1"});
        }
    }
    return requests;
}

void SqlServer::awaitRequest(std::string_view match) {
    command("await_request", {{"match", std::string(match)}});
}

std::vector<std::string> SqlServer::takeViolations() {
    std::vector<std::string> violations;
    for (const Record& violation : command("violations")) {
        violations.push_back(violation.fields.at("text"));
    }
    return violations;
}

void SqlServer::script(const ScriptedReply& reply) {
    Fields fields{{"match", reply.match},
                  {"times", std::to_string(reply.times)},
                  {"packet_cuts", joined(reply.packetCuts)},
                  {"packet_data", std::to_string(reply.packetData)},
                  {"write_cuts", joined(reply.writeCuts)},
                  {"delay", std::to_string(reply.delay.count())}};
    if (reply.tokens) {
        fields["tokens"] = *reply.tokens;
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
    if (reply.pauseAfterRows) {
        fields["pause_after_rows"] = std::to_string(*reply.pauseAfterRows);
    }
    command("script", fields);
}

void SqlServer::clearScripts() {
    command("clear_scripts");
}

void SqlServer::resume() {
    command("resume");
}

int SqlServer::openConnections() {
    return std::stoi(command("connections").at(0).fields.at("open"));
}

void SqlServer::awaitOpenConnections(int count) {
    command("await_connections", {{"count", std::to_string(count)}});
}

void SqlServer::dropConnections(std::optional<int> connection) {
    command("drop", {{"connection", std::to_string(connection.value_or(0))}});
}

void SqlServer::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    for (const std::string& violation : takeViolations()) {
        ADD_FAILURE() << "The stand-in server found fault with a request: " << violation;
    }
    process_.kill();
}

void SqlServer::startRecording() {
    command("record");
}

SqlServer::Dissection SqlServer::dissectRecording() {
    Dissection dissection;
    for (const auto& [name, fields] : command("dissect")) {
        (name == "fault" ? dissection.faults : dissection.messages).push_back(fields.at("text"));
    }
    return dissection;
}

void SqlServer::saveRecording(const std::string& file) {
    command("save_recording", {{"file", file}});
}

std::vector<SqlServer::Record> SqlServer::command(std::string_view name, const Fields& fields) {
    std::string line(name);
    for (const auto& [key, value] : fields) {
        line += ' ' + key + '=' + toHex(value);
    }
    process_.write(line + '\n');
    return readAnswer();
}

std::vector<SqlServer::Record> SqlServer::readAnswer() {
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
            throw std::runtime_error("stand-in server: " + record.fields["text"]);
        }
        records.push_back(std::move(record));
    }
}

} // namespace vantorel::test
