/*
 * Tests the logic behind the data source setup dialogs without opening a window. Stored
 * attributes, a linked list of keys and values, fill a DialogState, which is built from a table of
 * control rows and a table of enabling rules; edits change it, and writing it gives a new list
 * that is saved to the ODBC files, turned into a connection string or used for a test connection.
 * The rest covers held secrets, bulk file operations and help display. Tests that touch files or
 * drivers work in an OdbcSandbox, and the process-wide locale and environment variables they
 * change are put back afterwards.
 */
#include "setup/common/bulk_operations.h"
#include "setup/common/common_tabs.h"
#include "setup/common/connection_string.h"
#include "setup/common/dialog_actions.h"
#include "setup/common/dialog_state.h"
#include "setup/common/help_display.h"
#include "setup/common/messages.h"
#include "setup/common/stored_secret.h"
#include "setup/loader/data_source_store.h"
#include "support/base/scope_exit.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/odbc.h"

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Flattens the linked list into "key=value" texts in list order, so that one matcher checks
// content and order together. A null list gives an empty vector.
std::vector<std::string> entriesOf(const nd* node) {
    std::vector<std::string> entries;
    for (; node != nullptr; node = node->next) {
        entries.push_back(std::string(node->key) + "=" + node->value);
    }
    return entries;
}

SetupAttributeList listOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    SetupAttributeList list;
    for (const auto& [key, value] : entries) {
        // This has to be an EXPECT: the ASSERT macros return without a value and so compile only
        // in functions that return void.
        EXPECT_EQ(AddNodeToList(list, key, value), Status::Ok);
    }
    return list;
}

TEST(HeldSecretTest, FieldShowsAsterisksAndSecretFollowsEdits) {
    HeldSecret secret;
    std::string shown;
    // change() replaces the characters from the first position up to, but not including, the
    // second. Equal positions insert, as here, and an empty text deletes.
    ASSERT_TRUE(secret.change(0, 0, "abc", shown));
    EXPECT_EQ(shown, "***");
    ASSERT_TRUE(secret.change(1, 2, "X", shown));
    EXPECT_EQ(secret.text(), "aXc");
    ASSERT_TRUE(secret.change(3, 3, "de", shown));
    // Five characters are held now, yet only two asterisks come back: the shown text stands for
    // the inserted part, not for the whole field.
    EXPECT_EQ(shown, "**");
    ASSERT_TRUE(secret.change(0, 1, "", shown));
    EXPECT_EQ(secret.text(), "Xcde");

    // Replacing all four characters makes the secret exactly as long as allowed, which is still
    // taken. One more character is refused and leaves the held text as it was.
    ASSERT_TRUE(secret.change(0, 4, std::string(maxSecretLength, 'y'), shown));
    EXPECT_FALSE(secret.change(maxSecretLength, maxSecretLength, "z", shown)) << "more than a stored line can hold";
    EXPECT_EQ(secret.text().size(), maxSecretLength);
}

class ConnectionString : public ErrorTest {
protected:
    // Built anew for each test, since GoogleTest creates a fresh fixture object every time.
    SetupRequestPtr request = PopulateDriverDSNStruct({.driverName = "Ora Driver", .dataSourceName = "d"});
};

TEST_F(ConnectionString, FailoverSettingsAreFixedAndSecretsSentClear) {
    std::string stored;
    // The list holds the password in its stored form, as a data source would; the connection
    // string must carry the clear text again.
    ASSERT_EQ(storeSecret("trust;me", stored), Status::Ok);
    const SetupAttributeList list = listOf({{"DSN", "d"},
                                            {"alternateservers", "(HostName=b)"},
                                            {"LoadBalancing", "1"},
                                            {"ConnectionRetryCount", "5"},
                                            {"ConnectionRetryDelay", "9"},
                                            {"IANAAppCodePage", "106"},
                                            {"Description", ""},
                                            {"TrustStorePassword", stored},
                                            {"KeyPassword", ""},
                                            {"InitializationString", "set a=1;set b=2"},
                                            {"LogonID", "{odd}"}});
    std::string text;
    ASSERT_EQ(createConnectionString(*request, list.get(), text), Status::Ok);
    // The four failover and retry settings get fixed values whatever was stored, so
    // alternateservers appears although it is empty. Other empty values, Description and
    // KeyPassword, are left out, and so is IANAAppCodePage despite its value. In {odd} the closing
    // brace is doubled and the whole is wrapped, which gives {{odd}}}.
    EXPECT_EQ(text, "DRIVER={Ora Driver};DSN=d;alternateservers=;LoadBalancing=0;ConnectionRetryCount=0;"
                    "ConnectionRetryDelay=3;TrustStorePassword={trust;me};"
                    "InitializationString={set a=1;set b=2};LogonID={{odd}}};");
}

