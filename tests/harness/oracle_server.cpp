#include "tests/harness/oracle_server.h"

#include <cstdio>

namespace vantorel::test {
namespace {

/// A JSON string of any bytes: the stand-in reads the file's texts as UTF-8.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below. As unsigned they are copied unchanged, which keeps UTF-8 sequences
        // whole.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string jsonValue(const std::optional<std::string>& value) {
    // An absent value becomes a bare null and an empty one "", so SQL NULL and empty text stay
    // apart.
    return value ? quoted(*value) : "null";
}

// The values "a" and none give ["a", null].
std::string jsonList(const std::vector<std::optional<std::string>>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i ? ", " : "") + jsonValue(values[i]);
    }
    return out + "]";
}

std::string jsonNames(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i ? ", " : "") + quoted(names[i]);
    }
    return out + "]";
}

/// `"columns": [...], "rows": [...]`, as answers and tables write them.
std::string columnsAndRows(const std::vector<OracleColumn>& columns,
                           const std::vector<std::vector<std::optional<std::string>>>& rows) {
    // Gives two members without the braces around them, so that the callers can add members of
    // their own to the same object.
    std::string out = "\"columns\": [";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const OracleColumn& column = columns[i];
        out += (i ? ", " : "") + std::string("{\"name\": ") + quoted(column.name);
        out += ", \"type\": " + std::to_string(column.type) + ", \"size\": " + std::to_string(column.size);
        out += ", \"precision\": " + std::to_string(column.precision);
        out += ", \"scale\": " + std::to_string(column.scale);
        out += std::string(", \"nullable\": ") + (column.nullable ? "true" : "false");
        out += ", \"form\": " + std::to_string(column.form) + "}";
    }
    out += "], \"rows\": [";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += (r ? ", " : "") + jsonList(rows[r]);
    }
    return out + "]";
}

std::string json(const OracleAnswer& answer) {
    // A ready JSON text replaces everything else: the other members of the answer are then
    // ignored, apart from sql, which is sent beside it.
    if (!answer.json.empty()) {
        return answer.json;
    }
    std::string out = "{" + columnsAndRows(answer.columns, answer.rows);
    out += ", \"rowCount\": " + std::to_string(answer.rowCount) + ", \"error\": " + std::to_string(answer.error);
    out += ", \"text\": " + jsonValue(answer.text) + ", \"repeat\": " + (answer.repeat ? "true" : "false");
    out += ", \"outputs\": {";
    bool first = true;
    for (const auto& [position, output] : answer.outputs) {
        // JSON allows only strings as keys, so the position is written in quotes: position 2 of
        // type 1 with the value "x" gives "2": {"type": 1, "value": "x"}.
        out += (first ? "" : ", ") + quoted(std::to_string(position)) + ": {\"type\": " + std::to_string(output.type);
        out += ", \"value\": " + jsonValue(output.value) + "}";
        first = false;
    }
    out += "}";
    // Empty lists and names are left out from here on, so the server sees no key at all instead of
    // an empty value. The row of the error, the durations and ignoresBreak are written in any
    // case.
    if (!answer.directions.empty()) {
        out += ", \"directions\": [";
        for (std::size_t i = 0; i < answer.directions.size(); ++i) {
            out += (i ? ", " : "") + std::to_string(answer.directions[i]);
        }
        out += "]";
    }
    out += ", \"errorRow\": " + std::to_string(answer.errorRow);
    // Only the bare count is sent, in the unit of the member's type; another duration type would
    // change what the server reads.
    out += ", \"runsFor\": " + std::to_string(answer.runsFor.count());
    out += ", \"fetchRunsFor\": " + std::to_string(answer.fetchRunsFor.count());
    out += std::string(", \"ignoresBreak\": ") + (answer.ignoresBreak ? "true" : "false");
    if (!answer.table.empty()) {
        out += ", \"table\": " + quoted(answer.table);
    }
    if (!answer.access.empty()) {
        out += ", \"access\": " + quoted(answer.access);
    }
    if (!answer.select.empty()) {
        out += ", \"select\": " + jsonNames(answer.select);
    }
    if (!answer.set.empty()) {
        out += ", \"set\": " + jsonNames(answer.set);
    }
    return out + "}";
}

} // namespace

