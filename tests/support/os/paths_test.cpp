/*
 * Checks how file names are built, split and searched for, and how shared libraries are loaded and
 * their functions bound. Each test works inside its own temporary folder, which is the current
 * directory of the process, so relative names stay within it. Copies of a small sample library are
 * installed there under the names a test needs. Environment variables are set for one test at a
 * time and decide which directories are searched.
 */
#include "support/os/paths.h"

#include "support/os/call_mapper.h"
#include "support/os/library.h"
#include "support/os/messages.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// Runs in a directory of its own.
class Paths : public ErrorTest {
protected:
    Paths() { fs::current_path(folder.path()); }
    // Leaves the folder first; the member that owns it is destroyed after this body.
    ~Paths() override { fs::current_path(previous); }

    // Built from the current directory and not from the folder's own path, because the system may
    // report it in another form when symbolic links are involved.
    std::string here(std::string_view name) { return fs::current_path() / name; }

    std::string installLibrary(std::string_view name) {
        fs::create_directories(fs::path(here(name)).parent_path());
        fs::copy_file(SAMPLE_LIBRARY, name);
        return here(name);
    }

    // Initialized before the constructor body changes the directory, so it holds the old one.
    fs::path previous = fs::current_path();
    TemporaryDirectory folder;
};

// The extension is added only where the name has none: "f.c" keeps its own, while the dot in
// "/e.x/f" belongs to a directory and gives "/e.x/f.txt". An absolute name ignores the directory
// argument, and a relative result starts at the current directory.
TEST_F(Paths, BuildsAbsoluteNames) {
    const std::array<std::string, 4> cases[] = {
        {"d", "f. ", "txt", here("d/f.txt")}, {"/d/", "f.c", "txt", "/d/f.c"}, {"/d", "/e.x/f", "txt", "/e.x/f.txt"},
        {"", "f..", "txt", here("f..")},      {"/d", "f", "", "/d/f"},
    };
    for (const auto& [directory, name, extension, expected] : cases) {
        FileName path;
        EXPECT_EQ(bospath(path, directory, name, extension), Status::Ok);
        EXPECT_EQ(path.view(), expected);
    }
    EXPECT_EQ(bosmpath(here("a/b")), "a/b");
}

TEST_F(Paths, SplitsNames) {
    FileNameParts<char> parts;
    ASSERT_EQ(bosParseName("/a.x/b/name.tar.gz", parts), Status::Ok);
    // The base ends at the first dot and the extension at the next one, so "gz" is dropped.
    EXPECT_THAT((std::array{parts.directory, parts.base, parts.extension}), ElementsAre("/a.x/b/", "name", "tar"));
    const std::string longName(129, 'n');
    EXPECT_EQ(bosParseName(longName, parts, LongFileName::CutAndFail), Status::Failed);
    // Of 129 characters 128 remain. The directory and extension of the earlier call must be gone,
    // as the same parts are used again.
    EXPECT_THAT((std::array{parts.directory, parts.base, parts.extension}), ElementsAre("", longName.substr(1), ""));
    EXPECT_THAT(errors.numbers(), ElementsAre(OsMessage::FileNameTooLong));
}

TEST_F(Paths, ScansDirectories) {
    // Makes a directory called c.txt, which the pattern for text files must pass over.
    fs::create_directories("sub/c.txt");
    fs::create_directory(".hidden");
    for (const char* name : {"sub/b.txt", "sub/a.txt", "sub/a.log", "file"}) {
        writeFile(name, "");
    }
    EXPECT_THAT(bosGetDirectoryNames(), ElementsAre("sub"));
    EXPECT_THAT(*bosFindFiles("sub/*.txt"), ElementsAre("a.txt", "b.txt"));
    // A shell would replace the command by its empty output and leave "*", which matches "file".
    // An empty result shows that the pattern is taken literally.
    EXPECT_THAT(*bosFindFiles("$(touch x)*"), ElementsAre());
    EXPECT_THAT(bosGetFileSystems(), ::testing::Contains("/"));
}

