/*
 * Finds the test's directories, reads and writes whole files, and makes changes that last for a
 * scope. Both scoped classes act in the constructor and undo it in the destructor. The environment
 * is the whole process's, so nested `ScopedVariable`s of one name must end in reverse order.
 */
#include "tests/harness/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vantorel::test {
namespace {

void assignVariable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

} // namespace

std::filesystem::path sourceDirectory() {
    return VANTOREL_SOURCE_DIR;
}

std::filesystem::path buildDirectory() {
    // The executable must lie one folder below the build root: /build/tests/x gives /build.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

std::string python() {
    return VANTOREL_PYTHON;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& file, std::string_view contents) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    // Flushing here brings out a full disk's error, which the stream's destructor would swallow.
    if (!stream.write(contents.data(), static_cast<std::streamsize>(contents.size())).flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the X's in this buffer, so `name` is the real path only afterwards.
    std::string name = (std::filesystem::temp_directory_path() / "vantorel-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), name);
    }
    path_ = name;
}

std::vector<std::string> TemporaryDirectory::fileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename());
    }
    std::ranges::sort(names);
    return names;
}

TemporaryDirectory::~TemporaryDirectory() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied before the change, as setenv may invalidate getenv's pointer. A variable that was
    // unset leaves `previous_` empty and is removed again at the end.
    if (const char* previous = std::getenv(name_.c_str())) {
        previous_ = previous;
    }
    assignVariable(name_, value);
}

ScopedVariable::~ScopedVariable() {
    assignVariable(name_, previous_);
}

} // namespace vantorel::test
