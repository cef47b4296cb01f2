// The driver library as a transaction manager sees it: the switch that it exports, and the xa functions called
// through it against the stand-in server, with ODBC connections of the same library enlisted through the driver
// manager.

#include "oracle/xa/xa_interface.h"
#include "tests/harness/loopback.h"
#include "tests/harness/odbc.h"
#include "tests/harness/oracle_server.h"
#include "tests/harness/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The number also shows up in the trace, where a test looks for "rmid: 7".
constexpr int rmid = 7;
constexpr SQLINTEGER enlistInXa = 1208;

// Serves as a key of the answers file, so it has to equal the driver's statement character for
// character, the blank at its end included.
constexpr const char* setUpStatement = "alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = "
                                       "'YYYY-MM-DD HH24:MI:SS' NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ";
constexpr const char* zonesWithEdition = "SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET "
                                         "(DBTIMEZONE), TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL";
constexpr const char* insertRow = "INSERT INTO T VALUES (1)";
constexpr const char* insertOther = "INSERT INTO T VALUES (2)";

// Lays the global id and the qualifier back to back, so the two lengths are what separates them:
// "global-1" and "branch-1" give 8 and 8, with the qualifier at offset 8. Nothing is checked here;
// both parts together must fit into the data of an XID. The rest stays zero.
XID branch(long format, std::string_view global, std::string_view qualifier) {
    XID xid{};
    xid.formatID = format;
    xid.gtrid_length = static_cast<long>(global.size());
    xid.bqual_length = static_cast<long>(qualifier.size());
    std::memcpy(xid.data, global.data(), global.size());
    std::memcpy(xid.data + global.size(), qualifier.data(), qualifier.size());
    return xid;
}

std::string hexOf(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        // The cast to unsigned char below matters where char is signed: a byte from 0x80 up would
        // otherwise give a negative index. The letter g, 0x67, becomes "67".
        constexpr const char* digits = "0123456789abcdef";
        text += digits[static_cast<unsigned char>(byte) >> 4];
        text += digits[static_cast<unsigned char>(byte) & 0x0F];
    }
    return text;
}

class XaSwitch : public ::testing::Test {
protected:
    XaSwitch() {
        // The driver manager loads the same file, so the ODBC connections and the switch share one registry.
        library_ = dlopen(libraryFile("orawire").c_str(), RTLD_NOW);
        // A constructor cannot leave through a fatal assertion, so the failure is recorded and the
        // switch stays null.
        if (library_ == nullptr) {
            ADD_FAILURE() << dlerror();
            return;
        }
        getSwitch = reinterpret_cast<int (*)(unsigned long, xa_switch_t**)>(dlsym(library_, "GetXaSwitch_"));
        startSwitch = reinterpret_cast<xa_switch_t* (*)()>(dlsym(library_, "MQStart_"));
        if (getSwitch != nullptr) {
            getSwitch(0, &xa);
        }
        // Written before any server starts, because start hands it this path. The stream is a
        // temporary, so the file is complete and closed at the end of the statement.
        std::ofstream(answersFile) << "{" << jsonKey(setUpStatement) << R"(:{"rowCount":0},)" << jsonKey(insertRow)
                                   << R"(:{"rowCount":1},)" << jsonKey(insertOther) << R"(:{"rowCount":1},)"
                                   << jsonKey(zonesWithEdition)
                                   << R"(:{"columns":[{"name":"E","type":1,"size":128},{"name":"D","type":1,"size":6},)"
                                      R"({"name":"S","type":1,"size":6}],"rows":[["ORA$BASE","+00:00","+00:00"]]}})";
    }