TEST(ConnectionStringValue, BracesOnlyWhereNeeded) {
    // A semicolon or a leading opening brace calls for wrapping; a closing brace alone does not.
    // Once wrapped, each closing brace inside is doubled: a;b} becomes {, then a;b, then }}, then
    // the final }.
    const std::array<std::pair<std::string_view, std::string_view>, 5> cases{{
        {"plain", "plain"},
        {"a}b", "a}b"},
        {"a;b}", "{a;b}}}"},
        {"{x", "{{x}"},
        {"", ""},
    }};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(connectionStringValue(value), expected) << value;
    }
}

// A small notebook: a host that disables a TNS name, two fields that exclude each other, a choice that governs
// others, a toggle, a password and one bit of a stored number.
constexpr std::array<std::string_view, 3> failoverModes{"0 - Connection", "1 - Extended Connection", "2 - Select"};
constexpr std::array<std::string_view, 1> tnsGroup{"txtTns"};
constexpr std::array<std::string_view, 1> sidOthers{"txtService"};
constexpr std::array<std::string_view, 1> serviceOthers{"txtSid"};
constexpr std::array<std::string_view, 2> failoverDependents{"cbFailoverGranularity", "tgFailoverPreconnect"};
constexpr std::array<std::string_view, 1> poolingDependents{"txtMaxPool"};

// The order of the rows is also the default order of writing. A row without a key, here
// txtLbTimeout, takes part in the dialog but is not saved. For the FlagBit row the default 2 is
// the whole stored number, not the state of the toggle: bit 128 is not in it, so the toggle starts
// at 0.
constexpr std::array rows{
    ControlRow{.kind = ControlKind::Text, .caption = 1, .name = "txtHost", .key = "HostName"},
    ControlRow{.kind = ControlKind::Text, .caption = 2, .name = "txtTns", .key = "TNSServerName"},
    ControlRow{.kind = ControlKind::Text, .caption = 3, .name = "txtSid", .key = "SID"},
    ControlRow{.kind = ControlKind::Text, .caption = 4, .name = "txtService", .key = "ServiceName"},
    ControlRow{.kind = ControlKind::Choice,
               .caption = 5,
               .name = "cbFailoverMode",
               .key = "FailoverMode",
               .defaultValue = "0",
               .choices = failoverModes},
    ControlRow{.kind = ControlKind::Choice,
               .caption = 6,
               .name = "cbFailoverGranularity",
               .key = "FailoverGranularity",
               .defaultValue = "0"},
    ControlRow{.kind = ControlKind::Toggle,
               .caption = 7,
               .name = "tgFailoverPreconnect",
               .key = "FailoverPreconnect",
               .defaultValue = "0"},
    ControlRow{.kind = ControlKind::Toggle, .caption = 8, .name = "tgPooling", .key = "Pooling", .defaultValue = "0"},
    ControlRow{
        .kind = ControlKind::Text, .caption = 9, .name = "txtMaxPool", .key = "MaxPoolSize", .defaultValue = "100"},
    ControlRow{.kind = ControlKind::Text, .caption = 10, .name = "txtLbTimeout", .defaultValue = "0"},
    ControlRow{.kind = ControlKind::Password, .caption = 11, .name = "txtKeyPassword", .key = "KeyPassword"},
    ControlRow{.kind = ControlKind::FlagBit,
               .caption = 12,
               .name = "tgBulkBinaryThreshold",
               .key = "BulkLoadOptions",
               .defaultValue = "2",
               .bit = 128},
};

// Each rule enables its dependents while its condition holds and disables them otherwise. The SID
// and service rules mirror each other: with both fields empty both are open, and filling one
// closes the other.
constexpr std::array rules{
    EnableRule{.watched = "txtHost", .condition = RuleCondition::TextEmpty, .dependents = tnsGroup},
    EnableRule{.watched = "txtSid", .condition = RuleCondition::TextEmpty, .dependents = sidOthers},
    EnableRule{.watched = "txtService", .condition = RuleCondition::TextEmpty, .dependents = serviceOthers},
    EnableRule{.watched = "cbFailoverMode",
               .condition = RuleCondition::ChoiceIsNot,
               .operand = "0",
               .dependents = failoverDependents},
    EnableRule{.watched = "tgPooling", .condition = RuleCondition::ToggleSet, .dependents = poolingDependents},
};

