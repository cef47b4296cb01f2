// The linker sends the library's calls of the allocator through the wrappers below.

#include "support/text/replace_string.h"
#include "support/text/string.h"
#include "tests/error_fixture/error_fixture.h"

#include <functional>

#include <malloc.h>

namespace {

constexpr std::string_view secretBytes = "hunter2";
// The same word in UTF-16, low byte first, up to its last letter. The explicit length is needed
// because the text contains zero bytes.
constexpr std::string_view secretUnits("h\0u\0n\0t\0e\0r\0", 12);

bool isExhausted = false;
// Counts blocks, not matches: a block holding both forms adds one.
int secretsGivenBack = 0;

// Looks at the whole usable block, not just the size asked for, and must run while the block is
// still allocated. A null block has size 0 and never matches.
void inspect(void* block) {
    const std::string_view bytes(static_cast<const char*>(block), malloc_usable_size(block));
    secretsGivenBack += bytes.find(secretBytes) != bytes.npos || bytes.find(secretUnits) != bytes.npos;
}

} // namespace

extern "C" {

void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);

/// Cleared, so that a block never holds the secret of an earlier test.
void* __wrap_malloc(std::size_t size) {
    return isExhausted ? nullptr : calloc(1, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
    // Both cases can skip copying: there is no old block, or the result is null and the old block
    // stays as it was.
    if (block == nullptr || isExhausted) {
        return __wrap_malloc(size);
    }
    // realloc may move the data and release the old block without passing through the wrapper of
    // free, so it is inspected here.
    inspect(block);
    return __real_realloc(block, size);
}

void __wrap_free(void* block) {
    inspect(block);
    __real_free(block);
}
}

namespace vantorel::test {
namespace {

using Operation = std::pair<const char*, std::function<Status(ZoStringW&)>>;

const std::u16string longText(100, u'x');

// Each of these must need new memory, since the exhaustion test expects every one to fail. Both
// starting texts contain the 2 that is replaced.
const Operation allocatingOperations[] = {
    {"concat", [](ZoStringW& string) { return string.concat(longText); }},
    {"concat itself", [](ZoStringW& string) { return string.concat(string); }},
    {"initialize", [](ZoStringW& string) { return string.initialize(longText); }},
    {"addQuotes", [](ZoStringW& string) { return string.addQuotes(u'\''); }},
    {"replaceSubString", [](ZoStringW& string) { return string.replaceSubString(u"2", u"22"); }},
    {"rewrite", [](ZoStringW& string) { return ZoReplaceStringW(string).addQuotedChars(string, u'"'); }},
};

using AllocationTest = ErrorTest;

template <typename String>
int secretsLeftBy(const std::function<Status(ZoStringW&)>& operation) {
    // The inner scope destroys the string before the counter is read, so blocks released by the
    // destructor count too.
    secretsGivenBack = 0;
    {
        String string;
        EXPECT_EQ(string.concat(secretBytes), Status::Ok);
        EXPECT_EQ(string.resize(secretBytes.size() + 1), Status::Ok);
        EXPECT_EQ(operation(string), Status::Ok);
    }
    return secretsGivenBack;
}

TEST_F(AllocationTest, SecretsAreWipedOnEveryPath) {
    std::vector<Operation> operations(std::begin(allocatingOperations), std::end(allocatingOperations));
    operations.emplace_back("unInitialize", [](ZoStringW& string) {
        string.unInitialize();
        return Status::Ok;
    });
    // The second call replaces the narrow copy made by the first, which must be wiped as well.
    operations.emplace_back("asCStr twice", [](ZoStringW& string) {
        string.asCStr(zoCPType::Utf8);
        string.asCStr(zoCPType::Locale);
        return Status::Ok;
    });
    operations.emplace_back("move", [](ZoStringW& string) { return ZoStringW(std::move(string)).concat(longText); });
    for (const auto& [name, operation] : operations) {
        EXPECT_EQ(secretsLeftBy<ZoStringWEx>(operation), 0) << name;
        // The plain string does not wipe. Finding its secret proves that the inspection works and
        // that the zero above means something.
        EXPECT_GT(secretsLeftBy<ZoStringW>(operation), 0) << name;
    }
}

TEST_F(AllocationTest, ExhaustedMemoryIsReportedAndLeavesTheText) {
    ZoStringW string;
    ASSERT_EQ(string.initialize(u"a'2"), Status::Ok);
    for (const auto& [name, operation] : allocatingOperations) {
        errors.clear();
        isExhausted = true;
        const Status status = operation(string);
        // Taken while memory is still exhausted: asCStr then returns a fixed text instead of null.
        const std::string_view narrow = string.asCStr(zoCPType::Utf8);
        isExhausted = false;
        EXPECT_EQ(status, Status::Failed) << name;
        EXPECT_EQ(narrow, "Out Of Memory");
        // The text must survive each failure, also because the next operation starts from it.
        EXPECT_EQ(string.view(), u"a'2") << name;
        EXPECT_THAT(errors.numbers(), ::testing::ElementsAre(ErrorsMessage::OutOfMemory)) << name;
    }
}

} // namespace
} // namespace vantorel::test
