// The server packages bound, granted and checked through the package object's own connection, against the scripted
// DRDA server, which keeps what was bound and answers the checks from it.

#include "drda/packages/messages.h"
#include "drda/packages/package.h"
#include "drda/session/communication.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/derby_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace vantorel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each char becomes one char16_t without any decoding, which is right for ASCII only. Text beyond
// ASCII has to be written as a u"" literal instead.
std::u16string wide(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Fills only what a plain logon needs. Tests of encryption or authentication change those fields
// on the returned copy before they connect.
NrqPackageLogon logonTo(const ScriptedDrdaServer& server) {
    NrqPackageLogon logon;
    logon.host = wide(server.host());
    logon.port = wide(std::to_string(server.port()));
    logon.database = wide(ScriptedDrdaServer::database);
    logon.user = u"TESTER";
    logon.password = wide(ScriptedDrdaServer::password);
    return logon;
}

// Order is kept, and the tests count on it: with two sections per package, statements 0 and 1
// belong to the A variant, 2 and 3 to B, and 4 and 5 to C where there is one.
std::vector<DrdaReceivedRequest> commandsOf(const std::vector<DrdaReceivedRequest>& requests,
                                            std::string_view command) {
    std::vector<DrdaReceivedRequest> found;
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(found),
                 [&](const DrdaReceivedRequest& request) { return request.command == command; });
    return found;
}

// Names come as collection and package, such as "NULLID.HXOS510A". Being a set, the result
// compares without regard to the order of binding, but it would also hide a duplicate.
std::set<std::string> packageNames(ScriptedDrdaServer& server) {
    std::set<std::string> names;
    for (const auto& package : server.packages()) {
        names.insert(package.at("collection") + "." + package.at("name"));
    }
    return names;
}

// Builds every part with every variant: "NULLID", "HX" and "AB" give ten names from
// "NULLID.HXOS510A" on, while "ABC" gives fifteen.
std::set<std::string> expectedNames(std::string_view collection, std::string_view prefix, std::string_view variants) {
    std::set<std::string> names;
    for (const char* part : {"OS510", "OR510", "OC510", "OU510", "ON510"}) {
        for (const char variant : variants) {
            names.insert(std::string(collection) + "." + std::string(prefix) + part + variant);
        }
    }
    return names;
}

class PackageServerTest : public ErrorTest {
protected:
    // Holds the collection, version and prefix steady, so that a test spells out only what it
    // varies. With the defaults an existing package is replaced and not dropped first.
    Status bind(NRQPackage& packages, std::uint16_t sections, bool replace = true, bool dropFirst = false,
                std::optional<std::u16string> qualifier = u"TESTER") {
        return packages.bindPackages(sections, u"NULLID", std::move(qualifier), std::nullopt, u"01", replace, u"HX",
                                     dropFirst);
    }

    /// The check as the connection runs it, with its package name and section pool.
    bool validate(NRQPackage& packages, std::uint16_t pool, std::uint16_t& sections) {
        // Needs a successful connect before it, as the communication is dereferenced without a
        // test.
        DrdaCommunication& communication = *packages.communication();
        communication.packageName = u"HXOC510";
        communication.packageCollection = u"NULLID";
        // The same object may be checked more than once in a test, so sections left from the
        // previous call have to go first.
        communication.freeSections.clear();
        // Filled from the highest number down, so that section 1 ends up at the back: a pool of 3
        // gives 3, 2, 1. Stopping at 1 also keeps the unsigned counter from passing below zero,
        // and a pool of 0 leaves the list empty.
        for (std::uint16_t section = pool; section >= 1; --section) {
            communication.freeSections.push_back(section);
        }
        return packages.validatePackages(sections);
    }
};

