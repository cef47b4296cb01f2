#include "framework/connect/common_options.h"
#include "framework/connect/option_lookup.h"
#include "support/config/tracing.h"
#include "support/os/local_time.h"
#include "support/text/quoting.h"

#include <cstdio>

namespace vantorel {
namespace {

constexpr OptionKey switchKey{u"EPL", u"EnablePacketLogging", u"0"};
constexpr OptionKey optionsKey{u"PLO", u"PacketLoggingOptions", u"0"};
constexpr OptionKey modeKey{u"PLM", u"PacketLoggingMode", u"0"};
constexpr OptionKey bufferSizeKey{u"PLMBS", u"PacketLoggingMemBuffSize", u"1024"};
constexpr OptionKey fileSizeKey{u"PLMFS", u"PacketLoggingMaxFileSize", u"102400"};
constexpr OptionKey fileCountKey{u"PLMNF", u"PacketLoggingMaxNumFiles", u"10"};
constexpr OptionKey flushKey{u"PLF", u"PacketLoggingFlush", u"0"};
constexpr OptionKey prefixKey{u"PLFP", u"PacketLoggingFilePrefix", u"pkt"};

/// The section "ODBC" sets these options for all data sources.
OptionValue findLogOption(OptionReader& reader, const OptionKey& key) {
    OptionValue value = reader.find(key);
    if (value.source == OptionSource::Default) {
        if (const std::u16string common = readDataSourceOption(u"ODBC", key.longKeyword); !common.empty()) {
            reader.note(value.text.initialize(common));
        }
    }
    return value;
}

template <typename Number>
Number logNumber(OptionReader& reader, const OptionKey& key) {
    return reader.numberOf<Number>(findLogOption(reader, key)).value_or(0);
}

std::string timeStamp() {
    constexpr std::size_t longestStamp = 48;
    const os_time now = bosdate();
    char stamp[longestStamp];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, now.milliseconds);
    return stamp;
}

std::string tracerAttributes(OptionReader& reader) {
    const auto number = [&reader](const OptionKey& key) {
        return std::to_string(logNumber<std::uint32_t>(reader, key));
    };
    std::string attributes = "ODBCTraceMode=" + number(modeKey);
    attributes += ";ODBCTraceMemBuffSize=" + number(bufferSizeKey);
    attributes += ";ODBCTraceMaxFileSize=" + number(fileSizeKey);
    attributes += ";ODBCTraceMaxNumFiles=" + number(fileCountKey);
    attributes += ";ODBCTraceFlush=" + number(flushKey);
    std::string prefix;
    reader.note(reader.connection().newSqlTextFromUtf16(findLogOption(reader, prefixKey).text, prefix));
    return attributes + ";TraceFile=" + quotedText(prefix + timeStamp() + "_.out", '{');
}

/// Null when the tracer refuses its settings, which is no reason to refuse the connect.
std::unique_ptr<ZoTracing> openTracer(const std::string& attributes) {
    const PrivateErrorList ignored;
    std::unique_ptr<ZoTracing> tracer = ZoTracingMgr::getTracing(attributes);
    return tracer && succeeded(tracer->open(attributes)) ? std::move(tracer) : nullptr;
}

} // namespace

void readPacketLoggingOptions(OptionReader& reader) {
    BaseConnection& connection = reader.connection();
    SocketOptions& socket = connection.options.socket;
    socket.enablePacketLogging = logNumber<std::uint16_t>(reader, switchKey);
    if (socket.enablePacketLogging == 0) {
        for (const OptionKey& key :
             {optionsKey, modeKey, bufferSizeKey, fileSizeKey, fileCountKey, flushKey, prefixKey}) {
            reader.markUsed(key);
        }
        return;
    }
    socket.packetLoggingOptions = logNumber<std::uint32_t>(reader, optionsKey);
    const std::string attributes = tracerAttributes(reader);
    // The transport of an earlier browse step may still be writing to the tracer that exists.
    if (succeeded(reader.status()) && !connection.packetLog) {
        connection.packetLog = openTracer(attributes);
    }
    if (!connection.packetLog) {
        socket.enablePacketLogging = 0;
    }
}

} // namespace vantorel
