/*
 * Holds the control tables for the security, pooling, failover and workload tabs of data source
 * notebooks, with the rules that enable or disable their fields. Most rows are constants built at
 * compile time; the workload rows and the framed form of the security tab are put together on
 * request. Rules refer to controls by name, so a name in a rule must match its row letter by
 * letter. `NotebookTables` joins the tabs into one list of rows, remembers where each begins, and
 * puts the shared rules behind the notebook's own.
 */
#include "setup/common/common_tabs.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

// Rules refer to an entry by the number in front, as the operand "4" does for "4 - Kerberos", so a
// changed number needs a changed rule. The first entry also supplies the default, so reordering
// the list changes it.
constexpr std::array<std::string_view, 4> oracleAuthentication{"1 - Encrypt Password", "3 - Client", "4 - Kerberos",
                                                               "5 - Kerberos with UID & PWD"};
// The numbers jump from 4 to 7, so an entry's number is not its index: "7 - Encrypt Password
// (AES)" stands at index 5.
constexpr std::array<std::string_view, 7> nrqAuthentication{
    "0 - No Encryption", "1 - Encrypt Password",       "2 - Encrypt UserID and Password",      "3 - Client",
    "4 - Kerberos",      "7 - Encrypt Password (AES)", "8 - Encrypt UserID and Password (AES)"};
// Both encryption lists need an entry numbered 0: the encryption row takes its default from the
// literal "0", not from the list, and the certificate rule tests the same value.
constexpr std::array<std::string_view, 5> oracleEncryption{"0 - No Encryption", "1 - SSL Auto", "3 - SSL3", "4 - SSL2",
                                                           "5 - TLS1"};
constexpr std::array<std::string_view, 3> nrqEncryption{"0 - No Encryption", "1 - SSL Auto", "2 - Database Encryption"};
// What an Oracle data source may hold although its lists do not offer it.
constexpr std::array<std::string_view, 2> oracleStoredAuthentication{"0 - No Encryption",
                                                                     "2 - Encrypt UserID and Password"};
constexpr std::array<std::string_view, 1> oracleStoredEncryption{"2 - Database Encryption"};

/// The right end of the fields: inside the frames, which end at 390 and widen with the tab.
constexpr std::int16_t fieldRight(std::int16_t widening) {
    // Without widening the edge is 375. A widening of 60 would give 435 and is held at 425. Both
    // lie inside their frames, which `securityTabRows` ends at 390 and 450.
    return static_cast<std::int16_t>(std::min(425, 375 + widening));
}