class Dialog : public ErrorTest {
protected:
    DialogState state{rows, rules};
};

TEST_F(Dialog, DefaultSaveWritesEveryBoundKeyInRowOrder) {
    SetupAttributeList list;
    ASSERT_EQ(state.write(list), Status::Ok);
    // Eleven of the twelve rows have a key and so appear here. Empty texts are written too, as a
    // key with nothing after the equals sign.
    EXPECT_THAT(entriesOf(list.get()),
                ElementsAre("HostName=", "TNSServerName=", "SID=", "ServiceName=", "FailoverMode=0",
                            "FailoverGranularity=0", "FailoverPreconnect=0", "Pooling=0", "MaxPoolSize=100",
                            "KeyPassword=", "BulkLoadOptions=2"));
}

TEST_F(Dialog, AKeyThatTheWritingOrderLeavesOutIsStillWritten) {
    // The order names two keys; the stored values of all the others must come back too.
    constexpr std::array<std::string_view, 2> order{"SID", "HostName"};
    state.writeInOrder(order);
    const SetupAttributeList stored =
        listOf({{"HostName", "h"}, {"SID", "ORCL"}, {"MaxPoolSize", "7"}, {"FailoverMode", "2"}});
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    SetupAttributeList list;
    ASSERT_EQ(state.write(list), Status::Ok);
    // The two ordered keys come first, and the others follow in the order of their rows.
    EXPECT_THAT(entriesOf(list.get()), ElementsAre("SID=ORCL", "HostName=h", "TNSServerName=", "ServiceName=",
                                                   "FailoverMode=2", "FailoverGranularity=0", "FailoverPreconnect=0",
                                                   "Pooling=0", "MaxPoolSize=7", "KeyPassword=", "BulkLoadOptions=2"));
}

TEST_F(Dialog, UnboundKeysSurviveAndLoaderKeysAreDropped) {
    // The list mixes the cases on purpose: HOSTNAME differs from the row's key only in case, zeta
    // and Alpha belong to no row, and two further keys without a row must vanish on writing.
    const SetupAttributeList stored = listOf({{"zeta", "1"},
                                              {"HOSTNAME", "h"},
                                              {"MaxNumConnPools", "7"},
                                              {"Alpha", "x;y"},
                                              {"MaintenaceThreadTimePeriod", "5"},
                                              {"Pooling", "yes"},
                                              {"FailoverMode", "2 - Select"},
                                              {"BulkLoadOptions", "67"}});
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    EXPECT_EQ(state.value("tgPooling"), "1") << "any value but 0 is set";
    EXPECT_EQ(state.choiceItem("cbFailoverMode"), "2 - Select");
    // 67 is 64 + 2 + 1, so bit 128 is clear. Setting it gives 67 + 128 = 195 and leaves the other
    // bits alone.
    EXPECT_EQ(state.value("tgBulkBinaryThreshold"), "0");
    state.setValue("tgBulkBinaryThreshold", "1");

    SetupAttributeList list;
    ASSERT_EQ(state.write(list), Status::Ok);
    const std::vector<std::string> entries = entriesOf(list.get());
    // Keys without a row come after all the bound ones and keep their stored order, not an
    // alphabetical one.
    EXPECT_THAT(std::vector(entries.end() - 2, entries.end()), ElementsAre("zeta=1", "Alpha=x;y"));
    EXPECT_THAT(entries, testing::Contains("BulkLoadOptions=195")) << "only bit 7 changes";
    EXPECT_THAT(entries, testing::Contains("HostName=h"));
    EXPECT_THAT(entries, Not(testing::Contains(HasSubstr("MaxNumConnPools"))));
    EXPECT_THAT(entries, Not(testing::Contains(HasSubstr("Maintenace"))));
}

