#!/usr/bin/env python3
"""End-to-end benchmark: sprungel against a floor program that makes the same 128-byte reads
and writes and converts nothing.

Builds a release tree in build-bench/, generates its inputs in a scratch directory (nothing
large is committed), runs each program in turn several times and prints the median wall time,
the ratio sprungel/floor, sprungel's user time per MiB beyond the floor's (what the conversion
itself costs, whatever a system call costs on the machine) and sprungel's peak resident
memory; with --instructions, the instructions each program executes (cachegrind), which do not
move between runs; then each input at two sizes, as time per MiB, to show that no input grows
faster than linearly.

The budget that --check enforces: the instructions beyond the floor per byte of source
(INSTRUCTION_TARGETS), the wall time at most WALL_RATIO_TARGET times the floor's on every input
(the median of the ratios of runs side by side), and the peak memory at most twice the longest
line and 8 MiB. The growth per MiB is shown as information.

    python3 bench/run.py [--runs N] [--size MIB] [--small MIB] [--large MIB] [--dir DIR]
                         [--instructions] [--check]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
MIB = 1 << 20

WORDS = ("der die das und zu dem den mit nach über für Tür Brücke Höhle Schlüssel Drache "
         "Wächter Turm Moor Nebel Fackel Schwert Zauberin Kerker Gänge Stufen kämpfst "
         "gehst öffnest fällt schläft großen dunklen alten schmalen grünen <i>leise</i> "
         "Straße Gewölbe Fluss Brunnen Krähe Händler Münzen Trank Wunde würfelst").split()


def adventure(size):
    """A realistic adventure: sections, prose with umlauts, references in punctuation."""
    rng = random.Random(7)
    parts = []
    length = 0
    section = 1
    endings = ("({0})", "{0}.", "{0},", "{0}!", "{0}?", "{0}:", "{0};", "{0}")
    while length < size:
        lines = ["*%d" % section]
        for _ in range(rng.randint(2, 6)):
            words = [rng.choice(WORDS) for _ in range(rng.randint(8, 30))]
            if rng.random() < 0.6:
                target = "#%d" % rng.randint(1, section + 400)
                words.insert(rng.randrange(len(words) + 1),
                             rng.choice(endings).format(target))
            lines.append(" ".join(words))
        lines.append("Wenn du kämpfst, lies weiter bei #%d; sonst bei #%d." %
                     (section + 1, section + 2))
        lines.append("")
        block = ("\r\n".join(lines) + "\r\n").encode("utf-8")
        parts.append(block)
        length += len(block)
        section += 1
    return b"".join(parts)[:size]


def dense_references(size):
    out = bytearray()
    label = 1
    while len(out) < size:
        out += b"#%d " % label
        label += 1
    return bytes(out[:size])


INPUTS = {
    # name: (generator of a source of about n bytes, share of the nominal size)
    "adventure": (adventure, 1.0),
    "dense references": (dense_references, 1.0),
    "reference label": (lambda n: b"#" + b"7" * (n - 1), 1.0),
    "section marker": (lambda n: b"*" + b"s" * (n - 1), 0.5),
    "empty lines": (lambda n: b"\r\n" * (n // 2), 1.0),
}


# Instructions sprungel may execute beyond the floor's, per byte of source: one and a half times
# what the conversion cost before its shape was made plain again (issue 33).
INSTRUCTION_TARGETS = {
    "adventure": 2.91,
    "dense references": 25.5,
    "reference label": 1.8,
    "section marker": 0.9,
    "empty lines": 2.85,
}

# The most sprungel's wall time may be of the floor's, on every input.
WALL_RATIO_TARGET = 1.10


def longest_line(data):
    longest = 0
    start = 0
    while True:
        end = data.find(b"\r", start)
        if end < 0:
            return max(longest, len(data) - start)
        longest = max(longest, end - start)
        start = end + 1


def build(scan):
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DSPRUNGEL_BENCH=ON", "-DSPRUNGEL_TESTS=OFF", "-DSPRUNGEL_SCAN=" + scan],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel"], check=True,
                   stdout=subprocess.DEVNULL)


def timed(argv, allowed=(0,), user=None):
    """Runs a command; returns its wall time in seconds and its peak resident set in bytes.
    With a list as `user`, its user time in seconds is appended to it."""
    with tempfile.NamedTemporaryFile(mode="r", prefix="sprungel-launch-") as report:
        result = subprocess.run([os.path.join(BUILD, "sprungel_launch"), report.name] + argv,
                                stdout=subprocess.DEVNULL, check=False)
        if result.returncode not in allowed:
            sys.exit("%s failed with %d" % (argv, result.returncode))
        elapsed, peak_kib, user_seconds = report.read().split()
    if user is not None:
        user.append(float(user_seconds))
    return float(elapsed), int(peak_kib) * 1024


def instructions(argv):
    """Instructions a run executes, counted by cachegrind: the same on every run."""
    result = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no",
                             "--cachegrind-out-file=/dev/null"] + argv,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            check=False)
    for line in result.stderr.splitlines():
        if "I" in line and "refs:" in line:
            return int(line.split()[-1].replace(",", ""))
    sys.exit("no instruction count from valgrind for %s" % argv)


def measure(directory, name, generator, size, runs, count_instructions=False):
    source = os.path.join(directory, "quelle")
    target = os.path.join(directory, "ziel")
    with open(source, "wb") as out:
        data = generator(size)
        out.write(data)
    line = longest_line(data)
    del data
    tool = os.path.join(BUILD, "sprungel")
    floor = os.path.join(BUILD, "sprungel_floor")
    timed([tool, source, target])  # warm the page cache and learn the target size
    target_bytes = os.path.getsize(target)
    # The two programs run in turn, so that a slow spell of the machine hits both alike; the
    # ratio is the median of the ratios of each pair.
    tool_times, floor_times, ratios, peaks, tool_users, floor_users = [], [], [], [], [], []
    for _ in range(runs):
        elapsed, peak = timed([tool, source, target], user=tool_users)
        tool_times.append(elapsed)
        peaks.append(peak)
        floor_times.append(timed([floor, source, target, str(target_bytes)], user=floor_users)[0])
        ratios.append(tool_times[-1] / floor_times[-1])
    counts = None
    if count_instructions:
        counts = (instructions([tool, source, target]),
                  instructions([floor, source, target, str(target_bytes)]))
    os.remove(source)
    os.remove(target)
    return {
        "instructions": counts,
        "name": name,
        "line": line,
        "tool": statistics.median(tool_times),
        "floor": statistics.median(floor_times),
        "ratio": statistics.median(ratios),
        "peak": max(peaks),
        "target": target_bytes,
        # What the conversion itself costs, whatever a system call costs on the machine.
        "user_per_mib": (statistics.median(tool_users) - statistics.median(floor_users)) /
                        (size / MIB),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9, help="runs of each program per input")
    parser.add_argument("--size", type=int, default=16, help="MiB of the main inputs")
    parser.add_argument("--small", type=int, default=8, help="MiB, smaller size for growth")
    parser.add_argument("--large", type=int, default=32, help="MiB, larger size for growth")
    parser.add_argument("--dir", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None,
                        help="where inputs and targets go (default: /dev/shm, a memory file "
                             "system, so that the disk's own noise stays out)")
    parser.add_argument("--instructions", action="store_true",
                        help="also count the instructions of each program on the main inputs "
                             "with valgrind: unlike times, the counts do not move between runs")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 when a target (instructions beyond the floor, wall time, "
                             "peak memory) is missed; counts the instructions")
    parser.add_argument("--scan", default="auto", choices=("auto", "plain", "sse2", "avx2"),
                        help="the variant of the byte scans to build (SPRUNGEL_SCAN)")
    args = parser.parse_args()
    # The instruction targets are the ones a change to the conversion answers to.
    args.instructions = args.instructions or args.check
    build(args.scan)
    missed = []
    directory = tempfile.mkdtemp(prefix="sprungel-bench-", dir=args.dir)
    try:
        print("Inputs of %d MiB; medians of %d runs of each program, in turn" %
              (args.size, args.runs))
        print("%-18s %9s %10s %10s %7s %13s %10s %10s" %
              ("input", "source", "sprungel", "floor", "ratio", "user/MiB+", "peak RSS",
               "limit"))
        counted = []
        for name, (generator, share) in INPUTS.items():
            size = int(args.size * MIB * share)
            row = measure(directory, name, generator, size, args.runs, args.instructions)
            counted.append((name, size, row["instructions"]))
            ratio = row["ratio"]
            limit = 2 * row["line"] + 8 * MIB
            print("%-18s %7.1f M %8.3f s %8.3f s %7.3f %10.3f ms %8.1f M %8.1f M" %
                  (name, size / MIB, row["tool"], row["floor"], ratio,
                   row["user_per_mib"] * 1000, row["peak"] / MIB, limit / MIB))
            if row["peak"] > limit:
                missed.append("%s: peak memory %.1f MiB" % (name, row["peak"] / MIB))
            if ratio > WALL_RATIO_TARGET:
                missed.append("%s: wall time %.3f times the floor's (target %.2f)" %
                              (name, ratio, WALL_RATIO_TARGET))

        if args.instructions:
            print()
            print("Instructions (cachegrind) on the same inputs")
            print("%-18s %14s %14s %16s %16s %8s" %
                  ("input", "sprungel", "floor", "beyond, per MiB", "beyond, per byte",
                   "target"))
            for name, size, (tool_count, floor_count) in counted:
                per_mib = (tool_count - floor_count) / 1e6 / (size / MIB)
                per_byte = (tool_count - floor_count) / size
                target = INSTRUCTION_TARGETS[name]
                print("%-18s %12.1f M %12.1f M %14.2f M %16.2f %8.2f" %
                      (name, tool_count / 1e6, floor_count / 1e6, per_mib, per_byte, target))
                if per_byte > target:
                    missed.append("%s: %.2f instructions beyond the floor per byte "
                                  "(target %.2f)" % (name, per_byte, target))

        print()
        print("Growth: sprungel's time per MiB of source at %d and %d MiB" %
              (args.small, args.large))
        print("%-18s %12s %12s %8s" % ("input", "small", "large", "change"))
        for name, (generator, share) in INPUTS.items():
            per_mib = []
            for mib in (args.small, args.large):
                size = int(mib * MIB * share)
                row = measure(directory, name, generator, size, args.runs)
                per_mib.append(row["tool"] / (size / MIB))
            change = per_mib[1] / per_mib[0] - 1
            print("%-18s %8.2f ms %8.2f ms %+7.1f%%" %
                  (name, per_mib[0] * 1000, per_mib[1] * 1000, change * 100))

        print()
        print("Checker: sprungel-pruefen on the adventure, median of %d runs" % args.runs)
        print("%-18s %10s %12s %10s" % ("source", "time", "per MiB", "peak RSS"))
        per_mib = []
        for mib in (args.small, args.large):
            size = mib * MIB
            source = os.path.join(directory, "quelle")
            with open(source, "wb") as out:
                out.write(adventure(size))
            checker = os.path.join(BUILD, "sprungel-pruefen")
            runs = [timed([checker, source], allowed=(0, 1)) for _ in range(args.runs)]
            os.remove(source)
            elapsed = statistics.median(run[0] for run in runs)
            peak = max(run[1] for run in runs)
            per_mib.append(elapsed / mib)
            print("%7.1f M %14.3f s %8.2f ms %8.1f M" %
                  (mib, elapsed, elapsed / mib * 1000, peak / MIB))
        change = per_mib[1] / per_mib[0] - 1
        print("change per MiB: %+.1f%%" % (change * 100))
    finally:
        shutil.rmtree(directory, ignore_errors=True)

    print()
    if missed:
        print("Targets missed:\n  " + "\n  ".join(missed))
    else:
        print("All targets met: instructions beyond the floor per byte%s, wall time <= %.2f x "
              "floor, peak <= 2 x line + 8 MiB." %
              ("" if args.instructions else " (not counted)", WALL_RATIO_TARGET))
    return 1 if missed and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
