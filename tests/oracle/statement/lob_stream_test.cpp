// The LOB sink and source on a session of the stand-in: values written in 1 MiB appends that end on whole
// characters, and read back in pieces of any size.

#include "framework/connection/environment.h"
#include "framework/connection/stub_connection.h"
#include "oracle/connection/connection.h"
#include "oracle/cursor/statement.h"
#include "oracle/statement/lob_stream.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/oracle_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

class LobStream : public ErrorTest {
protected:
    void SetUp() override {
        connection.ora.host.text = u"127.0.0.1";
        const std::string port = std::to_string(server.port());
        connection.ora.port.text = std::u16string(port.begin(), port.end());
        connection.ora.serviceName.text = u"ORCL";
        connection.ora.localTimeZoneOffset.clear();
        ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
        ASSERT_EQ(connection.setPassword(u"tiger"), Status::Ok);
        ASSERT_EQ(connection.connectSession(), Status::Ok) << errors.describe();
        ASSERT_EQ(connection.newTtcCursor(cursor), Status::Ok) << errors.describe();
    }

    void TearDown() override {
        if (cursor) {
            ignoreOutcome(connection.freeTtcCursor(cursor));
        }
        ignoreOutcome(connection.disconnectSession());
    }

    /// The sizes of the appends that reached the server since the last look.
    std::vector<std::size_t> appends() {
        std::vector<std::size_t> sizes;
        for (const OracleRequest& request : server.takeRequests()) {
            const auto operation = request.fields.find("operation");
            if (request.text == "lob" && operation != request.fields.end() && operation->second == "append") {
                sizes.push_back(std::stoul(request.fields.at("bytes")));
            }
        }
        return sizes;
    }

    /// Writes the value in pieces of `piece` bytes, the last one flagged as the end.
    void write(ZoLobSink& sink, const std::string& value, std::size_t piece) {
        for (std::size_t at = 0; at < value.size(); at += piece) {
            const std::size_t size = std::min(piece, value.size() - at);
            ASSERT_EQ(sink.writeData(bytesOf(value.data() + at, size), at + size < value.size()), Status::Ok)
                << errors.describe();
        }
    }

    /// Reads the whole value with the buffer form in pieces of `piece` bytes.
    std::string readAll(ZoLobSource& source, std::size_t piece) {
        std::string value;
        std::vector<std::byte> buffer(piece);
        bool more = true;
        int calls = 0;
        while (more && calls++ < 100000) {
            std::size_t length = 0;
            if (source.getData(ByteSpan(buffer), length, more) != Status::Ok) {
                ADD_FAILURE() << errors.describe();
                break;
            }
            value.append(reinterpret_cast<const char*>(buffer.data()), length);
        }
        return value;
    }

    OracleServer server;
    DummyEnv environment;
    BaseStubConnection handle{environment};
    Or8Connection& connection = static_cast<Or8Connection&>(handle.attachConnection(environment.createConnection()));
    std::unique_ptr<TTCStmt> cursor;
};

/// About `bytes` of text in the code page whose characters take two and four bytes in UTF-16, or two and three in
/// UTF-8, so that 1 MiB ends inside one.
std::string mixedText(std::size_t bytes, std::int32_t codePage) {
    std::string pattern;
    if (codePage == codePageUtf16Le) {
        pattern = std::string("a\x00\x3d\xd8\x00\xde", 6);
    } else if (codePage == codePageUtf16Be) {
        pattern = std::string("\x00"
                              "a\xd8\x3d\xde\x00",
                              6);
    } else {
        pattern = "a\xe2\x82\xac";
    }
    std::string text;
    text.reserve(bytes);
    while (text.size() + pattern.size() <= bytes) {
        text += pattern;
    }
    return text;
}

/// Whether the bytes end on a whole character of the pattern's code page.
bool endsWhole(std::size_t offset, std::size_t size, std::int32_t codePage) {
    const std::size_t end = offset + size;
    if (codePage == codePageUtf16Le || codePage == codePageUtf16Be) {
        return end % 6 == 0 || end % 6 == 2;
    }
    return end % 4 == 0 || end % 4 == 1;
}