TEST_F(Dialog, AStoredNumberIsReadAsASignedDecimalAndKeepsItsOtherBits) {
    struct Case {
        std::string_view stored;
        /// The bit's toggle, and what a save writes with it as shown and turned over.
        std::string_view shown;
        std::string_view saved;
        std::string_view turned;
    };
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // no digit. A number too large is held at the greatest 64-bit value. Negative numbers act as
    // two's complement: -1 has every bit set, so clearing 128 gives -129. Text without a number
    // counts as 0, even where the row's default is 2.
    const std::array<Case, 11> cases{{
        {"129", "1", "129", "1"},
        {" 129", "1", "129", "1"},
        {"+129", "1", "129", "1"},
        {"\t 3", "0", "3", "131"},
        {"129 bits", "1", "129", "1"},
        {"-1", "1", "-1", "-129"},
        {"-129", "0", "-129", "-1"},
        {"99999999999999999999", "1", "9223372036854775807", "9223372036854775679"},
        {"", "0", "0", "128"},
        {"+", "0", "0", "128"},
        {"- 5", "0", "0", "128"},
    }};
    for (const Case& entry : cases) {
        DialogState filled(rows, rules);
        const SetupAttributeList stored = listOf({{"BulkLoadOptions", std::string(entry.stored)}});
        ASSERT_EQ(filled.fill(stored.get()), Status::Ok);
        EXPECT_EQ(filled.value("tgBulkBinaryThreshold"), entry.shown) << entry.stored;
        // The first round writes the number untouched; the toggle is then turned over, and the
        // second round writes the result. The untouched save already normalises the text, so "129
        // bits" comes back as 129.
        for (const std::string_view expected : {entry.saved, entry.turned}) {
            SetupAttributeList list;
            ASSERT_EQ(filled.write(list), Status::Ok);
            EXPECT_THAT(entriesOf(list.get()), testing::Contains("BulkLoadOptions=" + std::string(expected)))
                << entry.stored;
            filled.setValue("tgBulkBinaryThreshold", entry.shown == "1" ? "0" : "1");
        }
    }
}

TEST_F(Dialog, RulesEnableAndDisableTheirControls) {
    EXPECT_TRUE(state.isEnabled("txtTns"));
    EXPECT_FALSE(state.isEnabled("cbFailoverGranularity"));
    EXPECT_FALSE(state.isEnabled("txtMaxPool"));
    // No rule names this control as a dependent, so it is enabled whatever the others hold.
    EXPECT_TRUE(state.isEnabled("txtLbTimeout"));

    state.setValue("txtHost", "db.example");
    state.setValue("txtSid", "ORCL");
    state.setValue("cbFailoverMode", "1 - Extended Connection");
    state.setValue("tgPooling", "1");
    EXPECT_FALSE(state.isEnabled("txtTns"));
    EXPECT_FALSE(state.isEnabled("txtService"));
    // txtSid depends on txtService, which is still empty. The field that was filled therefore
    // stays open and can be cleared again.
    EXPECT_TRUE(state.isEnabled("txtSid"));
    EXPECT_TRUE(state.isEnabled("cbFailoverGranularity"));
    EXPECT_TRUE(state.isEnabled("tgFailoverPreconnect"));
    EXPECT_TRUE(state.isEnabled("txtMaxPool"));
}

TEST_F(Dialog, SavedThroughTheInstallerAndReadBackUnchanged) {
    OdbcSandbox sandbox;
    // The library does not exist, and need not: this test only reads and writes the configuration
    // files and does not connect.
    sandbox.writeDrivers("[Ora]\nDriver=/nowhere/orawire.so\n");
    sandbox.writeUserDataSources("[d]\nDriver=Ora\nHostName=old\nCustom=kept ; as is\n");
    const SetupRequestPtr request =
        PopulateDriverDSNStruct({.driverName = "Ora", .requestCode = 2 /* configure */, .dataSourceName = "d"});
    ASSERT_TRUE(request);
    SetupAttributeList stored;
    ASSERT_EQ(readStoredAttributes(*request, "d", stored), Status::Ok);
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    EXPECT_EQ(state.value("txtHost"), "old");
    state.setValue("txtKeyPassword", "p;w");

    SetupAttributeList first;
    ASSERT_EQ(AddNodeToList(first, "DSN", "d"), Status::Ok);
    ASSERT_EQ(state.write(first), Status::Ok);
    ASSERT_EQ(applyChanges(first.get(), *request), Status::Ok) << errors.describe();
    const std::string written = readFile(sandbox.directory().file(".odbc.ini"));
    EXPECT_THAT(written, HasSubstr("Custom=kept ; as is"));
    // The password must not be found in the file in clear; the next dialog has to recover it from
    // its stored form.
    EXPECT_THAT(written, Not(HasSubstr("p;w")));

    DialogState again(rows, rules);
    SetupAttributeList reread;
    ASSERT_EQ(readStoredAttributes(*request, "d", reread), Status::Ok);
    ASSERT_EQ(again.fill(reread.get()), Status::Ok);
    EXPECT_EQ(again.value("txtKeyPassword"), "p;w");
    SetupAttributeList second;
    ASSERT_EQ(AddNodeToList(second, "DSN", "d"), Status::Ok);
    ASSERT_EQ(again.write(second), Status::Ok);
    // The lists include the stored form of the password, so saving the same password twice must
    // give the same text.
    EXPECT_EQ(entriesOf(second.get()), entriesOf(first.get())) << "a save without edits changes nothing";
    // The longest secret that a field takes is saved under the longest key.
    std::string longest;
    // Both lengths are at their limit at once, so this checks that key, equals sign and stored
    // form still fit in a line of the file.
    ASSERT_EQ(storeSecret(std::string(maxSecretLength, 'k'), longest), Status::Ok);
    SetupAttributeList full;
    ASSERT_EQ(AddNodeToList(full, "TrustStorePassword", longest), Status::Ok);
    EXPECT_EQ(applyChanges(full.get(), *request), Status::Ok) << errors.describe();
    EXPECT_THAT(readFile(sandbox.directory().file(".odbc.ini")), HasSubstr(longest));
}

