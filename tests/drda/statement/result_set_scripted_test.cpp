#include "drda/statement/execute_request.h"
#include "drda/statement/query_request.h"
#include "drda/types/sqlcode_map.h"
#include "framework/diag/error_codes.h"
#include "tests/drda/session/scripted_server.h"
#include "tests/drda/statement/parameter_statement.h"
#include "tests/drda/statement/result_set_support.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

namespace vantorel::test {
namespace {

/// The SQLAM level that the helpers lay SQLCAs out for.
std::uint16_t layoutLevel = 7;

/// An SQLCA group with the SQLCODE, SQLSTATE and tokens, at the helpers' SQLAM level.
std::string sqlca(std::int32_t sqlcode, std::string_view state = "00000", std::string_view tokens = "") {
    return sqlcaGroup({.sqlcode = sqlcode, .state = std::string(state), .tokens = std::string(tokens), .database = ""},
                      layoutLevel);
}

/// A row of (INTEGER, VARCHAR) with a null SQLCA.
std::string row(std::int32_t a, std::string_view b) {
    return "ff00"
           "00" +
           number(a) + "00" + word(static_cast<std::uint16_t>(b.size())) + ascii(b);
}

/// The row that ends the data: its SQLCA says +100 and no data group follows.
std::string endRow() {
    return sqlca(100, "02000") + "ff";
}

/// An SQLDARD at SQLAM 7 without SQLCA, for result columns of these SQL types, lengths and CCSIDs.
struct Described {
    std::uint16_t sqlType;
    std::uint32_t length;
    std::uint16_t ccsid = 0;
};
std::string sqldard(const std::vector<Described>& columns, bool chainedToNext = false) {
    // A null SQLCA; from SQLAM 7 a null SQLDHGRP.
    std::string hex = layoutLevel >= 7 ? "ffff" : "ff";
    hex += word(static_cast<std::uint16_t>(columns.size()));
    for (const Described& column : columns) {
        hex += word(0) + word(0) + number(0) + number(static_cast<std::int32_t>(column.length)) + word(column.sqlType) +
               word(column.ccsid);
        // A null SQLDOPTGRP; below SQLAM 7 empty names, labels and comments and a null SQLUDTGRP.
        hex += layoutLevel >= 7 ? "ff" : word(0) + word(0) + word(0) + word(0) + word(0) + word(0) + "ff";
    }
    return replyDss(object(0x2411, hex), 1, chainedToNext, 3);
}

/// The columns (INTEGER, VARCHAR(20)), both nullable, and the row layout.
std::string columnsDescription() {
    return "0976d0"
           "030004"
           "330014"
           "0671e4d00001"
           "0671f0e00000";
}

/// The replies to OPNQRY; `more` follows in the same chain.
std::string openReplies(const std::string& queryData, const std::string& more,
                        const std::string& instance = "0102030405060708") {
    return replyDss(object(0x2205, object(0x1149, "0000") + object(0x215B, instance)), 1, true, 2) +
           replyDss(object(0x241A, columnsDescription()), 1, true, 3) +
           replyDss(object(0x241B, queryData), 1, !more.empty(), 3) + more;
}

std::string endReplies() {
    return replyDss(object(0x220B, object(0x1149, "0004")), 1, true, 2) +
           replyDss(object(0x2408, sqlca(100, "02000")), 1, false, 3);
}

/// The QRYDSC of (INTEGER NOT NULL, BLOB NOT NULL) with the 4-byte LOB length, or another LOB entry.
std::string lobColumnsDescription(std::string_view lobEntry = "c88004") {
    return "0976d0"
           "020004" +
           std::string(lobEntry) + "0671f0e00000";
}

/// A row of (INTEGER, BLOB) with a null SQLCA; the LOB's data follows in EXTDTA.
std::string lobRow(std::int32_t id, std::int32_t lobLength) {
    return "ff00" + number(id) + number(lobLength);
}

class ScriptedResultSetTest : public ErrorTest {
protected:
    ScriptedResultSetTest() {
        session.loggedOnAt(7);
        session.communication.freeSections = {5, 4, 3, 2, 1};
        layoutLevel = 7;
    }

    /// Prepares and opens the query; `queryData` is the first block's QRYDTA, more replies follow it.
    Status open(DrdaQueryStatementRequest& query, const std::string& queryData, const std::string& more = "",
                const std::string& instance = "0102030405060708") {
        RETURN_IF_FAILED(
            query.writePrepareRequest(u"SELECT A, B FROM T", true, query.prepareChain(false, false), false));
        session.transport->reply(sqldard({{497, 4}, {449, 20, 1208}}));
        RETURN_IF_FAILED(query.sendAndReceive());
        RETURN_IF_FAILED(query.processReply());
        session.writeBuffer.clear();
        RETURN_IF_FAILED(query.writeExecuteRequest(nullptr, false, false));
        session.transport->reply(openReplies(queryData, more, instance));
        RETURN_IF_FAILED(query.sendAndReceive());
        RETURN_IF_FAILED(query.processReply());
        return query.firstResultSet ? Status::Ok : Status::Failed;
    }

    /// Fetches the first row, lines up the replies to the CNTQRYs that reading it may send, and reads its values;
    /// `sent` is the count of requests that the reading sent.
    Status readFirstRow(DrdaResultSetRequest& rows, const std::vector<std::string>& replies, std::size_t& sent) {
        bool available = false;
        if (failed(rows.fetchRow(&available)) || !available) {
            ADD_FAILURE() << "no first row: " << errors.describe();
            return Status::Failed;
        }
        for (const std::string& reply : replies) {
            session.transport->reply(reply);
        }
        const std::size_t before = session.transport->sends.size();
        const Status read = rows.readColumnValues(0);
        sent = session.transport->sends.size() - before;
        return read;
    }

    /// Prepares and opens SELECT ID, B FROM LOBTAB (INTEGER, BLOB, or the LOB `lob` described with the QRYDSC entry
    /// `lobEntry`); `afterDescription` follows its OPNQRYRM and QRYDSC.
    Status openLobQuery(DrdaQueryStatementRequest& query, const std::string& afterDescription,
                        const Described& lob = {404, 1048576}, std::string_view lobEntry = "c88004") {
        RETURN_IF_FAILED(
            query.writePrepareRequest(u"SELECT ID, B FROM LOBTAB", true, query.prepareChain(false, false), false));
        session.transport->reply(sqldard({{496, 4}, lob}));
        RETURN_IF_FAILED(query.sendAndReceive());
        RETURN_IF_FAILED(query.processReply());
        session.writeBuffer.clear();
        RETURN_IF_FAILED(query.writeExecuteRequest(nullptr, false, false));
        session.transport->reply(replyDss(object(0x2205, object(0x1149, "0000")), 1, true, 2) +
                                 replyDss(object(0x241A, lobColumnsDescription(lobEntry)), 1, true, 3) +
                                 afterDescription);
        RETURN_IF_FAILED(query.sendAndReceive());
        return query.processReply();
    }

    std::vector<SentObject> lastSent() { return objectsOf(session.transport->sends.back()); }

