"""Checks that includes point down only: a room includes its own headers and those of rooms beneath it.

The rooms of a layer are listed from the bottom up in its CMakeLists.txt; the layers stand in the order below. The
drivers' layers stand side by side above the framework, and none includes another.

A protocol engine knows no driver class, so its rooms also keep out of the headers of the framework's statement and
connection classes, which stand beneath them; the statement's header not even through another header.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SHARED_LAYERS = ["support", "setup", "framework"]
DRIVER_LAYERS = [layer for layer in ["tds", "oracle", "drda"] if (ROOT / layer / "CMakeLists.txt").is_file()]
LAYERS = SHARED_LAYERS + DRIVER_LAYERS
ROOM_LIST = re.compile(r"ROOMS\s+(.*?)\s+USES", re.S)
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"/]+/[^"/]+)/[^"]+"')
SOURCE_SUFFIXES = {".h", ".cpp"}
ENGINE_ROOMS = {"tds/packet", "tds/tokens", "tds/readers", "tds/writers", "tds/types",
                "oracle/tns", "oracle/ttc", "oracle/logon", "oracle/cursor", "oracle/values", "oracle/directpath",
                "drda/wire", "drda/session", "drda/types", "drda/statement"}
DRIVER_CLASS_HEADERS = {"framework/statement/statement.h", "framework/connection/connection.h"}
# framework/connection/connection.h comes in with the descriptors, whose records the engine fills.
HEADERS_KEPT_OUT_THROUGH_OTHERS = {"framework/statement/statement.h"}
QUOTED_INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def room_ranks():
    ranks = {}
    for layer in LAYERS:
        for listing in ROOM_LIST.findall((ROOT / layer / "CMakeLists.txt").read_text(encoding="utf-8")):
            for room in listing.split():
                ranks.setdefault(f"{layer}/{room}", len(ranks))
    return ranks


def upward_includes(ranks):
    for layer in LAYERS:
        for path in sorted((ROOT / layer).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            place = path.relative_to(ROOT)
            room = "/".join(place.parts[:2])
            if room not in ranks:
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                other_layer = included.split("/")[0]
                if other_layer in DRIVER_LAYERS and other_layer != layer:
                    yield f"{place}:{number}: {room} includes {included}, of another driver"
                elif ranks.get(included, -1) > ranks[room]:
                    yield f"{place}:{number}: {room} includes {included}, which stands above it"


def quoted_includes(place, cache):
    if place not in cache:
        path = ROOT / place
        lines = path.read_text(encoding="utf-8").splitlines() if path.is_file() else []
        cache[place] = [(number, match.group(1)) for number, line in enumerate(lines, 1)
                        if (match := QUOTED_INCLUDE.match(line)) and (ROOT / match.group(1)).is_file()]
    return cache[place]


def reached_through(place, cache):
    """Each header that the file reaches through another one, with the header that it includes to get there."""
    reached = {}
    for number, first in quoted_includes(place, cache):
        waiting = [first]
        while waiting:
            header = waiting.pop()
            for _, included in quoted_includes(header, cache):
                if included not in reached:
                    reached[included] = (number, first)
                    waiting.append(included)
    return reached


def driver_class_includes():
    cache = {}
    for room in sorted(ENGINE_ROOMS):
        for path in sorted((ROOT / room).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            place = path.relative_to(ROOT).as_posix()
            for number, header in quoted_includes(place, cache):
                if header in DRIVER_CLASS_HEADERS:
                    yield f"{place}:{number}: the engine room {room} includes {header}, of a driver class"
            reached = reached_through(place, cache)
            for header in sorted(HEADERS_KEPT_OUT_THROUGH_OTHERS & reached.keys()):
                number, through = reached[header]
                yield f"{place}:{number}: the engine room {room} reaches {header}, of a driver class, through {through}"


def main():
    ranks = room_ranks()
    if len(ranks) < len(LAYERS):
        print("no rooms were found in the layers' CMakeLists.txt")
        return 1
    problems = list(upward_includes(ranks)) + list(driver_class_includes())
    print("\n".join(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
