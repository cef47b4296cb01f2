/*
 * Pins down what is derived from a server's class name, version and release: its edition, its
 * level, its capabilities and the rules that depend on its version. Most of the checks are tables
 * whose neighbouring rows sit on both sides of a limit, so that moving the limit by one release
 * breaks a row. The first three tests configure a bare profile through one helper. The last two go
 * through a session's communication object instead, because there the configuration also changes
 * the SQLAM level and the concurrent-access modes that were asked for.
 */
#include "drda/session/server_profile.h"
#include "tests/drda/session/scripted_server.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Builds a profile the way the table tests need it: the class name becomes a server type, and
// configureProfile then derives the rest from type, version, release and options. The three fields
// have to be set before that call. Without options, nothing optional is asked for.
ServerProfile profileOf(std::u16string_view className, std::uint16_t version, std::uint16_t release,
                        const ProfileOptions& options = {}) {
    ServerProfile profile{.serverType = serverTypeOfClassName(className), .version = version, .release = release};
    configureProfile(profile, options);
    return profile;
}

// Levels are comparable only within one edition, and even there they do not simply grow with the
// version: version 5.0 of the Luw edition has level 138 like 10.1, while 6.1 has 134. In the same
// way Hostra 5.1 shares level 74 with 12.1.
TEST(ServerProfileTest, EditionVersionAndReleaseGiveTheLevel) {
    struct Case {
        std::u16string_view className;
        std::uint16_t version;
        std::uint16_t release;
        ServerEdition edition;
        std::uint16_t level;
    };
    // A bare QNRQ is Hostra, whereas QNRQ with a platform behind the slash is Luw, and so is a
    // class name such as SOMETHING. For Midra the release counts as well: 5.19 gives level 11 and
    // 5.20 gives 12.
    const Case cases[] = {
        {u"qnrq/linux", 9, 70, ServerEdition::Luw, 137}, {u"QNRQ/NT", 7, 0, ServerEdition::Luw, 135},
        {u"SOMETHING", 10, 1, ServerEdition::Luw, 138},  {u"QNRQ/6000", 6, 1, ServerEdition::Luw, 134},
        {u"QNRQ/SUN", 5, 0, ServerEdition::Luw, 138},    {u"QNRQ", 9, 1, ServerEdition::Hostra, 73},
        {u"QNRQ", 12, 1, ServerEdition::Hostra, 74},     {u"QNRQ", 5, 1, ServerEdition::Hostra, 74},
        {u"QMD", 4, 0, ServerEdition::Midra, 1},         {u"QMD", 5, 19, ServerEdition::Midra, 11},
        {u"QMD", 5, 20, ServerEdition::Midra, 12},       {u"QMD", 5, 45, ServerEdition::Midra, 14},
        {u"QMD", 7, 1, ServerEdition::Midra, 16},
    };
    for (const Case& shape : cases) {
        const ServerProfile profile = profileOf(shape.className, shape.version, shape.release);
        // Copying the UTF-16 units into chars one by one is enough here, because the class names
        // are plain ASCII. The text only labels a failure.
        const auto name = std::string(shape.className.begin(), shape.className.end()) + " " +
                          std::to_string(shape.version) + "." + std::to_string(shape.release);
        EXPECT_EQ(profile.edition(), shape.edition) << name;
        EXPECT_EQ(profile.isHostra(), shape.edition == ServerEdition::Hostra) << name;
        EXPECT_EQ(profile.isMidra(), shape.edition == ServerEdition::Midra) << name;
        // The two checks together fix the level exactly: for QMD 5.20 level 12 is reached and
        // level 13 is not.
        EXPECT_TRUE(profile.levelAtLeast(shape.level)) << name;
        EXPECT_FALSE(profile.levelAtLeast(shape.level + 1)) << name;
    }
}

