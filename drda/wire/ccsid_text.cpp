/*
 * Converts text between UTF-16 and the bytes of a CCSID, and recodes bytes from one CCSID to
 * another. The CCSID picks the path: a lookup table, big-endian code units, raw bytes, or a code
 * page handed to the shared converter. `transcode` has shortcuts for some pairs and otherwise
 * chains `decode` and `encode` through UTF-16. The conversions clear `out` first, so its old
 * content is lost even on failure and the input must not be a view of it.
 */
#include "drda/wire/ccsid_text.h"

#include "drda/types/ccsid_map.h"
#include "drda/wire/ebcdic.h"
#include "support/codepage/character_converter.h"
#include "support/codepage/lead_bytes.h"
#include "support/codepage/messages.h"
#include "support/errors/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

std::int32_t codePageOf(std::uint16_t ccsid) {
    return drdaCcsidToCodePage(ccsid, BlankMark::Plain);
}

Status unknownCcsid(std::uint16_t ccsid) {
    return fail(CodepageMessage::NoConverter, static_cast<std::uint32_t>(ccsid));
}

} // namespace

bool isEbcdicTextCcsid(std::uint16_t ccsid) {
    return drdaIsEbcdicCcsid(ccsid);
}

std::uint8_t padByteOf(std::uint16_t ccsid) {
    return isEbcdicTextCcsid(ccsid) ? ebcdicBlank : 0x20;
}

Status CcsidText::encode(std::u16string_view text, std::uint16_t ccsid, std::string& out) {
    out.clear();
    if (ccsid == ddmNameCcsid) {
        return encodeEbcdic500(text, out);
    }
    if (isUtf16Ccsid(ccsid)) {
        out.reserve(2 * text.size());
        for (const char16_t unit : text) {
            out.push_back(static_cast<char>(unit >> 8));
            out.push_back(static_cast<char>(unit & 0xFF));
        }
        return Status::Ok;
    }
    const std::int32_t codePage = codePageOf(ccsid);
    if (codePage == 0) {
        return unknownCcsid(ccsid);
    }
    // Room for the widest character per unit and one more: at 3 bytes, 4 units get 15. The floor
    // of 1 keeps the buffer from being empty.
    const std::size_t widest = std::max<std::size_t>(converter_.wnMaxCharSize(codePage), 1);
    out.resize(widest * text.size() + widest);
    std::size_t written = 0;
    RETURN_IF_FAILED(converter_.wnUCS2ToAnsi(out, text, written, codePage));
    out.resize(written);
    return Status::Ok;
}

// The table stands in for the converter, so a character beyond it is answered as the converter answers one that its
// code page lacks: substituted silently, substituted with a warning, or refused, as the connection asks.
Status CcsidText::encodeEbcdic500(std::u16string_view text, std::string& out) {
    ICUSubstitutionErrorInfo& record = converter_.substitution();
    out.reserve(text.size());
    for (const char16_t unit : text) {
        const std::uint8_t byte = ebcdic500FromUnicode(unit);
        // The substitute byte is also the proper code of one character, the one the table holds at
        // that place; only other characters count as substituted.
        if (byte == ebcdicSubstitute && unit != ccsid500ToUnicode[ebcdicSubstitute]) {
            if (record.reportMode == ReportCodePageErrors::Fail) {
                return checkICUreturn(U_INVALID_CHAR_FOUND);
            }
            // The flag is only raised here, never lowered, so one substitution marks the whole
            // text and `report` runs once after the loop.
            record.substituted = record.substituted || record.reportMode != ReportCodePageErrors::Ignore;
        }
        out.push_back(static_cast<char>(byte));
    }
    record.report();
    return Status::Ok;
}

Status CcsidText::decode(ByteView bytes, std::uint16_t ccsid, std::u16string& out) {
    out.clear();
    // Both CCSIDs decode by table, but `encode` has a table for 500 only and sends 37 through the
    // converter.
    if (ccsid == ddmNameCcsid || ccsid == 37) {
        const auto& table = ccsid == 37 ? ccsid37ToUnicode : ccsid500ToUnicode;
        out.reserve(bytes.size());
        for (const std::byte byte : bytes) {
            out.push_back(table[std::to_integer<std::uint8_t>(byte)]);
        }
        return Status::Ok;
    }
    if (isUtf16Ccsid(ccsid)) {
        out.reserve(bytes.size() / 2);
        // An odd last byte is dropped: 5 bytes give 2 units.
        for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
            out.push_back(static_cast<char16_t>(std::to_integer<std::uint16_t>(bytes[at]) << 8 |
                                                std::to_integer<std::uint16_t>(bytes[at + 1])));
        }
        return Status::Ok;
    }
    if (ccsid == rawBytesCcsid) {
        for (const std::byte byte : bytes) {
            out.push_back(std::to_integer<char16_t>(byte));
        }
        return Status::Ok;
    }
    const std::int32_t codePage = codePageOf(ccsid);
    if (codePage == 0) {
        return unknownCcsid(ccsid);
    }
    out.resize(bytes.size() + 1);
    std::size_t written = 0;
    RETURN_IF_FAILED(converter_.wnAnsiToUCS2(out, charsOf(bytes), written, codePage));
    out.resize(written);
    return Status::Ok;
}

Status CcsidText::transcode(ByteView bytes, std::uint16_t from, std::uint16_t to, std::string& out, bool wipe) {
    out.clear();
    if (from == to || from == rawBytesCcsid) {
        out.assign(charsOf(bytes));
        return Status::Ok;
    }
    // Goes byte to byte without a pivot, so the converter's substitution record stays untouched.
    if (from == ddmNameCcsid && to == windowsLatinCcsid) {
        for (const std::byte byte : bytes) {
            out.push_back(static_cast<char>(ccsid500To1252[std::to_integer<std::uint8_t>(byte)]));
        }
        return Status::Ok;
    }
    std::u16string pivot;
    RETURN_IF_FAILED(decode(bytes, from, pivot));
    const Status status = encode(pivot, to, out);
    if (wipe) {
        std::fill(pivot.begin(), pivot.end(), u'\0');
    }
    return status;
}

std::size_t CcsidText::wholeCharacterPrefix(ByteView bytes, std::uint16_t ccsid, std::size_t room) {
    if (bytes.size() <= room) {
        return bytes.size();
    }
    if (ccsid == utf8Ccsid) {
        std::size_t cut = room;
        // The text is longer than `room`, so `bytes[cut]` exists. A continuation byte there means
        // the cut splits a character: for 61 C3 A9 and room 2, A9 moves the cut back to 1, before
        // C3.
        while (cut > 0 && (std::to_integer<std::uint8_t>(bytes[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        return cut;
    }
    if (isUtf16Ccsid(ccsid)) {
        std::size_t cut = room - room % 2;
        // A high surrogate without its low one is half a character.
        if (cut >= 2 && (std::to_integer<std::uint8_t>(bytes[cut - 2]) & 0xFC) == 0xD8) {
            cut -= 2;
        }
        return cut;
    }
    const std::int32_t codePage = ccsid == rawBytesCcsid ? 0 : codePageOf(ccsid);
    // Raw bytes, unknown CCSIDs and single-byte code pages have no character that a cut could
    // split.
    if (codePage == 0 || converter_.wnMaxCharSize(codePage) <= 1) {
        return room;
    }
    // Multi-byte code pages need the converter to find the boundary; without a handle the answer
    // is 0 bytes.
    IcuConverter* converter = converter_.getHandle(codePage);
    return converter != nullptr ? getCountOfBytes(*converter, bytes.first(room)) : 0;
}

} // namespace vantorel
