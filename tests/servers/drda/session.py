"""One client connection: it reads request chains, carries out their commands and answers them.

Commands are handled by the methods named `_do_<COMMAND>`; a command without one gets CMDNSPRM. Those of statements
and queries are in statements.py, their command data objects in `DATA_OBJECTS`.
"""

import secrets
import socket
import struct
import threading
import time

from . import ddm, replies, values
from .codepoints import CODE_POINTS as CP
from .codepoints import name as cp_name
from .security import AES, DES, KeyExchange
from .catalog import CatalogQueries
from .packages import Binds
from .statements import Statements

ENCRYPTED_MECHANISMS = (7, 9, 10, 13)

# The command data objects that each command may have behind it, in object DSS of the same correlation id.
DATA_OBJECTS = {
    CP["SECCHK"]: {CP["SECTKN"]},
    CP["EXCSQLIMM"]: {CP["SQLSTT"]},
    CP["EXCSQLSET"]: {CP["SQLSTT"]},
    CP["PRPSQLSTT"]: {CP["SQLATTR"], CP["SQLSTT"]},
    CP["EXCSQLSTT"]: {CP["SQLDTA"], CP["EXTDTA"]},
    CP["OPNQRY"]: {CP["SQLDTA"], CP["EXTDTA"]},
    CP["BNDSQLSTT"]: {CP["SQLSTT"], CP["SQLSTTVRB"]},
    CP["CNTQRY"]: {CP["OUTOVR"]},
}

# The parameters that each command may carry; commands not listed may carry any.
PARAMETERS = {
    CP["EXCSAT"]: {"EXTNAM", "MGRLVLLS", "SRVCLSNM", "SRVNAM", "SRVRLSLV", "SPVNAM"},
    CP["ACCSEC"]: {"SECMEC", "RDBNAM", "SECTKN", "ENCALG", "ENCKEYLEN"},
    CP["SECCHK"]: {"SECMEC", "RDBNAM", "USRID", "PASSWORD", "SECTKN", "NEWPASSWORD"},
    CP["ACCRDB"]: {"RDBNAM", "RDBACCCL", "PRDID", "TYPDEFNAM", "TYPDEFOVR", "CRRTKN", "RDBALWUPD", "PRDDTA",
                   "TRGDFTRT", "X2121", "X2120"},
    CP["RDBCMM"]: {"RDBNAM"},
    CP["RDBRLLBCK"]: {"RDBNAM"},
    CP["INTRDBRQS"]: {"RDBINTTKN", "RDBNAM"},
    CP["PRPSQLSTT"]: {"RDBNAM", "PKGNAMCSN", "RTNSQLDA", "TYPSQLDA", "MONITOR", "CMDSRCID"},
    CP["DSCSQLSTT"]: {"RDBNAM", "PKGNAMCSN", "TYPSQLDA", "MONITOR", "CMDSRCID"},
    CP["EXCSQLIMM"]: {"RDBNAM", "PKGNAMCSN", "RDBCMTOK", "MONITOR", "CMDSRCID"},
    CP["EXCSQLSET"]: {"RDBNAM", "PKGNAMCSN", "RTNSETSTT", "MONITOR"},
    CP["EXCSQLSTT"]: {"RDBNAM", "PKGNAMCSN", "NBRROW", "ATMIND", "PRCNAM", "RDBCMTOK", "OUTEXP", "QRYBLKSZ",
                      "MAXRSLCNT", "RSLSETFLG", "MAXBLKEXT", "RTNSQLDA", "TYPSQLDA", "QRYROWSET", "MONITOR",
                      "RTNSETSTT", "CMDSRCID"},
    CP["OPNQRY"]: {"RDBNAM", "PKGNAMCSN", "QRYBLKSZ", "QRYBLKCTL", "MAXBLKEXT", "OUTOVROPT", "QRYROWSET",
                   "MONITOR", "QRYCLSIMP", "QRYCLSRLS", "SMLDTASZ", "MEDDTASZ", "DYNDTAFMT", "CMDSRCID",
                   "RTNEXTDTA"},
    CP["CNTQRY"]: {"RDBNAM", "PKGNAMCSN", "QRYBLKSZ", "QRYRELSCR", "QRYSCRORN", "QRYROWNBR", "QRYROWSET",
                   "RTNEXTDTA", "MAXBLKEXT", "FREPRVREF", "RTNSQLDA", "QRYRFRTBL", "MONITOR", "QRYINSID",
                   "NBRROW"},
    CP["CLSQRY"]: {"RDBNAM", "PKGNAMCSN", "QRYINSID", "MONITOR", "QRYCLSRLS"},
    CP["BGNATMCHN"]: {"RDBNAM", "MONITOR"},
    CP["ENDATMCHN"]: {"RDBNAM", "MONITOR"},
}