TEST(ServerProfileTest, CapabilitiesFollowTheLevelAndTheOptions) {
    struct Case {
        std::u16string_view className;
        std::uint16_t version;
        std::uint16_t release;
        ProfileOptions options;
        Capability capability;
        bool expected;
    };
    // An option only asks for a capability, and the server must be able to give it too. With the
    // option set, Luw 9.70 has ConcurrentAccess and 9.69 does not; Luw 10.1 does not have it
    // either when the option is missing.
    const ProfileOptions concurrent{.concurrentAccess = true};
    const ProfileOptions optionFlag{.connectionOptionFlag = true};
    // The rows cover limits in both directions. Decfloat starts at Luw 9.50, while EarlyLuwServer
    // holds at 6.1 and is gone at 7.1. The same capability can also depend on the edition:
    // NineByteLobLength is missing at Luw 8.1 but present at Hostra 9.1 and Midra 6.1.
    const Case cases[] = {
        {u"QNRQ/LINUX", 9, 70, concurrent, Capability::ConcurrentAccess, true},
        {u"QNRQ/LINUX", 9, 69, concurrent, Capability::ConcurrentAccess, false},
        {u"QNRQ/LINUX", 10, 1, {}, Capability::ConcurrentAccess, false},
        {u"QNRQ/LINUX", 9, 50, {}, Capability::Decfloat, true},
        {u"QNRQ/LINUX", 9, 49, {}, Capability::Decfloat, false},
        // A DRDA server of another class with the product id CSS10140 is taken for the Linux, UNIX and Windows
        // edition of version 10: its options must refuse what it lacks.
        {u"Apache Derby", 10, 140, {}, Capability::Decfloat, true},
        {u"Apache Derby", 10, 140, {}, Capability::GraphicSupported, true},
        {u"QNRQ/LINUX", 9, 1, optionFlag, Capability::ConnectionOptionFeature, true},
        {u"QNRQ/LINUX", 9, 1, {}, Capability::ConnectionOptionFeature, false},
        {u"QNRQ/LINUX", 8, 1, {}, Capability::ExtendedSqlda, true},
        {u"QNRQ/LINUX", 8, 1, {}, Capability::NineByteLobLength, false},
        {u"QNRQ/LINUX", 7, 1, {}, Capability::EarlyLuwServer, false},
        {u"QNRQ/LINUX", 7, 1, {}, Capability::Batches, true},
        {u"QNRQ/LINUX", 6, 1, {}, Capability::EarlyLuwServer, true},
        {u"QNRQ/LINUX", 5, 1, {}, Capability::PreparedCall, true},
        {u"QNRQ/LINUX", 5, 1, {}, Capability::NineByteLobLength, false},
        {u"QNRQ", 9, 1, {}, Capability::PreparedCall, false},
        {u"QNRQ", 9, 1, {}, Capability::NineByteLobLength, true},
        {u"QNRQ", 8, 1, {}, Capability::InterruptSupported, true},
        {u"QNRQ", 7, 1, {}, Capability::InterruptSupported, false},
        {u"QNRQ", 10, 1, {.concurrentAccessHostra = true}, Capability::ConcurrentAccessHostra, true},
        {u"QNRQ", 9, 1, {.concurrentAccessHostra = true}, Capability::ConcurrentAccessHostra, false},
        {u"QMD", 5, 19, {}, Capability::ReexecuteOnTypeError, false},
        {u"QMD", 5, 20, {}, Capability::ReexecuteOnTypeError, true},
        {u"QMD", 5, 30, {.atomicChainsOption = true}, Capability::AtomicChainsByDefault, true},
        {u"QMD", 6, 1, {}, Capability::NineByteLobLength, true},
        {u"QMD", 7, 1, concurrent, Capability::ConcurrentAccess, true},
        {u"QMD", 6, 1, concurrent, Capability::ConcurrentAccess, false},
    };
    for (const Case& shape : cases) {
        const ServerProfile profile = profileOf(shape.className, shape.version, shape.release, shape.options);
        // The capability is printed as its enum number, so a failure has to be matched with the
        // order of the enum.
        EXPECT_EQ(profile.has(shape.capability), shape.expected)
            << std::string(shape.className.begin(), shape.className.end()) << " " << shape.version << "."
            << shape.release << " capability " << static_cast<int>(shape.capability);
    }
}

