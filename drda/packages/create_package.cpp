// createPackage: creates, binds and grants a data source's packages from a terminal, or for the setup dialog, with a
// connection of its own.

#include "drda/connection/options.h"
#include "drda/packages/package.h"
#include "drda/sql/statement_text.h"
#include "framework/api/export.h"
#include "framework/connect/option_lookup.h"
#include "framework/connection/environment.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/config/profile.h"
#include "support/os/file_name.h"
#include "support/text/characters.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {
namespace {

/// The longest user name and password that the command takes.
constexpr std::size_t credentialLimit = 128;

constexpr std::string_view usageLine = "USAGE:  %s <DSN> [-uid username] [-pwd password] [-output filename]\n";
constexpr std::string_view shortUsageLine = "USAGE:  %s <DSN> [-uid username] [-pwd password]\n";
constexpr std::string_view noOutputFile = "File name not found after keyword -output on command line.\n";
constexpr std::string_view noPassword = "Password not found after keyword -pwd on command line.\n";
constexpr std::string_view noUserName = "Username not found after keyword -uid on command line.\n";
constexpr std::string_view passwordTooLong = "Requested password exceeds compiled limit of %d.\n";

enum class Outcome : int { Created = 0, UsageError = 1, CreationFailed = -1 };

/// Wipes a secret when the command ends, whichever way.
struct SecretText {
    // Must be spelled out, because declaring the copy constructor, even as deleted, suppresses the
    // implicit default constructor.
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(); }
    // Covers the text at its present length only, so shorten or replace the text with care:
    // characters beyond the new end are not reached.
    void wipe() { ramWipe(text.data(), text.size() * sizeof(char16_t)); }
    std::u16string text;
};

// Allocates one UTF-16 unit for each byte and one spare, then cuts the string to the length that
// the conversion reports.
std::u16string widened(std::string_view text) {
    std::u16string wide(text.size() + 1, u'\0');
    wide.resize(zoGetUTF16StrFromANSIStr(text, wide));
    return wide;
}

/// Printed with the low byte of each character.
std::string lowBytes(std::u16string_view text) {
    // Exact for ASCII, which is all that the numbers read through numberEntry need. Other
    // characters lose their high byte: U+0141 comes out as 'A' (0x41).
    std::string narrow;
    for (const char16_t unit : text) {
        narrow += static_cast<char>(unit & 0xFF);
    }
    return narrow;
}

// The format may hold one %s at most. A format without it is fine too, since fprintf ignores
// surplus arguments. The views are copied because they need not end in a null character, which
// fprintf requires. The password limit has a %d and so is printed without this function.
void print(std::FILE* stream, std::string_view format, std::string_view text = {}) {
    std::fprintf(stream, std::string(format).c_str(), std::string(text).c_str());
}

/// What the command line says.
struct Arguments {
    std::string program;
    std::string dataSource;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // Owned, and closed by the destructor, unless it is stdout.
    std::FILE* output = stdout;

    // Runs on each way out of the command, since createPackage holds the object. Pass it by
    // reference: a copy would close the same file a second time.
    ~Arguments() {
        if (password) {
            ramWipe(password->data(), password->size());
        }
        if (output != stdout) {
            std::fclose(output);
        }
    }
};

// Has a value on each call, so a parser can return it directly as its refusal, and runCommand can
// dereference it without a test.
std::optional<Outcome> usage(std::FILE* stream, const Arguments& arguments) {
    print(stream, usageLine, arguments.program);
    return Outcome::UsageError;
}

/// Every "-output" opens its file for appending; the last one that opens is the output.
std::optional<Outcome> openOutput(int count, char** values, Arguments& arguments) {
    // A pass of its own ahead of readKeywords, so that complaints about the other keywords already
    // go to the chosen file. Its own messages go to stdout, as no file is settled yet.
    for (int index = 1; index < count; ++index) {
        if (std::string_view(values[index]) != "-output") {
            continue;
        }
        if (index + 1 >= count) {
            print(stdout, noOutputFile);
            return usage(stdout, arguments);
        }
        std::FILE* const file = std::fopen(values[++index], "a+");
        // A file that does not open is reported but does not end the command: the output stays
        // what it was, stdout or the file of an earlier keyword.
        if (file == nullptr) {
            print(stdout, noOutputFile);
            continue;
        }
        if (arguments.output != stdout) {
            std::fclose(arguments.output);
        }
        arguments.output = file;
    }
    return std::nullopt;
}

