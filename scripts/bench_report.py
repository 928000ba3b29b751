#!/usr/bin/env python3
"""Turns Google Benchmark JSON output into the comparison tables of
bench/README.md: ours against each peer, run side by side in one binary.

Usage: bench_report.py RESULT.json [RESULT.json ...]
"""
import json
import math
import os
import re
import sys
from collections import defaultdict


def load(paths):
    """The run of each benchmark by name (the median when repeated), and the
    mean and standard deviation of each repeated one."""
    runs = {}
    spread = {}
    for path in paths:
        if os.path.getsize(path) == 0:  # a binary none of whose benchmarks ran
            continue
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type", "iteration") == "iteration":
                    runs.setdefault(b["name"], b)
                elif b.get("aggregate_name") == "median":
                    # With repetitions, the median stands for the benchmark.
                    runs[b["run_name"]] = b
                elif b.get("aggregate_name") in ("mean", "stddev"):
                    spread.setdefault(b["run_name"], {})[b["aggregate_name"]] = b["cpu_time"]
    return runs, spread


def noise(spread, pattern):
    # The median and largest relative standard deviation of the repeated
    # benchmarks whose run names match.
    values = sorted(v["stddev"] / v["mean"] for n, v in spread.items()
                    if re.match(pattern, n) and v.get("mean") and "stddev" in v)
    if not values:
        return None
    return values[len(values) // 2], values[-1]


def ns(b, key="cpu_time"):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b[key] * scale


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def fill_tables(runs, spread):
    # BM_Fill/<engine>/<kind>/<size>
    times = defaultdict(dict)
    coverage = defaultdict(dict)
    for name, b in runs.items():
        m = re.match(r"BM_Fill/(\w+)/(\w+)/(\d+)$", name)
        if not m:
            continue
        engine, kind, size = m.group(1), m.group(2), int(m.group(3))
        times[(kind, size)][engine] = ns(b)
        coverage[(kind, size)][engine] = b.get("coverage", float("nan"))
    if not times:
        return
    peers = ["agg", "cairo", "freetype"]
    sizes = sorted({s for _, s in times})
    kinds = list(dict.fromkeys(k for k, _ in times))  # in the order they first appear
    print("### Fill: time per shape (ns) and ratio ours/peer\n")
    print("| shape | size | ours | AGG | cairo | FreeType | ours/AGG | ours/cairo | ours/FreeType | coverage ours | coverage AGG |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for kind in kinds:
        for size in sizes:
            t = times.get((kind, size))
            if not t or "ours" not in t:
                continue
            c = coverage[(kind, size)]
            cells = [f"{t.get(e, float('nan')):.0f}" for e in ["ours"] + peers]
            ratios = [f"{t['ours'] / t[e]:.2f}" if e in t else "-" for e in peers]
            print(f"| {kind} | {size} | " + " | ".join(cells + ratios) +
                  f" | {c.get('ours', float('nan')):.2f} | {c.get('agg', float('nan')):.2f} |")
    print("\n### Fill: geometric mean of ours/peer per size\n")
    print("| size | ours/AGG | ours/cairo | ours/FreeType | max coverage difference to AGG (of 255) |")
    print("|---:|---:|---:|---:|---:|")
    all_ratios = defaultdict(list)
    worst_all = 0.0
    for size in sizes:
        row = []
        for e in peers:
            r = [times[(k, size)]["ours"] / times[(k, size)][e] for k in kinds
                 if (k, size) in times and e in times[(k, size)] and "ours" in times[(k, size)]]
            all_ratios[e] += r
            row.append(f"{geomean(r):.2f}")
        worst = max(abs(coverage[(k, size)]["ours"] - coverage[(k, size)]["agg"]) for k in kinds
                    if (k, size) in coverage and "agg" in coverage[(k, size)] and "_eo" not in k)
        worst_all = max(worst_all, worst)
        print(f"| {size} | " + " | ".join(row) + f" | {worst:.3f} |")
    print("| all | " + " | ".join(f"{geomean(all_ratios[e]):.2f}" for e in peers) + f" | {worst_all:.3f} |")
    print("\n(The coverage difference leaves out the even-odd shapes, which ours fills under non-zero.)\n")
    n = noise(spread, r"BM_Fill/")
    if n:
        print(f"Noise: the relative standard deviation of a fill time over the repetitions is {100 * n[0]:.1f}% "
              f"(median), {100 * n[1]:.1f}% at most.\n")


def simple_table(runs, title, pattern, counter):
    rows = [(n, b) for n, b in runs.items() if re.match(pattern, n)]
    if not rows:
        return
    print(f"### {title}\n")
    print(f"| benchmark | time per iteration (ns) | {counter} |")
    print("|---|---:|---:|")
    for n, b in rows:
        rate = b.get(counter)
        rate_text = f"{rate / 1e6:.1f} M/s" if isinstance(rate, (int, float)) else "-"
        print(f"| {n} | {ns(b):.0f} | {rate_text} |")
    print()


def pair_table(runs, title, pattern, base="ours", key="cpu_time"):
    # Benchmarks named BM_<what>/<engine>/<case>: the base engine against the
    # others, by CPU time or (key "real_time") by the time each measured itself.
    pairs = defaultdict(dict)
    for name, b in runs.items():
        m = re.match(pattern, name)
        if m:
            pairs[m.group("case")][m.group("engine")] = b
    if not pairs:
        return
    engines = sorted({e for p in pairs.values() for e in p if e != base})
    print(f"### {title}\n")
    print(f"| case | {base} (ns) | " + " | ".join(f"{e} (ns)" for e in engines) + " | " +
          " | ".join(f"{base}/{e}" for e in engines) + " |")
    print("|---|" + "---:|" * (1 + 2 * len(engines)))
    for case, p in pairs.items():
        if base not in p:
            continue
        ours = ns(p[base], key)
        cells = [f"{ns(p[e], key):.0f}" if e in p else "-" for e in engines]
        ratios = [f"{ours / ns(p[e], key):.2f}" if e in p else "-" for e in engines]
        print(f"| {case} | {ours:.0f} | " + " | ".join(cells) + " | " + " | ".join(ratios) + " |")
    print()


def main():
    runs, spread = load(sys.argv[1:])
    fill_tables(runs, spread)
    pair_table(runs, "R-tree: ours against libspatialindex's R*-tree",
               r"BM_RTreePeer\w*/(?P<engine>\w+)/(?P<case>.+)$")
    pair_table(runs, "Map objects: VDM1 against an SQLite map database",
               r"BM_ReadObjects/(?P<engine>\w+)/(?P<case>.+)$", base="vdm1")
    pair_table(runs, "Dijkstra search: ours against Boost.Graph",
               r"BM_DijkstraOneToAll/(?P<engine>\w+)/(?P<case>.+)$")
    pair_table(runs, "GPX and KML reading: ours against GDAL's drivers",
               r"BM_ReadTrack/(?P<engine>\w+)/(?P<case>.+)$")
    pair_table(runs, "GPX reading in fresh processes (median of 10): ours against GDAL's driver",
               r"BM_ReadTrackFresh/(?P<engine>\w+)/(?P<case>.+)$", key="real_time")
    simple_table(runs, "Stream decoding", r"BM_(Varint|Uint32)Decode", "items_per_second")
    simple_table(runs, "Expression evaluation", r"BM_Evaluate", "items_per_second")


if __name__ == "__main__":
    main()
