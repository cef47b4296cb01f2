#pragma once

#include "drda/wire/line.h"
#include "framework/connect/socket.h"
#include "support/net/tcpip.h"

#include <memory>
#include <string_view>

namespace vantorel {

class BaseConnection;
class DrdaNetReadBuffer;

/// The connection's socket. Before any buffer reads or writes, it finishes a reply that an asynchronous request left
/// on the line for another buffer; when that fails, the link stays broken until the socket is closed.
class DrdaSocket final : public DrdaLine {
public:
    explicit DrdaSocket(BaseConnection* connection = nullptr);
    ~DrdaSocket() override;

    /// A transport of the kind that the connection's EncryptionMethod asks for, or plain TCP whatever it asks.
    Status open();
    Status openPlain();
    /// Takes a transport that was made elsewhere, in place of the connection's.
    void adoptTransport(std::unique_ptr<ZoTCPIP> transport);
    Status connect(std::u16string_view host, std::u16string_view port);
    /// Forgets a pending reply, mends the link and closes the transport.
    void close();
    /// The same, dropping the connection without a word to the server.
    void reset();

    ZoTCPIP* transport() const;
    /// Limits each wait of the transport, in seconds.
    void setTimeout(std::uint32_t seconds);
    LingerMode lingerMode = LingerMode::Abort;

    bool connected() const override;
    Status write(ByteView data, bool secret) override;
    LineRead read(DrdaNetReadBuffer& reader, ByteSpan buffer, std::size_t& received, ReplyWait wait) override;
    void abandon() override;

    /// Has the buffer whose reply is still on the line receive it.
    LineRead drainPendingReply(DrdaNetReadBuffer& caller, ReplyWait wait);
    DrdaNetReadBuffer* pendingReader() const { return pendingReader_; }

private:
    BaseConnection* connection_;
    std::unique_ptr<BaseSocket> baseSocket_;
    std::unique_ptr<ZoTCPIP> adopted_;
    DrdaNetReadBuffer* pendingReader_ = nullptr;
    bool linkBroken_ = false;
};

} // namespace vantorel