// Reads everything except the output file. An empty result means that the command may go on;
// otherwise the message is already printed and the value is the exit code. A keyword given twice
// keeps its last value.
std::optional<Outcome> readKeywords(int count, char** values, Arguments& arguments) {
    std::FILE* const out = arguments.output;
    for (int index = 1; index < count; ++index) {
        const std::string_view argument = values[index];
        const bool last = index + 1 >= count;
        if (argument == "-uid") {
            if (last) {
                print(out, noUserName);
                return usage(out, arguments);
            }
            arguments.user = values[++index];
        } else if (argument == "-pwd") {
            if (last) {
                print(out, noPassword);
                print(out, shortUsageLine, arguments.program);
                return Outcome::UsageError;
            }
            arguments.password = values[++index];
        } else if (argument == "-output") {
            // The file was opened by openOutput, so only its name is passed over here. Without
            // this step a name such as "-help" would be read as a keyword.
            ++index;
        } else if (argument == "-help") {
            // Asking for help ends with the usage error's exit code, 1.
            return usage(out, arguments);
        } else if (index == 1) {
            // The data source counts only as the first argument. In "-uid me SALES" the first
            // argument is a keyword, SALES stands third and is passed over, and the empty data
            // source then leads to the usage line. Later unknown words are ignored.
            arguments.dataSource = argument;
        }
    }
    // The limit counts bytes as typed, before widening: 128 pass, 129 are refused.
    if (arguments.password && arguments.password->size() > credentialLimit) {
        std::fprintf(out, std::string(passwordTooLong).c_str(), static_cast<int>(credentialLimit));
        return Outcome::UsageError;
    }
    if (arguments.dataSource.empty() || (arguments.user && arguments.user->size() > credentialLimit)) {
        return usage(out, arguments);
    }
    return std::nullopt;
}

/// A data-source entry, at most `limit` characters.
std::u16string entry(std::u16string_view dataSource, std::u16string_view key, std::u16string_view defaultValue = u"",
                     std::size_t limit = 1023) {
    std::u16string value(limit + 1, u'\0');
    value.resize(zoGetPrivateProfileStringW(dataSource, key, defaultValue, value, u".odbc.ini"));
    return value;
}

