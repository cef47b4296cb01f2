#include "oracle/connection/tns_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

std::string narrow(std::u16string_view text) {
    return {text.begin(), text.end()};
}

TEST(TnsNamesFile, EntriesAreFoundOnlyOutsideOtherEntries) {
    const std::string text = "FIRST = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = alpha)(PORT = 1521))\n"
                             "  (CONNECT_DATA = (SERVICE_NAME = one)(SERVER = DEDICATED)))\n"
                             "sid, Second.World = (DESCRIPTION = (ADDRESS = (PROTOCOL = tcps)(HOST = ::1)(PORT = 2484))"
                             "(CONNECT_DATA = (SID = TWO)(UR = A)(FAILOVER_MODE = (TYPE = SELECT)(METHOD = "
                             "PRECONNECT))))\n";
    std::vector<TnsDescription> found;
    ASSERT_EQ(findTnsEntry(text, "first", found), TnsLookup::Found);
    ASSERT_EQ(found.size(), 1U);
    ASSERT_EQ(found[0].addresses.size(), 1U);
    EXPECT_EQ(narrow(found[0].addresses[0].host), "alpha");
    EXPECT_EQ(narrow(found[0].serviceName), "one");
    EXPECT_EQ(found[0].serverType, 2);

    // SID is a keyword of the first entry but also the first name of the second one.
    for (const char* name : {"SID", "second.world"}) {
        found.clear();
        ASSERT_EQ(findTnsEntry(text, name, found), TnsLookup::Found) << name;
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(narrow(found[0].sid), "TWO");
        EXPECT_EQ(narrow(found[0].addresses[0].protocol), "tcps");
        EXPECT_EQ(narrow(found[0].addresses[0].host), "::1");
        EXPECT_EQ(narrow(found[0].useRole), "A");
        EXPECT_EQ(found[0].failoverType, TnsFailoverType::Select);
        EXPECT_EQ(found[0].failoverMethod, TnsFailoverMethod::Preconnect);
    }
    found.clear();
    EXPECT_EQ(findTnsEntry(text, "HOST", found), TnsLookup::NotFound);
    EXPECT_EQ(findTnsEntry(text, "alpha", found), TnsLookup::NotFound);
}

TEST(TnsNamesFile, ListLevelSwitchesGoToTheDescriptionsAfterThem) {
    const std::string text = "L = (DESCRIPTION_LIST = (SOURCE_ROUTE = yes)(FAILOVER = on)"
                             "(DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1))(CONNECT_DATA = (SID = A)))"
                             "(LOAD_BALANCE = TRUE)(SOURCE_ROUTE = yes)"
                             "(DESCRIPTION = (ADDRESS = (HOST = b)(PORT = 2))(CONNECT_DATA = (SID = B))))";
    std::vector<TnsDescription> found;
    ASSERT_EQ(findTnsEntry(text, "L", found), TnsLookup::Found);
    ASSERT_EQ(found.size(), 2U);
    // A SOURCE_ROUTE before any description is dropped; the later one goes to the description read last.
    EXPECT_EQ(found[0].sourceRoute, TnsSwitch::On);
    EXPECT_EQ(found[0].failover, TnsSwitch::On);
    EXPECT_EQ(found[0].loadBalance, TnsSwitch::NotGiven);
    EXPECT_EQ(found[1].loadBalance, TnsSwitch::On);
    EXPECT_EQ(found[1].sourceRoute, TnsSwitch::NotGiven);
}

TEST(TnsNamesFile, AKeywordWithoutItsValueIsMalformed) {
    std::vector<TnsDescription> found;
    EXPECT_EQ(findTnsEntry("X = (DESCRIPTION = (ADDRESS = (HOST)(PORT = 1)))", "X", found), TnsLookup::Malformed);
    EXPECT_EQ(findTnsEntry("X = (DESCRIPTION = (ADDRESS = (HOST = h)(PORT = 1))", "X", found), TnsLookup::Malformed);
    found.clear();
    // Neither a DESCRIPTION nor a DESCRIPTION_LIST: found, and nothing to connect to.
    EXPECT_EQ(findTnsEntry("X = (ADDRESS = (HOST = h)(PORT = 1))", "X", found), TnsLookup::Found);
    EXPECT_TRUE(found.empty());
}

} // namespace
} // namespace vantorel
