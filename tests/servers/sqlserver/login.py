"""From the first packet of a connection to the acknowledged login."""

import os
import struct
import sys

from .engine.session import Session
from .errors import Disconnected, error
from .wire import channel as packets
from .wire import requests, tokens
from .wire.fields import TDS_71, VERSIONS, require
from .wire.tokens import Change, Dialect, Done, Token

_OFF, _ON, _UNSUPPORTED, _REQUIRED = range(4)


def log_on(connection):
    """The session of a client that has proved who it is. Otherwise the connection ends."""
    channel, settings = connection.channel, connection.server.settings
    request, encryption = connection.receive(), _UNSUPPORTED
    if request.kind == "prelogin":
        encryption = _negotiate_encryption(connection, request)
        request = connection.receive()
    elif settings.encryption == "required":
        raise Disconnected
    require(request.kind == "login", f"a {request.kind} message where the login is due")
    if encryption == _OFF:
        channel.stop_tls()

    asked = int(request.fields["version"], 16)
    version = max((known for known in VERSIONS.values() if known <= min(asked, VERSIONS[settings.tds])), default=TDS_71)
    connection.dialect = Dialect(version, settings)
    user = _accept_sspi(connection, request) if request.sspi else _check_password(connection, request.fields)
    return _open_session(connection, user, request.fields)


def _negotiate_encryption(connection, request):
    settings, wish = connection.server.settings, request.fields["encryption"]
    if not settings.certificate or settings.encryption == "unsupported":
        answer = _UNSUPPORTED
    elif wish in (_ON, _REQUIRED):
        answer = _ON
    else:
        answer = _REQUIRED if settings.encryption == "required" else wish
    connection.answer(_prelogin_reply(settings, answer))
    if (wish, answer) in ((_UNSUPPORTED, _REQUIRED), (_ON, _UNSUPPORTED), (_REQUIRED, _UNSUPPORTED)):
        raise Disconnected
    if answer != _UNSUPPORTED:
        connection.channel.start_tls(settings.certificate, settings.key)
    return answer


def _prelogin_reply(settings, encryption):
    options = {requests.PRELOGIN_VERSION: struct.pack(">BBHH", *settings.version_numbers, 0),
               requests.PRELOGIN_ENCRYPTION: bytes([encryption]), requests.PRELOGIN_INSTANCE: b"\0",
               requests.PRELOGIN_THREAD: b"", requests.PRELOGIN_MARS: b"\0"}
    table, data = b"", b""
    for option, value in options.items():
        table += struct.pack(">BHH", option, 5 * len(options) + 1 + len(data), len(value))
        data += value
    return table + bytes([requests.PRELOGIN_END]) + data


def _refuse(connection, *faults):
    dialect = connection.dialect
    connection.answer(b"".join(dialect.message(fault.number, fault.text, fault.severity) for fault in faults)
                      + dialect.done(Token.DONE, Done.ERROR))
    raise Disconnected


def _check_password(connection, fields):
    settings = connection.server.settings
    passwords = {settings.user.lower(): settings.password, **connection.server.instance.logins}
    if passwords.get(fields["user"].lower()) != fields["password"]:
        _refuse(connection, error(18456, fields["user"]))
    return fields["user"]


def _accept_sspi(connection, request):
    import gssapi  # Slow to load, and most tests do without it.

    if account := connection.server.settings.ntlm:
        _provide_ntlm_account(account)
    context = gssapi.SecurityContext(usage="accept")
    try:
        answer = context.step(request.sspi)
        while not context.complete:
            connection.answer(tokens.sized(Token.SSPI, answer))
            request = connection.receive()
            require(request.kind == "sspi", f"a {request.kind} message where an SSPI message is due")
            answer = context.step(request.sspi)
        user = str(context.initiator_name).rstrip("\0")
    except gssapi.exceptions.GSSError as fault:
        print(f"stand-in server: integrated login refused: {fault}", file=sys.stderr)
        _refuse(connection, error(18452))
    if answer:
        connection.preface = tokens.sized(Token.SSPI, answer)
    return user


def _provide_ntlm_account(account):
    """The NTLM mechanism takes accounts only from a file; one in memory leaves nothing behind."""
    descriptor = os.memfd_create("accounts")
    os.write(descriptor, account.encode() + b"\n")
    os.environ["NTLM_USER_FILE"] = f"/proc/self/fd/{descriptor}"
    os.environ.setdefault("LM_COMPAT_LEVEL", "0")  # admits the older kinds of response too


def _open_session(connection, user, fields):
    server, channel, dialect = connection.server, connection.channel, connection.dialect
    name = fields["database"] or server.settings.database
    database = server.instance.databases.get(name.lower())
    if not database:
        _refuse(connection, error(4060, name), error(18456, user))
    limit = packets.MAX_TLS_PACKET_SIZE if channel.is_encrypted else packets.MAX_PACKET_SIZE
    size = min(max(fields["packetSize"] or packets.DEFAULT_PACKET_SIZE, packets.MIN_PACKET_SIZE), limit)
    language = fields["language"] or "us_english"
    host, _, port = server.settings.route.rpartition(":")
    connection.answer(b"".join((
        connection.preface,
        tokens.environment_change(Change.DATABASE, database.name, "master"),
        dialect.message(5701, f"Changed database context to '{database.name}'.", state=2),
        tokens.environment_change(Change.COLLATION, database.collation.wire(), b""),
        tokens.environment_change(Change.LANGUAGE, language, ""),
        dialect.message(5703, f"Changed language setting to {language}."),
        dialect.login_acknowledgement(),
        tokens.environment_change(Change.PACKET_SIZE, str(size), str(packets.DEFAULT_PACKET_SIZE)),
        tokens.routing(host, int(port)) if host else b"",
        dialect.done(Token.DONE, 0))))
    if host:
        raise Disconnected
    channel.packet_size, channel.size_is_agreed = size, True
    return Session(server.instance, connection.session_id, database, user, fields)
