"""Statements, parameters, queries and LOBs: the commands after ACCRDB, answered from the server's table of answers.

`Statements` is a part of `session.Session`. A prepared statement is kept under its PKGNAMCSN (its section); the
queries it opens under the same name, or under the result set's own for a procedure's result set.
"""

import re
import secrets
import struct
import time

from . import answers, ddm, fdoca, replies, values
from .codepoints import CODE_POINTS as CP
from .codepoints import name as cp_name

PRCNAM_CALL = "CALL "
# The SQLCODE of a statement that an interrupt ended (SQLSTATE 57014).
INTERRUPTED = -952
# The one-row query by which a client reads the value behind a LOB locator.
LOCATOR_QUERY = re.compile(r"^SELECT CAST \(\? AS (BLOB|CLOB|DBCLOB)\(\d+\)(?: CCSID \d+)?\) FROM SYSIBM\.SYSDUMMY1 "
                           r"FOR FETCH ONLY$", re.I)
# The function path: set by SET [CURRENT] PATH with a string constant, read back by VALUES CURRENT PATH.
SET_PATH = re.compile(r"^SET (?:CURRENT )?PATH ?= ?'((?:[^']|'')*)'$", re.I)
READ_PATH = re.compile(r"^VALUES ?\(? ?CURRENT[ _]PATH ?\)?$", re.I)
LOCATOR_TYPES = {0xC8: 0x18, 0xCA: 0x1A, 0xCE: 0x1A, 0xCC: 0x1C}


class Prepared:
    def __init__(self, text, answer, failed=False):
        self.text, self.answer, self.failed = text, answer, failed


