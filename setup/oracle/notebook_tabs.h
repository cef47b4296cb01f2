#pragma once

// The Oracle notebook as rows and rules: its ten tabs, the controls of each, the attribute that each control holds
// and the order in which a save writes them.

#include "setup/common/notebook_rows.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

/// Left to right: General, Advanced, Bulk, Pooling, Security, Advanced Security, Performance, Failover, Workload,
/// About.
std::span<const NotebookTab> oracleTabs();

/// Every control of every tab, tab by tab.
std::span<const ControlRow> oracleRows();
/// The standard connection against the TNS names, the security and pooling rules and the failover-mode rule.
std::span<const EnableRule> oracleRules();
/// The 78 keys that a save writes after the name, in their order.
std::span<const std::string_view> oracleKeyOrder();

inline constexpr std::string_view oracleNameField = "txtowpDSN";
inline constexpr std::string_view oracleDescriptionField = "txtdesc";

/// The notebook's fixed size, and the height of the notebook above the button row.
inline constexpr std::int16_t oracleNotebookWidth = 450;
inline constexpr std::int16_t oracleNotebookHeight = 530;

} // namespace vantorel
