#pragma once

// The form in which a data source holds a certificate-store password, which the drivers read back when they connect:
// the byte 0xFF, then the scrambled UTF-16LE units of the secret as four upper-case hexadecimal digits each. A value
// without the marker is clear text. Secrets are ISO 8859-1, as the profiles are, so one character is one unit.

#include "support/base/status.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

inline constexpr char storedSecretMarker = '\xFF';
/// So that the longest key's line, "TrustStorePassword=" and the stored form (the marker and four digits a
/// character), fits the 999 bytes that the installer reads as one line.
inline constexpr std::size_t maxSecretLength = (999 - std::string_view("TrustStorePassword=").size() - 1) / 4;

/// The empty secret is stored as the empty value. A secret longer than `maxSecretLength` fails.
[[nodiscard]] Status storeSecret(std::string_view secret, std::string& stored);

/// Gives a value without the marker as it stands. A digit that is no digit, or a unit beyond ISO 8859-1, fails.
[[nodiscard]] Status recoverSecret(std::string_view stored, std::string& secret);

/// What a password field holds behind its asterisks. The field proposes each change of its text; the secret takes
/// it and the field shows one asterisk for each character.
class HeldSecret {
public:
    ~HeldSecret() { clear(); }

    /// Replaces [start, end) by the inserted text and answers the text that the field is to show instead. A change
    /// that would make the secret longer than `maxSecretLength` is refused: the answer is false.
    [[nodiscard]] bool change(std::size_t start, std::size_t end, std::string_view inserted, std::string& shown);

    const std::string& text() const { return text_; }
    /// Wipes the text.
    void clear();

private:
    std::string text_;
};

} // namespace vantorel
