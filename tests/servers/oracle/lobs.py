"""LOBs held behind locators in the server's memory, and the LOB call (0x60) that reads, writes, appends, measures,
creates and frees them, read field by field."""

import threading

from . import columns, replies, values
from .columns import BFILE, BLOB, CLOB
from .wire import Malformed, Writer

LOB_CALL = 0x60
LOB_DATA = 14
LENGTH, READ, WRITE, OPEN_FILE, CREATE_TEMPORARY, FREE_TEMPORARY, CLOSE_FILE, CHUNK_SIZE, APPEND = (
    0x1, 0x2, 0x40, 0x100, 0x110, 0x111, 0x200, 0x4000, 0x20000)
OPERATIONS = {LENGTH: "length", READ: "read", WRITE: "write", OPEN_FILE: "openFile", CREATE_TEMPORARY: "create",
              FREE_TEMPORARY: "free", CLOSE_FILE: "closeFile", CHUNK_SIZE: "chunkSize", APPEND: "append"}
# The chunk size of every LOB: that of 8 KiB blocks.
LOB_CHUNK_SIZE = 8132
INVALID_LOCATOR, NO_DATA = 22275, 1403
# A locator: its length less 2 (two bytes), the type, the form, two zeros, the flags byte (0x80: the data travels as
# UTF-16), a zero, the LOB's number (eight bytes), zeros to its length.
_SMALLEST_LOCATOR = 16
_WIDE = 0x80


class Generated:
    """A LOB value that is made as it is read rather than held: `length` units (characters of a CLOB, bytes of a
    BLOB) of `pattern` repeated, a str for a CLOB, bytes for a BLOB."""

    def __init__(self, length, pattern):
        if length < 0 or not pattern:
            raise ValueError("a generated LOB needs a length of 0 or more and a pattern")
        self.length, self.pattern = length, pattern


class PatternData:
    """The bytes of a generated LOB in the form in which it travels, made a piece at a time: slices and the length
    of a bytearray, without ever holding the whole."""

    def __init__(self, pattern, size):
        self.pattern, self.size = bytes(pattern), size

    def __len__(self):
        return self.size

    def __getitem__(self, part):
        start, stop, step = part.indices(self.size)
        if step != 1:
            raise ValueError("a generated LOB is read in plain slices")
        count = max(0, stop - start)
        offset = start % len(self.pattern)
        times = (offset + count) // len(self.pattern) + 1
        return (self.pattern * times)[offset:offset + count]

    def __bytes__(self):
        return self[0:self.size]

    def decode(self, codec):
        return bytes(self).decode(codec)


class Lob:
    """`data` is in the form in which the LOB travels: UTF-16 (big-endian) for a wide CLOB, else its bytes; a
    unit is two bytes of a wide LOB, else one."""

    def __init__(self, number, kind, form, wide, data=b"", temporary=False):
        self.number, self.kind, self.form, self.wide, self.temporary = number, kind, form, wide, temporary
        self.data = data if isinstance(data, PatternData) else bytearray(data)
        self.lock = threading.Lock()

    @property
    def unit(self):
        return 2 if self.wide else 1

    @property
    def length(self):
        return len(self.data) // self.unit

    def text(self, codec="latin-1"):
        """A CLOB's text (the codec of a narrow CLOB's character set)."""
        return bytes(self.data).decode("utf-16-be" if self.wide else codec)

    def locator(self, size):
        head = bytes([self.kind, self.form, 0, 0, _WIDE if self.wide else 0, 0]) + self.number.to_bytes(8, "big")
        return (size - 2).to_bytes(2, "big") + head + bytes(size - 2 - len(head))


class Store:
    """The server's LOBs by number, shared by its connections so that a test reads what any client wrote."""

    def __init__(self):
        self._lock = threading.Lock()
        self._lobs = {}
        self._next = 1

    def add(self, kind, form, wide, data=b"", temporary=False):
        with self._lock:
            lob = Lob(self._next, kind, form, wide, data, temporary)
            self._lobs[lob.number] = lob
            self._next += 1
            return lob

    def get(self, number):
        with self._lock:
            return self._lobs.get(number)

    def remove(self, number):
        with self._lock:
            self._lobs.pop(number, None)

    def find(self, locator):
        """The LOB that a locator names, or None."""
        if len(locator) < _SMALLEST_LOCATOR or int.from_bytes(locator[:2], "big") != len(locator) - 2:
            return None
        lob = self.get(int.from_bytes(locator[8:16], "big"))
        return lob if lob and lob.kind == locator[2] else None


def store(server):
    return server.shared("lobs", Store)


def varying(version):
    """Whether a wide CLOB's data travels in the varying-width form, as servers before 10.1.0.1 send it."""
    return version < 101010 and version not in (81600, 81700)


