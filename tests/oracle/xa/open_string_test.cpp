// The XA open string: what the parser takes from it, what a connection writes into it, what a trace may show of it,
// the security settings of the data source that it names, and the registry of the XA connections it opens.

#include "framework/connection/environment.h"
#include "oracle/connection/connection.h"
#include "oracle/xa/messages.h"
#include "oracle/xa/xa_connection.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Widens character by character without decoding, so it is right for ASCII text, which is what the
// tests pass.
std::u16string wide(std::string_view text) {
    return {text.begin(), text.end()};
}

// Parses into one XA connection object that each test gets anew. Tests that walk a table of
// strings build a further object per row instead, so a value seen after one row cannot stem from
// the row before it.
class OpenString : public ErrorTest {
protected:
    // Gives the parser's own result: 0 for a string that it takes, -1 for one that it refuses.
    int parse(std::string_view text) { return xa.evaluateXaInfo(wide(text)); }

    TTCXaServer xa;
};

TEST_F(OpenString, TakesEachKeyOfTheTable) {
    ASSERT_TRUE(xa.ready());
    // The prefix counts in lower case too, and the unknown key Foo at the end is passed over
    // without failing the string.
    ASSERT_EQ(parse("oracle_xa+HostName = db.example+PortNumber=1522 +Sid=ORCL+ACC=P/scott/ti/ger+SesTM= 30 "
                    "+AppCodePage=106+CCL=8+CDL=4+WPO=5+ServiceName=svc+K=2+DataSource=Sales+RCCE=1+CTO=9+WPV=10"
                    "+ServerType=2+Foo=bar"),
              0);
    EXPECT_EQ(xa.host, u"db.example");
    // Blanks go around the key's name and in front of its value, but one behind a text value
    // stays: "1522 +Sid" leaves the blank in the port.
    EXPECT_EQ(xa.port, u"1522 ");
    EXPECT_EQ(xa.sid, u"ORCL");
    // The buffers hold encrypted text, so the lengths stand in for the contents: "scott" has 5
    // characters and "ti/ger" has 6, its slash included.
    EXPECT_EQ(xa.userBuffer.length(), 5U);
    EXPECT_EQ(xa.passwordBuffer.length(), 6U) << "the password is the rest of the value";
    EXPECT_TRUE(xa.userBuffer.isEncrypted());
    // A number tolerates blanks on both sides, unlike the port above, which is kept as text.
    EXPECT_EQ(xa.sessionTimeout, 30U);
    EXPECT_EQ(xa.appCodePage, 106);
    EXPECT_EQ(xa.cursorCacheLimit, 8);
    EXPECT_EQ(xa.describeCacheLimit, 4);
    EXPECT_EQ(xa.wireOptimizations, 5);
    EXPECT_EQ(xa.serviceName, u"svc");
    EXPECT_EQ(xa.enlistMode, EnlistMode::Deferred) << "+K=2 is the deferred mode";
    EXPECT_EQ(xa.dataSource, u"Sales");
    EXPECT_EQ(xa.conversionErrorMode, 1);
    EXPECT_EQ(xa.connectTimeout, 9U);
    EXPECT_EQ(xa.connData.wireProtocolVersion, WireProtocolVersion::Level10);
    EXPECT_EQ(xa.sessionServerType, 2);
}

TEST_F(OpenString, RefusesWhatItCannotRead) {
    struct Case {
        const char* text;
        int result;
    };
    // The credentials need the form P/user/password; the P may be lower case and the password may
    // be empty, but its slash may not be missing. The trace keys depend on their order: TraceFile
    // is taken after Trace and refused in front of it. A number must be numeric and within its
    // range, so 70000 fails for CCL.
    const Case cases[] = {
        {"ORACLE_X+HostName=h", -1},
        {"ORACLE_XA+HostName h", -1},
        {"ORACLE_XA+ACC=P/scott", -1},
        {"ORACLE_XA+ACC=X/scott/tiger", -1},
        {"ORACLE_XA+ACC=p/u/", 0},
        {"ORACLE_XA+SesTM=soon", -1},
        {"ORACLE_XA+SesTM= 12 ", 0},
        {"ORACLE_XA+CCL=70000", -1},
        {"ORACLE_XA+TraceFile=x.log+Trace=2", -1},
        {"ORACLE_XA+TraceDll64=t.so", -1},
        {"ORACLE_XA+Trace=1+TraceFile=x.log", 0},
        {"ORACLE_XA+Foo=bar", 0},
    };
    for (const Case& test : cases) {
        // A refused string may have set some keys before it failed, so no object is used for two
        // rows.
        TTCXaServer fresh;
        EXPECT_EQ(fresh.evaluateXaInfo(wide(test.text)), test.result) << test.text;
    }
}