class Actions : public ErrorTest {
protected:
    Actions() {
        // Memory names a library that the build provides, and Missing one that does not exist:
        // saving works with either, but connecting fails with the second. The sandbox is a member
        // and is therefore ready before this body runs.
        sandbox.writeDrivers("[Memory]\nDriver=" + libraryFile("memwire") + "\n[Missing]\nDriver=/nowhere/none.so\n");
    }

    // An add request starts without a data source name; the tests pass the name when they save or
    // test.
    SetupRequestPtr request(std::string_view driver) {
        return PopulateDriverDSNStruct({.driverName = driver, .requestCode = 1 /* add */, .dataSourceName = ""});
    }

    std::string dataSources() const { return readFile(sandbox.directory().file(".odbc.ini")); }

    OdbcSandbox sandbox;
    ScopedVariable searchPath{"ZOLIB", (buildDirectory() / "lib").string()};
    DialogState state{rows, rules};
};

TEST_F(Actions, InvalidNameWritesNothing) {
    const SetupRequestPtr added = request("Memory");
    for (const std::string_view name : {"", "bad[name", "a;b"}) {
        EXPECT_EQ(saveDataSource(state, *added, name), SaveOutcome::InvalidName) << name;
        // A test connection saves first, so it stops at the same bad name and reports it in the
        // same way.
        const TestReport report = testDataSource(state, *added, name, nullptr);
        EXPECT_EQ(report.saved, SaveOutcome::InvalidName);
    }
    EXPECT_THAT(dataSources(), Not(HasSubstr("HostName")));
}

TEST_F(Actions, AValueLongerThanALineOfTheFilesIsRefusedAsSuch) {
    const SetupRequestPtr added = request("Memory");
    state.setValue("txtHost", std::string(2000, 'h'));
    EXPECT_EQ(saveDataSource(state, *added, "long"), SaveOutcome::TooLong);
    // The section header is missing too: the length is checked before anything is written, so no
    // half-saved data source is left behind.
    EXPECT_THAT(dataSources(), Not(HasSubstr("[long]")));
    EXPECT_EQ(unfitKey(state), "HostName");
    // The limit counts the whole line. "HostName=" takes 9 characters, which leaves 990 for the
    // value and makes a line of 999.
    state.setValue("txtHost", std::string(999 - std::string_view("HostName=").size(), 'h'));
    EXPECT_EQ(unfitKey(state), "");
    EXPECT_EQ(saveDataSource(state, *added, "long"), SaveOutcome::Saved);
}

