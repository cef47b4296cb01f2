#include "setup/loader/messages.h"
#include "setup/loader/setup_library.h"
#include "support/os/library.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/odbc.h"
#include "tests/setup/loader/setup_user.h"

#include <odbcinst.h>

namespace vantorel::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Setup : public ErrorTest {
protected:
    Setup() {
        // One library serves as driver and setup. The last three keys are defaults that the dialog
        // is offered for a data source lacking them, except that the empty MinPoolSize is not
        // offered.
        sandbox.writeDrivers("[Memory]\nDriver=" + libraryFile("memwire") + "\nSetup=" + libraryFile("memwire") +
                             "\nMaintenaceThreadTimePeriod=5\nMinPoolSize=\nPooling=0\n");
    }

    // Builds the installer's attribute list: each entry ends with a null, and the null that
    // c_str() adds closes the list. The entries "DSN=a" and "X=1" become DSN=a\0X=1\0 plus that
    // final null.
    static std::string attributeString(const std::vector<std::string>& entries) {
        std::string text;
        for (const std::string& entry : entries) {
            text += entry + '\0';
        }
        return text;
    }

    bool configure(WORD request, const std::vector<std::string>& entries) {
        const auto entry = findLibraryFunction<BOOL(void*, WORD, LPCSTR, LPCSTR)>(driver, "ConfigDSN");
        return entry(&user, request, "Memory", attributeString(entries).c_str()) != 0;
    }

    bool configureFile(WORD request, const std::string& file, const std::vector<std::string>& entries) {
        const auto entry = findLibraryFunction<BOOL(void*, WORD, LPCSTR, LPCSTR, LPCSTR)>(driver, "ConfigFileDSN");
        return entry(&user, request, "Memory", attributeString(entries).c_str(), file.c_str()) != 0;
    }

    static std::string installerErrors() {
        std::string all;
        char text[SQL_MAX_MESSAGE_LENGTH];
        DWORD code = 0;
        WORD length = 0;
        for (WORD number = 1; SQLInstallerError(number, &code, text, sizeof text, &length) == SQL_SUCCESS; ++number) {
            all += text;
        }
        return all;
    }

    std::string dataSources() const { return readFile(sandbox.directory().file(".odbc.ini")); }

    OdbcSandbox sandbox;
    ScopedVariable searchPath{"ZOLIB", (buildDirectory() / "lib").string()};
    LoadedLibrary driver = bosLoadLibrary(libraryFile("memwire"));
    SetupUser user;
};

TEST_F(Setup, AddedDataSourceConnectsAndLeavesALiveEnvironmentItsMessages) {
    const Environment environment;
    Connection earlier(environment, "Driver=Memory");
    ASSERT_TRUE(configure(ODBC_ADD_DSN, {"DSN=added", "Description=", "stray", "HostName=a=b"}));
    // The entry without an equals sign is dropped, the empty value is kept, and HostName is split
    // at its first equals sign, giving the value a=b.
    EXPECT_THAT(user.saw,
                ElementsAre("DSN=added", "Description=", "HostName=a=b", "Pooling=0", "MaintenaceThreadTimePeriod=5"));
    EXPECT_THAT(dataSources(), AllOf(HasSubstr("[ODBC Data Sources]\nadded=Memory\n"), Not(HasSubstr("DSN="))));
    EXPECT_EQ(Connection(environment, "DSN=added").textInfo(SQL_SERVER_NAME), "a=b");

    user.cancels = true;
    EXPECT_FALSE(configure(ODBC_ADD_DSN, {}));
    // The connection made before both requests must still get its diagnostic record, so a setup
    // request may not take away what a live environment needs.
    EXPECT_EQ(earlier.set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED), SQL_ERROR);
    EXPECT_THAT(earlier.states(), ElementsAre("HYC00"));
}

TEST_F(Setup, ConfiguringStartsFromWhatIsStoredAndCanRename) {
    sandbox.writeUserDataSources("[ODBC Data Sources]\nold=Memory\nother=Memory\n"
                                 "[old]\nDriver=elsewhere\nHostName=h\nPortNumber=1\nPOOLING=1\n");
    user.newName = "renamed";
    ASSERT_TRUE(configure(ODBC_CONFIG_DSN, {"DSN=old", "portnumber=2"}));
    // The given portnumber=2 replaces the stored 1 but keeps the stored spelling and place. The
    // stored POOLING=1 keeps out the driver's Pooling=0, as case is ignored, and the stored Driver
    // is not shown.
    EXPECT_THAT(user.saw,
                ElementsAre("HostName=h", "PortNumber=2", "POOLING=1", "DSN=old", "MaintenaceThreadTimePeriod=5"));
    EXPECT_THAT(dataSources(),
                AllOf(HasSubstr("[renamed]\nDriver=" + libraryFile("memwire") + "\nHostName=h\n"),
                      HasSubstr("[ODBC Data Sources]\nother=Memory\nrenamed=Memory\n"), Not(HasSubstr("old"))));
}

