"""A small DRDA client of the tests' own, for judging the servers: it logs on with any mechanism and commits."""

import socket
import struct

from . import ddm
from .codepoints import CODE_POINTS as CP
from .codepoints import name as cp_name
from .security import AES, DES, KeyExchange


class Reply:
    def __init__(self, piece, objects):
        self.kind, self.flags, self.correlation, self.objects = piece.kind, piece.flags, piece.correlation, objects
        self.dss = piece

    def names(self):
        return [cp_name(code_point) for code_point, _ in self.objects]


def parameters(payload):
    return {cp_name(code_point): value for code_point, value in ddm.split_objects(payload)}


class Client:
    def __init__(self, port, host="127.0.0.1"):
        self.socket = socket.create_connection((host, port), timeout=30)
        self.exchange = None
        self.server_value = None

    def close(self):
        self.socket.close()

    def __del__(self):
        self.socket.close()

    def _read(self, count):
        data = bytearray()
        while len(data) < count:
            piece = self.socket.recv(count - len(data))
            if not piece:
                raise EOFError("the server closed the connection")
            data += piece
        return bytes(data)

    def send(self, pieces):
        """Sends one chain of (kind, DDM bytes) DSS; a kind with ddm.SAME_CORRELATION keeps the next DSS's id."""
        data, correlation = b"", 1
        for at, (kind, payload) in enumerate(pieces):
            same = kind & ddm.SAME_CORRELATION
            flags = (ddm.CHAINED | same) if at + 1 < len(pieces) else 0
            if self.exchange is not None and kind & 0x0F == ddm.ENCRYPTED:
                payload = self.exchange.encrypt(self._vector(), payload)
            data += ddm.dss(payload, kind & 0x0F, flags, correlation)
            if not same:
                correlation += 1
        self.socket.sendall(data)

    def receive(self):
        """The reply chain, each DSS with its objects; encrypted ones deciphered."""
        chain = []
        while True:
            piece = ddm.read_dss(self._read, (ddm.REPLY, ddm.OBJECT, ddm.ENCRYPTED))
            data = piece.data
            if piece.kind == ddm.ENCRYPTED:
                data = self.exchange.decrypt(self._vector(), data)
            chain.append(Reply(piece, ddm.split_objects(data, streamed_ok=True)))
            if not piece.flags & ddm.CHAINED:
                return chain

    def _vector(self):
        return self.exchange.data_vector(self.server_value)

    def exchange_attributes(self, sqlam=10, secmgr=9, chained=()):
        levels = b"".join(struct.pack(">HH", CP[m], level) for m, level in (
            ("AGENT", 7), ("CMNTCPIP", 8), ("SQLAM", sqlam), ("RDB", 8), ("SECMGR", secmgr)))
        excsat = ddm.obj(CP["EXCSAT"], ddm.obj(CP["EXTNAM"], ddm.ebcdic("ODBC4NRQ")) + ddm.obj(CP["MGRLVLLS"], levels)
                         + ddm.obj(CP["SRVCLSNM"], ddm.ebcdic("07.15.0233"))
                         + ddm.obj(CP["SRVNAM"], ddm.ebcdic("ODBC4NRQLinux"))
                         + ddm.obj(CP["SRVRLSLV"], ddm.ebcdic("QVX00001")))
        return [(ddm.REQUEST, excsat), *chained]

    def logon(self, mechanism=3, user="tester", password="Stand-in 1", database="TESTDB", algorithm=DES, sqlam=10,
              kerberos_service=None):
        """EXCSAT, ACCSEC, SECCHK and ACCRDB; gives every reply chain."""
        chains = []
        self.send(self.exchange_attributes(sqlam))
        chains.append(self.receive())
        rdbnam = ddm.obj(CP["RDBNAM"], ddm.padded(database))
        accsec = ddm.u16(CP["SECMEC"], mechanism) + rdbnam
        if mechanism in (7, 9, 10, 13):
            self.exchange = KeyExchange(algorithm)
            accsec += ddm.obj(CP["SECTKN"], self.exchange.public)
            if algorithm == AES:
                accsec += ddm.u16(CP["ENCALG"], AES)
        accsec = ddm.obj(CP["ACCSEC"], accsec)
        if mechanism in (3, 4):
            self.send([(ddm.REQUEST, accsec), (ddm.REQUEST, self._secchk(mechanism, user, password, rdbnam))])
            chains.append(self.receive())
        else:
            self.send([(ddm.REQUEST, accsec)])
            chains.append(self.receive())
            accsecrd = dict(chains[-1][0].objects)[CP["ACCSECRD"]]
            values = parameters(accsecrd)
            if "SECCHKCD" in values:
                return chains
            if self.exchange is not None:
                self.server_value = values["SECTKN"]
                self.exchange.agree(self.server_value)
            if mechanism == 11:
                principal = kerberos_service or ddm.from_ebcdic(values["KERSECPPL"])
                secchk = self._secchk(mechanism, user, password, rdbnam)
                self.send([(ddm.REQUEST | ddm.SAME_CORRELATION, secchk),
                           (ddm.OBJECT, ddm.obj(CP["SECTKN"], _kerberos_token(principal)))])
            else:
                self.send([(ddm.REQUEST, self._secchk(mechanism, user, password, rdbnam))])
            chains.append(self.receive())
        checked = dict(chains[-1][-1].objects).get(CP["SECCHKRM"])
        if checked is None or parameters(checked)["SECCHKCD"] != b"\0":
            return chains
        self.send([(ddm.REQUEST, self.accrdb(database))])
        chains.append(self.receive())
        return chains

    def _secchk(self, mechanism, user, password, rdbnam):
        body = ddm.u16(CP["SECMEC"], mechanism) + rdbnam
        user_bytes, password_bytes = ddm.ebcdic(user), ddm.ebcdic(password)
        if mechanism in (3, 4):
            body += ddm.obj(CP["USRID"], user_bytes)
            if mechanism == 3:
                body += ddm.obj(CP["PASSWORD"], password_bytes)
        elif mechanism == 7:
            vector = user_bytes[:8].ljust(8, b"\0") if self.exchange.algorithm == DES else self.exchange.token_vector(
                self.server_value)
            body += ddm.obj(CP["USRID"], user_bytes) + ddm.obj(CP["SECTKN"], self.exchange.encrypt(vector,
                                                                                                    password_bytes))
        elif mechanism in (9, 10, 13):
            vector = self.exchange.token_vector(self.server_value)
            body += ddm.obj(CP["SECTKN"], self.exchange.encrypt(vector, user_bytes))
            body += ddm.obj(CP["SECTKN"], self.exchange.encrypt(vector, password_bytes))
        return ddm.obj(CP["SECCHK"], body)

    def accrdb(self, database="TESTDB", product="ODBC4NRQ", typdefnam="QTDSQLASC"):
        overrides = ddm.u16(CP["CCSIDSBC"], 1252) + ddm.u16(CP["CCSIDDBC"], 1200) + ddm.u16(CP["CCSIDMBC"], 1208)
        return ddm.obj(CP["ACCRDB"], b"".join([
            ddm.u16(CP["RDBACCCL"], CP["SQLAM"]),
            ddm.obj(CP["CRRTKN"], ddm.ebcdic("GA000001.H234") + bytes(6)),
            ddm.obj(CP["RDBNAM"], ddm.padded(database)),
            ddm.obj(CP["PRDID"], ddm.ebcdic(product)),
            ddm.obj(CP["TYPDEFNAM"], ddm.ebcdic(typdefnam)),
            ddm.obj(CP["TYPDEFOVR"], overrides),
            ddm.obj(CP["RDBALWUPD"], b"\xf1"),
            ddm.u16(0x2121, 0x243C),
            ddm.u16(0x2120, 0x2426),
        ]))

    def commit(self, rollback=False):
        self.send([(ddm.REQUEST, ddm.obj(CP["RDBRLLBCK" if rollback else "RDBCMM"]))])
        return self.receive()