TEST_F(Actions, AStoredClearPasswordTooLongForItsStoredFormIsNoWriteFailure) {
    const SetupRequestPtr added = request("Memory");
    // One character more than change() lets a user type, but a password kept in clear in a file
    // can have that length. Filling the dialog accepts it, and saving is where it is refused.
    const SetupAttributeList stored = listOf({{"KeyPassword", std::string(maxSecretLength + 1, 'k')}});
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    EXPECT_EQ(saveDataSource(state, *added, "long"), SaveOutcome::SecretTooLong);
    // overlongSecret() gives null when every secret fits, so this must be an ASSERT: the next line
    // follows the pointer.
    ASSERT_NE(overlongSecret(state), nullptr);
    EXPECT_EQ(overlongSecret(state)->key, "KeyPassword");
    EXPECT_THAT(dataSources(), Not(HasSubstr("[long]")));
    state.setValue("txtKeyPassword", std::string(maxSecretLength, 'k'));
    EXPECT_EQ(overlongSecret(state), nullptr);
    EXPECT_EQ(saveDataSource(state, *added, "long"), SaveOutcome::Saved);
}

/// A character-type locale other than "C" for the time of a test, as a driver might leave it.
class OtherCharacterLocale {
public:
    // setlocale() returns null and changes nothing when the system lacks the locale. The locale
    // belongs to the whole process, so two of these objects should not overlap.
    OtherCharacterLocale() { available_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr; }
    ~OtherCharacterLocale() { std::setlocale(LC_CTYPE, "C"); }
    // A copy would reset the locale when it is destroyed, while the original is still meant to
    // hold it.
    OtherCharacterLocale(const OtherCharacterLocale&) = delete;
    OtherCharacterLocale& operator=(const OtherCharacterLocale&) = delete;
    bool available() const { return available_; }
    /// Whether the locale in force is "C".
    static bool isC() { return std::string_view(std::setlocale(LC_CTYPE, nullptr)) == "C"; }

private:
    bool available_ = false;
};

TEST_F(Actions, TestConnectSavesFirstAndReportsTheDriversMessage) {
    const SetupRequestPtr added = request("Memory");
    state.setValue("txtHost", "h;x");
    const OtherCharacterLocale locale;
    ASSERT_TRUE(locale.available());
    const TestReport report = testDataSource(state, *added, "tried", nullptr);
    EXPECT_EQ(report.saved, SaveOutcome::Saved);
    EXPECT_EQ(report.outcome, TestOutcome::Connected) << report.errorText;
    EXPECT_TRUE(OtherCharacterLocale::isC()) << "a test connection sets LC_CTYPE back to C";
    EXPECT_THAT(dataSources(), HasSubstr("[tried]"));
    // In the file the semicolon stands as typed, without the braces that a connection string would
    // need.
    EXPECT_THAT(dataSources(), HasSubstr("HostName=h;x"));

    const SetupRequestPtr broken = request("Missing");
    // The first test connection has put the locale back to C. Without setting it again, the last
    // check would pass even if a failed connection left it alone.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const TestReport failure = testDataSource(state, *broken, "broken", nullptr);
    EXPECT_EQ(failure.saved, SaveOutcome::Saved);
    EXPECT_EQ(failure.outcome, TestOutcome::Failed);
    EXPECT_THAT(failure.errorText, HasSubstr("none.so"));
    EXPECT_TRUE(OtherCharacterLocale::isC()) << "also after a failed connection";
}

TEST(BulkFiles, DerivedNamesNeverNameTheDataFile) {
    // The extension is replaced by .xml and .log. Where that would give the data file's own name,
    // the new extension is appended instead, so emp.log gets emp.log.log. A dot in a folder name
    // or at the start of the file name does not begin an extension.
    const std::array<std::array<std::string_view, 3>, 5> cases{{
        {"/data/emp.txt", "/data/emp.xml", "/data/emp.log"},
        {"/data.d/emp", "/data.d/emp.xml", "/data.d/emp.log"},
        {"/data/emp.log", "/data/emp.xml", "/data/emp.log.log"},
        {"/data/emp.xml", "/data/emp.xml.xml", "/data/emp.log"},
        {"/data/.hidden", "/data/.hidden.xml", "/data/.hidden.log"},
    }};
    for (const auto& [data, configuration, log] : cases) {
        BulkSettings settings;
        setBulkDataFile(settings, data);
        EXPECT_EQ(settings.configurationFile, configuration) << data;
        EXPECT_EQ(settings.logFile, log) << data;
    }
    BulkSettings edited;
    edited.logFile = "mine.log";
    // The flag marks a log name that the user typed. It protects that name only: the configuration
    // file is still derived from the new data file.
    edited.logEdited = true;
    setBulkDataFile(edited, "/data/emp.txt");
    EXPECT_EQ(edited.logFile, "mine.log");
    EXPECT_EQ(edited.configurationFile, "/data/emp.xml");
}