TEST_F(LobStream, AValueGoesOutInMebibyteAppendsOfWholeCharacters) {
    ZoLobSink sink;
    ASSERT_EQ(sink.init(), Status::Ok);
    LobLocator locator{};
    ASSERT_EQ(sink.open(connection, *cursor, 0, 0, nullptr, locator), Status::Ok) << errors.describe();
    server.takeRequests();
    const std::string blob(5 * mebibyte / 2, 'b');
    write(sink, blob, 100 * 1024);
    EXPECT_EQ(appends(), (std::vector<std::size_t>{mebibyte, mebibyte, mebibyte / 2}));
    EXPECT_EQ(sink.bytesWritten(), blob.size());

    // A CLOB of UTF-8 text: each append ends before the character that 1 MiB would split.
    ZoLobSink clobSink;
    ASSERT_EQ(clobSink.init(), Status::Ok);
    LobLocator clobLocator{};
    ASSERT_EQ(clobSink.open(connection, *cursor, 1, static_cast<std::uint16_t>(connection.connData.serverCharsetId),
                            nullptr, clobLocator),
              Status::Ok)
        << errors.describe();
    server.takeRequests();
    const std::int32_t page = clobSink.lob()->dataCodePage;
    const std::string text = mixedText(5 * mebibyte / 2, page);
    write(clobSink, text, 100 * 1024);
    const std::vector<std::size_t> sizes = appends();
    ASSERT_EQ(sizes.size(), 3U);
    std::size_t total = 0;
    for (const std::size_t size : sizes) {
        EXPECT_LE(size, mebibyte);
        EXPECT_TRUE(endsWhole(total, size, page)) << "an append of " << size << " bytes from " << total;
        total += size;
    }
    EXPECT_EQ(total, text.size());
    std::unique_ptr<TTCLob> written = clobSink.takeLob();
    ASSERT_NE(written, nullptr);

    // Read back in pieces of every size, through the source's own buffer.
    ZoLobSource source;
    ASSERT_EQ(source.init(), Status::Ok);
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{65536}, std::size_t{70001}}) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(source.open(connection, *cursor, *written, ByteView(clobLocator), written->dataCodePage), Status::Ok)
            << errors.describe();
        EXPECT_EQ(readAll(source, piece), text);
    }
    // Pieces smaller than a character come through the source's buffer, which hands out all that it holds, also once
    // the server has nothing more.
    ZoLobSink smallSink;
    ASSERT_EQ(smallSink.init(), Status::Ok);
    LobLocator smallLocator{};
    ASSERT_EQ(smallSink.open(connection, *cursor, 1, static_cast<std::uint16_t>(connection.connData.serverCharsetId),
                             nullptr, smallLocator),
              Status::Ok)
        << errors.describe();
    const std::string small = mixedText(6000, page);
    write(smallSink, small, small.size());
    std::unique_ptr<TTCLob> smallLob = smallSink.takeLob();
    ASSERT_EQ(source.open(connection, *cursor, *smallLob, ByteView(smallLocator), smallLob->dataCodePage), Status::Ok)
        << errors.describe();
    EXPECT_EQ(readAll(source, 1), small);
    source.freeMemory();
}

TEST_F(LobStream, ALastPieceThatDoesNotFitGoesStraightFromTheCallersMemory) {
    ZoLobSink sink;
    ASSERT_EQ(sink.init(), Status::Ok);
    LobLocator locator{};
    ASSERT_EQ(sink.open(connection, *cursor, 0, 0, nullptr, locator), Status::Ok) << errors.describe();
    server.takeRequests();
    const std::string blob(3 * mebibyte, 'x');
    ASSERT_EQ(sink.writeData(bytesOf(blob.data(), blob.size()), false), Status::Ok) << errors.describe();
    EXPECT_EQ(appends(), std::vector<std::size_t>{3 * mebibyte});
    // An empty last piece with nothing held sends nothing.
    ASSERT_EQ(sink.writeData({}, false), Status::Ok);
    EXPECT_TRUE(appends().empty());

    ZoLobSource source;
    ASSERT_EQ(source.init(), Status::Ok);
    std::unique_ptr<TTCLob> lob = sink.takeLob();
    ASSERT_EQ(source.open(connection, *cursor, *lob, ByteView(locator), lobRawBytes), Status::Ok) << errors.describe();
    EXPECT_EQ(source.totalLength(), blob.size());
    EXPECT_EQ(readAll(source, 1 << 20), blob);
}