LOGON = {CP["EXCSAT"], CP["ACCSEC"], CP["SECCHK"], CP["ACCRDB"], CP["INTRDBRQS"]}


class Closed(Exception):
    pass


class Command:
    """A command with its parameters and command data objects."""

    def __init__(self, code_point, parameters, data, correlation):
        self.code_point, self.parameters, self.data, self.correlation = code_point, parameters, data, correlation
        self.name = cp_name(code_point)
        self.fields = {}

    def one(self, name, required=False):
        found = [payload for code_point, payload in self.parameters if code_point == CP[name]]
        if len(found) > 1:
            raise ddm.Malformed(f"{self.name} carries {name} {len(found)} times", ddm.DUPLICATE, CP[name])
        if required and not found:
            raise ddm.Malformed(f"{self.name} without {name}", ddm.REQUIRED_MISSING, CP[name])
        return found[0] if found else None

    def all(self, name):
        return [payload for code_point, payload in self.parameters if code_point == CP[name]]

    def short(self, name, required=False):
        value = self.one(name, required)
        if value is None:
            return None
        if len(value) != 2:
            raise ddm.Malformed(f"{name} of {len(value)} bytes", ddm.BAD_VALUE, CP[name])
        return int.from_bytes(value, "big")

    def text(self, name, required=False):
        value = self.one(name, required)
        return None if value is None else ddm.from_ebcdic(value)


