#include "support/store/blk_tmp_file.h"

#include "support/net/messages.h"
#include "support/net/sock.h"
#include "support/store/mem_file.h"
#include "tests/support/store/store_fixture.h"

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// Gives out `incoming` in short pieces with a time-out before each, and collects what is sent.
class ScriptedSocket : public ZoSock {
public:
    ScriptedSocket() : ZoSock(ZoProtocolType::TcpIp) {}

    ZoNetStatus openPipe(const PipeAddress&) override { return ZoNetStatus::Ok; }
    ZoNetStatus closePipe() override { return ZoNetStatus::Ok; }
    void reset() override {}

    ZoNetStatus writePipe(ByteView data, PipeWriteOptions) override {
        sent += charsOf(data);
        return ZoNetStatus::Ok;
    }

    ZoNetStatus readPipe(ByteSpan buffer, std::size_t& received, ReadWait) override {
        timeOut_ = !timeOut_;
        if (timeOut_ || incoming.empty()) {
            return timeOut_ ? ZoNetStatus::TimedOut : ZoNetStatus::NothingArrived;
        }
        received = std::min({buffer.size(), incoming.size(), std::size_t{700}});
        copyBytes(buffer.data(), viewOf(incoming).first(received));
        incoming.erase(0, received);
        return ZoNetStatus::Ok;
    }

    std::string incoming;
    std::string sent;

private:
    bool timeOut_ = false;
};

class BlkTmpFileTest : public StoreTest {
protected:
    static std::string contentsOf(BlkTmpFile& store) {
        std::string bytes(store.length(), 0);
        EXPECT_EQ(store.read(0, spanOf(bytes)), Status::Ok);
        return bytes;
    }

    void changeAtRandom(BlkTmpFile& store, std::string& model) {
        const std::size_t offset = below(model.size() + 1);
        const std::size_t count = std::min(below(40), model.size() - offset);
        std::string bytes = randomBytes(below(40));
        ByteSpan lent;
        switch (below(8)) {
        case 0:
            ASSERT_EQ(store.write(offset, viewOf(bytes)), Status::Ok);
            model.replace(offset, bytes.size(), bytes);
            break;
        case 1:
            ASSERT_EQ(store.tmpPointer(offset, lent, StoreAccess::Write), Status::Ok);
            ASSERT_EQ(lent.empty(), offset == model.size());
            ASSERT_EQ(charsOf(lent), model.substr(offset, lent.size()));
            bytes = randomBytes(lent.size());
            copyBytes(lent.data(), viewOf(bytes));
            model.replace(offset, bytes.size(), bytes);
            break;
        case 2:
            ASSERT_EQ(store.copy(offset, store, count), Status::Ok);
            model += model.substr(offset, count);
            break;
        case 3:
            ASSERT_EQ(store.truncate(offset), Status::Ok);
            model.resize(offset);
            break;
        case 4: {
            ScriptedSocket socket;
            ASSERT_EQ(store.writeToWire(offset, socket, count), Status::Ok);
            ASSERT_EQ(socket.sent, model.substr(offset, count));
            break;
        }
        default:
            ASSERT_EQ(store.append(viewOf(bytes)), Status::Ok);
            model += bytes;
        }
    }
};

TEST_F(BlkTmpFileTest, RandomWorkAgreesWithAString) {
    for (const std::size_t blockSize : {1U, 8U, 33U}) {
        BlkTmpFile store(blockSize);
        std::string model;
        ASSERT_EQ(store.initialize(), Status::Ok);
        for (int round = 1; round <= 4000; ++round) {
            ASSERT_NO_FATAL_FAILURE(changeAtRandom(store, model));
            const std::size_t offset = below(model.size() + 1);
            std::string bytes(std::min(below(2 * blockSize + 1), model.size() - offset), 0);
            ASSERT_EQ(store.read(offset, spanOf(bytes)), Status::Ok);
            ASSERT_EQ(bytes, model.substr(offset, bytes.size()));
            if (round % 100 == 0) {
                ASSERT_EQ(contentsOf(store), model);
                ASSERT_EQ(store.clear(), Status::Ok);
                model.clear();
            }
        }
    }
}

