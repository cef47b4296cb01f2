"""The table of answers: what the server answers to a statement, by its text. README.md lists the fields."""

import re

from . import fdoca

FIELDS = ("sql", "columns", "parameters", "rows", "generate", "sqlcode", "sqlstate", "tokens", "affected",
          "sqlcode_at", "row_errors", "extra_sqlca", "block_size", "close", "extdta_form", "null_indicator",
          "malformed", "sda_length", "outputs", "runs_for", "fetch_runs_for", "ignores_interrupt", "redescribe",
          "typdefnam", "result_sets")
MALFORMED = ("", "gda_length", "extdta_long", "extdta_missing", "short_block", "row_head", "open_again_empty",
             "sda_length", "sqlda_count")
# The data representations that a reply can name for the query rows it carries, and whether their numbers are
# little-endian.
TYPE_DEFINITIONS = {"QTDSQLASC": False, "QTDSQL370": False, "QTDSQL400": False, "QTDSQLX86": True, "QTDSQLVAX": True}


def normal(text):
    return " ".join(text.split())


class RowError:
    def __init__(self, text):
        parts = text.split(",", 3)
        if len(parts) < 2:
            raise ValueError(f"row error {text!r}: ROW,SQLCODE[,SQLSTATE[,TOKENS]]")
        self.row, self.sqlcode = int(parts[0]), int(parts[1])
        self.sqlstate = parts[2] if len(parts) > 2 and parts[2] else "00000"
        self.tokens = parts[3].split("|") if len(parts) > 3 and parts[3] else []