TEST_F(OpenString, SmallChoicesTakeTheirFirstCharacter) {
    struct Case {
        const char* text;
        EnlistMode mode;
        WireProtocolVersion version;
    };
    // Without K the mode is the same as with K=0. WPV is not judged by its first character alone:
    // 8 gives Level8, while 80 gives Level11, as 9 does.
    const Case cases[] = {
        {"ORACLE_XA+K=1+WPV=10+CCL=1", EnlistMode::OwnSessionNamed, WireProtocolVersion::Level10},
        {"ORACLE_XA+K=2+WPV=9", EnlistMode::Deferred, WireProtocolVersion::Level11},
        {"ORACLE_XA+K=0+WPV=8", EnlistMode::OwnSession, WireProtocolVersion::Level8},
        {"ORACLE_XA+WPV=80", EnlistMode::OwnSession, WireProtocolVersion::Level11},
    };
    for (const Case& test : cases) {
        TTCXaServer fresh;
        ASSERT_EQ(fresh.evaluateXaInfo(wide(test.text)), 0) << test.text;
        EXPECT_EQ(fresh.enlistMode, test.mode) << test.text;
        EXPECT_EQ(fresh.connData.wireProtocolVersion, test.version) << test.text;
    }
}

TEST_F(OpenString, ALibraryOfTheBuildsWordSizeGoesFirst) {
    // Trace comes first because the parser refuses the other trace keys until it has seen it.
    ASSERT_EQ(parse("ORACLE_XA+Trace=2+TraceDll32=t32.so+TraceDll64=t64.so+TraceFile=x.log"), 0);
    // Both libraries are named, and the pointer size decides: with 8-byte pointers t64.so wins
    // although t32.so was read before it.
    EXPECT_EQ(xa.traceLibrary, sizeof(void*) == 8 ? "t64.so" : "t32.so");
    EXPECT_EQ(xa.traceFileName, "x.log");
    EXPECT_EQ(xa.traceMode, XaTraceRequest::On);
    TTCXaServer other;
    ASSERT_EQ(other.evaluateXaInfo(u"ORACLE_XA+Trace=2+TraceDll32=t32.so"), 0);
    // A library for the other word size is not dropped when it is the one named: a 64-bit build
    // takes t32.so here as well.
    EXPECT_EQ(other.traceLibrary, "t32.so");
    // A deferred connection opened again parses the new string into the same object: its library replaces the old.
    ASSERT_EQ(other.evaluateXaInfo(u"ORACLE_XA+Trace=2+TraceDll32=new32.so+TraceDll64=new64.so"), 0);
    EXPECT_EQ(other.traceLibrary, sizeof(void*) == 8 ? "new64.so" : "new32.so");
}