// The whole text must be one decimal number from 0 to 65535. "1000" gives 1000; "1000x", " 5",
// "-1", "65536" and an empty text give nothing, which the callers treat as an invalid attribute
// value and not as the default.
std::optional<std::uint16_t> numberEntry(std::u16string_view dataSource, std::u16string_view key,
                                         std::u16string_view defaultValue) {
    const std::string text = lowBytes(entry(dataSource, key, defaultValue));
    std::uint16_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

/// UTF-8, as the TLS library takes file names and passwords.
std::optional<std::string> utf8(std::u16string_view text) {
    // Three bytes for each UTF-16 unit are enough: a single unit needs at most three, and a
    // surrogate pair needs four for its two units.
    std::string bytes(text.size() * 3 + 1, '\0');
    const std::optional<std::size_t> length = zoGetUTF8StrFromUTF16Str(text, bytes);
    if (!length) {
        // The text may be a password, and a conversion that failed midway may have left part of it
        // in the buffer.
        ramWipe(bytes.data(), bytes.size());
        return std::nullopt;
    }
    bytes.resize(*length);
    return bytes;
}

/// A certificate-store password as the drivers read it: a stored (scrambled) value made clear, and the blank that
/// marks an older stored form dropped.
Status readStorePassword(std::u16string_view dataSource, std::u16string_view key, ZoStringEx& password) {
    constexpr std::size_t passwordLimit = 127;
    ZoStringWEx value;
    // The stored form is decoded whole (four digits a character); the limit is the clear text's.
    std::u16string text = readDataSourceOption(dataSource, key);
    const ScopeExit wipe([&text] { ramWipe(text.data(), text.size() * sizeof(char16_t)); });
    RETURN_IF_FAILED(value.initialize(text));
    RETURN_IF_FAILED(descrambleStoredValue(value));
    // The cut comes after descrambling and before the conversion to UTF-8, so it counts UTF-16
    // units of clear text; the UTF-8 form may be longer than 127 bytes.
    std::optional<std::string> clear = utf8(value.view().substr(0, passwordLimit));
    if (!clear) {
        return Status::Failed;
    }
    const ScopeExit wipeClear([&clear] { ramWipe(clear->data(), clear->size()); });
    // One leading blank goes and no more: " key" becomes "key", and two blanks leave one.
    return password.initialize(ZoSubString(*clear).substr(clear->starts_with(' ') ? 1 : 0));
}

// Fills the TLS part of the logon and must run before the connect that uses it. A file or host
// name that does not convert to UTF-8 is taken as empty, whereas a password that does not convert
// fails the command.
Status readTls(std::u16string_view dataSource, NrqPackageLogon& logon) {
    constexpr std::size_t hostNameLimit = 118;
    SecurityOptions& tls = logon.tls;
    tls.trustStore = utf8(entry(dataSource, u"TrustStore")).value_or("");
    tls.keyStore = utf8(entry(dataSource, u"KeyStore")).value_or("");
    RETURN_IF_FAILED(readStorePassword(dataSource, u"TrustStorePassword", tls.trustStorePassword));
    RETURN_IF_FAILED(readStorePassword(dataSource, u"KeyStorePassword", tls.keyStorePassword));
    RETURN_IF_FAILED(readStorePassword(dataSource, u"KeyPassword", tls.keyPassword));
    tls.hostNameInCertificate = utf8(entry(dataSource, u"HostNameInCertificate", u"", hostNameLimit)).value_or("");
    // A data source that checks its server's certificate on a normal connect does so here too.
    const std::optional<std::uint16_t> validate = numberEntry(dataSource, u"ValidateServerCertificate", u"1");
    const std::optional<std::uint16_t> method = numberEntry(dataSource, u"EncryptionMethod", u"0");
    if (!validate || !method) {
        return fail(Error::InvalidAttributeValue);
    }
    tls.validateServerCertificate = *validate;
    logon.encryptionMethod = *method;
    // The value 1 alone selects TLS here. The number as configured travels beside it in
    // logon.encryptionMethod.
    tls.encryptionMethod = *method == 1 ? EncryptionMethod::Tls : EncryptionMethod::None;
    return Status::Ok;
}

/// One line from standard input, without its line end.
std::optional<std::string> readLine() {
    // getline allocates the buffer and may do so even when it fails, so the free below is reached
    // with and without a line. At the end of input the result is empty, while a blank line gives
    // an empty string.
    char* line = nullptr;
    std::size_t size = 0;
    const ssize_t length = getline(&line, &size, stdin);
    std::optional<std::string> text;
    if (length >= 0) {
        text.emplace(line, static_cast<std::size_t>(length));
        // Takes off "\r\n" as well as "\n", so that "me\r\n" gives "me".
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) {
            text->pop_back();
        }
    }
    std::free(line);
    return text;
}

/// Asks on the terminal with its echo off.
std::string readPassword() {
    // getpass returns a static buffer of the C library. It is wiped as soon as the text is copied,
    // because it would otherwise hold the password until the process ends. Without a terminal the
    // result is null and the password empty.
    char* const typed = getpass("Password: ");
    if (typed == nullptr) {
        return {};
    }
    std::string text(typed);
    ramWipe(typed, std::strlen(typed));
    return text;
}