TEST_F(LobStream, UnitsAskedForInTheOtherByteOrderComeSwappedThroughEitherForm) {
    // An NCLOB, held as UTF-16 in the server's byte order.
    ZoLobSink sink;
    ASSERT_EQ(sink.init(), Status::Ok);
    LobLocator locator{};
    ASSERT_EQ(sink.open(connection, *cursor, 2, static_cast<std::uint16_t>(connection.connData.nationalCharsetId),
                        nullptr, locator),
              Status::Ok)
        << errors.describe();
    const std::int32_t held = sink.lob()->dataCodePage;
    ASSERT_TRUE(held == codePageUtf16Le || held == codePageUtf16Be) << held;
    const std::int32_t other = held == codePageUtf16Le ? codePageUtf16Be : codePageUtf16Le;
    const std::string value = mixedText(200006, held);
    write(sink, value, value.size());
    std::unique_ptr<TTCLob> lob = sink.takeLob();
    std::string swapped = value;
    for (std::size_t at = 0; at + 1 < swapped.size(); at += 2) {
        std::swap(swapped[at], swapped[at + 1]);
    }

    ZoLobSource source;
    ASSERT_EQ(source.init(), Status::Ok);
    for (const std::size_t piece : {std::size_t{6}, std::size_t{4000}, std::size_t{300000}}) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(source.open(connection, *cursor, *lob, ByteView(locator), other), Status::Ok) << errors.describe();
        EXPECT_EQ(readAll(source, piece) == swapped, true);
    }
    ASSERT_EQ(source.open(connection, *cursor, *lob, ByteView(locator), other), Status::Ok) << errors.describe();
    std::string viewed;
    for (bool more = true; more;) {
        ByteView piece;
        ASSERT_EQ(source.getData(piece, more), Status::Ok) << errors.describe();
        viewed.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    EXPECT_EQ(viewed == swapped, true);
    // In the order in which they are held, both forms give them as they are.
    ASSERT_EQ(source.open(connection, *cursor, *lob, ByteView(locator), held), Status::Ok) << errors.describe();
    EXPECT_EQ(readAll(source, 4000) == value, true);
    source.freeMemory();
}

/// A locator whose length prefix says `declared` and which holds `held` bytes of data behind the marker at 101.
LobLocator inlineLocator(std::uint16_t declared, std::uint16_t held) {
    LobLocator locator{};
    locator[0] = std::byte{static_cast<std::uint8_t>(declared >> 8)};
    locator[1] = std::byte{static_cast<std::uint8_t>(declared)};
    locator[94] = std::byte{static_cast<std::uint8_t>(held >> 8)};
    locator[95] = std::byte{static_cast<std::uint8_t>(held)};
    locator[101] = std::byte{1};
    for (std::size_t at = 102; at < locator.size(); ++at) {
        locator[at] = std::byte{static_cast<std::uint8_t>('a' + at - 102)};
    }
    return locator;
}

TEST_F(LobStream, DataInsideTheLocatorNeedNoServerAndStayWithinIt) {
    TTCLob lob(cursor.get());
    lob.lobType = OracleType::Blob;
    ZoLobSource source;
    ASSERT_EQ(source.init(), Status::Ok);
    // 110 bytes after the prefix: the 10 data bytes end where the element ends.
    const LobLocator whole = inlineLocator(110, 10);
    server.takeRequests();
    ASSERT_EQ(source.open(connection, *cursor, lob, ByteView(whole), lobRawBytes), Status::Ok) << errors.describe();
    EXPECT_EQ(source.totalLength(), 10U);
    EXPECT_EQ(readAll(source, 4), "abcdefghij");
    EXPECT_TRUE(appends().empty());
    EXPECT_TRUE(server.takeRequests().empty());

    // A prefix that claims more than the element holds is taken as far as the element goes: data said to reach past
    // it are none, so the length of such a locator is not served from memory beyond it.
    const LobLocator beyond = inlineLocator(200, 100);
    EXPECT_EQ(source.open(connection, *cursor, lob, ByteView(beyond), lobRawBytes), Status::Failed);
    source.freeMemory();
}

} // namespace
} // namespace vantorel::test
