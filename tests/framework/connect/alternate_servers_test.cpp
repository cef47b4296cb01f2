/*
 * Runs connects against in-memory servers, some of them marked down, and checks which servers are
 * tried, in what order and how often. A test marks its hosts through takeDown, connects with a
 * list of alternates, then compares the diagnostic records with the server events. Reading
 * serverEvents() also empties the log, so a check covers what happened since the previous reading.
 */
#include "tests/framework/connect/application.h"

#include <chrono>
#include <map>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

class AlternateServers : public ConnectingApplication {
protected:
    void takeDown(std::initializer_list<const char*> hosts) const {
        for (const char* host : hosts) {
            setServerDown(host);
        }
    }
};

// b is refused too, and d never appears because c answers first. The list is read leniently:
// keywords match in either case, the blanks inside the quotes are dropped, and the text after the
// closing parenthesis is ignored.
TEST_F(AlternateServers, PrimaryThatIsDownLeadsToTheNextWithAWarning) {
    takeDown({"a", "b"});
    EXPECT_EQ(connectWith("HostName=a;PORT=1;UID=u;PWD=p;SNB=1;ASRV=(Host=b, hostname = \" c \" : Port=3,Host=d) rest"),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(handle.states(), ElementsAre("01000"));
    EXPECT_THAT(handle.messages(), HasSubstr("made to HostName=c:PortNumber=3."));
    EXPECT_THAT(serverEvents(), ElementsAre("a refused", "b refused", "c connect u/p"));
    // The returned string keeps the primary that was asked for, while SQL_SERVER_NAME tells the
    // server really reached.
    EXPECT_THAT(handle.completed(), HasSubstr(";HOST=a;PORT=1"));
    EXPECT_EQ(handle.textInfo(SQL_SERVER_NAME), "HOST=c;PORT=3");
}

TEST_F(AlternateServers, CredentialsAndAttributesReachTheAlternateOfSqlConnect) {
    sandbox.writeUserDataSources("[twoServers]\n" + driverLine() +
                                 "HostName=a\nAlternateServers=(Host=b)\nLogonID=stored\nPassword=stored\n");
    takeDown({"a"});
    // Set before the connect, so the attribute has to be carried over to b; the "b begin" event
    // below proves that it was.
    ASSERT_SQL(handle, handle.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    ASSERT_EQ(connectTo("twoServers", "u", "p"), SQL_SUCCESS_WITH_INFO);
    Statement(handle).run("LOG");
    ASSERT_SQL(handle, SQLEndTran(SQL_HANDLE_DBC, handle, SQL_COMMIT));
    EXPECT_THAT(serverEvents(), ElementsAre("a refused", "b connect u/p", "b begin", "b commit"));
    EXPECT_EQ(handle.textInfo(SQL_DATA_SOURCE_NAME), "twoServers");
}

// CRC=1 repeats the whole list once, not each server in turn: a, b, a, b. The four refusals leave
// just two records.
TEST_F(AlternateServers, AllDownLeavesTheLastErrorAndASummary) {
    takeDown({"a", "b"});
    EXPECT_EQ(connectWith("HOST=a;ASRV=(Host=b);CRC=1;CRD=0"), SQL_ERROR);
    EXPECT_THAT(handle.states(), ElementsAre("08001", "08001"));
    EXPECT_THAT(handle.messages(), HasSubstr("could be reached: (Host=b)"));
    EXPECT_THAT(serverEvents(), ElementsAre("a refused", "b refused", "a refused", "b refused"));
}

// b is up, so its absence from the events shows that a rejected login ends the search, whatever
// CRC would still allow.
TEST_F(AlternateServers, WrongPasswordTriesNoOther) {
    EXPECT_EQ(connectWith("HOST=a;ASRV=(Host=b);CRC=3;PWD=wrong"), SQL_ERROR);
    EXPECT_THAT(handle.states(), ElementsAre("28000"));
    EXPECT_THAT(serverEvents(), ElementsAre("a denied"));
}

TEST_F(AlternateServers, SingleServerIsRetriedAfterTheDelay) {
    takeDown({"a"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connectWith("HOST=a;ConnectionRetryCount=1;ConnectionRetryDelay=1"), SQL_ERROR);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_THAT(handle.states(), ElementsAre("08001"));
    EXPECT_THAT(serverEvents(), ElementsAre("a refused", "a refused"));
}

TEST_F(AlternateServers, LoadBalancingSpreadsConnectsAndStillTriesEveryServer) {
    const std::string options = "HOST=a;ASRV=(Host=b,Host=c);LB=1";
    std::map<std::string, int> connects;
    for (int round = 0; round < 9; ++round) {
        ASSERT_SQL(handle, connectWith(options));
        ++connects[handle.textInfo(SQL_SERVER_NAME)];
        disconnect();
    }
    for (const char* host : {"a", "b", "c"}) {
        // Nine connects spread evenly over three servers make three each; a bound of two leaves
        // room for some unevenness. A host that was never reached counts as 0 here and fails.
        EXPECT_GE(connects[host], 2) << host;
    }
    takeDown({"a", "b", "c"});
    EXPECT_EQ(connectWith(options), SQL_ERROR);
    // Unordered, because balancing may start the search at any of the three. disconnect() emptied
    // the log in each round, so these refusals belong to the last connect alone.
    EXPECT_THAT(serverEvents(), UnorderedElementsAre("a refused", "b refused", "c refused"));
}

TEST_F(AlternateServers, FaultyListIsRefusedBeforeAnyAttempt) {
    // A complaint quotes the list from the point where reading stopped, so "(Host=x y)" gives
    // "y)". Colons join the fields of one server and commas separate servers, which makes Port=1
    // in the last case a second server without a name.
    const std::pair<const char*, const char*> cases[] = {
        {"HostName=x", "malformed at: HostName=x"},
        {"(Host=x y)", "malformed at: y)"},
        {"(Host=\"x)", "malformed at: \"x)"},
        {"(Host=x,)", "malformed at: )"},
        {"(Host=x", "malformed at"},
        {"(Host)", "malformed at: )"},
        {"(Hots=x)", "unknown keyword Hots"},
        {"(Host=x:HostName=y)", "gives HostName twice"},
        {"(Host=x,Port=1)", "lacks HostName"},
    };
    for (const auto& [list, complaint] : cases) {
        EXPECT_EQ(connectWith(std::string("ASRV=") + list), SQL_ERROR) << list;
        EXPECT_THAT(handle.messages(), HasSubstr(complaint)) << list;
    }
    EXPECT_THAT(serverEvents(), IsEmpty());
}

TEST_F(AlternateServers, RetriesAndPromptsExcludeEachOtherUnlessPromptsAreSwitchedOff) {
    const auto complete = [this](const std::string& options) {
        return SQLDriverConnectW(handle, nullptr, sqlText(utf16(driverString(options))), SQL_NTS, nullptr, 0, nullptr,
                                 SQL_DRIVER_COMPLETE);
    };
    EXPECT_EQ(complete("CRC=1"), SQL_ERROR);
    EXPECT_THAT(handle.messages(), HasSubstr("SQL_DRIVER_NOPROMPT"));
    ASSERT_SQL(handle, complete("CRC=1;DriverCompatibility=1"));
}

// The spare is connected within the same call, and its own connect must neither wipe out the
// warning about the move to b nor bring back the 08001 of a.
TEST_F(AlternateServers, ConnectOfTheSpareLeavesTheApplicationItsWarnings) {
    takeDown({"a"});
    EXPECT_EQ(connectWith("HOST=a;ASRV=(Host=b);FM=1;FP=1"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(handle.messages(), AllOf(HasSubstr("made to HostName=b."), Not(HasSubstr("08001"))));
}

} // namespace
} // namespace vantorel::test
