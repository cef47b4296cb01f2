"""Checks that includes point down only: a room includes its own headers and those of rooms beneath it.

The rooms of a layer are listed from the bottom up in its CMakeLists.txt; the layers stand in the order below.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
LAYERS = ["support", "setup", "framework", "tds"]
ROOM_LIST = re.compile(r"ROOMS\s+(.*?)\s+USES", re.S)
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"/]+/[^"/]+)/[^"]+"')
SOURCE_SUFFIXES = {".h", ".cpp"}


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
                if match and ranks.get(match.group(1), -1) > ranks[room]:
                    yield f"{place}:{number}: {room} includes {match.group(1)}, which stands above it"


def main():
    ranks = room_ranks()
    if len(ranks) < len(LAYERS):
        print("no rooms were found in the layers' CMakeLists.txt")
        return 1
    problems = list(upward_includes(ranks))
    print("\n".join(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
