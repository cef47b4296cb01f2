"""A relay between the driver and Derby's network server.

Derby is strict and is not a DB2-family server: it refuses three things that the driver sends and that such a server
takes. The relay rewrites exactly those, in the requests, and passes every other byte as it came, both ways:

1. ACCRDB's product id "ODBC4NRQ" becomes "DNC10030": Derby knows only the product ids of its own kind, and that of its
   own client passes. Both are 8 EBCDIC characters, so no length changes.
2. ACCRDB's parameters 0x2121 and 0x2120 go: Derby answers them with a syntax error, as parameters that ACCRDB does not
   have. The lengths of ACCRDB and of its DSS follow.
3. The SQLATTR object "FOR READ ONLY " behind a PRPSQLSTT goes: Derby answers that attribute with SYNTAXRM. The flags of
   the chain are mended so that it still ends where it ended and keeps its correlation ids.

It reads requests DSS by DSS, passes each on as soon as its flags are known (a chain is never held whole), and writes a
DSS anew only when it changed one. A DSS of continuation segments that nothing can change (an object outside a
prepare, such as a large value sent as externalized data) passes segment by segment as it comes, so that a value of
any size goes through in constant memory.
"""

import socket
import struct
import threading

from . import ddm
from .codepoints import CODE_POINTS as CP

DRIVER_PRODUCT, DERBY_PRODUCT = ddm.ebcdic("ODBC4NRQ"), ddm.ebcdic("DNC10030")
REFUSED_ACCRDB_PARAMETERS = (0x2121, 0x2120)
READ_ONLY = "FOR READ ONLY "


class Relay:
    def __init__(self, target_port, target_host="127.0.0.1"):
        self.target = (target_host, target_port)
        self.product, self.refused_parameters = DRIVER_PRODUCT, REFUSED_ACCRDB_PARAMETERS
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.host, self.port = self._listener.getsockname()
        self._lock = threading.Lock()
        self._rewrites = []
        self._sockets = []
        self._running = True
        # Each is joined when the relay stops: a thread still running while the interpreter exits may bring it down.
        self._threads = []
        self._start(self._accept)

    def take_rewrites(self):
        with self._lock:
            taken, self._rewrites = self._rewrites, []
            return taken

    def stop(self):
        self._running = False
        with self._lock:
            items = [self._listener, *self._sockets]
        for item in items:
            try:
                item.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            item.close()
        with self._lock:
            threads, self._threads = self._threads, []
        for thread in threads:
            thread.join(timeout=10)

    def _start(self, target, *arguments):
        thread = threading.Thread(target=target, args=arguments, daemon=True)
        with self._lock:
            self._threads = [item for item in self._threads if item.is_alive()] + [thread]
        thread.start()

    def _note(self, text):
        with self._lock:
            self._rewrites.append(text)

    def _accept(self):
        while self._running:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.target)
            except OSError:
                client.close()
                continue
            for item in (client, server):
                item.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self._lock:
                # Only the open ones: a test may make thousands of connections.
                self._sockets = [item for item in self._sockets if item.fileno() >= 0] + [client, server]
            self._start(self._requests, client, server)
            self._start(_copy, server, client)

    def _requests(self, client, server):
        """DSS by DSS: each goes on as soon as the next kept one of its chain (or the chain's end) fixes its flags, so
        that a chain of any size (a large value sent as externalized data) passes in constant memory."""
        reader = _Reader(client)
        held, command = None, None
        try:
            while True:
                reader.begin()
                try:
                    header = reader.read(6)
                    streamed = _streamed_head(header, command)
                    if streamed is not None:
                        # The DSS before it has its flags from this one, which is kept as it came.
                        if held is not None:
                            server.sendall(self._flagged(held, [streamed, header, False]))
                        held = None
                        server.sendall(header)
                        _pass_segments(reader, server)
                        if not streamed.flags & ddm.CHAINED:
                            command = None
                        continue
                    piece = ddm.read_dss(_after(header, reader.read))
                except (ddm.Malformed, EOFError) as fault:
                    # Not DRDA as the relay reads it, or the end: what came and everything after goes through
                    # untouched, so that Derby, not the relay, judges it.
                    if held is not None:
                        server.sendall(held[1])
                    if isinstance(fault, EOFError):
                        break
                    server.sendall(reader.taken())
                    _copy(client, server)
                    break
                entry = [piece, reader.taken(), False]
                try:
                    command = self._rewrite(entry, command)
                except ddm.Malformed:
                    entry[0], entry[2] = piece, False
                if entry[0] is not None:
                    if held is not None:
                        server.sendall(self._flagged(held, entry))
                    held = entry
                if not piece.flags & ddm.CHAINED:
                    if held is not None:
                        server.sendall(self._flagged(held, None))
                    held, command = None, None
        except OSError:
            pass
        finally:
            _close_both(client, server)

    def _rewrite(self, entry, command):
        """Rewrites one DSS of a chain in place (its entry None when it is to go); gives the chain's command."""
        piece = entry[0]
        if piece.kind in (ddm.REQUEST, ddm.NO_REPLY):
            command = _first_code_point(piece.data)
            if command == CP["ACCRDB"]:
                entry[2] = self._rewrite_accrdb(piece)
        elif piece.kind == ddm.OBJECT and command == CP["PRPSQLSTT"]:
            outcome = self._drop_read_only(piece)
            if outcome is None:
                entry[0] = None
            else:
                entry[2] = outcome
        return command

    @staticmethod
    def _flagged(entry, following):
        """The bytes of a kept DSS. A dropped DSS may have been the last of its correlation id or of the chain: the
        flags say so anew, from the next kept DSS of the chain (None at its end)."""
        piece = entry[0]
        flags = 0
        if following is not None:
            flags = ddm.CHAINED
            if following[0].correlation == piece.correlation:
                flags |= ddm.SAME_CORRELATION
        if flags != piece.flags:
            piece.flags, entry[2] = flags, True
        return ddm.dss(piece.data, piece.kind, piece.flags, piece.correlation) if entry[2] else entry[1]

    def _rewrite_accrdb(self, piece):
        (code_point, payload), *rest = ddm.split_objects(piece.data)
        parameters, changed = [], False
        for parameter, value in ddm.split_objects(payload):
            if parameter in self.refused_parameters:
                self._note(f"ACCRDB {parameter:04X}")
                changed = True
                continue
            if parameter == CP["PRDID"] and value == self.product:
                self._note("PRDID")
                value, changed = DERBY_PRODUCT, True
            parameters.append(ddm.obj(parameter, value))
        if changed:
            piece.data = ddm.obj(code_point, b"".join(parameters)) + b"".join(ddm.obj(c, p) for c, p in rest)
        return changed

    def _drop_read_only(self, piece):
        """Whether the DSS changed; None when it is to go as a whole."""
        objects = ddm.split_objects(piece.data)
        kept = [(c, p) for c, p in objects if not (c == CP["SQLATTR"] and _text(p) == READ_ONLY)]
        if len(kept) == len(objects):
            return False
        self._note("SQLATTR")
        if kept:
            piece.data = b"".join(ddm.obj(c, p) for c, p in kept)
            return True
        # The whole DSS goes.
        return None


