#pragma once

// The NRQ notebook as rows and rules: its nine tabs, the controls of each, the attribute that each control holds and
// the order in which a save writes them.

#include "setup/common/notebook_rows.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

/// Left to right: General, Advanced, Bulk, Pooling, Security, Bind, Failover, Workload, About.
std::span<const NotebookTab> nrqTabs();

/// Every control of every tab, tab by tab.
std::span<const ControlRow> nrqRows();
/// Location and collection against the database, the grantee, the security, pooling and failover-mode rules.
std::span<const EnableRule> nrqRules();
/// The keys that a save writes after the name, in their order.
std::span<const std::string_view> nrqKeyOrder();

inline constexpr std::string_view nrqNameField = "txtnrqDSN";
inline constexpr std::string_view nrqUserField = "txtUserNameSectab";

/// The dialog's size, and the notebook's above the button row.
inline constexpr std::int16_t nrqDialogWidth = 500;
inline constexpr std::int16_t nrqDialogMaxWidth = 600;
inline constexpr std::int16_t nrqDialogHeight = 680;
inline constexpr ControlRect nrqNotebookRect{0, 620, 0, 490};

} // namespace vantorel