/// Captions from x 5 to 170 and fields from 170 to their right end, in the authentication and the encryption form.
template <std::size_t Size>
constexpr std::array<ControlRow, 12> securityTab(std::span<const std::string_view, Size> authentication,
                                                 std::span<const std::string_view> encryption, std::int16_t widening,
                                                 std::span<const std::string_view> storedAuthentication = {},
                                                 std::span<const std::string_view> storedEncryption = {}) {
    // Rectangles are given as top, bottom, left, right. The first three rows make up the
    // authentication form and the next eight the encryption form, each counting its tops from 0,
    // so the two groups share coordinates until they are assigned to a frame. `securityTabRows`
    // depends on this order.
    const std::int16_t right = fieldRight(widening);
    return {{
        {.kind = ControlKind::Text,
         .caption = 7328,
         .name = "txtUserNameSectab",
         .captionRect = {0, 25, 5, 170},
         .fieldRect = {0, 25, 170, right},
         .key = "LogonID"},
        {.kind = ControlKind::Choice,
         .caption = 7329,
         .name = "cbAuthMethodSectab",
         .captionRect = {30, 55, 5, 170},
         .fieldRect = {30, 60, 170, right},
         .key = "AuthenticationMethod",
         .defaultValue = choiceValue(authentication[0]),
         .choices = authentication,
         .storedChoices = storedAuthentication},
        {.kind = ControlKind::Text,
         .caption = 7318,
         .name = "txtGssLibSectab",
         .captionRect = {65, 90, 5, 170},
         .fieldRect = {65, 90, 175, right},
         .key = "GSSClient",
         .defaultValue = "native"},
        {.kind = ControlKind::Choice,
         .caption = 7320,
         .name = "cbEncryptMethodSectab",
         .captionRect = {0, 25, 5, 170},
         .fieldRect = {0, 30, 170, right},
         .key = "EncryptionMethod",
         .defaultValue = "0",
         .choices = encryption,
         .storedChoices = storedEncryption},
        {.kind = ControlKind::Toggle,
         .caption = 7321,
         .name = "tgValidateCertSectab",
         .fieldRect = {30, 55, 5, right},
         .key = "ValidateServerCertificate",
         .defaultValue = "1"},
        {.kind = ControlKind::Text,
         .caption = 7322,
         .name = "txtTrustStoreSectab",
         .captionRect = {55, 80, 5, 170},
         .fieldRect = {55, 80, 170, right},
         .key = "TrustStore"},
        {.kind = ControlKind::Password,
         .caption = 7323,
         .name = "txtTrustStorePwdSecTab",
         .captionRect = {85, 110, 5, 170},
         .fieldRect = {85, 110, 170, right},
         .key = "TrustStorePassword"},
        {.kind = ControlKind::Text,
         .caption = 7325,
         .name = "txtKeyStoreSectab",
         .captionRect = {115, 140, 5, 170},
         .fieldRect = {115, 140, 170, right},
         .key = "KeyStore"},
        {.kind = ControlKind::Password,
         .caption = 7326,
         .name = "txtKeyStorePassSectab",
         .captionRect = {145, 170, 5, 170},
         .fieldRect = {145, 170, 170, right},
         .key = "KeyStorePassword"},
        {.kind = ControlKind::Password,
         .caption = 7327,
         .name = "txtKeyPasswordSectab",
         .captionRect = {175, 200, 5, 170},
         .fieldRect = {175, 200, 170, right},
         .key = "KeyPassword"},
        {.kind = ControlKind::Text,
         .caption = 7324,
         .name = "txtHostNameCertSectab",
         .captionRect = {205, 230, 5, 170},
         .fieldRect = {205, 230, 170, right},
         .key = "HostNameInCertificate"},
        {.kind = ControlKind::HelpButton,
         .caption = 7311,
         .name = "btnSectabHelp",
         .fieldRect = {5, 30, static_cast<std::int16_t>(310 + widening), static_cast<std::int16_t>(390 + widening)}},
    }};
}

// `Size` cannot be deduced from an array, so the span is written out. The rows keep views of the
// lists, which therefore have to live as long as the table does.
constexpr std::array oracleSecurity =
    securityTab(std::span<const std::string_view, 4>(oracleAuthentication), oracleEncryption, 0,
                oracleStoredAuthentication, oracleStoredEncryption);
// No stored choices are passed, so both of those lists are empty here. The widening of 60 moves
// the Help button from 310–390 to 370–450.
constexpr std::array nrqSecurity =
    securityTab(std::span<const std::string_view, 7>(nrqAuthentication), nrqEncryption, 60);

constexpr std::array<std::string_view, 1> kerberosOnly{"txtGssLibSectab"};
// "txtTrustStorePwdSecTab" has a capital T in its ending, unlike its neighbours. Its row is
// spelled the same way, and with any other spelling the rule would name no row.
constexpr std::array<std::string_view, 7> certificateRows{
    "tgValidateCertSectab", "txtTrustStoreSectab",   "txtTrustStorePwdSecTab", "txtHostNameCertSectab",
    "txtKeyStoreSectab",    "txtKeyStorePassSectab", "txtKeyPasswordSectab"};
// Each rule watches one control and governs its dependents. With encryption "0" the seven
// certificate rows are disabled; any other choice, "2 - Database Encryption" included, enables
// them.
constexpr std::array securityRuleTable{
    EnableRule{.watched = "cbAuthMethodSectab",
               .condition = RuleCondition::ChoiceIs,
               .operand = "4",
               .dependents = kerberosOnly},
    EnableRule{.watched = "cbEncryptMethodSectab",
               .condition = RuleCondition::ChoiceIsNot,
               .operand = "0",
               .dependents = certificateRows},
};

