#include "framework/connect/connect_dialog.h"
#include "setup/loader/messages.h"
#include "support/codepage/code_pages.h"
#include "tests/framework/connect/probe_connection.h"

#include <string>

namespace vantorel::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

class ConnectDialog : public ProbeTest {};

// The buffers hold 127 bytes and their terminator whatever is put in or left in them; a secret goes to the dialog in
// the clear and comes back through the credential store.
TEST_F(ConnectDialog, TextsStayWithinTheirBuffers) {
    connection.conversion.applicationCodePage = codePageUtf8;
    DialogText field;
    field.fill('x');
    ASSERT_EQ(fillDialogText(connection, field, std::u16string(200, u'a')), Status::Ok);
    EXPECT_EQ(dialogTextOf(field), std::string(field.size() - 1, 'a'));
    EXPECT_EQ(field.back(), '\0');

    // A dialog that leaves no terminator.
    field.fill('b');
    EXPECT_EQ(dialogTextOf(field).size(), field.size() - 1);
    std::u16string typed;
    ASSERT_EQ(readDialogText(connection, field, typed), Status::Ok);
    EXPECT_EQ(typed, std::u16string(field.size() - 1, u'b'));

    ASSERT_EQ(connection.setUserName(u"gr\u00fc\u00dfe"), Status::Ok);
    ASSERT_EQ(connection.setPassword(u"geheim"), Status::Ok);
    DialogCredentials credentials;
    ASSERT_EQ(fillDialogCredentials(connection, credentials), Status::Ok);
    EXPECT_EQ(dialogTextOf(credentials.userName), "gr\xc3\xbc\xc3\x9f"
                                                  "e");
    EXPECT_EQ(dialogTextOf(credentials.password), "geheim");
    fillDialogText(credentials.password, "neu");
    ASSERT_EQ(storeDialogSecret(connection, credentials.password, &BaseConnection::setPassword), Status::Ok);
    ZoMemoryBuffer stored;
    ASSERT_EQ(connection.getPassword(stored), Status::Ok);
    EXPECT_EQ(stored.text(), u"neu");
}

// Without the dialog library the entry is missing: the standard error stream says why, and so does an error at each
// attempt, since the connect that needed the dialog fails for it.
TEST_F(ConnectDialog, WithoutTheLibraryThereIsNoEntry) {
    // Any message with the file as its first argument serves.
    ConnectDialogEntry entry("no_such_dialog_entry", SetupLoaderMessage::EntryPointMissing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(entry.resolve<int()>(), nullptr);
    EXPECT_EQ(entry.resolve<int()>(), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("libVHmbackw.so"));
    EXPECT_EQ(errors.numbers(),
              (std::vector<MessageId>{SetupLoaderMessage::EntryPointMissing, SetupLoaderMessage::EntryPointMissing}));
    EXPECT_THAT(errors.texts()[1], HasSubstr("libVHmbackw.so"));
}

} // namespace
} // namespace vantorel::test
