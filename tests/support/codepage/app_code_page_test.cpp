#include "support/codepage/app_code_page.h"

#include "support/codepage/code_pages.h"
#include "support/codepage/profile_copies.h"
#include "tests/harness/sandbox.h"

#include <gtest/gtest.h>
#include <string>

namespace vantorel::test {
namespace {

using namespace std::string_literals;

class AppCodePage : public ::testing::Test {
protected:
    /// A file without contents is missing.
    void load(std::string_view odbcIni, std::string_view odbcinstIni) {
        for (const auto& [name, contents] : {std::pair("odbc.ini", odbcIni), std::pair(".odbcinst.ini", odbcinstIni)}) {
            std::filesystem::remove(home.file(name));
            if (!contents.empty()) {
                writeFile(home.file(name), contents);
            }
        }
        copies.emplace();
    }

    TemporaryDirectory home;
    ScopedVariable variables[4] = {{"HOME", home.path().string()},
                                   {"ODBCINI", home.file("odbc.ini")},
                                   {"ODBCINST", std::nullopt},
                                   {"ODBCINSTINI", std::nullopt}};
    std::optional<IniInitialize> copies;
};

TEST_F(AppCodePage, TheConnectionStringIsScanned) {
    const struct {
        std::string text;
        std::int32_t codePage;
        std::string dsn;
    } cases[] = {
        {"DSN = sales ;IANAAppCodePage=106", 106, "sales"},
        {"IANAAppCodePage=106;DSN=sales", 106, ""},
        {"acp=1252; iacp = 2251", 2251, ""},
        {"AppCodePage=932;ACP=1252; ", 2252, ""},
        {"IACP=1208x", 1208, ""},
        {"IACP=;ACP=1252", 0, ""},
        {"ACP=1252;IACP=abc", noCodePage, ""},
        {"IACP=99999999999;IACP", noCodePage, ""},
        {"PWD={a}};IACP=17;DSN=x};DSN={b;}}c};DSN=d", noCodePage, "b;}c"},
        {"PWD= {a;IACP=17", noCodePage, ""},
        {"PWD=a{b;IACP=17", 17, ""},
    };
    for (const auto& [text, codePage, dsn] : cases) {
        char* name = nullptr;
        EXPECT_EQ(ucnvAnsiIANAAppCodePage(text.data(), static_cast<std::int32_t>(text.size()), &name), codePage)
            << text;
        EXPECT_EQ(name != nullptr ? name : "", dsn) << text;
        ucnv_free(name);
    }
}

TEST_F(AppCodePage, TheFirstProfileSettingWins) {
    const struct {
        std::string_view odbcIni;
        std::string_view odbcinstIni;
        std::int32_t codePage;
    } cases[] = {
        {"", "", 4},
        {"[ODBC]\nIANAAppCodePage=5\n[SALES]\r\nAppCodePage=932\r\n\tianaappcodepage = 106\r\n", "", 106},
        {"[sales]\nServer=[::1]\nstray line\nAppCodePage=1252", "", 2252},
        {"[sales]\nIANAAppCodePage=-1\nAppCodePage=8\n[ODBC]\nAppCodePage=1251\n", "[ODBC]\nIANAAppCodePage=5", 2251},
        {"[sales]\n;IANAAppCodePage=5\n[other]\nIANAAppCodePage=6\n#[ODBC]\n", "", 4},
        {"", "[ODBC]\nIANAAppCodePage=17\n", 17},
    };
    for (const auto& sample : cases) {
        load(sample.odbcIni, sample.odbcinstIni);
        EXPECT_EQ(ucnvGetAppCodePageW(u"DSN=sales", 9, nullptr), sample.codePage) << sample.odbcIni;
        EXPECT_EQ(ucnvGetAppCodePage("DSN=sales", 9, nullptr), sample.codePage) << sample.odbcIni;
    }
}

TEST_F(AppCodePage, ProfileTextIsCutToItsBuffer) {
    load("[s]\none=" + std::string(5000, 'x') + "\n;no=1\ntwo =\n", "");
    std::string buffer(9, '#');
    EXPECT_EQ(ucnvGetProfileString("s", "one", "", buffer), 8);
    EXPECT_EQ(buffer, "xxxxxxxx\0"s);
    EXPECT_EQ(ucnvGetProfileString("s", std::nullopt, "", buffer), 9);
    EXPECT_EQ(buffer, "one\0two\0\0"s);
    EXPECT_EQ(ucnvGetProfileString("s", std::nullopt, "", std::span(buffer).first(7)), 7);
    EXPECT_EQ(buffer.substr(0, 7), "one\0t\0\0"s);
    EXPECT_EQ(ucnvGetProfileString("s", "two", "a long default", buffer), 8);
    EXPECT_EQ(buffer, "a long d\0"s);
}

TEST(CodePageTables, NamesAndNumbersMapBothWays) {
    const std::pair<const char*, std::int32_t> names[] = {
        {"WINDOWS-1252", 2252},    {"UTF-16LE", 1014},       {"Shift_JIS", 17},         {"IBM00858", 2089},
        {"ibm-16684", 2000000300}, {"IBM-5035", 2000000939}, {"cpibm1141", 2092},       {"IBM862", 2000000862},
        {"ibm-1388", 2000000000},  {"unknown", 2000000000},  {"mysql_ujis", 2000010032}};
    for (const auto& [name, codePage] : names) {
        EXPECT_EQ(ucnvICUnameToIANAid(name), codePage) << name;
    }
    EXPECT_STREQ(ucnvIANAidToICUname(17), "ibm-942_P120-2000");
    EXPECT_STREQ(ucnvIANAidToICUnameExport(17), "Shift_JIS");
    EXPECT_STREQ(ucnvIANAidToICUnameExport(2000000858), "IBM00858");
    EXPECT_EQ(ucnvIANAidToICUname(codePagePlatformDefault), nullptr);
    EXPECT_EQ(ucnvRizeriToIANA(-1), 1015);
    EXPECT_EQ(ucnvWindowsToIANA(65001), 106);
    EXPECT_EQ(ucnvWindowsToIANA(65002), noCodePage);
}

} // namespace
} // namespace vantorel::test
