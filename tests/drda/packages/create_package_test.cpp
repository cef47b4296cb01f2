// The createPackage command, run as a program on a pseudo-terminal against the scripted DRDA server: its arguments,
// its prompts with the echo off, and its result lines and answers.

#include "support/crypto/scrambler.h"
#include "tests/harness/certificates.h"
#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

/// The command on a pseudo-terminal of its own: the terminal is its standard input and output.
class TerminalRun {
public:
    /// The packet log of `Trace` goes to the working directory, `directory` when given.
    explicit TerminalRun(const std::vector<std::string>& arguments, const std::string& directory = {}) {
        // The runner takes the library's path for itself and hands on the rest, so createPackage
        // sees its own name as the first argument.
        std::vector<std::string> command{VANTOREL_PACKAGE_RUNNER, libraryFile("drdawire"), "createPackage"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of command, which must not change from here until
        // execv.
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // The child gets the terminal as standard input, output and error, so error messages are
        // part of output() too. The arguments are built before the fork, which leaves the child
        // little to do before execv.
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ < 0) {
            throw std::runtime_error("forkpty failed");
        }
        if (pid_ == 0) {
            // 126 tells a failed change of directory from 127, a failed execv. _exit ends the
            // child without running the exit handlers or flushing the stream buffers it inherited
            // from the test process.
            if (!directory.empty() && chdir(directory.c_str()) != 0) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    ~TerminalRun() {
        // Holds only if finish has not collected the child, as when a test throws while waiting
        // for a prompt. The check matters: kill with -1 would signal every process the user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(terminal_);
    }

    // A copy would kill the same child and close the same descriptor a second time.
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    /// Reads until the output holds the text; everything read so far is kept.
    void awaitText(std::string_view text) {
        // The search covers everything read so far, so a text that has already appeared ends the
        // wait at once. Wait for texts that are new at that point.
        while (output_.find(text) == std::string::npos) {
            // readMore also gives false after two minutes of silence, so a command that hangs ends
            // in this exception as well.
            if (!readMore()) {
                throw std::runtime_error("the command ended without writing \"" + std::string(text) + "\": " + output_);
            }
        }
    }

    // Writing to this end is like typing at the keyboard; the caller supplies the newline. A
    // failed ASSERT leaves only this method, and the test goes on.
    void type(std::string_view text) { ASSERT_EQ(write(terminal_, text.data(), text.size()), ssize_t(text.size())); }

    // Both ends of a pseudo-terminal share one set of settings, so this shows what the command has
    // set on its side. Wait for a prompt first, or the answer may come from before the command
    // changed anything.
    bool echoOn() const {
        termios settings{};
        if (tcgetattr(terminal_, &settings) != 0) {
            throw std::runtime_error("tcgetattr failed");
        }
        return (settings.c_lflag & ECHO) != 0;
    }

    /// Reads to the end and gives the exit status.
    int finish() {
        // The output is drained before the wait: a command blocked on a full terminal buffer would
        // never exit.
        while (readMore()) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        // Tells the destructor that the child is collected and its number may belong to another
        // process by now.
        pid_ = -1;
        // A command that returns -1 shows up as 255, while -1 here means that a signal ended it,
        // which no test accepts.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& output() const { return output_; }

private:
    bool readMore() {
        pollfd wait{terminal_, POLLIN, 0};
        constexpr int limitMilliseconds = 120000;
        // The limit holds for each wait, not for the whole run, and starts again whenever output
        // arrives.
        if (poll(&wait, 1, limitMilliseconds) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = read(terminal_, buffer, sizeof buffer);
        // On Linux the read fails with EIO, rather than giving 0, once the child's side is closed,
        // so an error is the normal end of the output.
        if (count <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int terminal_ = -1;
    // The terminal turns each newline into a carriage return and newline, which is why the
    // expected texts end in \r\n.
    std::string output_;
};

constexpr std::string_view usage = "USAGE:  createPackage <DSN> [-uid username] [-pwd password] [-output filename]";

class CreatePackageTest : public ::testing::Test {
protected:
    /// The data source "nrq" on the server, with these lines more.
    void dataSource(const ScriptedDrdaServer& server, std::string_view lines = "DynamicSections=2\n") {
        // Needs a running server, whose port goes into the entry. The lines given replace the
        // default DynamicSections=2 rather than add to it, and each needs its own newline.
        sandbox.writeUserDataSources("[nrq]\nDriver=" + libraryFile("drdawire") + "\nIpAddress=" + server.host() +
                                     "\nTcpPort=" + std::to_string(server.port()) + "\nDatabase=testdb\n" +
                                     std::string(lines));
    }

    // The fixture is built anew for each test, but the runs of a loop inside one test share this
    // directory.
    OdbcSandbox sandbox;
};

TEST_F(CreatePackageTest, ArgumentsAloneCreateAndGrantThePackages) {
    ScriptedDrdaServer server;
    dataSource(server);
    TerminalRun run({"nrq", "-uid", "tester", "-pwd", ScriptedDrdaServer::password});
    EXPECT_EQ(run.finish(), 0) << run.output();
    EXPECT_THAT(run.output(), HasSubstr("User Name: tester\r\n"));
    EXPECT_THAT(run.output(), HasSubstr("Password: ********\r\n"));
    EXPECT_THAT(run.output(), HasSubstr("SecurityMechanism: ''\r\n"));
    EXPECT_THAT(run.output(), HasSubstr("Creating packages ...Packages created and bound.\r\n"));
    // The terminal shows asterisks for the password given as an argument, and the clear text must
    // not turn up anywhere else in the output.
    EXPECT_THAT(run.output(), Not(HasSubstr(ScriptedDrdaServer::password)));
    const auto packages = server.packages();
    ASSERT_EQ(packages.size(), 10U);
    for (const auto& package : packages) {
        EXPECT_EQ(package.at("collection"), "NULLID");
        // The 2 comes from the DynamicSections=2 that dataSource writes by default.
        EXPECT_EQ(package.at("sections"), "2");
        EXPECT_EQ(package.at("grants"), "PUBLIC");
    }
}

TEST_F(CreatePackageTest, TheResultLineGoesToTheOutputFile) {
    ScriptedDrdaServer server;
    // User and password stand in the data source, so the command runs through without prompts. The
    // grantees a;b come back as A;B in the result line.
    dataSource(server, "DynamicSections=1\nLogonID=tester\nPASSWORD=Stand-in 1\nGrantAuthid=a;b\n");
    const std::string file = sandbox.directory().file("pack.txt");
    TerminalRun run({"nrq", "-output", sandbox.directory().file("missing/pack.txt"), "-output", file});
    // A failed grant does not fail the run: the status is 0 and all ten packages exist.
    EXPECT_EQ(run.finish(), 0) << run.output();
    // The first file cannot be opened; the second one is the output.
    EXPECT_THAT(run.output(), HasSubstr("File name not found after keyword -output on command line."));
    // With an output file the result line goes there alone; the complaint about the first file
    // name still reaches the terminal.
    EXPECT_THAT(run.output(), Not(HasSubstr("GRANT EXECUTE failed")));
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr("Packages created successfully but GRANT EXECUTE failed!:  GrantAuthid A;B "));
    EXPECT_EQ(server.packages().size(), 10U);
}

TEST_F(CreatePackageTest, ArgumentErrorsShowTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        bool usage;
    };
    // 128 is the longest password taken, so one more p is refused and this length by itself gets
    // as far as the logon.
    const std::string longest(128, 'p');
    const Case cases[] = {
        {{}, "", true},
        {{"nrq", "-help"}, "", true},
        {{"-uid", "tester", "-pwd", "x"}, "", true},
        {{"nrq", "-uid", std::string(129, 'u'), "-pwd", "x"}, "", true},
        {{"nrq", "-uid"}, "Username not found after keyword -uid on command line.", true},
        {{"nrq", "-output"}, "File name not found after keyword -output on command line.", true},
        {{"nrq", "-pwd"},
         "Password not found after keyword -pwd on command line.\r\n"
         "USAGE:  createPackage <DSN> [-uid username] [-pwd password]\r\n",
         false},
        {{"nrq", "-uid", "tester", "-pwd", longest + "p"}, "Requested password exceeds compiled limit of 128.", false},
    };
    for (const Case& shape : cases) {
        // No data source has been written at this point, so each run has to be refused on its
        // arguments alone, with status 1.
        TerminalRun run(shape.arguments);
        EXPECT_EQ(run.finish(), 1) << run.output();
        EXPECT_THAT(run.output(), HasSubstr(shape.message));
        // The row for -pwd without a value expects a shorter usage line, without -output, and
        // carries it in its own message.
        if (shape.usage) {
            EXPECT_THAT(run.output(), HasSubstr(std::string(usage) + "\r\n"));
        }
        EXPECT_THAT(run.output(), Not(HasSubstr("Creating packages")));
    }
    // 128 characters are taken: the logon is tried, and fails.
    ScriptedDrdaServer server;
    dataSource(server);
    TerminalRun run({"nrq", "-uid", "tester", "-pwd", longest});
    // 255 is a creation that was tried and failed; 1 would mean that the arguments were refused.
    EXPECT_EQ(run.finish(), 255) << run.output();
    EXPECT_THAT(run.output(), HasSubstr("Package creation failed!:  "));
}

TEST_F(CreatePackageTest, SettingsThatCannotServeFailTheCreation) {
    struct Case {
        const char* lines;
        /// What the failure line says, where it matters.
        const char* reason;
    };
    const Case cases[] = {
        {"EncryptionMethod=5\n", "This driver does not support that EncryptionMethod."},
        {"EncryptionMethod=2\nAuthenticationMethod=8\n", ""},
        {"ValidateServerCertificate=yes\n", ""},
        {"DynamicSections=many\n", ""},
    };
    for (const Case& c : cases) {
        // A new server for each case, so the check for no packages below speaks of this run only.
        ScriptedDrdaServer server;
        dataSource(server, c.lines);
        TerminalRun run({"nrq", "-uid", "tester", "-pwd", ScriptedDrdaServer::password});
        EXPECT_EQ(run.finish(), 255) << run.output();
        EXPECT_THAT(run.output(), HasSubstr("Package creation failed!:  ")) << c.lines;
        EXPECT_THAT(run.output(), HasSubstr(c.reason)) << c.lines;
        EXPECT_TRUE(server.packages().empty()) << c.lines;
    }
}

// The command reads the data source as a connection does: an application CCSID above 32767, and a prefix in lower
// case, which a connection upper-cases and then looks for.
TEST_F(CreatePackageTest, TheDataSourceIsReadAsTheConnectionReadsIt) {
    ScriptedDrdaServer server;
    // 33722 does not fit a signed 16-bit number, and hx has to come out as HX in the package
    // names.
    dataSource(server, "DynamicSections=1\nNRQAppCodePage=33722\nPackageNamePrefix=hx\nGrantExecute=0\n");
    TerminalRun run({"nrq", "-uid", "tester", "-pwd", ScriptedDrdaServer::password});
    EXPECT_EQ(run.finish(), 0) << run.output();
    EXPECT_THAT(run.output(), HasSubstr("Packages created and bound."));
    const auto packages = server.packages();
    ASSERT_EQ(packages.size(), 10U);
    for (const auto& package : packages) {
        EXPECT_EQ(package.at("name").substr(0, 2), "HX") << package.at("name");
    }
    // The connection finds them.
    static_cast<void>(server.takeRequests());
    // The requests of the command, its own BGNBND among them, were taken off the server just
    // above, so the loop below sees only what this connection sends.
    Environment environment;
    Connection connection(environment);
    EXPECT_TRUE(
        SQL_SUCCEEDED(connection.connect("DSN=nrq;UID=tester;PWD=" + std::string(ScriptedDrdaServer::password))))
        << connection.messages();
    // A connection that looked for the packages under another name would not find them and would
    // bind them again.
    for (const DrdaReceivedRequest& request : server.takeRequests()) {
        EXPECT_NE(request.command, "BGNBND") << "the connection bound the packages again";
    }
}

// When both attempts of the bind fail, the failure line tells the first attempt's cause too, ahead of the second's.
TEST_F(CreatePackageTest, AFailedRetryKeepsTheFirstAttemptsCause) {
    ScriptedDrdaServer server;
    dataSource(server, "DynamicSections=1\n");
    // Each attempt fails at a different command with a code of its own: the first at BGNBND with
    // -99901, the retry at the drop with -99902. The code in the output thus tells which attempt
    // it came from.
    server.script(DrdaScript{.match = "BGNBND", .sqlcode = -99901, .sqlstate = "42000"});
    server.script(DrdaScript{.match = "DRPPKG", .times = 0, .sqlcode = -99902, .sqlstate = "42000"});
    TerminalRun run({"nrq", "-uid", "tester", "-pwd", ScriptedDrdaServer::password});
    EXPECT_EQ(run.finish(), 255) << run.output();
    const std::string& output = run.output();
    const std::size_t first = output.find("SQLCODE -99901");
    const std::size_t second = output.find("SQLCODE -99902");
    ASSERT_NE(first, std::string::npos) << output;
    ASSERT_NE(second, std::string::npos) << output;
    EXPECT_LT(first, second);
    // If the failure text were missing, find would give npos, the largest value, and this
    // comparison would fail too.
    EXPECT_LT(output.find("Package creation failed!:  "), first);
}

TEST_F(CreatePackageTest, TheTypedPasswordIsNotEchoed) {
    ScriptedDrdaServer server;
    dataSource(server);
    TerminalRun run({"nrq"});
    run.awaitText("User Name: ");
    run.type("tester\n");
    run.awaitText("Password: ");
    // The prompt has just been read, so the command must switch the echo off before it writes the
    // prompt; the other way round this check could come too early.
    EXPECT_FALSE(run.echoOn());
    run.type(std::string(ScriptedDrdaServer::password) + "\n");
    run.awaitText("SecurityMechanism: ");
    // The echo has to be back by the time the next line is written, or the user's terminal would
    // stay silent after the command.
    EXPECT_TRUE(run.echoOn());
    EXPECT_EQ(run.finish(), 0) << run.output();
    // The name was typed while the echo was on, so it shows in the output; the password must not.
    EXPECT_THAT(run.output(), HasSubstr("tester"));
    EXPECT_THAT(run.output(), Not(HasSubstr(ScriptedDrdaServer::password)));
    EXPECT_THAT(run.output(), HasSubstr("Packages created and bound."));
}

TEST_F(CreatePackageTest, EndOfInputAtThePromptLogsOnWithoutPassword) {
    ScriptedDrdaServer server;
    // With LogonID set the command skips the user name and asks only for the password.
    dataSource(server, "DynamicSections=2\nLogonID=tester\n");
    TerminalRun run({"nrq"});
    run.awaitText("Password: ");
    EXPECT_FALSE(run.echoOn());
    // Control-D on an empty line is the end of input to a terminal in line mode: the command reads
    // zero bytes instead of a password.
    run.type("\x04");
    run.awaitText("SecurityMechanism: ");
    // The echo must come back on this path too, not only after a password was read.
    EXPECT_TRUE(run.echoOn());
    EXPECT_EQ(run.finish(), 255) << run.output();
    EXPECT_THAT(run.output(), HasSubstr("Package creation failed!:  "));
    EXPECT_TRUE(server.packages().empty());
}

TEST_F(CreatePackageTest, ATypedPasswordOverTheLimitIsRefused) {
    ScriptedDrdaServer server;
    dataSource(server, "DynamicSections=2\nLogonID=tester\n");
    TerminalRun run({"nrq"});
    run.awaitText("Password: ");
    run.type(std::string(129, 'p') + "\n");
    EXPECT_EQ(run.finish(), 1) << run.output();
    EXPECT_THAT(run.output(), HasSubstr("Requested password exceeds compiled limit of 128."));
    // The refusal comes before anything is sent, with the same status and message as for a
    // password that is too long on the command line.
    EXPECT_TRUE(server.takeRequests().empty());
}

/// The entries of a packet log that show the data of a send, each beginning with its summary line.
std::vector<std::string> sentDumps(const std::string& file) {
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    const std::string log = text.str();
    std::vector<std::string> dumps;
    for (std::size_t at = log.find("Sending "); at != std::string::npos;) {
        // Searching from at + 1 keeps the entry from finding its own beginning.
        const std::size_t next = log.find("Sending ", at + 1);
        const std::size_t reading = log.find("Reading ", at + 1);
        // An entry ends where the next one of either kind begins. With sends at 0 and 90 and a
        // read at 50, the first entry is 0 to 50 and the loop goes on at 90. A kind that no longer
        // occurs gives npos, the largest value, so the minimum picks the other.
        const std::size_t end = std::min(next, reading);
        const std::string entry = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Only entries that hold a hex dump are kept.
        if (entry.find("HEX") != std::string::npos) {
            dumps.push_back(entry);
        }
        at = next;
    }
    return dumps;
}

TEST_F(CreatePackageTest, ThePacketLogShowsNoCredentials) {
    for (const char* method : {"0", "1", "2"}) {
        SCOPED_TRACE(method);
        ScriptedDrdaServer server;
        dataSource(server, std::string("DynamicSections=1\nTrace=1\nAuthenticationMethod=") + method + "\n");
        // The log goes to the command's working directory as 0.out, so each method gets a
        // directory of its own and cannot be checked against an earlier run's log.
        const std::string directory = sandbox.directory().file(std::string("log") + method);
        ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
        TerminalRun run({"nrq", "-uid", "tester", "-pwd", ScriptedDrdaServer::password}, directory);
        EXPECT_EQ(run.finish(), 0) << run.output();
        const std::vector<std::string> dumps = sentDumps(directory + "/0.out");
        EXPECT_FALSE(std::filesystem::exists(directory + "/1.out")) << "one log for the whole run";
        // Everything else is logged whole: the binds among it.
        EXPECT_GT(dumps.size(), 10U);
        // The dump shows bytes as two hex digits and a blank, so code point 0x11A1 would read 11
        // A1. The count checked above makes sure that there are dumps to search; a missing log
        // gives an empty list.
        for (const std::string& dump : dumps) {
            EXPECT_EQ(dump.find("11 A1 "), std::string::npos) << dump;
            EXPECT_EQ(dump.find("11 DC "), std::string::npos) << dump;
        }
    }
}

/// A secret in the form in which the setup dialogs store it.
std::string storedForm(std::string_view clear) {
    std::u16string text(clear.begin(), clear.end());
    // Works in place: from here on text holds the scrambled units, as many as before.
    encrypt(std::span<char16_t>(text.data(), text.size()), ScrambleType::Keyed);
    std::string stored = "\xFF"; // U+00FF: the profiles are ISO 8859-1
    for (const char16_t unit : text) {
        char digits[8];
        // The units' bytes as they lie in memory, as the dialog hexifies them.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&unit);
        // The byte at the lower address comes first, so on a little-endian machine a unit 0x1234
        // becomes 3412. Each character of the secret takes four digits.
        std::snprintf(digits, sizeof digits, "%02X%02X", bytes[0], bytes[1]);
        stored += digits;
    }
    return stored;
}

TEST_F(CreatePackageTest, AStoredTrustStorePasswordIsReadAsTheDriversReadIt) {
    CertificateAuthority authority;
    const std::string store = authority.pkcs12TrustStore("store secret");
    // Longer than a cut of the stored form to 127 characters would leave whole.
    const std::string longSecret(40, 'k');
    // 40 characters are stored as 1 + 4 * 40 = 161, well past 127, while the 12 of the other
    // secret need only 49.
    const std::string longStore = authority.pkcs12TrustStore(longSecret);
    struct Case {
        std::string settings;
        bool storeOpens;
    };
    // The server speaks no TLS, so every run ends in the handshake, after the store was read; the certificate is
    // checked unless the data source says otherwise.
    const Case cases[] = {
        {"TrustStore=" + store + "\nTrustStorePassword=" + storedForm("store secret") + "\n", true},
        {"TrustStore=" + store + "\nTrustStorePassword=store secret\n", true},
        {"TrustStore=" + longStore + "\nTrustStorePassword=" + storedForm(longSecret) + "\n", true},
        {"TrustStore=" + store + "\nTrustStorePassword=wrong\n", false},
        {"", false},
        {"ValidateServerCertificate=0\n", true},
    };
    // One message covers a store that is not set, cannot be read or has another password, so the
    // cases with false all look for the same text.
    constexpr std::string_view unreadStore = "TrustStore is not set, cannot be read or has another password";
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.settings);
        ScriptedDrdaServer server;
        dataSource(server, "EncryptionMethod=1\n" + shape.settings);
        TerminalRun run({"nrq", "-uid", "tester", "-pwd", ScriptedDrdaServer::password});
        // Both outcomes end with 255, so only the messages below tell whether the store was
        // opened.
        EXPECT_EQ(run.finish(), 255) << run.output();
        EXPECT_THAT(run.output(), HasSubstr("Package creation failed!:  "));
        if (shape.storeOpens) {
            EXPECT_THAT(run.output(), AllOf(HasSubstr("TLS handshake"), Not(HasSubstr(unreadStore))));
        } else {
            EXPECT_THAT(run.output(), HasSubstr(unreadStore));
        }
        // What the scripted server noted against this run is taken and dropped, as a client that
        // starts TLS does not speak the protocol it expects.
        server.takeViolations();
    }
}

} // namespace
} // namespace vantorel::test
