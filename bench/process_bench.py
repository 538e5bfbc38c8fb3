#!/usr/bin/env python3
"""Whole-process benchmark: `qorbasic convert` against small peer programs, as a user runs them.

Builds nothing itself: configure with -DQOR_BUILD_BENCH=ON and build first. The script writes
a deterministic corpus (bench/process/make_corpus), runs each command several times and
prints ratio tables (ours / peer, below 1 = ours faster) of CPU time (user + sys, median),
with page faults and peak resident memory of each program.

  python3 bench/process_bench.py [--build build] [--runs 5] [--only png|jpeg|threads]
"""
import argparse
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PNG_CLASSES = [
    ("photo RGB8 3000x2000", "photo_rgb8.png"),
    ("photo RGBA8", "photo_rgba8.png"),
    ("photo RGB16", "photo_rgb16.png"),
    ("photo grey8", "photo_grey8.png"),
    ("photo RGB8 Adam7", "photo_adam7.png"),
    ("screenshot palette8 2560x1440", "screen_palette8.png"),
    ("A4 page 1-bit 2480x3508", "page_1bit.png"),
]
PNG_PEERS = ["libpng", "spng", "stb", "wuffs"]
JPEG_INPUTS = [("photo", "photo.bmp"), ("screenshot", "screen.bmp")]
JPEG_SAMPLINGS = [("4:2:0", None, None), ("4:4:4", "1x1,1x1,1x1", "1x1")]


class Measure:
    def __init__(self, cpu, wall, faults, rss_kib, size):
        self.cpu, self.wall, self.faults, self.rss_kib, self.size = cpu, wall, faults, rss_kib, size


def run_once(cmd, output):
    """Runs `cmd` once (its output file removed first) and returns its resource usage."""
    if os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0 or not os.path.exists(output):
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), err))
    return Measure(usage.ru_utime + usage.ru_stime, wall, usage.ru_minflt + usage.ru_majflt, usage.ru_maxrss,
                   os.path.getsize(output))


def measure(cmd, output, runs):
    """Median CPU time, wall time, page faults and peak memory of `runs` runs after one warm-up."""
    run_once(cmd, output)
    ms = [run_once(cmd, output) for _ in range(runs)]
    med = lambda f: statistics.median(f(m) for m in ms)
    return Measure(med(lambda m: m.cpu), med(lambda m: m.wall), int(med(lambda m: m.faults)),
                   int(med(lambda m: m.rss_kib)), ms[-1].size)


def table(title, header, rows):
    print("\n" + title)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for r in rows:
        print("| " + " | ".join(r) + " |")


def geomean(values):
    values = [v for v in values if v]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def fmt(v, digits=2):
    return "-" if v is None else "%.*f" % (digits, v)


def png_bench(args, qorbasic, corpus, out):
    peers = {p: os.path.join(args.build, "bench", "process", "png2bmp_" + p) for p in PNG_PEERS}
    peers = {p: path for p, path in peers.items() if os.path.exists(path)}
    for p in PNG_PEERS:
        if p not in peers:
            print("(no %s peer program: skipped)" % p)
    ratios, absolute, memory = [], [], []
    per_peer = {p: [] for p in peers}
    for name, file in PNG_CLASSES:
        src = os.path.join(corpus, file)
        bmp = os.path.join(out, "out.bmp")
        ours = measure([qorbasic, "convert", src, bmp, "--background", "F0F0F0"], bmp, args.runs)
        theirs = {p: measure([path, src, bmp], bmp, args.runs) for p, path in peers.items()}
        row = [name]
        for p in PNG_PEERS:
            r = ours.cpu / theirs[p].cpu if p in theirs else None
            if r:
                per_peer[p].append(r)
            row.append(fmt(r))
        ratios.append(row)
        absolute.append([name, "%.0f" % (ours.cpu * 1000)] + ["%.0f" % (theirs[p].cpu * 1000) if p in theirs else "-"
                                                               for p in PNG_PEERS])
        memory.append([name, "%d / %.0f" % (ours.faults, ours.rss_kib / 1024)] +
                      ["%d / %.0f" % (theirs[p].faults, theirs[p].rss_kib / 1024) if p in theirs else "-"
                       for p in PNG_PEERS])
    ratios.append(["geometric mean"] + [fmt(geomean(per_peer[p])) if p in per_peer else "-" for p in PNG_PEERS])
    table("PNG -> BMP, CPU time ours / peer (median of %d)" % args.runs, ["class"] + PNG_PEERS, ratios)
    table("PNG -> BMP, CPU ms", ["class", "ours"] + PNG_PEERS, absolute)
    table("PNG -> BMP, page faults / peak RSS MiB", ["class", "ours"] + PNG_PEERS, memory)