    ~XaSwitch() override {
        // What a failed test left open goes, so that the next test of the process starts with an empty registry.
        if (xa != nullptr) {
            // The end comes first because a close is refused while a branch is active. After a
            // test that cleaned up, both calls simply fail, and their results are ignored.
            xa->xa_end_entry(&xid, rmid, xaFail);
            close();
        }
        // Last, since the switch and its entries lie inside the library.
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    static std::string jsonKey(std::string_view text) { return "\"" + std::string(text) + "\""; }

    // Replaces a server that already runs, so a test can call it twice and go on with a fresh one
    // on a new address.
    void start(OracleServerSettings settings = {}) {
        settings.emplace("answers", answersFile);
        server.emplace(settings);
    }

    // Needs a started server, whose host and port it reads.
    std::string address() const {
        return "+HostName=" + server->host() + "+PortNumber=" + std::to_string(server->port()) + "+ServiceName=ORCL";
    }
    /// An open string of a connection with a session of its own.
    std::string ownSession(std::string_view extra = {}) const {
        // Has no K key, which makes the parser choose the mode with its own session.
        return "ORACLE_XA" + address() + "+ACC=P/scott/tiger+SesTM=60" + std::string(extra);
    }
    /// One that waits for an ODBC connection to lend its session.
    std::string deferred(std::string_view extra = {}) const {
        return ownSession("+K=2+DataSource=DEFAULT") + std::string(extra);
    }
    /// The keys that trace into `log` through the trace double, on either word size.
    static std::string traceInto(const std::string& log) {
        // Trace stands in front because the parser refuses the other trace keys before it.
        const std::string library = libraryFile("oraxatrace");
        return "+Trace=2+TraceDll32=" + library + "+TraceDll64=" + library + "+TraceFile=" + log;
    }
    static std::string contents(const std::string& file) {
        std::stringstream written;
        written << std::ifstream(file).rdbuf();
        return written.str();
    }

    // The entry takes a writable char pointer, so it gets a copy and the caller's text stays
    // constant.
    int open(const std::string& text, int id = rmid, long flags = xaNoFlags) {
        std::string copy = text;
        return xa->xa_open_entry(copy.data(), id, flags);
    }
    // Without a text the entry receives an empty string, not a null pointer.
    int close(const std::string& text = {}, int id = rmid) {
        std::string copy = text;
        return xa->xa_close_entry(copy.data(), id, xaNoFlags);
    }

    /// The JAVA_XA calls that the server carried out since the last look.
    std::vector<std::string> verbs() {
        std::vector<std::string> seen;
        // The server's list keeps growing, so the index of the first unseen call is remembered
        // between looks. Each entry reads as verb=result, with the server's number and not the XA
        // code: a read-only prepare shows as prepare=24767 although the entry returns 3.
        const std::vector<OracleXaCall> all = server->xaCalls();
        for (std::size_t index = seenCalls_; index < all.size(); ++index) {
            seen.push_back(all[index].verb + "=" + std::to_string(all[index].result));
        }
        seenCalls_ = all.size();
        return seen;
    }
    std::vector<std::string> calls() {
        std::vector<std::string> seen;
        // Taking the requests empties the server's list, so a test also calls this just to discard
        // what came before. Requests of other kinds are lost with it.
        for (const OracleRequest& request : server->takeRequests()) {
            if (request.kind == "call") {
                seen.push_back(request.text);
            }
        }
        return seen;
    }

    /// A deferred XA connection whose branch start waits for an enlistment.
    void startDeferredBranch() {
        start();
        ASSERT_EQ(open(deferred()), 0);
        ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    }

    /// An ODBC connection of the same library and data source, in `odbc`.
    void connectOdbc(std::string_view extra = {}) {
        odbc.emplace(environment);
        ASSERT_SQL(*odbc, odbc->connect(connectionString(extra)));
    }

    // The extra settings go first and must bring their own closing semicolon, as in
    // "ConnectionTimeout=2;".
    std::string connectionString(std::string_view extra = {}) const {
        return std::string(extra) + "Driver=" + libraryFile("orawire") +
               ";LogonID=scott;Password=tiger;LTZO=99:99;HostName=" + server->host() +
               ";PortNumber=" + std::to_string(server->port()) + ";ServiceName=ORCL;";
    }

    // Members are destroyed in reverse order: the ODBC connection goes before its environment and
    // before the server that it talks to. The answers path is made from the sandbox and must
    // follow it.
    OdbcSandbox sandbox;
    std::string answersFile = sandbox.directory().file("answers.json");
    std::optional<OracleServer> server;
    Environment environment;
    std::optional<Connection> odbc;
    int (*getSwitch)(unsigned long, xa_switch_t**) = nullptr;
    xa_switch_t* (*startSwitch)() = nullptr;
    xa_switch_t* xa = nullptr;
    XID xid = branch(0x1234, "global-1", "branch-1");

private:
    void* library_ = nullptr;
    // Counts within the call list of one server, so verbs suits tests that start a single one.
    std::size_t seenCalls_ = 0;
};

TEST_F(XaSwitch, NamesTheServerAndCarriesTheEntriesInTheirOrder) {
    ASSERT_NE(xa, nullptr);
    EXPECT_EQ(startSwitch(), xa);
    EXPECT_STREQ(xa->name, "Vantorel Oracle Server");
    // The size of the literal includes its closing zero, so the search starts right behind that
    // zero and finds no other byte up to the end of the array.
    EXPECT_EQ(std::string(xa->name, sizeof xa->name).find_first_not_of('\0', sizeof "Vantorel Oracle Server"),
              std::string::npos)
        << "the rest of the name is zero";
    EXPECT_EQ(xa->flags, 0);
    EXPECT_EQ(xa->version, 0);
    const std::pair<const char*, void*> entries[] = {
        {"xa_open", reinterpret_cast<void*>(xa->xa_open_entry)},
        {"xa_close", reinterpret_cast<void*>(xa->xa_close_entry)},
        {"xa_start", reinterpret_cast<void*>(xa->xa_start_entry)},
        {"xa_end", reinterpret_cast<void*>(xa->xa_end_entry)},
        {"xa_rollback", reinterpret_cast<void*>(xa->xa_rollback_entry)},
        {"xa_prepare", reinterpret_cast<void*>(xa->xa_prepare_entry)},
        {"xa_commit", reinterpret_cast<void*>(xa->xa_commit_entry)},
        {"xa_recover", reinterpret_cast<void*>(xa->xa_recover_entry)},
        {"xa_forget", reinterpret_cast<void*>(xa->xa_forget_entry)},
        {"xa_complete", reinterpret_cast<void*>(xa->xa_complete_entry)},
    };
    // With RTLD_NOLOAD this is a second handle to the copy already in memory, so the addresses can
    // be compared. It counts as a reference of its own, which the dlclose below gives back.
    void* library = dlopen(libraryFile("orawire").c_str(), RTLD_NOW | RTLD_NOLOAD);
    for (const auto& [name, entry] : entries) {
        EXPECT_EQ(entry, dlsym(library, name)) << name;
    }
    dlclose(library);
    int handle = 0;
    int result = 0;
    // No connection is open for this rmid, and the entry reports an error instead of waiting for a
    // completion.
    EXPECT_EQ(xa->xa_complete_entry(&handle, &result, rmid, xaNoFlags), -3);
}

TEST_F(XaSwitch, OwnSessionRunsABranchToItsCommitAndClosesOnlyWhenItHasEnded) {
    start();
    ASSERT_EQ(open(ownSession()), 0);
    // Taken at once, so that the look after the second open sees that open's requests alone.
    const std::vector<std::string> logon = calls();
    EXPECT_THAT(logon, Contains("auth"));
    EXPECT_THAT(logon, Contains("autocommitOff"));
    EXPECT_EQ(open(ownSession()), 0) << "a second open keeps the session";
    EXPECT_THAT(calls(), Not(Contains("auth")));

    ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    // A protocol error changes nothing: the connection stays open and the branch can still be
    // ended.
    EXPECT_EQ(close(), -6) << "the branch is active";
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0) << "an ended branch sends nothing";
    // The server answers 24767, which becomes the read-only code 3. The branch is then finished
    // without a commit, and the server no longer knows it.
    EXPECT_EQ(xa->xa_prepare_entry(&xid, rmid, xaNoFlags), 3) << "a branch without changes is read-only";
    EXPECT_EQ(xa->xa_start_entry(&xid, rmid, xaJoin), -3) << "the server forgot it";
    // Four calls for five verbs: the second end was answered from the connection's own state. The
    // join did reach the server, whose 24756 became -3.
    EXPECT_THAT(verbs(), ElementsAre("start=0", "end=0", "prepare=24767", "start=24756"));
    EXPECT_EQ(close(), 0);
    EXPECT_THAT(calls(), Contains("logoff"));
    EXPECT_EQ(close(), -3) << "nothing is open any more";
}

