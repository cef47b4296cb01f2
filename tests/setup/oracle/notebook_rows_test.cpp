#include "setup/common/dialog_state.h"
#include "setup/oracle/notebook_tabs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

using testing::ElementsAre;

SetupAttributeList listOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    SetupAttributeList list;
    for (const auto& [key, value] : entries) {
        EXPECT_EQ(AddNodeToList(list, key, value), Status::Ok);
    }
    return list;
}

std::vector<std::pair<std::string, std::string>> written(const DialogState& state) {
    SetupAttributeList list;
    EXPECT_EQ(state.write(list), Status::Ok);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const nd* node = list.get(); node != nullptr; node = node->next) {
        entries.emplace_back(node->key, node->value);
    }
    return entries;
}

std::string writtenValue(const DialogState& state, std::string_view key) {
    for (const auto& [written, value] : written(state)) {
        if (written == key) {
            return value;
        }
    }
    return "(absent)";
}

class OracleNotebookRows : public testing::Test {
protected:
    OracleNotebookRows() { state.writeInOrder(oracleKeyOrder()); }

    DialogState state{oracleRows(), oracleRules()};
};

TEST_F(OracleNotebookRows, TheTenTabsStandInTheirOrder) {
    std::vector<std::string> forms;
    for (const NotebookTab& tab : oracleTabs()) {
        forms.emplace_back(tab.form);
    }
    EXPECT_THAT(forms, ElementsAre("General", "frmowpadv", "frmbulk", "frmPool", "frmSecurity", "Advanced Security",
                                   "frmowpperf", "frmowpfailover", "frmWorkLoad", "AboutForm"));
}

TEST_F(OracleNotebookRows, ADefaultSaveWritesEveryKeyOnceInItsOrder) {
    const auto entries = written(state);
    ASSERT_EQ(entries.size(), 78U);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, oracleKeyOrder()[i]);
    }
    const std::vector<std::pair<std::string, std::string>> defaults{
        {"BulkLoadBatchSize", "1024"},
        {"BulkBinaryThreshold", "32"},
        {"BulkCharacterThreshold", "-1"},
        {"BulkLoadOptions", "0"},
        {"EnableBulkLoad", "0"},
        {"BulkLoadFieldDelimiter", ""},
        {"EncryptionLevel", "0"},
        {"DataIntegrityLevel", "0"},
        {"EncryptionTypes", "AES256,AES192,RC4_256,AES128,RC4_128,3DES168,3DES112,RC4_56,DES,RC4_40"},
        {"DataIntegrityTypes", "MD5,SHA1"},
        {"ApplicationUsingThreads", "1"},
        {"DefaultLongDataBuffLen", "1024"},
        {"IANAAppCodePage", "4"},
        {"ArraySize", "60000"},
        {"LockTimeOut", "-1"},
        {"WireProtocolMode", "1"},
        {"CachedCursorLimit", "32"},
        {"LoginTimeout", "15"},
        {"ConnectionRetryDelay", "3"},
        {"FailoverMode", "0"},
        {"AuthenticationMethod", "1"},
        {"EncryptionMethod", "0"},
        {"TrustStorePassword", ""},
        {"HostName", ""},
    };
    for (const auto& [key, value] : defaults) {
        EXPECT_EQ(writtenValue(state, key), value) << key;
    }
}

TEST_F(OracleNotebookRows, StoredValuesAreShownAndSavedInTheirOwnForm) {
    struct Case {
        std::string key;
        std::string stored;
        std::string writtenKey;
        std::string saved;
    };
    const std::vector<Case> cases{
        {"hostname", "db", "HostName", "db"},
        {"ServerType", "7", "ServerType", "0"},
        {"ServerType", "2", "ServerType", "2"},
        {"WireProtocolMode", "3", "WireProtocolMode", "3"},
        {"EncryptionTypes", "DES,AES128", "EncryptionTypes", "AES128,DES"},
        {"EncryptionTypes", "DES, AES128", "EncryptionTypes", "DES"},
        {"EncryptionTypes", "", "EncryptionTypes", ""},
        {"DataIntegrityTypes", "SHA1", "DataIntegrityTypes", "SHA1"},
        {"BulkLoadOptions", "129", "BulkLoadOptions", "129"},
        {"BulkLoadOptions", "67", "BulkLoadOptions", "67"},
        {"CatalogOptions", "false", "CatalogOptions", "1"},
        {"UseCurrentSchema", "0", "UseCurrentSchema", "0"},
        {"FailoverMode", "1", "FailoverMode", "1"},
        {"EncryptionLevel", "3", "EncryptionLevel", "3"},
        // Codes that the lists offer only when a data source holds them, and codes that nothing names.
        {"AuthenticationMethod", "0", "AuthenticationMethod", "0"},
        {"AuthenticationMethod", "2", "AuthenticationMethod", "2"},
        {"AuthenticationMethod", "9", "AuthenticationMethod", "1"},
        {"EncryptionMethod", "2", "EncryptionMethod", "2"},
        {"EncryptionMethod", "7", "EncryptionMethod", "0"},
    };
    for (const Case& c : cases) {
        DialogState filled(oracleRows(), oracleRules());
        filled.writeInOrder(oracleKeyOrder());
        const SetupAttributeList stored = listOf({{c.key, c.stored}});
        ASSERT_EQ(filled.fill(stored.get()), Status::Ok);
        EXPECT_EQ(writtenValue(filled, c.writtenKey), c.saved) << c.key << "=" << c.stored;
    }
}