TEST_F(PackageServerTest, TenPackagesWithDynamicCallElseFifteen) {
    struct Case {
        DrdaServerSettings settings;
        const char* variants;
    };
    // The Midra rows mark the border: version 5 release 20 gets two variants, release 10 gets
    // three. Empty settings stand for the scripted server's defaults, which count as having
    // dynamic CALL.
    const Case cases[] = {
        {{}, "AB"},
        {{{"family", "luw"}, {"version", "9"}, {"release", "7"}}, "AB"},
        {{{"family", "midra"}, {"version", "5"}, {"release", "20"}}, "AB"},
        {{{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}}, "ABC"},
        {{{"family", "midra"}, {"version", "5"}, {"release", "10"}}, "ABC"},
        // Version 7 speaks SQLAM level 5, whatever it announces.
        {{{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}, {"byte_order", "big"}}, "ABC"},
        // The numbers of the host variables go in the server's own byte order.
        {{{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}, {"byte_order", "little"}}, "ABC"},
    };
    for (const Case& shape : cases) {
        ScriptedDrdaServer server(shape.settings);
        NRQPackage packages;
        ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
        // Clears away the requests of the logon, so that what is taken later stems from the bind
        // alone.
        server.takeRequests();
        ASSERT_EQ(bind(packages, 2), Status::Ok) << errors.describe();
        EXPECT_EQ(packageNames(server), expectedNames("NULLID", "HX", shape.variants)) << shape.variants;
        const auto requests = server.takeRequests();
        const auto statements = commandsOf(requests, "BNDSQLSTT");
        ASSERT_FALSE(statements.empty());
        EXPECT_EQ(statements[0].fields.at("sqlstt"), "DECLARE C01 CURSOR FOR S01");
        EXPECT_EQ(statements[0].fields.at("section"), "1");
        EXPECT_THAT(statements[0].fields.at("pkgnamcsn"), HasSubstr("NULLID HXOS510A ODBC4NRQ"));
        // Index 3 is the second section of the B variant. Its cursors are declared WITH HOLD,
        // unlike those of the A variant at index 0.
        EXPECT_EQ(statements[3].fields.at("sqlstt"), "DECLARE C02 CURSOR WITH HOLD FOR S02");
        // Each variant is its own unit of work.
        EXPECT_EQ(commandsOf(requests, "RDBCMM").size(), 5 * std::string_view(shape.variants).size());
        for (const auto& package : server.packages()) {
            EXPECT_EQ(package.at("sections"), "2") << package.at("name");
            EXPECT_EQ(package.at("token"), "ODBC4NRQ");
        }
        // The C variant holds two CALL statements in place of cursors, the second with a
        // descriptor. At two sections per package they follow the four DECLAREs of A and B, hence
        // indexes 4 and 5.
        if (std::string_view(shape.variants) == "ABC") {
            ASSERT_GE(statements.size(), 6U);
            EXPECT_EQ(statements[4].fields.at("sqlstt"), "CALL :H");
            EXPECT_EQ(statements[4].fields.at("sqlsttvrb"), "spName 452(44) 1252");
            EXPECT_EQ(statements[5].fields.at("sqlstt"), "CALL :H USING DESCRIPTOR :H");
            EXPECT_EQ(statements[5].fields.at("sqlsttvrb"), "spName 452(44) 1252; spSqlDa 386(0) 0");
        }
        EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
    }
}

TEST_F(PackageServerTest, TheDefaultSetIsBoundWhole) {
    ScriptedDrdaServer server;
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    ASSERT_EQ(bind(packages, 1000), Status::Ok) << errors.describe();
    const auto bound = server.packages();
    ASSERT_EQ(bound.size(), 10U);
    for (const auto& package : bound) {
        EXPECT_EQ(package.at("sections"), "1000");
        // The count and the highest number must agree: a number skipped or given twice on the way
        // to 1000 would set them apart.
        EXPECT_EQ(package.at("last_section"), "1000");
    }
}

TEST_F(PackageServerTest, MidraUpToV5R2HoldsTwoHundredSections) {
    struct Case {
        const char* release;
        const char* sections;
    };
    // Both rows ask for 250 sections. Release 20 ends up with 200, release 30 with all 250.
    for (const Case shape : {Case{"20", "200"}, Case{"30", "250"}}) {
        ScriptedDrdaServer server(
            DrdaServerSettings{{"family", "midra"}, {"version", "5"}, {"release", shape.release}});
        NRQPackage packages;
        ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
        // The lower limit is applied quietly: the bind succeeds, so a caller learns the real
        // number only from the server.
        ASSERT_EQ(bind(packages, 250), Status::Ok) << errors.describe();
        EXPECT_EQ(server.packages().front().at("sections"), shape.sections) << shape.release;
    }
}

