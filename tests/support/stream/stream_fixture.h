#pragma once

#include "support/stream/memory_stream.h"
#include "support/stream/stream_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/support/codepage/icu_reference.h"

#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

inline SourceHandle piecesOf(std::string_view value, std::size_t pieceSize = 100) {
    auto source = std::make_unique<ZoMultiMemorySource>(pieceSize);
    EXPECT_EQ(source->append(viewOf(value)), Status::Ok);
    return source;
}

inline std::string contentsOf(const ZoMultiMemorySink& sink) {
    std::string value;
    for (std::size_t index = 0; index < sink.pieces().count(); ++index) {
        value += charsOf(sink.pieces()[index]);
    }
    return value;
}

/// A sink that lends no memory, as one on a server does.
class RemoteSink final : public ZoDataSink {
public:
    RemoteSink() : ZoDataSink(SinkKind::Driver, false) {}

    void freeMemory() override {}
    Status init() override { return Status::Ok; }
    Status reset() override { return Status::Ok; }
    Status getData(ByteSpan&, bool&) override { return Status::Failed; }
    Status dataWritten(std::size_t, bool) override { return Status::Failed; }

    Status writeData(ByteView data, bool more) override {
        EXPECT_FALSE(ended);
        value += charsOf(data);
        ended = !more;
        return Status::Ok;
    }

    std::string value;
    bool ended = false;
};

/// An application's buffer, at an odd address and with nothing behind it.
class ApplicationBuffer : public ZoMemorySink {
public:
    explicit ApplicationBuffer(std::size_t size) : bytes_(size + 1) { renew(); }

    std::string whole() const { return std::string(charsOf(buffer())); }
    std::string output() const { return whole().substr(0, written()); }

    /// The output of each call for as long as the buffer overflows. Each is checked for its terminator.
    std::vector<std::string> fetchAll(ZoDataConverter& converter, std::size_t terminator) {
        std::vector<std::string> outputs;
        while (succeeded(converter.convert())) {
            EXPECT_EQ(whole().substr(written(), terminator), std::string(terminator, '\0'));
            outputs.push_back(output());
            if (!overflow() || written() == 0) {
                break;
            }
            renew();
            EXPECT_EQ(converter.resetSink(), Status::Ok);
        }
        return outputs;
    }

    void renew() {
        std::fill(bytes_.begin(), bytes_.end(), std::byte{'#'});
        setBuffer(ByteSpan(bytes_).subspan(1));
    }

private:
    std::vector<std::byte> bytes_;
};

inline std::string joined(const std::vector<std::string>& outputs) {
    std::string value;
    for (const std::string& output : outputs) {
        value += output;
    }
    return value;
}

/// Gives an input converter its value as an application does at execution time, part by part.
inline Status putInParts(StreamConverter& converter, ZoMemorySource& source, std::string_view value,
                         std::size_t partSize) {
    for (std::size_t offset = 0; offset < value.size(); offset += partSize) {
        const std::string part(value.substr(offset, partSize));
        source.setData(viewOf(part));
        RETURN_IF_FAILED(converter.resetSource());
        RETURN_IF_FAILED(converter.convert());
    }
    return converter.flushSink();
}

} // namespace vantorel::test
