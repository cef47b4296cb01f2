"""Checks that every message that the code can post has one text in the catalog sources, in a layer that it links."""

import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The layers whose fragments go into the catalog of every library that links a layer.
LOWER_LAYERS = {"support": [], "setup": ["support"], "framework": ["support", "setup"]}
DRIVER_LOWER_LAYERS = ["support", "setup", "framework"]
# Each driver has a catalog of its own, so two drivers may give one number different texts.
DRIVER_LAYERS = {"tds", "oracle", "drda"}

# A framework error n has its SQLSTATE in the code, in `sqlStateOf`, and its message under n + 149 in the catalog.
FRAMEWORK_ERRORS = ROOT / "framework/diag"
FRAMEWORK_TEXT_OFFSET = 149
STATE_CASE = re.compile(r'case Error::(\w+):\s*return u"([^"]*)";')
# The numbers that the server sends come with the server's own text.
SERVER_MESSAGES = ROOT / "tds/tokens/server_messages.h"
SQL_STATE = re.compile(r"[0-9A-Z]{5}")

Text = collections.namedtuple("Text", "place layer content")


def read_texts(problems):
    texts = {}
    for fragment in sorted(ROOT.glob("messages/en_US/*.msg")):
        lines = fragment.read_text(encoding="utf-8").replace("\\\n", "").splitlines()
        if "$set 1" not in lines:
            problems.append(f"{fragment.name}: '$set 1' is missing")
        for line in lines:
            if not line.strip() or line.startswith("$"):
                continue
            match = re.fullmatch(r"(\d+) (.+)", line)
            if not match:
                problems.append(f"{fragment.name}: not a number and a text: {line}")
                continue
            number = int(match[1])
            text = Text(fragment.name, fragment.name.split("-")[0], match[2])
            for other in texts.get(number, []):
                if not {text.layer, other.layer} <= DRIVER_LAYERS or text.layer == other.layer:
                    problems.append(f"{number} has a text in both {other.place} and {fragment.name}")
            texts.setdefault(number, []).append(text)
    return texts


def text_for(texts, number, linked):
    """The text of the number in the catalog of a library that links these layers, or None."""
    return next((text for text in texts.get(number, []) if text.layer in linked), None)


def enumerators(header, name_pattern):
    """Yields (enumeration, enumerator, the text of its value)."""
    code = re.sub(r"//.*", "", header.read_text(encoding="utf-8"))
    for enumeration, body in re.findall(rf"enum class ({name_pattern})\s*:[^{{;]*\{{(.*?)\}}", code, re.DOTALL):
        for item in filter(str.strip, body.split(",")):
            name, _, value = item.partition("=")
            yield enumeration, name.strip(), value.strip()


def check_messages(texts, problems):
    names = {}
    for header in sorted(set(ROOT.glob("*/*/*messages.h")) - {SERVER_MESSAGES}):
        layer = header.relative_to(ROOT).parts[0]
        linked = [layer] + LOWER_LAYERS.get(layer, DRIVER_LOWER_LAYERS)
        for enumeration, enumerator, value in enumerators(header, r"\w+Message"):
            name = f"{enumeration}::{enumerator}"
            if not value.isdigit():
                problems.append(f"{name} needs a plain number")
                continue
            number = int(value)
            for other_layer, other in names.get(number, []):
                if not {layer, other_layer} <= DRIVER_LAYERS or layer == other_layer:
                    problems.append(f"{number} is both {other} and {name}")
            names.setdefault(number, []).append((layer, name))
            if number not in texts:
                problems.append(f"{name} ({number}) has no text")
            elif text_for(texts, number, linked) is None:
                places = ", ".join(text.place for text in texts[number])
                problems.append(f"{name} ({number}) has its text in {places}, which {layer} may lack")
    if not names:
        problems.append("no message enumeration was found")


def check_framework_errors(texts, problems):
    for header in sorted(FRAMEWORK_ERRORS.glob("*.h")):
        states = dict(STATE_CASE.findall(header.read_text(encoding="utf-8")))
        for enumeration, enumerator, value in enumerators(header, "Error"):
            name, number = f"{enumeration}::{enumerator}", int(value)
            if not SQL_STATE.fullmatch(states.get(enumerator, "")):
                problems.append(f"{name} ({number}) has no SQLSTATE in sqlStateOf")
            if text_for(texts, number + FRAMEWORK_TEXT_OFFSET, DRIVER_LOWER_LAYERS) is None:
                problems.append(f"{name} has no text under {number + FRAMEWORK_TEXT_OFFSET}")


def check_driver_resources(texts, problems):
    """Every driver names itself and its server: a diagnostic's brackets show these before the server is known."""
    for enumeration, enumerator, value in enumerators(FRAMEWORK_ERRORS / "error_list.h", "DriverResource"):
        for layer in sorted(DRIVER_LAYERS):
            if text_for(texts, int(value), [layer]) is None:
                problems.append(f"{enumeration}::{enumerator} ({value}) has no text in the {layer} catalog")


def main():
    problems = []
    texts = read_texts(problems)
    check_messages(texts, problems)
    check_framework_errors(texts, problems)
    check_driver_resources(texts, problems)
    print("\n".join(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
