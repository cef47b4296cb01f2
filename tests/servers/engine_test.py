"""What tests of the driver rely on the stand-in's T-SQL to do, with SQL Server's answers."""

import unittest

from sqlserver.errors import SqlError
from sqlserver.server import Server

SCHEMA = """
    CREATE TABLE parent (id int IDENTITY(5, 5) CONSTRAINT pk PRIMARY KEY, name varchar(5) NOT NULL DEFAULT 'none',
                         size decimal(5, 2) CHECK (size > 0))
    CREATE TABLE [a_b] (id int, parent int CONSTRAINT fk REFERENCES parent, note nvarchar(max))
    CREATE UNIQUE INDEX once ON a_b (id DESC)
    INSERT parent (name, size) VALUES ('one', 1.005), (DEFAULT, NULL)
    INSERT a_b VALUES (1, 5, N'x'), (2, 5, NULL), (3, NULL, N'z')
    CREATE SYNONYM alias FOR dbo.twice
    GO
    CREATE PROCEDURE twice @in int = 4, @out varchar(max) OUTPUT AS BEGIN SET @out = @in * 2 RETURN 7 END
    GO
    CREATE VIEW names AS SELECT name FROM parent
    GO
    CREATE TRIGGER noted ON a_b AFTER DELETE AS SELECT count(*) FROM deleted
"""

OPEN = "DECLARE @c int, @type int = {} EXEC sp_cursoropen @c OUT, N'SELECT id FROM a_b', @type OUT, 4 "

ANSWERS = [
    ("SELECT * FROM parent", ["5|one|1.01", "10|none|NULL"]),
    ("SELECT 7 / 2, -7 % 2, 1.0 / 3, -99999999999999999999999999999999999999 + 1, $1.5 * 2",
     ["3|-1|0.333333333333|-99999999999999999999999999999999999998|3.0000"]),
    ("SELECT CAST('2020-02-29 23:59:59.999' AS datetime), CAST('0001-01-01 00:00:00.5 -14:00' AS datetimeoffset(1)), "
     "DATEADD(month, 1, CAST('20200131' AS date)), DATEDIFF(day, '2020-01-01', {d '2020-03-01'})",
     ["2020-03-01 00:00:00.000|0001-01-01 00:00:00.5 -14:00|2020-02-29|60"]),
    ("SELECT CAST(N'\u0416' AS varchar), CAST(CAST(N'\u0416' COLLATE Cyrillic_General_CI_AS AS char(2)) AS binary(3)), "
     "LEN(REPLICATE(CAST('ab' AS varchar(max)), 5000)), LEN(REPLICATE('ab', 5000))", ["?|0xC62000|10000|8000"]),
    ("SELECT p.name, count(c.id), max(note) FROM parent p LEFT JOIN a_b c ON c.parent = p.id "
     "GROUP BY p.name ORDER BY 2 DESC",
     ["one|2|x", "none|0|NULL"]),
    ("WITH n AS (SELECT value v FROM GENERATE_SERIES(1, 4)) SELECT v FROM n WHERE NOT EXISTS "
     "(SELECT * FROM a_b WHERE id = v) UNION SELECT 9 ORDER BY v DESC", ["9", "4"]),
    ("SET ROWCOUNT 1 UPDATE a_b SET note = 'n' SELECT @@ROWCOUNT SET ROWCOUNT 0", ["1"]),
    ("SET FMTONLY ON\nINSERT a_b (id) VALUES (9) (SELECT id FROM a_b WHERE 1=2 )\nSET FMTONLY OFF "
     "SELECT max(id) FROM a_b",
     ["3"]),
    ("DECLARE @r int, @o varchar(9) EXEC @r = alias DEFAULT, @out = @o OUTPUT SELECT @r, @o", ["7|8"]),
    ("BEGIN TRAN DELETE a_b WHERE id < 3 ROLLBACK SELECT count(*) FROM a_b", ["2", "3"]),
    ("BEGIN TRY INSERT a_b (id) VALUES (8), (1) END TRY BEGIN CATCH SELECT ERROR_NUMBER(), max(id) FROM a_b END CATCH",
     ["2601|3"]),
    ("INSERT parent (name) OUTPUT inserted.id VALUES ('x') SELECT SCOPE_IDENTITY()", ["15", "15"]),
    (OPEN.format(1) + "UPDATE a_b SET id = 7 WHERE id = 3 DELETE a_b WHERE id = 2 EXEC sp_cursorfetch @c, 16, 2, 5",
     ["1", "NULL|2", "7|1"]),
    (OPEN.format(2) + "EXEC sp_cursorfetch @c, 1, 0, 0 EXEC sp_cursorfetch @c, 32, 2, 1 "
     "EXEC sp_cursoroption @c, 2, N'c' "
     "DELETE a_b WHERE CURRENT OF c INSERT a_b (id) VALUES (4) EXEC sp_cursorfetch @c, 2, 0, 9",
     ["2|1", "1", "3|1", "4|1"]),
    ("EXEC test..sp_tables 'a[_]%'; EXEC sp_tables 'n%', NULL, 'test', '''VIEW'''",
     ["test|dbo|a_b|TABLE|NULL", "test|dbo|names|VIEW|NULL"]),
    ("sp_columns parent, NULL, NULL, size, 3",
     ["test|dbo|parent|size|3|decimal|5|7|2|10|1|NULL|NULL|3|NULL|NULL|3|YES|106"]),
    ("EXEC sp_fkeys parent EXEC sp_pkeys parent EXEC sp_special_columns parent",
     ["test|dbo|parent|id|test|dbo|a_b|parent|1|1|1|fk|pk|7", "test|dbo|parent|id|1|pk",
      "1|id|4|int identity|10|4|0|1"]),
    ("select len(column_default) from information_schema.columns where table_name = parsename('[parent]',1) and "
     "table_schema = isnull(parsename('[parent]',2), schema_name());", ["NULL", "8", "NULL"]),
    ("select OBJECTPROPERTY(sys.objects.object_id, 'ExecIsInsertTrigger') FROM sys.objects, sys.schemas WHERE "
     "sys.objects.type = 'TR' and sys.objects.schema_id = sys.schemas.schema_id", ["0"]),
]