def new_lob(connection, kind, form, data):
    """A LOB of a column value: `data` a str for a CLOB, bytes for a BLOB or BFILE."""
    wide = kind == CLOB and (form == 2 or connection.charset not in (31, 1, 2))
    if isinstance(data, Generated):
        pattern = data.pattern
        if kind == CLOB:
            pattern = pattern.encode("utf-16-be" if wide else "latin-1")
        unit = 2 if wide else 1
        if len(pattern) % unit:
            raise ValueError("a generated CLOB's pattern does not fill whole units")
        return store(connection.server).add(kind, form, wide, PatternData(pattern, data.length * unit))
    if kind == CLOB and isinstance(data, str):
        data = data.encode("utf-16-be" if wide else "latin-1")
    return store(connection.server).add(kind, form, wide, bytes(data))


class Call:
    """One LOB call as the client laid it out."""

    def __init__(self, reader, version, large=False, big_chunks=False):
        r = reader
        if r.ub1("the locator's presence") != 1:
            raise Malformed("a LOB call without a locator")
        self.locator_length = r.sb4v("the locator length")
        if not 2 < self.locator_length <= 4000:
            raise Malformed(f"a locator of {self.locator_length} bytes")
        if r.ub1("the destination locator") != 0:
            raise Malformed("a LOB call with a destination locator")
        self.destination_length = r.sb4v("the destination length")
        if version < 100000:
            self.source_offset, self.destination_offset = r.sb4v("the source offset"), r.sb4v("the offset")
            r_charset = r.ub1("the character set's presence")
            r_amount = r.ub1("the amount's presence")
        else:
            r.expect(b"\0\0", "the two zero bytes of a LOB call")
            r_charset = r.ub1("the character set's presence")
            if r.ub1("the byte after the character set's presence") != 0:
                raise Malformed("a LOB call of a 10g client that places the amount's presence early")
            r_amount = None
        self.flag = r.ub1("the flag's presence")
        self.operation = r.ub4v("the operation")
        # The client's P(1), or the two zero bytes in its place of a client of TNS 315 and later, which sends no
        # SCN.
        without_scn = large and r.data[r.at:r.at + 2] == b"\0\0"
        if without_scn:
            r.take(2, "the two zero bytes in place of the LOB call's P(1)")
        else:
            r.expect(b"\x01\x01\x01", "the LOB call's P(1)")
        if version >= 100000:
            self.source_offset, self.destination_offset = r.sb4v("the source offset"), r.sb4v("the offset")
            r_amount = r.ub1("the amount's presence")
            if version >= 102000:
                r.expect(bytes(6), "the six zero bytes of a LOB call")
        for name, flag in (("character set", r_charset), ("amount", r_amount), ("flag", self.flag)):
            if flag not in (0, 1):
                raise Malformed(f"the {name}'s presence byte is {flag}")
        self.has_charset, self.has_amount = bool(r_charset), bool(r_amount)
        self.locator = r.take(self.locator_length, "the locator")
        # A temporary LOB may be asked for with a blank buffer, which its locator is to fill.
        blank = self.operation == CREATE_TEMPORARY and not any(self.locator)
        if int.from_bytes(self.locator[:2], "big") + 2 != self.locator_length and not blank:
            raise Malformed(f"a locator of {self.locator_length} bytes whose length field says "
                            f"{int.from_bytes(self.locator[:2], 'big')}")
        self.charset = r.ub4v("the character set") if self.has_charset else None
        self.amount = None
        if version < 100000:
            if self.has_amount:
                self.amount = r.ub4v("the amount")
                if r.ub4v("the number after the amount") != 0:
                    raise Malformed("the amount is not followed by 0")
        else:
            # Without the SCN no 0 comes before the amount.
            if not without_scn and r.ub4v("the number before the amount") != 0:
                raise Malformed("the amount is not preceded by 0")
            if self.has_amount:
                self.amount = r.ub4v("the amount")
        if self.operation not in OPERATIONS:
            raise Malformed(f"the LOB operation {self.operation:#x}")
        self.data = None
        if self.operation in (WRITE, APPEND):
            if r.ub1("the data message") != LOB_DATA:
                raise Malformed("a LOB write without its data message")
            # A client without the SCN may send short data with its length byte alone, and the amount with it.
            mark = r.ub1("the data's chunk mark")
            if mark != 0xFE and not without_scn:
                raise Malformed("LOB data that does not come in chunks")
            parts = [r.take(mark, "the LOB data")] if mark != 0xFE else []
            while mark == 0xFE:
                length = r.ub4v("a chunk of LOB data") if big_chunks else r.ub1("a chunk of LOB data")
                if not length:
                    break
                parts.append(r.take(length, "a chunk of LOB data"))
            self.data = b"".join(parts)
            if not self.has_amount and not without_scn:
                raise Malformed("a LOB write without an amount")
        r.end("the LOB call")