class Session(Statements, Binds, CatalogQueries):
    def __init__(self, server, connection, number, settings, interrupt):
        self.server, self.socket, self.number, self.settings = server, connection, number, settings
        self.interrupt_listener = interrupt
        self.open = True
        self.chains = 0
        self.levels = {}
        self.sqlam = settings.number("sqlam")
        self.mechanism = None
        self.exchange = None
        self.algorithm = DES
        self.authenticated = False
        self.database_open = False
        self.order_named = False
        self.excsat_seen = False
        self.interrupted = threading.Event()
        self.noting = None
        self.token = secrets.token_bytes(8)
        # Numbers in replies: the byte order that TYPDEFNAM names, and the Hostra edition's hexadecimal floats.
        self.numbers = values.Encoder(settings.type_definition in ("QTDSQLX86", "QTDSQLVAX"),
                                      settings.type_definition == "QTDSQL370")
        self.sbc = settings.number("ccsid_sbc") or 1208
        self.client_ccsids = {}
        self.client_little = False
        self._received = bytearray()
        self._statement_init()
        self._binds_init()

    # Reading and writing.

    def _read(self, count):
        data = bytearray()
        while len(data) < count:
            try:
                piece = self.socket.recv(count - len(data))
            except OSError:
                piece = b""
            if not piece:
                if data or self._received:
                    raise ddm.Malformed(f"the connection ended {count - len(data)} bytes short of a DSS", 0x01)
                raise EOFError
            data += piece
        self._received += data
        return bytes(data)

    def _write(self, data, script=None):
        self.server.recording.add(self.number, False, data)
        if script and script.delay:
            # An interrupt of this connection ends the wait, unless the script ignores interrupts.
            if script.ignore_interrupt:
                time.sleep(script.delay)
            elif self.interrupted.wait(script.delay):
                self.interrupted.clear()
        if script and script.drop_after is not None:
            self.socket.sendall(data[:script.drop_after])
            raise Closed()
        cuts = sorted(set(script.cuts)) if script else []
        if script and script.chunk:
            cuts = list(range(script.chunk, len(data), script.chunk))
        at = 0
        for cut in cuts + [len(data)]:
            if cut > at:
                self.socket.sendall(data[at:cut])
                at = cut
                if cut < len(data):
                    time.sleep(0.02)

    def close(self):
        if self.open:
            self.open = False
            try:
                self.socket.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.socket.close()
            self.server.tokens.pop(self.token, None)

    def run(self):
        try:
            while True:
                try:
                    chain = ddm.read_chain(self._read)
                except EOFError:
                    return
                self.chains += 1
                self.server.recording.add(self.number, True, bytes(self._received))
                self._received.clear()
                self._answer(chain)
        except ddm.Malformed as fault:
            self._refuse(fault)
        except (Closed, OSError):
            pass
        except Exception as fault:  # noqa: BLE001 - a fault of the server itself fails the test that met it
            self.server.violation(f"connection {self.number}: the server failed: {type(fault).__name__}: {fault}")
        finally:
            self.close()

    def _refuse(self, fault):
        self.server.recording.add(self.number, True, bytes(self._received))
        self.server.violation(f"connection {self.number}: {fault}")
        reply = replies.message("SYNTAXRM", 8, synerrcd=fault.code, codpnt=fault.code_point)
        try:
            self._write(ddm.dss(reply, ddm.REPLY, 0, 1))
        except OSError:
            pass

    # Carrying out a chain.

    def _answer(self, chain):
        answers, wire, transport = [], None, None
        for group in _commands(chain):
            command = self._parse(group)
            script = self.server.take_script(command.name)
            encrypt = self.mechanism == 13 and self.database_open and self._encrypting()
            self.noting = (command, group)
            produced = self._carry_out(command, script)
            self.note_running()
            if script:
                transport = transport or script
                if script.wire is not None:
                    wire = (wire or b"") + script.wire
                if script.message:
                    fields = dict(script.message_fields)
                    svrcod = int(fields.pop("svrcod", 8))
                    produced = [(ddm.REPLY, replies.message(script.message, svrcod, self._database_name(), **fields))]
                if script.sqlcode is not None:
                    produced = [(ddm.OBJECT, replies.sqlcard(
                        self.sqlam, self._card_numbers(), self.card_ccsid, sqlcode=script.sqlcode,
                        sqlstate=script.sqlstate, sqlerrproc=self.settings.product_id, errd=script.errd,
                        rdbnam=self._database_name(), tokens=script.tokens))]
                if script.objects is not None:
                    produced = [(script.dss_type, script.objects)]
                if script.append is not None:
                    produced.append((script.dss_type, script.append))
            accrdbrm = CP["ACCRDBRM"].to_bytes(2, "big")
            if any(kind == ddm.REPLY and payload[2:4] == accrdbrm for kind, payload in produced):
                self.order_named = True
            for kind, payload in produced:
                if encrypt and kind == ddm.OBJECT:
                    kind, payload = ddm.ENCRYPTED, self.exchange.encrypt(self._data_vector(), payload)
                answers.append((command.correlation, kind, payload))
        if wire is None:
            wire = b"".join(ddm.dss(payload, kind, _flags(answers, at), correlation)
                            for at, (correlation, kind, payload) in enumerate(answers))
        if wire:
            self._write(wire, transport)
        # An interrupt concerns the request that runs when it comes, not the ones after it.
        self.interrupted.clear()

    def _card_numbers(self):
        """The numbers of a scripted SQLCARD: until an ACCRDBRM has named the server's type definition, the client
        reads FD:OCA numbers most significant byte first, so an SQLCARD that answers the logon is sent so."""
        return self.numbers if self.order_named else values.Encoder(False, self.numbers.hexadecimal)

    def note_running(self):
        """Notes the command being carried out, once: before a long statement waits, or when it is done."""
        if self.noting is not None:
            command, group = self.noting
            self.noting = None
            self.server.note(_request(self, command, group))

    def _encrypting(self):
        setting = self.settings.values["encrypt_replies"]
        return setting != "0"

    def _data_vector(self):
        return self.exchange.data_vector(self.exchange.public)

    def _parse(self, group):
        head, *objects = group
        commands = ddm.split_objects(head.data)
        if len(commands) != 1:
            raise ddm.Malformed(f"a request DSS holds {len(commands)} objects", ddm.NOT_ALLOWED)
        code_point, payload = commands[0]
        command = Command(code_point, ddm.split_objects(payload), [], head.correlation)
        # The bytes as they came, continuation headers aside and encrypted ones deciphered.
        command.raw = head.data
        allowed = PARAMETERS.get(code_point)
        if allowed is not None:
            for parameter, _ in command.parameters:
                if cp_name(parameter) not in allowed:
                    raise ddm.Malformed(f"{command.name} carries {cp_name(parameter)}", ddm.NOT_ALLOWED, parameter)
        command.no_reply = head.kind == ddm.NO_REPLY
        if head.kind == ddm.NO_REPLY and code_point not in (CP["BGNATMCHN"], CP["ENDATMCHN"]):
            raise ddm.Malformed(f"{command.name} in a DSS that wants no reply", ddm.NOT_ALLOWED, code_point)
        encrypted = []
        for piece in objects:
            data = piece.data
            if piece.kind == ddm.ENCRYPTED:
                if self.exchange is None or self.exchange.secret is None:
                    raise ddm.Malformed("an encrypted DSS before any key was agreed", ddm.NOT_ALLOWED)
                try:
                    data = self.exchange.decrypt(self._data_vector(), data)
                except ValueError as error:
                    raise ddm.Malformed(f"an encrypted DSS that does not decipher: {error}", ddm.BAD_VALUE)
            command.raw += data
            for data_point, data_payload in ddm.split_objects(data):
                if data_point not in DATA_OBJECTS.get(code_point, ()):
                    raise ddm.Malformed(f"{command.name} followed by {cp_name(data_point)}", ddm.NOT_ALLOWED,
                                        data_point)
                command.data.append((data_point, data_payload))
                if piece.kind == ddm.ENCRYPTED:
                    encrypted.append(cp_name(data_point))
        if encrypted:
            command.fields["encrypted"] = " ".join(encrypted)
        return command

    def _carry_out(self, command, script):
        if self.interrupt_listener and command.code_point not in (CP["EXCSAT"], CP["INTRDBRQS"]):
            raise ddm.Malformed(f"{command.name} on the interrupt connection", ddm.NOT_ALLOWED, command.code_point)
        if command.code_point not in LOGON and not self.database_open:
            raise ddm.Malformed(f"{command.name} before the database was opened", ddm.NOT_ALLOWED,
                                command.code_point)
        refused = self.bind_refusal(command) or self.missing_package(command)
        if refused is not None:
            self._note_parameters(command)
            return refused
        handler = getattr(self, "_do_" + command.name, None)
        if handler is None:
            self._note_parameters(command)
            return [(ddm.REPLY, replies.message("CMDNSPRM", 8, codpnt=command.code_point))]
        return handler(command, script)

    def _note_parameters(self, command):
        for code_point, payload in command.parameters:
            if code_point == CP["PKGNAMCSN"]:
                command.fields["pkgnamcsn"], command.fields["pkgnamcsn_form"] = _package_name(payload)
        for code_point, payload in command.data:
            if code_point in (CP["SQLSTT"], CP["SQLATTR"]):
                command.fields[cp_name(code_point).lower()] = self._statement_text(payload)

    def _statement_text(self, payload):
        """SQLSTT and SQLATTR. From SQLAM 7 a nullable mixed string and a nullable single-byte string, each with a
        4-byte length; below, a mixed string and a single-byte string, each with a 2-byte length and no indicator."""
        texts, at = [], 0
        wide = self.sqlam >= 7
        for ccsid in (self.client_ccsids.get("mbc", 1208), self.client_ccsids.get("sbc", 1252)):
            if at >= len(payload):
                raise ddm.Malformed("statement text cut short", ddm.BAD_VALUE, CP["SQLSTT"])
            if wide:
                indicator = payload[at]
                at += 1
                if indicator == 0xFF:
                    continue
                if indicator != 0 or at + 4 > len(payload):
                    raise ddm.Malformed(f"statement text with indicator {indicator:02X}", ddm.BAD_VALUE,
                                        CP["SQLSTT"])
                length = int.from_bytes(payload[at:at + 4], "big")
                at += 4
            else:
                if at + 2 > len(payload):
                    raise ddm.Malformed("statement text cut short", ddm.BAD_VALUE, CP["SQLSTT"])
                length = int.from_bytes(payload[at:at + 2], "big")
                at += 2
            size = length * 2 if ccsid in (1200, 13488) else length
            if at + size > len(payload):
                raise ddm.Malformed("statement text longer than its object", ddm.BAD_VALUE, CP["SQLSTT"])
            texts.append(payload[at:at + size].decode(replies._CODECS.get(ccsid, "latin-1"), errors="replace"))
            at += size
        if at != len(payload):
            raise ddm.Malformed(f"{len(payload) - at} bytes behind the statement text", ddm.BAD_VALUE, CP["SQLSTT"])
        return "".join(texts)

    @property
    def card_ccsid(self):
        """The CCSID of the text in the SQLCA of a reply object (SQLCARD, SQLDARD, a call's output row): the Midra
        edition and the Hostra edition up to version 7 write it in EBCDIC 500 whatever CCSIDSBC they announce; the
        others in their single-byte CCSID. The SQLCA that heads a query row is always in the single-byte CCSID."""
        family, version = self.settings.family, self.settings.number("version")
        if family == "midra" or (family == "hostra" and version <= 7):
            return 500
        return self.sbc

    def _database_name(self):
        return self.settings.values["database"]

    def _known_database(self, command):
        name = command.one("RDBNAM")
        if name is None:
            return True
        if len(name) < 18:
            raise ddm.Malformed(f"RDBNAM of {len(name)} bytes, fewer than 18", ddm.BAD_VALUE, CP["RDBNAM"])
        text = ddm.from_ebcdic(name).rstrip(" ")
        command.fields["rdbnam"] = text
        return text.upper() == self._database_name().upper()

    def _no_database(self):
        return [(ddm.REPLY, replies.message("RDBNFNRM", 8, self._database_name()))]

    # The commands of the logon.

    def _do_EXCSAT(self, command, script):
        for name in ("EXTNAM", "SRVCLSNM", "SRVNAM", "SRVRLSLV", "SPVNAM"):
            value = command.text(name)
            if value is not None:
                command.fields[name.lower()] = value
        asked = []
        levels = command.one("MGRLVLLS")
        if levels is not None:
            if len(levels) % 4:
                raise ddm.Malformed(f"MGRLVLLS of {len(levels)} bytes", ddm.BAD_VALUE, CP["MGRLVLLS"])
            asked = [struct.unpack_from(">HH", levels, at) for at in range(0, len(levels), 4)]
            command.fields["mgrlvlls"] = " ".join(f"{cp_name(manager)}={level}" for manager, level in asked)
        own = {CP["AGENT"]: self.settings.number("agent"), CP["SQLAM"]: self.settings.number("sqlam"),
               CP["RDB"]: self.settings.number("rdb"), CP["SECMGR"]: self.settings.number("secmgr"),
               CP["CMNTCPIP"]: self.settings.number("cmntcpip")}
        answer = [(manager, min(level, own.get(manager, 0))) for manager, level in asked]
        self.levels.update(answer)
        self.sqlam = self.levels.get(CP["SQLAM"], self.sqlam)
        self.excsat_seen = True
        settings = self.settings
        reply = b"".join([
            ddm.obj(CP["EXTNAM"], ddm.ebcdic(f"{settings.product_id} {self.number:08d}")),
            replies.mgrlvlls(answer),
            ddm.obj(CP["SRVCLSNM"], ddm.ebcdic(settings.class_name)),
            ddm.obj(CP["SRVNAM"], ddm.ebcdic("LOOPBACK")),
            ddm.obj(CP["SRVRLSLV"], ddm.ebcdic(settings.release_level)),
        ])
        return [(ddm.OBJECT, ddm.obj(CP["EXCSATRD"], reply))]

    def _do_ACCSEC(self, command, script):
        if not self.excsat_seen:
            raise ddm.Malformed("ACCSEC before EXCSAT", ddm.NOT_ALLOWED, command.code_point)
        mechanism = command.short("SECMEC", True)
        command.fields["secmec"] = str(mechanism)
        algorithm = command.short("ENCALG")
        if algorithm is not None:
            command.fields["encalg"] = str(algorithm)
        token = command.one("SECTKN")
        if token is not None:
            command.fields["sectkn"] = str(len(token))
        self.mechanism, self.exchange, self.authenticated = mechanism, None, False
        if not self._known_database(command):
            return self._no_database()
        secmec = CP["SECMEC"]
        offered = self.settings.mechanisms
        if mechanism not in offered:
            # A SECCHK chained to this ACCSEC is answered as refused too.
            self.mechanism = 0
            return [(ddm.OBJECT, ddm.obj(CP["ACCSECRD"], ddm.obj(secmec, b"".join(struct.pack(">H", m) for m in offered))
                                         + ddm.obj(CP["SECCHKCD"], b"\x01")))]
        parts = [ddm.u16(secmec, mechanism)]
        if mechanism in ENCRYPTED_MECHANISMS:
            if token is None:
                raise ddm.Malformed(f"ACCSEC with mechanism {mechanism} and no SECTKN", ddm.REQUIRED_MISSING,
                                    CP["SECTKN"])
            if algorithm not in (None, DES, AES):
                raise ddm.Malformed(f"ENCALG {algorithm}", ddm.BAD_VALUE, CP["ENCALG"])
            self.algorithm = algorithm or DES
            if self.algorithm == AES and (not self.settings.takes_aes or self.settings.number("secmgr") < 9):
                parts.append(ddm.obj(CP["SECCHKCD"], b"\x09"))
                return [(ddm.OBJECT, ddm.obj(CP["ACCSECRD"], b"".join(parts)))]
            exchange = KeyExchange(self.algorithm)
            try:
                exchange.agree(token)
            except ValueError as error:
                raise ddm.Malformed(f"ACCSEC's SECTKN: {error}", ddm.BAD_VALUE, CP["SECTKN"])
            self.exchange = exchange
            parts.append(ddm.obj(CP["SECTKN"], exchange.public))
            if algorithm is not None:
                parts.append(ddm.u16(CP["ENCALG"], algorithm))
        elif token is not None:
            raise ddm.Malformed(f"ACCSEC with mechanism {mechanism} and a SECTKN", ddm.NOT_ALLOWED, CP["SECTKN"])
        elif mechanism == 11 and self.settings.values["principal"]:
            parts.append(ddm.obj(CP["KERSECPPL"], ddm.ebcdic(self.settings.values["principal"])))
        return [(ddm.OBJECT, ddm.obj(CP["ACCSECRD"], b"".join(parts)))]

    def _do_SECCHK(self, command, script):
        if self.mechanism is None:
            raise ddm.Malformed("SECCHK before ACCSEC", ddm.NOT_ALLOWED, command.code_point)
        mechanism = command.short("SECMEC", True)
        command.fields["secmec"] = str(mechanism)
        if mechanism != self.mechanism and self.mechanism != 0:
            raise ddm.Malformed(f"SECCHK with mechanism {mechanism} after ACCSEC with {self.mechanism}",
                                ddm.BAD_VALUE, CP["SECMEC"])
        if not self._known_database(command):
            return self._no_database()
        if mechanism not in self.settings.mechanisms:
            return [(ddm.REPLY, replies.message("SECCHKRM", 8, secchkcd=1))]
        code, extra = self._check_credentials(command)
        forced = script.secchkcd if script and script.secchkcd is not None else self.settings.values["secchkcd"]
        if forced not in (None, ""):
            code = int(forced)
        self.authenticated = code == 0
        command.fields["secchkcd"] = str(code)
        body = ddm.u16(CP["SVRCOD"], 0 if code == 0 else 8) + ddm.obj(CP["SECCHKCD"], bytes([code])) + extra
        return [(ddm.REPLY, ddm.obj(CP["SECCHKRM"], body))]

    def _check_credentials(self, command):
        """The SECCHKCD for the credentials, recovered as the mechanism has them, and what the reply adds."""
        mechanism, fields = self.mechanism, command.fields
        tokens = command.all("SECTKN")
        user, password = command.one("USRID"), command.one("PASSWORD")
        # What must not go in clear: the password under mechanism 7, both under the others that encrypt or Kerberos.
        hidden = {7: ("PASSWORD",), 9: ("USRID", "PASSWORD"), 10: ("USRID", "PASSWORD"), 11: ("USRID", "PASSWORD"),
                  13: ("USRID", "PASSWORD")}.get(mechanism, ())
        for name, value in (("USRID", user), ("PASSWORD", password)):
            if name in hidden and value is not None:
                raise ddm.Malformed(f"a credential in clear under mechanism {mechanism}", ddm.NOT_ALLOWED, CP[name])
        if tokens and mechanism not in ENCRYPTED_MECHANISMS:
            raise ddm.Malformed(f"SECTKN in SECCHK under mechanism {mechanism}", ddm.NOT_ALLOWED, CP["SECTKN"])
        if command.data and mechanism != 11:
            raise ddm.Malformed(f"an object DSS behind SECCHK under mechanism {mechanism}", ddm.NOT_ALLOWED,
                                CP["SECTKN"])
        if mechanism == 11:
            return self._kerberos(command)
        if mechanism in ENCRYPTED_MECHANISMS:
            if self.exchange is None:
                return 9, b""
            server_value = self.exchange.public
            try:
                if mechanism == 7:
                    if len(tokens) != 1:
                        raise ddm.Malformed(f"{len(tokens)} SECTKN under mechanism 7", ddm.BAD_VALUE, CP["SECTKN"])
                    if user is None:
                        return 0x12, b""
                    vector = (user[:8].ljust(8, b"\0") if self.algorithm == DES
                              else self.exchange.token_vector(server_value))
                    password = self.exchange.decrypt(vector, tokens[0])
                else:
                    if len(tokens) != 2:
                        raise ddm.Malformed(f"{len(tokens)} SECTKN under mechanism {mechanism}", ddm.BAD_VALUE,
                                            CP["SECTKN"])
                    vector = self.exchange.token_vector(server_value)
                    user = self.exchange.decrypt(vector, tokens[0])
                    password = self.exchange.decrypt(vector, tokens[1])
            except ValueError:
                fields["decipher"] = "failed"
                return 9, b""
            fields["usrid_encrypted"] = "0" if mechanism == 7 else "1"
        if mechanism == 4 and password is not None:
            raise ddm.Malformed("a password under mechanism 4", ddm.NOT_ALLOWED, CP["PASSWORD"])
        if user is None:
            return 0x12, b""
        fields["user"] = ddm.from_ebcdic(user)
        if mechanism != 4:
            if password is None:
                return 0x10, b""
            fields["password"] = ddm.from_ebcdic(password)
        if fields["user"].upper() != self.settings.values["user"].upper():
            return 0x13, b""
        if mechanism != 4 and fields["password"] != self.settings.values["password"]:
            return 0x0F, b""
        return 0, b""

    def _kerberos(self, command):
        tokens = [payload for code_point, payload in command.data if code_point == CP["SECTKN"]]
        if len(tokens) != 1:
            raise ddm.Malformed(f"{len(tokens)} SECTKN objects behind SECCHK under mechanism 11",
                                ddm.REQUIRED_MISSING, CP["SECTKN"])
        import gssapi  # Slow to load, and only Kerberos needs it.

        keytab, principal = self.settings.values["keytab"], self.settings.values["principal"]
        try:
            name = gssapi.Name(principal, gssapi.NameType.kerberos_principal) if principal else None
            credentials = gssapi.Credentials(name=name, usage="accept", store={"keytab": keytab} if keytab else None)
            context = gssapi.SecurityContext(creds=credentials, usage="accept")
            answer = context.step(tokens[0])
        except gssapi.exceptions.GSSError as error:
            command.fields["kerberos"] = str(error).replace("\n", " ")
            return 0x0F, b""
        client = str(context.initiator_name)
        command.fields["user"] = client
        if client.split("@")[0].upper() != self.settings.values["user"].upper():
            return 0x13, b""
        return 0, ddm.obj(CP["SECTKN"], answer) if answer else b""

    def _do_ACCRDB(self, command, script):
        if not self.authenticated:
            raise ddm.Malformed("ACCRDB before a successful SECCHK", ddm.NOT_ALLOWED, command.code_point)
        command.one("RDBNAM", True)
        if command.short("RDBACCCL", True) != CP["SQLAM"]:
            raise ddm.Malformed("RDBACCCL is not SQLAM", ddm.BAD_VALUE, CP["RDBACCCL"])
        fields = command.fields
        fields["rdbacccl"] = "SQLAM"
        fields["prdid"] = command.text("PRDID", True)
        if len(fields["prdid"]) != 8:
            raise ddm.Malformed(f"PRDID {fields['prdid']!r}", ddm.BAD_VALUE, CP["PRDID"])
        fields["typdefnam"] = command.text("TYPDEFNAM", True)
        if fields["typdefnam"] not in ("QTDSQLASC", "QTDSQLX86", "QTDSQL370", "QTDSQL400", "QTDSQLVAX"):
            raise ddm.Malformed(f"TYPDEFNAM {fields['typdefnam']!r}", ddm.BAD_VALUE, CP["TYPDEFNAM"])
        self.client_little = fields["typdefnam"] in ("QTDSQLX86", "QTDSQLVAX")
        overrides = command.one("TYPDEFOVR")
        if overrides is not None:
            for code_point, value in ddm.split_objects(overrides):
                if code_point not in (CP["CCSIDSBC"], CP["CCSIDDBC"], CP["CCSIDMBC"], CP["CCSIDXML"]) or len(value) != 2:
                    raise ddm.Malformed(f"TYPDEFOVR holds {cp_name(code_point)}", ddm.BAD_VALUE, code_point)
                fields[cp_name(code_point).lower()] = str(int.from_bytes(value, "big"))
                self.client_ccsids[cp_name(code_point)[5:].lower()] = int.from_bytes(value, "big")
        token = command.one("CRRTKN")
        if token is not None:
            fields["crrtkn"] = token.hex()
        for name in ("X2121", "X2120"):
            value = command.short(name)
            if value is not None:
                fields[name[1:].lower()] = f"{value:04X}"
        fields["parameters"] = " ".join(cp_name(code_point) for code_point, _ in command.parameters)
        if not self._known_database(command):
            return self._no_database()
        if self.database_open:
            return [(ddm.REPLY, replies.message("RDBACCRM", 8, self._database_name()))]
        self.database_open = True
        self.server.tokens[self.token] = self
        return [(ddm.REPLY, ddm.obj(CP["ACCRDBRM"], self._accrdbrm(token))), (ddm.OBJECT, self._logon_sqlcard())]

    def _accrdbrm(self, token):
        settings = self.settings
        overrides = b"".join(ddm.u16(CP[name], settings.number(key)) for name, key in (
            ("CCSIDSBC", "ccsid_sbc"), ("CCSIDDBC", "ccsid_dbc"), ("CCSIDMBC", "ccsid_mbc"), ("CCSIDXML", "ccsid_xml"))
            if settings.number(key))
        parts = [ddm.u16(CP["SVRCOD"], 0), ddm.obj(CP["PRDID"], ddm.ebcdic(settings.product_id)),
                 ddm.obj(CP["TYPDEFNAM"], ddm.ebcdic(settings.type_definition)), ddm.obj(CP["TYPDEFOVR"], overrides)]
        form = settings.values["interrupt"]
        if form != "none":
            parts.append(ddm.obj(CP["RDBINTTKN"], self.token))
            port = self.server.interrupt_port
            if form == "token":
                pass
            elif form == "name":
                parts.append(ddm.obj(CP["X1922"], struct.pack(">HI", port, 0) + ddm.ebcdic("127.0.0.1")))
            elif self.levels.get(CP["CMNTCPIP"], 0) > 7:
                parts.append(ddm.obj(CP["X11E8"], bytes(10) + b"\xff\xff" + bytes([127, 0, 0, 1])
                                     + struct.pack(">H", port)))
            else:
                parts.append(ddm.obj(CP["X11E8"], bytes([127, 0, 0, 1]) + struct.pack(">H", port)))
        parts.append(ddm.obj(CP["CRRTKN"], token if token is not None else ddm.ebcdic(f"7F000001.{self.number:04X}")
                             + bytes(6)))
        return b"".join(parts)

    def _logon_sqlcard(self):
        settings = self.settings
        tokens = ["1", str(self.sbc), settings.values["user"].upper(), self._database_name(), settings.class_name,
                  "558", "558", "0", str(settings.number("ccsid_mbc")), "0", ""]
        return replies.sqlcard(self.sqlam, self.numbers, self.card_ccsid, sqlerrproc=settings.product_id,
                               errd=(-1, 2, 0, 0, 3, 0), rdbnam=self._database_name(), tokens=tokens)

    def _do_INTRDBRQS(self, command, script):
        token = command.one("RDBINTTKN", True)
        command.fields["rdbinttkn"] = token.hex()
        target = self.server.tokens.get(token)
        if target is None:
            command.fields["interrupted"] = "0"
            return [(ddm.REPLY, replies.message("INTTKNRM", 8))]
        command.fields["interrupted"] = str(target.number)
        target.interrupted.set()
        return []

    # Units of work.

    def _end_unit_of_work(self, command, disposition):
        if not self._known_database(command):
            return self._no_database()
        self.end_binds(disposition == 1)
        body = (ddm.u16(CP["SVRCOD"], 4) + ddm.obj(CP["UOWDSP"], bytes([disposition]))
                + ddm.obj(CP["RDBNAM"], ddm.padded(self._database_name())))
        # DB2 8.2 answers with a null SQLCA; other servers send SQLCODE 0 with SQLERRD3 0.
        full = self.settings.values["commit_sqlca"] == "full"
        return [(ddm.REPLY, ddm.obj(CP["ENDUOWRM"], body)),
                (ddm.OBJECT, replies.sqlcard(self.sqlam, self.numbers, self.card_ccsid,
                                             sqlerrproc=self.settings.product_id, rdbnam=self._database_name(),
                                             empty=not full))]

    def _do_RDBCMM(self, command, script):
        return self._end_unit_of_work(command, 1)

    def _do_RDBRLLBCK(self, command, script):
        return self._end_unit_of_work(command, 2)

