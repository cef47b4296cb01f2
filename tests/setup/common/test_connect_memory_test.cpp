// Test Connect with memory running out while it builds the connection string, after a save that succeeded. The
// program replaces the global allocator, so that one of its allocations can be made to fail.

#include "setup/common/common_tabs.h"
#include "setup/common/connection_string.h"
#include "setup/common/dialog_actions.h"
#include "setup/common/dialog_state.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/failing_allocator.h"
#include "tests/harness/odbc.h"

#include <array>

namespace vantorel::test {
namespace {

// A field of each kind that the connection string treats apart: a plain value, a fixed one and a secret.
constexpr std::array rows{
    ControlRow{.kind = ControlKind::Text, .caption = 1, .name = "txtHost", .key = "HostName"},
    ControlRow{.kind = ControlKind::Text, .caption = 2, .name = "txtRetries", .key = "ConnectionRetryCount"},
    ControlRow{.kind = ControlKind::Password, .caption = 3, .name = "txtTrust", .key = "TrustStorePassword"},
};

class TestConnectMemory : public ErrorTest {
protected:
    TestConnectMemory() {
        sandbox.writeDrivers("[Memory]\nDriver=" + libraryFile("memwire") + "\n");
        state.setValue("txtHost", "h;x");
        state.setValue("txtRetries", "5");
        state.setValue("txtTrust", "trust me");
    }

    OdbcSandbox sandbox;
    ScopedVariable searchPath{"ZOLIB", (buildDirectory() / "lib").string()};
    DialogState state{rows, {}};
    SetupRequestPtr request =
        PopulateDriverDSNStruct({.driverName = "Memory", .requestCode = 1 /* add */, .dataSourceName = ""});
};

TEST_F(TestConnectMemory, ALackOfMemoryForTheConnectionStringIsReportedAsSuch) {
    ASSERT_TRUE(request);
    // Once saved and tried, each later save of the same values allocates alike.
    ASSERT_EQ(testDataSource(state, *request, "tight", nullptr).outcome, TestOutcome::Connected);
    std::size_t saving = 0;
    {
        AllocationWindow window(0);
        ASSERT_EQ(saveDataSource(state, *request, "tight"), SaveOutcome::Saved);
        static_cast<void>(window.close());
        saving = FailingAllocator::counted();
    }
    std::size_t building = 0;
    {
        AllocationWindow window(0);
        SetupAttributeList list;
        std::string text;
        ASSERT_EQ(attributesToSave(state, *request, list), Status::Ok);
        ASSERT_EQ(createConnectionString(*request, list.get(), text), Status::Ok);
        static_cast<void>(window.close());
        building = FailingAllocator::counted();
    }
    ASSERT_GT(building, 0U);
    for (std::size_t failing = saving + 1; failing <= saving + building; ++failing) {
        TestReport report;
        {
            AllocationWindow window(failing);
            EXPECT_NO_THROW(report = testDataSource(state, *request, "tight", nullptr)) << failing;
            ASSERT_TRUE(window.close()) << failing;
        }
        EXPECT_EQ(report.saved, SaveOutcome::Saved) << failing;
        EXPECT_EQ(report.outcome, TestOutcome::OutOfMemory) << failing << " " << report.errorText;
        EXPECT_EQ(report.errorText, "") << failing;
    }
    // With memory enough again, the same test connects.
    EXPECT_EQ(testDataSource(state, *request, "tight", nullptr).outcome, TestOutcome::Connected);
}

} // namespace
} // namespace vantorel::test