// The rows share one form, so their tops run on from 20 to 140 in steps of 30. The Help button
// stands on the first line beside the toggle, which ends at 290 to leave room for it.
constexpr std::array poolingTab{
    ControlRow{.kind = ControlKind::Toggle,
               .caption = 24275,
               .name = "tgPooling",
               .fieldRect = {20, 45, 15, 290},
               .key = "Pooling",
               .defaultValue = "0"},
    ControlRow{
        .kind = ControlKind::HelpButton, .caption = 7311, .name = "btnPoolingHelp", .fieldRect = {20, 45, 300, 360}},
    ControlRow{.kind = ControlKind::Toggle,
               .caption = 24276,
               .name = "tgConnectionReset",
               .fieldRect = {50, 75, 15, 300},
               .key = "ConnectionReset",
               .defaultValue = "0"},
    ControlRow{.kind = ControlKind::Text,
               .caption = 24277,
               .name = "MaxPoolSize",
               .captionRect = {80, 105, 15, 200},
               .fieldRect = {80, 105, 205, 300},
               .key = "MaxPoolSize",
               .defaultValue = "100"},
    ControlRow{.kind = ControlKind::Text,
               .caption = 24278,
               .name = "MinPoolSize",
               .captionRect = {110, 135, 15, 200},
               .fieldRect = {110, 135, 205, 300},
               .key = "MinPoolSize",
               .defaultValue = "0"},
    // Bound to no key: the load-balance time-out that a data source stores belongs to the Failover tab.
    ControlRow{.kind = ControlKind::Text,
               .caption = 24280,
               .name = "LBTimeout",
               .captionRect = {140, 165, 15, 200},
               .fieldRect = {140, 165, 205, 300},
               .defaultValue = "0"},
};

// The pooling toggle itself is left out: if it were disabled with the others, pooling could not be
// switched on again.
constexpr std::array<std::string_view, 4> poolingFields{"tgConnectionReset", "MaxPoolSize", "MinPoolSize", "LBTimeout"};
// This condition needs no operand. Since "Pooling" defaults to "0", the four fields are disabled
// until the toggle is set.
constexpr std::array poolingRuleTable{
    EnableRule{.watched = "tgPooling", .condition = RuleCondition::ToggleSet, .dependents = poolingFields},
};

constexpr std::array<std::string_view, 3> failoverModes{"0 - Connection", "1 - Extended Connection", "2 - Select"};
constexpr std::array<std::string_view, 4> granularities{
    "0 - Non-Atomic", "1 - Atomic", "2 - Atomic Including Repositioning", "3 - Disable Integrity Check"};

// The tops begin at 330, not 0, which leaves the space above to other rows of the form that takes
// these in. The first row and its rule both use `failoverModeName`, so the two cannot drift apart.
constexpr std::array failoverModeTab{
    ControlRow{.kind = ControlKind::Choice,
               .caption = 24272,
               .name = failoverModeName,
               .captionRect = {330, 355, 10, 155},
               .fieldRect = {330, 355, 170, 400},
               .key = "FailoverMode",
               .defaultValue = choiceValue(failoverModes[0]),
               .choices = failoverModes},
    ControlRow{.kind = ControlKind::Choice,
               .caption = 24273,
               .name = "cbFailoverGranularity",
               .captionRect = {360, 385, 10, 155},
               .fieldRect = {360, 385, 170, 400},
               .key = "FailoverGranularity",
               .defaultValue = choiceValue(granularities[0]),
               .choices = granularities},
    ControlRow{.kind = ControlKind::Toggle,
               .caption = 24274,
               .name = "tgFailoverPreconnect",
               .fieldRect = {390, 415, 5, 275},
               .key = "FailoverPreconnect",
               .defaultValue = "0"},
};

constexpr std::array<std::string_view, 2> failoverFields{"cbFailoverGranularity", "tgFailoverPreconnect"};
// Under "0 - Connection", which is also the default, granularity and preconnect are disabled;
// modes 1 and 2 enable both.
constexpr std::array failoverRuleTable{
    EnableRule{.watched = failoverModeName,
               .condition = RuleCondition::ChoiceIsNot,
               .operand = "0",
               .dependents = failoverFields},
};

} // namespace

std::span<const ControlRow> securityRows(SecurityVariant variant) {
    // Any variant other than Oracle gets the NRQ table. The returned span points at a constant of
    // the program, so it stays valid for callers that keep it.
    return variant == SecurityVariant::Oracle ? std::span<const ControlRow>(oracleSecurity) : nrqSecurity;
}