TEST_F(Setup, RemovalNeedsNoDialog) {
    sandbox.writeUserDataSources(
        "[ODBC Data Sources]\ngone=Memory\nstays=Memory\n[gone]\nDriver=Memory\n[stays]\nDriver=Memory\n");
    EXPECT_FALSE(configureFile(ODBC_REMOVE_DSN, "some.dsn", {"DSN=stays"}));
    EXPECT_THAT(installerErrors(), HasSubstr("\"some.dsn\" could not be removed"));
    EXPECT_FALSE(configure(ODBC_REMOVE_DSN, {}));
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, "Memory", attributeString({"DSN=gone"}).c_str()));
    // The first two requests did pass the user, so the empty list shows that neither opened the
    // dialog.
    EXPECT_THAT(user.saw, IsEmpty());
    EXPECT_THAT(dataSources(),
                AllOf(HasSubstr("[ODBC Data Sources]\nstays=Memory\n"), HasSubstr("[stays]"), Not(HasSubstr("gone"))));
}

TEST_F(Setup, ValuesCannotDamageTheFile) {
    // The key and its equals sign take 12 characters, so the entry has 12 + 987 = 999; one
    // character more is refused below.
    const std::string longest = "Description=" + std::string(987, 'x');
    ASSERT_TRUE(configure(ODBC_ADD_DSN, {"DSN=whole", longest, "HostName=h\r\n[evil]"}));
    user.cancels = true;
    // Cancelled, this request only reveals what was stored; its result does not matter.
    configure(ODBC_CONFIG_DSN, {"DSN=whole"});
    EXPECT_THAT(user.saw, ElementsAre(longest, "HostName=h[evil]", testing::_, testing::_, "DSN=whole"));

    // With cancels still set, each request below would fail for that reason and the loop would
    // prove nothing.
    user.cancels = false;
    const std::string before = dataSources();
    // A line break inside the key is refused, whereas the one in the HostName value above was
    // dropped and the rest kept.
    for (const std::string& entry : {longest + "x", longest + longest, std::string("A\n[evil]\nB=1")}) {
        EXPECT_FALSE(configure(ODBC_CONFIG_DSN, {"DSN=whole", entry}));
    }
    EXPECT_EQ(dataSources(), before);
}

TEST_F(Setup, FileDataSourceWithARelativeNameStaysOutOfTheProfile) {
    const std::string profile = sandbox.directory().file("odbcinst.ini");
    // A relative file name is resolved against FileDSNPath, so sales becomes sales.dsn in the
    // sandbox.
    writeFile(profile, readFile(profile) + "[ODBC]\nFileDSNPath=" + sandbox.directory().path().string() + "\n");
    ASSERT_TRUE(configureFile(ODBC_ADD_DSN, "sales", {"DSN=unused", "HostName=h;x", "PortNumber=1"}));
    ASSERT_TRUE(configureFile(ODBC_CONFIG_DSN, "sales", {"PortNumber=2"}));
    EXPECT_THAT(readFile(sandbox.directory().file("sales.dsn")),
                HasSubstr("[ODBC]\nDriver=Memory\nHostName=h;x\nPortNumber=2\n"));
    EXPECT_THAT(dataSources(), IsEmpty());
}

TEST_F(Setup, LibraryThatIsMissingOrLacksItsEntryFailsTheRequest) {
    const auto invoke = [](std::string_view module) {
        return motifbackend_invoke_dialog(nullptr, PopulateDriverDSNStruct({.requestCode = ODBC_ADD_DSN}), {}, module);
    };
    EXPECT_EQ(invoke("absent"), Status::Failed);
    EXPECT_EQ(invoke("entrylesss"), Status::Failed);
    // Both calls report into the same errors, so the number is looked for among others.
    EXPECT_THAT(errors.numbers(), testing::Contains(SetupLoaderMessage::EntryPointMissing));
}

} // namespace
} // namespace vantorel::test