class Query:
    """An open query: its rows come out as one stream of row bytes, cut into query blocks."""

    def __init__(self, session, answer, columns, package, procedure=False):
        self.session, self.answer, self.columns, self.package = session, answer, columns, package
        # The columns of the rows after `answer.redescribe_after`, until the reply that describes them.
        self.later = answer.redescribed(session._ccsids())
        self.listed, self.generate = answer.rows(columns, self.later)
        if getattr(answer, "listed_rows", None) is not None:
            self.listed = answer.listed_rows
        self.number = 0
        self.instance = secrets.token_bytes(8)
        self.pending = bytearray()
        self.pending_lobs = []
        self.ended = False
        self.marker_sent = False
        self.explicit = procedure or answer.close == "explicit"
        # Below SQLAM 7 a query with LOB columns answers OPNQRY without rows, so that CNTQRY can ask for locators.
        self.held_back = session.sqlam <= 6 and any(column.is_lob for column in columns)
        self.locators = set()
        # The representation of the rows of the block being made (see `representation`).
        self.block_representation = None
        self.head_length = 0

    def representation(self, number):
        """The TYPDEFNAM whose numbers row `number` is in; None for the session's own."""
        named = None
        for first, name in self.answer.representations:
            if first <= number:
                named = name
        return named

    def next_representation(self):
        """The representation of the next bytes of the rows: those of the row under way, or of the next row (the end
        of data is in the last row's)."""
        number = self.number if self.pending else min(self.number + 1, max(self._total(), 1))
        return self.representation(number)

    def numbers(self, representation):
        """The encoder of numbers in a representation; a float keeps the server's own form."""
        if representation is None:
            return self.session.numbers
        return values.Encoder(answers.TYPE_DEFINITIONS[representation], self.session.numbers.hexadecimal)

    def _total(self):
        return len(self.listed) + self.generate

    def description_due(self):
        """The rows so far are sent whole, and the ones to come are in columns that the client has not been told."""
        return (self.later is not None and not self.pending and not self.pending_lobs
                and self.number == self.answer.redescribe_after and self.number < self._total())

    def describe_again(self):
        """From here on the rows are in the later columns."""
        self.columns, self.later = self.later, None

    def _row(self, number):
        if number <= len(self.listed):
            return self.listed[number - 1]
        return fdoca.generated(self.columns, number - len(self.listed))

    def _encode_row(self, number):
        session, answer = self.session, self.answer
        numbers = self.numbers(self.representation(number))
        error = answer.row_error(number)
        if error is None:
            data = bytearray(b"\xff")
        else:
            data = bytearray(replies.sqlca(session.sqlam, numbers, session.sbc, sqlcode=error.sqlcode,
                                           sqlstate=error.sqlstate, sqlerrproc=session.settings.product_id,
                                           rdbnam=session._database_name(), tokens=error.tokens))
        data += b"\x00"
        # The row's head: its SQLCA and the data group's indicator.
        self.head_length = len(data)
        lobs = []
        for column, value in zip(self.columns, self._row(number)):
            if value is None:
                if not column.nullable:
                    raise ValueError(f"a null in column {column.name}, which is NOT NULL")
                data.append(answer.null_indicator)
                continue
            if column.nullable:
                data.append(0)
            if column.number in self.locators:
                locator = session.keep_locator(column, value)
                data += numbers.integer(locator, 4)
                continue
            placed, lob = fdoca.encode_value(column, value, numbers, session.sqlam)
            data += placed
            if lob:
                lobs.append((column, lob))
        return bytes(data), lobs

    def _end_marker(self):
        session = self.session
        return replies.sqlca(session.sqlam, self.numbers(self.block_representation), session.sbc, sqlcode=100,
                             sqlstate="02000",
                             sqlerrproc=session.fetch_module() if session.settings.family == "hostra"
                             else session.settings.product_id, extended=False) + b"\xff"

    def block(self, budget):
        """The data of the next query block, the LOB values that follow it, and whether the rows have ended."""
        block, lobs = bytearray(), []
        budget = max(budget, 1)
        self.block_representation = self.next_representation()
        while len(block) < budget:
            if self.description_due():
                # A description goes between blocks: this one ends with the row before it.
                break
            if not self.pending:
                if self.number < self._total() and self.representation(self.number + 1) != self.block_representation:
                    # The rows of a block are in one representation: this one ends with the row before the change.
                    break
                if self.number >= self._total():
                    if self.explicit and not self.marker_sent:
                        self.pending += self._end_marker()
                        self.marker_sent = True
                    else:
                        self.ended = True
                        break
                else:
                    self.number += 1
                    row, row_lobs = self._encode_row(self.number)
                    if self.answer.malformed in ("short_block", "row_head") and self.number == self._total():
                        block += row[:max(len(row) // 2, 1) if self.answer.malformed == "short_block"
                                     else self.head_length]
                        self.ended = True
                        break
                    self.pending += row
                    self.pending_lobs = row_lobs
            taken = min(budget - len(block), len(self.pending))
            block += self.pending[:taken]
            del self.pending[:taken]
            if not self.pending and self.pending_lobs:
                # A row with LOB data ends its block; its EXTDTA objects follow.
                lobs, self.pending_lobs = self.pending_lobs, []
                break
        if not self.pending and self.number >= self._total() and (self.marker_sent or not self.explicit):
            self.ended = True
        return bytes(block), lobs, self.ended


class Statements:
    """The statement commands of a session."""

    def _statement_init(self):
        self.sections, self.queries = {}, {}
        # The OPNQRY commands of each section so far.
        self.opens = {}
        self.chain_rows = None
        # Rows of the EXCSQLSTT commands of one request chain, by section, outside atomic chains.
        self.rows_in_chain = (None, {})
        self.locator_values = {}
        user = self.settings.values["user"].upper()
        self.function_path = ",".join(f'"{name}"' for name in ("SYSIBM", "SYSFUN", "SYSPROC", "SYSIBMADM", user))

    def answer_for(self, text, execute=False):
        """The answer that a test gave for the text; else the server's own for the function path, the package
        checks, GRANTs and catalog queries; else success."""
        if self.server.has_answer(text):
            return self.server.answer_for(text)
        found = self.path_answer(text, execute)
        if found is None:
            found = self.package_answer(text, execute)
        if found is None:
            found = self.catalog_answer(text)
        return found if found is not None else self.server.answer_for(text)

    def path_answer(self, text, execute):
        """SET PATH to a string constant names the one schema that the constant holds (taken when `execute`);
        VALUES CURRENT PATH answers the path, each schema between double quotes. None for any other statement."""
        text = answers.normal(text)
        setting = SET_PATH.match(text)
        if setting:
            if execute:
                self.function_path = '"' + setting.group(1).replace("''", "'").replace('"', '""') + '"'
            return answers.Answer(sql=text)
        if READ_PATH.match(text):
            return answers.Answer(sql=text, columns="CURRENT_PATH VARCHAR(2048)", rows=self.function_path)
        return None

    def keep_locator(self, column, value):
        """A LOB locator for a value, which the locator query reads back."""
        number = len(self.locator_values) + 1
        self.locator_values[number] = (column, value)
        return number

    def _ccsids(self):
        settings = self.settings
        return {"sbc": self.sbc, "dbc": settings.number("ccsid_dbc") or 1200, "mbc": settings.number("ccsid_mbc"),
                "xml": settings.number("ccsid_xml")}

    def _client_ccsids(self):
        return {"sbc": self.client_ccsids.get("sbc", 1252), "dbc": self.client_ccsids.get("dbc", 1200),
                "mbc": self.client_ccsids.get("mbc", 1208), "xml": self.client_ccsids.get("xml", 1208)}

    def _package(self, command):
        payload = command.one("PKGNAMCSN", True)
        text, form = _package_text(payload)
        command.fields["pkgnamcsn"], command.fields["pkgnamcsn_form"] = text, form
        return _section_key(payload), payload

    def _sqlcard(self, sqlcode=0, sqlstate="00000", tokens=(), rows=0, empty=False):
        return (ddm.OBJECT, replies.sqlcard(self.sqlam, self.numbers, self.card_ccsid, sqlcode=sqlcode,
                                            sqlstate=sqlstate, sqlerrproc=self.settings.product_id,
                                            errd=(0, 0, rows, 0, 0, 0),
                                            rdbnam=self._database_name(), tokens=list(tokens), empty=empty))

    def _runs(self, milliseconds, answer):
        """A statement that takes so long: True when an interrupt of this connection ended it."""
        if milliseconds <= 0:
            return False
        self.note_running()
        if answer.ignores_interrupt:
            time.sleep(milliseconds / 1000)
            return False
        if self.interrupted.wait(milliseconds / 1000):
            self.interrupted.clear()
            return True
        return False

    def _cancelled(self):
        """The SQLCARD of a statement that an interrupt ended."""
        return self._sqlcard(INTERRUPTED, "57014")

    def _texts(self, command):
        texts = [payload for code_point, payload in command.data if code_point == CP["SQLSTT"]]
        attributes = [payload for code_point, payload in command.data if code_point == CP["SQLATTR"]]
        if attributes and self.sqlam < 7:
            raise ddm.Malformed(f"SQLATTR at SQLAM {self.sqlam}", ddm.NOT_ALLOWED, CP["SQLATTR"])
        if len(texts) != 1 or len(attributes) > 1:
            raise ddm.Malformed(f"{command.name} with {len(texts)} SQLSTT and {len(attributes)} SQLATTR",
                                ddm.REQUIRED_MISSING if not texts else ddm.DUPLICATE, CP["SQLSTT"])
        if attributes:
            command.fields["sqlattr"] = self._statement_text(attributes[0])
        command.fields["sqlstt"] = self._statement_text(texts[0])
        return command.fields["sqlstt"]

    def _flag_byte(self, command, name, allowed=(0xF0, 0xF1)):
        value = command.one(name)
        if value is None:
            return None
        if len(value) != 1 or value[0] not in allowed:
            raise ddm.Malformed(f"{name} {value.hex()}", ddm.BAD_VALUE, CP[name])
        command.fields[name.lower()] = f"{value[0]:02X}"
        return value[0]

    def _number(self, command, name, size, required=False):
        value = command.one(name, required)
        if value is None:
            return None
        if len(value) != size:
            raise ddm.Malformed(f"{name} of {len(value)} bytes", ddm.BAD_VALUE, CP[name])
        number = int.from_bytes(value, "big")
        command.fields[name.lower()] = str(number)
        return number

    def _not_prepared(self):
        return self._sqlcard(-514, "26501", ["STATEMENT"])

    # Prepare and describe.

    def _do_PRPSQLSTT(self, command, script):
        key, _ = self._package(command)
        text = self._texts(command)
        returned = self._flag_byte(command, "RTNSQLDA")
        self._number(command, "TYPSQLDA", 1)
        answer = self.answer_for(text)
        failed = answer.sqlcode < 0 and answer.sqlcode_at == "prepare"
        self.sections[key] = Prepared(text, answer, failed)
        if failed:
            return [self._sqlcard(answer.sqlcode, answer.sqlstate, answer.tokens)]
        if returned == 0xF1:
            code = answer.sqlcode if answer.sqlcode_at == "prepare" else 0
            sqlca = replies.sqlca(self.sqlam, self.numbers, self.card_ccsid, sqlcode=code,
                                  sqlstate=answer.sqlstate if code else "00000", sqlerrproc=self.settings.product_id,
                                  rdbnam=self._database_name(), tokens=answer.tokens if code else [])
            columns = [] if answers.is_call(text) else self._locator_columns(text) or answer.columns(self._ccsids())
            return [(ddm.OBJECT, ddm.obj(CP["SQLDARD"], sqlca + self._sqlda(columns, answer)))]
        return [self._sqlcard(empty=True)]

    def _do_DSCSQLSTT(self, command, script):
        key, _ = self._package(command)
        kind = self._number(command, "TYPSQLDA", 1)
        prepared = self.sections.get(key)
        if prepared is None or prepared.failed:
            return [self._not_prepared()]
        answer = self.answer_for(prepared.text)
        if kind is not None and kind in (0, 2, 4):
            columns = answer.columns(self._ccsids())
        else:
            columns = answer.parameters(self._ccsids())
            if not columns:
                return [self._sqlcard(empty=True)]
        sqlca = replies.sqlca(self.sqlam, self.numbers, self.card_ccsid, sqlerrproc=self.settings.product_id,
                              rdbnam=self._database_name())
        return [(ddm.OBJECT, ddm.obj(CP["SQLDARD"], sqlca + self._sqlda(columns, answer,
                                                                        input_sqlda=kind in (1, 3, 5))))]

    def _sqlda(self, columns, answer, input_sqlda=False, header=True):
        """SQLDHGRP (from SQLAM 7), SQLNUMROW and an SQLDAGRP per column, laid out for the SQLAM level."""
        sqlam, numbers = self.sqlam, self.numbers
        short = numbers.integer
        mixed = self.settings.number("ccsid_mbc")
        name_ccsid = mixed or self.sbc

        def text(value, ccsid=name_ccsid):
            data = replies.encode(value, ccsid)
            return struct.pack(">H", len(data)) + data

        def names(value):
            # The mixed form when the server has a mixed CCSID, else the single-byte one.
            return (text(value) + text("")) if mixed else (text("") + text(value, self.sbc))

        data = bytearray()
        if sqlam >= 7 and header:
            fields = (1, 0, 0, 0, 85, 0) + ((0,) if sqlam >= 9 else ())
            data += b"\x00" + b"".join(short(value, 2) for value in fields)
            data += text("") * (5 if sqlam >= 10 else 3)
        data += short(len(columns) + (1 if answer.malformed == "sqlda_count" else 0), 2)
        for at, column in enumerate(columns):
            precision = column.precision
            length = column.length
            if column.fdoca & 0xFE in (0x0E, 0x10):
                length = column.precision * 256 + column.scale
            sql_type = column.sql_type | (1 if column.nullable else 0)
            data += short(precision, 2) + short(column.scale, 2)
            data += numbers.integer(length, 8) if sqlam >= 6 else numbers.integer(length, 4)
            data += short(sql_type, 2) + struct.pack(">H", column.ccsid)
            if sqlam > 8:
                data += bytes(8)
            name = column.name or str(at + 1)
            if sqlam >= 7:
                data += b"\x00" + short(0 if column.name else 1, 2) + names(name) + names("") + names("")
                data += b"\xff"  # SQLUDTGRP
                data += b"\x00" + short(0, 2) + short(0, 2) + short(0, 2) + short(1 if input_sqlda else 0, 2)
                if sqlam >= 9:
                    data += bytes(4)
                data += text(self._database_name(), self.sbc) + text("") * (10 if sqlam >= 10 else 8)
            else:
                data += names(name) + names("") + names("")
                if sqlam == 6:
                    data += b"\xff"
        return bytes(data)

    # Execution.

    def _do_EXCSQLIMM(self, command, script):
        self._package(command)
        text = self._texts(command)
        answer = self.answer_for(text, execute=True)
        if self._runs(answer.runs_for, answer):
            return [self._cancelled()]
        return [self._sqlcard(answer.sqlcode, answer.sqlstate, answer.tokens, answer.affected)]

    def _do_EXCSQLSET(self, command, script):
        self._package(command)
        self._flag_byte(command, "RTNSETSTT", (0, 1, 0xF0, 0xF1))
        texts = [payload for code_point, payload in command.data if code_point == CP["SQLSTT"]]
        if not texts:
            raise ddm.Malformed("EXCSQLSET without SQLSTT", ddm.REQUIRED_MISSING, CP["SQLSTT"])
        command.fields["sqlstt"] = "; ".join(self._statement_text(text) for text in texts)
        failing = [self.server.answer_for(self._statement_text(text)) for text in texts]
        failing = [answer for answer in failing if answer.sqlcode]
        if failing:
            return [self._sqlcard(failing[0].sqlcode, failing[0].sqlstate, failing[0].tokens)]
        return [self._sqlcard(empty=True)]

    def _parameter_rows(self, command, rows):
        """Every SQLDTA of the command with the EXTDTA objects behind it: (FDODSC bytes, parameters, rows)."""
        found, lob_lengths = [], []
        data = list(command.data)
        sqldtas = [at for at, (code_point, _) in enumerate(data) if code_point == CP["SQLDTA"]]
        if data and (not sqldtas or sqldtas[0] != 0):
            raise ddm.Malformed(f"{command.name} data starting with {cp_name(data[0][0])}", ddm.NOT_ALLOWED,
                                data[0][0])
        little = self.client_little
        for place, start in enumerate(sqldtas):
            end = sqldtas[place + 1] if place + 1 < len(sqldtas) else len(data)
            parts = ddm.split_objects(data[start][1])
            if [code_point for code_point, _ in parts] != [CP["FDODSC"], CP["FDODTA"]]:
                raise ddm.Malformed("SQLDTA is not FDODSC and FDODTA: " + " ".join(cp_name(c) for c, _ in parts),
                                    ddm.BAD_VALUE, CP["SQLDTA"])
            description, array = fdoca.read_fdodsc(parts[0][1], CP["FDODSC"])
            reader = fdoca.ParameterReader(parts[1][1], little, self._client_ccsids(), CP["FDODTA"])
            values = [reader.row(description)]
            while array and not reader.done():
                values.append(reader.row(description))
            if not reader.done():
                raise ddm.Malformed(f"{len(parts[1][1]) - reader.at} bytes behind the FDODTA's rows", ddm.BAD_VALUE,
                                    CP["FDODTA"])
            lobs = [(row, column) for row, row_values in enumerate(values) for column, value in enumerate(row_values)
                    if isinstance(value, tuple) and value[1] > 0]
            objects = data[start + 1:end]
            if any(code_point != CP["EXTDTA"] for code_point, _ in objects) or len(objects) != len(lobs):
                raise ddm.Malformed(f"{len(objects)} objects behind an SQLDTA that announces {len(lobs)} EXTDTA",
                                    ddm.BAD_VALUE, CP["EXTDTA"])
            for (row, column), (_, payload) in zip(lobs, objects):
                # A DBCLOB's length counts characters.
                announced = values[row][column][1] * (2 if description[column].kind == 0xCC else 1)
                body = payload
                if self.sqlam > 6:
                    if not payload or payload[0] not in (0x00, 0xFF):
                        raise ddm.Malformed("EXTDTA without its null indicator", ddm.BAD_VALUE, CP["EXTDTA"])
                    body = payload[1:]
                if len(body) != announced:
                    raise ddm.Malformed(f"EXTDTA of {len(body)} bytes where {announced} were announced",
                                        ddm.BAD_VALUE, CP["EXTDTA"])
                lob_lengths.append(str(len(body)))
                values[row][column] = _lob_text(description[column], body, self._client_ccsids())
            for row_values in values:
                for column, value in enumerate(row_values):
                    if isinstance(value, tuple):
                        row_values[column] = ""
            found.append((parts[0][1], description, values))
        total = sum(len(values) for _, _, values in found)
        if found and total != rows and not (rows == 1 and total == 1):
            raise ddm.Malformed(f"{total} parameter rows where NBRROW says {rows}", ddm.BAD_VALUE, CP["NBRROW"])
        if found:
            command.fields["fdodsc"] = found[0][0].hex().upper()
            command.fields["types"] = " ".join(parameter.describe() for parameter in found[0][1])
            command.fields["parameters"] = "\n".join("|".join(fdoca.show(value) for value in row)
                                                     for _, _, values in found for row in values)
        if lob_lengths:
            command.fields["extdta"] = " ".join(lob_lengths)
        return found

    def _do_EXCSQLSTT(self, command, script):
        key, package = self._package(command)
        rows = self._number(command, "NBRROW", 4)
        atomic = self._flag_byte(command, "ATMIND", (0, 1))
        self._flag_byte(command, "RDBCMTOK")
        expects = self._flag_byte(command, "OUTEXP")
        block = self._number(command, "QRYBLKSZ", 4)
        self._number(command, "MAXRSLCNT", 2)
        self._number(command, "RSLSETFLG", 1)
        procedure = command.text("PRCNAM")
        if procedure is not None:
            command.fields["prcnam"] = procedure
            text = PRCNAM_CALL + procedure
            prepared = Prepared(text, self.server.answer_for(text))
        else:
            prepared = self.sections.get(key)
        found = self._parameter_rows(command, rows or 1)
        if prepared is None or prepared.failed:
            return [self._not_prepared()]
        command.fields["sqlstt"] = prepared.text
        answer = self.answer_for(prepared.text, execute=True)
        if self._runs(answer.runs_for, answer):
            return [self._cancelled()]
        if answers.is_call(prepared.text):
            return self._call(command, answer, found, expects, block, package)
        count = sum(len(values) for _, _, values in found) or 1
        chain, counted = self.rows_in_chain
        if chain != self.chains:
            counted = {}
            self.rows_in_chain = (self.chains, counted)
        before = counted.get(key, 0)
        counted[key] = before + count
        results = []
        for row in range(1, count + 1):
            number = row if atomic == 1 else before + row
            if self.chain_rows is not None:
                self.chain_rows += 1
                number = self.chain_rows
            error = answer.row_error(number)
            if error is not None:
                results.append(self._sqlcard(error.sqlcode, error.sqlstate, error.tokens))
            elif answer.sqlcode:
                results.append(self._sqlcard(answer.sqlcode, answer.sqlstate, answer.tokens,
                                             answer.affected if answer.sqlcode > 0 else 0))
            else:
                results.append(self._sqlcard(rows=answer.affected))
        if atomic == 1 and count > 1:
            failing = [row for row in range(1, count + 1) if answer.row_error(row) and
                       answer.row_error(row).sqlcode < 0]
            if failing:
                error = answer.row_error(failing[0])
                results = [self._sqlcard(error.sqlcode, error.sqlstate, error.tokens)]
        if answer.extra_sqlca is not None:
            results.append(self._sqlcard(answer.extra_sqlca, "00000" if answer.extra_sqlca >= 0 else "42000"))
        return results

    def _do_BGNATMCHN(self, command, script):
        self._note_parameters(command)
        self.chain_rows = 0
        return []

    def _do_ENDATMCHN(self, command, script):
        self._note_parameters(command)
        self.chain_rows = None
        return [] if command.no_reply else [self._sqlcard(empty=True)]

    # Queries.

    def _block_size(self, command, required=True):
        size = self._number(command, "QRYBLKSZ", 4, required)
        if size is not None and not 512 <= size <= 10485760:
            raise ddm.Malformed(f"QRYBLKSZ {size}", ddm.BAD_VALUE, CP["QRYBLKSZ"])
        return size

    def _do_OPNQRY(self, command, script):
        key, package = self._package(command)
        size = self._block_size(command)
        closing = self._flag_byte(command, "QRYCLSIMP", (0, 1, 2))
        if closing is not None and self.sqlam < 7:
            raise ddm.Malformed(f"QRYCLSIMP at SQLAM {self.sqlam}", ddm.NOT_ALLOWED, CP["QRYCLSIMP"])
        self._number(command, "MAXBLKEXT", 2)
        self._number(command, "QRYROWSET", 4)
        prepared = self.sections.get(key)
        self._parameter_rows(command, 1)
        failure = self._opnqflrm()
        if prepared is None or prepared.failed:
            return [failure, self._not_prepared()]
        command.fields["sqlstt"] = prepared.text
        answer = self.answer_for(prepared.text)
        if answer.sqlcode < 0:
            return [failure, self._sqlcard(answer.sqlcode, answer.sqlstate, answer.tokens)]
        located = self._located(prepared.text, command)
        if located is not None:
            answer, columns = located
            if answer.sqlcode < 0:
                return [failure, self._sqlcard(answer.sqlcode, answer.sqlstate, answer.tokens)]
        else:
            columns = answer.columns(self._ccsids())
        if not columns:
            return [failure, self._sqlcard(-517, "07005", ["STATEMENT"])]
        if self._runs(answer.runs_for, answer):
            return [failure, self._cancelled()]
        if key in self.queries:
            return [(ddm.REPLY, ddm.obj(CP["QRYPOPRM"], ddm.u16(CP["SVRCOD"], 8) + self._rdbnam()
                                        + ddm.obj(CP["PKGNAMCSN"], package)))]
        query = Query(self, answer, columns, package)
        self.queries[key] = query
        produced = [(ddm.REPLY, ddm.obj(CP["OPNQRYRM"], self._opnqryrm(query))),
                    (ddm.OBJECT, ddm.obj(CP["QRYDSC"], self._qrydsc(columns, answer)))]
        self.opens[key] = self.opens.get(key, 0) + 1
        if answer.malformed == "open_again_empty" and self.opens[key] > 1:
            # The query ends behind its description, without a block, though its first open had rows.
            return produced + self._end_query(key)
        if query.held_back:
            return produced
        return produced + self._blocks(key, query, size, produced)

    def _locator_columns(self, text):
        """The column of the locator query, of the type that its CAST names; None for another statement."""
        match = LOCATOR_QUERY.match(answers.normal(text))
        if not match or self.server.has_answer(text):
            return None
        kind = match.group(1).upper()
        return fdoca.parse_columns(f"{kind}(2147483647)", self._ccsids())

    def _located(self, text, command):
        """The answer to the locator query: one row holding the value behind the locator parameter."""
        columns = self._locator_columns(text)
        if columns is None:
            return None
        row = command.fields.get("parameters", "").split("\n")[0]
        number = 0
        if row not in ("", "NULL"):
            number = int.from_bytes(bytes.fromhex(row), "little" if self.numbers.order == "<" else "big")
        if number not in self.locator_values:
            return answers.Answer(sql=text, sqlcode="-423", sqlstate="0F001", tokens="LOCATOR"), columns
        answer = answers.Answer(sql=text)
        answer.listed_rows = [[self.locator_values[number][1]]]
        return answer, columns

    def _rdbnam(self):
        return ddm.obj(CP["RDBNAM"], ddm.padded(self._database_name()))

    def _opnqflrm(self):
        return (ddm.REPLY, ddm.obj(CP["OPNQFLRM"], ddm.u16(CP["SVRCOD"], 8) + self._rdbnam()))

    def _opnqryrm(self, query):
        body = ddm.u16(CP["SVRCOD"], 0) + ddm.u16(CP["QRYPRCTYP"], 0x2417) + ddm.obj(CP["SQLCSRHLD"], b"\xf1")
        if self.sqlam >= 7:
            body += ddm.obj(CP["QRYATTUPD"], b"\x01") + ddm.obj(CP["QRYINSID"], query.instance)
        return body

    def _qrydsc(self, columns, answer):
        data = bytearray()
        seen = set()
        for column in columns:
            if column.sda is None or column.sda in seen:
                continue
            seen.add(column.sda)
            data += bytes([7, 0x78, 0x00, 0x05, 0x01, 0x01, column.wire_type])
            fields = bytes([column.sda, column.wire_type]) + struct.pack(">I", column.ccsid) + bytes(
                [2 if column.fdoca & 0xFE in (0x36, 0x38, 0x3A, 0xCC) else 1, 0]) + struct.pack(
                ">H", min(column.length, 0xFFFF))
            size = answer.sda_length
            data += bytes([size, 0x70]) + (fields + bytes(max(size - 12, 0)))[:max(size - 2, 0)]
        data += _group(columns, self.sqlam, answer.malformed == "gda_length")
        data += bytes.fromhex("0971e0540001d00001") + bytes.fromhex("0671f0e00000")
        return bytes(data)

    def _blocks(self, key, query, size, before):
        """One query block: QRYDTA, the EXTDTA of the LOB values in it, and the end of the query when it ends."""
        answer = query.answer
        limit = min(size, answer.block_size) if answer.block_size else size
        # A block in a representation of its own is preceded by a TYPDEFNAM naming it, which holds for the rest of
        # the reply.
        representation = query.next_representation()
        named = [] if representation is None else [(ddm.OBJECT, ddm.obj(CP["TYPDEFNAM"], ddm.ebcdic(representation)))]
        used = sum(len(payload) + 6 for _, payload in before + named)
        budget = limit - used - 6 - 8 - 2 * (limit // 32765 + 1)
        data, lobs, ended = query.block(budget)
        produced = named + [(ddm.OBJECT, ddm.obj(CP["QRYDTA"], data))]
        for column, value in lobs:
            if answer.malformed == "extdta_missing":
                continue
            body = (b"\x00" if self.sqlam > 6 and column.nullable else b"") + value
            if answer.malformed == "extdta_long":
                body += b"\x00" * 16
            if answer.extdta_form == "streamed":
                produced.append((ddm.OBJECT, struct.pack(">HH", 0x8004, CP["EXTDTA"]) + body))
            else:
                produced.append((ddm.OBJECT, ddm.obj(CP["EXTDTA"], body)))
        if ended and not query.explicit:
            produced += self._end_query(key, query.numbers(representation))
        return produced

    def fetch_module(self):
        """SQLERRPROC of the end of data: the module that fetched, as each family names it."""
        return {"luw": "SQLRI01F", "hostra": "DSNXRFCH", "midra": "QSQFETCH"}[self.settings.family]

    def _end_query(self, key, numbers=None):
        self.queries.pop(key, None)
        body = ddm.u16(CP["SVRCOD"], 4) + self._rdbnam()
        end = replies.sqlcard(self.sqlam, numbers or self.numbers, self.card_ccsid, sqlcode=100, sqlstate="02000",
                              sqlerrproc=self.fetch_module(), rdbnam=self._database_name())
        return [(ddm.REPLY, ddm.obj(CP["ENDQRYRM"], body)), (ddm.OBJECT, end)]

    def _query_of(self, command):
        key, package = self._package(command)
        instance = command.one("QRYINSID", self.sqlam >= 7)
        if instance is not None:
            if self.sqlam < 7:
                raise ddm.Malformed(f"QRYINSID at SQLAM {self.sqlam}", ddm.NOT_ALLOWED, CP["QRYINSID"])
            command.fields["qryinsid"] = instance.hex().upper()
        query = self.queries.get(key)
        if query is not None and instance is not None and instance != query.instance:
            query = None
        return key, package, query

    def _qrynoprm(self, package):
        return (ddm.REPLY, ddm.obj(CP["QRYNOPRM"], ddm.u16(CP["SVRCOD"], 8) + self._rdbnam()
                                   + ddm.obj(CP["PKGNAMCSN"], package)))

    def _do_CNTQRY(self, command, script):
        key, package, query = self._query_of(command)
        size = self._block_size(command)
        self._flag_byte(command, "RTNEXTDTA", (1, 2))
        self._number(command, "MAXBLKEXT", 2)
        overrides = [payload for code_point, payload in command.data if code_point == CP["OUTOVR"]]
        if query is None:
            return [self._qrynoprm(package)]
        if overrides:
            command.fields["outovr"] = overrides[0].hex().upper()
            self._override(query, overrides[0])
        query.held_back = False
        if query.ended:
            return self._end_query(key)
        if self._runs(query.answer.fetch_runs_for, query.answer):
            # An interrupted fetch ends the query with an error.
            self.queries.pop(key, None)
            body = ddm.u16(CP["SVRCOD"], 8) + self._rdbnam()
            return [(ddm.REPLY, ddm.obj(CP["ENDQRYRM"], body)), self._cancelled()]
        described = []
        if query.description_due():
            # The result described again: its column information and query description open the reply, as they
            # do for a procedure's result set, and the block that follows holds rows of the new columns.
            query.describe_again()
            described = [(ddm.OBJECT, ddm.obj(CP["SQLCINRD"], self._column_information(query.columns, query.answer))),
                         (ddm.OBJECT, ddm.obj(CP["QRYDSC"], self._qrydsc(query.columns, query.answer)))]
        return described + self._blocks(key, query, size, described)

    def _override(self, query, payload):
        """OUTOVR: an N-GDA with an entry per column, three zero bytes for none, and the row layout triplets."""
        if query.number or len(payload) < 3 or payload[1] != 0x76 or payload[2] != 0xD0:
            raise ddm.Malformed(f"OUTOVR {payload[:3].hex()} after {query.number} rows", ddm.BAD_VALUE, CP["OUTOVR"])
        count = (payload[0] - 3) // 3
        entries = payload[3:3 + 3 * count]
        if count != len(query.columns) or payload[3 + 3 * count:] != bytes.fromhex("0971e0540001d000010671f0e00000"):
            raise ddm.Malformed(f"OUTOVR for {count} of {len(query.columns)} columns", ddm.BAD_VALUE, CP["OUTOVR"])
        for column, at in zip(query.columns, range(0, len(entries), 3)):
            entry = entries[at:at + 3]
            if entry == b"\0\0\0":
                continue
            if not column.is_lob or entry[0] & 0xFE != LOCATOR_TYPES[column.fdoca & 0xFE] or entry[1:] != b"\0\4":
                raise ddm.Malformed(f"OUTOVR entry {entry.hex()} for a column of type {column.wire_type:02X}",
                                    ddm.BAD_VALUE, CP["OUTOVR"])
            query.locators.add(column.number)

    def _do_CLSQRY(self, command, script):
        key, package, query = self._query_of(command)
        if query is None:
            return [self._qrynoprm(package)]
        self.queries.pop(key, None)
        return [self._sqlcard(empty=True)]

    # Procedures.

    def _call(self, command, answer, found, expects, block, package):
        """A CALL: its output row when asked, and the answer's rows as one result set."""
        columns = answer.columns(self._ccsids())
        produced = []
        outputs = None
        if found and expects == 0xF1:
            _, description, values = found[0]
            declared = answer.parameters(self._ccsids())
            outputs = answer.outputs(declared or _as_columns(description)) or values[0]
        if columns:
            # One section of the package SQLRSLTS for each result set, from section 1.
            results = [ddm.padded(self._database_name()) + ddm.padded("NULLID") + ddm.padded("SQLRSLTS") +
                       _token(package) + struct.pack(">H", number) for number in range(1, answer.result_sets + 1)]
            produced.append((ddm.REPLY, ddm.obj(CP["RSLSETRM"], ddm.u16(CP["SVRCOD"], 0) + ddm.obj(
                CP["PKGSNLST"], b"".join(ddm.obj(CP["PKGNAMCSN"], result) for result in results)))))
            code, state, tokens = 466, "0100C", [command.fields["sqlstt"][len(PRCNAM_CALL):].split("(")[0].strip(),
                                                 str(answer.result_sets)]
        else:
            results, code, state, tokens = [], answer.sqlcode, answer.sqlstate, answer.tokens
        if outputs is not None:
            description = answer.parameters(self._ccsids()) or _as_columns(found[0][1])
            for column in description:
                column.nullable = True
            fdodsc = _group(description, self.sqlam, False) + bytes.fromhex("0971e0540001d00001") + \
                bytes.fromhex("0671f0e00000")
            row = replies.sqlca(self.sqlam, self.numbers, self.card_ccsid, sqlcode=code, sqlstate=state,
                                sqlerrproc=self.settings.product_id, rdbnam=self._database_name(), tokens=tokens)
            row += b"\x00"
            lobs = []
            for column, value in zip(description, outputs):
                if value is None or value == "":
                    row += bytes([answer.null_indicator])
                    continue
                placed, lob = fdoca.encode_value(column, value, self.numbers, self.sqlam)
                row += b"\x00" + placed
                if lob:
                    lobs.append(lob)
            produced.append((ddm.OBJECT, ddm.obj(CP["SQLDTARD"], ddm.obj(CP["FDODSC"], fdodsc)
                                                 + ddm.obj(CP["FDODTA"], row))))
            # LOB outputs follow as EXTDTA, in parameter order, each behind a null indicator from SQLAM 7.
            produced += [(ddm.OBJECT, ddm.obj(CP["EXTDTA"], (b"\x00" if self.sqlam > 6 else b"") + lob))
                         for lob in lobs]
        else:
            produced.append(self._sqlcard(code, state, tokens))
        if not columns:
            return produced
        produced.append((ddm.OBJECT, ddm.obj(CP["SQLRSLRD"], self.numbers.integer(len(results), 2) + b"".join(
            bytes(4) + bytes(4) + self.numbers.integer(0, 4) for _ in results))))
        # Each result set opens with its description and its first block; the first set's block also holds what the
        # reply carries before it.
        for number, result in enumerate(results):
            key = _section_key(result)
            query = Query(self, answer, columns, result, procedure=True)
            self.queries[key] = query
            opened = [(ddm.REPLY, ddm.obj(CP["OPNQRYRM"], self._opnqryrm(query))),
                      (ddm.OBJECT, ddm.obj(CP["SQLCINRD"], self._column_information(columns, answer))),
                      (ddm.OBJECT, ddm.obj(CP["QRYDSC"], self._qrydsc(columns, answer)))]
            produced += opened
            produced += self._blocks(key, query, min(block or 0x7FFF, 0x7FFF), produced if number == 0 else opened)
        return produced

    def _column_information(self, columns, answer):
        """The data of an SQLCINRD: an SQLDA from SQLAM 7, the older column names below."""
        return self._sqlda(columns, answer) if self.sqlam >= 7 else self._column_info(columns)

    def _column_info(self, columns):
        """SQLCINRD below SQLAM 7: a count, then each column's name, label and comments as mixed and single."""
        short = self.numbers.integer

        def pair(value):
            data = replies.encode(value, self.sbc)
            return struct.pack(">H", 0) + struct.pack(">H", len(data)) + data

        return short(len(columns), 2) + b"".join(pair(column.name) + pair("") + pair("") for column in columns)


def _group(columns, sqlam, wrong):
    """The N-GDA triplet of a row's columns, in groups of 84 with continuation triplets."""
    data, at = bytearray(), 0
    while True:
        part = columns[at:at + 84]
        length = 3 + 3 * len(part) + (3 if wrong and at == 0 else 0)
        data += bytes([min(length, 255), 0x76 if at == 0 else 0x7F, 0xD0 if at == 0 else 0x00])
        data += b"".join(fdoca.entry(column, sqlam) for column in part)
        at += 84
        if at >= len(columns):
            return bytes(data)


def _as_columns(description):
    columns = []
    for parameter in description:
        kind = parameter.kind
        column = fdoca.Column("", kind, 452, parameter.length, parameter.precision, parameter.scale,
                              0 if kind in fdoca.INTEGERS or kind in fdoca.FLOATS else 1208, parameter.nullable)
        columns.append(column)
    return columns


def _lob_text(parameter, body, ccsids):
    kind = parameter.kind
    if kind == 0xC8:
        return body.hex().upper() if len(body) <= 64 else f"BLOB:{len(body)}"
    if kind == 0xCC:
        name = "utf-16-be"
    else:
        name = fdoca.codec(ccsids["xml"] if kind == 0xC6 else ccsids["mbc"] if kind == 0xCE else ccsids["sbc"])
    text = body.decode(name, errors="replace")
    return text if len(text) <= 64 else f"{kind == 0xCC and 'DBCLOB' or 'CLOB'}:{len(body)}"


def _section_key(payload):
    """A PKGNAMCSN without its consistency token: the names and the section."""
    return bytes(payload[:-10] + payload[-2:])


def _token(payload):
    return bytes(payload[-10:-2])


def _package_text(payload):
    from .session import _package_name

    return _package_name(payload)