    ScriptedSession session;
};

// The walk over the rows against each shape of reply that it can meet: what each row reads, and how the rows end
// (at the end of the data, or with the SQLSTATE of the failure). Between rows a description describes the rows
// behind it; inside a row (its SQLCA read, or left unread) a description or the end of the query cuts the row short;
// a query that ran again for a type error in its first row must bring that row; a LOB's data must come. A reply to
// CNTQRY that has not come yet is waited for between rows (the fetch brings no row, and the next one receives it),
// and cuts short a row or a value that has begun. Objects that change nothing of the rows pass wherever they come. A
// reply that says the query is not open fails the fetch that asked for more rows, or whose row or value had begun,
// with the server's word, and leaves the connection in step: the next fetch finds the end. A row whose SQLCA reports
// an error fails alone, and the next fetch reads past its values to the row behind it.
TEST_F(ScriptedResultSetTest, TheRowWalkAnswersEachReplyShape) {
    const std::string textColumns = sqldard({{497, 4}, {449, 20, 1208}}).substr((6 + 4 + 1) * 2);
    const std::string described =
        replyDss(object(0x240B, textColumns), 1, true, 3) + replyDss(object(0x241A, columnsDescription()), 1, true, 3);
    // The same columns in an SQLDARD, which describes the query's columns once its open was answered too.
    const std::string describedInSqldard =
        sqldard({{497, 4}, {449, 20, 1208}}, true) + replyDss(object(0x241A, columnsDescription()), 1, true, 3);
    const std::string second = row(2, "two");
    const std::string typeErrorRow = sqlca(-301, "07006") +
                                     "00"
                                     "00" +
                                     number(1) + "00" + word(1) + ascii("x");
    // The prepare and describe that a query run again sends first.
    const std::string prepared = sqldard({{497, 4}, {449, 20, 1208}}, true) + replyDss(object(0x2411, "ffff"
                                                                                                      "0000"),
                                                                                       2, false, 3);
    const std::string reopened =
        replyDss(object(0x2205, object(0x1149, "0000") + object(0x215B, "0102030405060708")), 1, true, 2) +
        replyDss(object(0x241A, columnsDescription()), 1, true, 3);
    // The same, ending its reply.
    const std::string reopenedAlone =
        replyDss(object(0x2205, object(0x1149, "0000") + object(0x215B, "0102030405060708")), 1, true, 2) +
        replyDss(object(0x241A, columnsDescription()), 1, false, 3);
    const std::string lobData = replyDss(object(0x146C, "0a0b0c"), 1, true, 3);
    const std::string representation = replyDss(object(0x002F, "d8e3c4e2d8d3f3f7f0"), 1, true, 3); // QTDSQL370
    const std::string nothingYet;
    const std::string unchanging = representation + replyDss(object(0x2218, object(0x1149, "0000")), 1, true, 2) +
                                   replyDss(object(0x2408, sqlca(0)), 1, true, 3) + lobData +
                                   replyDss(object(0x211F, "f1"), 1, true, 3);
    const std::string lobDescribed = replyDss(
        object(0x240B, "ff" + word(1) + word(0) + word(0) + number(0) + number(4) + word(496) + word(0) + "ff"), 1,
        true, 3);
    // The server no longer holds the query, and says so in place of the rows that a CNTQRY asked for; or the open of
    // a query run again fails.
    const std::string notOpen = replyDss(object(0x2202, object(0x1149, "0008")), 1, false, 2);
    const std::string previouslyOpened = replyDss(object(0x220F, object(0x1149, "0008")), 1, false, 2);
    const std::string openFailed = replyDss(object(0x2212, object(0x1149, "0008")), 1, true, 2) +
                                   replyDss(object(0x2408, sqlca(-204, "42704", "T")), 1, false, 3);
    struct Shape {
        const char* name;
        bool lob;
        /// The open's QRYDTA, and what follows it in the open's reply (for a LOB query, the whole rest of the reply).
        std::string openData;
        std::string openMore;
        /// The replies to the requests that the walk sends, in their order.
        std::vector<std::string> later;
        /// Each row's values are read; else each row is fetched and left unread.
        bool read;
        std::string outcome;
        std::size_t sent;
        ServerProfile profile = {};
        /// A failed fetch is noted ("STATE|") and the rows are fetched on; else the first failure ends them.
        bool goesOn = false;
    };
    ServerProfile again;
    again.reexecuteOnTypeError = true;
    ServerProfile luw8;
    luw8.serverType = 1;
    luw8.version = 8;
    luw8.release = 5;
    ServerProfile luw10 = luw8;
    luw10.version = 10;
    ServerProfile hostra;
    hostra.serverType = 3;
    hostra.version = 10;
    hostra.release = 1;
    ServerProfile midra;
    midra.serverType = 8;
    midra.version = 7;
    midra.release = 30;
    const std::vector<Shape> shapes = {
        {"an error in a row's SQLCA, its values behind it read as no row's head",
         false,
         row(1, "one") + sqlca(-204, "42704", "T") + "00" + "ff" + "00" + word(3) + ascii("two") + row(3, "three") +
             endRow(),
         endReplies(),
         {},
         true,
         "1 one|42S02|3 three|end",
         0,
         {},
         true},
        {"the query not open in the reply to CNTQRY between rows",
         false,
         row(1, "one"),
         "",
         {notOpen},
         true,
         "1 one|HY000|end",
         1,
         {},
         true},
        {"the query not open in the reply to CNTQRY for a row's rest",
         false,
         row(1, "one") + second.substr(0, 6),
         "",
         {notOpen},
         true,
         "1 one|HY000|end",
         1,
         {},
         true},
        {"the query not open in the reply to CNTQRY for the rest of a row left unread",
         false,
         row(1, "one").substr(0, 4),
         "",
         {notOpen},
         false,
         "row|HY000|end",
         1,
         {},
         true},
        {"the query previously opened, in the reply to CNTQRY for a row's rest",
         false,
         row(1, "one") + second.substr(0, 6),
         "",
         {previouslyOpened},
         true,
         "1 one|HY000|end",
         1,
         {},
         true},
        {"the query run again, its open refused",
         false,
         typeErrorRow,
         "",
         {prepared, openFailed},
         true,
         "42S02|end",
         2,
         again,
         true},
        {"the query not open where a LOB's data is due",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, true, 3) + notOpen,
         "",
         {},
         true,
         "HY000|end",
         0,
         luw10,
         true},
        {"the query not open in the reply to CNTQRY for a LOB's data",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {notOpen},
         true,
         "HY000|end",
         1,
         luw8,
         true},
        {"rows and their end in the open's reply",
         false,
         row(1, "one") + second + endRow(),
         endReplies(),
         {},
         true,
         "1 one|2 two|end",
         0},
        {"the end of the query behind the last row, without the row that ends the data",
         false,
         row(1, "one"),
         endReplies(),
         {},
         true,
         "1 one|end",
         0},
        {"a row split over two blocks",
         false,
         row(1, "one") + second.substr(0, 6),
         "",
         {replyDss(object(0x241B, second.substr(6) + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 one|2 two|end",
         1},
        {"objects that change nothing between a row's two blocks",
         false,
         row(1, "one") + second.substr(0, 6),
         "",
         {unchanging + replyDss(object(0x241B, second.substr(6) + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 one|2 two|end",
         1},
        {"objects that change nothing between rows",
         false,
         row(1, "one"),
         "",
         {unchanging + replyDss(object(0x241B, second + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 one|2 two|end",
         1},
        {"the reply to CNTQRY still to come between rows",
         false,
         row(1, "one"),
         "",
         {nothingYet, replyDss(object(0x241B, second + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 one|wait|2 two|end",
         1},
        {"the reply to CNTQRY still to come inside a row",
         false,
         row(1, "one") + second.substr(0, 6),
         "",
         {nothingYet, replyDss(object(0x241B, second.substr(6) + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 one|08S01",
         1},
        {"a description between rows",
         false,
         row(1, "one"),
         "",
         {described + replyDss(object(0x241B, second + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 one|2 two|end",
         1},
        {"a description behind a row's SQLCA",
         false,
         "ff",
         "",
         {described + replyDss(object(0x241B, row(1, "one").substr(2) + endRow()), 1, true, 3) + endReplies()},
         true,
         "08S01",
         1},
        {"a description before a row's unread rest",
         false,
         row(1, "one").substr(0, 4),
         "",
         {described + replyDss(object(0x241B, row(1, "one").substr(4) + second + endRow()), 1, true, 3) + endReplies()},
         false,
         "row|08S01",
         1},
        {"an SQLDARD between rows",
         false,
         row(1, "one"),
         "",
         {describedInSqldard + replyDss(object(0x241B, second + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 one|2 two|end",
         1},
        {"an SQLDARD behind a row's SQLCA",
         false,
         "ff",
         "",
         {describedInSqldard + replyDss(object(0x241B, row(1, "one").substr(2) + endRow()), 1, true, 3) + endReplies()},
         true,
         "08S01",
         1},
        {"an SQLDARD before a row's unread rest",
         false,
         row(1, "one").substr(0, 4),
         "",
         {describedInSqldard + replyDss(object(0x241B, row(1, "one").substr(4) + second + endRow()), 1, true, 3) +
          endReplies()},
         false,
         "row|08S01",
         1},
        {"a row left unread, then the end of the query",
         false,
         row(1, "one").substr(0, 4),
         endReplies(),
         {},
         false,
         "row|08S01",
         0},
        {"a row left unread, then the end of the query in the next reply",
         false,
         row(1, "one").substr(0, 4),
         "",
         {endReplies()},
         false,
         "row|08S01",
         1},
        {"a type error in the first row runs the query again",
         false,
         typeErrorRow,
         "",
         {prepared, reopened + replyDss(object(0x241B, row(1, "again") + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 again|end",
         2,
         again},
        {"a type error in the query run again",
         false,
         typeErrorRow,
         "",
         {prepared, reopened + replyDss(object(0x241B, typeErrorRow + endRow()), 1, true, 3) + endReplies()},
         true,
         "HY000",
         2,
         again},
        {"the query run again without its first row",
         false,
         typeErrorRow,
         "",
         {prepared, reopened + endReplies()},
         true,
         "08S01",
         2,
         again},
        {"the query run again, its first row in the next block",
         false,
         typeErrorRow,
         "",
         {prepared, reopenedAlone, replyDss(object(0x241B, row(1, "again") + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 again|end",
         3,
         again},
        {"the query run again, objects that change nothing before its first row",
         false,
         typeErrorRow,
         "",
         {prepared,
          reopened + unchanging + replyDss(object(0x241B, row(1, "again") + endRow()), 1, true, 3) + endReplies()},
         true,
         "1 again|end",
         2,
         again},
        {"the query run again, the reply with its first row still to come",
         false,
         typeErrorRow,
         "",
         {prepared, reopenedAlone, nothingYet,
          replyDss(object(0x241B, row(1, "again") + endRow()), 1, true, 3) + endReplies()},
         true,
         "wait|1 again|end",
         3,
         again},
        {"the reply to CNTQRY still to come while a LOB's data is due",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {nothingYet},
         true,
         "08S01",
         1,
         luw10},
        {"a LOB's data behind its row",
         true,
         replyDss(object(0x241B, lobRow(9, 3) + endRow()), 1, true, 3) + lobData + endReplies(),
         "",
         {},
         true,
         "9 0a0b0c|end",
         0,
         luw10},
        {"a TYPDEFNAM before the next block, ahead of a LOB's data",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, true, 3) + representation +
             replyDss(object(0x241B, endRow()), 1, true, 3) + lobData + endReplies(),
         "",
         {},
         true,
         "9 0a0b0c|end",
         0,
         luw10},
        {"an RDBUPDRM ahead of a LOB's data",
         true,
         replyDss(object(0x241B, lobRow(9, 3) + endRow()), 1, true, 3) +
             replyDss(object(0x2218, object(0x1149, "0000")), 1, true, 2) + lobData + endReplies(),
         "",
         {},
         true,
         "9 0a0b0c|end",
         0,
         luw10},
        {"a description behind a TYPDEFNAM right behind a LOB's row",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, true, 3) + representation + lobDescribed +
             replyDss(object(0x241B, endRow()), 1, true, 3) + lobData + endReplies(),
         "",
         {},
         true,
         "08S01",
         0,
         luw10},
        {"a TYPDEFNAM and a later block before a LOB's data, in the reply to CNTQRY",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {representation + replyDss(object(0x241B, endRow()), 1, true, 3) + lobData + endReplies()},
         true,
         "9 0a0b0c|end",
         1,
         luw10},
        {"an RDBUPDRM before a LOB's data, in the reply to CNTQRY",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {replyDss(object(0x2218, object(0x1149, "0000")), 1, true, 2) + lobData +
          replyDss(object(0x241B, endRow()), 1, true, 3) + endReplies()},
         true,
         "9 0a0b0c|end",
         1,
         luw10},
        {"an SQLCA with an error in a LOB's data's place, in the reply to CNTQRY",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {replyDss(object(0x2408, sqlca(-204, "42704", "LOBTAB")), 1, false, 3)},
         true,
         "42S02",
         1,
         luw10},
        {"a description behind a TYPDEFNAM while a LOB waits",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {representation + lobDescribed + replyDss(object(0x241B, endRow()), 1, true, 3) + lobData + endReplies()},
         true,
         "08S01",
         1,
         luw10},
        {"an SQLDARD behind a TYPDEFNAM while a LOB waits",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {representation + sqldard({{496, 4}, {404, 1048576}}, true) + replyDss(object(0x241B, endRow()), 1, true, 3) +
          lobData + endReplies()},
         true,
         "08S01",
         1,
         luw10},
        {"the query's end behind a TYPDEFNAM while a LOB waits, more of its data behind that",
         true,
         replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3),
         "",
         {representation + replyDss(object(0x220B, object(0x1149, "0004")), 1, true, 2) +
          replyDss(object(0x241B, endRow()), 1, true, 3) + lobData + endReplies()},
         true,
         "08S01",
         1,
         luw10},
    };
    std::vector<Shape> all = shapes;
    // A LOB whose data never comes, as the query ends where it was due: refused by the later LUW editions, lost on
    // the others.
    for (const auto& [family, profile, state] :
         {std::tuple{"LUW 8", luw8, "08S01"}, std::tuple{"LUW 10", luw10, "HY000"},
          std::tuple{"Hostra", hostra, "08S01"}, std::tuple{"Midra", midra, "08S01"}}) {
        // In the reply to CNTQRY, and right behind the row, before any CNTQRY.
        for (const bool asked : {true, false}) {
            all.push_back({family, true,
                           replyDss(object(0x241B, lobRow(9, 3)), 1, !asked, 3) + (asked ? "" : endReplies()), "",
                           asked ? std::vector<std::string>{endReplies()} : std::vector<std::string>{}, true, state,
                           asked ? 1U : 0U, profile});
        }
    }
    for (const Shape& shape : all) {
        SCOPED_TRACE(shape.name);
        errors.clear();
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
        session.communication.profile = shape.profile;
        DrdaQueryStatementRequest query(session.communication);
        // The statement that owns the query, which a reply that has not come yet is left pending with.
        ArrayStatement statement;
        statement.query = true;
        query.setOwner(&statement);
        if (shape.lob) {
            ASSERT_EQ(openLobQuery(query, shape.openData), Status::Ok) << errors.describe();
        } else {
            ASSERT_EQ(open(query, shape.openData, shape.openMore), Status::Ok) << errors.describe();
        }
        for (const std::string& reply : shape.later) {
            session.transport->reply(reply);
        }
        DrdaResultSetRequest& rows = *query.firstResultSet;
        const std::size_t before = session.transport->sends.size();
        std::string outcome;
        const auto failure = [&] {
            const std::vector<std::string> states = errors.states();
            for (std::size_t index = 0; index < states.size(); ++index) {
                outcome += (index == 0 ? "" : ",") + states[index];
            }
        };
        for (int guard = 0; guard < 8; ++guard) {
            bool available = false;
            if (failed(rows.fetchRow(&available))) {
                failure();
                EXPECT_FALSE(available);
                if (!shape.goesOn) {
                    break;
                }
                outcome += "|";
                errors.clear();
                continue;
            }
            if (!available && statement.pending) {
                outcome += "wait|";
                continue;
            }
            if (!available) {
                outcome += "end";
                break;
            }
            if (!shape.read) {
                outcome += "row|";
                continue;
            }
            if (failed(rows.readColumnValues(0))) {
                failure();
                if (!shape.goesOn) {
                    break;
                }
                outcome += "|";
                errors.clear();
                continue;
            }
            std::string value = bytesOfColumn(*rows.columns[1]);
            if (shape.lob) {
                value = hexFromBytes(bytesOf(std::string_view(value)));
            }
            outcome += std::to_string(valueOf<std::int32_t>(*rows.columns[0])) + " " + value + "|";
        }
        EXPECT_EQ(outcome, shape.outcome);
        EXPECT_EQ(session.transport->sends.size() - before, shape.sent);
        // A reply that cannot be followed takes the connection with it; any other leaves it in step.
        EXPECT_EQ(session.socket.connected(), shape.outcome.find("08S01") == std::string::npos);
    }
    session.communication.profile = ServerProfile{};
}

TEST_F(ScriptedResultSetTest, AllRowsInTheOpenReplyNeedNoContinue) {
    DrdaQueryStatementRequest query(session.communication);
    ASSERT_EQ(open(query, row(1, "one") + row(2, "two") + endRow(), endReplies()), Status::Ok) << errors.describe();
    DrdaResultSetRequest& rows = *query.firstResultSet;
    const std::size_t sends = session.transport->sends.size();
    for (const std::int32_t expected : {1, 2}) {
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok);
        EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), expected);
    }
    bool available = true;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    EXPECT_FALSE(available);
    EXPECT_EQ(session.transport->sends.size(), sends);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// A row, and a value in it, that the first block ends inside continue in the block that CNTQRY brings.
TEST_F(ScriptedResultSetTest, RowSplitOverTwoBlocksComesBackWhole) {
    for (const std::uint16_t sqlam : {6, 7}) {
        SCOPED_TRACE(sqlam);
        session.communication.sqlamLevel = sqlam;
        layoutLevel = sqlam;
        session.communication.queryBlockSize = 131072;
        DrdaQueryStatementRequest query(session.communication);
        const std::string second = row(2, "split value");
        const std::size_t cut = second.size() - 8; // inside the text
        ASSERT_EQ(open(query, row(1, "one") + second.substr(0, cut)), Status::Ok) << errors.describe();
        session.transport->reply(replyDss(object(0x241B, second.substr(cut) + endRow()), 1, true, 3) + endReplies());
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok);
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), 2);
        EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "split value");
        // CNTQRY with the block size and, from SQLAM 7, the query instance of the open.
        const auto sent = lastSent();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].codePoint, 0x2006);
        const auto parameters = parametersOf(sent[0].data);
        const SentObject* size = find(parameters, 0x2114);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(hexFromBytes(size->data), sqlam >= 7 ? "00020000" : "00007fff");
        const SentObject* instance = find(parameters, 0x215B);
        EXPECT_EQ(instance != nullptr, sqlam >= 7);
        if (instance != nullptr) {
            EXPECT_EQ(hexFromBytes(instance->data), "0102030405060708");
        }
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// Rows cut by every block: the CNTQRY built before the first row goes out again, byte for byte, for the later blocks
// of that open (built afresh on a server of level code 71); a new open sends its own query instance.
TEST_F(ScriptedResultSetTest, LaterContinuesRepeatTheOpensFirstOne) {
    const auto qryinsid = [](const std::vector<std::byte>& chain) {
        const auto objects = objectsOf(chain);
        EXPECT_EQ(objects.size(), 1U);
        const auto parameters = parametersOf(objects.at(0).data);
        const SentObject* instance = find(parameters, 0x215B);
        return instance != nullptr ? hexFromBytes(instance->data) : std::string();
    };
    session.communication.autocommit = false;
    for (const std::uint16_t levelCode : {0, 71}) {
        SCOPED_TRACE(levelCode);
        session.communication.profile.levelCode = levelCode;
        DrdaQueryStatementRequest query(session.communication);
        const std::string data = row(1, "one") + row(2, "two") + row(3, "three") + endRow();
        // The first block ends before the first row's data-group indicator.
        const std::size_t cuts[] = {1, 16, 30};
        ASSERT_EQ(open(query, data.substr(0, cuts[0] * 2), "", "1111111111111111"), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        for (std::size_t index = 0; index < std::size(cuts); ++index) {
            const std::size_t from = cuts[index] * 2;
            const bool last = index + 1 == std::size(cuts);
            const std::string block = last ? data.substr(from) : data.substr(from, cuts[index + 1] * 2 - from);
            session.transport->reply(replyDss(object(0x241B, block), 1, last, 3) + (last ? endReplies() : ""));
        }
        const std::size_t sends = session.transport->sends.size();
        for (const std::int32_t expected : {1, 2, 3}) {
            bool available = false;
            ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            ASSERT_TRUE(available);
            ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
            EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), expected);
        }
        bool available = true;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        const auto& sent = session.transport->sends;
        ASSERT_EQ(sent.size(), sends + 3);
        EXPECT_EQ(qryinsid(sent[sends]), "1111111111111111");
        EXPECT_EQ(hexFromBytes(sent[sends + 1]), hexFromBytes(sent[sends]));
        EXPECT_EQ(hexFromBytes(sent[sends + 2]), hexFromBytes(sent[sends]));

        // Opened again: its first row comes whole, so every CNTQRY of the new open follows a fetched row.
        ASSERT_EQ(rows.close(), Status::Ok) << errors.describe();
        session.writeBuffer.clear();
        ASSERT_EQ(open(query, row(1, "one") + row(2, "two").substr(0, 6), "", "2222222222222222"), Status::Ok)
            << errors.describe();
        session.transport->reply(replyDss(object(0x241B, row(2, "two").substr(6) + endRow()), 1, true, 3) +
                                 endReplies());
        DrdaResultSetRequest& again = *query.firstResultSet;
        for (const std::int32_t expected : {1, 2}) {
            ASSERT_EQ(again.fetchRow(&available), Status::Ok) << errors.describe();
            ASSERT_TRUE(available);
            ASSERT_EQ(again.readColumnValues(0), Status::Ok) << errors.describe();
            EXPECT_EQ(valueOf<std::int32_t>(*again.columns[0]), expected);
        }
        EXPECT_EQ(qryinsid(sent.back()), "2222222222222222");
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// A CALL's reply goes on past the SQLCARD that ends a result set only while the next result set is still to be
// described; once the last one has ended, what follows is left in the reply.
TEST_F(ScriptedResultSetTest, CallReplyGoesPastAResultSetsEndOnlyToDescribeTheNext) {
    const auto packageName = [](std::uint16_t section) {
        std::string hex;
        for (const std::u16string_view name : {u"SAMPLE", u"NULLID", u"SQLRSLTS"}) {
            hex += ebcdic(std::u16string(name) + std::u16string(18 - name.size(), u' '));
        }
        return object(0x2113, hex + "0000000000000001" + word(section));
    };
    // The SQLDA of (INTEGER, VARCHAR(20)) without SQLCA, as SQLCINRD carries it.
    const std::string columnInfo = sqldard({{497, 4}, {449, 20, 1208}}).substr((6 + 4 + 1) * 2);
    const auto resultSet = [&](const std::string& instance) {
        return replyDss(object(0x2205, object(0x1149, "0000") + object(0x215B, instance)), 1, true, 2) +
               replyDss(object(0x240B, columnInfo), 1, true, 3) +
               replyDss(object(0x241A, columnsDescription()), 1, true, 3) +
               replyDss(object(0x241B, row(1, "one") + endRow()), 1, true, 3) +
               replyDss(object(0x220B, object(0x1149, "0004")), 1, true, 2) +
               replyDss(object(0x2408, sqlca(100, "02000")), 1, true, 3);
    };
    DrdaExecuteStatementRequest call(session.communication);
    call.isCall = true;
    session.communication.profile.preparedCall = true;
    ASSERT_EQ(call.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    session.transport->reply(
        replyDss(object(0x2219, object(0x1149, "0000") + object(0x2139, packageName(1) + packageName(2))), 1, true, 2) +
        replyDss(object(0x2408, sqlca(466, "0100C")), 1, true, 3) + replyDss(object(0x240E, word(2)), 1, true, 3) +
        resultSet("1111111111111111") + resultSet("2222222222222222") +
        replyDss(object(0x2218, object(0x1149, "0000")), 1, false, 2));
    ASSERT_EQ(call.sendAndReceive(), Status::Ok) << errors.describe();
    // As an open that only describes: query data does not end the loop.
    call.requestMode = 3;
    ASSERT_EQ(call.processReply(), Status::Ok) << errors.describe();
    ASSERT_NE(call.firstResultSet, nullptr);
    DrdaResultSetRequest& first = *call.firstResultSet;
    ASSERT_NE(first.next, nullptr);
    DrdaResultSetRequest& second = *first.next;
    EXPECT_TRUE(first.columnInfoRead);
    EXPECT_TRUE(first.closedByServer);
    EXPECT_TRUE(second.columnInfoRead);
    EXPECT_EQ(second.columns.size(), 2U);
    EXPECT_FALSE(second.open);
    // The RDBUPDRM behind the last result set's end is still to be read.
    EXPECT_FALSE(call.readBuffer.atEnd());
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(ScriptedResultSetTest, EachResultSetOfACallReadsItsOwnQueryDescription) {
    const auto packageName = [](std::uint16_t section) {
        std::string hex;
        for (const std::u16string_view name : {u"SAMPLE", u"NULLID", u"SQLRSLTS"}) {
            hex += ebcdic(std::u16string(name) + std::u16string(18 - name.size(), u' '));
        }
        return object(0x2113, hex + "0000000000000001" + word(section));
    };
    const auto resultSet = [&](const std::string& instance, const std::string& columnInfo,
                               const std::string& description, const std::string& rows) {
        return replyDss(object(0x2205, object(0x1149, "0000") + object(0x215B, instance)), 1, true, 2) +
               replyDss(object(0x240B, columnInfo), 1, true, 3) + replyDss(object(0x241A, description), 1, true, 3) +
               replyDss(object(0x241B, rows), 1, true, 3) +
               replyDss(object(0x220B, object(0x1149, "0004")), 1, true, 2) +
               replyDss(object(0x2408, sqlca(100, "02000")), 1, true, 3);
    };
    // The column information says nullable (INTEGER, VARCHAR(20)), then (VARCHAR(10), INTEGER); the second query
    // description sends both without null indicators, and its rows are laid out so.
    const std::string firstInfo = sqldard({{497, 4}, {449, 20, 1208}}).substr((6 + 4 + 1) * 2);
    const std::string secondInfo = sqldard({{449, 10, 1208}, {497, 4}}).substr((6 + 4 + 1) * 2);
    const std::string secondDescription = "0976d0"
                                          "32000a"
                                          "020004"
                                          "0671e4d00001"
                                          "0671f0e00000";
    const std::string secondRow = "ff00" + word(3) + ascii("two") + number(7);
    DrdaExecuteStatementRequest call(session.communication);
    call.isCall = true;
    session.communication.profile.preparedCall = true;
    ASSERT_EQ(call.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
    session.transport->reply(
        replyDss(object(0x2219, object(0x1149, "0000") + object(0x2139, packageName(1) + packageName(2))), 1, true, 2) +
        replyDss(object(0x2408, sqlca(466, "0100C")), 1, true, 3) + replyDss(object(0x240E, word(2)), 1, true, 3) +
        resultSet("1111111111111111", firstInfo, columnsDescription(), row(1, "one") + endRow()) +
        resultSet("2222222222222222", secondInfo, secondDescription, secondRow + endRow()) +
        replyDss(object(0x2218, object(0x1149, "0000")), 1, false, 2));
    ASSERT_EQ(call.sendAndReceive(), Status::Ok) << errors.describe();
    call.requestMode = 3;
    ASSERT_EQ(call.processReply(), Status::Ok) << errors.describe();
    ASSERT_NE(call.firstResultSet, nullptr);
    ASSERT_NE(call.firstResultSet->next, nullptr);
    DrdaResultSetRequest& first = *call.firstResultSet;
    DrdaResultSetRequest& second = *first.next;
    bool available = false;
    ASSERT_EQ(first.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(first.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_EQ(valueOf<std::int32_t>(*first.columns[0]), 1);
    EXPECT_EQ(bytesOfColumn(*first.columns[1]), "one");
    ASSERT_EQ(second.columns.size(), 2U);
    ASSERT_EQ(second.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(second.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_FALSE(second.columns[0]->isNull);
    EXPECT_EQ(bytesOfColumn(*second.columns[0]), "two");
    EXPECT_EQ(valueOf<std::int32_t>(*second.columns[1]), 7);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(ScriptedResultSetTest, ClosingAnOpenQueryUnderAutocommitChainsTheCommit) {
    DrdaQueryStatementRequest query(session.communication);
    ASSERT_EQ(open(query, row(1, "one")), Status::Ok) << errors.describe();
    DrdaResultSetRequest& rows = *query.firstResultSet;
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok);
    session.transport->reply(replyDss(object(0x2408, sqlca(0)), 1, true, 3) +
                             replyDss(object(0x220C, object(0x2115, "01")), 2, true, 2) +
                             replyDss(object(0x2408, sqlca(0)), 2, false, 3));
    ASSERT_EQ(rows.close(), Status::Ok) << errors.describe();
    const auto sent = lastSent();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].codePoint, 0x2005);
    EXPECT_EQ(sent[0].format, 0x41); // chained to the commit
    EXPECT_EQ(sent[1].codePoint, 0x200E);
    EXPECT_FALSE(rows.open);
    // Closing again sends nothing.
    const std::size_t sends = session.transport->sends.size();
    ASSERT_EQ(rows.close(), Status::Ok);
    EXPECT_EQ(session.transport->sends.size(), sends);
}

// Closing a statement's result sets closes each open query on the server, once: a query keeps its first result
// set (the description of its next open), any other statement keeps none.
TEST_F(ScriptedResultSetTest, ClosingTheResultSetsClosesEachOpenQueryOnce) {
    for (const bool isQuery : {true, false}) {
        SCOPED_TRACE(isQuery);
        errors.clear();
        ScriptedStatement owner;
        owner.query = isQuery;
        DrdaQueryStatementRequest query(session.communication);
        query.setOwner(&owner);
        ASSERT_EQ(open(query, row(1, "one")), Status::Ok) << errors.describe();
        DrdaResultSetRequest* const first = query.firstResultSet.get();
        ASSERT_TRUE(first->open);
        session.transport->reply(replyDss(object(0x2408, sqlca(0)), 1, true, 3) +
                                 replyDss(object(0x220C, object(0x2115, "01")), 2, true, 2) +
                                 replyDss(object(0x2408, sqlca(0)), 2, false, 3));
        query.closeResultSets();
        EXPECT_TRUE(errors.empty()) << errors.describe();
        const auto sent = lastSent();
        ASSERT_EQ(sent.size(), 2U);
        EXPECT_EQ(sent[0].codePoint, 0x2005);
        EXPECT_EQ(sent[1].codePoint, 0x200E);
        EXPECT_TRUE(session.readBuffer.atEnd());
        EXPECT_EQ(query.firstResultSet.get(), isQuery ? first : nullptr);
        EXPECT_EQ(query.currentResultSet, query.firstResultSet.get());
        // Closed already: neither a second close nor the reset sends anything.
        const std::size_t sends = session.transport->sends.size();
        query.closeResultSets();
        query.reset();
        EXPECT_EQ(session.transport->sends.size(), sends);
        EXPECT_EQ(query.firstResultSet, nullptr);
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// From SQLAM 8, a CNTQRY that gets no answer leaves the query not known to be open: no close is sent for it.
TEST_F(ScriptedResultSetTest, ACntqryWithoutAnswerLeavesTheQueryClosedFromSqlam8) {
    for (const std::uint16_t level : {7, 8}) {
        SCOPED_TRACE(level);
        errors.clear();
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
        session.communication.sqlamLevel = level;
        ScriptedStatement owner;
        owner.query = true;
        DrdaQueryStatementRequest query(session.communication);
        query.setOwner(&owner);
        ASSERT_EQ(open(query, row(1, "one")), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        const std::size_t before = session.transport->sends.size();
        EXPECT_EQ(rows.fetchRow(&available), Status::Failed);
        EXPECT_EQ(session.transport->sends.size(), before + 1);
        EXPECT_EQ(lastSent()[0].codePoint, 0x2006);
        EXPECT_FALSE(available);
        EXPECT_EQ(rows.open, level < 8);
        EXPECT_FALSE(errors.empty());
    }
    session.communication.sqlamLevel = 7;
}

// A request that goes away, or whose connection is lost, leaves its open query without a word to the server.
TEST_F(ScriptedResultSetTest, AnOpenQueryIsLeftUnsentWhenTheRequestOrTheConnectionGoes) {
    for (const bool connectionLost : {false, true}) {
        SCOPED_TRACE(connectionLost);
        errors.clear();
        std::size_t sends = 0;
        {
            auto owner = std::make_unique<ScriptedStatement>();
            DrdaQueryStatementRequest query(session.communication);
            query.setOwner(owner.get());
            ASSERT_EQ(open(query, row(1, "one")), Status::Ok) << errors.describe();
            ASSERT_TRUE(query.firstResultSet->open);
            sends = session.transport->sends.size();
            if (connectionLost) {
                session.transport->reset();
                query.reset();
                EXPECT_EQ(query.firstResultSet, nullptr);
            }
            // The statement that owns the request is gone before it.
            owner.reset();
        }
        EXPECT_EQ(session.transport->sends.size(), sends);
        EXPECT_TRUE(errors.empty()) << errors.describe();
        ASSERT_EQ(session.socket.connect(u"localhost", u"50000"), Status::Ok);
        session.readBuffer.clear();
    }
}

TEST_F(ScriptedResultSetTest, RowSqlcaReactions) {
    struct Case {
        std::string rowSqlca;
        Status result;
        bool delivered;
        std::string state; ///< empty for no diagnostic
    };
    const std::u16string_view overflowState = sqlStateOf(drdaSqlcodeToSqlStateId(802));
    const Case cases[] = {
        // The row is delivered with the error: the SQLCODE's own SQLSTATE, or 22012 for a division by zero.
        {sqlca(802, "22003", "OVERFLOW"), Status::Failed, true,
         std::string(overflowState.begin(), overflowState.end())},
        {sqlca(802, "22003",
               "ZERO DIVIDE\xff"
               "INTEGER"),
         Status::Failed, true, "22012"},
        {sqlca(20, "01000"), Status::Ok, true, ""},
        // A parameter type error after a delivered row is an error, not a second run of the query.
        {sqlca(-301, "07006"), Status::Failed, false, "HY000"},
        {sqlca(-204, "42704", "T"), Status::Failed, false, "42S02"},
    };
    session.communication.profile.reexecuteOnTypeError = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowSqlca.substr(2, 8));
        errors.clear();
        DrdaQueryStatementRequest query(session.communication);
        const std::string second = c.rowSqlca +
                                   "00"
                                   "00" +
                                   number(2) + "00" + word(1) + ascii("x");
        ASSERT_EQ(open(query, row(1, "one") + second + row(3, "three") + endRow(), endReplies()), Status::Ok);
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok);
        const std::size_t sends = session.transport->sends.size();
        EXPECT_EQ(rows.fetchRow(&available), c.result) << errors.describe();
        EXPECT_EQ(available, c.delivered) << errors.describe();
        EXPECT_EQ(session.transport->sends.size(), sends);
        if (c.state.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.describe();
        } else {
            ASSERT_EQ(errors.size(), 1U) << errors.describe();
            EXPECT_EQ(errors.states()[0], c.state) << errors.describe();
            EXPECT_FALSE(errors.records()[0]->isWarning());
        }
        if (c.delivered && !c.state.empty()) {
            // A data error in a delivered row is the server's +802 itself.
            EXPECT_EQ(errors.records()[0]->nativeError(), 802);
        }
        if (c.delivered) {
            ASSERT_EQ(rows.readColumnValues(0), Status::Ok);
            EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), 2);
            ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            EXPECT_TRUE(available);
        }
        // The rest of the reply is read, so the next request finds the line in step.
        errors.clear();
        EXPECT_EQ(rows.close(), Status::Ok) << errors.describe();
    }
}

// A parameter type error in the first row's SQLCA, before any row was delivered, prepares and opens the query again
// once, and the rows come from the new open.
TEST_F(ScriptedResultSetTest, TypeErrorBeforeTheFirstRowRunsTheQueryAgain) {
    session.communication.profile.reexecuteOnTypeError = true;
    DrdaQueryStatementRequest query(session.communication);
    ASSERT_EQ(open(query, sqlca(-301, "07006") +
                              "00"
                              "00" +
                              number(1) + "00" + word(1) + ascii("x")),
              Status::Ok);
    const std::size_t sends = session.transport->sends.size();
    // The prepare and the describe again, then the open.
    session.transport->reply(sqldard({{497, 4}, {449, 20, 1208}}, true) + replyDss(object(0x2411, "ffff"
                                                                                                  "0000"),
                                                                                   2, false, 3));
    session.transport->reply(openReplies(row(1, "again") + endRow(), endReplies()));
    DrdaResultSetRequest& rows = *query.firstResultSet;
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "again");
    EXPECT_EQ(session.transport->sends.size(), sends + 2);
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    EXPECT_FALSE(available);
    EXPECT_TRUE(errors.empty()) << errors.describe();
    EXPECT_EQ(query.firstResultSet->next, nullptr);
}

// The query runs again once: a type error in the first row of the new open is the application's, and the
// connection stays in step.
TEST_F(ScriptedResultSetTest, ATypeErrorAfterRunningAgainIsReported) {
    session.communication.profile.reexecuteOnTypeError = true;
    const std::string typeErrorRow = sqlca(-301, "07006") +
                                     "00"
                                     "00" +
                                     number(1) + "00" + word(1) + ascii("x");
    DrdaQueryStatementRequest query(session.communication);
    ASSERT_EQ(open(query, typeErrorRow), Status::Ok);
    const std::size_t sends = session.transport->sends.size();
    session.transport->reply(sqldard({{497, 4}, {449, 20, 1208}}, true) + replyDss(object(0x2411, "ffff"
                                                                                                  "0000"),
                                                                                   2, false, 3));
    session.transport->reply(openReplies(typeErrorRow + endRow(), endReplies()));
    bool available = true;
    EXPECT_EQ(query.firstResultSet->fetchRow(&available), Status::Failed);
    EXPECT_FALSE(available);
    EXPECT_EQ(session.transport->sends.size(), sends + 2);
    EXPECT_FALSE(errors.empty());
    const std::vector<std::string> states = errors.states();
    EXPECT_EQ(std::count(states.begin(), states.end(), "08S01"), 0) << errors.describe();
    EXPECT_TRUE(session.socket.connected());
}

// The server ended the query while a row was still incomplete: the fetch fails with a diagnostic, and the
// connection, whose replies cannot be trusted, is closed.
TEST_F(ScriptedResultSetTest, QueryBlockEndingInsideARowIsMalformed) {
    const std::string whole = row(2, "two");
    for (const std::size_t cut : {std::size_t{2}, std::size_t{6}, whole.size() - 2}) {
        SCOPED_TRACE(cut);
        errors.clear();
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(open(query, row(1, "one") + whole.substr(0, cut), endReplies()), Status::Ok);
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok);
        const std::size_t sends = session.transport->sends.size();
        Status fetched = rows.fetchRow(&available);
        if (succeeded(fetched)) {
            fetched = rows.readColumnValues(0);
        }
        EXPECT_EQ(fetched, Status::Failed);
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)}) << errors.describe();
        EXPECT_EQ(session.transport->sends.size(), sends) << std::hex << lastSent()[0].codePoint;
        EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"});
        EXPECT_FALSE(session.socket.connected());
        EXPECT_TRUE(rows.atEnd);
        ignoreOutcome(session.transport->openPipe({}));
    }
}

// A row that was begun and never comes whole is a failure with its record, never the end of the data: the rest of a
// row fetched and left unread, when the query ends behind its first bytes (in the open's reply or in the CNTQRY's),
// and the first row of a query run again for a type error, when the new open brings no query data at all.
TEST_F(ScriptedResultSetTest, ARowThatNeverComesWholeFailsWithItsRecord) {
    session.communication.profile.reexecuteOnTypeError = true;
    const std::string begun = row(1, "one").substr(0, 4);
    const std::string typeErrorRow = sqlca(-301, "07006") +
                                     "00"
                                     "00" +
                                     number(1) + "00" + word(1) + ascii("x");
    struct Case {
        const char* name;
        std::string openData;
        std::string openMore;
        /// Lined up for the requests that the second fetch sends.
        std::vector<std::string> replies;
        /// The first fetch delivers a row, which is left unread.
        bool firstRow;
        std::size_t sent;
    };
    const Case cases[] = {
        {"left unread, the query ends in the open's reply", begun, endReplies(), {}, true, 0},
        {"left unread, the query ends in the CNTQRY's reply", begun, "", {endReplies()}, true, 1},
        {"run again, the new open without data",
         typeErrorRow,
         "",
         {sqldard({{497, 4}, {449, 20, 1208}}, true) + replyDss(object(0x2411, "ffff0000"), 2, false, 3),
          replyDss(object(0x2205, object(0x1149, "0000") + object(0x215B, "0102030405060708")), 1, true, 2) +
              replyDss(object(0x241A, columnsDescription()), 1, true, 3) + endReplies()},
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(open(query, c.openData, c.openMore), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        if (c.firstRow) {
            ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
            ASSERT_TRUE(available);
        }
        for (const std::string& reply : c.replies) {
            session.transport->reply(reply);
        }
        const std::size_t before = session.transport->sends.size();
        available = true;
        EXPECT_EQ(rows.fetchRow(&available), Status::Failed);
        EXPECT_FALSE(available);
        EXPECT_EQ(session.transport->sends.size() - before, c.sent);
        EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"}) << errors.describe();
        EXPECT_TRUE(rows.atEnd);
    }
    session.communication.profile = ServerProfile{};
}

// An SQLCARD that stands behind a LOB's data (later servers) or where its data was expected (older ones) answers the
// value: it is read as an SQLCA, an error in it fails the value, it leaves the statement's row count alone, and a
// parameter type error there is an error rather than a second run of the query.
TEST_F(ScriptedResultSetTest, SqlcardAtALobValueAnswersTheValue) {
    struct Case {
        std::uint16_t version;
        std::uint16_t release;
        bool behindData; ///< else in place of the data
        std::string card;
        Status result;
        std::string state;
    };
    const Case cases[] = {
        {10, 5, true, sqlcaGroup({.rows = 5, .database = ""}), Status::Ok, ""},
        {10, 5, true, sqlca(-204, "42704", "LOBTAB"), Status::Failed, "42S02"},
        {10, 5, true, sqlca(-301, "07006"), Status::Failed, "HY000"},
        {8, 2, false, sqlca(-204, "42704", "LOBTAB"), Status::Failed, "42S02"},
    };
    session.communication.profile.serverType = 1;
    session.communication.profile.reexecuteOnTypeError = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.card.substr(2, 8));
        errors.clear();
        session.communication.profile.version = c.version;
        session.communication.profile.release = c.release;
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(openLobQuery(query, replyDss(object(0x241B, lobRow(9, 3)), 1, true, 3) +
                                          (c.behindData ? replyDss(object(0x146C, "0a0b0c"), 1, true, 3) : "") +
                                          replyDss(object(0x2408, c.card), 1, false, 3)),
                  Status::Ok)
            << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        query.rowCount = 42;
        const std::size_t sends = session.transport->sends.size();
        EXPECT_EQ(rows.readColumnValues(0), c.result) << errors.describe();
        if (c.behindData) {
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "\x0a\x0b\x0c");
        }
        EXPECT_EQ(query.rowCount, 42);
        EXPECT_EQ(session.transport->sends.size(), sends);
        EXPECT_TRUE(session.readBuffer.atEnd());
        if (c.state.empty()) {
            EXPECT_TRUE(errors.empty()) << errors.describe();
        } else {
            EXPECT_EQ(errors.states(), std::vector<std::string>{c.state}) << errors.describe();
        }
        // The row went on behind the value, and the query ends behind the row, as the server says.
        errors.clear();
        session.transport->reply(endReplies());
        available = true;
        EXPECT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_TRUE(errors.empty()) << errors.describe();
        EXPECT_TRUE(session.socket.connected());
    }
    session.communication.profile = ServerProfile{};
}

// The LOB form 0xC4/0xC5, which no parameter can take, is read in a result like every LOB: its length in the row,
// its data in the EXTDTA behind it, as the text of its CCSID.
TEST_F(ScriptedResultSetTest, ALobOfTheFormWithoutParameterLayoutIsReadThroughItsExtdta) {
    for (const bool nullable : {false, true}) {
        SCOPED_TRACE(nullable);
        errors.clear();
        DrdaQueryStatementRequest query(session.communication);
        const std::string indicator = nullable ? "00" : "";
        ASSERT_EQ(openLobQuery(query,
                               replyDss(object(0x241B, "ff00" + number(9) + indicator + number(3)), 1, true, 3) +
                                   replyDss(object(0x146C, indicator + ascii("abc")), 1, true, 3) + endReplies(),
                               {static_cast<std::uint16_t>(nullable ? 989 : 988), 1024, 1208},
                               nullable ? "c58004" : "c48004"),
                  Status::Ok)
            << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), 9);
        EXPECT_FALSE(rows.columns[1]->isNull);
        EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "abc");
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

// A query block that arrives while a LOB's data is awaited holds the rows to come, on every server.
TEST_F(ScriptedResultSetTest, QueryBlockBeforeALobsDataKeepsItsRows) {
    for (const std::uint16_t version : {8, 10}) {
        SCOPED_TRACE(version);
        session.communication.profile.serverType = 1;
        session.communication.profile.version = version;
        session.communication.profile.release = 5;
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(openLobQuery(query, replyDss(object(0x241B, lobRow(9, 3)), 1, true, 3) +
                                          replyDss(object(0x241B, lobRow(10, 0) + endRow()), 1, true, 3) +
                                          replyDss(object(0x146C, "0a0b0c"), 1, true, 3) + endReplies()),
                  Status::Ok)
            << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "\x0a\x0b\x0c");
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), 10);
        EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "");
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
    session.communication.profile = ServerProfile{};
}

// A LOB's data that its row's reply leaves out comes behind the query data that completes the row; a server that
// answers CNTQRY with query blocks alone once the row is whole (as a finished query answers each CNTQRY with its end
// of data) is out of step, and asking again would never end.
TEST_F(ScriptedResultSetTest, ALobsDataMissingFromTheReplyToCntqryIsMalformed) {
    const std::string data = replyDss(object(0x146C, "0a0b0c"), 1, false, 3);
    const std::string endBlock = replyDss(object(0x241B, endRow()), 1, false, 3);
    struct Case {
        const char* name;
        std::vector<std::string> repliesToContinue;
        bool read;
    };
    const Case cases[] = {
        {"data", {data}, true},
        {"block, then data", {replyDss(object(0x241B, endRow()), 1, true, 3) + data}, true},
        {"blocks only", {endBlock, endBlock, endBlock}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(openLobQuery(query, replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3)), Status::Ok)
            << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        std::size_t sent = 0;
        const Status read = readFirstRow(rows, c.repliesToContinue, sent);
        EXPECT_EQ(sent, 1U);
        EXPECT_EQ(lastSent()[0].codePoint, 0x2006);
        if (c.read) {
            EXPECT_EQ(read, Status::Ok) << errors.describe();
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "\x0a\x0b\x0c");
            EXPECT_TRUE(errors.empty()) << errors.describe();
            continue;
        }
        EXPECT_EQ(read, Status::Failed);
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(1202)}) << errors.describe();
        EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"});
        EXPECT_FALSE(session.socket.connected());
        EXPECT_TRUE(rows.atEnd);
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
    }
}

// A row whose bytes behind its LOB's length run on through two more query blocks needs a CNTQRY for each of them
// before the LOB's data can come; once the row is whole, one more CNTQRY without the data ends it.
TEST_F(ScriptedResultSetTest, ALobsDataWaitsForTheRestOfItsRow) {
    const std::string data = replyDss(object(0x146C, "0a0b0c"), 1, false, 3);
    const std::string lastBlock = replyDss(object(0x241B, ascii("fgh")), 1, true, 3);
    const std::string nothingOfTheRow = replyDss(object(0x2218, object(0x1149, "0000")), 1, false, 2);
    // Blocks of later rows, which a server that has lost its step could send for ever.
    const std::string nextRow = lobRow(10, 3) + word(8) + ascii("abcdefgh");
    struct Case {
        const char* name;
        std::vector<std::string> repliesToContinue;
        std::size_t continues;
        bool read;
    };
    const Case cases[] = {
        {"the data behind the row's last block",
         {replyDss(object(0x241B, ascii("cde")), 1, false, 3), lastBlock + data},
         2,
         true},
        {"no data behind the row's last block",
         {replyDss(object(0x241B, ascii("cde")), 1, false, 3), replyDss(object(0x241B, ascii("fgh")), 1, false, 3),
          replyDss(object(0x241B, nextRow), 1, false, 3), replyDss(object(0x241B, nextRow), 1, false, 3)},
         3,
         false},
        {"a reply without the row's bytes",
         {replyDss(object(0x241B, ascii("cde")), 1, false, 3), nothingOfTheRow, nothingOfTheRow},
         2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(
            query.writePrepareRequest(u"SELECT ID, B, T FROM LOBTAB", true, query.prepareChain(false, false), false),
            Status::Ok);
        session.transport->reply(sqldard({{496, 4}, {404, 1048576}, {448, 8, 1208}}));
        ASSERT_EQ(query.sendAndReceive(), Status::Ok) << errors.describe();
        ASSERT_EQ(query.processReply(), Status::Ok) << errors.describe();
        session.writeBuffer.clear();
        ASSERT_EQ(query.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
        // (INTEGER, BLOB, VARCHAR(8)): the row's text "abcdefgh" is cut after "ab" and after "abcde".
        session.transport->reply(replyDss(object(0x2205, object(0x1149, "0000")), 1, true, 2) +
                                 replyDss(object(0x241A, "0c76d0"
                                                         "020004"
                                                         "c88004"
                                                         "320008"
                                                         "0671f0e00000"),
                                          1, true, 3) +
                                 replyDss(object(0x241B, lobRow(9, 3) + word(8) + ascii("ab")), 1, false, 3));
        ASSERT_EQ(query.sendAndReceive(), Status::Ok) << errors.describe();
        ASSERT_EQ(query.processReply(), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        std::size_t sent = 0;
        const Status read = readFirstRow(rows, c.repliesToContinue, sent);
        EXPECT_EQ(sent, c.continues);
        if (c.read) {
            EXPECT_EQ(read, Status::Ok) << errors.describe();
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "\x0a\x0b\x0c");
            EXPECT_EQ(bytesOfColumn(*rows.columns[2]), "abcdefgh");
            EXPECT_TRUE(errors.empty()) << errors.describe();
            continue;
        }
        EXPECT_EQ(read, Status::Failed);
        EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"});
        EXPECT_FALSE(session.socket.connected());
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
    }
}

// Whether a CNTQRY may still bring more of a LOB's row or must bring its data is read from the columns behind the
// LOB as the row's reading reads them: a nullable text, null or not, and a second, nullable LOB, with the 4-byte LOB
// length up to SQLAM 7 and the 0x02-marked 8-byte one above it, the block ending anywhere in them (before a null
// indicator, inside a length prefix, inside either form of LOB length) or behind the whole row.
TEST_F(ScriptedResultSetTest, ALobsDataWaitsForEveryColumnBehindIt) {
    const auto lobLength = [](std::uint16_t sqlam, std::int32_t length) {
        return sqlam > 7 ? "02" + number(0) + number(length) : number(length);
    };
    const std::string data =
        replyDss(object(0x146C, "0a0b0c"), 1, true, 3) + replyDss(object(0x146C, "00" + ascii("xyz")), 1, false, 3);
    // A later row's block, which a server that has lost its step could send for ever.
    const std::string laterBlock = replyDss(object(0x241B, endRow()), 1, false, 3);
    struct Case {
        const char* name;
        std::uint16_t sqlam;
        bool nullText;
        /// Bytes behind the first LOB's length in the open's block; the rest of the row comes in the first CNTQRY's
        /// reply.
        std::size_t inFirstBlock;
        /// The reply to the CNTQRY asked once the row is whole brings the data; else a later row's block.
        bool dataComes;
        std::size_t continues;
    };
    constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {"the row whole", 7, false, whole, true, 1},
        {"the row whole, no data", 7, false, whole, false, 1},
        {"the row whole with a null text, no data", 7, true, whole, false, 1},
        {"the row whole with 8-byte lengths, no data", 8, false, whole, false, 1},
        {"cut before the text's null indicator", 7, false, 0, true, 2},
        {"cut inside the text's length prefix", 7, false, 2, true, 2},
        {"cut before the second LOB's null indicator", 8, true, 1, true, 2},
        {"cut inside the second LOB's length", 7, false, 11 + 1 + 2, true, 2},
        {"cut inside the second LOB's 8-byte length", 8, false, 11 + 1 + 5, true, 2},
        {"cut inside the second LOB's 8-byte length, no data", 8, true, 1 + 1 + 5, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        // Each case on an open connection of its own, whatever the case before left.
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
        session.communication.sqlamLevel = c.sqlam;
        const std::string form = c.sqlam > 7 ? "8009" : "8004";
        // (INTEGER, BLOB, VARCHAR(8), BLOB), the last two nullable.
        const std::string behind =
            (c.nullText ? "ff" : "00" + word(8) + ascii("abcdefgh")) + "00" + lobLength(c.sqlam, 3);
        const std::size_t cut = std::min(c.inFirstBlock, behind.size() / 2) * 2;
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(
            query.writePrepareRequest(u"SELECT ID, B, T, C FROM LOBTAB", true, query.prepareChain(false, false), false),
            Status::Ok);
        session.transport->reply(sqldard({{496, 4}, {404, 1048576}, {449, 8, 1208}, {405, 1048576}}));
        ASSERT_EQ(query.sendAndReceive(), Status::Ok) << errors.describe();
        ASSERT_EQ(query.processReply(), Status::Ok) << errors.describe();
        session.writeBuffer.clear();
        ASSERT_EQ(query.writeExecuteRequest(nullptr, false, false), Status::Ok) << errors.describe();
        session.transport->reply(
            replyDss(object(0x2205, object(0x1149, "0000")), 1, true, 2) +
            replyDss(object(0x241A, "0f76d0020004c8" + form + "330008c9" + form + "0671f0e00000"), 1, true, 3) +
            replyDss(object(0x241B, "ff00" + number(9) + lobLength(c.sqlam, 3) + behind.substr(0, cut)), 1, false, 3));
        ASSERT_EQ(query.sendAndReceive(), Status::Ok) << errors.describe();
        ASSERT_EQ(query.processReply(), Status::Ok) << errors.describe();
        std::vector<std::string> replies;
        if (cut < behind.size()) {
            replies.push_back(replyDss(object(0x241B, behind.substr(cut)), 1, false, 3));
        }
        replies.insert(replies.end(), c.dataComes ? 1 : 3, c.dataComes ? data : laterBlock);
        std::size_t sent = 0;
        const Status read = readFirstRow(*query.firstResultSet, replies, sent);
        EXPECT_EQ(sent, c.continues);
        const DrdaResultSetRequest& rows = *query.firstResultSet;
        if (c.dataComes) {
            EXPECT_EQ(read, Status::Ok) << errors.describe();
            EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "\x0a\x0b\x0c");
            EXPECT_EQ(rows.columns[2]->isNull, c.nullText);
            EXPECT_EQ(bytesOfColumn(*rows.columns[2]), c.nullText ? "" : "abcdefgh");
            EXPECT_EQ(bytesOfColumn(*rows.columns[3]), "xyz");
            EXPECT_TRUE(errors.empty()) << errors.describe();
            continue;
        }
        EXPECT_EQ(read, Status::Failed);
        EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"}) << errors.describe();
        EXPECT_FALSE(session.socket.connected());
    }
}

// A LOB whose data does not come, as when the reply to its CNTQRY ends the query instead, shows nothing of the value
// of the row before: on servers that pass over what stands in place of the data as on those that refuse it.
// A LOB whose data does not come (the query ends where its EXTDTA was due) fails on every server: the later LUW
// editions refuse the object in its place, the others give the value up as lost. Nothing of the row before shows.
TEST_F(ScriptedResultSetTest, ALobWhoseDataDoesNotComeFails) {
    struct Case {
        const char* name;
        std::uint16_t serverType;
        std::uint16_t version;
        std::uint16_t release;
        const char* state;
    };
    const Case cases[] = {
        {"LUW 8", 1, 8, 5, "08S01"},
        {"LUW 10", 1, 10, 5, "HY000"},
        {"Hostra 10", 3, 10, 1, "08S01"},
        {"Midra 7", 8, 7, 30, "08S01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
        session.communication.profile.serverType = c.serverType;
        session.communication.profile.version = c.version;
        session.communication.profile.release = c.release;
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(openLobQuery(query, replyDss(object(0x241B, lobRow(9, 3)), 1, true, 3) +
                                          replyDss(object(0x146C, "0a0b0c"), 1, true, 3) +
                                          replyDss(object(0x241B, lobRow(10, 3)), 1, false, 3)),
                  Status::Ok)
            << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        std::size_t sent = 0;
        ASSERT_EQ(readFirstRow(rows, {}, sent), Status::Ok) << errors.describe();
        ASSERT_EQ(bytesOfColumn(*rows.columns[1]), "\x0a\x0b\x0c");
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        session.transport->reply(endReplies());
        EXPECT_EQ(rows.readColumnValues(0), Status::Failed);
        EXPECT_EQ(errors.states(), std::vector<std::string>{c.state}) << errors.describe();
        EXPECT_FALSE(rows.columns[1]->valueComplete);
        EXPECT_EQ(bytesOfColumn(*rows.columns[1]), "");
    }
    session.communication.profile = ServerProfile{};
}

// A description that comes, behind a TYPDEFNAM, while a LOB's row is still being read would replace the columns of
// the row at hand: the reply is out of step, and the row is cut short before anything reads the columns that went.
TEST_F(ScriptedResultSetTest, ADescriptionWhileALobWaitsCutsItsRowShort) {
    DrdaQueryStatementRequest query(session.communication);
    ASSERT_EQ(openLobQuery(query, replyDss(object(0x241B, lobRow(9, 3)), 1, false, 3)), Status::Ok)
        << errors.describe();
    const std::string representation = replyDss(object(0x002F, "d8e3c4e2d8d3f3f7f0"), 1, true, 3); // QTDSQL370
    const std::string description = replyDss(
        object(0x240B, "ff" + word(1) + word(0) + word(0) + number(0) + number(4) + word(496) + word(0) + "ff"), 1,
        true, 3);
    std::size_t sent = 0;
    const Status read = readFirstRow(*query.firstResultSet,
                                     {representation + description + replyDss(object(0x241B, endRow()), 1, true, 3) +
                                      replyDss(object(0x146C, "0a0b0c"), 1, false, 3)},
                                     sent);
    EXPECT_EQ(sent, 1U);
    EXPECT_EQ(read, Status::Failed);
    EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"}) << errors.describe();
    EXPECT_FALSE(session.socket.connected());
}

// A description that comes with the rest of a row would replace the columns that the row's reading holds, in the
// middle of the row that they describe: the reply is out of step, and the row is cut short before anything reads the
// columns that went. The row is cut inside its SQLCA, behind it, before its first column (the row fetched and left
// unread), inside a value, before a null indicator, inside a length prefix and inside a LOB's length.
TEST_F(ScriptedResultSetTest, ADescriptionInsideARowCutsItShort) {
    // (INTEGER, VARCHAR(20)), both nullable: the row (1, "one") is 00 00000001 00 0003 "one" behind its null SQLCA.
    const std::string textRow = row(1, "one");
    // The same row behind an SQLCA of SQLCODE 0 in place of the null one.
    const std::string sqlcaRow = sqlca(0) + textRow.substr(2);
    // (NULL, "one"), whose rest read in place of the next row would read as a row.
    const std::string nullFirstRow = "ff00"
                                     "ff"
                                     "00" +
                                     word(3) + ascii("one");
    const std::string textColumns = sqldard({{497, 4}, {449, 20, 1208}}).substr((6 + 4 + 1) * 2);
    const std::string lobColumns = sqldard({{496, 4}, {404, 1048576}}).substr((6 + 4 + 1) * 2);
    struct Case {
        const char* name;
        bool lob;
        /// Bytes of the row in the open's block; the rest comes behind a new description in the CNTQRY's reply.
        std::size_t inFirstBlock;
        bool withSqlca = false;
        /// The fetch itself reads on, to the row's data group.
        bool inFetch = false;
        /// The row is fetched and left unread, and the next fetch reads on.
        bool leftUnread = false;
    };
    const Case cases[] = {
        {"inside its SQLCA", false, 6, true, true},
        {"behind its SQLCA", false, 1, false, true},
        {"before its first column, left unread", false, 2, false, true, true},
        {"inside a value", false, 2 + 1 + 2},
        {"before a null indicator", false, 2 + 1 + 4},
        {"inside a length prefix", false, 2 + 1 + 4 + 1 + 1},
        {"inside a LOB's length", true, 2 + 4 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        session.transport->replies.clear();
        ignoreOutcome(session.transport->openPipe({}));
        const std::string whole = c.lob ? lobRow(9, 3) : c.withSqlca ? sqlcaRow : c.leftUnread ? nullFirstRow : textRow;
        const std::string first = whole.substr(0, c.inFirstBlock * 2);
        // Behind a row left unread, the next row, whose fetch would read the rest in its place.
        const std::string rest = whole.substr(c.inFirstBlock * 2) + (c.leftUnread ? row(2, "two") : "");
        DrdaQueryStatementRequest query(session.communication);
        if (c.lob) {
            ASSERT_EQ(openLobQuery(query, replyDss(object(0x241B, first), 1, false, 3)), Status::Ok)
                << errors.describe();
        } else {
            ASSERT_EQ(open(query, first), Status::Ok) << errors.describe();
        }
        const std::string described = c.lob ? replyDss(object(0x240B, lobColumns), 1, true, 3) +
                                                  replyDss(object(0x241A, lobColumnsDescription()), 1, true, 3)
                                            : replyDss(object(0x240B, textColumns), 1, true, 3) +
                                                  replyDss(object(0x241A, columnsDescription()), 1, true, 3);
        const std::string data = c.lob ? replyDss(object(0x146C, "0a0b0c"), 1, false, 3) : endReplies();
        const std::string reply = described + replyDss(object(0x241B, rest), 1, true, 3) + data;
        std::size_t sent = 0;
        Status read = Status::Ok;
        if (c.inFetch) {
            bool available = false;
            if (c.leftUnread) {
                ASSERT_EQ(query.firstResultSet->fetchRow(&available), Status::Ok) << errors.describe();
                ASSERT_TRUE(available);
            }
            session.transport->reply(reply);
            const std::size_t before = session.transport->sends.size();
            available = true;
            read = query.firstResultSet->fetchRow(&available);
            sent = session.transport->sends.size() - before;
            EXPECT_FALSE(available);
        } else {
            read = readFirstRow(*query.firstResultSet, {reply}, sent);
        }
        EXPECT_EQ(sent, 1U);
        EXPECT_EQ(read, Status::Failed);
        EXPECT_EQ(errors.states(), std::vector<std::string>{"08S01"}) << errors.describe();
        EXPECT_FALSE(session.socket.connected());
    }
}

TEST_F(ScriptedResultSetTest, OutputOverrideGoesInGroupsOf84) {
    struct Case {
        std::vector<std::uint8_t> types;
        std::string expected; ///< the start of the OUTOVR data
    };
    std::vector<std::uint8_t> many(90, 0x03);
    many[85] = 0xC9;
    std::string manyExpected = "ff76d0" +
                               [] {
                                   std::string entries;
                                   for (int index = 0; index < 84; ++index) {
                                       entries += "000000";
                                   }
                                   return entries;
                               }() +
                               "157f00"
                               "000000"
                               "190004"
                               "000000"
                               "000000"
                               "000000"
                               "000000";
    const Case cases[] = {
        {{0x02, 0xCB, 0xC9},
         "0c76d0"
         "000000"
         "1b0004"
         "190004"},
        {many, manyExpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types.size());
        DrdaQueryStatementRequest query(session.communication);
        DrdaResultSetRequest resultSet(query, DrdaResultSetRequest::Kind::Query);
        for (const std::uint8_t type : c.types) {
            auto column = std::make_unique<DrdaDescriptor>();
            column->drdaType = type;
            ASSERT_EQ(resultSet.columns.append(std::move(column)), Status::Ok);
        }
        session.writeBuffer.clear();
        ASSERT_EQ(session.writeBuffer.beginDss(DssType::Object, noDssFlags), Status::Ok);
        const auto data = session.writeBuffer.beginObject(CodePoint::OUTOVR);
        ASSERT_EQ(resultSet.writeOutputOverride(), Status::Ok);
        ASSERT_EQ(session.writeBuffer.endObject(data), Status::Ok);
        ASSERT_EQ(session.writeBuffer.endDss(), Status::Ok);
        const auto objects = objectsOf(session.writeBuffer.frameChain());
        ASSERT_EQ(objects.size(), 1U);
        EXPECT_EQ(hexFromBytes(objects[0].data), c.expected + "0971e0540001d00001"
                                                              "0671f0e00000");
    }
}

TEST_F(ScriptedResultSetTest, ColumnsWithoutCcsidTakeTheirKindsDefault) {
    struct Case {
        std::uint16_t mixed;
        std::uint16_t graphic;
        std::vector<std::uint16_t> expected; ///< VARCHAR, VARGRAPHIC, mixed VARCHAR
    };
    const Case cases[] = {
        {1208, 1200, {1208, 1200, 1208}},
        {943, 13488, {1208, 13488, 943}},
        // Without a mixed-byte CCSID the mixed types take the single-byte one.
        {0, 1200, {1208, 1200, 1208}},
    };
    for (const Case& c : cases) {
        session.readBuffer.defaultSingleByteCcsid = 1208;
        session.readBuffer.defaultMixedCcsid = c.mixed;
        session.readBuffer.defaultDoubleByteCcsid = c.graphic;
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(query.writePrepareRequest(u"SELECT A, B, C FROM T", true, query.prepareChain(false, false), false),
                  Status::Ok);
        session.transport->reply(sqldard({{449, 20}, {465, 20}, {449, 20}}));
        ASSERT_EQ(query.sendAndReceive(), Status::Ok);
        ASSERT_EQ(query.processReply(), Status::Ok);
        session.writeBuffer.clear();
        ASSERT_EQ(query.writeExecuteRequest(nullptr, false, false), Status::Ok);
        session.transport->reply(replyDss(object(0x2205, object(0x1149, "0000")), 1, true, 2) +
                                 replyDss(object(0x241A, "0c76d0"
                                                         "330014"
                                                         "390014"
                                                         "3f0014"
                                                         "0671f0e00000"),
                                          1, false, 3));
        ASSERT_EQ(query.sendAndReceive(), Status::Ok);
        ASSERT_EQ(query.processReply(), Status::Ok) << errors.describe();
        const DrdaResultSetRequest& rows = *query.firstResultSet;
        ASSERT_EQ(rows.columns.size(), 3U);
        for (std::size_t index = 0; index < 3; ++index) {
            EXPECT_EQ(rows.columns[index]->ccsid, c.expected[index]) << index;
        }
    }
}

// Nullable VARGRAPHIC (0x39) and LONG VARGRAPHIC (0x3B) values, whose lengths count characters, come back whole in
// the server's double-byte CCSID; a null indicator of either form is null.
TEST_F(ScriptedResultSetTest, GraphicValuesComeBackWhole) {
    session.readBuffer.defaultDoubleByteCcsid = 1200;
    session.readBuffer.doubleByteCcsid = 1200;
    DrdaQueryStatementRequest query(session.communication);
    ASSERT_EQ(query.writePrepareRequest(u"SELECT G, L FROM T", true, query.prepareChain(false, false), false),
              Status::Ok);
    session.transport->reply(sqldard({{465, 10}, {473, 16350}}));
    ASSERT_EQ(query.sendAndReceive(), Status::Ok);
    ASSERT_EQ(query.processReply(), Status::Ok);
    session.writeBuffer.clear();
    ASSERT_EQ(query.writeExecuteRequest(nullptr, false, false), Status::Ok);
    // "Grüße" is five UTF-16 characters.
    const std::string text = "0047007200fc00df0065";
    const std::string rows = "ff00"
                             "00" +
                             word(5) + text + "00" + word(1) + "0041" +
                             "ff00"
                             "80"
                             "ff" +
                             endRow();
    session.transport->reply(replyDss(object(0x2205, object(0x1149, "0000")), 1, true, 2) +
                             replyDss(object(0x241A, "0976d0"
                                                     "39000a"
                                                     "3b3fde"
                                                     "0671f0e00000"),
                                      1, true, 3) +
                             replyDss(object(0x241B, rows), 1, true, 3) + endReplies());
    ASSERT_EQ(query.sendAndReceive(), Status::Ok);
    ASSERT_EQ(query.processReply(), Status::Ok) << errors.describe();
    DrdaResultSetRequest& result = *query.firstResultSet;
    bool available = false;
    ASSERT_EQ(result.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(result.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_EQ(hexFromBytes(result.columns[0]->bufferedValue()), text);
    EXPECT_EQ(result.columns[0]->ccsid, 1200);
    EXPECT_EQ(hexFromBytes(result.columns[1]->bufferedValue()), "0041");
    ASSERT_EQ(result.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(result.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_TRUE(result.columns[0]->isNull);
    EXPECT_TRUE(result.columns[1]->isNull);
    ASSERT_EQ(result.fetchRow(&available), Status::Ok) << errors.describe();
    EXPECT_FALSE(available);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

// After a prepare that failed there is no query: OPNQFLRM and QRYNOPRM are consumed without one, and the SQLCARD
// behind them reports the error.
TEST_F(ScriptedResultSetTest, QueryRepliesWithoutAQueryAreConsumed) {
    struct Case {
        std::uint16_t reply;
        std::int32_t sqlcode;
    };
    for (const Case c : {Case{0x2212, -514}, Case{0x2202, -501}}) {
        SCOPED_TRACE(c.reply);
        errors.clear();
        session.writeBuffer.clear();
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(query.writeExecuteRequest(nullptr, false, false), Status::Ok);
        session.transport->reply(replyDss(object(c.reply, object(0x1149, "0008")), 1, true, 2) +
                                 replyDss(object(0x2408, sqlca(c.sqlcode, "26501")), 1, false, 3));
        ASSERT_EQ(query.sendAndReceive(), Status::Ok);
        EXPECT_EQ(query.processReply(), Status::Failed);
        EXPECT_EQ(query.firstResultSet, nullptr);
        ASSERT_EQ(errors.size(), 1U) << errors.describe();
        EXPECT_EQ(errors.records()[0]->nativeError(), c.sqlcode);
        EXPECT_TRUE(session.readBuffer.atEnd());
        EXPECT_TRUE(session.socket.connected());
    }
}

TEST_F(ScriptedResultSetTest, LobSelectListIsRewritten) {
    struct Column {
        std::u16string name;
        std::uint8_t type;
        std::uint32_t lobLength = 32700;
    };
    struct Case {
        std::u16string text;
        std::vector<Column> columns;
        std::uint16_t serverType;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"SELECT * FROM T", {{u"A", 0x03}, {u"B", 0xCB}}, 1, u"SELECT  A,CAST(B AS LONG VARCHAR)  FROM T"},
        {u"SELECT * FROM T", {{u"A", 0x03}, {u"B", 0xCB}}, 8, u"SELECT  A,VARCHAR(B)  FROM T"},
        // A described name goes in as a delimited identifier unless it is a plain upper-case one.
        {u"SELECT * FROM T",
         {{u"lower", 0x03}, {u"x\") FROM U --", 0xCB}},
         1,
         u"SELECT  \"lower\",CAST(\"x\"\") FROM U --\" AS LONG VARCHAR)  FROM T"},
        {u"SELECT A, t.B FROM T t", {{u"A", 0x03}, {u"B", 0xCB}}, 1, u"SELECT A, CAST(t.B AS LONG VARCHAR)  FROM T t"},
        {u"SELECT A FROM T", {{u"A", 0x03}}, 1, u"SELECT A FROM T"},
        // Values longer than long character data holds would be cut by the cast.
        {u"SELECT * FROM T", {{u"A", 0x03}, {u"B", 0xCB, 32701}}, 1, u"SELECT * FROM T"},
        {u"SELECT A, B FROM T", {{u"A", 0x03}, {u"B", 0xCB, 16 << 20}}, 8, u"SELECT A, B FROM T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected.begin(), c.expected.end()));
        session.communication.profile.serverType = c.serverType;
        DrdaQueryStatementRequest query(session.communication);
        DrdaResultSetRequest* made = nullptr;
        ASSERT_EQ(query.addResultSet(DrdaResultSetRequest::Kind::Query, made), Status::Ok);
        for (const Column& described : c.columns) {
            auto column = std::make_unique<DrdaDescriptor>();
            column->name = described.name;
            column->drdaType = described.type;
            column->sqlType = fdocaSqlType(described.type);
            column->lobLength = described.lobLength;
            ASSERT_EQ(made->columns.append(std::move(column)), Status::Ok);
        }
        std::u16string text = c.text;
        ASSERT_EQ(query.rewriteLobSelectList(text), Status::Ok);
        EXPECT_EQ(text, c.expected);
    }
    session.communication.profile.serverType = 0;
}

/// The editions that tell their end of data apart: whether the server closed the query with it.
struct EndOfDataCase {
    std::uint16_t serverType;
    std::uint16_t version;
    bool earlyLuwServer;
    bool closedByServer;
};
constexpr EndOfDataCase endOfDataCases[] = {
    {ServerProfile::hostraType, 9, true, true},
    {ServerProfile::hostraType, 8, true, false},
    {1, 10, false, false},
};

void useProfile(ServerProfile& profile, const EndOfDataCase& c) {
    profile.serverType = c.serverType;
    profile.version = c.version;
    profile.earlyLuwServer = c.earlyLuwServer;
}

// The SQLCA of +100 that ends the rows closes the query on a later Hostra server; elsewhere the query stays for
// the close to end.
TEST_F(ScriptedResultSetTest, HostraEndOfDataClosesTheQuery) {
    for (const EndOfDataCase& c : endOfDataCases) {
        SCOPED_TRACE(c.serverType * 100 + c.version);
        useProfile(session.communication.profile, c);
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(open(query, row(1, "one") + endRow()), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_TRUE(available);
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_EQ(rows.closedByServer, c.closedByServer);
    }
    session.communication.profile = ServerProfile{};
}

// Rows left unread when the query is closed are passed over; on a later Hostra server an end-of-query SQLCA among
// them means the server closed the query already.
TEST_F(ScriptedResultSetTest, UnreadRowsAreScannedForTheEndOfQuery) {
    std::string end = sqlca(100, "02000");
    const std::string procedure = ascii("SQLPROC1");
    end.replace(end.find(procedure), procedure.size(), ascii("DSNXRFCH"));
    for (const EndOfDataCase& c : endOfDataCases) {
        SCOPED_TRACE(c.serverType * 100 + c.version);
        useProfile(session.communication.profile, c);
        DrdaQueryStatementRequest query(session.communication);
        std::string block = row(1, "one");
        for (std::int32_t n = 2; n <= 5; ++n) {
            block += row(n, "ten chars.");
        }
        ASSERT_EQ(open(query, block + end + "ff"), Status::Ok) << errors.describe();
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = false;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
        EXPECT_FALSE(rows.closedByServer);
        rows.skipReplyData();
        EXPECT_EQ(rows.closedByServer, c.closedByServer);
    }
    session.communication.profile = ServerProfile{};
}

// A query that ran again and has no rows: on a later Hostra server the SQLCA of +100 that heads the new open's data
// closes the query, as it does on a first open.
TEST_F(ScriptedResultSetTest, EndOfDataAfterRunningAgainClosesTheQuery) {
    for (const EndOfDataCase& c : endOfDataCases) {
        SCOPED_TRACE(c.serverType * 100 + c.version);
        errors.clear();
        useProfile(session.communication.profile, c);
        session.communication.profile.reexecuteOnTypeError = true;
        DrdaQueryStatementRequest query(session.communication);
        ASSERT_EQ(open(query, sqlca(-301, "07006") +
                                  "00"
                                  "00" +
                                  number(1) + "00" + word(1) + ascii("x")),
                  Status::Ok)
            << errors.describe();
        session.transport->reply(sqldard({{497, 4}, {449, 20, 1208}}, true) + replyDss(object(0x2411, "ffff"
                                                                                                      "0000"),
                                                                                       2, false, 3));
        session.transport->reply(openReplies(endRow(), endReplies()));
        DrdaResultSetRequest& rows = *query.firstResultSet;
        bool available = true;
        ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
        EXPECT_FALSE(available);
        EXPECT_EQ(rows.closedByServer, c.closedByServer);
    }
    session.communication.profile = ServerProfile{};
}

// A CNTQRY whose reply was not waited for leaves it pending on the statement: the next fetch receives that reply
// instead of asking again.
TEST_F(ScriptedResultSetTest, PendingReplyIsReceivedBeforeAnotherContinue) {
    DrdaQueryStatementRequest query(session.communication);
    ASSERT_EQ(open(query, row(1, "one")), Status::Ok) << errors.describe();
    ArrayStatement statement;
    query.setOwner(&statement);
    DrdaResultSetRequest& rows = *query.firstResultSet;
    bool available = false;
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    statement.pending = true;
    session.transport->reply(replyDss(object(0x241B, row(2, "two") + endRow()), 1, true, 3) + endReplies());
    const std::size_t sends = session.transport->sends.size();
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    ASSERT_TRUE(available);
    ASSERT_EQ(rows.readColumnValues(0), Status::Ok) << errors.describe();
    EXPECT_EQ(valueOf<std::int32_t>(*rows.columns[0]), 2);
    EXPECT_FALSE(statement.pending);
    EXPECT_EQ(session.transport->sends.size(), sends);
    ASSERT_EQ(rows.fetchRow(&available), Status::Ok) << errors.describe();
    EXPECT_FALSE(available);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

} // namespace
} // namespace vantorel::test
