#pragma once

// The rows and rules of the tabs that both notebooks share: Security, Connection Pooling, the end of each notebook's
// Failover tab with the rule of its mode list, and the shape of the Workload tab; and how a notebook's tables are put
// together from its tabs.

#include "setup/common/notebook_rows.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

/// The method lists differ by driver.
enum class SecurityVariant : std::uint8_t { Nrq = 0, Oracle = 2 };

/// The authentication and encryption forms' rows, then the tab's Help button.
std::span<const ControlRow> securityRows(SecurityVariant variant);
/// The whole tab: its Authentication and Encryption frames, then those rows, each in its frame.
std::vector<ControlRow> securityTabRows(SecurityVariant variant);
/// The GSS library only for Kerberos; the certificate rows only with an encryption method.
std::span<const EnableRule> securityRules();

std::span<const ControlRow> poolingRows();
std::span<const EnableRule> poolingRules();

/// The rule that a Failover tab's mode list drives: the granularity list and the preconnect toggle are enabled
/// unless the mode is "0 - Connection".
inline constexpr std::string_view failoverModeName = "cbFailoverMode";
std::span<const EnableRule> failoverRules();
/// The mode list, the granularity list and the preconnect toggle, at the foot of a Failover tab.
std::span<const ControlRow> failoverModeRows();

/// A text field of the Workload tab.
struct WorkloadField {
    std::int32_t caption = 0;
    std::string_view name;
    std::string_view key;
};

/// The Workload tab: its Help button, which has no topic, then the fields one under another.
std::vector<ControlRow> workloadTabRows(std::span<const WorkloadField> fields);

/// A notebook's rows, tabs and rules, put together tab by tab.
struct NotebookTables {
    std::vector<ControlRow> rows;
    std::vector<NotebookTab> tabs;
    std::vector<EnableRule> rules;

    /// A tab whose page holds `tab`, after the pages before it.
    void add(std::string_view form, std::int32_t caption, std::span<const ControlRow> tab,
             std::string_view fixedCaption = {});
    /// The notebook's own rules, then those of the shared tabs: Security, Connection Pooling and Failover.
    void setRules(std::span<const EnableRule> own);
};

} // namespace vantorel