std::vector<ControlRow> securityTabRows(SecurityVariant variant) {
    // Each name serves for the frame's own row and for the `frame` of the rows inside it, which is
    // what ties them together. The literals outlive the call, so the returned rows may refer to
    // them.
    constexpr std::string_view authentication = "frameAuthentication";
    constexpr std::string_view encryption = "frameEncryption";
    // The NRQ tab is wider, as its Help button shows.
    const auto right = static_cast<std::int16_t>(variant == SecurityVariant::Oracle ? 390 : 450);
    // The frames come before the rows that name them. They meet at 145, and the twelve shared rows
    // bring the result to 14.
    std::vector<ControlRow> rows{
        {.kind = ControlKind::Frame, .caption = 7330, .name = authentication, .fieldRect = {30, 145, 5, right}},
        {.kind = ControlKind::Frame, .caption = 7319, .name = encryption, .fieldRect = {145, 400, 5, right}}};
    const std::span<const ControlRow> shared = securityRows(variant);
    for (std::size_t i = 0; i < shared.size(); ++i) {
        // A copy, because the shared table is constant and its rows carry no frame.
        ControlRow row = shared[i];
        if (row.kind != ControlKind::HelpButton) {
            // Index 3 is the encryption choice, the first row of the second form, so a row added
            // to the authentication form has to change this bound. The Help button gets no frame:
            // it lies at 5 to 30, above the first frame, which starts at 30.
            row.frame = i < 3 ? authentication : encryption;
        }
        rows.push_back(row);
    }
    return rows;
}

std::span<const EnableRule> securityRules() {
    return securityRuleTable;
}

std::span<const ControlRow> poolingRows() {
    return poolingTab;
}

std::span<const EnableRule> poolingRules() {
    return poolingRuleTable;
}

std::span<const EnableRule> failoverRules() {
    return failoverRuleTable;
}

std::span<const ControlRow> failoverModeRows() {
    return failoverModeTab;
}

// Puts the Help button first and then one text row for each field, in the order given. Without
// fields the button stands alone.
std::vector<ControlRow> workloadTabRows(std::span<const WorkloadField> fields) {
    constexpr std::int32_t helpCaption = 7311;
    std::vector<ControlRow> rows{{.kind = ControlKind::HelpButton,
                                  .caption = helpCaption,
                                  .name = "btnWorkLoadHelp",
                                  .fieldRect = {5, 30, 330, 410}}};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A row is 25 high with a gap of 5 below it: the third field, with i = 2, runs from 115 to
        // 140.
        const auto top = static_cast<std::int16_t>(55 + 30 * i);
        const auto bottom = static_cast<std::int16_t>(top + 25);
        rows.push_back({.kind = ControlKind::Text,
                        .caption = fields[i].caption,
                        .name = fields[i].name,
                        .captionRect = {top, bottom, 5, 150},
                        .fieldRect = {top, bottom, 155, 405},
                        .key = fields[i].key});
    }
    return rows;
}

void NotebookTables::add(std::string_view form, std::int32_t caption, std::span<const ControlRow> tab,
                         std::string_view fixedCaption) {
    // `first` is read before the insertion below, so it is the index of the tab's first row: after
    // a tab of 14 rows, the six pooling rows get `first` 14 and `count` 6. An index stays right
    // when `rows` grows and moves its elements, as a pointer would not.
    tabs.push_back(
        {.form = form, .caption = caption, .fixedCaption = fixedCaption, .first = rows.size(), .count = tab.size()});
    // `tab` must not be a view of `rows` itself, because the insertion can move the elements that
    // it reads.
    rows.insert(rows.end(), tab.begin(), tab.end());
}

void NotebookTables::setRules(std::span<const EnableRule> own) {
    // `assign` drops the rules of an earlier call, so a second call replaces them and adds no
    // duplicates. `own` must not be a view of `rules`, which is overwritten here.
    rules.assign(own.begin(), own.end());
    // The shared rules are added whichever tabs the notebook has: two for security, one for
    // pooling and one for failover, so three rules of its own make seven.
    for (const std::span<const EnableRule> shared : {securityRules(), poolingRules(), failoverRules()}) {
        rules.insert(rules.end(), shared.begin(), shared.end());
    }
}

} // namespace vantorel