TEST(BulkFiles, VerificationMessagesStopAtTheBufferEnd) {
    // The explicit length is needed to keep the zero bytes: 3 + 1 + 3 + 1 + 5 + 1 = 14.
    const std::string buffer("one\0two\0three\0", 14);
    EXPECT_THAT(verificationMessages(std::span(buffer.data(), 8), 3), ElementsAre("one", "two"));
    // The span ends inside the third message, which is cut to what lies within it. A count larger
    // than the number of messages, as in the next check, adds no empty ones.
    EXPECT_THAT(verificationMessages(std::span(buffer.data(), 11), 3), ElementsAre("one", "two", "thr"));
    EXPECT_THAT(verificationMessages(std::span(buffer.data(), buffer.size()), 99), ElementsAre("one", "two", "three"));
}

TEST_F(Actions, BulkOperationUsesTheLoadedDriverAndShowsItsErrors) {
    const std::string driverString = "DRIVER={Memory};";
    BulkSettings settings;
    settings.tableName = "no_such_table";
    settings.dataFile = (sandbox.directory().path() / "out.txt").string();
    const OtherCharacterLocale locale;
    const BulkOutcome exported =
        runBulkOperation(BulkOperation::Export, settings, driverString, libraryFile("memwire"));
    ASSERT_TRUE(exported.connected) << exported.connectionError;
    EXPECT_TRUE(OtherCharacterLocale::isC()) << "the bulk connection sets LC_CTYPE back to C";
    EXPECT_NE(exported.result, SQL_SUCCESS);
    EXPECT_TRUE(exported.showsDiagnostics);
    // The table is missing on purpose. The error shown must come from the driver itself, not from
    // a failed search for its entry point.
    EXPECT_THAT(exported.diagnostics, Not(HasSubstr("Unable to find")));
    EXPECT_FALSE(exported.diagnostics.empty());

    // The connection still goes through Memory, but the entry point is looked for in the library
    // named last. That one is not loaded, so the message names the missing function.
    const BulkOutcome elsewhere = runBulkOperation(BulkOperation::Load, settings, driverString, "/nowhere/none.so");
    EXPECT_EQ(elsewhere.diagnostics, "Unable to find LoadTableFromFile");

    const BulkOutcome refused = runBulkOperation(BulkOperation::Verify, settings, "DRIVER={Missing};", "");
    EXPECT_FALSE(refused.connected);
    EXPECT_THAT(refused.connectionError, HasSubstr("none.so"));
}

TEST_F(Actions, ADriverWithoutDiagnosticsIsNotTakenForALackOfMemory) {
    const std::string library = FAKE_BULK_ENTRIES;
    // Loaded as the driver manager would have loaded the driver.
    void* const loaded = dlopen(library.c_str(), RTLD_NOW);
    ASSERT_NE(loaded, nullptr) << dlerror();
    // Declared after the check for null, so dlclose() gets a valid handle, and it runs on every
    // way out of the test.
    const ScopeExit unload([loaded] { dlclose(loaded); });
    BulkSettings settings;
    settings.tableName = "failing";
    const BulkOutcome failed = runBulkOperation(BulkOperation::Export, settings, "DRIVER={Memory};", library);
    ASSERT_TRUE(failed.connected) << failed.connectionError;
    EXPECT_EQ(failed.result, SQL_ERROR);
    EXPECT_TRUE(failed.showsDiagnostics);
    EXPECT_EQ(failed.diagnostics, "The driver gave no messages.");
    settings.tableName = "informed";
    const BulkOutcome informed = runBulkOperation(BulkOperation::Export, settings, "DRIVER={Memory};", library);
    EXPECT_EQ(informed.result, SQL_SUCCESS_WITH_INFO);
    // An error is shown even without messages, with a fixed text in their place; a success with
    // information but no messages has nothing to show.
    EXPECT_FALSE(informed.showsDiagnostics) << informed.diagnostics;
}