def supports_threads(qorbasic):
    text = subprocess.run([qorbasic, "convert", "--help"], capture_output=True, text=True).stdout
    return "--threads" in text


def jpeg_bench(args, qorbasic, corpus, out):
    cjpeg = shutil.which("cjpeg")
    if not cjpeg:
        print("(no cjpeg: install libjpeg-turbo-progs; JPEG skipped)")
        return
    threads = ["--threads", "1"] if supports_threads(qorbasic) else []
    rows, absolute = [], []
    for name, file in JPEG_INPUTS:
        src = os.path.join(corpus, file)
        for label, ours_sampling, cjpeg_sample in JPEG_SAMPLINGS:
            ours_out, their_out = os.path.join(out, "ours.jpg"), os.path.join(out, "theirs.jpg")
            cmd = [qorbasic, "convert", src, ours_out, "--quality", "75"] + threads
            if ours_sampling:
                cmd += ["--sampling", ours_sampling]
            peer = [cjpeg, "-quality", "75", "-optimize", "-dct", "float"]
            if cjpeg_sample:
                peer += ["-sample", cjpeg_sample]
            peer += ["-outfile", their_out, src]
            ours, theirs = measure(cmd, ours_out, args.runs), measure(peer, their_out, args.runs)
            rows.append([name, label, fmt(ours.cpu / theirs.cpu), fmt(ours.size / theirs.size, 3),
                         fmt(ours.faults / theirs.faults), fmt(ours.rss_kib / theirs.rss_kib)])
            absolute.append([name, label, "%.0f / %.0f" % (ours.cpu * 1000, theirs.cpu * 1000),
                             "%d / %d" % (ours.size, theirs.size), "%d / %d" % (ours.faults, theirs.faults),
                             "%.0f / %.0f" % (ours.rss_kib / 1024, theirs.rss_kib / 1024)])
    table("BMP -> JPEG quality 75, ours%s / cjpeg -optimize -dct float (median of %d)" %
          (" (one thread)" if threads else "", args.runs),
          ["image", "sampling", "CPU", "file size", "page faults", "peak RSS"], rows)
    table("BMP -> JPEG, ours / cjpeg", ["image", "sampling", "CPU ms", "bytes", "page faults", "peak RSS MiB"],
          absolute)


def threads_bench(args, qorbasic, corpus, out):
    if not supports_threads(qorbasic):
        print("(qorbasic convert has no --threads: thread scaling skipped)")
        return
    src = os.path.join(corpus, "photo_6000.bmp")
    jpg = os.path.join(out, "big.jpg")
    counts = sorted({1, 2, 4, 8, os.cpu_count() or 1})
    base, rows, first_bytes = None, [], None
    for n in counts:
        m = measure([qorbasic, "convert", src, jpg, "--quality", "75", "--threads", str(n)], jpg, args.runs)
        with open(jpg, "rb") as f:
            data = f.read()
        first_bytes = first_bytes or data
        base = base or m.wall
        rows.append([str(n), "%.0f" % (m.wall * 1000), fmt(m.wall / base, 3), "%.0f" % (m.cpu * 1000),
                     "yes" if data == first_bytes else "NO"])
    table("6000x4000 photo -> JPEG 4:2:0, whole process wall time (median of %d)" % args.runs,
          ["threads", "wall ms", "of one thread", "CPU ms", "same bytes"], rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--corpus", help="corpus folder (default: BUILD/process_corpus)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=["png", "jpeg", "threads"])
    args = parser.parse_args()
    qorbasic = os.path.join(args.build, "qorbasic")
    make_corpus = os.path.join(args.build, "bench", "process", "make_corpus")
    for exe in (qorbasic, make_corpus):
        if not os.path.exists(exe):
            sys.exit("%s not found: configure with -DQOR_BUILD_BENCH=ON and build" % exe)
    corpus = args.corpus or os.path.join(args.build, "process_corpus")
    subprocess.run([make_corpus, corpus], check=True)
    with tempfile.TemporaryDirectory(prefix="qor_process_bench_") as out:
        if args.only in (None, "png"):
            png_bench(args, qorbasic, corpus, out)
        if args.only in (None, "jpeg"):
            jpeg_bench(args, qorbasic, corpus, out)
        if args.only in (None, "threads"):
            threads_bench(args, qorbasic, corpus, out)


if __name__ == "__main__":
    main()
