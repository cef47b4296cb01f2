// createPackage with exhausted memory, one allocation at a time at a stride: a run that fails for want of memory
// says so in its output file, which is all that the setup dialog reads.

#include "tests/harness/derby_server.h"
#include "tests/harness/failing_allocator.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using Entry = int (*)(int, char**);

std::string contentsOf(const std::string& file) {
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(CreatePackageMemoryTest, AFailureForWantOfMemoryReachesTheOutputFile) {
    OdbcSandbox sandbox;
    ScriptedDrdaServer server;
    sandbox.writeUserDataSources("[nrq]\nDriver=" + libraryFile("drdawire") + "\nIpAddress=" + server.host() +
                                 "\nTcpPort=" + std::to_string(server.port()) +
                                 "\nDatabase=testdb\nDynamicSections=1\n");
    const std::string library = libraryFile("drdawire");
    void* const handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const auto createPackage = reinterpret_cast<Entry>(::dlsym(handle, "createPackage"));
    ASSERT_NE(createPackage, nullptr);
    FailingAllocator::watch(library);

    const std::string output = sandbox.directory().file("pack.txt");
    // Made before any window opens: only the driver's allocations are counted and failed.
    std::vector<std::string> words = {"createPackage", "nrq", "-uid", "tester", "-pwd", ScriptedDrdaServer::password,
                                      "-output",       output};
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    const auto run = [&] {
        std::remove(output.c_str());
        return createPackage(static_cast<int>(words.size()), arguments.data());
    };
    {
        const AllocationWindow counting(0);
        ASSERT_EQ(run(), 0) << contentsOf(output);
    }
    const std::size_t allocations = FailingAllocator::counted();
    ASSERT_GT(allocations, 0U);
    constexpr std::size_t runs = 60;
    const std::size_t stride = std::max<std::size_t>(allocations / runs, 1);
    std::size_t failures = 0;
    for (std::size_t failing = 1; failing <= allocations; failing += stride) {
        SCOPED_TRACE(failing);
        int result = 0;
        {
            AllocationWindow window(failing);
            result = run();
            if (!window.close()) {
                break;
            }
        }
        // Whatever failed once the file was open, the file says how the run ended.
        if (!std::filesystem::exists(output)) {
            EXPECT_EQ(result, -1);
            continue;
        }
        const std::string text = contentsOf(output);
        if (result == -1) {
            ++failures;
            EXPECT_THAT(text, ::testing::HasSubstr("Package creation failed!")) << text;
        } else {
            EXPECT_EQ(result, 0) << text;
            EXPECT_THAT(text, ::testing::HasSubstr("Packages created")) << text;
        }
    }
    EXPECT_GT(failures, 0U);
}

} // namespace
} // namespace vantorel::test
