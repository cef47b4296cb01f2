/*
 * Turns the SQL Server fixture's calls into commands on the control channel that it inherits, and
 * the replies back into structures. SQL runs through query, whose rows execute drops; script sends
 * a reply's whole description as one command.
 */
#include "tests/harness/sql_server.h"

namespace vantorel::test {

SqlServer::SqlServer(const SqlServerSettings& settings, const std::vector<std::string>& variables)
    : StandInServer("sqlserver", settings, variables, "stand-in server") {}

void SqlServer::execute(std::string_view sql) {
    query(sql);
}

std::vector<std::string> SqlServer::query(std::string_view sql) {
    return ControlChannel::texts(channel_.command("sql", {{"text", std::string(sql)}}));
}

std::vector<ReceivedRequest> SqlServer::takeRequests() {
    std::vector<ReceivedRequest> requests;
    // The reply is a flat list whose order carries the nesting: "fields" and "call" belong to the
    // latest "request", and an argument to the latest call. An entry ahead of its owner would make
    // back() act on an empty vector.
    for (auto& [name, fields] : channel_.command("requests")) {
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

void SqlServer::script(const ScriptedReply& reply) {
    CommandFields fields;
    fields.put("match", reply.match).put("times", reply.times).put("tokens", reply.tokens).put("wire", reply.wire);
    fields.put("packet_cuts", reply.packetCuts).put("packet_data", reply.packetData);
    fields.put("write_cuts", reply.writeCuts).put("delay", reply.delay);
    fields.put("pause_after", reply.pauseAfter).put("drop_after", reply.dropAfter);
    fields.put("pause_after_rows", reply.pauseAfterRows);
    channel_.command("script", fields.fields());
}

SqlServer::Dissection SqlServer::dissectRecording() {
    // The pair holds messages first and faults second; the names are moved because they would
    // otherwise be copied.
    auto [messages, faults] = dissect();
    return {std::move(messages), std::move(faults)};
}

} // namespace vantorel::test
