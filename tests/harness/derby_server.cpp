/*
 * Turns calls into commands on a peer's control channel and the records of its answers back into
 * strings, lists and structs. DerbyServer reads its host and ports once from the announcement and
 * then passes SQL through as text. ScriptedDrdaServer flattens scripts and answers into named text
 * fields, with lists of strings joined by '|', and rebuilds the received requests from records.
 * Both are given the same patience.
 */
#include "tests/harness/derby_server.h"

#include "tests/harness/odbc.h"
#include "tests/harness/sandbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Derby's answers wait on a JVM, which can take minutes on a loaded machine; the scripted server is given as long.
constexpr std::chrono::seconds patience(240);

// Empty parts between separators stay, but a separator at the end adds none: "a||b|" gives "a", ""
// and "b". Empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// An empty list gives an empty text, so a script with an SQLCODE but no tokens still puts the
// field "tokens".
std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

} // namespace

// The members are set in the order of their declaration, so channel_ has to stay declared before
// the host and the ports, which read its announcement. A missing field makes at() throw, and a
// port that does not start with a number makes stoi throw.
DerbyServer::DerbyServer()
    : channel_("drda.derby", {}, {}, "Derby", patience), host_(channel_.announcement().at("host")),
      port_(channel_.announcedPort("port")), derbyPort_(channel_.announcedPort("derby")) {}

DerbyServer::~DerbyServer() {
    // Ending the input lets the module stop Derby by its pid; were it killed, Derby would die with it all the same.
    try {
        channel_.finish(std::chrono::seconds(60));
    } catch (const std::exception& error) {
        // An exception that left a destructor would end the whole test program, so a failed stop
        // is reported as a test failure instead.
        ADD_FAILURE() << error.what();
    }
}

void DerbyServer::execute(std::string_view sql) {
    channel_.command("sql", {{"text", std::string(sql)}});
}

// `rows` points to the list of the query being read and is null outside its rows. In "ID\n--\n1
// \n\n" the line "ID" is passed over because `rows` is null, "--" opens a list, "1 " is stored as
// "1" and the empty line closes the list, which gives {{"1"}}. The pointer is set anew whenever
// `queries` grows, so it never outlives a reallocation.
std::vector<std::vector<std::string>> DerbyServer::printedRows(const std::string& output) {
    std::vector<std::vector<std::string>> queries;
    std::vector<std::string>* rows = nullptr;
    std::size_t start = 0;
    while (start < output.size()) {
        // Without a final newline find gives npos, which min turns into the end of the text;
        // `start` then lies behind it and the loop ends.
        const std::size_t end = std::min(output.find('\n', start), output.size());
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // In a line of blanks alone nothing is found, npos + 1 wraps to 0 and the whole line is
        // erased, so it counts as empty below.
        line.erase(line.find_last_not_of(" \r") + 1);
        if (!line.empty() && line.find_first_not_of('-') == std::string::npos) {
            rows = &queries.emplace_back();
        } else if (line.empty()) {
            rows = nullptr;
        } else if (rows != nullptr) {
            rows->push_back(line);
        }
    }
    return queries;
}

std::string DerbyServer::query(std::string_view sql) {
    const std::vector<std::string> output =
        ControlChannel::texts(channel_.command("query", {{"text", std::string(sql)}}));
    // Only the first record's text is answered; an answer without records gives an empty string.
    return output.empty() ? std::string() : output.front();
}

std::vector<std::string> DerbyServer::takeRewrites() {
    return ControlChannel::texts(channel_.command("rewrites"));
}

// Stops at the first jar that is not there, so the reason names one jar even if several are
// absent. Java is looked for only once the jars are found.
std::optional<std::string> DerbyServer::missing() {
    for (const char* jar : {"derby", "derbynet", "derbytools", "derbyclient"}) {
        if (!std::filesystem::exists(std::filesystem::path("/usr/share/java") / (std::string(jar) + ".jar"))) {
            return std::string("no ") + jar + ".jar: install libderby-java, derby-tools and libderbyclient-java";
        }
    }
    // An unset PATH is read as empty, which yields no directories and so ends in the answer that
    // there is no Java.
    for (const std::string& directory : split(std::getenv("PATH") ? std::getenv("PATH") : "", ':')) {
        // An empty entry is passed over, as "java" would otherwise be looked up in the current
        // directory.
        if (!directory.empty() && std::filesystem::exists(std::filesystem::path(directory) / "java")) {
            return std::nullopt;
        }
    }
    return "no Java runtime: install default-jre-headless";
}

ScriptedDrdaServer::ScriptedDrdaServer(const DrdaServerSettings& settings, const std::vector<std::string>& variables)
    : StandInServer("drda", settings, variables, "scripted DRDA server", patience),
      interruptPort_(channel_.announcedPort("interrupt")) {}