void trimTrailingBlanks(std::u16string& text) {
    while (!text.empty() &&
           (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\n' || text.back() == u'\r')) {
        text.pop_back();
    }
}

// Runs the command once for one data source. The logon is gathered first from the arguments, the
// data source and the terminal; then packages_ connects with it, binds and grants. It keeps a
// reference to the arguments, which must outlive it.
class PackageCommand {
public:
    explicit PackageCommand(Arguments& arguments) : arguments_(arguments), dataSource_(widened(arguments.dataSource)) {}
    PackageCommand(const PackageCommand&) = delete;
    PackageCommand& operator=(const PackageCommand&) = delete;
    // The logon holds a second copy of the password, which nothing else here wipes; password_
    // wipes its own.
    ~PackageCommand() { ramWipe(logon_.password.data(), logon_.password.size() * sizeof(char16_t)); }

    // The order matters: the logon must be complete before connect, and an invalid setting is
    // refused before anything is sent to the server. Refusals from readCredentials have printed
    // their message; the other failures print theirs through creationFailed.
    Outcome run() {
        readServer();
        if (const std::optional<Outcome> refused = readCredentials()) {
            return *refused;
        }
        std::printf("SecurityMechanism: '%s'\n", lowBytes(logon_.authenticationMethod).c_str());
        const std::optional<std::int32_t> ccsid = nrqApplicationCcsidOfDataSource(arguments_.dataSource);
        if (!ccsid) {
            return failWith(Error::InvalidAttributeValue);
        }
        logon_.applicationCcsid = static_cast<std::uint16_t>(*ccsid);
        const std::optional<std::uint16_t> trace = numberEntry(dataSource_, u"Trace", u"0");
        if (!trace) {
            return failWith(Error::InvalidAttributeValue);
        }
        logon_.trace = *trace;
        // The connect is tried only when the TLS settings could be read.
        if (failed(readTls(dataSource_, logon_)) || failed(packages_.connect(logon_))) {
            return creationFailed();
        }
        return createPackages();
    }

private:
    void readServer() {
        constexpr std::size_t addressLimit = 119;
        constexpr std::size_t methodLimit = 31;
        logon_.host = entry(dataSource_, u"IpAddress", u"", addressLimit);
        logon_.port = entry(dataSource_, u"TcpPort", u"", addressLimit);
        logon_.database = entry(dataSource_, u"Location", u"", credentialLimit);
        // Location wins over Database, and below AuthenticationMethod wins over SecurityMechanism;
        // the second key is read only when the first yields nothing.
        if (logon_.database.empty()) {
            logon_.database = entry(dataSource_, u"Database", u"", credentialLimit);
        }
        strUpper(logon_.database);
        logon_.authenticationMethod = entry(dataSource_, u"AuthenticationMethod", u"", methodLimit);
        if (logon_.authenticationMethod.empty()) {
            logon_.authenticationMethod = entry(dataSource_, u"SecurityMechanism", u"", methodLimit);
        }
    }

    // The command line comes before the data source, and the terminal is asked last. A keyword
    // with an empty value skips the data source: -uid "" leads straight to the prompt. Prompts and
    // notices go to stdout even when an output file is set.
    std::optional<Outcome> readCredentials() {
        if (arguments_.user) {
            logon_.user = widened(*arguments_.user);
        } else {
            logon_.user = entry(dataSource_, u"LogonID", u"", credentialLimit);
        }
        if (!logon_.user.empty()) {
            std::printf("User Name: %s\n", lowBytes(logon_.user).c_str());
        } else {
            std::printf("User Name: ");
            // The prompt has no line end, so it could stay in the buffer while the command waits
            // for input.
            std::fflush(stdout);
            const std::string typed = readLine().value_or("");
            // Typed text has not been through the limits of readKeywords, so it is measured here.
            if (typed.size() > credentialLimit) {
                return usage(arguments_.output, arguments_);
            }
            logon_.user = widened(typed);
        }
        password_.text =
            arguments_.password ? widened(*arguments_.password) : entry(dataSource_, u"PASSWORD", u"", credentialLimit);
        if (!password_.text.empty()) {
            std::printf("Password: ********\n");
        } else {
            // getpass does not write through stdout, so earlier lines are sent out first to keep
            // the order on the terminal.
            std::fflush(stdout);
            std::string typed = readPassword();
            const ScopeExit wipe([&typed] { ramWipe(typed.data(), typed.size()); });
            if (typed.size() > credentialLimit) {
                std::fprintf(arguments_.output, std::string(passwordTooLong).c_str(),
                             static_cast<int>(credentialLimit));
                return Outcome::UsageError;
            }
            password_.text = widened(typed);
        }
        // Comes after the choice of source: a password of blanks alone counts as given, asks
        // nothing and ends up empty.
        trimTrailingBlanks(password_.text);
        logon_.password = password_.text;
        return std::nullopt;
    }

    // Binds with the data source's settings on the connection that run opened. All numbers are
    // checked before the first bind, so a bad entry leaves the server's packages as they were.
    Outcome createPackages() {
        constexpr std::size_t prefixLength = 2;
        const std::u16string collection = entry(dataSource_, u"PackageCollection", u"NULLID");
        // The prefix as the connection takes it, so that the connection finds the packages made here.
        std::u16string prefix = entry(dataSource_, u"PackageNamePrefix", nrqDefaultPackageNamePrefix, prefixLength);
        // Covers an entry that yields no text in spite of the default passed above.
        if (prefix.empty()) {
            prefix = nrqDefaultPackageNamePrefix;
        }
        strUpper(prefix);
        std::u16string owner = entry(dataSource_, u"PackageOwner", u"", credentialLimit);
        strUpper(owner);
        std::u16string qualifier = entry(dataSource_, u"AlternateID", u"", credentialLimit);
        // Without an AlternateID, unqualified names resolve under the user who logged on.
        if (qualifier.empty()) {
            qualifier = logon_.user;
        }
        std::u16string grantee = entry(dataSource_, u"GrantAuthid", u"PUBLIC", credentialLimit);
        // Names in quotes keep their case, since the server compares them exactly.
        nrqUpperCaseOutsideQuotes(grantee);
        const std::optional<std::uint16_t> sections = numberEntry(dataSource_, u"DynamicSections", u"1000");
        const std::optional<std::uint16_t> grant = numberEntry(dataSource_, u"GrantExecute", u"1");
        if (!sections || !grant) {
            return failWith(Error::InvalidAttributeValue);
        }
        std::printf("Creating packages ...");
        std::fflush(stdout);
        // The qualifier and the owner are copied on each call. bindPackages moves from its
        // parameters, and bindWithRetry may call this twice.
        const auto bind = [&](bool replace, bool dropFirst) {
            return packages_.bindPackages(*sections, collection, qualifier,
                                          owner.empty() ? std::nullopt : std::optional(owner), u"01", replace, prefix,
                                          dropFirst);
        };
        // No filter for the retry is given, so a first failure of whatever kind leads to a second
        // attempt as long as the line is connected.
        if (failed(bindWithRetry(packages_.communication()->socket, bind))) {
            return creationFailed();
        }
        // The packages exist by now, each committed by its own bind, so a failed grant is reported
        // but still counts as created.
        if (*grant != 0 && failed(packages_.grantExecute(grantee, prefix))) {
            packages_.disconnect();
            print(arguments_.output, "Packages created successfully but GRANT EXECUTE failed!:  %s\n",
                  packageErrorText());
            return Outcome::Created;
        }
        packages_.disconnect();
        print(arguments_.output, "Packages created and bound.\n");
        return Outcome::Created;
    }

    // Posts the error first, because creationFailed takes its text from the current error list.
    Outcome failWith(Error error) {
        postError(error);
        return creationFailed();
    }

    Outcome creationFailed() {
        print(arguments_.output, "Package creation failed!:  %s\n", packageErrorText());
        return Outcome::CreationFailed;
    }

    Arguments& arguments_;
    std::u16string dataSource_;
    NrqPackageLogon logon_;
    SecretText password_;
    NRQPackage packages_;
};

Outcome runCommand(int count, char** values, Arguments& arguments) {
    // A caller may pass no program name: argv may be empty or start with a null pointer.
    arguments.program = count > 0 && values[0] != nullptr ? values[0] : "createPackage";
    if (count < 2) {
        return *usage(stdout, arguments);
    }
    // Must come before readKeywords, which takes its output stream from the arguments once, at its
    // start.
    if (const std::optional<Outcome> refused = openOutput(count, values, arguments)) {
        return *refused;
    }
    if (const std::optional<Outcome> refused = readKeywords(count, values, arguments)) {
        return *refused;
    }
    PackageCommand command(arguments);
    const Outcome outcome = command.run();
    std::fflush(stdout);
    return outcome;
}

} // namespace
} // namespace vantorel