TEST_F(PackageServerTest, BeginBindCarriesTheOptionsOfTheServer) {
    // One row per server, giving the qualifier passed in and the fields expected in the first
    // BGNBND.
    struct Case {
        DrdaServerSettings settings;
        std::optional<std::u16string> qualifier;
        /// Absent fields are written as "-".
        std::string dftrdbcol;
        std::string decprc;
        std::string vrsnam;
        std::string x2167;
    };
    // The qualifier "Tester" shows the treatment of case: kept by the first row, upper-cased for
    // LUW version 7 and Midra release 20, not sent at all for Midra release 10. The three hostra
    // rows step down from SQLAM 8 to 6 to 5, losing first the 0x2167 field and then the version.
    const Case cases[] = {
        // Linux, UNIX and Windows binds go at SQLAM level 6: no 0x2167, no version.
        {{{"family", "luw"}, {"version", "9"}}, u"Tester", "Tester", "31", "-", "-"},
        {{{"family", "luw"}, {"version", "7"}, {"sqlam", "5"}, {"byte_order", "big"}},
         u"Tester",
         "TESTER",
         "31",
         "-",
         "-"},
        {{{"family", "midra"}, {"version", "5"}, {"release", "20"}}, u"Tester", "TESTER", "-", "-", "F3"},
        {{{"family", "midra"}, {"version", "5"}, {"release", "10"}}, u"Tester", "-", "-", "-", "F3"},
        {{{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}}, u"TESTER", "-", "31", "01", "F1"},
        {{{"family", "hostra"}, {"version", "10"}, {"sqlam", "6"}}, u"TESTER", "-", "31", "01", "-"},
        {{{"family", "hostra"}, {"version", "10"}, {"sqlam", "5"}}, u"TESTER", "-", "31", "-", "-"},
        // A long default collection goes whole, behind its true length.
        {{{"family", "luw"}, {"version", "9"}},
         u"A_QUALIFIER_OF_24_CHARS_",
         "A_QUALIFIER_OF_24_CHARS_",
         "31",
         "-",
         "-"},
        {{}, std::nullopt, "-", "31", "-", "-"},
    };
    // A field that is missing and one that is present but empty both read as "-", so the rows
    // cannot tell these two apart.
    const auto field = [](const DrdaReceivedRequest& request, const std::string& name) {
        const auto found = request.fields.find(name);
        return found == request.fields.end() || found->second.empty() ? std::string("-") : found->second;
    };
    for (const Case& shape : cases) {
        ScriptedDrdaServer server(shape.settings);
        NRQPackage packages;
        ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
        server.takeRequests();
        ASSERT_EQ(bind(packages, 1, true, false, shape.qualifier), Status::Ok) << errors.describe();
        const auto begins = commandsOf(server.takeRequests(), "BGNBND");
        ASSERT_FALSE(begins.empty());
        const DrdaReceivedRequest& begin = begins[0];
        // Printed with each failure, since several rows differ only in their settings.
        const std::string where = shape.dftrdbcol + " " + field(begin, "options");
        EXPECT_EQ(field(begin, "dftrdbcol"), shape.dftrdbcol) << where;
        if (shape.dftrdbcol != "-") {
            // The length is at least 18: "Tester" with its 6 characters is announced as 18, the
            // 24-character qualifier as 24. Without the explicit template argument, std::max would
            // be given an int and a size_t and would not compile.
            EXPECT_EQ(field(begin, "dftrdbcol_length"),
                      std::to_string(std::max<std::size_t>(18, shape.dftrdbcol.size())))
                << where;
        }
        EXPECT_EQ(field(begin, "decprc"), shape.decprc) << where;
        EXPECT_EQ(field(begin, "vrsnam"), shape.vrsnam) << where;
        EXPECT_EQ(field(begin, "x2167"), shape.x2167) << where;
        // These two do not depend on the server, so they stand here and not in the table. The
        // second belongs to a bind with replacement, which the call above asks for.
        EXPECT_EQ(field(begin, "pkgisolvl"), "2444") << where;
        EXPECT_EQ(field(begin, "pkgrplopt"), "241F") << where;
    }
}