TEST_F(XaSwitch, RefusesBadArgumentsWithoutSendingAnything) {
    start();
    EXPECT_EQ(open(ownSession(), rmid, xaAsynchronous), -5);
    EXPECT_EQ(open(ownSession(), 0), -5);
    EXPECT_EQ(open("ORACLE_XA+HostName x"), -5) << "a key without =";
    EXPECT_EQ(open("NOT_ORACLE"), -5);
    // A verb on an rmid that was never opened gives -7, while the bad arguments around it give -5.
    EXPECT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), -7) << "nothing is open";
    ASSERT_EQ(open(ownSession()), 0);
    struct Case {
        long global;
        long qualifier;
    };
    // Each part may have 0 to 64 bytes. Every row breaks this in at least one part, and {64, 65}
    // shows that a global id at its limit does not excuse a longer qualifier.
    for (const Case lengths : {Case{65, 1}, Case{1, 65}, Case{-1, 1}, Case{1, -1}, Case{64, 65}}) {
        XID bad = xid;
        bad.gtrid_length = lengths.global;
        bad.bqual_length = lengths.qualifier;
        EXPECT_EQ(xa->xa_start_entry(&bad, rmid, xaNoFlags), -5) << lengths.global << "/" << lengths.qualifier;
        EXPECT_EQ(xa->xa_commit_entry(&bad, rmid, xaOnePhase), -5);
    }
    // No branch was started, yet the answer is -5: the flags are checked ahead of the state.
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaNoFlags), -5) << "an end needs its flag";
    EXPECT_EQ(xa->xa_prepare_entry(&xid, rmid, xaJoin), -5);
    XID recovered[2];
    // A scan begins with its start flag; a call without it can merely continue one.
    EXPECT_EQ(xa->xa_recover_entry(recovered, 2, rmid, xaNoFlags), -5) << "no scan was started";
    EXPECT_EQ(xa->xa_recover_entry(recovered, 0, rmid, xaStartRecoveryScan), -5);
    // Proves that all the refusals above came from the driver, before the server was asked.
    EXPECT_THAT(verbs(), IsEmpty());
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, ServerBefore817IsRefusedAndNothingStaysOpen) {
    // The version number 81600 stands for 8.1.6, just below the limit.
    start({{"version", "81600"}});
    EXPECT_EQ(open(ownSession()), -3);
    // The version is known only after the logon, so the driver has to log off again. The close
    // below then finds no connection in the registry.
    EXPECT_THAT(calls(), Contains("logoff"));
    EXPECT_EQ(close(), -3);
}

