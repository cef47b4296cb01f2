/*
 * Checks the tables of the nrq notebook through a DialogState, without drawing a dialog. Stored
 * attributes go in as a list with fill, single controls change with setValue, and write produces
 * the list that a save would store. The helpers turn that list into key and value pairs, so that
 * order, values and absent keys can be compared.
 */
#include "setup/common/dialog_state.h"
#include "setup/nrq/notebook_tabs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

using testing::ElementsAre;
using Entries = std::vector<std::pair<std::string, std::string>>;

SetupAttributeList listOf(const Entries& entries) {
    SetupAttributeList list;
    for (const auto& [key, value] : entries) {
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so
        // compiles only in void functions.
        EXPECT_EQ(AddNodeToList(list, key, value), Status::Ok);
    }
    return list;
}

// Copies each node into strings, so the entries stay valid after the list is freed on return.
Entries written(const DialogState& state) {
    SetupAttributeList list;
    EXPECT_EQ(state.write(list), Status::Ok);
    Entries entries;
    for (const nd* node = list.get(); node != nullptr; node = node->next) {
        entries.emplace_back(node->key, node->value);
    }
    return entries;
}

// The marker tells a key that was not written from one written with an empty value, as
// BulkLoadFieldDelimiter is by default. Keys are compared with regard to case.
std::string writtenValue(const DialogState& state, std::string_view key) {
    for (const auto& [written, value] : written(state)) {
        if (written == key) {
            return value;
        }
    }
    return "(absent)";
}

class NrqNotebookRows : public testing::Test {
protected:
    NrqNotebookRows() { state.writeInOrder(nrqKeyOrder()); }

    DialogState state{nrqRows(), nrqRules()};
};

TEST_F(NrqNotebookRows, NineTabsWithBindTheSixth) {
    std::vector<std::string> forms;
    for (const NotebookTab& tab : nrqTabs()) {
        forms.emplace_back(tab.form);
    }
    EXPECT_THAT(forms, ElementsAre("General", "Advanced", "frmbulk", "frmPool", "frmSecurity", "Bind", "Failover",
                                   "frmWorkLoad", "AboutForm"));
}

TEST_F(NrqNotebookRows, ADefaultSaveWritesEveryBoundKeyOnceInItsOrder) {
    const Entries entries = written(state);
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries) {
        keys.push_back(key);
    }
    // The sizes must agree before the loop uses one index for both; equal size and equal elements
    // then rule out missing, extra and moved keys.
    ASSERT_EQ(keys.size(), nrqKeyOrder().size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], nrqKeyOrder()[i]);
    }
    // Every key that a control holds is written: none is left out of the order.
    for (const ControlRow& row : nrqRows()) {
        // Rows without a key have no attribute to look for.
        if (!row.key.empty()) {
            EXPECT_NE(writtenValue(state, row.key), "(absent)") << row.key;
        }
    }
    const Entries expected{
        {"IpAddress", "localhost"},      {"TcpPort", "50000"},
        {"DefaultIsolationLevel", "1"},  {"WithHold", "1"},
        {"GrantExecute", "1"},           {"ApplicationUsingThreads", "1"},
        {"UseCurrentSchema", "0"},       {"XMLDescribeType", "-10"},
        {"IANAAppCodePage", "4"},        {"PackageNamePrefix", "HX"},
        {"LoginTimeout", "15"},          {"DynamicSections", "200"},
        {"PackageCollection", "NULLID"}, {"GrantAuthid", "PUBLIC"},
        {"ConnectionRetryDelay", "3"},   {"AuthenticationMethod", "0"},
        {"EncryptionMethod", "0"},       {"Pooling", "0"},
        {"MaxPoolSize", "100"},          {"FailoverMode", "0"},
        {"FailoverPreconnect", "0"},     {"EnableBulkLoad", "0"},
        {"BulkBinaryThreshold", "32"},   {"BulkCharacterThreshold", "-1"},
        {"BulkLoadBatchSize", "1024"},   {"BulkLoadFieldDelimiter", ""},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(writtenValue(state, key), value) << key;
    }
}