// The rules that differ by edition and version change exactly at the version the server documents them from.
TEST(ServerProfileTest, VersionRulesChangeAtTheirFirstVersion) {
    using Rule = bool (ServerProfile::*)() const;
    // The predicate is a pointer to a const member function, which lets one loop run every rule.
    // The rule text is used only in the failure message, where a member pointer would say nothing.
    struct Case {
        const char* rule;
        Rule predicate;
        std::u16string_view className;
        std::uint16_t version;
        std::uint16_t release;
        bool expected;
    };
    // A later version does not always mean true. EBCDIC SQLCA texts hold for Hostra 7.1 and end at
    // 8.1, and single-byte statement text holds for Midra 5.20 but not 5.30. Catalog procedures
    // have a gap: Luw 5.1 and 8.1 have them, 6.1 and 7.1 do not. Where a rule belongs to one
    // edition, a row with a high version of another edition shows that the version alone is not
    // enough.
    const Case cases[] = {
        {"sqlcard behind a LOB", &ServerProfile::sendsSqlcardBehindLob, u"QNRQ/LINUX", 9, 50, true},
        {"sqlcard behind a LOB", &ServerProfile::sendsSqlcardBehindLob, u"QNRQ/LINUX", 9, 49, false},
        {"sqlcard behind a LOB", &ServerProfile::sendsSqlcardBehindLob, u"QNRQ", 9, 1, true},
        {"sqlcard behind a LOB", &ServerProfile::sendsSqlcardBehindLob, u"QNRQ", 8, 1, false},
        {"sqlcard behind a LOB", &ServerProfile::sendsSqlcardBehindLob, u"QMD", 10, 1, false},
        {"interrupt in the clear", &ServerProfile::takesInterruptInTheClear, u"QNRQ", 9, 1, true},
        {"interrupt in the clear", &ServerProfile::takesInterruptInTheClear, u"QNRQ/LINUX", 10, 1, false},
        {"end of query closes", &ServerProfile::closesQueryWithEndOfQuery, u"QNRQ/LINUX", 9, 1, true},
        {"end of query closes", &ServerProfile::closesQueryWithEndOfQuery, u"QNRQ/LINUX", 8, 1, false},
        {"end of query closes", &ServerProfile::closesQueryWithEndOfQuery, u"QMD", 9, 1, false},
        {"end of data closes", &ServerProfile::closesQueryWithEndOfData, u"QNRQ", 9, 1, true},
        {"end of data closes", &ServerProfile::closesQueryWithEndOfData, u"QNRQ/LINUX", 10, 1, false},
        {"EBCDIC SQLCA texts", &ServerProfile::sendsEbcdicSqlcaTexts, u"QNRQ", 7, 1, true},
        {"EBCDIC SQLCA texts", &ServerProfile::sendsEbcdicSqlcaTexts, u"QNRQ", 8, 1, false},
        {"EBCDIC SQLCA texts", &ServerProfile::sendsEbcdicSqlcaTexts, u"QMD", 7, 1, true},
        {"packed NUMERIC", &ServerProfile::describesNumericAsPacked, u"QMD", 5, 40, true},
        {"packed NUMERIC", &ServerProfile::describesNumericAsPacked, u"QMD", 5, 39, false},
        {"checked input description", &ServerProfile::checksInputDescription, u"QMD", 5, 20, true},
        {"checked input description", &ServerProfile::checksInputDescription, u"QMD", 5, 19, false},
        {"CHAR in single-byte", &ServerProfile::readsCharColumnsSingleByte, u"QMD", 7, 20, true},
        {"CHAR in single-byte", &ServerProfile::readsCharColumnsSingleByte, u"QMD", 7, 19, false},
        {"graphic LOB output", &ServerProfile::takesGraphicLobOutput, u"QNRQ", 10, 1, true},
        {"graphic LOB output", &ServerProfile::takesGraphicLobOutput, u"QNRQ", 9, 1, false},
        {"DECFLOAT entry", &ServerProfile::takesDecfloatParameters, u"QNRQ", 9, 1, true},
        {"DECFLOAT entry", &ServerProfile::takesDecfloatParameters, u"QNRQ", 8, 1, false},
        {"repeated CNTQRY", &ServerProfile::takesRepeatedContinueQuery, u"QNRQ", 7, 1, false},
        {"repeated CNTQRY", &ServerProfile::takesRepeatedContinueQuery, u"QNRQ", 8, 1, true},
        {"single-byte statement text", &ServerProfile::takesSingleByteStatementText, u"QMD", 5, 20, true},
        {"single-byte statement text", &ServerProfile::takesSingleByteStatementText, u"QMD", 5, 30, false},
        {"catalog procedures", &ServerProfile::hasCatalogProcedures, u"QNRQ/LINUX", 8, 1, true},
        {"catalog procedures", &ServerProfile::hasCatalogProcedures, u"QNRQ/LINUX", 5, 1, true},
        {"catalog procedures", &ServerProfile::hasCatalogProcedures, u"QNRQ/NT", 7, 1, false},
        {"catalog procedures", &ServerProfile::hasCatalogProcedures, u"QNRQ/6000", 6, 1, false},
        {"catalog procedures", &ServerProfile::hasCatalogProcedures, u"QMD", 7, 1, false},
        {"catalog procedures", &ServerProfile::hasCatalogProcedures, u"QNRQ", 10, 1, false},
        {"procedure names", &ServerProfile::takesProcedureNamesWithoutSubstitutes, u"QNRQ", 9, 1, true},
        {"procedure names", &ServerProfile::takesProcedureNamesWithoutSubstitutes, u"QNRQ", 10, 1, false},
    };
    for (const Case& shape : cases) {
        // No options are passed, so these rules are checked as they follow from edition, version
        // and release alone.
        const ServerProfile profile = profileOf(shape.className, shape.version, shape.release);
        // The inner parentheses are needed because a call binds tighter than the member-pointer
        // operator.
        EXPECT_EQ((profile.*shape.predicate)(), shape.expected)
            << shape.rule << ": " << std::string(shape.className.begin(), shape.className.end()) << " " << shape.version
            << "." << shape.release;
    }
}