TEST_F(Paths, SearchesTheListsInOrderAndSkipsWhatDoesNotFit) {
    fs::create_directories("root/lib");
    writeFile("root/wanted", "");
    // The first entry is too long for a file name and the second is empty; both are skipped
    // without an error.
    const ScopedVariable libraries("LD_LIBRARY_PATH", std::string(2000, 'x') + "::" + here("root/lib"));
    const ScopedVariable product("ZOLIB", here("root/"));

    // The library path is searched beside each entry, in its parent directory.
    EXPECT_EQ(bosLocateFile("wanted", SearchIn::LibraryPath).value().view(), here("root/lib/../wanted"));
    // With both places allowed, the product path comes first.
    EXPECT_EQ(bosLocateFile("wanted", SearchIn::LibraryPath | SearchIn::ProductPath).value().view(),
              here("root/wanted"));
    EXPECT_FALSE(bosLocateFile("wanted", SearchIn::CurrentDirectory));
    ASSERT_TRUE(bosSetInstallDir(here("root")));
    EXPECT_EQ(bosLocateFile("wanted", SearchIn::Installation).value().view(), here("root/wanted"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Paths, LoadsLibrariesByTheirShortNames) {
    installLibrary("lib/plain27.so");
    installLibrary("lib/versioned.so.1");
    const ScopedVariable product("ZO", here("lib"));

    // The trailing blank is dropped, and the release number and ending are added, which leads to
    // plain27.so.
    const LoadedLibrary library = bosLoadLibrary(u"plain ", LibraryName::WithRelease);
    ASSERT_TRUE(library) << errors.describe();
    EXPECT_EQ(findLibraryFunction<int(int)>(library, "twice")(21), 42);
    EXPECT_TRUE(bosLoadLibrary("versioned.so.1"));
    EXPECT_FALSE(bosLoadLibrary("absent"));
    EXPECT_TRUE(errors.empty());

    // Ten bytes are fewer than a library header. Unlike an absent file, a file that is found but
    // cannot be loaded is reported.
    writeFile("lib/damaged.so", "no library");
    EXPECT_FALSE(bosLoadLibrary("damaged"));
    EXPECT_THAT(errors.texts(), ElementsAre(AllOf(HasSubstr(here("lib/damaged.so")), HasSubstr("too short"))));
}

TEST_F(Paths, ABareNameLoadsNoCodeFromTheCurrentDirectory) {
    installLibrary("planted.so");
    EXPECT_FALSE(bosLoadLibrary("planted"));
    EXPECT_THAT(errors.numbers(), ElementsAre(OsMessage::LoaderRefusedLibrary));
}

// Each entry pairs a function name with the slot it is called by, so the order in the table does
// not matter: slot 0 is "twice" here although it stands second.
constexpr LibraryEntry arithmetic[] = {{"negated", 1}, {"twice", 0}};
constexpr LibraryEntry negation[] = {{"negated", 0}};
constexpr LibraryEntry incomplete[] = {{"twice", 0}, {"halved", 1}};

struct SampleMapper : UtlLibCallMapper {
    explicit SampleMapper(LibraryEntryTable table, Status outcome = Status::Ok)
        : UtlLibCallMapper(table), setUpOutcome(outcome) {}

    int call(int slot, int argument) const { return entry<int(int)>(slot)(argument); }

    // Calls slot 0 already, so the functions have to be bound before this hook runs. The stored
    // answer stays 0 in a mapper whose hook did not run.
    Status initEx() override {
        setUpAnswer = call(0, 4);
        return setUpOutcome;
    }

    Status setUpOutcome;
    int setUpAnswer = 0;
};

TEST_F(Paths, MappersOfOneLibraryAndTableShareOneBinding) {
    const std::string library = installLibrary("sample.so");
    // A failed set-up must leave nothing behind to share; otherwise the hook of the next mapper
    // would be skipped.
    SampleMapper refused(arithmetic, Status::Failed);
    EXPECT_EQ(refused.initialize(library), Status::Failed);
    EXPECT_FALSE(refused.isBound());

    SampleMapper first(arithmetic);
    SampleMapper second(arithmetic);
    SampleMapper other(negation);
    for (SampleMapper* mapper : {&first, &second, &other}) {
        ASSERT_EQ(mapper->initialize(library), Status::Ok) << errors.describe();
    }
    EXPECT_EQ(second.call(1, 5), -5);
    EXPECT_EQ(first.callMapper(), second.callMapper());
    EXPECT_EQ(first.callMapper()->library(), other.callMapper()->library());
    // The first mapper gets 2 * 4 = 8. The second shares its binding, so its hook does not run and
    // 0 remains. The third has its own table, where slot 0 negates, and gets -4.
    EXPECT_THAT((std::array{first.setUpAnswer, second.setUpAnswer, other.setUpAnswer}), ElementsAre(8, 0, -4));
}

TEST_F(Paths, AFailedBindingNamesWhatIsMissing) {
    const std::string library = installLibrary("sample.so");
    SampleMapper mapper(incomplete);
    // Fails in turn by a missing function, a missing file, an empty name and a name that is too
    // long, in the order of the errors below.
    for (const std::string& name : {library, here("absent.so"), std::string(), std::string(1025, 'x')}) {
        EXPECT_EQ(mapper.initialize(name), Status::Failed);
        EXPECT_FALSE(mapper.isBound());
    }
    EXPECT_EQ(errors.texts().front(), "The function halved is missing from the library '" + library + "'.");
    EXPECT_THAT(errors.numbers(), ElementsAre(OsMessage::MissingEntryPoint, OsMessage::CannotLoadLibrary,
                                              OsMessage::CannotLoadLibrary, OsMessage::CannotLoadLibrary));
}

} // namespace
} // namespace vantorel::test
