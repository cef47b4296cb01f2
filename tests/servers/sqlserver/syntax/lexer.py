"""Splits T-SQL into lexemes, and the steps that all parsers share."""

import re
from collections import namedtuple
from types import SimpleNamespace

from ..errors import error

# `key` is what grammar rules compare: a word in upper case or an operator, and otherwise None.
Lexeme = namedtuple("Lexeme", "kind key value start end line")

RESERVED = frozenset("""
    ADD ALL ALTER AND ANY AS ASC BEGIN BETWEEN BREAK BROWSE BULK BY CASE CHECK CLOSE CLUSTERED COLLATE COLUMN COMMIT
    COMPUTE CONSTRAINT CONTINUE CREATE CROSS CURRENT CURSOR DATABASE DBCC DEALLOCATE DECLARE DEFAULT DELETE DESC
    DISTINCT DOUBLE DROP ELSE END ESCAPE EXCEPT EXEC EXECUTE EXISTS FETCH FOR FOREIGN FROM FULL FUNCTION GOTO GRANT
    GROUP HAVING IDENTITY IF IN INDEX INNER INSERT INTERSECT INTO IS JOIN KEY KILL LEFT LIKE MERGE NONCLUSTERED NOT
    NULL OF OFF ON OPEN OPTION OR ORDER OUTER OVER PRIMARY PRINT PROC PROCEDURE RAISERROR REFERENCES RETURN REVOKE
    RIGHT ROLLBACK SAVE SELECT SET TABLE THEN TOP TRAN TRANSACTION TRIGGER TRUNCATE UNION UNIQUE UPDATE USE USER
    VALUES VIEW WAITFOR WHEN WHERE WHILE WITH""".split())

_LEXEME = re.compile(r"""
    (?P<space> [\s\0]+ | --[^\n]* ) | (?P<comment> /\* )
  | (?P<string> [Nn]?' [^']*+ (?: '' [^']*+ )*+ ' )
  | (?P<quoted> " [^"]*+ (?: "" [^"]*+ )*+ " | \[ [^]]*+ (?: ]] [^]]*+ )*+ ] )
  | (?P<binary> 0[xX][0-9A-Fa-f]* )
  | (?P<number> \$? (?: [0-9]+\.?[0-9]* | \.[0-9]+ ) (?: [eE][+-]?[0-9]+ )? )
  | (?P<variable> @[\w@\#$]* ) | (?P<word> [\w\#][\w@\#$]* )
  | (?P<unclosed> ['"[] ) | (?P<operator> <> | [<>!+*/-]= | . )""", re.VERBOSE | re.DOTALL)


class Node(SimpleNamespace):
    """A piece of syntax: its kind and whatever that kind has."""

    def __init__(self, kind, **parts):
        super().__init__(kind=kind, **parts)


def _comment_end(text, start):
    depth = 0
    for mark in re.compile(r"/\*|\*/").finditer(text, start):
        depth += 1 if mark[0] == "/*" else -1
        if depth == 0:
            return mark.end()
    raise error(113)


def _lexemes(text, quoted_identifiers):
    position, line = 0, 1
    while position < len(text):
        found = _LEXEME.match(text, position)
        kind, value = found.lastgroup, found[0]
        end = _comment_end(text, position) if kind == "comment" else found.end()
        if kind == "unclosed":
            raise error(105, text[end:end + 128])
        if kind in ("string", "quoted"):
            closing, is_national = value[-1], value[0] in "Nn"
            value = value[1 + is_national:-1].replace(closing * 2, closing)
            kind = "national" if is_national else "string" if closing == '"' and not quoted_identifiers else kind
        if kind not in ("space", "comment"):
            yield Lexeme(kind, value.upper() if kind in ("word", "operator") else None, value, position, end, line)
        line += text.count("\n", position, end)
        position = end
    yield Lexeme("end", None, "", position, position, line)


class Scanner:
    def __init__(self, text, quoted_identifiers=True):
        self.text = text
        self._lexemes = list(_lexemes(text, quoted_identifiers))
        self.position = 0

    def peek(self, ahead=0):
        return self._lexemes[min(self.position + ahead, len(self._lexemes) - 1)]

    def take(self):
        lexeme = self.peek()
        if lexeme.kind == "end":
            raise self.syntax_error()
        self.position += 1
        return lexeme

    def at(self, *keys):
        return all(self.peek(ahead).key == key for ahead, key in enumerate(keys))

    def accept(self, *keys):
        """Steps over this sequence if it comes next."""
        found = self.at(*keys)
        self.position += len(keys) * found
        return found

    def accept_any(self, *keys):
        return self.take().key if self.peek().key in keys else None

    def expect(self, *keys):
        for key in keys:
            self.expect_any(key)

    def expect_any(self, *keys):
        if self.peek().key not in keys:
            raise self.syntax_error()
        return self.take().key

    def expect_kind(self, *kinds):
        if self.peek().kind not in kinds:
            raise self.syntax_error()
        return self.take().value

    def expect_end(self):
        if self.peek().kind != "end":
            raise self.syntax_error()

    def syntax_error(self):
        at_end = self.peek().kind == "end"
        lexeme = self.peek(-1) if at_end else self.peek()
        fault = error(156 if lexeme.key in RESERVED and not at_end else 102, lexeme.value[:128])
        fault.line = lexeme.line
        return fault

    def text_since(self, position):
        return self.text[self._lexemes[position].start:self.peek(-1).end]

    def at_identifier(self):
        lexeme = self.peek()
        return lexeme.kind == "quoted" or lexeme.kind == "word" and lexeme.key not in RESERVED

    def identifier(self):
        if not self.at_identifier():
            raise self.syntax_error()
        return self.take().value

    def dotted_name(self):
        """Its parts; one that is left out, as in db..t, is empty."""
        parts = [self.identifier()]
        while self.at(".") and not self.at(".", "*"):
            self.take()
            parts.append("" if self.at(".") else self.identifier())
        return parts

    def integer(self):
        sign = -1 if self.accept("-") else 1
        if not self.peek().value.isdigit():
            raise self.syntax_error()
        return sign * int(self.take().value)

    def list_of(self, rule):
        items = [rule()]
        while self.accept(","):
            items.append(rule())
        return items

    def in_parentheses(self, rule):
        self.expect("(")
        inside = rule()
        self.expect(")")
        return inside

    def tuple_of(self, rule):
        return self.in_parentheses(lambda: self.list_of(rule))

    def skip_group(self):
        """Steps over hints and options in parentheses, and gives their words."""
        self.expect("(")
        words = []
        while not self.accept(")"):
            words += self.skip_group() if self.at("(") else [self.take().key]
        return words


def split_name(text):
    """The parts of a dotted name that is given as a value; none if it is not well formed."""
    part = r'\[(?:[^]]|]])*]|"(?:[^"]|"")*"|[^.["\]]*'
    if not re.fullmatch(rf"(?:(?:{part})\.){{0,3}}(?:{part})", text):
        return []
    return [piece[1:-1].replace(piece[-1] * 2, piece[-1]) if piece.startswith(("[", '"')) else piece.strip()
            for piece in re.findall(rf"({part})\.", text + ".")]
