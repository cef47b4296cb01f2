/*
 * Builds and caches the bytes that name a package on the wire: three names, each padded to its
 * width, then an eight-byte token. New names or a new token only mark the cache stale, and the
 * next encode rebuilds it; a changed suffix is found there by comparison. The view that encode
 * hands out points into the object's own buffer, so it must be used before the next encode.
 */
#include "drda/session/package_name.h"

#include "support/text/characters.h"

#include <algorithm>

namespace vantorel {
namespace {

std::u16string_view limited(std::u16string_view name) {
    return name.substr(0, DrdaPkgNamCsn::nameLimit);
}

} // namespace

void DrdaPkgNamCsn::setNames(std::u16string_view databaseName, std::u16string_view collection,
                             std::u16string_view packageId) {
    databaseName_ = limited(databaseName);
    collection_ = limited(collection);
    strUpper(collection_);
    packageId_ = limited(packageId);
    encoded_ = false;
}

void DrdaPkgNamCsn::setConsistencyToken(std::string_view token) {
    token_ = token;
    encoded_ = false;
}

bool DrdaPkgNamCsn::longForm() const {
    return std::max({databaseName_.size(), collection_.size(), packageId_.size()}) > standardWidth;
}

// In the long form, names of 20 and 5 characters get the widths 20 and 18.
std::size_t DrdaPkgNamCsn::widthOf(std::size_t characters) const {
    return longForm() ? std::max(characters, standardWidth) : standardWidth;
}

std::u16string DrdaPkgNamCsn::packageText() const {
    std::u16string text = packageId_;
    if (suffix_ != 0) {
        text.push_back(suffix_);
    }
    return text;
}

// Grows the buffer only where the field reaches past its end, so the same code appends a new field
// and overwrites an old one in place.
Status DrdaPkgNamCsn::encodeField(DrdaNetWriteBuffer& writer, std::u16string_view name, std::size_t width,
                                  std::uint16_t ccsid, std::size_t at) {
    const std::size_t bytes = isUtf16Ccsid(ccsid) ? 2 * width : width;
    if (encoding_.size() < at + bytes) {
        encoding_.resize(at + bytes);
    }
    return writer.fillFixedTextW(name, ByteSpan(encoding_).subspan(at, bytes), ccsid);
}

Status DrdaPkgNamCsn::encode(DrdaNetWriteBuffer& writer, std::uint16_t ccsid, ByteView& encoding) {
    const bool isLong = longForm();
    const std::size_t unit = isUtf16Ccsid(ccsid) ? 2 : 1;
    // The CCSID is not compared with the one the bytes were built for, so after a change of it the
    // encoding must be invalidated first.
    if (!encoded_) {
        encoding_.clear();
        std::size_t at = 0;
        const auto field = [&](std::u16string_view name, std::size_t characters, bool isPackage) -> Status {
            const std::size_t width = widthOf(characters);
            if (isLong) {
                encoding_.resize(at + 2);
                // Counts bytes and not itself: 20 characters in a UTF-16 CCSID give 40.
                storeBigEndian<std::uint16_t>(encoding_.data() + at, static_cast<std::uint16_t>(width * unit));
                at += 2;
            }
            if (isPackage) {
                // Taken behind the length, so that a later suffix rewrite starts at the name's own
                // bytes.
                packageIdPosition_ = at;
                packageIdWidth_ = width;
            }
            RETURN_IF_FAILED(encodeField(writer, name, width, ccsid, at));
            at += width * unit;
            return Status::Ok;
        };
        RETURN_IF_FAILED(field(databaseName_, databaseName_.size(), false));
        RETURN_IF_FAILED(field(collection_, collection_.size(), false));
        RETURN_IF_FAILED(field(packageText(), packageId_.size(), true));
        std::string token = token_.substr(0, tokenSize);
        token.append(tokenSize - token.size(), ' ');
        const ByteView tokenBytes = bytesOf(std::string_view(token));
        encoding_.insert(encoding_.end(), tokenBytes.begin(), tokenBytes.end());
        encodedSuffix_ = suffix_;
        // Set last, so that after a failed field the next call starts afresh.
        encoded_ = true;
    } else if (encodedSuffix_ != suffix_) {
        RETURN_IF_FAILED(encodeField(writer, packageText(), packageIdWidth_, ccsid, packageIdPosition_));
        encodedSuffix_ = suffix_;
    }
    encoding = encoding_;
    return Status::Ok;
}

} // namespace vantorel