TEST_F(OracleNotebookRows, AStoredCodeThatTheListLacksBecomesItsItem) {
    const SetupAttributeList stored = listOf({{"AuthenticationMethod", "0"}, {"EncryptionMethod", "2"}});
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    EXPECT_EQ(state.choiceItem("cbAuthMethodSectab"), "0 - No Encryption");
    EXPECT_EQ(state.choiceItem("cbEncryptMethodSectab"), "2 - Database Encryption");
    EXPECT_TRUE(state.isEnabled("txtTrustStoreSectab"));
}

TEST_F(OracleNotebookRows, TheNoIndexErrorsToggleChangesBitSevenAlone) {
    const SetupAttributeList stored = listOf({{"BulkLoadOptions", "67"}});
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    EXPECT_EQ(state.value("noIndexErrors"), "0");
    state.setValue("noIndexErrors", "1");
    EXPECT_EQ(writtenValue(state, "BulkLoadOptions"), "195");
    state.setValue("noIndexErrors", "0");
    EXPECT_EQ(writtenValue(state, "BulkLoadOptions"), "67");
}

TEST_F(OracleNotebookRows, UnboundKeysFollowInTheirOrderAndTheLoadersAndTheNameDoNot) {
    const SetupAttributeList stored = listOf({{"DSN", "ora"},
                                              {"zeta", "1"},
                                              {"MaxNumConnPools", "7"},
                                              {"Alpha", "x;y"},
                                              {"MaintenaceThreadTimePeriod", "5"},
                                              {"PortNumber", "1521"}});
    ASSERT_EQ(state.fill(stored.get()), Status::Ok);
    const auto entries = written(state);
    ASSERT_EQ(entries.size(), 80U);
    EXPECT_EQ(entries[78].first + "=" + entries[78].second, "zeta=1");
    EXPECT_EQ(entries[79].first + "=" + entries[79].second, "Alpha=x;y");
    EXPECT_EQ(writtenValue(state, "PortNumber"), "1521");
    EXPECT_EQ(writtenValue(state, "DSN"), "(absent)") << "the save writes the name itself";
}

TEST_F(OracleNotebookRows, TheStandardConnectionAndTheTnsNamesExcludeEachOther) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> typed;
        std::vector<std::pair<std::string, bool>> enabled;
    };
    const std::vector<Case> cases{
        {{}, {{"txthost", true}, {"txtsid", true}, {"txtservname", true}, {"txtservername", true}}},
        {{{"txthost", "db"}}, {{"txtport", true}, {"txtservername", false}, {"txttnsnames", false}}},
        {{{"txtsid", "ORCL"}}, {{"txtservname", false}, {"txtsid", true}, {"txtservername", false}}},
        {{{"txtservname", "orcl.example"}}, {{"txtsid", false}, {"txtservname", true}}},
        {{{"txtservername", "ORCL"}}, {{"txthost", false}, {"txtservname", false}, {"txttnsnames", true}}},
        {{{"txthost", "db"}, {"txtservername", "ORCL"}},
         {{"txthost", true}, {"txtservername", true}, {"txtsid", true}, {"txtservname", true}}},
        {{{"cbFailoverMode", "1 - Extended Connection"}},
         {{"cbFailoverGranularity", true}, {"tgFailoverPreconnect", true}}},
        {{}, {{"cbFailoverGranularity", false}, {"tgFailoverPreconnect", false}}},
    };
    for (const Case& c : cases) {
        DialogState typed(oracleRows(), oracleRules());
        for (const auto& [name, value] : c.typed) {
            typed.setValue(name, value);
        }
        for (const auto& [name, enabled] : c.enabled) {
            EXPECT_EQ(typed.isEnabled(name), enabled) << name << " after " << c.typed.size() << " typed";
        }
    }
}

} // namespace
} // namespace vantorel