ERRORS = [
    ("SELECT FROM", 156), ("SELECT 'a", 105), ("SELECT @a", 137), ("SELECT a FROM parent", 207),
          ("SELECT * FROM t", 208),
    ("SELECT 1 / 0", 8134), ("SELECT CAST('x' AS int)", 245), ("SELECT 2147483647 + 1", 8115), ("EXEC nothing", 2812),
    ("INSERT parent (name) VALUES (NULL)", 515), ("INSERT parent (name) VALUES ('too long')", 8152),
    ("INSERT parent (size) VALUES (0)", 547), ("INSERT a_b VALUES (9, 9, '')", 547), ("DELETE parent", 547),
    ("SET IDENTITY_INSERT parent ON INSERT parent (id) VALUES (5)", 2627), ("INSERT parent (id) VALUES (1)", 544),
    ("DECLARE @b varbinary = 'a'", 257), ("COMMIT", 3902), ("twice 1", 201), ("RAISERROR('x', 16, 1)", 50000),
    ("EXEC sp_executesql 'SELECT 1'", 214), ("EXEC sp_execute 9", 8179), ("sp_pkeys parent, dbo, master", 15250),
    ("sp_describe_first_result_set N'SELECT id FROM parent WHERE id = @P1', NULL", 137),
    ("sp_describe_first_result_set N'SELECT @P1', N'@P2 int'", 137),
          (OPEN.format(2) + "EXEC sp_cursorfetch @c, 16, 1", 16925),
]


def run(sql):
    server = Server()
    server.sql(SCHEMA)
    return server.sql(sql)


class EngineTest(unittest.TestCase):
    def test_statements_give_their_rows(self):
        for sql, rows in ANSWERS:
            with self.subTest(sql):
                self.assertEqual(run(sql), rows)

    def test_faults_have_their_numbers(self):
        for sql, number in ERRORS:
            with self.subTest(sql):
                with self.assertRaises(SqlError) as caught:
                    run(sql)
                self.assertEqual(caught.exception.number, number, caught.exception)


if __name__ == "__main__":
    unittest.main()
