#!/usr/bin/env python3
"""Where the memory benchmark's extra resident memory is.

Reads the /proc/self/smaps copies that orvane_bench_memory and
orvane_bench_memory_webkit write when ORVANE_BENCH_SMAPS names a file, and
prints the resident memory (Rss) of each side by mapping, or with --private
its private memory (Private_Clean + Private_Dirty: the pages no other process
maps), as the median over the runs given, with the engine's extra over the
baseline, largest first:

  for i in 1 2 3; do
    ORVANE_BENCH_SMAPS=/tmp/engine$i.smaps xvfb-run -a build/bench/bench/orvane_bench_memory
    ORVANE_BENCH_SMAPS=/tmp/baseline$i.smaps xvfb-run -a build/bench/bench/orvane_bench_memory_webkit
  done
  bench/ORVMemorySmaps.py --engine /tmp/engine*.smaps --baseline /tmp/baseline*.smaps

A mapping is named by its file (a library by its name without the version),
or as [heap], [stack], "thread stacks" (the anonymous mapping above a
one-page guard), "malloc arenas" (anonymous, 64 MiB aligned) or "other
anonymous". Groups sum the mappings that share a cause.
"""
import argparse
import re
import statistics
import sys
from collections import Counter

# Mappings summed under one cause, in the order shown.
GROUPS = [
    ("ICU (the log's timestamp)", r"^libicu"),
    ("JavaScriptCore (code run in this process)", r"^libjavascriptcoregtk"),
    ("libcurl itself", r"^libcurl"),
    ("libcurl's extra libraries (GnuTLS via librtmp and LDAP; SSH, SASL)",
     r"^lib(gnutls|p11-kit|nettle|hogweed|gmp|rtmp|ssh2|ldap|lber|sasl2)[-.]"),
    ("the program (engine linked in)", r"^orvane_bench_memory"),
    ("WebKit's shared memory (the page's backing store)", r"^memfd:WebKitSharedMemory"),
    ("heap", r"^\[heap\]$"),
    ("thread stacks", r"^thread stacks$"),
    ("malloc arenas", r"^malloc arenas$"),
    ("other anonymous", r"^other anonymous$"),
]

MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$")
ARENA_ALIGNMENT = 64 << 20
PAGE = 4096


def mappings(path, private=False):
    """Rss (or Private_Clean + Private_Dirty) in KiB by mapping name, for one smaps copy."""
    entries = []
    with open(path) as smaps:
        for line in smaps:
            found = MAPPING.match(line)
            if found:
                entries.append({"start": int(found.group(1), 16), "end": int(found.group(2), 16),
                                "perms": found.group(3), "name": found.group(4).strip(), "rss": 0})
            elif entries and not private and line.startswith("Rss:"):
                entries[-1]["rss"] = int(line.split()[1])
            elif entries and private and line.startswith(("Private_Clean:", "Private_Dirty:")):
                entries[-1]["rss"] += int(line.split()[1])
    rss = Counter()
    for i, entry in enumerate(entries):
        name = entry["name"]
        if name.startswith("/"):
            name = re.sub(r"\.so[.0-9]*$", ".so", name.rsplit("/", 1)[1])
        elif not name:
            before = entries[i - 1] if i else None
            if entry["perms"].startswith("rw") and entry["start"] % ARENA_ALIGNMENT == 0:
                name = "malloc arenas"
            elif (before and before["perms"] == "---p" and before["end"] == entry["start"]
                  and before["end"] - before["start"] == PAGE and entry["end"] - entry["start"] >= 1 << 20):
                name = "thread stacks"
            else:
                name = "other anonymous"
        rss[name] += entry["rss"]
    return rss


def medians(paths, private=False):
    runs = [mappings(path, private) for path in paths]
    names = set().union(*runs)
    return {name: statistics.median(run[name] for run in runs) for name in names}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", nargs="+", required=True, help="smaps copies of the engine's runs")
    parser.add_argument("--baseline", nargs="+", required=True, help="smaps copies of the baseline's runs")
    parser.add_argument("--least", type=float, default=32, help="leave out mappings whose extra is below this (KiB)")
    parser.add_argument("--private", action="store_true",
                        help="private memory (Private_Clean + Private_Dirty) instead of Rss")
    args = parser.parse_args()
    engine = medians(args.engine, args.private)
    baseline = medians(args.baseline, args.private)
    names = set(engine) | set(baseline)
    extra = {name: engine.get(name, 0) - baseline.get(name, 0) for name in names}

    print("| cause | engine KiB | baseline KiB | extra KiB |")
    print("|---|---:|---:|---:|")
    grouped = set()
    for label, pattern in GROUPS:
        members = [name for name in names if re.search(pattern, name)]
        grouped.update(members)
        print("| %s | %.0f | %.0f | %+.0f |" % (label, sum(engine.get(n, 0) for n in members),
                                               sum(baseline.get(n, 0) for n in members),
                                               sum(extra[n] for n in members)))
    rest = [name for name in names if name not in grouped]
    print("| everything else | %.0f | %.0f | %+.0f |" % (sum(engine.get(n, 0) for n in rest),
                                                        sum(baseline.get(n, 0) for n in rest),
                                                        sum(extra[n] for n in rest)))
    print("| **total** | %.0f | %.0f | %+.0f |" % (sum(engine.values()), sum(baseline.values()), sum(extra.values())))

    print()
    print("| mapping | engine KiB | baseline KiB | extra KiB |")
    print("|---|---:|---:|---:|")
    for name in sorted(names, key=lambda n: -abs(extra[n])):
        if abs(extra[name]) >= args.least:
            print("| %s | %.0f | %.0f | %+.0f |" % (name, engine.get(name, 0), baseline.get(name, 0), extra[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
