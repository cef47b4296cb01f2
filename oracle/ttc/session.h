#pragma once

#include "oracle/tns/link.h"
#include "oracle/ttc/error_handler.h"

#include <cstdint>

namespace vantorel {

class TTCBuffer;

/// What the dispatcher reads and writes of a session: its line (the packet layer's part), the error handler on which
/// every failure is recorded, and the negotiated facts that change how replies are read. The session object derives
/// from it and restarts the cipher streams; statements reach it through their session.
class TTCSession : public TnsLink {
public:
    /// Server versions from which the status record and the end of call grow a field, and from which return
    /// parameters may end with a trailer.
    static constexpr std::int32_t versionWithCallEndValue = 100000;
    static constexpr std::int32_t versionWithReturnTrailer = 102000;
    /// Below this version return parameters hold their numbers alone: a 10.2 server sends no bytes, no key/value
    /// pairs and no trailer behind them.
    static constexpr std::int32_t versionWithReturnPairs = 110000;

    /// Whether return parameters go on behind their numbers.
    bool returnParametersGoOn() const { return serverVersion >= versionWithReturnPairs; }

    /// The handler is the connection's and outlives the session; null records go to the shared missing-handler record.
    explicit TTCSession(TTCErrorHandler* errorHandler) : errorHandler_(errorHandler) {}

    void recordFailure(const TnsFailure& failure) override;
    void markLatestAsConnectFailure() override;

    /// Records a status, or an Oracle error number, and answers the record.
    TTCError& record(std::int32_t status, std::int32_t nativeError = 0);
    TTCError& record(TTCStatus status, std::int32_t nativeError = 0) {
        return record(statusValue(status), nativeError);
    }

    TTCErrorHandler* errorHandler() const { return errorHandler_; }

    /// The server's version number, as the version query gives it; 0 until then.
    std::int32_t serverVersion = 0;
    /// Status records start with a flags word (the logon decides by the server's capabilities).
    bool extendedStatus = false;
    /// The buffer whose call completed after its break had gone out: the server's answer to that break is still on
    /// its way and is read through this buffer before the next call starts. Null when nothing is owed.
    TTCBuffer* breakAnswerOwedBy = nullptr;

private:
    TTCErrorHandler* errorHandler_;
};

} // namespace vantorel
