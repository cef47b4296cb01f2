#include "framework/connection/data_pools.h"

#include "framework/connection/connection.h"
#include "support/store/tmp_file_stream.h"

namespace vantorel {
namespace {

template <typename Pools, typename Kind>
auto& poolOf(Pools& pools, Kind kind) {
    return pools[static_cast<std::size_t>(kind) - 1];
}

template <typename Pools, typename Object>
void keep(Pools& pools, std::unique_ptr<Object> object) noexcept {
    // An object that cannot be kept is deleted, which loses nothing, so nobody is told.
    const PrivateErrorList ignored;
    ignoreOutcome(catchOutOfMemory([&] {
        auto& pool = poolOf(pools, object->kind());
        if (succeeded(object->prepareToCache()) && pool.size() < DataObjectPools::capacityPerKind) {
            pool.push_back(std::move(object));
        }
    }));
}

} // namespace

template <typename Object, std::size_t kinds, typename Kind>
StreamHandle<Object> DataObjectPools::acquire(std::array<std::vector<std::unique_ptr<Object>>, kinds>& pools,
                                              Kind kind) {
    std::unique_ptr<Object> object;
    if (auto& pool = poolOf(pools, kind); !pool.empty()) {
        object = std::move(pool.back());
        pool.pop_back();
    } else if (object = create(kind); !object || failed(object->init())) {
        return {};
    }
    return {std::move(object), this};
}

std::unique_ptr<ZoDataSink> DataObjectPools::create(SinkKind kind) {
    switch (kind) {
    case SinkKind::Memory:
        return std::make_unique<ZoMemorySink>();
    case SinkKind::MultiMemory:
        return std::make_unique<ZoMultiMemorySink>();
    case SinkKind::TmpFile:
        return std::make_unique<ZoTmpFileSink>(connection_->driver.tempSinkMemorySize);
    default:
        return connection_->createLobSink();
    }
}

std::unique_ptr<ZoDataSource> DataObjectPools::create(SourceKind kind) {
    switch (kind) {
    case SourceKind::Memory:
        return std::make_unique<ZoMemorySource>();
    case SourceKind::MultiMemory:
        return std::make_unique<ZoMultiMemorySource>();
    case SourceKind::TmpFile:
        return std::make_unique<ZoTmpFileSource>();
    default:
        return connection_->createLobSource();
    }
}

std::unique_ptr<ZoDataConverter> DataObjectPools::create(ConverterKind kind) {
    switch (kind) {
    case ConverterKind::Binary:
        return std::make_unique<ZoBinaryConverter>();
    case ConverterKind::Char:
        return std::make_unique<ZoCharConverter>(&converters_);
    case ConverterKind::BinaryInput:
        return std::make_unique<ZoBinaryConverterInput>();
    case ConverterKind::CharInput:
        return std::make_unique<ZoCharConverterInput>(&converters_);
    case ConverterKind::SimpleChar:
        return std::make_unique<ZoSimpleCharConverter>(&converters_);
    default:
        return connection_->createDataConverter();
    }
}

SinkHandle DataObjectPools::acquireSink(SinkKind kind) {
    return acquire(idleSinks_, kind);
}

SourceHandle DataObjectPools::acquireSource(SourceKind kind) {
    return acquire(idleSources_, kind);
}

ConverterHandle DataObjectPools::acquireConverter(ConverterKind kind) {
    return acquire(idleConverters_, kind);
}

StreamHandle<ZoMemorySink> DataObjectPools::acquireBufferSink(ByteSpan buffer) {
    auto sink = acquireSink(SinkKind::Memory).as<ZoMemorySink>();
    if (sink) {
        sink->setBuffer(buffer);
    }
    return sink;
}

StreamHandle<ZoMemorySource> DataObjectPools::acquireBufferSource(ByteView data) {
    auto source = acquireSource(SourceKind::Memory).as<ZoMemorySource>();
    if (source) {
        source->setData(data);
    }
    return source;
}

ConverterHandle DataObjectPools::newBinaryConverter(SourceHandle source, SinkHandle sink, BinaryType type,
                                                    bool terminate) {
    auto converter = acquireConverter(ConverterKind::Binary).as<ZoBinaryConverter>();
    if (!converter || failed(converter->reset(std::move(source), std::move(sink), type, terminate))) {
        return {};
    }
    return converter;
}

ConverterHandle DataObjectPools::newCharConverter(SourceHandle source, SinkHandle sink, std::int32_t fromPage,
                                                  std::int32_t toPage, bool terminate) {
    auto converter = acquireConverter(ConverterKind::Char).as<ZoCharConverter>();
    if (!converter || failed(converter->reset(std::move(source), std::move(sink), fromPage, toPage, terminate))) {
        return {};
    }
    return converter;
}

void DataObjectPools::clear() {
    idleConverters_ = {};
    idleSources_ = {};
    idleSinks_ = {};
}

void DataObjectPools::recycle(std::unique_ptr<ZoDataSource> source) noexcept {
    keep(idleSources_, std::move(source));
}

void DataObjectPools::recycle(std::unique_ptr<ZoDataSink> sink) noexcept {
    keep(idleSinks_, std::move(sink));
}

void DataObjectPools::recycle(std::unique_ptr<ZoDataConverter> converter) noexcept {
    keep(idleConverters_, std::move(converter));
}

} // namespace vantorel