def _kerberos_token(principal):
    import gssapi

    name = gssapi.Name(principal.split("@")[0].replace("/", "@", 1), gssapi.NameType.hostbased_service)
    return gssapi.SecurityContext(name=name, usage="initiate").step()


def package(section=1, database="TESTDB", collection="NULLID", name="SYSSH200", token=b"SYSLVL01"):
    """A PKGNAMCSN in the standard form."""
    return ddm.obj(CP["PKGNAMCSN"], ddm.padded(database) + ddm.padded(collection) + ddm.padded(name) + token
                   + struct.pack(">H", section))


def statement_text(text, sqlam=10, ccsid="cp1252"):
    """SQLSTT's data: from SQLAM 7 a nullable UTF-8 string with a 4-byte length and a null single-byte one; below,
    an empty mixed string and the text as a single-byte string, each behind a 2-byte length."""
    if sqlam >= 7:
        data = text.encode("utf-8")
        return b"\x00" + struct.pack(">I", len(data)) + data + b"\xff"
    data = text.encode(ccsid)
    return struct.pack(">H", 0) + struct.pack(">H", len(data)) + data


def sqldta(fdodsc, rows):
    """An SQLDTA of an FDODSC and the rows' bytes (each with its leading 0x00)."""
    return ddm.obj(CP["SQLDTA"], ddm.obj(CP["FDODSC"], fdodsc) + ddm.obj(CP["FDODTA"], b"".join(rows)))


