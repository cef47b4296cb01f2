#include "setup/loader/setup_request.h"
#include "setup/nrq/package_binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vantorel {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

const std::string fakeDriver = FAKE_PACKAGE_COMMAND;

// Skips the seven characters of "folder=" and takes what follows up to the next blank:
// "folder=/tmp/ab private=1" gives /tmp/ab.
std::string folderOf(const std::string& text) {
    const std::size_t start = text.find("folder=") + 7;
    return text.substr(start, text.find(' ', start) - start);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

TEST(SetupEntry, WithoutAParentWidgetTheDialogFailsAtOnce) {
    void* const library = dlopen(SETUP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = int(void*, driverDSNName*, nd*);
    const auto entry = reinterpret_cast<Entry*>(dlsym(library, "invokeBackend"));
    ASSERT_NE(entry, nullptr);
    SetupRequestPtr request = PopulateDriverDSNStruct({.driverName = "NRQ", .requestCode = 1, .dataSourceName = ""});
    ASSERT_TRUE(request);
    SetupAttributeList attributes;
    ASSERT_EQ(AddNodeToList(attributes, "DSN", "nrq"), Status::Ok);
    // The entry takes both records over and frees them.
    EXPECT_EQ(entry(nullptr, request.release(), attributes.release()), 1);
    dlclose(library);
}

TEST(PackageBinding, TheCommandGetsTheVectorAndItsFirstLineIsShown) {
    // The blank shows that the password reaches the command as one argument.
    const std::string password = "Stand-in 1";
    // The number is passed as the data-source name, and the command returns it; negative and
    // larger results must come through unchanged.
    for (const int result : {0, 1, -1, 2}) {
        const BindReport report = bindPackages(fakeDriver, std::to_string(result), "TESTER", &password);
        ASSERT_EQ(report.outcome, BindOutcome::Ran);
        EXPECT_EQ(report.result, result);
        EXPECT_THAT(report.text, StartsWith("createPackage -uid uid=TESTER -pwd pwd=Stand-in 1 -output folder="));
        EXPECT_THAT(report.text, HasSubstr("private=1"));
        EXPECT_EQ(report.text.find('\n'), std::string::npos);
        // The result's folder is gone with its file.
        EXPECT_FALSE(exists(folderOf(report.text))) << report.text;
        // The command switches LC_CTYPE to C.UTF-8; bindPackages has to put back the C locale in
        // which the program started.
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    }
}

TEST(PackageBinding, AResultFileInTheWorkingDirectoryIsLeftAlone) {
    char folder[] = "/tmp/binding-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    std::ofstream(std::string(folder) + "/pack.txt") << "a user's own file\n";
    // Empty but given: the command runs with an empty argument, whereas a null pointer ends in
    // NoPassword.
    const std::string password;
    const BindReport report = bindPackages(fakeDriver, "0", "TESTER", &password);
    EXPECT_EQ(report.result, 0);
    EXPECT_THAT(report.text, HasSubstr("pwd= -output"));
    std::ifstream kept(std::string(folder) + "/pack.txt");
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "a user's own file");
    ASSERT_EQ(chdir(previous), 0);
    std::remove((std::string(folder) + "/pack.txt").c_str());
    rmdir(folder);
}

TEST(PackageBinding, AFolderThatCannotBeMadeIsSaidAndTheCommandDoesNotRun) {
    const char* const before = std::getenv("TMPDIR");
    // Copied because setenv may change or free the text that getenv returned. Afterwards the
    // pointer is only compared with null, which tells an unset variable from an empty one.
    const std::string kept = before != nullptr ? before : "";
    ::setenv("TMPDIR", "/nonexistent/folder", 1);
    const std::string password = "x";
    const BindReport report = bindPackages(fakeDriver, "0", "TESTER", &password);
    if (before != nullptr) {
        ::setenv("TMPDIR", kept.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    // Ran is reported here too; the failure shows in the result -1 and in the system's error text.
    EXPECT_EQ(report.outcome, BindOutcome::Ran);
    EXPECT_EQ(report.result, -1) << "a failure, shown in the error dialog";
    EXPECT_THAT(report.text, HasSubstr("No such file or directory"));
}

TEST(PackageBinding, LongTextsAreCutToTheCommandsLimit) {
    const std::string password(200, 'p');
    const BindReport report = bindPackages(fakeDriver, "0", std::string(300, 'U'), &password);
    // Both values are cut to 128 characters: 300 U and 200 p go in, 128 of each arrive.
    EXPECT_THAT(report.text, HasSubstr("uid=" + std::string(128, 'U') + " -pwd pwd=" + std::string(128, 'p') + " "));
}

TEST(PackageBinding, WhatStopsTheCommandBeforeItRuns) {
    const std::string password = "secret";
    struct Case {
        std::string library;
        std::string user;
        const std::string* password;
        BindOutcome outcome;
    };
    const Case cases[] = {
        {"/nonexistent/drdawire.so", "TESTER", &password, BindOutcome::NoDriver},
        // A library without the package command.
        {"libm.so.6", "TESTER", &password, BindOutcome::NoDriver},
        // The user name is looked at first.
        {fakeDriver, "", nullptr, BindOutcome::NoUserName},
        {fakeDriver, "", &password, BindOutcome::NoUserName},
        {fakeDriver, "TESTER", nullptr, BindOutcome::NoPassword},
    };
    // A null password means that none was given. With both missing the outcome is NoUserName,
    // which fixes the order of the two checks.
    for (const Case& c : cases) {
        const BindReport report = bindPackages(c.library, "0", c.user, c.password);
        EXPECT_EQ(report.outcome, c.outcome) << c.library << " [" << c.user << "]";
        EXPECT_TRUE(report.text.empty());
    }
}

} // namespace
} // namespace vantorel
