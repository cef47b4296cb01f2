/*
 * Runs AES, triple DES and RC4 through the OpenSSL entry points that the mapper has bound. The
 * block ciphers record the key, vector, strength and padding, and the next `ProcessBlock` after a
 * change starts a fresh CBC chain in the library's context. Later blocks continue that chain, so
 * they must come in order. RC4 does not wait: `SetKey` fills the key state at once, and each
 * `ProcessData` moves it on.
 */
#include "support/crypto/library_ciphers.h"

#include "support/crypto/cipher_entry_points.h"
#include "support/crypto/des.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::size_t aesBlockSize = 16;
constexpr int strength128 = 128;
constexpr int strength256 = 256;

} // namespace

void LibraryCipher::setCryptoLibName(std::string_view name) {
    if (!name.empty()) {
        libraryName_ = name;
    }
}

LibraryCipher& LibraryCipher::setCipherStrength(int bits) {
    if (bits != strength_) {
        strength_ = bits;
        // The strength selects both the library's cipher and the key length, so a running chain
        // cannot go on. Set it before the key, since `SetKey` measures the key by the strength of
        // that moment.
        markKeyPending();
    }
    return *this;
}

std::size_t LibraryCipher::strengthBytes() const {
    // A negative strength counts as zero instead of turning into a huge unsigned size. The
    // division rounds down: 100 bits give 12 bytes.
    return static_cast<std::size_t>(std::max(strength_, 0)) / 8;
}

LibraryBlockCipher::~LibraryBlockCipher() {
    wipeKeyMaterial(key_);
    // A context exists only after `startChain`, which runs only with a bound mapper, so the entry
    // point is there to call.
    if (context_ != nullptr) {
        mapper().entries().evp_cipher_ctx_free(context_);
    }
}

Status LibraryBlockCipher::SetKey(ByteView key, CipherDir) {
    return storeKey(key_, key, keySize());
}

Status LibraryBlockCipher::SetIV(ByteView vector) {
    markKeyPending();
    return ZoCrypto::SetIV(vector);
}

LibraryBlockCipher& LibraryBlockCipher::setPadding(bool padding) {
    if (padding != padding_) {
        padding_ = padding;
        markKeyPending();
    }
    return *this;
}

bool LibraryBlockCipher::startChain(CipherDir direction) {
    const CipherEntryPoints& library = mapper().entries();
    if (context_ == nullptr && (context_ = library.evp_cipher_ctx_new()) == nullptr) {
        return false;
    }
    const unsigned char* key = libraryBytes(key_.data());
    const unsigned char* vector = libraryBytes(initialisationVector().data());
    const int started = direction == CipherDir::Encrypt
                            ? library.evp_encryptinit_ex(context_, libraryCipher(), nullptr, key, vector)
                            : library.evp_decryptinit_ex(context_, libraryCipher(), nullptr, key, vector);
    // Padding comes after the start call, which gives the context its cipher. The key counts as
    // loaded only when both succeed, so after a failure the next block tries the start again.
    if (started != 1 || library.evp_cipher_ctx_set_padding(context_, padding_ ? 1 : 0) != 1) {
        return false;
    }
    markKeyLoaded();
    return true;
}

bool LibraryBlockCipher::update(ByteSpan block, CipherDir direction) {
    const CipherEntryPoints& library = mapper().entries();
    // The library wants room for one block more than it is given.
    std::array<std::byte, 2 * maxBlockSize> scratch{};
    unsigned char* out = libraryBytes(scratch.data());
    const unsigned char* in = libraryBytes(block.data());
    const int size = static_cast<int>(block.size());
    int produced = 0;
    const int updated = direction == CipherDir::Encrypt ? library.evp_encryptupdate(context_, out, &produced, in, size)
                                                        : library.evp_decryptupdate(context_, out, &produced, in, size);
    if (updated == 1) {
        // When the library holds a block back, `produced` is 0 and the fill clears the input,
        // which would otherwise pass for output.
        const auto end = std::copy_n(scratch.begin(), std::min(produced, size), block.begin());
        std::fill(end, block.end(), std::byte{0});
    }
    wipeKeyMaterial(scratch);
    return updated == 1;
}

Status LibraryBlockCipher::ProcessBlock(ByteSpan block, ByteView, CipherDir direction) {
    // The chain argument is ignored because the context keeps the previous block itself. Of a
    // longer block only the first `blockSize()` bytes change.
    if (!mapper().isBound() || block.size() < blockSize()) {
        return refuse();
    }
    if ((isKeyPending() && !startChain(direction)) || !update(block.first(blockSize()), direction)) {
        // The queue is the thread's, and the application may use OpenSSL too.
        mapper().entries().err_clear_error();
        return refuse();
    }
    return Status::Ok;
}

AESwCBCEncryptor::AESwCBCEncryptor() : LibraryBlockCipher(aesBlockSize, strength256) {}

std::size_t AESwCBCEncryptor::keySize() const {
    // `key_` has room for 32 bytes, so a strength of 512, which asks for 64, is cut to that.
    return std::min(strengthBytes(), longestKey);
}

const EVP_CIPHER* AESwCBCEncryptor::libraryCipher() const {
    const CipherEntryPoints& library = mapper().entries();
    if (strength() == strength128) {
        return library.evp_aes_128_cbc();
    }
    return strength() == strength256 ? library.evp_aes_256_cbc() : library.evp_aes_192_cbc();
}

DES3Encryptor::DES3Encryptor() : LibraryBlockCipher(desBlockSize, OracleTripleDes::twoKeyStrength) {}

std::size_t DES3Encryptor::keySize() const {
    return (strength() == OracleTripleDes::twoKeyStrength ? 2 : 3) * desKeySize;
}

const EVP_CIPHER* DES3Encryptor::libraryCipher() const {
    const CipherEntryPoints& library = mapper().entries();
    return strength() == OracleTripleDes::twoKeyStrength ? library.evp_des_ede_cbc() : library.evp_des_ede3_cbc();
}

RC4Encryptor::RC4Encryptor() : LibraryCipher(0, strength128) {}

RC4Encryptor::~RC4Encryptor() {
    if (state_) {
        ramWipe(state_.get(), sizeof *state_);
    }
}

Status RC4Encryptor::SetKey(ByteView key, CipherDir) {
    const std::size_t size = strengthBytes();
    // A strength below 8 bits gives no key bytes and is refused. Of a longer key only the first
    // `size` bytes count, 16 for a strength of 128.
    if (!mapper().isBound() || size == 0 || key.size() < size) {
        return refuse();
    }
    if (!state_ && !(state_ = ramMake<RC4_KEY>())) {
        return Status::Failed;
    }
    mapper().entries().rc4_set_key(state_.get(), static_cast<int>(size), libraryBytes(key.data()));
    return Status::Ok;
}

Status RC4Encryptor::ProcessData(ByteView in, ByteSpan out) {
    if (!state_ || out.size() < in.size()) {
        return refuse();
    }
    // The state exists only after a `SetKey` that found the library bound. RC4 is its own inverse,
    // so this one call both encrypts and decrypts.
    mapper().entries().rc4(state_.get(), in.size(), libraryBytes(in.data()), libraryBytes(out.data()));
    return Status::Ok;
}

} // namespace vantorel