TEST_F(PackageServerTest, UnderDataEncryptionOnlyTheStatementIsEnciphered) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}});
    NRQPackage packages;
    NrqPackageLogon logon = logonTo(server);
    logon.authenticationMethod = u"2";
    logon.encryptionMethod = 2;
    ASSERT_EQ(packages.connect(logon), Status::Ok) << errors.describe();
    server.takeRequests();
    ASSERT_EQ(bind(packages, 1), Status::Ok) << errors.describe();
    const auto statements = commandsOf(server.takeRequests(), "BNDSQLSTT");
    // With one section per package, the A variant takes index 0, B index 1 and the C variant
    // starts at 2, so the CALL is looked for there.
    ASSERT_GE(statements.size(), 4U);
    // The field lists what arrived enciphered. Naming SQLSTT alone proves both that the statement
    // is protected and that nothing else in the command is.
    EXPECT_EQ(statements[0].fields.at("encrypted"), "SQLSTT");
    // The CALL's host variables travel in the clear, as they always have.
    EXPECT_EQ(statements[2].fields.at("encrypted"), "SQLSTT");
    EXPECT_EQ(statements[2].fields.at("sqlsttvrb"), "spName 452(44) 1252");
}

TEST_F(PackageServerTest, AnEncryptionMethodOutsideTheThreeIsRefused) {
    ScriptedDrdaServer server;
    NRQPackage packages;
    NrqPackageLogon logon = logonTo(server);
    logon.encryptionMethod = 5;
    EXPECT_EQ(packages.connect(logon), Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(6121)});
    // The value is refused before anything goes out; not even the start of a logon reaches the
    // server.
    EXPECT_TRUE(server.takeRequests().empty());
    // Back to an accepted value, so that the authentication method is the only thing left to
    // refuse.
    logon.encryptionMethod = 2;
    logon.authenticationMethod = u"7";
    EXPECT_EQ(packages.connect(logon), Status::Failed);
    // Contains is used because the records were not cleared and still hold the first refusal.
    EXPECT_THAT(errors.numbers(), Contains(MessageId(20159)));
}

TEST_F(PackageServerTest, ASecondBindDropsEachVariantFirst) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}});
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    // Dropping packages that are not there is no failure.
    ASSERT_EQ(bind(packages, 1, false, true), Status::Ok) << errors.describe();
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
    // Without replacement an existing package refuses the bind.
    EXPECT_EQ(bind(packages, 1, false, false), Status::Failed);
    EXPECT_FALSE(errors.numbers().empty());
    errors.clear();
    // Has to come right before the bind, as the positions 0 and 1 below are counted from its first
    // request.
    server.takeRequests();
    ASSERT_EQ(bind(packages, 2, false, true), Status::Ok) << errors.describe();
    const auto requests = server.takeRequests();
    // One drop for each of the fifteen packages. The two lines below show that a drop comes
    // directly before the bind it makes room for, not all drops ahead of all binds.
    EXPECT_EQ(commandsOf(requests, "DRPPKG").size(), 15U);
    EXPECT_EQ(requests[0].command, "DRPPKG");
    EXPECT_EQ(requests[1].command, "BGNBND");
    // The first bind gave one section, so a 2 proves that the old package was replaced and not
    // merely kept.
    EXPECT_EQ(server.packages().front().at("sections"), "2");
}

