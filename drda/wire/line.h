#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <vector>

namespace vantorel {

class DrdaNetReadBuffer;

/// How a read waits for the server.
enum class ReplyWait {
    Full, ///< until the bytes arrive or the connection's time-out runs out
    Poll, ///< a short look; nothing arrived is no failure
};

enum class LineRead { Arrived, NothingArrived, Failed };

/// The connection to the server as the buffers see it. The session's socket supplies it and finishes a reply that is
/// still on its way to another buffer before any other buffer reads or writes.
class DrdaLine {
public:
    DrdaLine() = default;
    DrdaLine(const DrdaLine&) = delete;
    DrdaLine& operator=(const DrdaLine&) = delete;
    virtual ~DrdaLine() = default;

    virtual bool connected() const = 0;
    /// Sends every byte; a failure has been posted. Bytes that hold a secret show only their size in a packet log.
    virtual Status write(ByteView data, bool secret) = 0;
    /// Receives what has arrived into `buffer`, at least one byte unless nothing arrived within a poll.
    virtual LineRead read(DrdaNetReadBuffer& reader, ByteSpan buffer, std::size_t& received, ReplyWait wait) = 0;
    /// Breaks the connection after a reply that cannot be followed: nothing more is read from it or written to it.
    virtual void abandon() = 0;
};

/// The cipher of a connection whose security mechanism enciphers user data. Plaintext is padded to whole blocks, each
/// pad byte holding the number of pad bytes.
class DssCipher {
public:
    DssCipher() = default;
    DssCipher(const DssCipher&) = delete;
    DssCipher& operator=(const DssCipher&) = delete;
    virtual ~DssCipher() = default;

    virtual std::size_t blockSize() const = 0;
    /// Starts a new chain from the connection's initialisation vector.
    virtual Status startEncryption() = 0;
    virtual Status startDecryption() = 0;
    /// Goes on with the chain. `data` is whole blocks, except that the last piece of an encryption is padded here.
    virtual Status encryptMore(ByteView data, bool last, std::vector<std::byte>& out) = 0;
    virtual Status decryptMore(ByteView data, std::vector<std::byte>& out) = 0;
};

} // namespace vantorel