def _commands(chain):
    """The chain's DSS, one group for each command and the object DSS behind it."""
    groups = []
    for piece in chain:
        if piece.kind in (ddm.REQUEST, ddm.NO_REPLY):
            groups.append([piece])
            continue
        if not groups or groups[-1][-1].correlation != piece.correlation or not groups[-1][-1].flags & ddm.SAME_CORRELATION:
            raise ddm.Malformed("an object DSS that follows no command of its correlation id", ddm.NOT_ALLOWED)
        groups[-1].append(piece)
    for at, group in enumerate(groups):
        # A command that wants no reply (BGNATMCHN) may share its correlation id with the command behind it.
        following = groups[at + 1][0] if at + 1 < len(groups) else None
        if group[-1].kind == ddm.NO_REPLY and following is not None and following.correlation == group[-1].correlation:
            continue
        if group[-1].flags & ddm.SAME_CORRELATION:
            raise ddm.Malformed("a DSS marked for the same correlation id with no object DSS behind it",
                                ddm.NOT_ALLOWED)
    return groups


def _flags(answers, at):
    if at + 1 == len(answers):
        return 0
    return ddm.CHAINED | (ddm.SAME_CORRELATION if answers[at + 1][0] == answers[at][0] else 0)


def _request(session, command, group):
    from .server import Request

    objects = getattr(command, "object_names", None) or [cp_name(code_point) for code_point, _ in
                                                         command.parameters + command.data]
    return Request(session.number, session.chains, command.name, command.fields, objects,
                   [piece.describe() for piece in group], command.raw)