// The SQLAM level and the server version limit each other. At version 10 an agreed level of 7
// keeps the nine-byte LOB length off, and at version 7 a level of 10 is itself brought down to 5.
// The configuration therefore both reads and writes sqlamLevel.
TEST(ServerProfileTest, OldSqlamLevelsLoseTheLongLobLength) {
    ScriptedSession session;
    session.communication.serverClassName = u"QNRQ/LINUX";
    session.communication.profile.version = 10;
    session.communication.sqlamLevel = 7;
    session.communication.configureServerFeatures();
    EXPECT_FALSE(session.communication.profile.has(Capability::NineByteLobLength));
    // The same session is configured a second time, so the class name from above still applies and
    // the level must be set again before the call.
    session.communication.profile.version = 7;
    session.communication.sqlamLevel = 10;
    session.communication.configureServerFeatures();
    EXPECT_EQ(session.communication.sqlamLevel, 5);
}

// The concurrent-access clause asked for stays only where the server takes one.
TEST(ServerProfileTest, ConcurrentAccessIsKeptOnlyWhereTheServerTakesIt) {
    // The first flag belongs to concurrentAccessMode and the second to concurrentAccessMode2,
    // which survives only for Hostra. QNRQ 10.1 keeps both, whereas QNRQ/LINUX 11.1 keeps just the
    // first.
    struct Case {
        std::u16string_view className;
        std::uint16_t version;
        std::uint16_t release;
        bool kept;
        bool keptForHostra;
    };
    const Case cases[] = {
        {u"QNRQ/LINUX", 9, 70, true, false}, {u"QNRQ/LINUX", 9, 69, false, false}, {u"QNRQ/LINUX", 11, 1, true, false},
        {u"QNRQ", 10, 1, true, true},        {u"QNRQ", 9, 1, false, false},        {u"QMD", 7, 1, true, false},
        {u"QMD", 6, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className.begin(), c.className.end()) + " " + std::to_string(c.version) + "." +
                     std::to_string(c.release));
        // A session per case keeps one configuration from leaking into the next, since the call
        // overwrites the modes.
        ScriptedSession session;
        // The server type is not set here: the configuration has to take the edition from the
        // class name.
        session.communication.serverClassName = std::u16string(c.className);
        session.communication.profile.version = c.version;
        session.communication.profile.release = c.release;
        // The two modes get different values, neither of them ServerDefault. A mode that is
        // dropped, or mixed up with the other, therefore shows in the checks below.
        session.communication.concurrentAccessMode = ConcurrentAccess::UseCurrentlyCommitted;
        session.communication.concurrentAccessMode2 = ConcurrentAccess::WaitForOutcome;
        session.communication.configureServerFeatures();
        EXPECT_EQ(session.communication.concurrentAccessMode,
                  c.kept ? ConcurrentAccess::UseCurrentlyCommitted : ConcurrentAccess::ServerDefault);
        EXPECT_EQ(session.communication.concurrentAccessMode2,
                  c.keptForHostra ? ConcurrentAccess::WaitForOutcome : ConcurrentAccess::ServerDefault);
    }
}

} // namespace
} // namespace vantorel::test
