#include "support/codepage/code_pages.h"
#include "tests/oracle/cursor/statement_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

// The heap of this program, counted at every allocation, so that a value held whole for a moment inside one call
// shows in the peak.
namespace {

std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

void* counted(void* block) {
    if (block != nullptr) {
        const std::size_t now = heapInUse += malloc_usable_size(block);
        std::size_t peak = heapPeak.load();
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return block;
}

void* allocate(std::size_t size, std::size_t alignment = 0) {
    const std::size_t bytes = size == 0 ? 1 : size;
    return counted(alignment <= alignof(std::max_align_t)
                       ? std::malloc(bytes)
                       : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment));
}

void release(void* block) noexcept {
    if (block != nullptr) {
        heapInUse -= malloc_usable_size(block);
        std::free(block);
    }
}

} // namespace

void* operator new(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    void* block = allocate(size, static_cast<std::size_t>(alignment));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}

namespace vantorel::test {
namespace {

constexpr std::size_t megabyte = 1 << 20;

/// Text of about `bytes` bytes in UTF-8 whose characters take one to four bytes.
constexpr std::size_t patternBytes = 15;
constexpr std::size_t utf16PatternBytes = 16;

std::string mixedUtf8(std::size_t bytes) {
    const std::string pattern = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\xf0\x90\x8d\x88";
    std::string text;
    text.reserve(bytes + pattern.size());
    while (text.size() < bytes) {
        text += pattern;
    }
    return text;
}

/// The same characters in UTF-16 of the given order.
std::string utf16Of(const std::string& utf8, bool bigEndian) {
    std::string units;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t next = 1; next < length; ++next) {
            point = (point << 6) | (static_cast<std::uint8_t>(utf8[at + next]) & 0x3F);
        }
        at += length;
        std::vector<std::uint32_t> parts;
        if (point >= 0x10000) {
            parts = {0xD800 + ((point - 0x10000) >> 10), 0xDC00 + ((point - 0x10000) & 0x3FF)};
        } else {
            parts = {point};
        }
        for (const std::uint32_t unit : parts) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            units += bigEndian ? std::string{high, low} : std::string{low, high};
        }
    }
    return units;
}

class LobStreaming : public StatementTest {
protected:
    /// Writes the text into a new temporary CLOB in pieces, then reads it back in pieces of `readBytes`.
    void roundTrip(const std::string& text, std::int32_t readCodePage, std::size_t unitsPerCharacterByte) {
        std::unique_ptr<TTCStmt> calls = statement(u"");
        ASSERT_NE(calls, nullptr);
        TTCLob lob(calls.get());
        lob.lobType = OracleType::Clob;
        lob.charsetId = static_cast<std::uint16_t>(session->clientCharsetId);
        LobLocator locator{};
        initLobLocator(locator);
        ASSERT_EQ(calls->createTemporaryLob(&lob, locator, 1), TTCStatus::Ok) << latest();
        const std::string written =
            readCodePage == codePageUtf8 ? text : utf16Of(text, lob.dataCodePage == codePageUtf16Be);
        if (readCodePage != codePageUtf8) {
            readCodePage = lob.dataCodePage;
        } else {
            ASSERT_EQ(lob.needsVaryingWidth, 1U) << "version " << session->serverVersion;
            lob.dataCodePage = codePageUtf8;
        }
        // The pieces cut characters in two, as an application's buffers do: UTF-8 inside the euro sign, UTF-16
        // between the halves of U+1F600 (a pattern is 8 units there).
        const std::size_t piece =
            readCodePage == codePageUtf8 ? patternBytes * 65536 + 5 : utf16PatternBytes * 65536 + 8;
        std::string back;
        back.reserve(written.size());
        const std::size_t units = utf16Of(text, false).size() / 2;
        const std::size_t baseline = heapInUse.load();
        heapPeak = baseline;
        for (std::size_t at = 0; at < written.size(); at += piece) {
            const ByteView part = bytesOf(written.data() + at, std::min(piece, written.size() - at));
            ASSERT_EQ(calls->appendLob(&lob, locator, part), TTCStatus::Ok) << latest();
        }
        std::uint64_t length = 0;
        ASSERT_EQ(calls->getLobLength(&lob, locator, length), TTCStatus::Ok) << latest();
        EXPECT_EQ(length, units);

        std::vector<std::byte> buffer(64 * 1024 * unitsPerCharacterByte);
        for (std::uint64_t offset = 1; offset <= units;) {
            std::size_t bytes = buffer.size();
            std::uint64_t amount = 16 * 1024;
            const TTCStatus read = calls->readLob(&lob, locator, bytes, amount, offset, buffer.data(), readCodePage);
            ASSERT_EQ(read, TTCStatus::Ok) << latest();
            ASSERT_GT(amount, 0U);
            back.append(reinterpret_cast<const char*>(buffer.data()), bytes);
            offset += amount;
        }
        // The data streams through: even inside a call the engine holds no more of it than a packet or a piece.
        const std::size_t peak = heapPeak.load();
        EXPECT_GT(peak, baseline + buffer.size() / 2) << "the count sees the read buffer";
        EXPECT_LT(peak - baseline, buffer.size() + megabyte / 2) << "bytes held while " << written.size() << " moved";
        EXPECT_EQ(back.size(), written.size());
        const auto differs = std::mismatch(back.begin(), back.end(), written.begin(), written.end());
        EXPECT_TRUE(back == written) << "the text came back changed at byte " << (differs.first - back.begin());
        ASSERT_EQ(calls->freeTemporaryLob(&lob, locator), TTCStatus::Ok) << latest();
    }
};

TEST_F(LobStreaming, SeveralMegabytesOfUtf16TextComeBackWithCharactersAboveFfff) {
    ASSERT_EQ(openSession(), TTCStatus::Ok) << latest();
    roundTrip(mixedUtf8(3 * megabyte), codePageUtf16Le, 2);
}

TEST_F(LobStreaming, TheVaryingWidthFormKeepsCharactersAboveFfffWhole) {
    startWithAnswers({{"profile", "old"}});
    ASSERT_EQ(openSession(), TTCStatus::Ok) << latest();
    roundTrip(mixedUtf8(2 * megabyte), codePageUtf8, 1);
}

} // namespace
} // namespace vantorel::test
