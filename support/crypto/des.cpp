#include "support/crypto/des.h"

namespace vantorel {
namespace {

using DesBlock = std::span<std::byte, desBlockSize>;

void xorbuf(DesBlock target, ByteView source) {
    storeUnaligned(target.data(),
                   loadUnaligned<std::uint64_t>(target.data()) ^ loadUnaligned<std::uint64_t>(source.data()));
}

template <typename Transform>
void chainAsDecryption(DesBlock block, ByteSpan chain, Transform transform) {
    const auto input = loadUnaligned<std::uint64_t>(block.data());
    transform(block);
    xorbuf(block, chain);
    storeUnaligned(chain.data(), input);
}

} // namespace

Status DESwCBCEncryptor::SetKey(ByteView key, CipherDir direction) {
    if (key.size() < desKeySize) {
        return refuse();
    }
    schedule_.SetKeySchedule(key.first<desKeySize>(), direction);
    return Status::Ok;
}

Status DESwCBCEncryptor::ProcessBlock(ByteSpan block, ByteView chain, CipherDir direction) {
    if (block.size() < desBlockSize || chain.size() < desBlockSize) {
        return refuse();
    }
    const DesBlock bytes = block.first<desBlockSize>();
    if (direction == CipherDir::Encrypt) {
        xorbuf(bytes, chain);
        schedule_.transform(bytes);
    } else {
        schedule_.transform(bytes);
        xorbuf(bytes, chain);
    }
    return Status::Ok;
}

Status DESwCBCEncryptorOracle::SetKey(ByteView key, CipherDir direction) {
    if (key.size() < desKeySize) {
        return refuse();
    }
    schedule_.SetKeySchedule(key.first<desKeySize>(), direction);
    return Status::Ok;
}

Status DESwCBCEncryptorOracle::ProcessBlock(ByteSpan block, ByteView, CipherDir) {
    if (block.size() < desBlockSize) {
        return refuse();
    }
    chainAsDecryption(block.first<desBlockSize>(), chainingValue(),
                      [this](DesBlock bytes) { schedule_.transform(bytes); });
    return Status::Ok;
}

OracleTripleDes::~OracleTripleDes() {
    wipeKeyMaterial(key_);
}

OracleTripleDes& OracleTripleDes::setCipherStrength(int bits) {
    if (bits != strength_) {
        strength_ = bits;
        markKeyPending();
    }
    return *this;
}

Status OracleTripleDes::SetKey(ByteView key, CipherDir) {
    return storeKey(key_, key, strength_ == twoKeyStrength ? 2 * desKeySize : key_.size());
}

std::span<const std::byte, desKeySize> OracleTripleDes::keyPart(std::size_t index) const {
    const std::size_t keyCount = strength_ == twoKeyStrength ? 2 : 3;
    return ByteView(key_).subspan(index % keyCount * desKeySize).first<desKeySize>();
}

Status OracleTripleDes::loadForDecryption(ByteView key) {
    RETURN_IF_FAILED(SetKey(key, CipherDir::Decrypt));
    stages_[0].SetKeySchedule(keyPart(2), CipherDir::Decrypt);
    stages_[1].SetKeySchedule(keyPart(1), CipherDir::Encrypt);
    stages_[2].SetKeySchedule(keyPart(0), CipherDir::Decrypt);
    markKeyLoaded();
    return Status::Ok;
}

void OracleTripleDes::runStages(DesBlock block) {
    if (isKeyPending()) {
        stages_[0].SetKeySchedule(keyPart(0), CipherDir::Encrypt);
        stages_[1].SetKeySchedule(keyPart(1), CipherDir::Decrypt);
        stages_[2].SetKeySchedule(keyPart(2), CipherDir::Encrypt);
        markKeyLoaded();
    }
    for (const DesKeySchedule& stage : stages_) {
        stage.transform(block);
    }
}

Status DES3EncryptorOracle::ResetKeyAndIV(ByteView key, ByteView vector) {
    RETURN_IF_FAILED(loadForDecryption(key));
    return SetIV(vector);
}

Status DES3EncryptorOracle::ProcessBlock(ByteSpan block, ByteView, CipherDir) {
    if (block.size() < desBlockSize) {
        return refuse();
    }
    chainAsDecryption(block.first<desBlockSize>(), chainingValue(), [this](DesBlock bytes) { runStages(bytes); });
    return Status::Ok;
}

Status DES3EncryptorOracleE::ProcessBlock(ByteSpan block, ByteView, CipherDir) {
    if (block.size() < desBlockSize) {
        return refuse();
    }
    const DesBlock bytes = block.first<desBlockSize>();
    xorbuf(bytes, chainingValue());
    runStages(bytes);
    copyBytes(chainingValue().data(), bytes);
    return Status::Ok;
}

} // namespace vantorel
