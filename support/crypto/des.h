#pragma once

#include "support/crypto/cipher.h"

#include <array>
#include <cstdint>
#include <span>

namespace vantorel {

constexpr std::size_t desBlockSize = 8;
constexpr std::size_t desKeySize = 8;

/// The bare DES block function (FIPS 46-3) under one key and in one direction. It needs no library.
class DesKeySchedule {
public:
    DesKeySchedule() = default;
    DesKeySchedule(const DesKeySchedule&) = delete;
    DesKeySchedule& operator=(const DesKeySchedule&) = delete;
    ~DesKeySchedule();

    /// The key's parity bits are ignored.
    void SetKeySchedule(std::span<const std::byte, desKeySize> key, CipherDir direction);
    void transform(std::span<std::byte, desBlockSize> block) const;

private:
    /// For each round, the six key bits of each S-box.
    std::array<std::array<std::uint8_t, 8>, 16> rounds_{};
};

/// DES in CBC mode. The cipher runs in the direction it was keyed for; that of `ProcessBlock` only places the XOR.
class DESwCBCEncryptor final : public ZoCrypto {
public:
    DESwCBCEncryptor() : ZoCrypto(desBlockSize) {}

    Status SetKey(ByteView key, CipherDir direction) override;
    Status ProcessBlock(ByteSpan block, ByteView chain, CipherDir direction) override;

private:
    DesKeySchedule schedule_;
};

/// DES that chains by itself, in the pattern of CBC decryption whichever direction it was keyed for.
class DESwCBCEncryptorOracle final : public ZoCrypto {
public:
    DESwCBCEncryptorOracle() : ZoCrypto(desBlockSize) {}

    Status SetKey(ByteView key, CipherDir direction) override;
    Status ProcessBlock(ByteSpan block, ByteView chain, CipherDir direction) override;

private:
    DesKeySchedule schedule_;
};

/// The key and the three stages of the triple DES that Oracle servers speak. `SetKey` always gives the stages in the
/// order of encryption, and the subclasses' resets always in the order of decryption.
class OracleTripleDes : public ZoCrypto {
public:
    static constexpr int twoKeyStrength = 112;

    ~OracleTripleDes() override;

    /// `twoKeyStrength` takes a key of 16 bytes, any other strength one of 24. Set it before the key.
    OracleTripleDes& setCipherStrength(int bits);
    Status SetKey(ByteView key, CipherDir direction) override;

protected:
    OracleTripleDes() : ZoCrypto(desBlockSize) {}

    Status loadForDecryption(ByteView key);
    void runStages(std::span<std::byte, desBlockSize> block);

private:
    std::span<const std::byte, desKeySize> keyPart(std::size_t index) const;

    int strength_ = twoKeyStrength;
    std::array<DesKeySchedule, 3> stages_;
    std::array<std::byte, 3 * desKeySize> key_{};
};

/// Chains by itself in the pattern of decryption: after `ResetKeyAndIV` this is triple-DES CBC decryption.
class DES3EncryptorOracle final : public OracleTripleDes {
public:
    Status ResetKeyAndIV(ByteView key, ByteView vector);
    Status ProcessBlock(ByteSpan block, ByteView chain, CipherDir direction) override;
};

/// Chains by itself in the pattern of encryption: after `SetKey` this is triple-DES CBC encryption.
class DES3EncryptorOracleE final : public OracleTripleDes {
public:
    Status ResetKey(ByteView key) { return loadForDecryption(key); }
    Status ProcessBlock(ByteSpan block, ByteView chain, CipherDir direction) override;
};

} // namespace vantorel
