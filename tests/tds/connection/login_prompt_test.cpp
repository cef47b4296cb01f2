/*
 * Connects with a scripted dialog in place of the real one, to show when a login prompt appears,
 * what it is given and what becomes of the answer. The fixture hands scriptedDialog to the
 * connection, whose completion step passes it on. The dialog records the fields it receives in the
 * shared script, then types over them or cancels. A test that wants another outcome changes the
 * script before it connects, and afterwards compares script, logons and connect count.
 */
#include "tds/connection/messages.h"
#include "tests/tds/connection/options_connection.h"

#include <cstring>

namespace vantorel::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

/// What the stand-in dialog saw, and what its user types.
struct DialogScript {
    int shown = 0;
    std::string host;
    std::string port;
    std::string userName;
    std::string password;
    std::int32_t method = 0;
    bool accept = true;
    std::string typedHost = "typed-host";
    std::string typedUser = "typed-user";
    std::string typedPassword = "typed secret";
};

// The dialog is a plain function pointer and carries no state of its own, so it shares this object
// with the tests.
DialogScript script;

// Clears the whole field first, so that nothing of a longer earlier text remains and the copy ends
// in a null. The text must be shorter than the field.
void type(ConnectDialogFields::Field& field, const std::string& text) {
    field.fill('\0');
    std::memcpy(field.data(), text.data(), text.size());
}

int scriptedDialog(SQLHWND /*window*/, BaseConnection& /*connection*/, ConnectDialogFields& fields) {
    ++script.shown;
    script.host = fields.host.data();
    script.port = fields.port.data();
    script.userName = fields.userName.data();
    script.password = fields.password.data();
    script.method = fields.authenticationMethod;
    // The fields are recorded before this, so a cancelled dialog still counts as shown.
    if (!script.accept) {
        return DialogCancelled;
    }
    type(fields.host, script.typedHost);
    type(fields.userName, script.typedUser);
    type(fields.password, script.typedPassword);
    return 0;
}

class LoginPrompt : public OptionsTest {
protected:
    LoginPrompt() {
        // The script outlives a test; without the reset, a count or a refusal would carry over
        // into the next one.
        script = {};
        connection.dialog = scriptedDialog;
    }
};

TEST_F(LoginPrompt, CompleteInformationConnectsWithoutTheDialog) {
    const struct {
        const char16_t* text;
        SQLUSMALLINT completion;
        const char16_t* logon;
    } cases[] = {
        {u"HostName=h;UID=u", SQL_DRIVER_NOPROMPT, u"u/"},
        {u"HostName=h;UID=u;PWD=p", SQL_DRIVER_COMPLETE, u"u/p"},
        {u"HostName=h;UID=u;PWD=p", SQL_DRIVER_COMPLETE_REQUIRED, u"u/p"},
        {u"HostName=h;AuthenticationMethod=4", SQL_DRIVER_COMPLETE, u"/"},
    };
    for (const auto& test : cases) {
        // Succeeds on the first pass too, when nothing is connected yet.
        EXPECT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
        connection.logons.clear();
        EXPECT_EQ(connect(test.text, test.completion), SQL_SUCCESS) << messages();
        // "u/" is a user without a password, which NOPROMPT accepts; "/" shows that method 4 asks
        // for neither.
        EXPECT_THAT(connection.logons, testing::ElementsAre(test.logon));
    }
    EXPECT_EQ(script.shown, 0);
}

TEST_F(LoginPrompt, MissingUserWithoutPromptFails) {
    EXPECT_EQ(connect(u"HostName=h", SQL_DRIVER_NOPROMPT), SQL_ERROR);
    EXPECT_THAT(messages(), HasSubstr("HY000"));
    EXPECT_THAT(messages(), HasSubstr("user name"));
    EXPECT_EQ(connection.connects, 0);
}

TEST_F(LoginPrompt, PromptShowsWhatIsStoredAndTakesWhatIsTyped) {
    ASSERT_EQ(connect(u"HostName=h,1500;UID=u;PWD=p;AM=9", SQL_DRIVER_PROMPT), SQL_SUCCESS) << messages();
    EXPECT_EQ(script.shown, 1);
    EXPECT_EQ(script.host, "h");
    EXPECT_EQ(script.port, "1500");
    EXPECT_EQ(script.userName, "u");
    EXPECT_EQ(script.password, "p");
    EXPECT_EQ(script.method, 9);
    EXPECT_EQ(connection.sswp.host, u"typed-host");
    EXPECT_THAT(connection.logons, testing::ElementsAre(u"typed-user/typed secret"));
}

TEST_F(LoginPrompt, MissingPasswordIsAskedForUnderComplete) {
    ASSERT_EQ(connect(u"HostName=h;UID=u", SQL_DRIVER_COMPLETE), SQL_SUCCESS) << messages();
    EXPECT_EQ(script.shown, 1);
    EXPECT_EQ(script.password, "");
}

TEST_F(LoginPrompt, CancelledDialogConnectsNothing) {
    script.accept = false;
    EXPECT_EQ(connect(u"HostName=h", SQL_DRIVER_COMPLETE), SQL_NO_DATA) << messages();
    EXPECT_EQ(script.shown, 1);
    EXPECT_EQ(connection.connects, 0);
}

TEST_F(LoginPrompt, WithoutTheDialogLibraryThePromptIsCancelledAndSaysWhy) {
    ConnectDialogFields fields;
    testing::internal::CaptureStderr();
    // Calls the real dialog function, so the test needs a machine where its library cannot be
    // loaded.
    EXPECT_EQ(showSqlServerConnectDialog(nullptr, connection, fields), -1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("libVHmbackw.so"));
    // The connect that needed the dialog fails for it, and its record says so.
    EXPECT_EQ(errors.numbers(), std::vector<MessageId>{MessageId(SswpOptionMessage::ConnectDialogNotLoaded)});
    EXPECT_THAT(errors.texts().at(0), HasSubstr("libVHmbackw.so"));
}

} // namespace
} // namespace vantorel::test
