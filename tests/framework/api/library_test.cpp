// The driver as a shared library.

#include "tests/framework/memory_driver/memory_fixture.h"
#include "tests/harness/child_process.h"

#include <regex>
#include <set>
#include <sstream>

namespace vantorel::test {
namespace {

using DriverLibrary = MemoryDriverTest;

TEST_F(DriverLibrary, ShowsItsInterfaceUnderOneVersionAndNothingElse) {
    std::set<std::string> listed;
    std::istringstream script(readFile(sourceDirectory() / "framework/api/exports.map"));
    // Matches only a whole line of spaces, one word and a semicolon: "    SQLConnect;" is listed
    // as SQLConnect@@VERS_3.52, while braces, labels and a "*" pattern are passed over.
    const std::regex entry(R"( +(\w+);)");
    std::smatch match;
    for (std::string line; std::getline(script, line);) {
        if (std::regex_match(line, match, entry)) {
            listed.insert(match.str(1) + "@@VERS_3.52");
        }
    }

    std::set<std::string> shown;
    std::istringstream symbols(
        test::run({"nm", "-D", "--defined-only", "--format=just-symbols", libraryFile("memwire")}));
    for (std::string name; symbols >> name;) {
        // nm also shows the version node itself, which is no function of the interface.
        if (!name.starts_with("VERS_3.52")) {
            shown.insert(name);
        }
    }

    // Equality works both ways: a listed function that the library lacks fails the test, and so
    // does a symbol that leaks out.
    EXPECT_THAT(shown, testing::ContainerEq(listed));
    // The fixed count catches what the comparison cannot: a function missing from both the map and
    // the library, or two empty sets.
    EXPECT_EQ(std::ranges::count_if(shown, [](const std::string& name) { return name.starts_with("SQL"); }), 60);
}

TEST_F(DriverLibrary, TwoCopiesInOneProcessShareNoState) {
    // The copy has no catalog beside it, so it words nothing unless it reaches the original's.
    const std::filesystem::path copy = sandbox.directory().path() / "lib/memwire.so";
    // Another path makes the loader treat the copy as a second library with its own globals.
    std::filesystem::create_directory(copy.parent_path());
    std::filesystem::copy_file(libraryFile("memwire"), copy);
    run("CREATE TABLE only_here (n INTEGER)");

    const Environment environment;
    const Connection other(environment, "Driver=" + copy.string());
    // The path in the text is derived from where the copy lies, lib/ beside locale/, so it did not
    // take over the original's directory.
    EXPECT_EQ(other.textInfo(SQL_DBMS_NAME), "message 20101 (no message catalog found in " +
                                                 (sandbox.directory().path() / "locale/en_US/LC_MESSAGES").string() +
                                                 ")");
    // Asked after the copy has failed to find its catalog, to show that the original still has its
    // own.
    EXPECT_EQ(connection().textInfo(SQL_DBMS_NAME), "Memory");
    EXPECT_EQ(Statement(other).execDirect("SELECT * FROM only_here"), SQL_ERROR);
}

} // namespace
} // namespace vantorel::test