def _package_name(payload):
    """PKGNAMCSN as text, and its form: 64 bytes of standard form, else each name behind a 2-byte length."""
    if len(payload) == 64:
        names = [ddm.from_ebcdic(payload[at:at + 18]).rstrip() for at in (0, 18, 36)]
        token, section = payload[54:62], int.from_bytes(payload[62:64], "big")
        form = "standard"
    else:
        names, at = [], 0
        for _ in range(3):
            if at + 2 > len(payload):
                raise ddm.Malformed("PKGNAMCSN cut short", ddm.BAD_VALUE, CP["PKGNAMCSN"])
            size = int.from_bytes(payload[at:at + 2], "big")
            if size < 18 or at + 2 + size > len(payload):
                raise ddm.Malformed(f"PKGNAMCSN name of {size} bytes", ddm.BAD_VALUE, CP["PKGNAMCSN"])
            names.append(ddm.from_ebcdic(payload[at + 2:at + 2 + size]).rstrip())
            at += 2 + size
        if len(payload) != at + 10:
            raise ddm.Malformed(f"PKGNAMCSN of {len(payload)} bytes", ddm.BAD_VALUE, CP["PKGNAMCSN"])
        token, section = payload[at:at + 8], int.from_bytes(payload[at + 8:], "big")
        form = "long"
    return " ".join(names + [token.decode("latin-1"), str(section)]), form
