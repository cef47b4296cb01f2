#pragma once

#include "tests/harness/child_process.h"
#include "tests/harness/sandbox.h"

#include <clocale>
#include <stdexcept>
#include <string>

namespace vantorel::test {

/// Gives the process the character set of a locale until the end of the scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name = "C.UTF-8") {
        if (std::setlocale(LC_CTYPE, name) == nullptr) {
            throw std::runtime_error(std::string("no locale ") + name);
        }
    }

    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    ~ScopedLocale() { std::setlocale(LC_CTYPE, "C"); }
};

/// A locale made on the spot, with characters of two and four bytes whose later bytes look like ASCII.
class ScopedGb18030Locale {
private:
    const char* compile() const {
        run({"localedef", "-i", "C", "-f", "GB18030", directory_.file("chinese")});
        return "chinese";
    }

    TemporaryDirectory directory_;
    ScopedVariable path_{"LOCPATH", directory_.path().string()};
    ScopedLocale locale_{compile()};
};

} // namespace vantorel::test
