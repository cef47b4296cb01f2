#include "setup/oracle/notebook_tabs.h"

#include "setup/common/common_tabs.h"
#include "setup/common/row_builders.h"

#include <array>
#include <vector>

namespace vantorel {
namespace {

using K = ControlKind;

using namespace row_builders;

ControlRow member(std::string_view name, ControlRect rect, std::string_view key, std::string_view frame) {
    return {.kind = K::SetMember, .name = name, .fieldRect = rect, .key = key, .defaultValue = "1", .frame = frame};
}

constexpr std::int32_t helpCaption = 7311;

constexpr std::array<std::string_view, 2> escapeMappings{"0 - Version Specific", "1 - 8i Compatible"};
constexpr std::array<std::string_view, 3> conversionErrors{"0 - Ignore Errors", "1 - Return Errors",
                                                           "2 - Return Warning"};
constexpr std::array<std::string_view, 3> serverTypes{"0 - Server Default", "1 - Shared", "2 - Dedicated"};
constexpr std::array<std::string_view, 2> protocolModes{"1", "2"};
constexpr std::array<std::string_view, 4> securityLevels{"0 - Rejected", "1 - Accepted", "2 - Requested",
                                                         "3 - Required"};

std::vector<ControlRow> generalTab() {
    return {
        text(24052, oracleNameField, {5, 30, 10, 145}, {5, 30, 145, 315}, {}),
        button(helpCaption, "btnowpgenhelp", {5, 30, 330, 410}),
        text(24091, oracleDescriptionField, {35, 60, 10, 145}, {35, 60, 145, 315}, "Description"),
        frame(24043, "frameStdCon", {65, 225, 5, 410}),
        text(24142, "txthost", {5, 30, 5, 140}, {5, 30, 140, 390}, "HostName", {}, "frameStdCon"),
        text(24143, "txtport", {36, 60, 6, 140}, {35, 60, 140, 390}, "PortNumber", {}, "frameStdCon"),
        text(24144, "txtsid", {65, 90, 5, 140}, {65, 90, 140, 390}, "SID", {}, "frameStdCon"),
        text(24145, "txtservname", {95, 120, 5, 140}, {95, 120, 140, 390}, "ServiceName", {}, "frameStdCon"),
        frame(24044, "frametnsname", {240, 395, 5, 410}),
        text(24146, "txtservername", {5, 30, 5, 140}, {5, 30, 140, 390}, "ServerName", {}, "frametnsname"),
        text(24147, "txttnsnames", {35, 60, 5, 140}, {35, 60, 140, 390}, "TNSNamesFile", {}, "frametnsname"),
        text(24365, "editionName", {397, 422, 15, 100}, {397, 422, 145, 395}, "EditionName"),
    };
}

std::vector<ControlRow> advancedTab() {
    return {
        text(24149, "txttimezoneoffset", {5, 30, 5, 140}, {5, 30, 140, 300}, "LocalTimeZoneOffset"),
        button(helpCaption, "btnowpadvhelp", {5, 30, 330, 410}),
        toggle(24150, "tgtimezone", {35, 60, 5, 330}, "EnableTimestampWithTimeZone", "0"),
        text(24151, "txtbufsize", {65, 90, 5, 345}, {65, 90, 345, 410}, "DefaultLongDataBuffLen", "1024"),
        toggle(24062, "tgappusingthreads", {95, 120, 5, 220}, "ApplicationUsingThreads", "1"),
        text(24054, "txtianaappcodepage", {95, 120, 220, 345}, {95, 120, 345, 410}, "IANAAppCodePage", "4"),
        toggle(24152, "tgcatopts", {120, 145, 5, 220}, "CatalogOptions", "0"),
        toggle(24153, "tgenablesql", {145, 170, 5, 220}, "EnableDescribeParam", "0"),
        toggle(24154, "tgproc", {170, 195, 5, 220}, "ProcedureRetResults", "0"),
        toggle(24155, "tgdesc", {195, 220, 5, 220}, "DescribeAtPrepare", "0"),
        toggle(24156, "tgnchar", {120, 145, 220, 400}, "EnableNcharSupport", "0"),
        toggle(24157, "tgbin", {145, 170, 220, 400}, "ReportRecycleBin", "0"),
        toggle(24345, "enableServerResultCache", {170, 195, 220, 400}, "EnableServerResultCache", "0"),
        toggle(24346, "fetchTSWTZasTimestamp", {195, 220, 220, 400}, "FetchTSWTZasTimestamp", "0"),
        choice(24158, "cbescmap", {225, 250, 5, 230}, {225, 255, 230, 410}, "TimestampEscapeMapping", escapeMappings),
        choice(24061, "cbcodeerr", {260, 285, 5, 230}, {260, 290, 230, 410}, "ReportCodePageConversionErrors",
               conversionErrors),
        choice(24159, "cbservertype", {295, 320, 5, 230}, {295, 325, 230, 410}, "ServerType", serverTypes),
        text(24060, "txtInitString", {330, 355, 5, 230}, {332, 358, 230, 410}, "InitializationString"),
        text(24270, "txtLoginTimeout", {365, 390, 5, 230}, {365, 390, 230, 295}, "LoginTimeout", "15"),
        text(24271, "txtQueryTimeout", {400, 425, 5, 230}, {400, 425, 230, 295}, "QueryTimeout", "0"),
    };
}

std::vector<ControlRow> bulkTab() {
    return {
        button(helpCaption, "btnbulkhelp", {5, 30, 330, 410}),
        toggle(24301, "enableBulkLoad", {35, 60, 5, 330}, "EnableBulkLoad", "0"),
        frame(24303, "bulkoptions", {140, 250, 5, 410}),
        {.kind = K::FlagBit,
         .caption = 24344,
         .name = "noIndexErrors",
         .fieldRect = {5, 30, 5, 120},
         .key = "BulkLoadOptions",
         .defaultValue = "0",
         .bit = 128,
         .frame = "bulkoptions"},
        text(24373, "fieldDelimiterText", {60, 85, 5, 100}, {60, 85, 110, 140}, "BulkLoadFieldDelimiter", {},
             "bulkoptions"),
        text(24374, "recordDelimiterText", {60, 85, 150, 250}, {60, 85, 255, 285}, "BulkLoadRecordDelimiter", {},
             "bulkoptions"),
        text(24311, "binaryThresholdText", {260, 285, 5, 185}, {260, 285, 190, 245}, "BulkBinaryThreshold", "32"),
        text(24312, "characterThresholdText", {285, 310, 5, 185}, {285, 310, 190, 245}, "BulkCharacterThreshold", "-1"),
        text(24313, "batchSizeText", {260, 285, 255, 330}, {260, 285, 335, 395}, "BulkLoadBatchSize", "1024"),
        button(24314, "loadTable", {325, 350, 155, 265}),
        button(24315, "verifyData", {350, 375, 155, 265}),
        button(24316, "exportTable", {375, 400, 155, 265}),
    };
}

std::vector<ControlRow> advancedSecurityTab() {
    constexpr std::string_view types = "frameEncryptionTypes";
    constexpr std::string_view integrity = "frameDataIntegrityTypes";
    // The members stand in the order in which a save names them; their places make three columns, AES, DES and
    // RC4, by key length downwards.
    std::vector<ControlRow> rows{
        {.kind = K::Choice,
         .name = "cbEncryptionLevel",
         .captionRect = {30, 55, 17, 175},
         .fieldRect = {30, 55, 175, 315},
         .key = "EncryptionLevel",
         .defaultValue = "0",
         .choices = securityLevels,
         .fixedCaption = "Encryption Level:"},
        button(helpCaption, "btnAdvSecurityHelp", {5, 30, 330, 410}),
        frame(0, types, {65, 215, 5, 410}, "Encryption Types"),
        member("AES256", {65, 90, 5, 140}, "EncryptionTypes", types),
        member("AES192", {36, 60, 5, 140}, "EncryptionTypes", types),
        member("RC4_256", {95, 120, 274, 400}, "EncryptionTypes", types),
        member("AES128", {5, 30, 5, 140}, "EncryptionTypes", types),
        member("RC4_128", {65, 90, 274, 400}, "EncryptionTypes", types),
        member("3DES168", {65, 90, 140, 274}, "EncryptionTypes", types),
        member("3DES112", {35, 60, 140, 274}, "EncryptionTypes", types),
        member("RC4_56", {34, 60, 274, 400}, "EncryptionTypes", types),
        member("DES", {5, 30, 140, 274}, "EncryptionTypes", types),
        member("RC4_40", {5, 30, 274, 400}, "EncryptionTypes", types),
        {.kind = K::Choice,
         .name = "cbDataIntegrityLevel",
         .captionRect = {262, 287, 17, 175},
         .fieldRect = {262, 287, 175, 315},
         .key = "DataIntegrityLevel",
         .defaultValue = "0",
         .choices = securityLevels,
         .fixedCaption = "Data Integrity Level:"},
        frame(0, integrity, {297, 355, 5, 410}, "Data Integrity Types"),
        member("MD5", {5, 30, 5, 140}, "DataIntegrityTypes", integrity),
        member("SHA1", {5, 30, 140, 274}, "DataIntegrityTypes", integrity),
    };
    return rows;
}

std::vector<ControlRow> performanceTab() {
    return {
        text(24167, "txtArraySize", {5, 30, 5, 140}, {5, 30, 140, 310}, "ArraySize", "60000"),
        button(helpCaption, "btnowpperfHelp", {5, 30, 335, 410}),
        text(24198, "txtlocktimeout", {35, 60, 5, 140}, {35, 60, 140, 310}, "LockTimeOut", "-1"),
        {.kind = K::ValueChoice,
         .caption = 24160,
         .name = "cbwpmode",
         .captionRect = {65, 90, 5, 140},
         .fieldRect = {65, 95, 140, 310},
         .key = "WireProtocolMode",
         .defaultValue = "1",
         .choices = protocolModes},
        toggle(24161, "tgcurschema", {100, 125, 5, 355}, "UseCurrentSchema", "1"),
        toggle(24162, "tgincsyn", {125, 150, 5, 355}, "CatalogIncludesSynonyms", "1"),
        toggle(24163, "tgenablecursors", {150, 175, 5, 355}, "EnableScrollableCursors", "1"),
        toggle(24164, "tglongData", {175, 200, 5, 355}, "EnableStaticCursorsForLongData", "0"),
        text(24165, "txtCursLimit", {205, 230, 5, 145}, {205, 230, 145, 195}, "CachedCursorLimit", "32"),
        text(24166, "txtDescLimit", {205, 230, 200, 355}, {205, 230, 355, 410}, "CachedDescLimit", "0"),
    };
}

std::vector<ControlRow> failoverTab() {
    std::vector<ControlRow> rows{
        toggle(24083, "tgLoadBal", {5, 30, 5, 225}, "LoadBalancing", "0"),
        button(helpCaption, "btnowpFailHelp", {5, 30, 320, 410}),
        {.kind = K::Text,
         .name = "txtLoadBalTimeout",
         .captionRect = {35, 60, 5, 155},
         .fieldRect = {35, 60, 165, 205},
         .key = "LoadBalanceTimeout",
         .defaultValue = "0",
         .fixedCaption = "Load Balance Timeout"},
        text(24085, "txtconretrycount", {75, 100, 5, 160}, {75, 100, 165, 205}, "ConnectionRetryCount", "0"),
        text(24086, "txtConRetDelay", {75, 100, 215, 370}, {75, 100, 380, 410}, "ConnectionRetryDelay", "3"),
        {.kind = K::MultiLine,
         .caption = 24084,
         .name = "txtAltServers",
         .captionRect = {105, 130, 5, 175},
         .fieldRect = {135, 300, 5, 410},
         .key = "AlternateServers"},
    };
    const std::span<const ControlRow> modes = failoverModeRows();
    rows.insert(rows.end(), modes.begin(), modes.end());
    return rows;
}

constexpr std::array workloadFields{
    WorkloadField{.caption = 24357, .name = "accountingInfo", .key = "AccountingInfo"},
    WorkloadField{.caption = 24358, .name = "action", .key = "Action"},
    WorkloadField{.caption = 24359, .name = "applicationName", .key = "ApplicationName"},
    WorkloadField{.caption = 24360, .name = "clientHostName", .key = "ClientHostName"},
    WorkloadField{.caption = 24361, .name = "clientId", .key = "ClientID"},
    WorkloadField{.caption = 24348, .name = "clientUser", .key = "ClientUser"},
    WorkloadField{.caption = 24362, .name = "module", .key = "Module"},
    WorkloadField{.caption = 24363, .name = "programId", .key = "ProgramID"},
};

constexpr std::array<std::string_view, 4> standardFields{"txthost", "txtport", "txtsid", "txtservname"};
constexpr std::array<std::string_view, 2> tnsFields{"txtservername", "txttnsnames"};
constexpr std::array<std::string_view, 1> sidField{"txtsid"};
constexpr std::array<std::string_view, 1> serviceField{"txtservname"};

// Typing into one group disables the other while that one is empty; SID and service name exclude each other.
constexpr std::array connectionRules{
    EnableRule{.watched = {},
               .condition = RuleCondition::GroupYields,
               .dependents = tnsFields,
               .watchedGroup = standardFields,
               .answers = tnsFields},
    EnableRule{.watched = {},
               .condition = RuleCondition::GroupYields,
               .dependents = standardFields,
               .watchedGroup = tnsFields,
               .answers = standardFields},
    EnableRule{.watched = {},
               .condition = RuleCondition::GroupYields,
               .dependents = serviceField,
               .watchedGroup = sidField,
               .answers = serviceField},
    EnableRule{.watched = {},
               .condition = RuleCondition::GroupYields,
               .dependents = sidField,
               .watchedGroup = serviceField,
               .answers = sidField},
};

const NotebookTables& notebook() {
    static const NotebookTables built = [] {
        NotebookTables book;
        book.add("General", 24055, generalTab());
        book.add("frmowpadv", 24056, advancedTab());
        book.add("frmbulk", 24300, bulkTab());
        book.add("frmPool", 24275, poolingRows());
        book.add("frmSecurity", 24253, securityTabRows(SecurityVariant::Oracle));
        book.add("Advanced Security", 0, advancedSecurityTab(), "Advanced Security");
        book.add("frmowpperf", 24082, performanceTab());
        book.add("frmowpfailover", 24087, failoverTab());
        book.add("frmWorkLoad", 24364, workloadTabRows(workloadFields));
        book.add("AboutForm", 24092, {});
        book.setRules(connectionRules);
        return book;
    }();
    return built;
}

constexpr std::array<std::string_view, 78> keyOrder{
    "Description",
    "HostName",
    "PortNumber",
    "ServerName",
    "TNSNamesFile",
    "LogonID",
    "LocalTimeZoneOffset",
    "EnableTimestampWithTimeZone",
    "DefaultLongDataBuffLen",
    "ApplicationUsingThreads",
    "CatalogOptions",
    "EnableDescribeParam",
    "ProcedureRetResults",
    "DescribeAtPrepare",
    "EnableNcharSupport",
    "ReportRecycleBin",
    "TimestampEscapeMapping",
    "ReportCodePageConversionErrors",
    "ServerType",
    "ArraySize",
    "LockTimeOut",
    "WireProtocolMode",
    "UseCurrentSchema",
    "CatalogIncludesSynonyms",
    "EnableScrollableCursors",
    "EnableStaticCursorsForLongData",
    "CachedCursorLimit",
    "CachedDescLimit",
    "LoadBalancing",
    "AlternateServers",
    "ConnectionRetryCount",
    "ConnectionRetryDelay",
    "SID",
    "ServiceName",
    "IANAAppCodePage",
    "AuthenticationMethod",
    "GSSClient",
    "EncryptionMethod",
    "ValidateServerCertificate",
    "TrustStore",
    "TrustStorePassword",
    "HostNameInCertificate",
    "KeyStore",
    "KeyStorePassword",
    "KeyPassword",
    "InitializationString",
    "EnableBulkLoad",
    "BulkBinaryThreshold",
    "BulkCharacterThreshold",
    "BulkLoadBatchSize",
    "EnableServerResultCache",
    "FetchTSWTZasTimestamp",
    "LoginTimeout",
    "QueryTimeout",
    "BulkLoadOptions",
    "AccountingInfo",
    "Action",
    "ApplicationName",
    "ClientHostName",
    "ClientID",
    "ClientUser",
    "Module",
    "ProgramID",
    "EditionName",
    "BulkLoadFieldDelimiter",
    "BulkLoadRecordDelimiter",
    "LoadBalanceTimeout",
    "Pooling",
    "ConnectionReset",
    "MinPoolSize",
    "MaxPoolSize",
    "FailoverGranularity",
    "FailoverMode",
    "FailoverPreconnect",
    "EncryptionLevel",
    "EncryptionTypes",
    "DataIntegrityLevel",
    "DataIntegrityTypes",
};

} // namespace

std::span<const NotebookTab> oracleTabs() {
    return notebook().tabs;
}

std::span<const ControlRow> oracleRows() {
    return notebook().rows;
}

std::span<const EnableRule> oracleRules() {
    return notebook().rules;
}

std::span<const std::string_view> oracleKeyOrder() {
    return keyOrder;
}

} // namespace vantorel