class Lobs:
    """The LOB call of one connection."""

    def __init__(self, connection):
        self.connection = connection
        connection.functions[LOB_CALL] = self.lob_call

    @property
    def store(self):
        return store(self.connection.server)

    def find(self, locator):
        return self.store.find(locator)

    def lob_call(self, function, reader, message):
        if not self.connection.logged_on:
            raise Malformed("a LOB call before the logon")
        version = self.connection.peer.version_number
        call = Call(reader, version, self.connection.large,
                    self.connection.negotiated(columns.CAP_CHUNKS, columns.BIG_CHUNKS))
        lob = self.find(call.locator)
        fields = {"function": function, "operation": OPERATIONS[call.operation], "lob": lob.number if lob else 0,
                  "sourceOffset": call.source_offset, "offset": call.destination_offset,
                  "destinationLength": call.destination_length}
        if call.amount is not None:
            fields["amount"] = call.amount
        if call.charset is not None:
            fields["charset"] = call.charset
        text = None
        if call.data is not None:
            text = self._incoming(lob, call, version)
            fields["bytes"] = len(call.data)
        script = self.connection._note("call", "lob", fields, message)
        return self.connection._answer(script, lambda: self._reply(call, lob, text, version))

    def _incoming(self, lob, call, version):
        """The data of a write in the LOB's own form; the amount must count what came."""
        data = call.data
        if lob is not None and lob.kind == CLOB and lob.wide:
            if varying(version):
                try:
                    data = values.varying_width_units(data)
                except ValueError as fault:
                    raise Malformed(f"LOB data in the varying-width form: {fault}") from None
            elif len(data) % 2:
                raise Malformed(f"UTF-16 LOB data of {len(data)} bytes")
        unit = lob.unit if lob else 1
        if lob is not None and call.has_amount and len(data) // unit != call.amount:
            raise Malformed(f"a LOB write of {len(data) // unit} units announced as {call.amount}")
        return data

    def _tail(self, call, locator, amount):
        w = Writer().ub1(replies.RETURN_PARAMETERS).raw(locator)
        if call.has_charset:
            w.var(call.charset)
        if call.has_amount:
            w.var(amount)
        if call.flag:
            w.var(0)
        return w.bytes()

    def _reply(self, call, lob, incoming, version):
        peer, operation = self.connection.peer, call.operation
        if operation == CREATE_TEMPORARY:
            kind = {112: CLOB, 113: BLOB}.get(call.destination_offset)
            if kind is None:
                return replies.status(peer, INVALID_LOCATOR)
            form = call.source_offset if kind == CLOB else 1
            wide = kind == CLOB and (form == 2 or self.connection.charset not in (31, 1, 2))
            lob = self.store.add(kind, form, wide, temporary=True)
            return self._tail(call, lob.locator(call.locator_length), call.amount or 0) + replies.status(peer)
        if lob is None:
            return replies.status(peer, INVALID_LOCATOR)
        with lob.lock:
            if operation == LENGTH:
                return self._tail(call, call.locator, lob.length) + replies.status(peer)
            if operation == CHUNK_SIZE:
                return self._tail(call, call.locator, LOB_CHUNK_SIZE) + replies.status(peer)
            if operation == FREE_TEMPORARY:
                self.store.remove(lob.number)
                return self._tail(call, call.locator, 0) + replies.status(peer)
            if operation in (OPEN_FILE, CLOSE_FILE):
                if lob.kind != BFILE:
                    return replies.status(peer, INVALID_LOCATOR)
                return self._tail(call, call.locator, call.amount or 0) + replies.status(peer)
            if operation == READ:
                return self._read(call, lob, version)
            unit = lob.unit
            if isinstance(lob.data, PatternData):
                lob.data = bytearray(bytes(lob.data))  # a generated LOB that is written to is held from now on
            at = (call.source_offset - 1) * unit if operation == WRITE else len(lob.data)
            if at < 0:
                return replies.status(peer, 1468)  # the offset is out of range
            if at > len(lob.data):
                filler = " ".encode("utf-16-be" if lob.wide else "latin-1") if lob.kind == CLOB else b"\0"
                lob.data += filler * ((at - len(lob.data)) // unit)
            lob.data[at:at + len(incoming)] = incoming
            return self._tail(call, call.locator, len(incoming) // unit) + replies.status(peer)

    def _read(self, call, lob, version):
        peer, unit = self.connection.peer, lob.unit
        start = (call.source_offset - 1) * unit
        amount = call.amount or 0
        if start < 0 or amount < 0:
            return replies.status(peer, 1468)
        piece = bytes(lob.data[start:start + amount * unit])
        if not piece:
            return replies.status(peer, NO_DATA)
        ends_at = self.connection.settings.lob_reads_end_at
        if 0 <= ends_at <= start // unit:
            # A read that brings nothing although the LOB holds more: an empty piece, the amount 0, success.
            return Writer().ub1(LOB_DATA).ub1(0).bytes() + self._tail(call, call.locator, 0) + replies.status(peer)
        data = piece
        if lob.kind == CLOB and lob.wide and varying(version):
            data = values.varying_width_bytes(piece)
        w = Writer().ub1(LOB_DATA)
        w.ub1(0xFE)
        # Chunk lengths are numbers where big chunks are negotiated.
        length = w.var if self.connection.negotiated(columns.CAP_CHUNKS, columns.BIG_CHUNKS) else w.ub1
        for at in range(0, len(data), 0xFD):
            length(len(data[at:at + 0xFD]))
            w.raw(data[at:at + 0xFD])
        length(0)
        return w.bytes() + self._tail(call, call.locator, len(piece) // unit) + replies.status(peer)
