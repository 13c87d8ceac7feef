#!/usr/bin/env python3
"""Median table of an FFT benchmark run, as recorded in bench/README.md.

Reads the JSON that Google Benchmark writes with --benchmark_out=FILE (the run must have
repetitions, which FftBenchSupport's defaults give) and prints, per operation, one row per size:
the median CPU time of fftwf and of every level, the ratio of each level to fftwf (above 1:
slower than fftwf) and to level 0. Inverse figures have the matching restore copy taken off.
A quick look's run (TENVOL_FFTW_QUICK=1) is headed as one: its figures are not results.
"""

import json
import sys
from collections import defaultdict


def medians(path):
    with open(path) as f:
        run = json.load(f)
    table = {}
    for b in run["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        table[b["run_name"]] = b["cpu_time"] * scale
    return run.get("context", {}), table


def show(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.0f} ns"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fft_table.py run.json")
    context, table = medians(sys.argv[1])
    # run names: ours/<op>/L<level>/<order>, ours/restore/<order>, fftwf/<op>/<order>
    ours = defaultdict(dict)  # (op, order) -> level -> ns
    for name, ns in table.items():
        parts = name.split("/")
        if parts[0] == "ours" and parts[1] in ("forward", "inverse"):
            ours[(parts[1], int(parts[3]))][int(parts[2][1:])] = ns
    levels = sorted({level for v in ours.values() for level in v})
    planning = context.get("fftwf_planning", "not stated (a run from before the planning was recorded)")
    if planning.startswith("quick"):
        print("QUICK LOOK: fftwf was planned for speed, not for a result; record none of these figures")
    print(f"fftwf planning: {planning}")
    print(f"fftwf plans (r2c/c2r): {context.get('fftwf_plans', '?')}")
    print(f"load average at the start: {context.get('load_avg', '?')}")
    for op in ("forward", "inverse"):
        orders = sorted(order for (o, order) in ours if o == op)
        if not orders:
            continue
        head = ["N", "fftwf"] + [f"L{l}" for l in levels]
        head += [f"L{l} / fftwf" for l in levels] + [f"L{l} / L0" for l in levels if l != 0]
        print(f"\n{op}" + (" (restore copies taken off)" if op == "inverse" else ""))
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for order in orders:
            peer = table.get(f"fftwf/{op}/{order}")
            mine = dict(ours[(op, order)])
            if op == "inverse" and peer is not None:
                peer -= table.get(f"fftwf/restore/{order}", 0.0)
                restore = table.get(f"ours/restore/{order}", 0.0)
                mine = {l: ns - restore for l, ns in mine.items()}
            row = [str(1 << order), show(peer) if peer else "-"]
            row += [show(mine[l]) if l in mine else "-" for l in levels]
            row += [f"{mine[l] / peer:.2f}" if peer and l in mine else "-" for l in levels]
            row += [f"{mine[l] / mine[0]:.2f}" if 0 in mine and l in mine else "-" for l in levels if l != 0]
            print("| " + " | ".join(row) + " |")
    bandwidth(table, ours, levels)


def bandwidth(table, ours, levels):
    """GB/s of data touched at the sizes that memcpy ran, against memcpy of the same block and
    against fftwf. Data touched: the N floats of the transform's input read once and the N floats
    of its output written once, 8 N bytes whatever the direction or placement (the least any
    transform of the block moves, and what memcpy of the N floats into another block moves); the
    restore copies are taken off the inverse figures first."""
    orders = sorted(int(name.split("/")[1]) for name in table if name.startswith("memcpy/"))
    if not orders:
        return
    for op, peer_name in (("forward", "r2c"), ("inverse", "c2r")):
        head = ["N", "memcpy", f"fftwf {peer_name}"] + [f"L{l}" for l in levels]
        head += ["fftwf / memcpy"] + [f"L{l} / memcpy" for l in levels]
        head += [f"L{l} / fftwf" for l in levels]
        print(f"\n{op}, GB/s of data touched (8 N bytes per transform; ratios of rates, above 1: faster)")
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for order in orders:
            rate = lambda ns: (8 << order) / ns  # bytes per ns = GB/s
            copy = rate(table[f"memcpy/{order}"])
            peer = table.get(f"fftwf/{op}/{order}")
            mine = dict(ours.get((op, order), {}))
            if op == "inverse":
                if peer is not None:
                    peer -= table.get(f"fftwf/restore/{order}", 0.0)
                restore = table.get(f"ours/restore/{order}", 0.0)
                mine = {l: ns - restore for l, ns in mine.items()}
            peer = rate(peer) if peer else None
            mine = {l: rate(ns) for l, ns in mine.items()}
            row = [f"2^{order}", f"{copy:.1f}", f"{peer:.1f}" if peer else "-"]
            row += [f"{mine[l]:.1f}" if l in mine else "-" for l in levels]
            row += [f"{peer / copy:.2f}" if peer else "-"]
            row += [f"{mine[l] / copy:.2f}" if l in mine else "-" for l in levels]
            row += [f"{mine[l] / peer:.2f}" if peer and l in mine else "-" for l in levels]
            print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
