"""The protocol and data-type negotiations, the version query and the logon calls."""

from . import crypto, profiles, replies
from .wire import Malformed, Writer

_OLD_BLOCK_CAPS = 37
# The data type of the protocol's own 16-bit unsigned integers.
UB2 = 26


class Request:
    """One request as the server understood it; tests read these back."""

    def __init__(self, connection, kind, text="", fields=None, payload=b""):
        self.connection, self.kind, self.text = connection, kind, text
        self.fields = dict(fields or {})
        self.payload = payload

    def matches(self, match):
        return match in ("", self.kind, self.text)


def protocol_request(reader):
    versions = b""
    while not versions.endswith(b"\0"):
        versions += reader.take(1, "the accepted protocol versions")
    if not 0 < versions[0] <= 6 or any(a <= b for a, b in zip(versions, versions[1:])):
        raise Malformed(f"the protocol versions {versions.hex()}")
    end = reader.data.find(b"\0", reader.at)
    if end < 0:
        raise Malformed("the client's banner has no end")
    banner = reader.take(end - reader.at + 1, "the banner")[:-1]
    reader.end("the protocol request")
    return {"versions": versions.hex()}, banner.decode("latin-1")


def protocol_answer(settings, profile):
    w = Writer().ub1(1).ub1(profile.protocol).ub1(0).raw(profile.banner + b"\0")
    w.ub2le(settings.charset).ub1(settings.charset_flags)
    if profile.protocol > 4:
        elements = [(0x0001, 0x0001, 1), (0x0002, 0x0002, 1)]
        w.ub2le(len(elements))
        for first, second, third in elements:
            w.ub2(first).ub2(second).ub1(third)
        block = profiles.format_block(settings.ncharset)
        w.ub2(len(block)).raw(block)
    if profile.protocol > 5:
        caps = server_caps(settings, profile)
        runtime = bytes.fromhex(settings.runtime_caps) if settings.runtime_caps else profile.runtime_caps
        w.ub1(len(caps)).raw(caps).ub1(len(runtime)).raw(runtime)
    return w.bytes()


def server_caps(settings, profile):
    return bytes.fromhex(settings.caps) if settings.caps else profile.caps


def _table(reader, wide):
    """The client's data-type table up to its end mark; the entries and its size in bytes."""
    number = reader.ub2 if wide else reader.ub1
    start, entries = reader.at, []
    while True:
        kind = number("a data type")
        if kind == 0:
            return entries, reader.at - start
        conversion = number("a conversion type")
        if conversion == 0:
            entries.append((kind, 0, 0))
            continue
        representation = number("a representation")
        # Desktop clients may name further types with their representations, pair by pair, before the end of the
        # entry; the answer leaves them out, as a real server's does.
        while number("the end of a data-type entry") != 0:
            number("the representation of a further type")
        entries.append((kind, conversion, representation))


def datatypes_request(reader):
    """Reads Set Datatypes; gives the fields and what the answer needs."""
    charset = reader.ub2le("the client's character set")
    if reader.ub2le("the client's character set, again") != charset:
        raise Malformed("the two character sets of Set Datatypes differ")
    flags = reader.ub1("the character-set flags")
    caps = reader.take(reader.ub1("the length of the capabilities"), "the capabilities")
    runtime = reader.take(reader.ub1("the length of the runtime capabilities"), "the runtime capabilities")
    # The fixed block of the oldest level, or capabilities too short to ask for more, mean level 8.
    if len(caps) == _OLD_BLOCK_CAPS or len(caps) <= 27:
        level = 8
    else:
        level = 10 if caps[27] == 0 else 11
    time_zone = b""
    # A client whose runtime capabilities announce it gives its time zone, whatever its level; the fixed block of
    # the oldest level has a single runtime byte.
    if len(runtime) > 1 and runtime[1] & 1:
        time_zone = reader.take(11, "the client's time zone")
        # The hours and minutes, each plus 60, and either a zero byte before the second mark or the seconds plus 60
        # before it, as real clients send them.
        with_seconds = 60 <= time_zone[6] < 120 and time_zone[7:] == b"\x80\0\0\0"
        if time_zone[:4] != b"\x80\0\0\0" or not (with_seconds or time_zone[6:] == b"\x80\0\0\0\0"):
            raise Malformed(f"the time zone block {time_zone.hex()}")
        if len(caps) > 37 and caps[37] & 2:
            reader.expect(bytes(4), "the four bytes after the time zone")
    wide = level == 11
    entries, size = _table(reader, wide)
    reader.end("Set Datatypes")
    # A client that wants its 16-bit integer type in a representation other than 1 draws every 16-bit and 32-bit
    # number of its calls at full width, in its hardware's byte order: so did the recorded desktop client of 10.2
    # (representation 0x19), while node-oracledb and orawire ask for 1 and compress their numbers.
    full_width = any(kind == UB2 and conversion and representation != 1 for kind, conversion, representation in entries)
    fields = {"charset": charset, "flags": flags, "caps": caps.hex(), "runtimeCaps": runtime.hex(), "level": level,
              "tableForm": 2 if wide else 1, "tableBytes": size, "entries": len(entries),
              "timeZone": time_zone.hex(), "fullWidth": int(full_width)}
    return fields, (caps, entries, wide)


