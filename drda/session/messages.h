#pragma once

#include <cstdint>

namespace vantorel {

enum class DrdaSessionMessage : std::int32_t {
    AbnormalEndOfUnitOfWork = 1210,
    AgentPermanentError = 1211,
    CommandNotAuthorized = 1212,
    CommandCheck = 1213,
    CommandNotSupported = 1214,
    ManagerLevelNotSupported = 1215,
    ManagerDependency = 1216,
    ConversationProtocolError = 1217,
    ResourceLimit = 1219,
    SyntaxErrorAt = 1220,
    SyntaxObjectError = 1222,
    SyntaxCodeFirst = 1223, ///< to 1238, one for each code from 12 to 27
    SyntaxObjectMissing = 1239,
    SyntaxOther = 1240,
    TargetNotSupported = 1241,
    DatabaseNotFound = 1242,
    DatabaseAccessRefused = 1243,
    DatabaseNotAccessed = 1244,
    ObjectNotSupported = 1245,
    DataMismatch = 1246,
    InvalidDescription = 1247,
    UnexpectedReply = 1248,
    SecurityCheckFirst = 8264, ///< to 8271, one for each code from 1 to 8
    SecurityKeyRefused = 8272,
    SecurityRetryFailed = 8273,
    SecurityCheckFailed = 8274,
    SecurityPasswordExpired = 8275,
    SecurityPasswordInvalid = 8276,
    SecurityPasswordMissing = 8277,
    SecurityUserIdMissing = 8278,
    SecurityUserIdInvalid = 8279,
    SecurityUserRevoked = 8280,
    SecurityCheckUnknown = 8282,
    NoFreeSection = 8292,
    PackageTokenRefused = 8305,
    LineFeedInStatement = 8306,
    ParameterNotSupported = 8308,
    NoMoreReply = 8311,
    InterruptAnswered = 8319,
    CcsidRefused = 8332,
    MechanismRefused = 8339,
    NoInterruptAddress = 8345,
    LinkBroken = 8348,
    SecurityKeyExpired = 8375,
    AlgorithmNeedsLevel = 8376,
    SqlamLevelChanged = 8379,
    CipherUnavailable = 8390,
    InterruptIgnored = 8396,
    NothingGiven = 8397, ///< stands in an SQLCODE's text for an SQLSTATE or tokens that the server did not send
};

} // namespace vantorel
