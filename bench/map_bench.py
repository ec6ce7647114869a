#!/usr/bin/env python3
"""The checker's map at book size: how long Graphviz takes to lay it out with the command the
manual gives (dot -Tsvg; the map itself names its layout by the book's size), and the shape of
the drawing, on generated books of 50 to 100,000 sections (1,000,000 with --sizes), with jumps
mostly a little further on ("realistic", with a few endings and one forgotten jump) or anywhere
("random").

    python3 bench/map_bench.py [--checker PATH] [--runs N] [--sizes 350,10000,1000000]
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def book(sections, kind, seed=1):
    rng = random.Random(seed)
    lines = []
    forgotten = sections // 3
    for section in range(1, sections + 1):
        lines.append("*%d" % section)
        if section == sections or (kind == "realistic" and section > 1 and rng.random() < 0.08):
            lines.append("ENDE")
            continue
        targets = []
        for _ in range(rng.choice((1, 2, 2, 3))):
            if kind == "realistic":
                target = section + rng.randint(1, 12) if rng.random() < 0.9 else rng.randint(1, sections)
                target = min(target, sections)
                if target == forgotten:  # the one jump the author forgot
                    target = min(sections, forgotten + 1)
            else:
                target = rng.randint(1, sections)
            targets.append("#%d" % target)
        lines.append("Du kannst " + " oder ".join(targets) + ".")
    return "\r\n".join(lines) + "\r\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", default=os.path.join(ROOT, "build", "sprungel-pruefen"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="50,350,2000,10000,100000")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",")]
    print("Map layout with dot -Tsvg (the map names its layout); median of %d runs" % args.runs)
    print("%-10s %9s %8s %7s %8s %10s %12s %7s" % ("book", "sections", "engine", "nodes",
                                                   "checker", "layout", "size (pt)", "aspect"))
    with tempfile.TemporaryDirectory() as scratch:
        for kind in ("realistic", "random"):
            for sections in sizes:
                source = os.path.join(scratch, "buch.txt")
                with open(source, "w", newline="") as out:
                    out.write(book(sections, kind))
                started = time.monotonic()
                dot = subprocess.run([args.checker, "--karte", source], capture_output=True,
                                     text=True).stdout
                checker = time.monotonic() - started
                engine = "dot"
                if "overlap=prism20" in dot:
                    engine = "quick"  # sfdp, overlaps removed in a few passes
                elif "layout=sfdp" in dot:
                    engine = "sfdp"
                # The overview draws runs of sections as nodes "g0", "g1", ...
                nodes = len(re.findall(r"^  [gsm]\d+ \[label=", dot, re.M))
                if re.search(r"^  g\d+ \[label=", dot, re.M):
                    engine = "groups"
                times = []
                svg = ""
                for _ in range(args.runs):
                    started = time.monotonic()
                    svg = subprocess.run(["dot", "-Tsvg"], input=dot, capture_output=True,
                                         text=True, check=True).stdout
                    times.append(time.monotonic() - started)
                match = re.search(r'<svg width="(\d+)pt" height="(\d+)pt"', svg)
                width, height = int(match.group(1)), int(match.group(2))
                aspect = max(width, height) / min(width, height)
                print("%-10s %9d %8s %7d %7.2fs %9.2fs %12s %7.2f" % (
                    kind, sections, engine, nodes, checker, statistics.median(times),
                    "%dx%d" % (width, height), aspect))
    return 0


if __name__ == "__main__":
    sys.exit(main())
