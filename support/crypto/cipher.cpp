/*
 * Chains blocks on top of the single-block operation that a derived cipher supplies, and passes
 * data straight to `ProcessData` when the block size is 0. `vector_` keeps the starting value,
 * while `chain_` moves on with the data. Encryption chooses between the two by comparing the
 * buffer addresses; decryption uses `chain_` in both cases.
 */
#include "support/crypto/cipher.h"

#include "support/base/scope_exit.h"
#include "support/crypto/messages.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {

ZoCrypto::~ZoCrypto() {
    wipeKeyMaterial(vector_);
    wipeKeyMaterial(chain_);
}

Status ZoCrypto::refuse() {
    return fail(SqlState::General, CryptoMessage::CipherRefused);
}

// The length is checked first, so a short key leaves the stored one untouched. Marking it pending
// makes the cipher load the new bytes at its next block.
Status ZoCrypto::storeKey(ByteSpan stored, ByteView key, std::size_t size) {
    if (key.size() < size) {
        return refuse();
    }
    wipeKeyMaterial(stored);
    copyBytes(stored.data(), key.first(size));
    markKeyPending();
    return Status::Ok;
}

// Setting the vector also restarts the kept chain, so data from before has no influence on what
// follows.
Status ZoCrypto::SetIV(ByteView vector) {
    if (vector.size() < blockSize_) {
        return refuse();
    }
    copyBytes(vector_.data(), vector.first(blockSize_));
    chain_ = vector_;
    return Status::Ok;
}

Status ZoCrypto::ProcessBlock(ByteSpan, ByteView, CipherDir) {
    return refuse();
}

Status ZoCrypto::ProcessData(ByteView, ByteSpan) {
    return refuse();
}

Status ZoCrypto::fitBlocks(ByteView& in, ByteSpan& out, std::size_t length) const {
    const std::size_t room = std::min(in.size(), out.size());
    // With blocks of 16, a length of 20 gives 16 - 4 = 12 and a total of 32; for a length of 32
    // the outer remainder turns 16 into 0. The check below subtracts instead of adding, so a huge
    // length cannot wrap.
    const std::size_t padding = blockSize_ == 0 ? 0 : (blockSize_ - length % blockSize_) % blockSize_;
    if (length > room || padding > room - length) {
        return refuse();
    }
    in = in.first(length + padding);
    out = out.first(length + padding);
    return Status::Ok;
}

// `chain` ends as the last block written. It is updated only at the end, because some ciphers keep their own chain in
// the same bytes.
Status ZoCrypto::encryptBlocks(ByteView in, ByteSpan out, ByteSpan chain) {
    ByteView previous = chain;
    for (std::size_t offset = 0; offset < in.size(); offset += blockSize_) {
        const ByteSpan block = out.subspan(offset, blockSize_);
        // In place, source and target are the same bytes, which memmove allows.
        std::memmove(block.data(), &in[offset], blockSize_);
        RETURN_IF_FAILED(ProcessBlock(block, previous, CipherDir::Encrypt));
        previous = block;
    }
    std::memmove(chain.data(), previous.data(), blockSize_);
    return Status::Ok;
}

Status ZoCrypto::EncryptData(ByteView in, ByteSpan out, std::size_t length) {
    RETURN_IF_FAILED(fitBlocks(in, out, length));
    if (blockSize_ == 0) {
        return ProcessData(in, out);
    }
    return in.data() == out.data() ? ProcessString(in, out, length) : encryptBlocks(in, out, chainingValue());
}

Status ZoCrypto::DecryptData(ByteView in, ByteSpan out, std::size_t length) {
    RETURN_IF_FAILED(fitBlocks(in, out, length));
    if (blockSize_ == 0) {
        return ProcessData(in, out);
    }
    // Decrypting in a scratch block keeps the cipher text intact until it has been saved as the
    // next chaining value. The scratch holds plain text afterwards, hence the wipe on every way
    // out.
    Block scratch;
    const ScopeExit wipe([&scratch] { wipeKeyMaterial(scratch); });
    const ByteSpan block = ByteSpan(scratch).first(blockSize_);
    const bool inPlace = in.data() == out.data();
    ByteView previous = chainingValue();
    for (std::size_t offset = 0; offset < in.size(); offset += blockSize_) {
        const ByteView cipherText = in.subspan(offset, blockSize_);
        copyBytes(block.data(), cipherText);
        RETURN_IF_FAILED(ProcessBlock(block, previous, CipherDir::Decrypt));
        // Between two buffers the kept chain waits for the end, as it does for encryption.
        if (inPlace || offset + blockSize_ == in.size()) {
            copyBytes(chain_.data(), cipherText);
        } else {
            previous = cipherText;
        }
        copyBytes(&out[offset], block);
    }
    return Status::Ok;
}

Status ZoCrypto::ProcessString(ByteView in, ByteSpan out, std::size_t length) {
    if (blockSize_ == 0) {
        return refuse();
    }
    RETURN_IF_FAILED(fitBlocks(in, out, length));
    // `encryptBlocks` writes its last block into the chain it is given; a copy keeps `vector_`
    // unchanged for the next call.
    Block chain = vector_;
    const ScopeExit wipe([&chain] { wipeKeyMaterial(chain); });
    return encryptBlocks(in, out, ByteSpan(chain).first(blockSize_));
}

Status ZoCrypto::ProcessString(std::string_view text, ByteSpan out) {
    // Viewing `out` as the input as well makes its size the only limit and the encryption run in
    // place. A text of 5 bytes with blocks of 16 gets 11 zeros.
    ByteView padded = out;
    RETURN_IF_FAILED(fitBlocks(padded, out, text.size()));
    const auto end = std::copy_n(bytesOf(text).begin(), text.size(), out.begin());
    std::fill(end, out.end(), std::byte{0});
    return ProcessString(padded, out, text.size());
}

} // namespace vantorel