TEST_F(XaSwitch, EveryScriptedServerNumberMapsToItsCode) {
    struct Case {
        const char* verb;
        const char* scripted;
        int expected;
    };
    // The code depends on the verb as well as on the number: 24756 gives -4 for prepare, commit
    // and rollback, but -3 for start, end and forget. Likewise 1034 on a rollback loses the
    // connection with -7, while 1033 on a prepare gives -4 and keeps it.
    const Case cases[] = {
        {"prepare", "0", 0},       {"prepare", "24767", 3},  {"prepare", "24756", -4}, {"prepare", "1033", -4},
        {"commit", "24756", -4},   {"commit", "24764", 7},   {"commit", "24765", 6},   {"commit", "24766", 5},
        {"commit", "24762", -7},   {"commit", "1089", -7},   {"commit", "480", -7},    {"commit", "2091", -3},
        {"rollback", "24756", -4}, {"rollback", "24765", 6}, {"rollback", "1034", -7}, {"rollback", "2091", -3},
        {"end", "24756", -3},      {"start", "24756", -3},   {"forget", "24756", -3},  {"forget", "0", 0},
    };
    start();
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.verb) + " " + test.scripted);
        ASSERT_EQ(open(ownSession()), 0);
        const std::string verb = test.verb;
        int result = 0;
        if (verb == "start") {
            // Scripted right before the verb under test, here and in the branches below, so that
            // the verbs leading up to it get their normal answers.
            server->scriptXa(verb, test.scripted);
            result = xa->xa_start_entry(&xid, rmid, xaNoFlags);
        } else {
            ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
            if (verb == "end") {
                server->scriptXa(verb, test.scripted);
            }
            const int ended = xa->xa_end_entry(&xid, rmid, xaSuccess);
            if (verb == "end") {
                // For an end the scripted answer is already in hand; the other verbs need an end
                // that succeeded before they may run.
                result = ended;
            } else {
                ASSERT_EQ(ended, 0);
                server->scriptXa(verb, test.scripted);
                result = verb == "prepare"    ? xa->xa_prepare_entry(&xid, rmid, xaNoFlags)
                         : verb == "commit"   ? xa->xa_commit_entry(&xid, rmid, xaOnePhase)
                         : verb == "rollback" ? xa->xa_rollback_entry(&xid, rmid, xaNoFlags)
                                              : xa->xa_forget_entry(&xid, rmid, xaNoFlags);
            }
        }
        EXPECT_EQ(result, test.expected);
        // The XA connection has gone after -7; else it closes, ending an active branch first.
        if (result != -7) {
            // The result does not matter: the branch may have ended already or never have started.
            // What counts is that none is active, or the close would give -6 and the next row
            // would find the connection open.
            xa->xa_end_entry(&xid, rmid, xaFail);
            EXPECT_EQ(close(), 0);
        } else {
            EXPECT_EQ(close(), -3);
        }
    }
}

