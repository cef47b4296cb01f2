#pragma once

// The rows and rules of the tabs that both notebooks share: Security, Connection Pooling, and the failover-mode rule
// of each notebook's Failover tab.

#include "setup/common/notebook_rows.h"

#include <cstdint>
#include <span>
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

} // namespace vantorel