// Each case fills in one stored value and saves at once. AuthenticationMethod 5 has no item and
// falls back to 0, while 8 has one and stays; WithHold counts an empty text and "false" as on,
// saving 1.
TEST_F(NrqNotebookRows, StoredValuesLoadAndSaveAsTheirControlsShowThem) {
    struct Case {
        const char* key;
        const char* stored;
        const char* saved;
    };
    const Case cases[] = {
        // A code that no item shows leaves the initial item.
        {"DefaultIsolationLevel", "7", "1"},
        {"DefaultIsolationLevel", "3", "3"},
        {"XMLDescribeType", "-4", "-4"},
        {"AuthenticationMethod", "5", "0"},
        {"AuthenticationMethod", "8", "8"},
        {"EncryptionMethod", "2", "2"},
        // Only "0" clears a toggle.
        {"WithHold", "", "1"},
        {"WithHold", "0", "0"},
        {"WithHold", "false", "1"},
        {"BulkLoadFieldDelimiter", "|", "|"},
        {"BulkLoadRecordDelimiter", "\\n", "\\n"},
        {"Pooling", "1", "1"},
        {"MinPoolSize", "5", "5"},
        {"FailoverMode", "2", "2"},
        {"FailoverGranularity", "3", "3"},
        {"FailoverPreconnect", "1", "1"},
        {"EnableBulkLoad", "1", "1"},
        {"BulkLoadBatchSize", "5000", "5000"},
        {"ipaddress", "db.example", "db.example"},
    };
    for (const Case& c : cases) {
        // A new state for each case keeps the values of an earlier one out; the order of the keys
        // therefore has to be set again.
        DialogState filled(nrqRows(), nrqRules());
        filled.writeInOrder(nrqKeyOrder());
        const SetupAttributeList stored = listOf({{c.key, c.stored}});
        ASSERT_EQ(filled.fill(stored.get()), Status::Ok);
        // Stored keys match their control whatever their case, and the save uses the control's
        // spelling, which writtenValue needs exactly.
        const std::string key = std::string(c.key) == "ipaddress" ? "IpAddress" : c.key;
        EXPECT_EQ(writtenValue(filled, key), c.saved) << c.key << "=" << c.stored;
    }
}

TEST_F(NrqNotebookRows, KeysWithoutAControlAreWrittenBackUnchangedAfterTheBoundOnes) {
    const SetupAttributeList stored = listOf({{"Trace", "1"},
                                              {"TcpPort", "446"},
                                              {"MaxNumConnPools", "10"},
                                              {"ValidatePackage", "0"},
                                              {"MaintenaceThreadTimePeriod", "60"},
                                              {"Custom", "kept ; as is"}});
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    const Entries entries = written(state);
    // Six keys went in, but the list grows by three: TcpPort, MaxNumConnPools and
    // MaintenaceThreadTimePeriod add no entry. Stopping here on a mismatch also keeps end() - 3
    // inside the list.
    ASSERT_EQ(entries.size(), nrqKeyOrder().size() + 3);
    EXPECT_THAT(Entries(entries.end() - 3, entries.end()),
                ElementsAre(std::pair<std::string, std::string>{"Trace", "1"},
                            std::pair<std::string, std::string>{"ValidatePackage", "0"},
                            std::pair<std::string, std::string>{"Custom", "kept ; as is"}));
    EXPECT_EQ(writtenValue(state, "TcpPort"), "446");
}

TEST_F(NrqNotebookRows, LocationAndDatabaseExcludeEachOtherAndTheGranteeFollowsItsToggle) {
    // The results come in the order txtlocname, txtcolname, txtdbname, asked anew at each call.
    const auto enabled = [&] {
        return std::vector<bool>{state.isEnabled("txtlocname"), state.isEnabled("txtcolname"),
                                 state.isEnabled("txtdbname")};
    };
    EXPECT_THAT(enabled(), ElementsAre(true, true, true));
    state.setValue("txtlocname", "LOC1");
    // Either of the first two fields closes txtdbname but leaves the other open; txtdbname closes
    // both.
    EXPECT_THAT(enabled(), ElementsAre(true, true, false));
    state.setValue("txtlocname", "");
    state.setValue("txtcolname", "COL1");
    EXPECT_THAT(enabled(), ElementsAre(true, true, false));
    state.setValue("txtcolname", "");
    state.setValue("txtdbname", "SAMPLE");
    EXPECT_THAT(enabled(), ElementsAre(false, false, true));
    // Both given, as a stored data source may have them: all stay open for mending.
    state.setValue("txtlocname", "LOC1");
    EXPECT_THAT(enabled(), ElementsAre(true, true, true));

    EXPECT_TRUE(state.isEnabled("txtgrantexec"));
    state.setValue("tgGrantExecute", "0");
    EXPECT_FALSE(state.isEnabled("txtgrantexec"));
    // The default FailoverMode is 0, which keeps this control closed.
    EXPECT_FALSE(state.isEnabled("cbFailoverGranularity"));
    // The control is set by its item's whole text, while a stored FailoverMode is the bare number.
    state.setValue("cbFailoverMode", "1 - Extended Connection");
    EXPECT_TRUE(state.isEnabled("cbFailoverGranularity"));
    EXPECT_TRUE(state.isEnabled("tgFailoverPreconnect"));
}

} // namespace
} // namespace vantorel