TEST_F(XaSwitch, OnePhaseCommitBindsItsFlag) {
    start();
    ASSERT_EQ(open(ownSession()), 0);
    ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    ASSERT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    EXPECT_EQ(xa->xa_commit_entry(&xid, rmid, xaOnePhase), 0);
    const std::vector<OracleXaCall> seen = server->xaCalls();
    // Start, end and commit, so the commit is at index 2.
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[2].verb, "commit");
    // The server sees 1 for one phase, not the XA flag that the caller passed.
    EXPECT_EQ(seen[2].flags, 1);
    EXPECT_EQ(seen[2].xid.gtrid, hexOf("global-1"));
    EXPECT_EQ(seen[2].xid.bqual, hexOf("branch-1"));
    EXPECT_EQ(seen[2].xid.formatId, 0x1234);
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, RecoveryHandsOutThePendingBranchesInSlices) {
    start();
    std::vector<OracleXid> pending;
    for (int index = 0; index < 5; ++index) {
        pending.push_back({100 + index, hexOf("g" + std::to_string(index)), hexOf("b" + std::to_string(index))});
    }
    server->pendingXaBranches(pending);
    ASSERT_EQ(open(ownSession()), 0);
    XID found[2]{};
    std::vector<long> formats;
    EXPECT_EQ(xa->xa_recover_entry(found, 2, rmid, xaStartRecoveryScan), 2);
    formats.insert(formats.end(), {found[0].formatID, found[1].formatID});
    // The id "g1" has two bytes and "b1" follows it directly, so the first four bytes of the data
    // read "g1b1".
    EXPECT_EQ(found[1].gtrid_length, 2);
    EXPECT_EQ(std::string(found[1].data, 4), "g1b1");
    EXPECT_EQ(xa->xa_recover_entry(found, 2, rmid, xaNoFlags), 2);
    formats.insert(formats.end(), {found[0].formatID, found[1].formatID});
    // Five branches in slices of two come as 2, 2 and 1. The next call gives 0 and not -5: an
    // exhausted scan is still an open one.
    EXPECT_EQ(xa->xa_recover_entry(found, 2, rmid, xaNoFlags), 1);
    formats.push_back(found[0].formatID);
    EXPECT_EQ(xa->xa_recover_entry(found, 2, rmid, xaNoFlags), 0);
    EXPECT_THAT(formats, ElementsAre(100, 101, 102, 103, 104));

    // Starting again goes back to the first branch. With the end flag in the same call the scan
    // hands out one slice and closes, although three branches are left.
    EXPECT_EQ(xa->xa_recover_entry(found, 2, rmid, xaStartRecoveryScan | xaEndRecoveryScan), 2);
    EXPECT_EQ(xa->xa_recover_entry(found, 2, rmid, xaNoFlags), -5) << "the end flag closed the scan";
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, RecoveredIdLongerThanAnyXidFailsTheScan) {
    start();
    // Two hex digits make a byte, so 130 digits are an id of 65 bytes, one more than an XID
    // allows.
    server->pendingXaBranches({{1, std::string(65 * 2, 'a'), "01"}});
    ASSERT_EQ(open(ownSession()), 0);
    // Zeroed beforehand, so that the length of 0 checked below proves the array untouched. The
    // scan fails with -3, which leaves the connection open for the close.
    XID found[2]{};
    EXPECT_EQ(xa->xa_recover_entry(found, 2, rmid, xaStartRecoveryScan), -3);
    EXPECT_EQ(found[0].gtrid_length, 0) << "nothing was copied";
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, LostSessionGivesRmFailAndTheConnectionMustOpenAgain) {
    start();
    ASSERT_EQ(open(ownSession()), 0);
    ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    ASSERT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    // The server drops the session instead of answering the commit, so its outcome is unknown to
    // the driver.
    server->scriptXa("commit", "drop");
    EXPECT_EQ(xa->xa_commit_entry(&xid, rmid, xaOnePhase), -7);
    EXPECT_EQ(xa->xa_rollback_entry(&xid, rmid, xaNoFlags), -7) << "the connection has left the registry";
    EXPECT_EQ(close(), -3);
    // The same rmid can be opened anew on the same thread, and the new session runs a different
    // branch from start to end.
    ASSERT_EQ(open(ownSession()), 0);
    const XID other = branch(1, "global-2", "branch-2");
    XID next = other;
    EXPECT_EQ(xa->xa_start_entry(&next, rmid, xaNoFlags), 0);
    EXPECT_EQ(xa->xa_end_entry(&next, rmid, xaSuccess), 0);
    EXPECT_EQ(close(), 0);
}