TEST(CommonTabs, SecurityAndPoolingRules) {
    DialogState oracle(securityRows(SecurityVariant::Oracle), securityRules());
    EXPECT_EQ(oracle.choiceItem("cbAuthMethodSectab"), "1 - Encrypt Password");
    EXPECT_FALSE(oracle.isEnabled("txtGssLibSectab"));
    // This choice mentions Kerberos too, but the library field opens only for choice 4, so the
    // rule has to compare the exact choice and not the word.
    oracle.setValue("cbAuthMethodSectab", "5 - Kerberos with UID & PWD");
    EXPECT_FALSE(oracle.isEnabled("txtGssLibSectab"));
    oracle.setValue("cbAuthMethodSectab", "4 - Kerberos");
    EXPECT_TRUE(oracle.isEnabled("txtGssLibSectab"));

    EXPECT_EQ(oracle.value("tgValidateCertSectab"), "1");
    // Two conditions bear on this field. The toggle is already 1 by default, so choosing an
    // encryption method is all that is missing.
    EXPECT_FALSE(oracle.isEnabled("txtKeyPasswordSectab")) << "no encryption, whatever the toggle says";
    oracle.setValue("cbEncryptMethodSectab", "5 - TLS1");
    EXPECT_TRUE(oracle.isEnabled("txtKeyPasswordSectab"));
    EXPECT_TRUE(oracle.isEnabled("tgValidateCertSectab"));

    const DialogState nrq(securityRows(SecurityVariant::Nrq), securityRules());
    EXPECT_EQ(nrq.choiceItem("cbAuthMethodSectab"), "0 - No Encryption");

    DialogState pooling(poolingRows(), poolingRules());
    const SetupAttributeList stored = listOf({{"Pooling", "1"}, {"MaxPoolSize", "50"}});
    ASSERT_EQ(pooling.fill(stored.get()), Status::Ok);
    EXPECT_TRUE(pooling.isEnabled("MaxPoolSize"));
    EXPECT_EQ(pooling.value("MaxPoolSize"), "50");
    pooling.setValue("tgPooling", "0");
    EXPECT_FALSE(pooling.isEnabled("LBTimeout"));
    EXPECT_EQ(pooling.value("MaxPoolSize"), "50") << "disabling keeps the values";
}

TEST_F(Actions, HelpOpensTheTopicWithoutAShell) {
    // This replaces the drivers that the fixture wrote. Help needs only the root directory of a
    // driver's section, and no driver is loaded here.
    sandbox.writeDrivers("[Memory]\nHelpRootDirectory=/opt/odbc/help\n[Bare]\nDriver=x\n");
    EXPECT_EQ(findHelpRoot("Memory"), "file:///opt/odbc/help");
    EXPECT_EQ(findHelpRoot("Bare"), std::nullopt);

    // A stand-in opener that notes what it was given and then stays, as a browser run in the foreground does, until
    // the test's folder goes (a minute at most); a shell would have run the command in the topic.
    const std::filesystem::path bin = sandbox.directory().path() / "bin";
    std::filesystem::create_directory(bin);
    const std::filesystem::path noted = sandbox.directory().path() / "noted";
    {
        std::ofstream opener(bin / "xdg-open");
        // Each argument is noted on a line of its own and ends in a bar, so a topic split into
        // several arguments would show as extra lines. The loop then waits at most 600 times 0.1
        // seconds.
        opener << "#!/bin/sh\nprintf '%s|\\n' \"$@\" >> '" << noted.string() << "'\nn=0\nwhile [ -e '" << noted.string()
               << "' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const ScopedVariable path{"PATH", bin.string() + ":/usr/bin:/bin"};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(displayHelp("Memory", "orawpcpool;touch x"));
    EXPECT_TRUE(displayHelpTopic("/srv/help", "Other", "t1"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the opener is not waited for";
    std::vector<std::string> opened;
    // The openers run on their own, so the file may be absent or incomplete at first. It is read
    // afresh every 50 milliseconds, for about 30 seconds at most, and the list is cleared each
    // time so that no line counts twice.
    for (int tries = 0; tries < 600 && opened.size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        opened.clear();
        std::istringstream lines(std::filesystem::exists(noted) ? readFile(noted) : "");
        for (std::string line; std::getline(lines, line);) {
            opened.push_back(line);
        }
    }
    // The two processes may write in either order. The semicolon and the blank arrive inside a
    // single argument, which shows that no shell took the topic apart.
    EXPECT_THAT(opened, testing::UnorderedElementsAre("file:///opt/odbc/help/ODBC/orawpcpool;touch x.htm|",
                                                      "file:///srv/help/Other/t1.htm|"));
    // Without a help root there is no address to build, so the call reports failure.
    EXPECT_FALSE(displayHelp("Bare", "orawpcpool"));
}

} // namespace
} // namespace vantorel::test
