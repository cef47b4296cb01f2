#pragma once

#include <cstdint>

namespace vantorel {

/// TTC message types: the first byte of every message of a request or a reply.
enum class TTCMessageType : std::uint8_t {
    ProtocolNegotiation = 1,
    DataTypeNegotiation = 2,
    FunctionCall = 3,
    Status = 4,
    RowHeader = 6,
    RowData = 7,
    ReturnParameters = 8,
    EndOfCall = 9,
    IoVector = 11,
    LobData = 14,
    Warning = 15,
    DescribeInformation = 16,
    Notification = 23,
    NativeServices = 0xDE,
};

/// TTC function codes, the second byte of a function call.
enum class TTCFunction : std::uint8_t {
    OpenCursor = 0x02,
    Fetch = 0x05,
    CloseCursors = 0x08,
    Logoff = 0x09,
    AutoCommitOn = 0x0C,
    AutoCommitOff = 0x0D,
    Commit = 0x0E,
    Rollback = 0x0F,
    CloseResultSet = 0x14,
    Version = 0x3B,
    Execute = 0x47,
    ExecuteMode2 = 0x5E,
    LobOperation = 0x60,
    Describe = 0x62,
    AuthenticatePassword = 0x73,
    AuthenticateRequest = 0x76,
    DirectPathPrepare = 0x80,
    DirectPathStream = 0x81,
    DirectPathFinish = 0x82,
};

/// What a caller tells the dispatcher to expect of a reply: the TNS packet type, the TTC message type expected
/// first, and up to two message types expected after return parameters that the dispatcher reads itself.
struct TTCExpectation {
    std::uint32_t word = 0;

    constexpr std::uint8_t packetType() const { return static_cast<std::uint8_t>(word); }
    constexpr std::uint8_t first() const { return static_cast<std::uint8_t>(word >> 8); }
    /// The expectation that follows a return-parameter message: the next bytes move down.
    constexpr TTCExpectation afterReturnParameters() const { return {(word & 0xFF) | ((word >> 8) & ~0xFFu)}; }
    constexpr std::uint8_t next() const { return static_cast<std::uint8_t>(word >> 16); }
};

inline constexpr TTCExpectation expectAccept{0x0001};
inline constexpr TTCExpectation expectEndOfCall{0x0906};
inline constexpr TTCExpectation expectReturnParameters{0x0806};
inline constexpr TTCExpectation expectReturnParametersThenStatus{0x040806};
inline constexpr TTCExpectation expectRowHeader{0x0606};
inline constexpr TTCExpectation expectRowData{0x0706};
inline constexpr TTCExpectation expectIoVector{0x0B06};
inline constexpr TTCExpectation expectLobData{0x0E06};
inline constexpr TTCExpectation expectDescribe{0x1006};
inline constexpr TTCExpectation expectProtocolNegotiation{0x0106};
inline constexpr TTCExpectation expectDataTypeNegotiation{0x0206};
inline constexpr TTCExpectation expectNativeServices{0xDE06};
inline constexpr TTCExpectation expectWarningThenStatus{0x0F06};
inline constexpr TTCExpectation expectStatus{0x0406};

} // namespace vantorel
