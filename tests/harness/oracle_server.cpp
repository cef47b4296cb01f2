#include "tests/harness/oracle_server.h"

namespace vantorel::test {

OracleServer::OracleServer(const OracleServerSettings& settings, const std::vector<std::string>& variables)
    : StandInServer("oracle", settings, variables, "stand-in Oracle server") {}

std::vector<OracleRequest> OracleServer::takeRequests() {
    std::vector<OracleRequest> requests;
    for (auto& [name, fields] : channel_.command("requests")) {
        if (name == "request") {
            requests.push_back(
                {std::stoi(fields["connection"]), fields["kind"], fields["text"], {}, fields["payload"]});
        } else if (!requests.empty()) {
            requests.back().fields = fields;
        }
    }
    return requests;
}

void OracleServer::script(const OracleScriptedReply& reply) {
    CommandFields fields;
    fields.put("match", reply.match).put("times", reply.times).put("marker", reply.marker);
    fields.put("payload", reply.payload).put("wire", reply.wire).put("packet_data", reply.packetData);
    fields.put("write_cuts", reply.writeCuts).put("delay", reply.delay).put("flip_bit", reply.flipBit);
    fields.put("pause_after", reply.pauseAfter).put("drop_after", reply.dropAfter);
    channel_.command("script", fields.fields());
}

OracleServer::Dissection OracleServer::dissectRecording() {
    auto [packets, faults] = dissect();
    return {std::move(packets), std::move(faults)};
}

} // namespace vantorel::test