class Statements:
    """The statement commands against a logged-on client, each returning the reply chain."""

    def __init__(self, client, sqlam=10):
        self.client, self.sqlam = client, sqlam

    def prepare(self, text, section=1, describe=True, chained=()):
        command = ddm.obj(CP["PRPSQLSTT"], package(section) + ddm.obj(CP["RTNSQLDA"], b"\xf1" if describe else b"\xf0"))
        self.client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, command),
                          (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text(text, self.sqlam))), *chained])
        return self.client.receive()

    def describe_input(self, section=1):
        self.client.send([(ddm.REQUEST, ddm.obj(CP["DSCSQLSTT"], package(section)
                                                + ddm.obj(CP["TYPSQLDA"], b"\x01")))])
        return self.client.receive()

    def execute(self, section=1, data=None, parameters=b"", extdta=(), commit=False):
        pieces = [(ddm.REQUEST | (ddm.SAME_CORRELATION if data else 0), ddm.obj(CP["EXCSQLSTT"], package(section)
                                                                                 + parameters))]
        if data:
            pieces.append((ddm.OBJECT | (ddm.SAME_CORRELATION if extdta else 0), data))
            for at, value in enumerate(extdta):
                pieces.append((ddm.OBJECT | (ddm.SAME_CORRELATION if at + 1 < len(extdta) else 0),
                               ddm.obj(CP["EXTDTA"], value)))
        if commit:
            pieces.append((ddm.REQUEST, ddm.obj(CP["RDBCMM"])))
        self.client.send(pieces)
        return self.client.receive()

    def open(self, section=1, block=0x7FFF, data=None, extdta=()):
        parameters = package(section) + ddm.obj(CP["QRYBLKSZ"], struct.pack(">I", block))
        if self.sqlam >= 7:
            parameters += ddm.obj(CP["QRYCLSIMP"], b"\x01")
        pieces = [(ddm.REQUEST | (ddm.SAME_CORRELATION if data else 0), ddm.obj(CP["OPNQRY"], parameters))]
        if data:
            pieces.append((ddm.OBJECT | (ddm.SAME_CORRELATION if extdta else 0), data))
            for at, value in enumerate(extdta):
                pieces.append((ddm.OBJECT | (ddm.SAME_CORRELATION if at + 1 < len(extdta) else 0),
                               ddm.obj(CP["EXTDTA"], value)))
        self.client.send(pieces)
        return self.client.receive()

    def _query(self, command, section, instance, extra=b"", commit=False):
        parameters = package(section) + extra
        if self.sqlam >= 7:
            parameters += ddm.obj(CP["QRYINSID"], instance)
        pieces = [(ddm.REQUEST, ddm.obj(CP[command], parameters))]
        if commit:
            pieces.append((ddm.REQUEST, ddm.obj(CP["RDBCMM"])))
        self.client.send(pieces)
        return self.client.receive()

    def fetch(self, instance, section=1, block=0x7FFF):
        return self._query("CNTQRY", section, instance, ddm.obj(CP["QRYBLKSZ"], struct.pack(">I", block)))

    def close(self, instance, section=1, commit=False):
        return self._query("CLSQRY", section, instance, commit=commit)


def objects(chain, kind=None):
    """The reply objects of a chain as (name, payload), or only the payloads of one kind."""
    found = [(cp_name(code_point), payload) for reply in chain for code_point, payload in reply.objects]
    return [payload for name, payload in found if name == kind] if kind else found


def package_names(collection="NULLID", name="HXOS510A", token=b"ODBC4NRQ", database="TESTDB", section=None):
    """PKGNAMCT (no section), PKGNAMCSN (with one) or, with token None, PKGNAM: the standard form while every name
    fits 18 bytes, else each name behind its 2-byte length."""
    names = [database, collection, name]
    if all(len(text) <= 18 for text in names):
        data = b"".join(ddm.padded(text) for text in names)
    else:
        data = b"".join(struct.pack(">H", max(18, len(text))) + ddm.padded(text, max(18, len(text))) for text in names)
    if token is not None:
        data += token
    if section is not None:
        data += struct.pack(">H", section)
    return data


