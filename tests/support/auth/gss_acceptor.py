"""The server's side of a GSS-API exchange. Each line of input is a request with a hexadecimal argument:

accept TOKEN    answers "TOKEN continue", "TOKEN CLIENT" or "refused"
wrap MESSAGE    answers the token
unwrap TOKEN    answers the message
"""
import sys

import gssapi

MECHANISMS = {"kerberos": "1.2.840.113554.1.2.2", "ntlm": "1.3.6.1.4.1.311.2.2.10"}
mechanism = gssapi.OID.from_int_seq(MECHANISMS[sys.argv[1]])
gssapi.SecurityContext.__DEFER_STEP_ERRORS__ = False
context = gssapi.SecurityContext(creds=gssapi.Credentials(usage="accept", mechs=[mechanism]), usage="accept")


def accept(token):
    try:
        answer = context.step(token) or b""
    except gssapi.exceptions.GSSError:
        return "refused"
    return answer.hex() + " " + (str(context.initiator_name).rstrip("\0") if context.complete else "continue")


REQUESTS = {
    "accept": accept,
    "wrap": lambda message: context.wrap(message, False).message.hex(),
    "unwrap": lambda token: context.unwrap(token).message.hex(),
}

for line in sys.stdin:
    request, argument = line.split()
    print(REQUESTS[request](bytes.fromhex(argument)), flush=True)