TEST_F(PackageServerTest, AFailedStatementLeavesNoBindOpenForTheNextAttempt) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}});
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    // Set after the logon and aimed at the first statement of a package, when BGNBND has already
    // opened the bind. The refusal has to be spent there, since the second attempt sends the same
    // statements and must succeed.
    server.script(DrdaScript{.match = "BNDSQLSTT", .sqlcode = -104, .sqlstate = "42601"});
    EXPECT_EQ(bind(packages, 2), Status::Failed);
    EXPECT_TRUE(std::ranges::any_of(errors.records(), [](const ErrorPtr& error) {
        return error->nativeError() == -104;
    })) << errors.describe();
    // The rollback closes the bind that was left open. Without it the next attempt would meet a
    // server still in the middle of the old one.
    EXPECT_EQ(commandsOf(server.takeRequests(), "RDBRLLBCK").size(), 1U);
    errors.clear();
    ASSERT_EQ(bind(packages, 2, false, true), Status::Ok) << errors.describe();
    EXPECT_EQ(server.packages().size(), 15U);
}

TEST_F(PackageServerTest, LuwAlwaysReplaces) {
    ScriptedDrdaServer server;
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    ASSERT_EQ(bind(packages, 1), Status::Ok) << errors.describe();
    server.takeRequests();
    // Asks for no replacement and a drop first, yet the option sent is the same 241F as for a bind
    // that replaces.
    ASSERT_EQ(bind(packages, 1, false, true), Status::Ok) << errors.describe();
    EXPECT_EQ(commandsOf(server.takeRequests(), "BGNBND").front().fields.at("pkgrplopt"), "241F");
}

TEST_F(PackageServerTest, ARefusedBindStopsAtOnce) {
    ScriptedDrdaServer server(DrdaServerSettings{{"bind_sqlcode", "-551"}});
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    server.takeRequests();
    EXPECT_EQ(bind(packages, 2), Status::Failed);
    // The first refusal ends the loop over the packages; the other nine are not tried.
    EXPECT_EQ(commandsOf(server.takeRequests(), "BGNBND").size(), 1U);
    // The connection tells a missing authority by the native error, and then binds no second time.
    EXPECT_TRUE(std::ranges::any_of(errors.records(), [](const ErrorPtr& error) {
        return error->nativeError() == -551;
    })) << errors.describe();
    EXPECT_TRUE(server.packages().empty());
}

TEST_F(PackageServerTest, APrefixOfOneCharacterNamesNoIsolation) {
    ScriptedDrdaServer server;
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    server.takeRequests();
    // One character less in the prefix moves the rest of the name one place to the left: HOS510
    // instead of HXOS510. The letter for the isolation is then not found where it is expected, and
    // the bind fails with a message of its own.
    EXPECT_EQ(packages.bindPackages(1, u"NULLID", std::nullopt, std::nullopt, u"01", true, u"H", false),
              Status::Failed);
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8293)});
    EXPECT_TRUE(commandsOf(server.takeRequests(), "BGNBND").empty());
    // Nothing of the half-written command is left to go out in front of the next one.
    errors.clear();
    // Uses the same connection on purpose: leftover bytes in its send buffer would spoil this
    // bind.
    EXPECT_EQ(bind(packages, 1), Status::Ok) << errors.describe();
}

TEST_F(PackageServerTest, GrantsNameThePackagesAsSqlTakesThem) {
    ScriptedDrdaServer server(DrdaServerSettings{{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}});
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    // An undelimited name is folded to upper case, and the blank then forces quotes around it: my
    // coll becomes "MY COLL" in the GRANT, while the server stores it without the quotes.
    ASSERT_EQ(packages.bindPackages(1, u"my coll", std::nullopt, std::nullopt, u"01", true, u"HX", false), Status::Ok)
        << errors.describe();
    server.takeRequests();
    // Only the grantees and the prefix are passed. The collection is the one remembered from the
    // bind, so a grant belongs after a bind on the same object.
    ASSERT_EQ(packages.grantExecute(u"USER BOB, ROLE \"Auditors\"", u"HX"), Status::Ok) << errors.describe();
    const auto grants = commandsOf(server.takeRequests(), "EXCSQLIMM");
    // One GRANT per package, fifteen here because this server has the C variants.
    ASSERT_EQ(grants.size(), 15U);
    EXPECT_EQ(grants[0].fields.at("sqlstt"),
              "GRANT EXECUTE ON PACKAGE \"MY COLL\".HXOS510A TO USER BOB, ROLE \"Auditors\"");
    for (const auto& package : server.packages()) {
        EXPECT_EQ(package.at("collection"), "MY COLL");
        EXPECT_EQ(package.at("grants"), "USER BOB, ROLE \"Auditors\"") << package.at("name");
    }
}