// A verb whose reply the server withholds ends within the time-out of its session: the open string's +CTO for a
// session of its own, the ODBC connection's ConnectionTimeout for a lent one. The session is then lost.
TEST_F(XaSwitch, AVerbWhoseReplyNeverComesEndsWithinTheSessionsTimeOut) {
    // Far above the 2 seconds that both sessions ask for, so a slow machine does not fail the
    // test, while a verb without a time-out does.
    constexpr auto callLimit = std::chrono::seconds(15);
    // The verb runs on this thread, which owns the XA connection; a verb that still waits once the limit has passed
    // is let go on, so that the test ends either way.
    const auto withinLimit = [&](const std::function<int()>& verb) {
        // The promise tells the watchdog that the verb has returned. If that does not happen in
        // time, the watchdog records the failure and lets the server answer, which frees the
        // waiting verb.
        std::promise<void> done;
        std::thread watchdog([&, ended = done.get_future()] {
            if (ended.wait_for(callLimit) != std::future_status::ready) {
                ADD_FAILURE() << "the verb still waits after " << callLimit.count() << " seconds";
                server->resume();
            }
        });
        const int result = verb();
        done.set_value();
        // The watchdog uses locals by reference and must have ended before they go.
        watchdog.join();
        // The server may still be paused when the verb gave up by itself, so it is let go on in
        // either case.
        server->resume();
        return result;
    };
    {
        SCOPED_TRACE("a session of its own");
        start();
        ASSERT_EQ(open(ownSession("+CTO=2")), 0);
        ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
        ASSERT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
        // Scripted after the end, so the commit is the first request to meet it; with a pause
        // after 0 nothing of the reply arrives.
        server->script(OracleScriptedReply{.match = "execute", .pauseAfter = 0});
        EXPECT_EQ(withinLimit([&] { return xa->xa_commit_entry(&xid, rmid, xaOnePhase); }), -7);
        EXPECT_EQ(close(), -3) << "the connection has left the registry";
    }
    {
        SCOPED_TRACE("a lent session");
        // Starts a second server, so neither the pause nor the lost session of the first part
        // carries over.
        ASSERT_NO_FATAL_FAILURE(startDeferredBranch());
        ASSERT_NO_FATAL_FAILURE(connectOdbc("ConnectionTimeout=2;"));
        ASSERT_SQL(*odbc, odbc->set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
        ASSERT_SQL(*odbc, odbc->set(enlistInXa, 1));
        // Enlisting has already issued the delayed start, so the withheld reply belongs to the
        // end.
        server->script(OracleScriptedReply{.match = "execute", .pauseAfter = 0});
        EXPECT_EQ(withinLimit([&] { return xa->xa_end_entry(&xid, rmid, xaSuccess); }), -7);
        // Starts as alive, so a true value has to come from the driver. The XA connection and the
        // ODBC connection share one session, and the ODBC side learns of the loss too.
        SQLUINTEGER dead = SQL_CD_FALSE;
        ASSERT_SQL(*odbc, SQLGetConnectAttr(*odbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr));
        EXPECT_EQ(dead, SQL_CD_TRUE);
    }
}

TEST_F(XaSwitch, DeferredStartWaitsForTheEndOnASessionOfItsOwn) {
    start();
    ASSERT_EQ(open(deferred()), 0);
    EXPECT_THAT(calls(), IsEmpty()) << "a deferred open does not contact the server";
    EXPECT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    EXPECT_THAT(calls(), IsEmpty());
    // The end opens the session, issues the recorded start on it and then ends the branch.
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0) << "the start is forced only once";
    EXPECT_EQ(xa->xa_prepare_entry(&xid, rmid, xaNoFlags), 3);
    // The second end sent nothing: each verb appears once.
    EXPECT_THAT(verbs(), ElementsAre("start=0", "end=0", "prepare=24767"));
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, EnlistedConnectionCarriesTheBranchAndIsBackInManualCommitAfterwards) {
    ASSERT_NO_FATAL_FAILURE(startDeferredBranch());
    ASSERT_NO_FATAL_FAILURE(connectOdbc());
    Connection& connection = *odbc;
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_THAT(verbs(), IsEmpty()) << "the start waits for the enlistment";
    // Enlisting lends the ODBC session to the XA connection, which at once issues the start that
    // it owed.
    ASSERT_SQL(connection, connection.set(enlistInXa, 1));
    EXPECT_THAT(verbs(), ElementsAre("start=0"));
    {
        // The block frees the statement before the branch ends.
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect(insertRow));
    }
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    // The insert gave the branch a change, so the answer is 0 and not the read-only 3, and a
    // commit has to follow.
    EXPECT_EQ(xa->xa_prepare_entry(&xid, rmid, xaNoFlags), 0);
    EXPECT_EQ(xa->xa_commit_entry(&xid, rmid, xaNoFlags), 0);
    EXPECT_THAT(verbs(), ElementsAre("end=0", "prepare=0", "commit=0"));

    // The branch is complete by now, so taking the session back does the XA connection no harm.
    ASSERT_SQL(connection, connection.set(enlistInXa, 0));
    const OracleTransactions afterBranch = server->transactions();
    ASSERT_EQ(afterBranch.committed.size(), 1U);
    EXPECT_EQ(afterBranch.committed[0].sql, insertRow);
    // The application chose manual commit before it enlisted, and leaving must bring back that
    // choice and not the ODBC default.
    for (const auto& [session, on] : afterBranch.autocommit) {
        EXPECT_FALSE(on) << "session " << session << " commits statement by statement";
    }
    {
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect(insertOther));
    }
    // Shows manual commit at work: the second insert is undone, while the first stays committed by
    // its branch.
    ASSERT_SQL(connection, SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK));
    const OracleTransactions afterRollback = server->transactions();
    EXPECT_EQ(afterRollback.committed.size(), 1U) << "the rollback undid the later insert";
    EXPECT_THAT(afterRollback.pending, IsEmpty());
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, ConnectionThatLeavesAnActiveBranchMakesItsEndFail) {
    start();
    ASSERT_NO_FATAL_FAILURE(connectOdbc());
    Connection& connection = *odbc;
    // The end fails the branch; a verb that would need the session gone fails without a call too.
    for (const bool endFirst : {true, false}) {
        SCOPED_TRACE(endFirst ? "end" : "prepare");
        ASSERT_EQ(open(deferred()), 0);
        ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
        ASSERT_SQL(connection, connection.set(enlistInXa, 1));
        // Leaves while the branch is active, so its session is gone before anybody ended it.
        ASSERT_SQL(connection, connection.set(enlistInXa, 0));
        if (endFirst) {
            EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), -7);
        } else {
            EXPECT_EQ(xa->xa_prepare_entry(&xid, rmid, xaNoFlags), -7);
        }
        EXPECT_EQ(xa->xa_commit_entry(&xid, rmid, xaOnePhase), -7) << "the XA connection is gone";
        EXPECT_EQ(close(), -3);
        // The start is all that the server saw: the failing verb was answered without a call. Each
        // look covers its own round.
        EXPECT_THAT(verbs(), ElementsAre("start=0"));
    }
}

