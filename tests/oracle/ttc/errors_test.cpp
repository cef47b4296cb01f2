/*
 * Checks how TTCErrorHandler turns engine statuses and server error numbers into records, where a
 * record finds its text, and how the list gives up its oldest and latest entries; a last test
 * covers the offset that TTCTimeZone works out between client and server. Calling record adds an
 * entry and returns a reference to it, which a test may go on to change, for example by giving it
 * the server's text.
 */
#include "oracle/ttc/error_handler.h"
#include "oracle/ttc/server_values.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

namespace vantorel::test {
namespace {

// Cuts each code unit to one byte instead of encoding it, so it suits ASCII text alone. The test
// with umlauts compares UTF-16 directly for that reason.
std::string utf8(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

using EngineErrors = ErrorTest;

TEST_F(EngineErrors, StatusesTakeTheirMessagesAndServerErrorsOnlyTheirText) {
    TTCErrorHandler handler;
    EXPECT_EQ(handler.record(TTCStatus::ProtocolError).messageNumber, 10695);
    EXPECT_EQ(handler.record(TTCStatus::TimedOut).messageNumber, 10708);
    EXPECT_EQ(handler.record(TTCStatus::NotConnected).messageNumber, 11605);
    EXPECT_EQ(handler.record(TTCStatus::BreakReceived).messageNumber, 0);
    TTCError& server = handler.record(942);
    EXPECT_EQ(server.messageNumber, 0);
    EXPECT_EQ(server.status, 942);
    // 65535 is -1 when read as a signed 16-bit number, so this fails if the number is narrowed on
    // its way into the record.
    EXPECT_EQ(handler.record(65535).status, 65535) << "not taken for an engine status";
}

TEST_F(EngineErrors, ATextComesFromTheRecordTheCatalogOrTheStatus) {
    TTCErrorHandler handler;
    EXPECT_EQ(utf8(handler.record(TTCStatus::ConnectionLost).getText()),
              "The connection to the Oracle server was lost.");
    TTCError& unknown = handler.record(TTCStatus::Error);
    // Overwrites the number by hand with one that has no catalog text, which makes getText fall
    // back to the digits.
    unknown.messageNumber = 999;
    EXPECT_EQ(utf8(unknown.getText()), "999") << "a number without a text reads as itself";
    TTCError& server = handler.record(1017);
    EXPECT_EQ(server.setText8("ORA-01017: invalid username/password"), TTCStatus::Ok);
    EXPECT_EQ(utf8(server.getText()), "ORA-01017: invalid username/password");
}

TEST_F(EngineErrors, AServerTextKeepsEveryCharacterThroughTheSessionsCodePage) {
    CharacterConverter converter;
    TTCErrorHandler handler(&converter, TTCError::defaultTextCodePage);
    TTCError& server = handler.record(1017);
    // "Grüße" in UTF-8, the session's code page.
    EXPECT_EQ(server.setText8("ORA-01017: logon denied, Gr\303\274\303\237e"), TTCStatus::Ok);
    EXPECT_EQ(server.getText(), u"ORA-01017: logon denied, Gr\u00FC\u00DFe");
    EXPECT_TRUE(errors.numbers().empty()) << errors.describe();
}

TEST_F(EngineErrors, TheListRunsFromTheLatestBack) {
    TTCErrorHandler handler;
    handler.record(1);
    handler.record(2);
    handler.record(3);
    EXPECT_EQ(handler.getOldestError()->status, 1);
    EXPECT_EQ(handler.getLatestError()->status, 3);
    EXPECT_TRUE(handler.dropOldestError());
    EXPECT_EQ(handler.getOldestError()->status, 2);
    // Records 2 and 3 are left, so two drops succeed. The third finds an empty list and returns
    // false, and the latest error is then null.
    EXPECT_TRUE(handler.dropLatestError());
    EXPECT_TRUE(handler.dropLatestError());
    EXPECT_FALSE(handler.dropLatestError());
    EXPECT_EQ(handler.getLatestError(), nullptr);
    EXPECT_EQ(TTCErrorHandler::missingHandlerRecord().messageNumber, 10698);
}

TEST(TimeZoneDelta, MinutesTakeTheSignOfTheHours) {
    struct Case {
        int clientHours, clientMinutes, serverHours, serverMinutes, deltaHours, deltaMinutes;
    };
    // The delta is the server's offset less the client's, with hours and minutes of one sign. 1:30
    // less 2:00 is -30 minutes, giving 0 and -30; 3:00 less 1:15 is 105 minutes, giving 1 and 45
    // rather than 2 and -15.
    for (const Case& sample : {Case{2, 0, 1, 30, 0, -30}, Case{-3, -30, 1, 0, 4, 30}, Case{5, 45, -2, 0, -7, -45},
                               Case{0, 0, 0, 0, 0, 0}, Case{1, 15, 3, 0, 1, 45}}) {
        TTCTimeZone zone;
        zone.clientHours = static_cast<std::int8_t>(sample.clientHours);
        zone.clientMinutes = static_cast<std::int8_t>(sample.clientMinutes);
        zone.serverHours = static_cast<std::int8_t>(sample.serverHours);
        zone.serverMinutes = static_cast<std::int8_t>(sample.serverMinutes);
        zone.updateTimeZoneDelta();
        EXPECT_EQ(zone.deltaHours, sample.deltaHours) << sample.clientHours << ":" << sample.clientMinutes;
        EXPECT_EQ(zone.deltaMinutes, sample.deltaMinutes) << sample.clientHours << ":" << sample.clientMinutes;
    }
}

} // namespace
} // namespace vantorel::test