TEST_F(PackageServerTest, OnlyAListOfAuthorizationNamesIsGranted) {
    ScriptedDrdaServer server;
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    ASSERT_EQ(bind(packages, 1), Status::Ok) << errors.describe();
    // Each grantee breaks the list in its own way: a second statement, words after the name, no
    // name at all, an empty place between commas, and a delimited name without its closing quote.
    for (const std::u16string_view grantee :
         {std::u16string_view(u"PUBLIC; DROP TABLE T"), std::u16string_view(u"PUBLIC WITH GRANT OPTION"),
          std::u16string_view(u""), std::u16string_view(u"A,,B"), std::u16string_view(u"\"unended")}) {
        server.takeRequests();
        // The records are compared whole below, so those of the previous grantee must not remain.
        errors.clear();
        EXPECT_EQ(packages.grantExecute(grantee, u"HX"), Status::Failed);
        EXPECT_EQ(errors.states(), std::vector<std::string>{"42000"});
        EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(8393)});
        // The refusal happens on this side; no GRANT is sent for the server to judge.
        EXPECT_TRUE(commandsOf(server.takeRequests(), "EXCSQLIMM").empty());
    }
    errors.clear();
    // The refusals leave the object usable: a proper grantee right after them is granted on all
    // ten packages.
    ASSERT_EQ(packages.grantExecute(u"PUBLIC", u"HX"), Status::Ok) << errors.describe();
    EXPECT_EQ(commandsOf(server.takeRequests(), "EXCSQLIMM").size(), 10U);
}

TEST_F(PackageServerTest, TheCheckFindsWhatWasBound) {
    const DrdaServerSettings families[] = {
        {},
        {{"family", "hostra"}, {"version", "10"}, {"sqlam", "8"}},
        {{"family", "midra"}, {"version", "6"}, {"release", "10"}},
        // Without dynamic CALL the C variants are checked first; Midra answers its own pool count for them.
        {{"family", "midra"}, {"version", "5"}, {"release", "10"}},
    };
    for (const DrdaServerSettings& settings : families) {
        ScriptedDrdaServer server(settings);
        NRQPackage packages;
        ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
        std::uint16_t sections = 0;
        // Nothing is bound yet, so this shows that the later success comes from the bind and not
        // from a check that passes on any server.
        EXPECT_FALSE(validate(packages, 1000, sections));
        ASSERT_EQ(bind(packages, 2), Status::Ok) << errors.describe();
        // Drops the requests of the failed check, so that the counts below cover the second one
        // only.
        server.takeRequests();
        ASSERT_TRUE(validate(packages, 1000, sections)) << errors.describe();
        // Midra answers the driver's own pool count, at most 200 up to V5R2.
        const bool midra = settings.contains("family") && settings.at("family") == "midra";
        // Looking at the version is enough, as the one version 5 row is release 10. A row for a
        // later release of version 5 would need the release here as well.
        const bool limited = midra && settings.at("version") == "5";
        // Two sections were bound and the pool is 1000. The first two servers answer 2, Midra
        // version 6 answers 1000 and Midra version 5 answers 200.
        EXPECT_EQ(sections, limited ? 200 : midra ? 1000 : 2);
        const auto requests = server.takeRequests();
        const auto checks = commandsOf(requests, "PRPSQLSTT");
        ASSERT_FALSE(checks.empty());
        // The last check runs under the A variant of the package name set in validate, HXOC510,
        // whichever variants were checked before it.
        EXPECT_THAT(checks.back().fields.at("pkgnamcsn"), HasSubstr("NULLID HXOC510A"));
        // Each check ends its own unit of work, so rollbacks and checks come in equal numbers,
        // even where more than one check is sent.
        EXPECT_EQ(commandsOf(requests, "RDBRLLBCK").size(), checks.size());
        // The check leaves no diagnostics behind.
        EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
    }
}