OracleServer::OracleServer(const OracleServerSettings& settings, const std::vector<std::string>& variables)
    : StandInServer("oracle", settings, variables, "stand-in Oracle server") {}

std::vector<OracleRequest> OracleServer::takeRequests() {
    std::vector<OracleRequest> requests;
    // Entries depend on their order: a "request" starts a new element, and an entry of another
    // name holds the fields of the request before it. Such an entry ahead of the first request is
    // dropped.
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
    // Names of several words change their form on the way: packetData is sent as packet_data.
    fields.put("match", reply.match).put("times", reply.times).put("marker", reply.marker);
    fields.put("payload", reply.payload).put("wire", reply.wire).put("packet_data", reply.packetData);
    fields.put("write_cuts", reply.writeCuts).put("delay", reply.delay).put("flip_bit", reply.flipBit);
    fields.put("pause_after", reply.pauseAfter).put("drop_after", reply.dropAfter);
    fields.put("pause_again_after", reply.pauseAgainAfter).put("pause_again_for", reply.pauseAgainFor);
    channel_.command("script", fields.fields());
}

void OracleServer::answer(const OracleAnswer& answer) {
    CommandFields fields;
    // The statement travels as a field of its own, next to the JSON of its answer.
    fields.put("sql", answer.sql).put("answer", json(answer));
    channel_.command("answer", fields.fields());
}

void OracleServer::clearAnswers() {
    channel_.command("clear_answers");
}

OracleLob OracleServer::lob(int number) {
    CommandFields fields;
    fields.put("number", number);
    // The first "lob" entry decides. Without one the result is a default OracleLob, not an
    // exception, so a test has to look at the content to tell that nothing was found.
    for (auto& [name, got] : channel_.command("lob", fields.fields())) {
        if (name == "lob") {
            return {std::stoi(got["type"]), got["wide"] == "1", got["data"]};
        }
    }
    return {};
}

void OracleServer::defineTable(const OracleTable& table) {
    std::string entry = "{" + columnsAndRows(table.columns, table.rows);
    // The error number for rejected rows is sent only along with rows to reject. Row 2 with error
    // 1 adds "reject": [2], "rejectError": 1.
    if (!table.rejectRows.empty()) {
        entry += ", \"reject\": [";
        for (std::size_t i = 0; i < table.rejectRows.size(); ++i) {
            entry += (i ? ", " : "") + std::to_string(table.rejectRows[i]);
        }
        entry += "], \"rejectError\": " + std::to_string(table.rejectError);
    }
    // Zero stands for no error and is not sent.
    if (table.prepareError != 0) {
        entry += ", \"prepareError\": " + std::to_string(table.prepareError);
    }
    CommandFields fields;
    // The closing brace of the table's object is added only here, after the optional members.
    fields.put("name", table.name).put("table", entry + "}");
    channel_.command("table", fields.fields());
}

