/*
 * Applies DES in place to the first 8 bytes of a buffer, as often as asked, and computes a CBC
 * encryption or its last block. The stored key is expanded into one schedule per direction, and
 * `keyed_` says whether they may be used. The static forms build a schedule of their own and leave
 * the stored one alone.
 */
#include "oracle/logon/logon_des.h"

#include <algorithm>
#include <array>

namespace vantorel {

namespace {

using DesBlock = std::span<std::byte, desBlockSize>;

bool holdsBlock(ByteView data) {
    return data.size() >= desBlockSize;
}

// The caller must have checked the length, since `first` is undefined for a shorter span.
std::span<const std::byte, desKeySize> keyBytes(ByteView key) {
    return key.first<desKeySize>();
}

} // namespace

void TTCEncrypt::setKey(ByteView key) {
    // A short key also discards the former one, so no later call works under a stale key.
    if (!holdsBlock(key)) {
        release();
        return;
    }
    encryptSchedule_.SetKeySchedule(keyBytes(key), CipherDir::Encrypt);
    decryptSchedule_.SetKeySchedule(keyBytes(key), CipherDir::Decrypt);
    keyed_ = true;
}

void TTCEncrypt::release() {
    const std::array<std::byte, desKeySize> zero{};
    encryptSchedule_.SetKeySchedule(zero, CipherDir::Encrypt);
    decryptSchedule_.SetKeySchedule(zero, CipherDir::Decrypt);
    keyed_ = false;
}

void TTCEncrypt::transformFirstBlock(const DesKeySchedule& schedule, ByteSpan data, std::size_t times) {
    if (!holdsBlock(data)) {
        return;
    }
    const DesBlock block = data.first<desBlockSize>();
    // Each round takes the previous round's output; with `times` at 0 the block stays as it was.
    for (std::size_t round = 0; round < times; ++round) {
        schedule.transform(block);
    }
}

void TTCEncrypt::encryptFirstBlock(ByteSpan data, std::size_t times) const {
    if (keyed_) {
        transformFirstBlock(encryptSchedule_, data, times);
    }
}

void TTCEncrypt::decryptFirstBlock(ByteSpan data, std::size_t times) const {
    if (keyed_) {
        transformFirstBlock(decryptSchedule_, data, times);
    }
}

void TTCEncrypt::encryptFirstBlockWithKey(ByteView key, ByteSpan data, std::size_t times) {
    if (holdsBlock(key)) {
        DesKeySchedule schedule;
        schedule.SetKeySchedule(keyBytes(key), CipherDir::Encrypt);
        transformFirstBlock(schedule, data, times);
    }
}

void TTCEncrypt::decryptFirstBlockWithKey(ByteView key, ByteSpan data, std::size_t times) {
    if (holdsBlock(key)) {
        DesKeySchedule schedule;
        schedule.SetKeySchedule(keyBytes(key), CipherDir::Decrypt);
        transformFirstBlock(schedule, data, times);
    }
}

SecretBytes TTCEncrypt::cbcEncrypt(ByteView data, bool lastBlockOnly) const {
    SecretBytes output(data.size());
    std::array<std::byte, desBlockSize> chain{};
    // For 20 bytes this is 16: two blocks are encrypted and the last 4 bytes of the output stay
    // zero.
    const std::size_t whole = data.size() - data.size() % desBlockSize;
    for (std::size_t offset = 0; offset < whole; offset += desBlockSize) {
        for (std::size_t index = 0; index < desBlockSize; ++index) {
            // The chain holds the previous cipher block, zeros at first, so equal plain blocks
            // give different output.
            chain[index] ^= data[offset + index];
        }
        if (keyed_) {
            encryptSchedule_.transform(chain);
        }
        std::copy(chain.begin(), chain.end(), output.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    if (lastBlockOnly) {
        output.assign(chain.begin(), chain.end());
    }
    // Wiped only now, because the last-block form copies its result from the chain.
    wipeKeyMaterial(chain);
    return output;
}

} // namespace vantorel
