"""Holds docs/connection-options.md against the options that the drivers read: every keyword that a driver's code
reads is in that driver's part of the page, under its long and its short keyword, and every keyword in the first
column of one of the page's tables is read by that driver's code.

    options_doc_check.py
"""

import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = ROOT / "docs/connection-options.md"
# An option key in the code: {u"SHORT", u"Long" ...}, {{}, u"Long" ...}, a secret's (u"SHORT", u"Long"), a keyword
# pair, or one named by its long keyword alone.
KEY = re.compile(r'(?:\{|secretSqlText\(|KeywordPair \w+\{)(?:u"([A-Za-z0-9_]*)"|\{\}), u"([A-Za-z][A-Za-z0-9_]*)"'
                 r'|\.longKeyword = ()u"([A-Za-z][A-Za-z0-9_]*)"')
FRAMEWORK = ["framework/connect", "framework/connection"]
SOURCES = {"tdswire": ["tds/connection"] + FRAMEWORK, "orawire": ["oracle/connection"] + FRAMEWORK,
           "drdawire": ["drda/connection"] + FRAMEWORK}
# Keys that the framework reads for the driver manager or as another key's twin, not options that users set.
NOT_OPTIONS = {"FILEDSN", "DSN", "Driver", "ThreadPerConnection"}


def keys_in_code(folders):
    """{long keyword: short keyword or ""} of every option key in the folders' sources."""
    keys = {}
    for folder in folders:
        for path in sorted((ROOT / folder).glob("*.[ch]*")):
            for match in KEY.findall(path.read_text()):
                short, long = match[0] or match[2], match[1] or match[3]
                if long not in NOT_OPTIONS:
                    keys.setdefault(long, short)
    return keys


def parts_of_page():
    """The page's text for each driver: tdswire's part runs up to the heading of orawire's."""
    text = PAGE.read_text()
    orawire, drdawire = text.index("\n## orawire\n"), text.index("\n## drdawire\n")
    return {"tdswire": text[:orawire], "orawire": text[orawire:drdawire], "drdawire": text[drdawire:]}


def named(part):
    """Every keyword written in backticks, compared without regard to case, as the drivers compare them."""
    return {word.lower() for word in re.findall(r"`([A-Za-z0-9_]+)`", part)}


def table_keywords(part):
    """The keywords in the first column of the part's tables, without case."""
    words = set()
    for line in part.splitlines():
        cells = line.split("|")
        if line.startswith("| `") and len(cells) > 2:
            words |= {word.lower() for word in re.findall(r"`([A-Za-z0-9_]+)`", cells[1])}
    return words


class OptionsPage(unittest.TestCase):
    def test_every_option_is_on_the_page(self):
        parts = parts_of_page()
        # The rules and the framework's options are written once, in tdswire's part, and hold for all three.
        shared = named(parts["tdswire"])
        for driver, folders in SOURCES.items():
            with self.subTest(driver=driver):
                own = named(parts[driver]) | shared
                missing = sorted(f"{long} ({short})" if short and short.lower() not in own else long
                                 for long, short in keys_in_code(folders).items()
                                 if long.lower() not in own or (short and short.lower() not in own))
                self.assertEqual(missing, [], f"keywords of {driver} that the page lacks")

    def test_every_keyword_on_the_page_is_read(self):
        for driver, part in parts_of_page().items():
            with self.subTest(driver=driver):
                read = set()
                for long, short in keys_in_code(SOURCES[driver]).items():
                    read |= {long.lower(), short.lower()}
                self.assertEqual(sorted(table_keywords(part) - read), [], f"keywords that {driver} does not read")


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
