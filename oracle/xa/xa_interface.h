#pragma once

// The X/Open XA interface between a transaction manager and this resource manager: the return codes, the flags, the
// switch through which the manager calls the xa functions, and those functions under their own names. The
// transaction identifier is the framework's `XID`, whose fields are C `long`s as the standard defines them.

#include "framework/connection/xa_trace.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The return codes of the xa functions.
enum class XaCode : int {
    Ok = 0,
    ReadOnly = 3,
    Retry = 4,
    HeuristicMixed = 5,
    HeuristicRollback = 6,
    HeuristicCommit = 7,
    HeuristicHazard = 8,
    ResourceManagerError = -3,  ///< XAER_RMERR
    NoSuchBranch = -4,          ///< XAER_NOTA
    InvalidArguments = -5,      ///< XAER_INVAL
    ProtocolError = -6,         ///< XAER_PROTO
    ResourceManagerFailed = -7, ///< XAER_RMFAIL: the resource manager is unavailable
};

constexpr int xaCodeValue(XaCode code) {
    return static_cast<int>(code);
}

constexpr bool isHeuristic(XaCode code) {
    return code >= XaCode::HeuristicMixed && code <= XaCode::HeuristicHazard;
}

/// The flags of the xa functions.
enum XaFlag : long {
    xaNoFlags = 0,
    xaJoin = 0x00200000L,
    xaEndRecoveryScan = 0x00800000L,
    xaStartRecoveryScan = 0x01000000L,
    xaSuspend = 0x02000000L,
    xaSuccess = 0x04000000L,
    xaResume = 0x08000000L,
    xaFail = 0x20000000L,
    xaOnePhase = 0x40000000L,
    /// The sign bit where `long` has 32 bits.
    xaAsynchronous = static_cast<long>(0x80000000UL),
};

/// The longest global id and branch qualifier.
constexpr long xaMaxIdLength = 64;

/// The switch record of the XA standard: the resource manager's name, its flags and version, and its entry points.
struct xa_switch_t {
    static constexpr std::size_t nameSize = 32;

    char name[nameSize];
    long flags;
    long version;
    int (*xa_open_entry)(char* openString, int rmid, long flags);
    int (*xa_close_entry)(char* closeString, int rmid, long flags);
    int (*xa_start_entry)(XID* xid, int rmid, long flags);
    int (*xa_end_entry)(XID* xid, int rmid, long flags);
    int (*xa_rollback_entry)(XID* xid, int rmid, long flags);
    int (*xa_prepare_entry)(XID* xid, int rmid, long flags);
    int (*xa_commit_entry)(XID* xid, int rmid, long flags);
    int (*xa_recover_entry)(XID* xids, long count, int rmid, long flags);
    int (*xa_forget_entry)(XID* xid, int rmid, long flags);
    int (*xa_complete_entry)(int* handle, int* result, int rmid, long flags);
};

// The layouts that transaction managers compile against: with 64-bit longs the identifier has 152 bytes and the
// entries begin at byte 48; with 32-bit ones 140 bytes and byte 40.
static_assert(sizeof(XID) == 3 * sizeof(long) + XID::dataSize);
static_assert(offsetof(xa_switch_t, flags) == xa_switch_t::nameSize);
static_assert(offsetof(xa_switch_t, xa_open_entry) == xa_switch_t::nameSize + 2 * sizeof(long));

/// The name that the switch carries.
inline constexpr char xaSwitchName[] = "Vantorel Oracle Server";

} // namespace vantorel

extern "C" {

/// The switch; `GetXaSwitch_` fills it on every call.
extern vantorel::xa_switch_t orawireXaSwitch;

/// Stores the switch's address through `xaSwitch` and answers 0. The first argument is not used.
int GetXaSwitch_(unsigned long unused, vantorel::xa_switch_t** xaSwitch);
/// The switch's address.
vantorel::xa_switch_t* MQStart_();

int xa_open(char* openString, int rmid, long flags);
int xa_close(char* closeString, int rmid, long flags);
int xa_start(vantorel::XID* xid, int rmid, long flags);
int xa_end(vantorel::XID* xid, int rmid, long flags);
int xa_rollback(vantorel::XID* xid, int rmid, long flags);
int xa_prepare(vantorel::XID* xid, int rmid, long flags);
int xa_commit(vantorel::XID* xid, int rmid, long flags);
int xa_recover(vantorel::XID* xids, long count, int rmid, long flags);
int xa_forget(vantorel::XID* xid, int rmid, long flags);
/// Always XAER_RMERR: no call runs asynchronously.
int xa_complete(int* handle, int* result, int rmid, long flags);
}
