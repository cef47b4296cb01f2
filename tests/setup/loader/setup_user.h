#pragma once

#include <string>
#include <vector>

namespace vantorel::test {

/// What the user of the stand-in setup library does, and what the dialog showed.
struct SetupUser {
    std::string newName;
    bool cancels = false;
    std::vector<std::string> saw;
};

} // namespace vantorel::test
