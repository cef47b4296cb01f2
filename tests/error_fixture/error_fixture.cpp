/*
 * Holds a test's errors and turns them into values that matchers can compare. The constructor
 * names the build directory as the install directory and loads the fixture catalog, and the
 * destructor releases it. The accessors draw on one walk over the records, so their results line
 * up index by index: numbers()[i], states()[i] and texts()[i] describe the same record.
 */
#include "tests/error_fixture/error_fixture.h"

#include "support/errors/catalog.h"
#include "support/errors/install_directory.h"
#include "support/errors/module.h"
#include "tests/harness/sandbox.h"

#include <unicode/unistr.h>

namespace vantorel::test {
namespace {

// Shared by every CapturedErrors in the program, since each constructor and destructor passes this
// same address.
std::uint32_t catalogUsers = 0;

std::string utf8Of(std::u16string_view text) {
    std::string result;
    // toUTF8String appends to result and returns a reference to it, so the return copies the
    // string before the local is gone.
    return icu::UnicodeString(text.data(), static_cast<std::int32_t>(text.size())).toUTF8String(result);
}

} // namespace

CapturedErrors::CapturedErrors() {
    storeInstallDirectory(buildDirectory().string());
    bosLoadResourceDLL(VANTOREL_FIXTURE_CATALOG, &catalogUsers);
}

CapturedErrors::~CapturedErrors() {
    bosFreeResourceDLL(&catalogUsers);
}

std::vector<const ZoError*> CapturedErrors::allRecords() const {
    std::vector<const ZoError*> all;
    // The out-of-memory record is kept outside records(), so it is added first: with two ordinary
    // records behind it, the accessors give three entries.
    if (outOfMemory()) {
        all.push_back(&getMemoryError());
    }
    for (const ErrorPtr& record : records()) {
        // Borrowed pointers: the list still owns its records, so the vector must not outlive a
        // change to it.
        all.push_back(record.get());
    }
    return all;
}

std::vector<MessageId> CapturedErrors::numbers() const {
    std::vector<MessageId> result;
    for (const ZoError* record : allRecords()) {
        result.push_back(record->messageNumber());
    }
    return result;
}

std::vector<std::string> CapturedErrors::states() const {
    std::vector<std::string> result;
    for (const ZoError* record : allRecords()) {
        result.push_back(utf8Of(record->effectiveSqlState().view()));
    }
    return result;
}

std::vector<std::string> CapturedErrors::texts() const {
    std::vector<std::string> result;
    for (const ZoError* record : allRecords()) {
        result.push_back(utf8Of(record->getErrorTextW()));
    }
    return result;
}

std::string CapturedErrors::describe() const {
    std::string result;
    for (const ZoError* record : allRecords()) {
        result += "[" + utf8Of(record->effectiveSqlState().view()) + " " +
                  std::to_string(record->messageNumber().number()) + "] " + utf8Of(record->getErrorTextW()) + " ";
    }
    return result;
}

} // namespace vantorel::test

// A test program stands in for a library. Weak, so that one which links a driver gets the driver's.
[[gnu::weak]] const vantorel::ModuleIdentity& vantorel::moduleIdentity() {
    // Static because the caller gets a reference, which must stay valid after the return.
    static constexpr ModuleIdentity identity{VANTOREL_FIXTURE_CATALOG, "00.00.0000 (B0000, U0000)"};
    return identity;
}