def datatypes_answer(caps, entries, wide):
    # The server's time zone for a client that sets C[1], then the table of what it converts, in the client's form.
    w = Writer().ub1(2)
    if caps[1] == 1:
        w.raw(b"\x80\0\0\0" + bytes([60, 60, 60]) + b"\x80\0\0\0")
        if caps[37:38] and caps[37] & 2:
            w.raw(bytes(4))
    number = w.ub2 if wide else w.ub1
    for kind, conversion, representation in entries:
        number(kind)
        if conversion:
            number(conversion)
            number(representation)
            number(0)
        else:
            number(0)
    number(0)
    return w.bytes()


def version_request(reader):
    if not reader.pointer("the banner's presence"):
        raise Malformed("the version query asks for no banner")
    # orawire gives 256 bytes of room; the recorded desktop client of 10.2 gave 1503.
    if reader.sb4v("the banner's room") < 256:
        raise Malformed("the version query gives less than 256 bytes of room")
    if not (reader.pointer("the banner length's presence") and reader.pointer("the version's presence")):
        raise Malformed("the version query asks for no banner length or no version")
    reader.end("the version query")


def version_answer(peer, profile):
    w = Writer(peer.integers).ub1(replies.RETURN_PARAMETERS).n2(len(profile.version_text))
    if peer.chunked:
        w.chunked(profile.version_text)
    else:
        w.raw(profile.version_text)
    w.n4(profile.version_word)
    peer.version_number = profile.version_number
    return w.bytes() + replies.end_of_call(peer)


def auth_request(reader, chunked, newer=False):
    """Either logon call: the user, the mode and the pairs, keyed by name."""
    present = reader.pointer("the user's presence")
    length = reader.sb4v("the user's length")
    if present != (1 if length else 0):
        raise Malformed("the user's presence does not match its length")
    mode = reader.sb4v("the logon mode")
    if not reader.pointer("the pairs' presence"):
        raise Malformed("a logon call without its pairs")
    count = reader.sb4v("the number of pairs")
    # Clients of TNS 315 and later may leave the first of the two outputs out.
    outputs = (reader.pointer("the first output's presence"), reader.pointer("the second output's presence"))
    if outputs not in (((0, 1), (1, 1)) if newer else ((1, 1),)):
        raise Malformed(f"a logon call gives its outputs as {outputs}")
    # A desktop client gives the length of a text as the size of its buffer, which may be larger than the text.
    user = b""
    if length:
        user = reader.chunked("the user name") if chunked else reader.take(length, "the user name")
        if not 0 < len(user) <= length:
            raise Malformed(f"a user name of {len(user)} bytes announced as {length}")
    pairs, order = {}, []
    for _ in range(count):
        key_length = reader.sb4v("a key's length")
        key = reader.chunked("a key")
        value_length = reader.sb4v("a value's length")
        value = reader.chunked("a value") if value_length else b""
        flags = reader.sb4v("a pair's flags")
        if not 0 < len(key) <= key_length or len(value) > value_length or (value_length and not value):
            raise Malformed(f"the pair {key!r} has other lengths than it announces")
        pairs[key.decode("latin-1")] = (value, flags)
        order.append(key.decode("latin-1"))
    reader.end("the logon call")
    return user.decode("utf-8", "replace"), mode, pairs, order