std::vector<OracleTableRow> OracleServer::tableRows(const std::string& name) {
    CommandFields fields;
    fields.put("name", name);
    std::vector<OracleTableRow> rows;
    for (auto& [kind, got] : channel_.command("table_rows", fields.fields())) {
        if (kind != "row") {
            continue;
        }
        OracleTableRow row{got["rowid"], {}};
        // The count fixes the width of the row first, because NULL values have no field of their
        // own and would otherwise go unnoticed.
        row.values.resize(std::stoul(got["count"]));
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            // Fields are named by position from 1. With a count of 3 and the fields "1" and "3",
            // the second value stays empty as NULL. The lookup uses find because the subscript
            // would create an empty text and lose that difference.
            if (const auto value = got.find(std::to_string(i + 1)); value != got.end()) {
                row.values[i] = value->second;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void OracleServer::updateTableRow(const std::string& name, std::size_t position,
                                  const std::vector<std::optional<std::string>>& values) {
    CommandFields fields;
    // The position is passed on as given, and absent values become null in the list.
    fields.put("name", name).put("row", position).put("values", jsonList(values));
    channel_.command("table_change", fields.fields());
}

void OracleServer::deleteTableRow(const std::string& name, std::size_t position) {
    CommandFields fields;
    // Shares its command with updateTableRow; the field "delete" in place of "values" makes it a
    // removal.
    fields.put("name", name).put("row", position).put("delete", 1);
    channel_.command("table_change", fields.fields());
}

void OracleServer::declareDictionary(const std::string& json) {
    CommandFields fields;
    // The JSON is sent as it stands; nothing here checks or completes it.
    fields.put("dictionary", json);
    channel_.command("dictionary", fields.fields());
}

std::vector<OracleProcedureCall> OracleServer::procedureCalls() {
    std::vector<OracleProcedureCall> calls;
    for (auto& [kind, got] : channel_.command("procedure_calls")) {
        if (kind != "call") {
            continue;
        }
        OracleProcedureCall call{got["owner"], got["procedure"], got["sql"], {}};
        // Arguments are spread over fields with a prefix: "argument.p_id" holds the value of p_id,
        // and "null.p_id" says that it was NULL. The 9 and 5 below are the lengths of the two
        // prefixes and have to change with them.
        for (const auto& [name, value] : got) {
            if (name.starts_with("argument.")) {
                call.arguments[name.substr(9)] = value;
            } else if (name.starts_with("null.")) {
                call.arguments[name.substr(5)] = std::nullopt;
            }
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

void OracleServer::scriptXa(const std::string& verb, const std::string& result, int times) {
    CommandFields fields;
    fields.put("verb", verb).put("result", result).put("times", times);
    channel_.command("xa_script", fields.fields());
}

void OracleServer::pendingXaBranches(const std::vector<OracleXid>& branches) {
    std::string list = "[";
    for (std::size_t i = 0; i < branches.size(); ++i) {
        // Each branch is a list of three, so format 1 with the parts "g" and "b" gives [[1, "g",
        // "b"]]. No branches give [], which is still sent.
        list += (i ? ", [" : "[") + std::to_string(branches[i].formatId) + ", " + quoted(branches[i].gtrid) + ", " +
                quoted(branches[i].bqual) + "]";
    }
    CommandFields fields;
    fields.put("branches", list + "]");
    channel_.command("xa_pending", fields.fields());
}

std::vector<OracleXaCall> OracleServer::xaCalls() {
    std::vector<OracleXaCall> calls;
    for (auto& [kind, got] : channel_.command("xa_calls")) {
        // Calls keep the order of the reply. The numbers arrive as text, and std::stol throws if
        // one is not a number.
        if (kind == "xa") {
            calls.push_back({got["verb"],
                             {std::stol(got["format"]), got["gtrid"], got["bqual"]},
                             std::stol(got["flags"]),
                             std::stol(got["result"])});
        }
    }
    return calls;
}

OracleTransactions OracleServer::transactions() {
    OracleTransactions found;
    // One reply mixes three kinds of entries: statements that were committed, statements still
    // pending, and the autocommit state of a session. Statements keep their order within each
    // list, while sessions are stored by connection number, where a later entry replaces an
    // earlier one.
    for (auto& [kind, got] : channel_.command("transactions")) {
        if (kind == "committed") {
            found.committed.push_back({std::stoi(got["connection"]), got["sql"]});
        } else if (kind == "pending") {
            found.pending.push_back({std::stoi(got["connection"]), got["sql"]});
        } else if (kind == "session") {
            found.autocommit[std::stoi(got["connection"])] = got["autocommit"] == "1";
        }
    }
    return found;
}

OracleServer::Dissection OracleServer::dissectRecording() {
    // Moves the two parts of the general result into this class's own type, without copying the
    // packets.
    auto [packets, faults] = dissect();
    return {std::move(packets), std::move(faults)};
}

} // namespace vantorel::test