TEST_F(BlkTmpFileTest, FileAppearsBehindTheFirstBlock) {
    BlkTmpFile store(8);
    ASSERT_EQ(store.initialize(), Status::Ok);
    ASSERT_EQ(store.append(viewOf("12345678")), Status::Ok);
    EXPECT_THAT(files(), IsEmpty());
    ASSERT_EQ(store.append(viewOf("9abcdefgh")), Status::Ok);
    EXPECT_EQ(readFile(files().at(0)), "12345678");
    ASSERT_EQ(store.clear(), Status::Ok);
    EXPECT_EQ(readFile(files().at(0)), "");
    store.clearAndClose();
    EXPECT_THAT(files(), IsEmpty());
}

TEST_F(BlkTmpFileTest, FailuresAreReportedAndLoseNothing) {
    BlkTmpFile store(4);
    std::string bytes(4, 0);
    ASSERT_EQ(store.append(viewOf("0123456789ab")), Status::Ok);
    EXPECT_EQ(store.read(12, {}), Status::Ok);
    EXPECT_EQ(store.read(9, spanOf(bytes)), Status::Failed);
    EXPECT_EQ(store.write(13, viewOf("x")), Status::Failed);
    cutFile();
    EXPECT_EQ(store.read(0, spanOf(bytes)), Status::Failed);
    EXPECT_EQ(store.read(0, spanOf(bytes)), Status::Failed);
    EXPECT_EQ(errors.size(), 4U);

    errors.clear();
    EXPECT_EQ(store.write(0xFFFFFFFE, viewOf("xy")), Status::Failed);
    fillDisk();
    EXPECT_EQ(store.append(viewOf("c")), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::DiskFull, ErrorsMessage::DiskFull));
    EXPECT_EQ(store.length(), 12U);
    EXPECT_EQ(store.read(6, spanOf(bytes)), Status::Ok);
    EXPECT_EQ(bytes, "6789");
}

TEST_F(BlkTmpFileTest, IntegersFollowTheByteOrder) {
    for (const auto& [order, stored] : {std::pair{std::endian::big, "\1\2\3\4"}, {std::endian::little, "\4\3\2\1"}}) {
        BlkTmpFile store(3);
        ASSERT_EQ(store.initialize(order), Status::Ok);
        ASSERT_EQ(store.appendInt32(0x01020304), Status::Ok);
        EXPECT_EQ(contentsOf(store), stored);
        std::uint32_t value = 0;
        EXPECT_EQ(store.readInt32(value), Status::Failed);
        store.setCursor(0);
        EXPECT_EQ(store.readInt32(value), Status::Ok);
        EXPECT_EQ(value, 0x01020304U);
        store.setCursor(0);
        EXPECT_EQ(store.readBEInt32(value), Status::Ok);
        EXPECT_EQ(value, 0x04030201U);
    }
}

TEST_F(BlkTmpFileTest, WireTransfersAreBounded) {
    BlkTmpFile store(1000);
    ScriptedSocket socket;
    const std::string value = socket.incoming = randomBytes(34'500);
    ASSERT_EQ(store.appendFromWire(socket, 100'000, ReadWait::Ordinary), Status::Ok);
    EXPECT_EQ(store.length(), 32768U);
    // Nothing more is awaited once the count has arrived, although the block has room left.
    ASSERT_EQ(store.appendFromWire(socket, value.size() - 32768, ReadWait::Ordinary), Status::Ok);
    EXPECT_EQ(contentsOf(store), value);

    bool timedOut = false;
    EXPECT_EQ(store.appendFromWire(socket, 1, ReadWait::Short, &timedOut), Status::Ok);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(store.appendFromWire(socket, 1, ReadWait::Short), Status::Failed);
    EXPECT_EQ(store.writeToWire(1, socket, value.size()), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(NetMessage::DataIncomplete));
}

TEST_F(BlkTmpFileTest, MemFileGivesWhatItHas) {
    MemFile store(4);
    for (const std::string_view piece : {"", "012", "3", "", "456789"}) {
        ASSERT_EQ(store.append(viewOf(piece)), Status::Ok);
    }
    std::string bytes(9, '.');
    EXPECT_EQ(store.read(11, spanOf(bytes)), 0U);
    EXPECT_EQ(store.read(3, spanOf(bytes)), 7U);
    EXPECT_EQ(bytes, "3456789..");
    EXPECT_EQ(charsOf(store.tmpPointer(5)), "567");
    store.clear();
    EXPECT_TRUE(store.tmpPointer(0).empty());
}

} // namespace
} // namespace vantorel::test