class Logon:
    """The server's side of one logon: the challenge it sent and the check of the answer."""

    def __init__(self, settings, level, charset_bytes, verifier):
        self.settings, self.level, self.encode, self.kind = settings, level, charset_bytes, verifier
        self.verifier = None
        self.user = ""

    def challenge(self, user):
        """The pairs of the first reply."""
        self.user = user.strip('"')
        self.password = self.settings.accounts().get(self.user.upper())
        known = self.password if self.password is not None else crypto.hexed(crypto.random_bytes(8))
        kind = self.kind
        if kind == "10.2":
            # A 10.2 server's key is two blocks, of which only the first is sealed; DES keys on the first block. It
            # sends them to clients of every level, as the recorded server did to its desktop client.
            self.verifier = "old"
            self.session_key = crypto.random_bytes(8)
            hashed = crypto.old_verifier(self.user, known)
            sealed = crypto.des_block(hashed, self.session_key) + crypto.random_bytes(8)
            return [(b"AUTH_SESSKEY", crypto.hexed(sealed).encode(), 0)]
        if self.level == 8 or kind == "none":
            self.verifier = "old"
            self.session_key = crypto.random_bytes(8)
            hashed = crypto.old_verifier(self.user, known)
            return [(b"AUTH_SESSKEY", crypto.hexed(crypto.des_block(hashed, self.session_key)).encode(), 0)]
        if kind == "2361":
            self.verifier = 2361
            self.key = crypto.old_verifier(self.user, known) + bytes(8)
            self.server_part = crypto.random_bytes(32)
            sealed = crypto.aes_cbc(self.key, self.server_part)
            return [(b"AUTH_SESSKEY", crypto.hexed(sealed).encode(), 0),
                    (b"AUTH_VFR_DATA", crypto.hexed(crypto.random_bytes(10)).encode(), 2361)]
        if kind != "6949":
            raise ValueError(f"no verifier {kind} at level {self.level}")
        self.verifier = 6949
        salt = crypto.random_bytes(10)
        self.key = crypto.sha1(known.encode("utf-8") + salt) + bytes(4)
        self.server_part = crypto.random_bytes(40)
        sealed = crypto.aes_cbc(self.key, crypto.pad(self.server_part))
        return [(b"AUTH_SESSKEY", crypto.hexed(sealed).encode(), 0),
                (b"AUTH_VFR_DATA", crypto.hexed(salt).encode(), 6949)]

    def check(self, pairs):
        """The password that the client proved, or None when it does not prove the user's."""
        if "AUTH_PASSWORD" not in pairs:
            raise Malformed("the second logon call has no AUTH_PASSWORD")
        if self.verifier is None:
            # The first reply was not the server's own (a script replaced it): no key was made that could prove it.
            self.fault = "no session key was made: the first logon reply was not the server's"
            return None, None
        text = pairs["AUTH_PASSWORD"][0].decode("latin-1")
        try:
            password = self._recover(text, pairs)
        except (Malformed, ValueError) as fault:
            self.fault = str(fault)
            return None, None
        right = self.password is not None and (
            password == self.password if self.verifier == 6949 else password.upper() == self.password.upper())
        return password, right

    def _recover(self, text, pairs):
        if self.verifier == "old":
            if len(text) % 2 == 0:
                # The recorded desktop client of 10.2 sent the blocks alone, without the digit of their padding, which
                # is then taken as zero bytes.
                data = crypto.unhexed(text, "AUTH_PASSWORD")
                if len(data) % 8 or not data:
                    raise Malformed("AUTH_PASSWORD has a bad length")
                return self._text(crypto.des_cbc(self.session_key, data, decrypt=True).rstrip(b"\0"))
            data, pad = crypto.unhexed(text[:-1], "AUTH_PASSWORD"), int(text[-1], 16)
            if len(data) % 8 or not data or pad > 8:
                raise Malformed("AUTH_PASSWORD has a bad length")
            clear = crypto.des_cbc(self.session_key, data, decrypt=True)
            return self._text(clear[:len(clear) - pad] if pad else clear)
        if "AUTH_SESSKEY" not in pairs:
            raise Malformed("the second logon call has no AUTH_SESSKEY")
        client = crypto.unhexed(pairs["AUTH_SESSKEY"][0], "AUTH_SESSKEY")
        # The client's part: 32 bytes, or 48 whose last 8 are padding or random alike; both sides mix bytes 16 on.
        client_part = crypto.aes_cbc(self.key, client, decrypt=True)
        if len(client_part) != (32 if self.verifier == 2361 else 48):
            raise Malformed(f"the client's part of the session key has {len(client_part)} bytes")
        if self.verifier == 2361:
            combined = crypto.md5(bytes(a ^ b for a, b in zip(self.server_part[16:32], client_part[16:32])))
        else:
            mixed = bytes(a ^ b for a, b in zip(self.server_part[16:40], client_part[16:40]))
            combined = crypto.md5(mixed[:16]) + crypto.md5(mixed[16:])[:8]
        self.combined = combined
        clear = crypto.unpad(crypto.aes_cbc(combined, crypto.unhexed(text, "AUTH_PASSWORD"), decrypt=True))
        return self._text(clear[16:])

    def server_proof(self):
        """AUTH_SVR_RESPONSE, by which a client may check that the server knows the combined key."""
        combined = getattr(self, "combined", None)
        if combined is None:
            return []
        sealed = crypto.aes_cbc(combined, crypto.pad(crypto.random_bytes(16) + b"SERVER_TO_CLIENT"))
        return [(b"AUTH_SVR_RESPONSE", crypto.hexed(sealed).encode(), 0)]

    def _text(self, data):
        return data.decode(self.encode, "replace")