std::vector<DrdaReceivedRequest> ScriptedDrdaServer::takeRequests() {
    std::vector<DrdaReceivedRequest> requests;
    // A "request" record opens an entry, and a record of another name brings the parsed fields of
    // the entry before it. The order therefore matters: back() needs a "request" to have come
    // first.
    for (auto& [name, fields] : channel_.command("requests")) {
        if (name == "request") {
            // An absent field reads as an empty string here, which the text members accept but
            // stoi rejects by throwing. The empty braces leave `fields` for the record that
            // follows.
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

std::string ScriptedDrdaServer::connectionString(std::string_view extra) const {
    return "Driver=" + libraryFile("drdawire") + ";IpAddress=" + host() + ";TcpPort=" + std::to_string(port()) +
           ";LogonID=" + user + ";Password=" + password + ";Database=" + database + ";ValidatePackage=0;" +
           std::string(extra);
}

void ScriptedDrdaServer::awaitRequest(std::string_view command) {
    channel_.command("await_request", {{"command", std::string(command)}});
}

// Optional members that are not set send no field, while plain ones such as "times" are sent even
// at their defaults.
void ScriptedDrdaServer::script(const DrdaScript& script) {
    CommandFields fields;
    fields.put("match", script.match).put("times", script.times).put("dss_type", script.dssType);
    // With cuts 3 and 7 and a delay of 250 ms, "cuts" is "3 7 " and "delay" is "250".
    fields.put("cuts", script.cuts).put("chunk", script.chunk).put("delay", script.delay);
    fields.put("objects", script.objects).put("append", script.append).put("wire", script.wire);
    fields.put("secchkcd", script.secchkcd).put("drop_after", script.dropAfter);
    fields.put("ignore_interrupt", script.ignoreInterrupt ? 1 : 0);
    // The message's parameters travel under their own names beside the script's fields, and only
    // together with a message.
    if (script.message) {
        fields.put("message", *script.message).add(script.messageFields);
    }
    // SQLSTATE, rows and tokens are sent only along with an SQLCODE; set without one, they have no
    // effect.
    if (script.sqlcode) {
        fields.put("sqlcode", *script.sqlcode).put("sqlstate", script.sqlstate).put("rows", script.rows);
        fields.put("tokens", joined(script.tokens, '|'));
    }
    channel_.command("script", fields.fields());
}

void ScriptedDrdaServer::answer(const DrdaAnswer& answer) {
    CommandFields fields;
    fields.put("sql", answer.sql).put("columns", answer.columns).put("parameters", answer.parameters);
    fields.put("rows", answer.rows).put("generate", answer.generate).put("sqlcode", answer.sqlcode);
    fields.put("sqlstate", answer.sqlstate).put("tokens", joined(answer.tokens, '|'));
    fields.put("sqlcode_at", answer.sqlcodeAt).put("affected", answer.affected).put("row_errors", answer.rowErrors);
    fields.put("extra_sqlca", answer.extraSqlca).put("block_size", answer.blockSize).put("close", answer.close);
    fields.put("extdta_form", answer.extdtaForm).put("malformed", answer.malformed);
    fields.put("sda_length", answer.sdaLength).put("outputs", answer.outputs);
    fields.put("runs_for", answer.runsFor).put("fetch_runs_for", answer.fetchRunsFor);
    fields.put("ignores_interrupt", answer.ignoresInterrupt ? 1 : 0).put("redescribe", answer.redescribe);
    fields.put("typdefnam", answer.typdefnam).put("result_sets", answer.resultSets);
    // Two hexadecimal digits and the final zero byte fill the array exactly. The mask keeps one
    // byte, so 0x80 gives "80" and -1 gives "FF".
    char indicator[3];
    std::snprintf(indicator, sizeof indicator, "%02X", static_cast<unsigned>(answer.nullIndicator) & 0xFFU);
    // The explicit std::string selects the overload; a bare char array would convert equally well
    // to an optional string, and the call would be ambiguous.
    fields.put("null_indicator", std::string(indicator));
    channel_.command("answer", fields.fields());
}

void ScriptedDrdaServer::declarePackages(const std::string& names, const std::string& collection, int sections,
                                         const std::string& token) {
    channel_.command(
        "declare_packages",
        {{"names", names}, {"collection", collection}, {"sections", std::to_string(sections)}, {"token", token}});
}

std::vector<ScriptedDrdaServer::Package> ScriptedDrdaServer::packages() {
    std::vector<Package> packages;
    for (ControlChannel::Record& record : channel_.command("packages")) {
        // A Package is the same map type as a record's fields, so the map is moved whole out of
        // the temporary answer.
        packages.push_back(std::move(record.fields));
    }
    return packages;
}

void ScriptedDrdaServer::declareCatalog(const std::string& json) {
    channel_.command("declare_catalog", {{"json", json}});
}

void ScriptedDrdaServer::clearAnswers() {
    channel_.command("clear_answers");
}

void ScriptedDrdaServer::dropConnections() {
    channel_.command("drop");
}

ScriptedDrdaServer::Dissection ScriptedDrdaServer::dissectRecording() {
    // The parts are moved by name below because structured bindings are not moved implicitly when
    // they are put into the result.
    auto [messages, faults] = dissect();
    return {std::move(messages), std::move(faults)};
}

std::vector<ScriptedDrdaServer::Exchange> ScriptedDrdaServer::readCapture(const std::string& file) {
    std::vector<Exchange> exchanges;
    for (const ControlChannel::Record& record : channel_.command("capture", {{"file", file}})) {
        // Both fields are required: at() throws when a record lacks one, where takeRequests would
        // go on with an empty string.
        exchanges.push_back({record.fields.at("request"), record.fields.at("reply")});
    }
    return exchanges;
}

} // namespace vantorel::test