TEST_F(PackageServerTest, ACheckFindingSomePackagesFails) {
    ScriptedDrdaServer server;
    server.declarePackages("HXOUS510A HXOC510A HXOC510B", "NULLID", 1000);
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    std::uint16_t sections = 0;
    // Both HXOC510 packages are there, with sections enough, but the rest of the set is not. Only
    // a full set passes.
    EXPECT_FALSE(validate(packages, 1000, sections));
    // The full set now takes over, HXOC510 included, and the answer changes from failure to the
    // 200 declared here.
    server.declarePackages("HXOU510A HXOU510B HXOC510A HXOC510B HXOR510A HXOR510B HXOS510A HXOS510B HXON510A HXON510B",
                           "NULLID", 200);
    EXPECT_TRUE(validate(packages, 1000, sections));
    EXPECT_EQ(sections, 200);
}

TEST_F(PackageServerTest, CheckLiteralsDoubleTheirApostrophes) {
    ScriptedDrdaServer server;
    NRQPackage packages;
    ASSERT_EQ(packages.connect(logonTo(server)), Status::Ok) << errors.describe();
    // The fields are set by hand because validate would put NULLID back as the collection.
    packages.communication()->packageCollection = u"O'NEIL";
    std::uint16_t sections = 0;
    DrdaCommunication& communication = *packages.communication();
    communication.packageName = u"HXOC510";
    // A single free section is enough for a check to run.
    communication.freeSections = {1};
    server.takeRequests();
    EXPECT_FALSE(packages.validatePackages(sections));
    const auto checks = commandsOf(server.takeRequests(), "PRPSQLSTT");
    ASSERT_EQ(checks.size(), 1U);
    // The apostrophe is doubled inside the literal: O'NEIL goes out as 'O''NEIL'. Left single, it
    // would end the literal early and the rest of the name would be read as SQL.
    EXPECT_THAT(checks[0].fields.at("sqlstt"), HasSubstr("CREATOR = 'O''NEIL' AND (NAME = 'HXOU510A' OR"));
    EXPECT_TRUE(server.takeViolations().empty());
}

TEST_F(PackageServerTest, ErrorTextsJoinOneALine) {
    // Only the record that fail leaves behind matters here, so the returned status is dropped.
    ignoreOutcome(fail(NrqPackageMessage::UnknownIsolationLetter, std::u16string_view(u"H5")));
    ignoreOutcome(fail(NrqPackageMessage::GranteeRefused, std::u16string_view(u"X;Y")));
    const std::string text = packageErrorText();
    EXPECT_THAT(text, HasSubstr("H5"));
    EXPECT_THAT(text, HasSubstr("\n"));
    // What follows the first line break is the second message, so the texts come in the order in
    // which they were recorded.
    EXPECT_THAT(text.substr(text.find('\n') + 1), HasSubstr("X;Y"));
    // Building the text also takes the records away, so a second call right after it returns an
    // empty string.
    EXPECT_TRUE(errors.numbers().empty());
    EXPECT_EQ(packageErrorText(), "");
    // However long the texts are, all of them come whole.
    for (const char16_t letter : {u'G', u'H', u'I'}) {
        // Three messages of 900 letters make at least 2700 characters, well past the 2048 tested
        // below.
        ignoreOutcome(fail(NrqPackageMessage::GranteeRefused, std::u16string_view(std::u16string(900, letter))));
    }
    ignoreOutcome(fail(NrqPackageMessage::GranteeRefused, std::u16string_view(u"LAST")));
    const std::string joined = packageErrorText();
    EXPECT_GT(joined.size(), 2048U);
    for (const char letter : {'G', 'H', 'I'}) {
        EXPECT_THAT(joined, HasSubstr(std::string(900, letter)));
    }
    // The last message ends the text with no line break behind it; a trailing one would leave this
    // part empty.
    EXPECT_THAT(joined.substr(joined.rfind('\n') + 1), HasSubstr("LAST"));
}

} // namespace
} // namespace vantorel::test
