#include "setup/nrq/package_binding.h"

#include "support/errors/errors.h"
#include "support/os/library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vantorel {
namespace {

using PackageCommand = int(int, char**);

constexpr char resultFileName[] = "pack.txt";
/// The longest line read back, its line end included.
constexpr std::size_t resultLineSize = 512;

/// A directory that only this user may enter, made afresh for one command and removed with what it holds.
class PrivateDirectory {
public:
    PrivateDirectory() {
        const char* const base = std::getenv("TMPDIR");
        std::string pattern = base != nullptr && base[0] == '/' ? base : "/tmp";
        pattern += "/drdawirer-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = std::move(pattern);
        }
    }

    ~PrivateDirectory() {
        if (!path_.empty()) {
            ignoreOutcome(::unlink(file().c_str()) == 0);
            ignoreOutcome(::rmdir(path_.c_str()) == 0);
        }
    }

    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    bool made() const { return !path_.empty(); }
    std::string file() const { return path_ + "/" + resultFileName; }

private:
    std::string path_;
};

std::string firstLine(const std::string& file) {
    std::FILE* const stream = std::fopen(file.c_str(), "r");
    if (stream == nullptr) {
        return {};
    }
    std::array<char, resultLineSize> line{};
    const bool read = std::fgets(line.data(), static_cast<int>(line.size()), stream) != nullptr;
    std::fclose(stream);
    std::string text = read ? line.data() : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

/// A writable copy of an argument, cut to the command's limit; a secret is wiped when it goes.
class Argument {
public:
    Argument(std::string_view text, std::size_t limit) : text_(text.substr(0, limit)) {}
    ~Argument() { std::ranges::fill(text_, '\0'); }

    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;

    char* data() { return text_.data(); }

private:
    std::string text_;
};

} // namespace

BindReport bindPackages(std::string_view driverLibraryPath, std::string_view dataSourceName, std::string_view user,
                        const std::string* password) {
    BindReport report;
    // The loader's complaint stays on this list and is not shown.
    const PrivateErrorList errors;
    const LoadedLibrary driver = bosLoadLibrary(driverLibraryPath);
    PackageCommand* const command = driver ? findLibraryFunction<PackageCommand>(driver, "createPackage") : nullptr;
    if (command == nullptr) {
        return report;
    }
    if (user.empty()) {
        report.outcome = BindOutcome::NoUserName;
        return report;
    }
    if (password == nullptr) {
        report.outcome = BindOutcome::NoPassword;
        return report;
    }
    const PrivateDirectory directory;
    if (!directory.made()) {
        const int error = errno;
        report.outcome = BindOutcome::Ran;
        report.text = "No private folder for the result could be made: " + std::string(std::strerror(error));
        return report;
    }
    const std::string file = directory.file();
    Argument program("createPackage", bindTextLimit);
    Argument name(dataSourceName, bindTextLimit);
    Argument userOption("-uid", bindTextLimit);
    Argument userName(user, bindTextLimit);
    Argument passwordOption("-pwd", bindTextLimit);
    Argument secret(*password, bindTextLimit);
    Argument outputOption("-output", bindTextLimit);
    Argument output(file, file.size());
    std::array<char*, 9> arguments{program.data(),      name.data(),           userOption.data(),
                                   userName.data(),     passwordOption.data(), secret.data(),
                                   outputOption.data(), output.data(),         nullptr};
    report.result = command(static_cast<int>(arguments.size() - 1), arguments.data());
    std::setlocale(LC_CTYPE, "C");
    report.outcome = BindOutcome::Ran;
    report.text = firstLine(file);
    return report;
}

} // namespace vantorel
