#!/usr/bin/env python3
"""The Python module against Pillow, in one run, on real photographs (the nature photographs of
Debian's mate-backgrounds, installed by --setup): CPU time medians, reported as ratios
ours / Pillow (below 1 = ours faster).

  encode   qorbasic.encode_jpeg(rgb, quality=75) against Image.save(quality=75, optimize=True)
           of the same decoded photo (both 4:2:0, one thread), with the file sizes
  load     qorbasic.load_picture(png) against Image.open(png).load(), the photographs saved
           as PNG files by Pillow first (default compression) in a temporary folder
  call     a read of Variable.Valor from Python against the same late-bound call from C++

Builds nothing: configure with the Python module on (it is by default) and build first.

  python3 bench/python_bench.py [--build build] [--runs 5] [--setup]
"""
import argparse
import io
import os
import statistics
import subprocess
import sys
import tempfile
import time

PHOTO_FOLDER = "/usr/share/backgrounds/mate/nature"
PHOTO_PACKAGE = "mate-backgrounds"
PHOTOS = ["Garden.jpg", "LadyBird.jpg", "TwoWings.jpg", "Wood.jpg", "YellowFlower.jpg", "Storm.jpg", "Aqua.jpg"]


def setup():
    """Installs the photographs' Debian package when they are missing."""
    if all(os.path.exists(os.path.join(PHOTO_FOLDER, p)) for p in PHOTOS):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", PHOTO_PACKAGE], check=True, env=env)


def cpu_median(fn, runs):
    """The median CPU time (every thread of the process) of fn(), after one warm-up call."""
    fn()
    times = []
    for _ in range(runs):
        start = time.process_time()
        fn()
        times.append(time.process_time() - start)
    return statistics.median(times)


def table(title, header, rows):
    print("\n" + title)
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def bench_encode(qorbasic, Image, numpy, runs):
    rows, ratios = [], []
    for name in PHOTOS:
        path = os.path.join(PHOTO_FOLDER, name)
        rgb = numpy.ascontiguousarray(numpy.asarray(Image.open(path).convert("RGB")))
        pil = Image.fromarray(rgb)

        def ours():
            return qorbasic.encode_jpeg(rgb, quality=75, threads=1)

        def theirs():
            out = io.BytesIO()
            pil.save(out, "JPEG", quality=75, optimize=True)
            return out.getvalue()

        ours_cpu, theirs_cpu = cpu_median(ours, runs), cpu_median(theirs, runs)
        ours_size, theirs_size = len(ours()), len(theirs())
        ratios.append(ours_cpu / theirs_cpu)
        rows.append([name, "%dx%d" % (rgb.shape[1], rgb.shape[0]), "%.1f" % (ours_cpu * 1e3),
                     "%.1f" % (theirs_cpu * 1e3), "%.2f" % (ours_cpu / theirs_cpu), ours_size, theirs_size,
                     "%.3f" % (ours_size / theirs_size)])
    table("encode_jpeg vs Image.save(quality=75, optimize=True), CPU ms (median of %d)" % runs,
          ["photo", "size", "ours ms", "Pillow ms", "CPU ratio", "ours bytes", "Pillow bytes", "size ratio"], rows)
    return ratios


def bench_load(qorbasic, Image, runs, folder):
    rows, ratios = [], []
    for name in PHOTOS:
        path = os.path.join(folder, os.path.splitext(name)[0] + ".png")
        Image.open(os.path.join(PHOTO_FOLDER, name)).save(path)

        def ours():
            return qorbasic.load_picture(path)

        def theirs():
            with Image.open(path) as im:
                im.load()

        ours_cpu, theirs_cpu = cpu_median(ours, runs), cpu_median(theirs, runs)
        ratios.append(ours_cpu / theirs_cpu)
        with Image.open(path) as im:
            size, mode = "%dx%d" % im.size, im.mode
        rows.append([name, size, mode, "%.1f" % (ours_cpu * 1e3), "%.1f" % (theirs_cpu * 1e3),
                     "%.2f" % (ours_cpu / theirs_cpu)])
    table("load_picture(png) vs Image.open(png).load(), CPU ms (median of %d)" % runs,
          ["photo", "size", "mode", "ours ms", "Pillow ms", "CPU ratio"], rows)
    return ratios


def bench_call(qorbasic, runs):
    v = qorbasic.create("Variable")
    v.Valor = 5
    n = 1_000_000

    def python_ns():
        start = time.process_time()
        for _ in range(n):
            v.Valor
        spent = time.process_time() - start
        start = time.process_time()
        for _ in range(n):
            pass
        return (spent - (time.process_time() - start)) / n * 1e9

    py = statistics.median(python_ns() for _ in range(runs))
    cpp = statistics.median(qorbasic._native._invoke_loop(v, "Valor", n) for _ in range(runs))
    table("Variable.Valor read, ns per call (median of %d runs of %d)" % (runs, n),
          ["from Python", "from C++ (Invoke by name)", "Python over C++"],
          [["%.0f" % py, "%.0f" % cpp, "%.0f" % (py - cpp)]])
    return py - cpp


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--setup", action="store_true", help="install the photographs' package first")
    args = parser.parse_args()
    if args.setup:
        setup()
    missing = [p for p in PHOTOS if not os.path.exists(os.path.join(PHOTO_FOLDER, p))]
    if missing:
        sys.exit("missing photographs (%s): run with --setup to install %s" % (", ".join(missing), PHOTO_PACKAGE))
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import numpy
    import qorbasic
    from PIL import Image

    print("load average %.1f %.1f %.1f, %d cores; Pillow %s, NumPy %s" % (
        *os.getloadavg(), os.cpu_count(), Image.__version__, numpy.__version__))
    encode = bench_encode(qorbasic, Image, numpy, args.runs)
    with tempfile.TemporaryDirectory() as folder:
        load = bench_load(qorbasic, Image, args.runs, folder)
    call = bench_call(qorbasic, args.runs)
    print("\nmedian ratios: encode %.2f (target <= 0.7), load %.2f (target <= 0.6); call +%.0f ns (target <= 1000)"
          % (statistics.median(encode), statistics.median(load), call))


if __name__ == "__main__":
    main()