class Answer:
    def __init__(self, **fields):
        unknown = set(fields) - set(FIELDS)
        if unknown:
            raise ValueError(f"no answer field {sorted(unknown)}")
        self.sql = normal(fields.get("sql", ""))
        self.columns_text = fields.get("columns", "")
        self.parameters_text = fields.get("parameters", "")
        self.rows_text = fields.get("rows", "")
        self.generate = int(fields.get("generate") or 0)
        self.sqlcode = int(fields.get("sqlcode") or 0)
        self.sqlstate = fields.get("sqlstate") or ("00000" if self.sqlcode >= 0 else "42000")
        self.tokens = fields["tokens"].split("|") if fields.get("tokens") else []
        self.affected = int(fields.get("affected") or 0)
        self.sqlcode_at = fields.get("sqlcode_at") or "execute"
        if self.sqlcode_at not in ("prepare", "execute"):
            raise ValueError(f"sqlcode_at {self.sqlcode_at!r}: prepare or execute")
        self.row_errors = [RowError(item) for item in fields.get("row_errors", "").split(";") if item.strip()]
        self.extra_sqlca = None if fields.get("extra_sqlca") in (None, "") else int(fields["extra_sqlca"])
        self.block_size = int(fields.get("block_size") or 0)
        self.close = fields.get("close") or "implicit"
        if self.close not in ("implicit", "explicit"):
            raise ValueError(f"close {self.close!r}: implicit or explicit")
        self.extdta_form = fields.get("extdta_form") or "length"
        if self.extdta_form not in ("length", "streamed"):
            raise ValueError(f"extdta_form {self.extdta_form!r}: length or streamed")
        self.null_indicator = int(fields.get("null_indicator") or "FF", 16)
        if not 0x80 <= self.null_indicator <= 0xFF:
            raise ValueError("null_indicator is a byte from 80 to FF")
        self.malformed = fields.get("malformed") or ""
        if self.malformed not in MALFORMED:
            raise ValueError(f"malformed {self.malformed!r}: one of {', '.join(MALFORMED[1:])}")
        self.sda_length = int(fields.get("sda_length") or 12)
        self.outputs_text = fields.get("outputs")
        # The result sets of a CALL with `columns`: each has the answer's columns and rows.
        self.result_sets = int(fields.get("result_sets") or 1)
        if not 1 <= self.result_sets <= 10:
            raise ValueError("result_sets is a number from 1 to 10")
        # Milliseconds that the statement's execution (EXCSQLIMM, EXCSQLSTT, OPNQRY) and each CNTQRY take; an
        # interrupt ends them with SQLCODE -952 unless the statement ignores interrupts.
        self.runs_for = int(fields.get("runs_for") or 0)
        self.fetch_runs_for = int(fields.get("fetch_runs_for") or 0)
        self.ignores_interrupt = str(fields.get("ignores_interrupt") or "0") not in ("0", "false", "")
        # "N:COLUMNS": after row N the query is described again, in the reply to the next CNTQRY, and the rows that
        # follow are in these columns.
        self.redescribe_after, self.redescribed_text = None, ""
        if fields.get("redescribe"):
            after, colon, described = fields["redescribe"].partition(":")
            if not colon or not after.strip().isdigit() or int(after) < 1 or not described.strip():
                raise ValueError(f"redescribe {fields['redescribe']!r}: N:COLUMNS, N at least 1")
            self.redescribe_after, self.redescribed_text = int(after), described
        # "N:NAME;M:NAME": the rows from N on are in the numbers of the representation NAME, and every reply that
        # carries a block of them names it in a TYPDEFNAM; the rows before the first N are in the session's.
        self.representations = _representations(fields.get("typdefnam") or "")
        # Settle the columns and rows now, so that a mistake shows where the answer is given.
        defaults = {"sbc": 1208, "dbc": 1200, "mbc": 1208, "xml": 1208}
        listed, generated = self.rows(self.columns(defaults), self.redescribed(defaults))
        if self.representations and self.representations[-1][0] > len(listed) + generated:
            raise ValueError(f"typdefnam {fields['typdefnam']!r}: row {self.representations[-1][0]} is beyond the "
                             f"{len(listed) + generated} rows of the result")
        self.outputs(self.parameters(defaults) or [None] * len((self.outputs_text or "").split("|")))

    def columns(self, ccsids):
        return fdoca.parse_columns(self.columns_text, ccsids)

    def parameters(self, ccsids):
        return fdoca.parse_columns(self.parameters_text, ccsids)

    def redescribed(self, ccsids):
        """The columns of the rows after `redescribe_after`; None when the result is described once."""
        return None if self.redescribe_after is None else fdoca.parse_columns(self.redescribed_text, ccsids)

    def row_error(self, number):
        return next((error for error in self.row_errors if error.row == number), None)

    def rows(self, columns, later=None):
        """The answer's rows: the listed ones, then the generated ones; those after `redescribe_after` in `later`."""
        lines = [line for line in self.rows_text.split("\n") if line != ""] if self.rows_text else []
        listed = [_row(line, columns if later is None or number <= self.redescribe_after else later)
                  for number, line in enumerate(lines, 1)]
        return listed, self.generate

    def outputs(self, columns):
        return None if self.outputs_text is None else _row(self.outputs_text, columns)


def _representations(text):
    changes = []
    for item in text.split(";"):
        if not item.strip():
            continue
        row, colon, name = item.partition(":")
        name = name.strip().upper()
        if (not colon or not row.strip().isdigit() or int(row) < 1 or name not in TYPE_DEFINITIONS
                or (changes and int(row) <= changes[-1][0])):
            raise ValueError(f"typdefnam {text!r}: N:NAME separated by ';', N rising from 1, NAME one of "
                             f"{', '.join(TYPE_DEFINITIONS)}")
        changes.append((int(row), name))
    return changes


def _row(line, columns):
    values = [None if value == "\\N" else value for value in re.split(r"(?<!\\)\|", line)]
    values = [value.replace("\\|", "|") if value is not None else None for value in values]
    if len(values) != len(columns):
        raise ValueError(f"row {line!r} has {len(values)} values for {len(columns)} columns")
    return values


def is_call(text):
    return normal(text).upper().startswith("CALL ")
