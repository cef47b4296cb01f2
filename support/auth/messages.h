#pragma once

#include <cstdint>

namespace vantorel {

enum class AuthMessage : std::int32_t {
    // The calling errors of GSS-API, in the order of their codes.
    GssInputUnreadable = 2740,
    GssOutputUnwritable = 2741,
    GssMalformedArgument = 2742,

    // Its routine errors, likewise.
    GssBadMechanism = 2743,
    GssBadName = 2744,
    GssBadNameType = 2745,
    GssBadBindings = 2746,
    GssBadStatus = 2747,
    GssBadSignature = 2748,
    GssNoCredentials = 2749,
    GssNoContext = 2750,
    GssDefectiveToken = 2751,
    GssDefectiveCredentials = 2752,
    GssCredentialsExpired = 2753,
    GssContextExpired = 2754,
    GssFailure = 2755,
    GssBadProtection = 2756,
    GssUnauthorized = 2757,
    GssUnavailable = 2758,
    GssDuplicateElement = 2759,
    GssNotMechanismName = 2760,

    GssOtherCallingError = 2761,
    GssOtherRoutineError = 2762,
    KerberosReason = 2763,
    GssMinorStatus = 2764,
    TokenDoesNotFit = 2766,
    NoServicePrincipal = 2767,

    CacheUnreadable = 2794,
    CacheLacksName = 2795,
    CacheTruncated = 2796,
    CacheKeyLength = 2797,
    NotACredentialCache = 2799,
    CacheDefaultPrincipalShape = 2800,
    CachePrincipalShape = 2801,
    CacheLacksGrantingTicket = 2802,
    CacheOtherKeyType = 2803,
    CacheKeyNotDes = 2804,
    CacheTicketRenewable = 2805,

    NtlmChallengeTruncated = 2813,
    NtlmNoWorkstation = 2815,
    NtlmBadChallenge = 2820,
    NtlmUnknownAttribute = 2821,
    NtlmNoKeyExchange = 2824,
    NtlmNo128BitKeys = 2825,
    NtlmLanManagerRequested = 2826,
    NtlmIdentifyRequested = 2827,
    NtlmNoSessionSecurity = 2828,
    NtlmAnonymousRequested = 2829,
    NtlmNoDomain = 2832,
    NtlmNoUser = 2833,
    NtlmNoPassword = 2834,
    NtlmSingleHostData = 2835,
};

/// The catalog may describe error n of the Kerberos library under this number plus n.
constexpr std::int32_t kerberosReasonBase = 7600;

} // namespace vantorel
