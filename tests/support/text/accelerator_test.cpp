/*
 * Gives a series of labels their accelerator keys from one shared set, so each result depends on
 * the labels before it.
 */
#include "support/text/accelerator.h"

#include "tests/error_fixture/error_fixture.h"

namespace vantorel::test {
namespace {

using AcceleratorTest = ErrorTest;

TEST_F(AcceleratorTest, EachLabelGetsTheFirstFreeKey) {
    const struct {
        std::string label;
        std::optional<std::string_view> argument;
        std::string_view marked;
    } cases[] = {
        {"Op&en", {}, "Op&en"}, {"Test", {}, "&Test"},        {"Test", {}, "Te&st"},
        {"Set", {}, "&Set"},    {"Set %s%%", "x", "Set &x%"},
    };
    AcceleratorKeys used;
    // Upper and lower case count as one key. At the first Set, E, T and S are all taken, so its
    // first letter is marked again; later x is still free. The label is a copy, since
    // makeDialogText rewrites it.
    for (auto [label, argument, marked] : cases) {
        EXPECT_TRUE(makeDialogText(used, label, argument));
        EXPECT_EQ(label, marked);
    }
    EXPECT_FALSE(setAcceleratorKey(used, "Plain"));
}

} // namespace
} // namespace vantorel::test
