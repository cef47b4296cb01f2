"""The security tokens of the Kerberos and NTS logons, which the client sends without their first 17 bytes."""

import sys

# Oracle's service errors for a token that proves nothing, and for one that the server cannot take.
REFUSED, UNUSABLE = 12631, 12638
_KERBEROS_OID = bytes.fromhex("06092a864886f712010202")
_INITIAL_CONTEXT = b"\x01\x00"


def _der_length(count):
    if count < 0x80:
        return bytes([count])
    size = (count.bit_length() + 7) // 8
    return bytes([0x80 | size]) + count.to_bytes(size, "big")


def kerberos_token(request):
    """The whole GSS token around a Kerberos AP-REQ: what the client cut off, put back."""
    body = _KERBEROS_OID + _INITIAL_CONTEXT + request
    return b"\x60" + _der_length(len(body)) + body


def authenticate(settings, mechanism, token):
    """The service error to answer (0 when the token proves an account) and the client's principal, if known."""
    if not token:
        return UNUSABLE, ""
    if mechanism == b"NTS":
        # One round trip leaves no room for NTLM's challenge and answer: the token is kept for the test to judge.
        return (0 if settings.ntlm else UNUSABLE), ""
    if not settings.kerberos:
        return UNUSABLE, ""
    import gssapi  # Slow to load, and most tests do without it.

    service, _, rest = settings.kerberos.partition("/")
    try:
        name = gssapi.Name(f"{service}@{rest.split('@')[0]}", gssapi.NameType.hostbased_service)
        context = gssapi.SecurityContext(creds=gssapi.Credentials(name=name, usage="accept"), usage="accept")
        context.step(kerberos_token(token))
        if not context.complete:
            return REFUSED, ""
        return 0, str(context.initiator_name)
    except gssapi.exceptions.GSSError as fault:
        print(f"stand-in Oracle server: a Kerberos token refused: {fault}", file=sys.stderr)
        return REFUSED, ""