/// The command line: the data source name, then "-uid" user, "-pwd" password, "-output" file or "-help". 0 when the
/// packages were created (also when the grant failed), 1 for a usage error, -1 when the creation failed.
VANTOREL_EXPORT int createPackage(int count, char** values) {
    using namespace vantorel;
    // Declared first and so destroyed last: its out-of-memory mark is still there to be read after
    // the command has ended.
    PrivateErrorList errors;
    // The catalog and the arguments outlive the barrier, so that a failure for want of memory is told in the output
    // file too, with its text.
    std::optional<CatalogUse> catalog;
    std::optional<Arguments> arguments;
    const Outcome outcome = catchOutOfMemory(Outcome::CreationFailed, [&] {
        catalog.emplace();
        return runCommand(count, values, arguments.emplace());
    });
    // Other failures have printed their message inside the command. Running out of memory leaves
    // it at an arbitrary point, so its message is printed here.
    if (outcome == Outcome::CreationFailed && errors.outOfMemory()) {
        std::FILE* const output = arguments ? arguments->output : stdout;
        std::string text;
        // Building the text allocates and may run out again. The text then stays empty, and the
        // line is printed without it.
        static_cast<void>(catchOutOfMemory([&] { text = packageErrorText(); }));
        std::fprintf(output, "Package creation failed!:  %s\n", text.c_str());
        std::fflush(output);
    }
    return static_cast<int>(outcome);
}