// The cut runs from the second slash of the ACC value to the next plus sign or the end, so the
// user name stays readable and the keys behind it survive.
TEST_F(OpenString, TraceLeavesThePasswordOut) {
    struct Case {
        const char* text;
        const char* traced;
    };
    // When the value lacks a slash, what is there may be the password, so more goes: P/tiger keeps
    // just P/, and a bare tiger leaves nothing behind the equals sign. ACC without an equals sign
    // has no value to cut.
    const Case cases[] = {
        {"ORACLE_XA+ACC=P/scott/tiger+SesTM=0", "ORACLE_XA+ACC=P/scott/+SesTM=0"},
        {"ORACLE_XA+acc=p/scott/ti/ger", "ORACLE_XA+acc=p/scott/"},
        {"ORACLE_XA+ACC=P/tiger+K=1", "ORACLE_XA+ACC=P/+K=1"},
        {"ORACLE_XA+ACC=tiger", "ORACLE_XA+ACC="},
        {"ORACLE_XA+HostName=h", "ORACLE_XA+HostName=h"},
        {"ORACLE_XA+HostName=h+ACC", "ORACLE_XA+HostName=h+ACC"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(TTCXaServer::traceableOpenString(test.text), test.traced);
    }
    // The traced text is also bounded: 600 characters come back as 512.
    EXPECT_EQ(TTCXaServer::traceableOpenString(std::string(600, 'x')).size(), 512U);
}

// Gives the parser a data source file with one section per situation. The parser finds the file
// through the process environment, which outlives the fixture, so the destructor removes the
// variable again lest later tests read a deleted file.
class DataSourceSecurity : public ErrorTest {
protected:
    DataSourceSecurity() {
        writeFile(ini, "[Sales]\nEncryptionLevel=2\nEncryptionTypes=(AES256,DES)\nDataIntegrityLevel=1\n"
                       "DataIntegrityTypes=MD5\n"
                       "[Blank]\nEncryptionLevel=2\nEncryptionTypes=AES256, DES\n"
                       "[Plain]\nEncryptionLevel=0\nDataIntegrityLevel=0\n"
                       "[Every]\nEncryptionLevel=3\nDataIntegrityLevel=2\n"
                       "[Bad]\nEncryptionLevel=7\n");
        setenv("ODBCINI", ini.c_str(), 1);
        // Cleared so that a value inherited from the caller's environment plays no part beside
        // ODBCINI.
        unsetenv("ODBCINI32");
    }
    ~DataSourceSecurity() override { unsetenv("ODBCINI"); }

    TemporaryDirectory directory;
    // Initialised from the directory, so it must stay declared after it; both exist before the
    // constructor's body writes the file.
    std::string ini = directory.file("odbc.ini");
};

TEST_F(DataSourceSecurity, ListsFollowTheLevelsOfTheNamedSection) {
    struct Case {
        const char* dataSource;
        int result;
        std::vector<std::uint8_t> encryption;
        std::vector<std::uint8_t> integrity;
    };
    // The place of the id 0 follows the level: at the front for level 1, at the end for level 2,
    // absent for level 3, and level 0 leaves the list empty. Every names no types and gets the
    // full list. Blank fails on a list of two without parentheses, Bad on level 7. A section that
    // does not exist is no error and leaves both lists empty.
    const Case cases[] = {
        {"Sales", 0, {17, 2, 0}, {0, 1}},
        {"Blank", -1, {}, {}},
        {"Plain", 0, {}, {}},
        {"Every", 0, {17, 6, 16, 12, 15, 10, 11, 8, 2, 1}, {3, 1, 0}},
        {"Bad", -1, {}, {}},
        {"Missing", 0, {}, {}},
    };
    for (const Case& test : cases) {
        TTCXaServer xa;
        EXPECT_EQ(xa.evaluateXaInfo(wide(std::string("ORACLE_XA+DataSource=") + test.dataSource)), test.result)
            << test.dataSource;
        // A refused string promises nothing about the lists, so they are compared after success
        // alone.
        if (test.result == 0) {
            EXPECT_EQ(xa.connData.encryptionTypes.ids, test.encryption) << test.dataSource;
            EXPECT_EQ(xa.connData.integrityTypes.ids, test.integrity) << test.dataSource;
        }
    }
}

TEST_F(DataSourceSecurity, WithoutADataSourceNothingIsRead) {
    // Level 9 would fail the string if either section were read, as level 7 does above, so a
    // result of 0 proves that neither the empty name nor Default was looked up.
    writeFile(ini, "[]\nEncryptionLevel=9\n[Default]\nEncryptionLevel=9\n");
    TTCXaServer xa;
    EXPECT_EQ(xa.evaluateXaInfo(u"ORACLE_XA+HostName=h"), 0);
}

/// An Oracle connection without a server, with an address and credentials.
struct ConnectionUnderTest {
    ConnectionUnderTest() {
        connection.connData.applicationCodePage = 4;
        EXPECT_EQ(connection.setUserName(u"scott"), Status::Ok);
        EXPECT_EQ(connection.setPassword(u"tiger"), Status::Ok);
    }

    // Copies the address on each call, so a test can change host, port or sid after construction.
    // Credentials and data source are set on the connection itself. The word "failed" cannot be
    // mistaken for a result, since an open string starts with ORACLE_XA.
    std::string build() {
        connection.connData.connect.host = host;
        connection.connData.connect.port = port;
        connection.connData.connect.sid = sid;
        XaOpenInfo info;
        if (failed(connection.buildXaOpenString(info))) {
            return "failed";
        }
        return std::string(info.openString.c_str());
    }

    // The next members depend on this order: the handle is built on the environment, and the
    // connection is a reference to what the handle attached. The cast is unchecked and relies on
    // this environment creating an Or8Connection.
    DummyEnv environment;
    BaseStubConnection handle{environment};
    Or8Connection& connection = static_cast<Or8Connection&>(handle.attachConnection(environment.createConnection()));
    std::u16string host = u"db.example";
    std::u16string port = u"1521";
    std::u16string sid = u"ORCL";
};

class ConnectionOpenString : public ErrorTest {
protected:
    std::string build() { return subject.build(); }

    ConnectionUnderTest subject;
    // Refers into the subject, so it must be declared after it.
    Or8Connection& connection = subject.connection;
};

TEST_F(ConnectionOpenString, DescribesTheConnectionInTheTablesOrder) {
    // 31 is written as WPO=15: the fifth bit of the connection's value does not reach the string.
    connection.ora.wireProtocolOptimizations = 31;
    EXPECT_EQ(build(), "ORACLE_XA+HostName=db.example+PortNumber=1521+Sid=ORCL+ACC=P/scott/tiger+SesTM=0"
                       "+AppCodePage=4+CCL=32+CDL=0+WPO=15+K=1+DataSource=Default+RCCE=0");
    // An empty sid drops its key, and the service name appears at its own place in the table, not
    // at the sid's. WPV is written once a version is set, and an empty password still gets its
    // slash, without which the parser would refuse the credentials.
    subject.sid.clear();
    connection.connData.connect.serviceName = u"svc";
    connection.connData.wireProtocolVersion = WireProtocolVersion::Level10;
    connection.session.dataSourceName = u"Sales";
    ASSERT_EQ(connection.setPassword(u""), Status::Ok);
    EXPECT_EQ(build(), "ORACLE_XA+HostName=db.example+PortNumber=1521+ACC=P/scott/+SesTM=0+AppCodePage=4+CCL=32"
                       "+CDL=0+WPO=15+ServiceName=svc+K=1+DataSource=Sales+RCCE=0+WPV=10");
}

TEST_F(ConnectionOpenString, WhatItWritesTheParserReadsBack) {
    connection.session.dataSourceName = u"Sales";
    const std::string text = build();
    TTCXaServer xa;
    ASSERT_EQ(xa.evaluateXaInfo(wide(text)), 0) << text;
    EXPECT_EQ(xa.host, subject.host);
    EXPECT_EQ(xa.port, subject.port);
    EXPECT_EQ(xa.sid, subject.sid);
    EXPECT_EQ(xa.userBuffer.length(), 5U);
    EXPECT_EQ(xa.passwordBuffer.length(), 5U);
    EXPECT_EQ(xa.dataSource, u"Sales");
    // The builder wrote K=1, which the parser reads as this mode.
    EXPECT_EQ(xa.enlistMode, EnlistMode::OwnSessionNamed);
}

TEST_F(ConnectionOpenString, RefusesValuesThatWouldEndTheirKey) {
    struct Case {
        const char* name;
        std::function<void(ConnectionUnderTest&)> change;
    };
    // A plus sign starts the next key and a slash ends the user name, so either would make the
    // parser read something other than what the connection holds. The port is required as well.
    const Case cases[] = {
        {"password with +", [](auto& test) { ASSERT_EQ(test.connection.setPassword(u"a+Trace=2"), Status::Ok); }},
        {"user with +", [](auto& test) { ASSERT_EQ(test.connection.setUserName(u"sc+ott"), Status::Ok); }},
        {"user with /", [](auto& test) { ASSERT_EQ(test.connection.setUserName(u"sc/ott"), Status::Ok); }},
        {"host with +", [](auto& test) { test.host = u"db+TraceDll64=evil.so"; }},
        {"data source with +", [](auto& test) { test.connection.session.dataSourceName = u"A+K=2"; }},
        {"no port", [](auto& test) { test.port.clear(); }},
    };
    for (const Case& test : cases) {
        ConnectionUnderTest fresh;
        test.change(fresh);
        EXPECT_EQ(fresh.build(), "failed") << test.name;
        // Exactly one message per refusal. The error list is shared by all rows, hence the clear
        // below.
        EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(XaMessage::NoOpenString))) << test.name;
        errors.clear();
    }
    ConnectionUnderTest fine;
    ASSERT_EQ(fine.connection.setPassword(u"pass/word"), Status::Ok);
    EXPECT_NE(fine.build(), "failed") << "a password may hold a slash";
}

