#include "framework/connection/credential_key.h"

#include "support/base/memory.h"
#include "support/crypto/random.h"

#include <bit>
#include <cstdint>

namespace vantorel {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::byte keyByteOf(char first, char second) {
    constexpr unsigned halfMask = 0x0F;
    constexpr unsigned halfBits = 4;
    constexpr unsigned topBit = 0x80;
    const unsigned value =
        (static_cast<unsigned>(first) & halfMask) << halfBits | (static_cast<unsigned>(second) & halfMask);
    const bool evenParity = std::popcount(value & ~topBit) % 2 == 0;
    return static_cast<std::byte>(evenParity ? value ^ topBit : value);
}

} // namespace

CredentialKey::CredentialKey(std::span<const char, letterCount> letters) {
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        bytes_[index] = keyByteOf(letters[2 * index], letters[2 * index + 1]);
    }
}

CredentialKey::~CredentialKey() {
    ramWipe(bytes_.data(), bytes_.size());
}

Status KeyLetters::draw() {
    std::array<std::uint32_t, CredentialKey::letterCount> numbers;
    RETURN_IF_FAILED(secureRandom(std::as_writable_bytes(std::span(numbers))));
    for (std::size_t index = 0; index < letters_.size(); ++index) {
        letters_[index] = alphabet[numbers[index] % alphabet.size()];
    }
    ramWipe(numbers.data(), sizeof numbers);
    return Status::Ok;
}

Status StoredSecret::store(std::u16string_view text) {
    clear();
    RETURN_IF_FAILED(letters_.draw());
    return letters_.encrypt(buffer_, text);
}

} // namespace vantorel
