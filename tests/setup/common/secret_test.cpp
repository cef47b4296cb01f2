/*
 * Stores secrets as the setup dialog does and reads them back in two ways: through the
 * descrambling that the drivers use and through recoverSecret. Both must yield the same
 * characters, since one stored value serves the dialog and the connection alike. The last test
 * covers values that are unscrambled, empty, too long or malformed.
 */
#include "framework/connect/option_lookup.h"
#include "setup/common/messages.h"
#include "setup/common/stored_secret.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>
#include <vector>

// Kept apart from the tests that connect: the framework that reads the secrets as a driver does also defines the
// ODBC entry points, which must come from the driver manager there.

namespace vantorel::test {
namespace {

using testing::ElementsAre;

/// What the drivers make of a stored value when they connect.
std::u16string readByDriver(std::string_view stored) {
    // The range constructor widens plain chars, and where char is signed the byte 0xFF becomes
    // 0xFFFF. The loop below overwrites each element with the unsigned byte, so 0xFF arrives as
    // 0x00FF.
    std::u16string wide(stored.begin(), stored.end());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        wide[i] = static_cast<unsigned char>(stored[i]);
    }
    ZoStringWEx value;
    EXPECT_EQ(value.initialize(wide), Status::Ok);
    EXPECT_EQ(descrambleStoredValue(value), Status::Ok);
    return std::u16string(value.view());
}

class StoredSecret : public ErrorTest {};

TEST_F(StoredSecret, TheDriversReadBackWhatTheDialogStores) {
    for (const std::string& secret :
         std::vector<std::string>{"s3cret", "a;b}{c", "\xE9t\xE9", std::string(maxSecretLength, 'x')}) {
        std::string stored;
        ASSERT_EQ(storeSecret(secret, stored), Status::Ok);
        EXPECT_EQ(stored[0], '\xFF');
        EXPECT_EQ(stored.size(), 1 + 4 * secret.size()) << "four digits for each character";
        std::u16string expected(secret.size(), u'\0');
        for (std::size_t i = 0; i < secret.size(); ++i) {
            expected[i] = static_cast<unsigned char>(secret[i]);
        }
        EXPECT_EQ(readByDriver(stored), expected);
        std::string recovered;
        ASSERT_EQ(recoverSecret(stored, recovered), Status::Ok);
        EXPECT_EQ(recovered, secret);
    }
}

TEST_F(StoredSecret, MarkerAsFirstCharacterIsScrambledToo) {
    std::string stored;
    // The literal is split because a hex escape takes every hex digit that follows: unbroken, it
    // would swallow the a and the b.
    ASSERT_EQ(storeSecret("\xFF"
                          "ab",
                          stored),
              Status::Ok);
    // One marker and three characters of four digits each: 1 + 4 * 3 = 13.
    EXPECT_EQ(stored.size(), 13u);
    EXPECT_EQ(readByDriver(stored), std::u16string(u"\u00FF"
                                                   u"ab"));
}

TEST_F(StoredSecret, ClearTextEmptyLongAndDamagedValues) {
    std::string text;
    ASSERT_EQ(recoverSecret("written by hand", text), Status::Ok);
    EXPECT_EQ(text, "written by hand");
    // An empty secret is stored as an empty string, without the marker.
    ASSERT_EQ(storeSecret("", text), Status::Ok);
    EXPECT_EQ(text, "");

    EXPECT_EQ(storeSecret(std::string(maxSecretLength + 1, 'x'), text), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(MessageId(SetupCommonMessage::SecretTooLong)));
    // A whole group of four follows the marker, but ZZ are not digits; the next value has digits,
    // but only three.
    EXPECT_EQ(recoverSecret("\xFF"
                            "00ZZ",
                            text),
              Status::Failed);
    EXPECT_EQ(recoverSecret("\xFF"
                            "123",
                            text),
              Status::Failed);
}

} // namespace
} // namespace vantorel::test
