#pragma once

#include "oracle/logon/secret_bytes.h"
#include "support/base/bytes.h"
#include "support/crypto/des.h"

#include <cstddef>

namespace vantorel {

/// The DES of the password and session-key steps of the logon: single blocks under a stored key, and CBC encryption
/// from an all-zero initialisation vector. Keys and blocks are the first 8 bytes of what is given; the functions do
/// nothing with fewer.
class TTCEncrypt {
public:
    /// Replaces both schedules by those of the key's first 8 bytes. The parity bits are not used.
    void setKey(ByteView key);
    /// Releases both schedules; the operations then do nothing until the next key.
    void release();

    /// Transforms the first block in place, `times` times over.
    void encryptFirstBlock(ByteSpan data, std::size_t times = 1) const;
    void decryptFirstBlock(ByteSpan data, std::size_t times = 1) const;
    static void encryptFirstBlockWithKey(ByteView key, ByteSpan data, std::size_t times = 1);
    static void decryptFirstBlockWithKey(ByteView key, ByteSpan data, std::size_t times = 1);

    /// CBC encryption of the whole blocks of the data; a trailing part of fewer than 8 bytes is not encrypted. The full
    /// form has the data's length, with zeros in place of that part; with `lastBlockOnly` the result is the last
    /// chaining block (a CBC-MAC), 8 zero bytes when there is no whole block.
    SecretBytes cbcEncrypt(ByteView data, bool lastBlockOnly) const;

private:
    static void transformFirstBlock(const DesKeySchedule& schedule, ByteSpan data, std::size_t times);

    DesKeySchedule encryptSchedule_;
    DesKeySchedule decryptSchedule_;
    bool keyed_ = false;
};

/// The DES engine of the version-10 helpers is the same.
using Version_10_AuthenticationHelper2 = TTCEncrypt;

} // namespace vantorel