TEST(XaConnectionObject, DrawsItsKeyWithoutTouchingTheApplicationsRandomGenerator) {
    std::srand(1234);
    const int expected = std::rand();
    // Seeding again with the same number restarts the sequence. If the constructor drew from rand
    // or reseeded it, the next number would differ from the expected first one.
    std::srand(1234);
    const TTCXaServer xa;
    EXPECT_TRUE(xa.ready());
    EXPECT_EQ(std::rand(), expected);
}

TEST(XaRegistry, EachThreadHasItsOwnConnectionForAnRmid) {
    const PrivateErrorList quiet;
    std::string text = "ORACLE_XA+K=2+DataSource=A";
    ASSERT_EQ(xa_open(text.data(), 3, 0), 0);
    // Starts at a value that neither success nor an XA error gives here, so a thread that set
    // nothing would be noticed.
    int other = 1;
    std::thread([&] {
        // The entry takes a writable char pointer, so the thread passes its own copy and not the
        // text that it shares.
        std::string copy = text;
        other = xa_open(copy.data(), 3, 0);
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(xaConnectionCount(), 2U);
    ASSERT_EQ(xa_open(text.data(), 3, 0), 0) << "a second open reuses the thread's connection";
    EXPECT_EQ(xaConnectionCount(), 2U);
    EXPECT_EQ(xa_close(nullptr, 3, 0), 0);
    EXPECT_EQ(xaConnectionCount(), 1U) << "the other thread's connection stays";
    EXPECT_EQ(xa_close(nullptr, 3, 0), -3);
    // The thread that opened this connection ended long ago, and its connection outlived it.
    // Closing it here also leaves the registry empty for the next test.
    std::thread([&] { other = xa_close(nullptr, 3, 0); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(xaConnectionCount(), 0U);
}

TEST(XaRegistry, DeferredBranchWithoutSessionFailsItsVerbsWithoutACall) {
    std::string text = "ORACLE_XA+K=2+DataSource=A";
    ASSERT_EQ(xa_open(text.data(), 4, 0), 0);
    // Format 1 with a one-byte global id and a one-byte qualifier, which lie back to back in the
    // data.
    XID xid{1, 1, 1, {'g', 'b'}};
    EXPECT_EQ(xa_start(&xid, 4, 0), 0) << "the start is only recorded";
    // No server is named: the end cannot open a session, which fails the connection.
    EXPECT_EQ(xa_end(&xid, 4, 0x04000000L), -7);
    // The failed end has already taken the connection out of the registry, which is why no close
    // follows and the count is 0.
    EXPECT_EQ(xa_forget(&xid, 4, 0), -7);
    EXPECT_EQ(xaConnectionCount(), 0U);
}

} // namespace
} // namespace vantorel::test
