#include "setup/common/stored_secret.h"

#include "setup/common/messages.h"
#include "support/base/bytes.h"
#include "support/crypto/scrambler.h"
#include "support/errors/errors.h"
#include "support/text/hex.h"

#include <algorithm>
#include <vector>

namespace vantorel {
namespace {

constexpr std::size_t digitsPerUnit = 2 * sizeof(char16_t);

void wipe(std::u16string& units) {
    std::ranges::fill(units, u'\0');
}

/// The byte order of the stored digits is fixed, whatever the machine's.
void toLittleEndian(std::u16string_view units, std::vector<std::byte>& bytes) {
    bytes.clear();
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::byte>(unit & 0xFF));
        bytes.push_back(static_cast<std::byte>(unit >> 8));
    }
}

} // namespace

Status storeSecret(std::string_view secret, std::string& stored) {
    stored.clear();
    if (secret.empty()) {
        return Status::Ok;
    }
    if (secret.size() > maxSecretLength) {
        return fail(SetupCommonMessage::SecretTooLong, maxSecretLength);
    }
    std::u16string units(secret.size(), u'\0');
    std::ranges::transform(secret, units.begin(), [](char byte) { return static_cast<unsigned char>(byte); });
    encrypt(std::span<char16_t>(units), ScrambleType::Keyed);
    std::vector<std::byte> bytes;
    toLittleEndian(units, bytes);
    wipe(units);
    stored.assign(1 + bytes.size() * 2, storedSecretMarker);
    const std::size_t written = hexify(std::span<char>(stored).subspan(1), ByteView(bytes.data(), bytes.size()));
    stored.resize(1 + written);
    return Status::Ok;
}

Status recoverSecret(std::string_view stored, std::string& secret) {
    secret.clear();
    if (!stored.starts_with(storedSecretMarker)) {
        secret.assign(stored);
        return Status::Ok;
    }
    const std::string_view digits = stored.substr(1);
    if (digits.size() % digitsPerUnit != 0) {
        return fail(SetupCommonMessage::StoredSecretDamaged);
    }
    std::vector<std::byte> bytes(digits.size() / 2);
    RETURN_IF_FAILED(dehexify(ByteSpan(bytes.data(), bytes.size()), digits));
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                         std::to_integer<unsigned>(bytes[2 * i + 1]) << 8);
    }
    std::ranges::fill(bytes, std::byte{0});
    decrypt(std::span<char16_t>(units), ScrambleType::Keyed);
    const bool narrow = std::ranges::all_of(units, [](char16_t unit) { return unit <= 0xFF; });
    if (narrow) {
        secret.resize(units.size());
        std::ranges::transform(units, secret.begin(), [](char16_t unit) { return static_cast<char>(unit); });
    }
    wipe(units);
    return narrow ? Status::Ok : fail(SetupCommonMessage::StoredSecretDamaged);
}

bool HeldSecret::change(std::size_t start, std::size_t end, std::string_view inserted, std::string& shown) {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    if (text_.size() - (end - start) + inserted.size() > maxSecretLength) {
        return false;
    }
    // Built anew so that no copy of the secret is left behind in freed memory.
    std::string next;
    next.reserve(maxSecretLength);
    next.append(text_, 0, start).append(inserted).append(text_, end);
    clear();
    text_ = std::move(next);
    shown.assign(inserted.size(), '*');
    return true;
}

void HeldSecret::clear() {
    std::ranges::fill(text_, '\0');
    text_.clear();
}

} // namespace vantorel