TEST_F(XaSwitch, LeavingOnAnotherThreadTakesTheSessionBack) {
    ASSERT_NO_FATAL_FAILURE(startDeferredBranch());
    ASSERT_NO_FATAL_FAILURE(connectOdbc());
    Connection& connection = *odbc;
    ASSERT_SQL(connection, connection.set(enlistInXa, 1));
    // Starts as an error, so a thread that set nothing would fail the check below. The join makes
    // it readable here.
    SQLRETURN left = SQL_ERROR;
    std::thread([&connection, &left] { left = connection.set(enlistInXa, 0); }).join();
    ASSERT_EQ(left, SQL_SUCCESS) << connection.messages();
    // The loan ended on the other thread already: the owner's end finds no session, before any disconnect.
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), -7) << "the branch was active when its session went";
    EXPECT_EQ(close(), -3);
    EXPECT_THAT(verbs(), ElementsAre("start=0"));
    // The session belongs to the ODBC connection again, so it can still disconnect normally.
    ASSERT_SQL(connection, SQLDisconnect(connection));
}

TEST_F(XaSwitch, EnlistingWithoutADelayedStartOnlyLendsTheSession) {
    start();
    ASSERT_EQ(open(deferred()), 0);
    ASSERT_NO_FATAL_FAILURE(connectOdbc());
    Connection& connection = *odbc;
    ASSERT_SQL(connection, connection.set(enlistInXa, 1));
    EXPECT_THAT(verbs(), IsEmpty());
    // A session is already lent, so this start goes to the server immediately instead of being
    // recorded.
    ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    // Commit on execute is off while enlisted, also when the application asks for it.
    ASSERT_SQL(connection, connection.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON));
    {
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect(insertRow));
    }
    // The request for autocommit succeeded, yet the insert stays within the branch. Committing it
    // here would put it beyond the rollback that follows.
    EXPECT_THAT(server->transactions().committed, IsEmpty());
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    EXPECT_EQ(xa->xa_rollback_entry(&xid, rmid, xaNoFlags), 0);
    EXPECT_THAT(verbs(), ElementsAre("start=0", "end=0", "rollback=0"));
    ASSERT_SQL(connection, connection.set(enlistInXa, 0));
    {
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect(insertOther));
    }
    const OracleTransactions transactions = server->transactions();
    // The first insert was rolled back with its branch. The second commits by itself, since the
    // mode that was requested earlier takes effect on leaving.
    ASSERT_EQ(transactions.committed.size(), 1U) << "the mode asked for while enlisted holds after it";
    EXPECT_EQ(transactions.committed[0].sql, insertOther);
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, FailedEnlistmentTakesTheSessionBack) {
    ASSERT_NO_FATAL_FAILURE(startDeferredBranch());
    ASSERT_NO_FATAL_FAILURE(connectOdbc());
    Connection& connection = *odbc;
    // Refuses one start; the next one, which the end issues later, gets a normal answer.
    server->scriptXa("start", "24756");
    EXPECT_EQ(connection.set(enlistInXa, 1), SQL_ERROR);
    EXPECT_THAT(connection.messages(), HasSubstr("could not be started"));
    {
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect(insertRow));
    }
    // Autocommit works again, which shows that the failed enlistment put the connection back as it
    // was.
    EXPECT_EQ(server->transactions().committed.size(), 1U) << "the connection commits as before";
    // The start is still owed: the end issues it on a session of the XA connection's own, and the branch ends there.
    calls();
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    // A new logon: the end opened a session instead of using the ODBC connection's, which had been
    // taken back.
    EXPECT_THAT(calls(), Contains("auth"));
    EXPECT_EQ(xa->xa_rollback_entry(&xid, rmid, xaNoFlags), 0);
    EXPECT_THAT(verbs(), ElementsAre("start=24756", "start=0", "end=0", "rollback=0"));
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, ForcedStartThatTheServerRefusesStillRestoresAutocommit) {
    ASSERT_NO_FATAL_FAILURE(startDeferredBranch());
    server->scriptXa("start", "24756");
    // With no session lent, the end opens its own, turns autocommit off for the start and meets
    // the refusal there. The code -3 leaves the connection in the registry, so the mode must be
    // put back for whatever uses the session next.
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), -3);
    const OracleTransactions transactions = server->transactions();
    // Without a session the loop below would check nothing and pass.
    ASSERT_FALSE(transactions.autocommit.empty());
    for (const auto& [session, on] : transactions.autocommit) {
        EXPECT_TRUE(on) << "session " << session << " was left in manual commit by the failed end";
    }
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, ADeferredSessionTriesTheAlternateServersOfItsDataSource) {
    start();
    // The open string's own address refuses; the data source's second alternate is the server, the first malformed.
    const LoopbackSocket refusing = LoopbackSocket::reserve();
    const std::string unreachable = "+HostName=127.0.0.1+PortNumber=" + std::to_string(refusing.port()) +
                                    "+ServiceName=ORCL+ACC=P/scott/tiger+SesTM=60+K=2";
    // The first alternate carries a key that no server address has. It must be passed over without
    // spoiling the good one behind it.
    sandbox.writeUserDataSources("[XADS]\nAlternateServers=(Host=127.0.0.1:Colour=red,HostName=" + server->host() +
                                 ":PortNumber=" + std::to_string(server->port()) + ":ServiceName=ORCL)\n");
    struct Case {
        const char* dataSource;
        int ended;
        std::vector<std::string> verbs;
    };
    const Case cases[] = {
        {"+DataSource=XADS", 0, {"start=0", "end=0"}},
        // Without a data source no section is read, and there is nothing else to try.
        {"", -7, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dataSource);
        // A deferred open contacts no server, so it succeeds in both rows; the bad address shows
        // at the end.
        ASSERT_EQ(open("ORACLE_XA" + unreachable + test.dataSource), 0);
        ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
        EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), test.ended);
        EXPECT_EQ(verbs(), test.verbs);
        // After -7 the connection has left the registry, so closing it finds nothing.
        EXPECT_EQ(close(), test.ended == 0 ? 0 : -3);
    }
}

