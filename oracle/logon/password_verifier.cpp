#include "oracle/logon/password_verifier.h"

#include "oracle/logon/logon_des.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace vantorel {

namespace {

struct TableEntry {
    std::uint32_t code;
    std::uint32_t value;
};

constexpr std::uint32_t absentCharacter = '?';
constexpr std::uint32_t firstNonAscii = 0x80;
// Without folding, units above this are not upper-cased but sent as '?'.
constexpr std::uint32_t lastUnfoldedUnit = 8191;

// Sorted by code.
constexpr TableEntry foldTable[] = {
    {0x00A0, 0x20}, {0x00A1, 0x21}, {0x00A5, 0x59}, {0x00C0, 0x41}, {0x00C1, 0x41},
    {0x00C2, 0x41}, {0x00E9, 0x65}, {0x2018, 0x60}, {0x20A4, 0x4C}, {0xF8FD, 0x66},
};

constexpr TableEntry ordinalTable[] = {
    {0x00A0, 0x09B}, {0x00A1, 0x082}, {0x00A2, 0x0D4}, {0x00C9, 0x13F}, {0xFF9C, 0x4EB}, {0xFFFD, 0x080},
};

std::uint32_t lookup(std::span<const TableEntry> table, std::uint32_t code) {
    const auto entry = std::lower_bound(table.begin(), table.end(), code,
                                        [](const TableEntry& e, std::uint32_t c) { return e.code < c; });
    return entry != table.end() && entry->code == code ? entry->value : absentCharacter;
}

std::uint32_t upperCase(std::uint32_t code) {
    return static_cast<std::uint32_t>(u_toupper(static_cast<UChar32>(code)));
}

std::uint32_t verifierUnit(char16_t unit, bool fold) {
    std::uint32_t value = unit;
    if (fold) {
        value = upperCase(value < firstNonAscii ? value : VerifierTables::fold(value));
    } else {
        value = value > lastUnfoldedUnit ? upperCase(absentCharacter) : upperCase(value);
    }
    return value < firstNonAscii ? value : VerifierTables::ordinal(value);
}

// The key that the server hashes with: 01 23 45 67 89 AB CD EF.
PasswordVerifier fixedHashKey() {
    constexpr std::uint8_t firstByte = 0x01;
    constexpr std::uint8_t step = 0x22;
    PasswordVerifier key{};
    for (std::size_t index = 0; index < key.size(); ++index) {
        key[index] = static_cast<std::byte>(firstByte + step * index);
    }
    return key;
}

std::size_t roundUpToBlock(std::size_t size) {
    return (size + desBlockSize - 1) / desBlockSize * desBlockSize;
}

} // namespace

std::uint32_t VerifierTables::fold(std::uint32_t code) {
    return lookup(foldTable, code);
}

std::uint32_t VerifierTables::ordinal(std::uint32_t code) {
    return lookup(ordinalTable, code);
}

std::uint8_t TTCUCDEncrypt::hexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return static_cast<std::uint8_t>(digit - '0');
    }
    if (digit >= 'a' && digit <= 'f') {
        return static_cast<std::uint8_t>(digit - 'a' + 10);
    }
    if (digit >= 'A' && digit <= 'F') {
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    }
    return static_cast<std::uint8_t>(digit);
}

char TTCUCDEncrypt::hexDigit(std::uint32_t value) {
    return "0123456789ABCDEF"[value & 0xF];
}

SecretBytes verifierInput(std::u16string_view user, std::u16string_view password, bool fold) {
    SecretBytes input(roundUpToBlock(2 * (user.size() + password.size())));
    std::size_t offset = 0;
    for (const std::u16string_view text : {user, password}) {
        for (const char16_t unit : text) {
            storeBigEndian<std::uint16_t>(&input[offset], static_cast<std::uint16_t>(verifierUnit(unit, fold)));
            offset += 2;
        }
    }
    return input;
}

PasswordVerifier passwordHash(std::u16string_view user, std::u16string_view password, bool fold) {
    const SecretBytes input = verifierInput(user, password, fold);
    TTCEncrypt des;
    PasswordVerifier key = fixedHashKey();
    des.setKey(key);
    const SecretBytes first = des.cbcEncrypt(input, true);
    des.setKey(first);
    const SecretBytes second = des.cbcEncrypt(input, true);
    PasswordVerifier verifier{};
    std::copy_n(second.begin(), verifier.size(), verifier.begin());
    return verifier;
}

SecretBytes decryptSessionKey(const PasswordVerifier& verifier, std::string_view hexKey) {
    SecretBytes key(hexKey.size() / 2);
    if (key.size() < desBlockSize) {
        return {};
    }
    for (std::size_t index = 0; index < key.size(); ++index) {
        const unsigned high = TTCUCDEncrypt::hexDigitValue(hexKey[2 * index]);
        const unsigned low = TTCUCDEncrypt::hexDigitValue(hexKey[2 * index + 1]);
        key[index] = static_cast<std::byte>((high << 4) + low);
    }
    TTCEncrypt::decryptFirstBlockWithKey(verifier, key);
    return key;
}

SecretText encryptPassword(ByteView password, ByteView sessionKey, PasswordPadding padding) {
    std::size_t padCount = desBlockSize - password.size() % desBlockSize;
    if (padding == PasswordPadding::ToBlock && padCount == desBlockSize) {
        padCount = 0;
    }
    SecretBytes padded(password.size() + padCount);
    copyBytes(padded.data(), password);
    TTCEncrypt des;
    des.setKey(sessionKey);
    const SecretBytes cipherText = des.cbcEncrypt(padded, false);
    SecretText text;
    text.reserve(2 * cipherText.size() + 1);
    for (const std::byte byte : cipherText) {
        text.push_back(TTCUCDEncrypt::hexDigit(std::to_integer<std::uint32_t>(byte) >> 4));
        text.push_back(TTCUCDEncrypt::hexDigit(std::to_integer<std::uint32_t>(byte)));
    }
    text.push_back(TTCUCDEncrypt::hexDigit(static_cast<std::uint32_t>(padCount)));
    return text;
}

} // namespace vantorel