def code(name, value):
    return ddm.u16(CP[name] if name in CP else int(name[1:], 16), value)


class Binds:
    """BGNBND, BNDSQLSTT, ENDBND and DRPPKG as a client writes them, each returning the reply chain."""

    def __init__(self, client, sqlam=10, little=False):
        self.client, self.sqlam, self.order = client, sqlam, "<" if little else ">"

    def begin(self, name="HXOS510A", collection="NULLID", isolation=0x2444, replace=True, qualifier=None,
              owner=None, version=None, extra=b"", x2167=b"\xf3", rdbnam=None):
        parts = [ddm.obj(CP["RDBNAM"], rdbnam or ddm.padded("TESTDB")),
                 ddm.obj(CP["PKGNAMCT"], package_names(collection, name))]
        if version is not None:
            parts += [ddm.obj(0x1144, ddm.ebcdic(version)), ddm.obj(0x212D, ddm.ebcdic(version))]
        parts += [code("X211B", 0x241C), code("X211D", 0x2422), code("X2130", 0x243A), code("X2106", 31)]
        if qualifier is not None:
            parts.append(ddm.obj(0x2128, ddm.padded(qualifier, max(18, len(qualifier)))))
        parts += [code("X212F", 1), code("X211E", 0x2425), code("X2125", 0x2432), code("X2124", isolation),
                  code("X211C", 0x241F if replace else 0x2420)]
        if owner is not None:
            parts.append(ddm.obj(0x2131, ddm.ebcdic(owner)))
        parts += [code("X2132", 0x2417), code("X2122", 0x2429), code("X2121", 0x243C), code("X2120", 0x2426),
                  code("X2123", 0x242E)]
        if self.sqlam > 6 and x2167 is not None:
            parts.append(ddm.obj(0x2167, x2167))
        self.client.send([(ddm.REQUEST, ddm.obj(CP["BGNBND"], b"".join(parts) + extra))])
        return self.client.receive()

    def variables(self, names):
        """SQLSTTVRB's data for (name, type) pairs, its numbers in the server's byte order (`order`)."""
        order = self.order
        data = struct.pack(order + "H", len(names))
        for name, sql_type in names:
            length = 0 if sql_type == 386 else 44
            data += struct.pack(order + "hh", 0, 0)
            data += struct.pack(order + ("i" if self.sqlam <= 5 else "q"), length)
            data += struct.pack(order + "HH", sql_type, 0 if sql_type == 386 else 1252)
            if self.sqlam >= 9:
                data += bytes(8)
            data += struct.pack(">I", len(name)) + name.encode("cp1252") + bytes(4)
            if self.sqlam >= 7:
                data += b"\xff"
        return data

    def statement(self, text, section, name="HXOS510A", collection="NULLID", variables=(), token=b"ODBC4NRQ",
                  encrypted=False):
        command = ddm.obj(CP["BNDSQLSTT"], ddm.obj(CP["RDBNAM"], ddm.padded("TESTDB"))
                          + ddm.obj(CP["PKGNAMCSN"], package_names(collection, name, token, section=section))
                          + ddm.obj(0x2117, struct.pack(">I", section)))
        kind = ddm.ENCRYPTED if encrypted else ddm.OBJECT
        pieces = [(ddm.REQUEST | ddm.SAME_CORRELATION, command),
                  (kind | (ddm.SAME_CORRELATION if variables else 0),
                   ddm.obj(CP["SQLSTT"], statement_text(text, self.sqlam)))]
        if variables:
            pieces.append((ddm.OBJECT, ddm.obj(CP["SQLSTTVRB"], self.variables(variables))))
        self.client.send(pieces)
        return self.client.receive()

    def end(self, name="HXOS510A", collection="NULLID"):
        self.client.send([(ddm.REQUEST, ddm.obj(CP["ENDBND"], ddm.obj(CP["RDBNAM"], ddm.padded("TESTDB"))
                                                + ddm.obj(CP["PKGNAMCT"], package_names(collection, name))))])
        return self.client.receive()

    def drop(self, name="HXOS510A", collection="NULLID", version="01"):
        body = ddm.obj(CP["RDBNAM"], ddm.padded("TESTDB")) + ddm.obj(CP["PKGNAM"], package_names(collection, name,
                                                                                                  None))
        if version is not None:
            body += ddm.obj(0x1144, ddm.ebcdic(version))
        self.client.send([(ddm.REQUEST, ddm.obj(CP["DRPPKG"], body))])
        return self.client.receive()
