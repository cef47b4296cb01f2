#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

/// The root of the source tree.
std::filesystem::path sourceDirectory();

/// The root of the build tree that the running test belongs to; it holds `lib` and `locale`.
std::filesystem::path buildDirectory();

/// The Python that has the peers' modules.
std::string python();

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view contents);

/// A fresh directory, removed with its contents at the end of the scope.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    /// The names of the files and folders in it, sorted.
    std::vector<std::string> fileNames() const;

private:
    std::filesystem::path path_;
};

/// Sets an environment variable, or removes it when given no value, until the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace vantorel::test