class _Reader:
    """Reads exactly, and keeps the bytes of the DSS being read."""

    def __init__(self, connection):
        self._connection = connection
        self._bytes = bytearray()

    def begin(self):
        self._bytes.clear()

    def taken(self):
        return bytes(self._bytes)

    def read(self, count):
        data = bytearray()
        while len(data) < count:
            piece = self._connection.recv(count - len(data))
            if not piece:
                self._bytes += data
                raise EOFError
            data += piece
        self._bytes += data
        return bytes(data)


def _streamed_head(header, command):
    """The DSS that the header begins, without its data, when it comes in continuation segments and nothing can
    rewrite it, nor drop it or the DSS after it: an object of any command but a prepare. None otherwise."""
    length, magic, format_byte, correlation = struct.unpack(">HBBH", header)
    kind, flags = format_byte & 0x0F, format_byte & 0xF0
    if (length != 0xFFFF or magic != 0xD0 or kind != ddm.OBJECT or command in (None, CP["PRPSQLSTT"])
            or flags not in (0, ddm.CHAINED, ddm.CHAINED | ddm.SAME_CORRELATION)):
        return None
    return ddm.Dss(kind, flags, correlation, b"", [length])


def _pass_segments(reader, server):
    """The data of a continued DSS whose header has gone, each segment as it comes and nothing kept. A continuation
    header that is not one is passed with everything after it, for Derby to judge."""
    reader.begin()
    server.sendall(reader.read(ddm.FIRST_DATA))
    while True:
        reader.begin()
        (more,) = struct.unpack(">H", reader.read(2))
        if more == 0xFFFF:
            server.sendall(reader.taken() + reader.read(ddm.MORE_DATA))
            continue
        if more & ddm.CONTINUED or more < 3:
            raise ddm.Malformed(f"continuation header {more:04X}", 0x18)
        server.sendall(reader.taken() + reader.read(more - 2))
        return


def _after(first, read):
    """`read` that gives the bytes already read first."""
    pending = [first]

    def reading(count):
        if pending and count == len(pending[0]):
            return pending.pop()
        return read(count)

    return reading


def _first_code_point(data):
    return struct.unpack_from(">H", data, 2)[0] if len(data) >= 4 else None


def _text(payload):
    """The text of a mixed and single string pair, each nullable with a 4-byte length, in any of the client's
    encodings; None when it is not such a pair."""
    texts, at = [], 0
    try:
        for _ in range(2):
            indicator = payload[at]
            at += 1
            if indicator == 0xFF:
                continue
            length = int.from_bytes(payload[at:at + 4], "big")
            texts.append(bytes(payload[at + 4:at + 4 + length]))
            at += 4 + length
    except IndexError:
        return None
    if at != len(payload):
        return None
    raw = b"".join(texts)
    for encoding in ("utf-8", "cp1252", "cp500"):
        try:
            if raw.decode(encoding) == READ_ONLY:
                return READ_ONLY
        except UnicodeDecodeError:
            pass
    return None


def _copy(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        _close_both(source, target)


def _close_both(*items):
    for item in items:
        try:
            item.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        item.close()