TEST_F(XaSwitch, APreparedBranchOnALentSessionTracesItsTimeOutMismatch) {
    start();
    const std::string log = sandbox.directory().file("xa.log");
    // Asks for a time-out of 7 seconds on a session that the ODBC connection will lend, whose own
    // setting then differs from it.
    ASSERT_EQ(open(deferred("+CTO=7" + traceInto(log))), 0);
    ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    ASSERT_NO_FATAL_FAILURE(connectOdbc());
    Connection& connection = *odbc;
    ASSERT_SQL(connection, connection.set(enlistInXa, 1));
    {
        Statement statement(connection);
        // Gives the branch a change. Without one the prepare would answer 3 and leave nothing to
        // commit.
        ASSERT_SQL(statement, statement.execDirect(insertRow));
    }
    ASSERT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    ASSERT_EQ(xa->xa_prepare_entry(&xid, rmid, xaNoFlags), 0);
    // Read before the commit to show that neither the end nor the prepare wrote the line; the
    // commit of the prepared branch does.
    EXPECT_THAT(contents(log), Not(HasSubstr("CTO mismatch"))) << "the branch was not prepared yet";
    ASSERT_EQ(xa->xa_commit_entry(&xid, rmid, xaNoFlags), 0);
    // The ODBC connection's socket has no time-out of its own; the open string asked for 7 seconds.
    EXPECT_THAT(contents(log), HasSubstr("CTO mismatch: CTO: 7;  Pipe: 0"));
    // The trace tells a lent session from one of the XA connection's own.
    EXPECT_THAT(contents(log), HasSubstr("Server Handle Used (non-local)"));
    ASSERT_SQL(connection, connection.set(enlistInXa, 0));
    EXPECT_EQ(close(), 0);
}

TEST_F(XaSwitch, ForcedStartThatLosesTheSessionFailsTheEnd) {
    ASSERT_NO_FATAL_FAILURE(startDeferredBranch());
    // Here the session breaks during the forced start, whereas a mere refusal gives -3 and keeps
    // the connection. The -7 removes it, so the close has nothing left to close.
    server->scriptXa("start", "drop");
    EXPECT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), -7);
    EXPECT_EQ(close(), -3);
}

TEST_F(XaSwitch, EnlistmentWithoutAnXaConnectionFailsAndKeepsCommitting) {
    start();
    ASSERT_NO_FATAL_FAILURE(connectOdbc());
    Connection& connection = *odbc;
    // No xa_open ran on this thread, so there is no XA connection that could borrow the session.
    EXPECT_EQ(connection.set(enlistInXa, 1), SQL_ERROR);
    EXPECT_THAT(connection.messages(), HasSubstr("no XA connection of this thread"));
    ASSERT_SQL(connection, connection.set(enlistInXa, 0)) << "leaving without having enlisted is no error";
    {
        Statement statement(connection);
        ASSERT_SQL(statement, statement.execDirect(insertRow));
    }
    // The refused enlistment must not leave commit on execute switched off.
    EXPECT_EQ(server->transactions().committed.size(), 1U) << "autocommit stays on";
}

TEST_F(XaSwitch, TheTraceNeverCarriesThePassword) {
    start();
    const std::string log = sandbox.directory().file("xa.log");
    const std::string text = ownSession(traceInto(log));
    ASSERT_EQ(open(text), 0);
    ASSERT_EQ(xa->xa_start_entry(&xid, rmid, xaNoFlags), 0);
    ASSERT_EQ(xa->xa_end_entry(&xid, rmid, xaSuccess), 0);
    // The close gets the full open string as well, because its text is traced too and has to lose
    // the password in the same way.
    ASSERT_EQ(close(text), 0);
    const std::string written = contents(log);
    EXPECT_THAT(written, HasSubstr("entry xa_open: rmid: 7 flags: 0x00000000 connstr: ORACLE_XA"));
    EXPECT_THAT(written, HasSubstr("exit xa_close: rc = 0"));
    EXPECT_THAT(written, HasSubstr("closestr: ORACLE_XA"));
    // Proves that the text was cut and not left out: the user name and the key behind the
    // credentials are still there.
    EXPECT_THAT(written, HasSubstr("+ACC=P/scott/+SesTM"));
    EXPECT_THAT(written, HasSubstr("xa_start_new"));
    // Searches the whole log, so it covers the lines of the start and the end as well as those of
    // open and close.
    EXPECT_THAT(written, Not(HasSubstr("tiger")));
}

} // namespace
} // namespace vantorel::test
