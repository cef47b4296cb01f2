/*
 * Describes the notebook as tables: a tab is a vector of control rows, which give a control its
 * caption number, name, rectangles, attribute key and initial value. On first use, notebook()
 * joins the tabs, some made here and others by the common setup code, and adds the rules that
 * enable or disable controls. The accessors at the end hand out views of that one object and of
 * the save order. Rules refer to controls by name and the save order refers to them by key, so
 * renaming either means changing those tables as well.
 */
#include "setup/nrq/notebook_tabs.h"

#include "setup/common/common_tabs.h"
#include "setup/common/row_builders.h"

#include <array>
#include <vector>

namespace vantorel {
namespace {

using K = ControlKind;

using namespace row_builders;

// The help buttons of the tabs in this file share this caption but have names of their own, by
// which the dialog code assigns each one its topic.
constexpr std::int32_t helpCaption = 7311;

// An entry starts with the value itself, followed by its meaning. Here the value equals the
// position in the list, from 0 to 4.
constexpr std::array<std::string_view, 5> isolationLevels{"0 - READ UNCOMMITTED", "1 - READ COMMITTED",
                                                          "2 - REPEATABLE READ", "3 - SERIALIZABLE", "4 - NONE"};
constexpr std::array<std::string_view, 3> conversionErrors{"0 - Ignore Errors", "1 - Return Errors",
                                                           "2 - Return Warning"};
// The numbers are ODBC's codes for the two SQL types, so the position in this list is not the
// value: position 0 holds -10.
constexpr std::array<std::string_view, 2> xmlDescribeTypes{"-10 - SQL_WLONGVARCHAR", "-4 - SQL_LONGVARBINARY"};
constexpr std::array<std::string_view, 3> accessResolutions{"0 - Automatic", "1 - Wait For Outcome",
                                                            "2 - Use Currently Committed"};

// A frame's name serves twice, on the frame's own row and as the parent that the rows inside it
// give.
constexpr std::string_view locationFrame = "frame1";
constexpr std::string_view databaseFrame = "frame3";

// Rectangles give top, bottom, left and right, the caption's first and then the field's. Rows
// inside a frame count from the frame's own corner: Location starts at 5 again, although its frame
// starts at 130 on the page. The data source name has an empty key, since a save writes it apart
// from the keys in keyOrder.
std::vector<ControlRow> generalTab() {
    return {
        text(24052, nrqNameField, {5, 30, 5, 150}, {5, 30, 170, 325}, {}),
        button(helpCaption, "btnnrqgenHelp", {5, 30, 380, 460}),
        text(24091, "txtnrqDesc", {35, 60, 5, 150}, {35, 60, 170, 325}, "Description"),
        text(24172, "txtipaddr", {65, 90, 5, 150}, {65, 90, 170, 325}, "IpAddress", "localhost"),
        text(24177, "txttcpport", {95, 120, 5, 150}, {95, 120, 170, 325}, "TcpPort", "50000"),
        frame(24175, locationFrame, {130, 220, 5, 335}),
        text(24173, "txtlocname", {5, 30, 5, 145}, {5, 30, 160, 315}, "Location", {}, locationFrame),
        text(24174, "txtcolname", {35, 60, 5, 145}, {35, 60, 160, 315}, "Collection", {}, locationFrame),
        frame(24176, databaseFrame, {235, 295, 5, 335}),
        text(24053, "txtdbname", {5, 30, 5, 140}, {5, 30, 160, 315}, "Database", {}, databaseFrame),
    };
}

// Positions are fixed numbers, so a row put between two others means moving all that stand below
// it. The last toggle ends at 515, and the whole notebook is 620 high. Captions end at 145 down to
// CatalogSchema and at 220 from the isolation level on, with the fields moved to the right to
// match. A toggle has a single rectangle, as it carries its own caption.
std::vector<ControlRow> advancedTab() {
    return {
        text(24178, "txtaddcreate", {5, 30, 5, 145}, {5, 30, 165, 320}, "AddStringToCreateTable"),
        button(helpCaption, "btnnrqadvHelp", {5, 30, 380, 460}),
        text(24179, "txtaltid", {35, 60, 5, 145}, {35, 60, 165, 320}, "AlternateID"),
        text(24185, "txtcatschema", {65, 90, 5, 145}, {65, 90, 165, 320}, "CatalogSchema"),
        choice(24180, "cbdefisolevel", {95, 120, 5, 220}, {95, 125, 235, 440}, "DefaultIsolationLevel", isolationLevels,
               1),
        text(24181, "txtcharset", {125, 150, 5, 220}, {125, 155, 235, 440}, "CharsetFor65535"),
        choice(24061, "cbconverr", {155, 180, 5, 220}, {160, 185, 235, 440}, "ReportCodePageConversionErrors",
               conversionErrors),
        toggle(24062, "tgappusingthreads", {190, 215, 5, 380}, "ApplicationUsingThreads", "1"),
        toggle(24182, "tgusecurschema", {215, 240, 5, 380}, "UseCurrentSchema", "0"),
        toggle(24183, "tgwithhold", {240, 265, 5, 380}, "WithHold", "1"),
        text(24054, "txtianaappcodepage", {265, 290, 5, 220}, {265, 290, 235, 440}, "IANAAppCodePage", "4"),
        choice(24254, "cbXMLDescType", {290, 315, 5, 220}, {290, 315, 235, 440}, "XMLDescribeType", xmlDescribeTypes),
        text(24265, "txtpackagenameprefix", {320, 345, 5, 220}, {320, 345, 235, 440}, "PackageNamePrefix", "HX"),
        text(24270, "txtLoginTimeout", {350, 375, 5, 220}, {350, 375, 235, 280}, "LoginTimeout", "15"),
        text(24271, "txtQueryTimeout", {380, 405, 5, 220}, {380, 405, 235, 280}, "QueryTimeout", "0"),
        text(24347, "txtCurFuncPath", {410, 435, 5, 220}, {410, 435, 235, 440}, "CurrentFunctionPath"),
        choice(24366, "cbConcurrentAccessResolution", {440, 465, 5, 220}, {440, 465, 235, 440},
               "ConcurrentAccessResolution", accessResolutions),
        toggle(24346, "tgFetchTSWTZasTimestamp", {465, 490, 5, 380}, "FetchTSWTZasTimestamp", "0"),
        toggle(24372, "tgEnableLiteralReplacement", {490, 515, 5, 380}, "EnableLiteralReplacement", "0"),
    };
}

/// The delimiters stand on the page itself; the toggle, the thresholds and the batch size hold the keys and initial
/// values of the Oracle notebook's Bulk tab.
std::vector<ControlRow> bulkTab() {
    // Controls on one line share top and bottom: the binary threshold and the batch size both take
    // 260 to 285, the first from 5 to 245 across and the second from 255 to 395. The three buttons
    // at the end have no key, so they hold no attribute.
    return {
        button(helpCaption, "btnbulkhelp", {5, 30, 330, 410}),
        toggle(24301, "enableBulkLoad", {35, 60, 5, 330}, "EnableBulkLoad", "0"),
        text(24373, "fieldDelimiterText", {210, 235, 5, 100}, {210, 235, 110, 140}, "BulkLoadFieldDelimiter"),
        text(24374, "recordDelimiterText", {210, 235, 150, 250}, {210, 235, 255, 285}, "BulkLoadRecordDelimiter"),
        text(24311, "binaryThresholdText", {260, 285, 5, 185}, {260, 285, 190, 245}, "BulkBinaryThreshold", "32"),
        text(24313, "batchSizeText", {260, 285, 255, 320}, {260, 285, 335, 395}, "BulkLoadBatchSize", "1024"),
        text(24312, "characterThresholdText", {285, 310, 5, 185}, {285, 310, 190, 245}, "BulkCharacterThreshold", "-1"),
        button(24314, "loadTable", {325, 350, 155, 265}),
        button(24315, "verifyData", {350, 375, 155, 265}),
        button(24316, "exportTable", {375, 400, 155, 265}),
    };
}

// Named once, because both the rows in bindTab() and the last rule in generalRules refer to these
// two controls.
constexpr std::string_view granteeField = "txtgrantexec";
constexpr std::string_view grantToggle = "tgGrantExecute";

// The grant toggle starts at "1", so its rule leaves the grantee field enabled, with PUBLIC in it,
// until the toggle is cleared. The dialog code looks up "btnnrqmodBind" by name to attach the
// binding of packages; under another name the button would get no such callback.
std::vector<ControlRow> bindTab() {
    return {
        text(24187, "txtdynsec", {5, 30, 5, 145}, {5, 30, 160, 315}, "DynamicSections", "200"),
        button(helpCaption, "btnnrqmodHelp", {5, 30, 360, 460}),
        text(24188, "txtpackCol", {35, 60, 5, 145}, {35, 60, 160, 315}, "PackageCollection", "NULLID"),
        button(24186, "btnnrqmodBind", {35, 60, 360, 460}),
        text(24189, "txtpackowner", {65, 90, 5, 145}, {65, 90, 160, 315}, "PackageOwner"),
        {.kind = K::Label, .caption = 24191, .name = "lblpackowner", .captionRect = {65, 90, 315, 385}},
        toggle(24190, grantToggle, {100, 125, 5, 160}, "GrantExecute", "1"),
        // The toggle is the grantee's caption; the field's own is an empty strip at its right.
        {.kind = K::Text,
         .name = granteeField,
         .captionRect = {100, 125, 315, 320},
         .fieldRect = {100, 125, 160, 315},
         .key = "GrantAuthid",
         .defaultValue = "PUBLIC",
         .fixedCaption = " "},
    };
}

// The field for the alternate servers has several lines and stands beneath its caption, 95 to 320
// under 65 to 90, while the retry fields stand beside theirs.
std::vector<ControlRow> failoverTab() {
    std::vector<ControlRow> rows{
        toggle(24083, "tgLoadBal", {5, 30, 5, 275}, "LoadBalancing", "0"),
        button(helpCaption, "btnnrqfailHelp", {5, 30, 380, 460}),
        text(24085, "txtconretrycnt", {35, 60, 10, 155}, {35, 60, 170, 225}, "ConnectionRetryCount", "0"),
        text(24086, "txtconretrydelay", {35, 60, 240, 390}, {35, 60, 400, 460}, "ConnectionRetryDelay", "3"),
        {.kind = K::MultiLine,
         .caption = 24084,
         .name = "txtaltservers",
         .captionRect = {65, 90, 5, 175},
         .fieldRect = {95, 320, 5, 460},
         .key = "AlternateServers"},
    };
    // The failover-mode controls come from the common setup code. They are copied in behind this
    // tab's own rows, so the result does not depend on the span.
    const std::span<const ControlRow> modes = failoverModeRows();
    rows.insert(rows.end(), modes.begin(), modes.end());
    return rows;
}

// This is the order of the rows and not that of a save: ClientUser comes before ClientHostName
// here, but after it in keyOrder.
constexpr std::array workloadFields{
    WorkloadField{.caption = 24367, .name = "accountingInfo", .key = "AccountingInfo"},
    WorkloadField{.caption = 24368, .name = "applicationName", .key = "ApplicationName"},
    WorkloadField{.caption = 24348, .name = "clientUser", .key = "ClientUser"},
    WorkloadField{.caption = 24369, .name = "clientHostName", .key = "ClientHostName"},
    WorkloadField{.caption = 24370, .name = "programId", .key = "ProgramID"},
};

// These names repeat those of the rows in generalTab(). The compiler does not check that they
// match, so a control renamed there needs the same change here. The first two lists each serve
// both as a watched group and as the dependents of the opposite rule.
constexpr std::array<std::string_view, 2> locationFields{"txtlocname", "txtcolname"};
constexpr std::array<std::string_view, 1> databaseField{"txtdbname"};
constexpr std::array<std::string_view, 1> granteeFields{granteeField};

// A location or collection disables an empty database, and a database disables an empty location and collection.
constexpr std::array generalRules{
    EnableRule{.watched = {},
               .condition = RuleCondition::GroupYields,
               .dependents = databaseField,
               .watchedGroup = locationFields,
               .answers = databaseField},
    EnableRule{.watched = {},
               .condition = RuleCondition::GroupYields,
               .dependents = locationFields,
               .watchedGroup = databaseField,
               .answers = locationFields},
    EnableRule{.watched = grantToggle, .condition = RuleCondition::ToggleSet, .dependents = granteeFields},
};

// Built on the first call and kept for the rest of the program, so the views handed out below stay
// valid. C++ runs the initializer once, even when several threads make the first call together.
const NotebookTables& notebook() {
    static const NotebookTables built = [] {
        NotebookTables book;
        // The order of these calls is the order of the tabs from left to right, and also that of
        // the rows in the joined table.
        book.add("General", 24055, generalTab());
        book.add("Advanced", 24056, advancedTab());
        book.add("frmbulk", 24300, bulkTab());
        book.add("frmPool", 24275, poolingRows());
        book.add("frmSecurity", 24253, securityTabRows(SecurityVariant::Nrq));
        book.add("Bind", 24186, bindTab());
        book.add("Failover", 24087, failoverTab());
        book.add("frmWorkLoad", 24371, workloadTabRows(workloadFields));
        // An empty list gives the About tab a page without control rows.
        book.add("AboutForm", 24092, {});
        book.setRules(generalRules);
        return book;
    }();
    return built;
}

/// The data source's own keys, then the pooling, failover and bulk controls' under the Oracle notebook's names.
constexpr std::array<std::string_view, 62> keyOrder{
    "Description",
    "IpAddress",
    "TcpPort",
    "Location",
    "Database",
    "Collection",
    "AddStringToCreateTable",
    "AlternateID",
    "CatalogSchema",
    "LogonID",
    "CharsetFor65535",
    "GSSClient",
    "DefaultIsolationLevel",
    "ReportCodePageConversionErrors",
    "AuthenticationMethod",
    "XMLDescribeType",
    "ApplicationUsingThreads",
    "UseCurrentSchema",
    "WithHold",
    "IANAAppCodePage",
    "PackageNamePrefix",
    "LoginTimeout",
    "QueryTimeout",
    "CurrentFunctionPath",
    "ConcurrentAccessResolution",
    "FetchTSWTZasTimestamp",
    "EnableLiteralReplacement",
    "GrantAuthid",
    "DynamicSections",
    "PackageCollection",
    "PackageOwner",
    "GrantExecute",
    "ConnectionRetryDelay",
    "AlternateServers",
    "ConnectionRetryCount",
    "LoadBalancing",
    "TrustStore",
    "TrustStorePassword",
    "KeyStore",
    "KeyStorePassword",
    "KeyPassword",
    "HostNameInCertificate",
    "ValidateServerCertificate",
    "EncryptionMethod",
    "AccountingInfo",
    "ApplicationName",
    "ClientHostName",
    "ClientUser",
    "ProgramID",
    "BulkLoadFieldDelimiter",
    "BulkLoadRecordDelimiter",
    "Pooling",
    "ConnectionReset",
    "MinPoolSize",
    "MaxPoolSize",
    "FailoverGranularity",
    "FailoverMode",
    "FailoverPreconnect",
    "EnableBulkLoad",
    "BulkBinaryThreshold",
    "BulkCharacterThreshold",
    "BulkLoadBatchSize",
};

} // namespace

// The first call to this accessor, or to either of the next two, builds all the tables.
std::span<const NotebookTab> nrqTabs() {
    return notebook().tabs;
}

std::span<const ControlRow> nrqRows() {
    return notebook().rows;
}

std::span<const EnableRule> nrqRules() {
    return notebook().rules;
}

// Unlike the accessors above, this one returns a constant array and builds nothing. A key that a
// new row brings in needs a place in keyOrder too, and the array's size of 62 has to grow with it:
// too small a size does not compile, and too large a one leaves empty keys at the end.
std::span<const std::string_view> nrqKeyOrder() {
    return keyOrder;
}

} // namespace vantorel
