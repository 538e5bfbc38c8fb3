#!/usr/bin/env python3
"""Whole-process benchmark: `qorbasic convert` against small peer programs, as a user runs them.

Builds nothing itself: configure with -DQOR_BUILD_BENCH=ON and build first. The script writes
a deterministic corpus (bench/process/make_corpus), runs each command several times and
prints ratio tables (ours / peer, below 1 = ours faster) of CPU time (user + sys, median),
with page faults and peak resident memory of each program.

  python3 bench/process_bench.py [--build build] [--runs 5] [--only png|jpeg|threads|photos|section|zip]

The photos rows run on real photographs of the Debian package plasma-workspace-wallpapers
(bench/setup.sh installs it with the peers): `convert` BMP -> JPEG against cjpeg, JPEG -> BMP
against djpeg, `thumb` against vipsthumbnail (libvips-tools), and the encoder on every core
against one thread; the runs of ours and the peer interleave.

The section and zip rows compare `qorbasic section` with awk finding the same value in a
generated 100 MB INI file, and `qorbasic zip` with Info-ZIP's zip (Debian package zip) on 1,000
small files and on a copy of /usr/include; they report wall time, as a user waits for them.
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


def run_timed(cmd, stdout_path=None, ok_codes=(0,)):
    """Runs `cmd` once and returns its wall time, CPU time and peak memory (KiB). The peak is the
    one /usr/bin/time reads of its own child: a process forked from this script would report the
    script's memory until it runs the command."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    timer = shutil.which("time") or "/usr/bin/time"
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        start = time.perf_counter()
        proc = subprocess.Popen([timer, "-q", "-f", "%M", "-o", rss.name] + cmd, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        peak = rss.read().split()
    if stdout_path:
        out.close()
    if os.waitstatus_to_exitcode(status) not in ok_codes:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), err))
    return Measure(usage.ru_utime + usage.ru_stime, wall, usage.ru_minflt + usage.ru_majflt,
                   int(peak[-1]) if peak else 0, 0)


def measure_interleaved(commands, runs, before=None):
    """Medians of `runs` runs of each command, run in turn (after one warm-up round) so that a
    change of the machine's load falls on both; `before(name)` runs ahead of each run."""
    samples = {name: [] for name, _ in commands}
    for round_ in range(runs + 1):
        for name, (cmd, stdout_path, *ok_codes) in commands:
            if before:
                before(name)
            m = run_timed(cmd, stdout_path, *ok_codes)
            if round_:
                samples[name].append(m)
    result = {}
    for name, ms in samples.items():
        med = lambda f: statistics.median(f(m) for m in ms)
        result[name] = Measure(med(lambda m: m.cpu), med(lambda m: m.wall), int(med(lambda m: m.faults)),
                               int(med(lambda m: m.rss_kib)), 0)
    return result


def load_note():
    return "load average %.1f on %d cores" % (os.getloadavg()[0], os.cpu_count() or 1)


def make_ini(path, sections=2000, section_bytes=50000):
    """A deterministic INI file of `sections` sections of about `section_bytes` each, every one
    ending with `target = <its number>`."""
    if os.path.exists(path):
        return
    with open(path + ".part", "w") as f:
        for s in range(sections):
            f.write("[Seccion%04d]\n" % s)
            written, n = 0, 0
            while written < section_bytes:
                line = "clave%05d = %s\n" % (n, "valor" * (1 + (n * 7 + s) % 8))
                f.write(line)
                written += len(line)
                n += 1
            f.write("target = %d\n" % s)
    os.rename(path + ".part", path)


def find_peer(program, skipped):
    """The peer program's path, or None after saying what is skipped without it."""
    path = shutil.which(program)
    if not path:
        print("(no %s: %s skipped)" % (program, skipped))
    return path


def section_bench(args, qorbasic, corpus, out):
    awk = find_peer("awk", "section")
    if not awk:
        return
    ini = os.path.join(corpus, "big.ini")
    make_ini(ini)
    rows = []
    for label, name in [("last of 2,000", "Seccion1999"), ("first", "Seccion0000")]:
        ours_out, awk_out = os.path.join(out, "ours.txt"), os.path.join(out, "awk.txt")
        program = '$0=="[%s]"{f=1;next} /^\\[/{f=0} f && $1=="target"{print $3; exit}' % name
        m = measure_interleaved([("ours", ([qorbasic, "section", ini, name, "--key", "target", "--max-bytes", "200000000"], ours_out)),
                                 ("awk", ([awk, program, ini], awk_out))], args.runs)
        with open(ours_out) as a, open(awk_out) as b:
            same = a.read() == b.read()
        rows.append([label, fmt(m["ours"].wall / m["awk"].wall), "%.3f / %.3f" % (m["ours"].wall, m["awk"].wall),
                     "%.0f / %.0f" % (m["ours"].rss_kib / 1024, m["awk"].rss_kib / 1024), "yes" if same else "NO"])
    table("section of a 100 MB INI (--key target), ours / awk, wall (median of %d; %s)" % (args.runs, load_note()),
          ["section", "wall ratio", "wall s", "peak RSS MiB", "same value"], rows)


def make_small_files(folder, count=1000):
    if os.path.isdir(folder):
        return
    os.makedirs(folder + ".part")
    words = ["clave", "valor", "sección", "archivo", "datos", "índice", "registro", "fecha"]
    for i in range(count):
        with open(os.path.join(folder + ".part", "f%04d.txt" % i), "w") as f:
            for j in range(20 + i % 60):
                f.write("%s %d %s\n" % (words[(i + j) % len(words)], i * j, words[j % len(words)] * (1 + j % 5)))
    os.rename(folder + ".part", folder)


def copy_include(folder):
    if not os.path.isdir(folder):
        shutil.copytree("/usr/include", folder + ".part", symlinks=True)
        os.rename(folder + ".part", folder)


def zip_bench(args, qorbasic, corpus, out):
    zip_peer = find_peer("zip", "zip (Debian package zip)")
    if not zip_peer:
        return
    small, include = os.path.join(corpus, "small1000"), os.path.join(corpus, "include")
    make_small_files(small)
    copy_include(include)
    rows = []
    for label, folder, recursive in [("1,000 small files, --fresh", small, False),
                                     ("copy of /usr/include, --fresh --recursive", include, True)]:
        ours_zip, their_zip = folder + ".zip", os.path.join(out, "peer.zip")
        ours = [qorbasic, "zip", folder, "--fresh"] + (["--recursive"] if recursive else [])
        # zip works in the folder, as ours does, so both store the same relative names.
        theirs = ["sh", "-c", "cd '%s' && exec '%s' -r -q '%s' ." % (folder, zip_peer, their_zip)]

        def remove(name):
            target = ours_zip if name == "ours" else their_zip
            if os.path.exists(target):
                os.remove(target)

        m = measure_interleaved([("ours", (ours, None)), ("zip", (theirs, None))], args.runs, before=remove)
        size = os.path.getsize(ours_zip) / os.path.getsize(their_zip)
        rows.append([label, fmt(m["ours"].wall / m["zip"].wall), "%.3f / %.3f" % (m["ours"].wall, m["zip"].wall),
                     "%.2f / %.2f" % (m["ours"].cpu, m["zip"].cpu), fmt(size, 3),
                     "%.0f / %.0f" % (m["ours"].rss_kib / 1024, m["zip"].rss_kib / 1024)])
        if recursive:
            # The update of an archive whose files did not change: both archives exist now.
            update_ours = [qorbasic, "zip", folder, "--recursive"]
            update_theirs = ["sh", "-c", "cd '%s' && exec '%s' -r -u -q '%s' ." % (folder, zip_peer, their_zip)]
            # zip -u exits with 12, "nothing to do", when nothing changed.
            m = measure_interleaved([("ours", (update_ours, None)), ("zip", (update_theirs, None, (0, 12)))],
                                    args.runs)
            rows.append(["copy of /usr/include, update, nothing changed", fmt(m["ours"].wall / m["zip"].wall),
                         "%.3f / %.3f" % (m["ours"].wall, m["zip"].wall), "%.2f / %.2f" % (m["ours"].cpu, m["zip"].cpu),
                         "-", "%.0f / %.0f" % (m["ours"].rss_kib / 1024, m["zip"].rss_kib / 1024)])
        os.remove(ours_zip)
    table("qorbasic zip / Info-ZIP zip -r -q, wall (median of %d; %s)" % (args.runs, load_note()),
          ["archive", "wall ratio", "wall s", "CPU s", "size ratio", "peak RSS MiB"], rows)


WALLPAPERS = "/usr/share/wallpapers"
# (label, file under WALLPAPERS): 2560x1600 photographs, and a progressive and a baseline 5120x2880 picture.
PHOTOS = [("Autumn 2560x1600", "Autumn/contents/images/2560x1600.jpg"),
          ("BytheWater 2560x1600", "BytheWater/contents/images/2560x1600.jpg"),
          ("Flow 5120x2880 progressive", "Flow/contents/images/5120x2880.jpg"),
          ("Flow dark 5120x2880 baseline", "Flow/contents/images_dark/5120x2880.jpg")]


def photo_corpus(corpus):
    """(label, jpg, bmp) of every photograph present, its BMP made once with djpeg."""
    djpeg = shutil.which("djpeg")
    found = []
    for label, rel in PHOTOS:
        jpg = os.path.join(WALLPAPERS, rel)
        if not os.path.exists(jpg) or not djpeg:
            print("(no %s: install plasma-workspace-wallpapers and libjpeg-turbo-progs, bench/setup.sh)" % jpg)
            continue
        bmp = os.path.join(corpus, "photo_" + rel.split("/")[0] + ("_dark" if "dark" in rel else "") + ".bmp")
        if not os.path.exists(bmp):
            subprocess.run([djpeg, "-bmp", "-outfile", bmp + ".part", jpg], check=True)
            os.rename(bmp + ".part", bmp)
        found.append((label, jpg, bmp))
    return found


def remover(paths):
    def remove(name):
        if os.path.exists(paths[name]):
            os.remove(paths[name])
    return remove


def ratio_row(label, m, ours, peer, key, extra=()):
    a, b = getattr(m[ours], key), getattr(m[peer], key)
    return [label, fmt(a / b), "%.0f / %.0f" % (a * 1000, b * 1000)] + list(extra) + [
        "%.0f / %.0f" % (m[ours].rss_kib / 1024, m[peer].rss_kib / 1024)]


def photos_bench(args, qorbasic, corpus, out):
    photos = photo_corpus(corpus)
    cjpeg, djpeg, vips = shutil.which("cjpeg"), shutil.which("djpeg"), find_peer("vipsthumbnail", "thumbnails")
    encode, decode, thumb, threads = [], [], [], []
    for label, jpg, bmp in photos:
        if cjpeg:
            paths = {"ours": os.path.join(out, "ours.jpg"), "cjpeg": os.path.join(out, "theirs.jpg")}
            m = measure_interleaved([
                ("ours", ([qorbasic, "convert", bmp, paths["ours"], "--quality", "75", "--threads", "1"], None)),
                ("cjpeg", ([cjpeg, "-quality", "75", "-optimize", "-dct", "float", "-outfile", paths["cjpeg"], bmp],
                           None))], args.runs, before=remover(paths))
            size = os.path.getsize(paths["ours"]) / os.path.getsize(paths["cjpeg"])
            encode.append(ratio_row(label, m, "ours", "cjpeg", "cpu", [fmt(size, 3)]))
            # Every core against one thread, wall; the bytes must not change.
            one, every = os.path.join(out, "one.jpg"), os.path.join(out, "every.jpg")
            paths = {"one": one, "every": every}
            m = measure_interleaved([
                ("one", ([qorbasic, "convert", bmp, one, "--quality", "75", "--threads", "1"], None)),
                ("every", ([qorbasic, "convert", bmp, every, "--quality", "75"], None))], args.runs,
                before=remover(paths))
            with open(one, "rb") as f1, open(every, "rb") as f2:
                same = f1.read() == f2.read()
            threads.append(ratio_row(label, m, "every", "one", "wall", ["yes" if same else "NO"]))
        if djpeg:
            paths = {"ours": os.path.join(out, "ours.bmp"), "djpeg": os.path.join(out, "theirs.bmp")}
            m = measure_interleaved([
                ("ours", ([qorbasic, "convert", jpg, paths["ours"]], None)),
                ("djpeg", ([djpeg, "-bmp", "-outfile", paths["djpeg"], jpg], None))], args.runs,
                before=remover(paths))
            decode.append(ratio_row(label, m, "ours", "djpeg", "cpu"))
        if vips:
            paths = {"ours": os.path.join(out, "t_ours.bmp"), "vips": os.path.join(out, "t_vips.jpg")}
            m = measure_interleaved([
                ("ours", ([qorbasic, "thumb", jpg, paths["ours"], "--box", "264x220"], None)),
                ("vips", ([vips, jpg, "-s", "264x220", "-o", paths["vips"]], None))], args.runs,
                before=remover(paths))
            thumb.append(ratio_row(label, m, "ours", "vips", "wall"))
    note = "median of %d, interleaved; %s" % (args.runs, load_note())
    table("Photographs, BMP -> JPEG q75, ours --threads 1 / cjpeg -optimize -dct float, CPU (%s)" % note,
          ["photograph", "CPU ratio", "CPU ms", "file size", "peak RSS MiB"], encode)
    table("Photographs, BMP -> JPEG q75, every core / one thread, wall (%s)" % note,
          ["photograph", "wall ratio", "wall ms", "same bytes", "peak RSS MiB"], threads)
    table("Photographs, JPEG -> BMP, ours / djpeg -bmp, CPU (%s)" % note,
          ["photograph", "CPU ratio", "CPU ms", "peak RSS MiB"], decode)
    table("Photographs, thumb --box 264x220 / vipsthumbnail -s 264x220, wall (%s)" % note,
          ["photograph", "wall ratio", "wall ms", "peak RSS MiB"], thumb)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--corpus", help="corpus folder (default: BUILD/process_corpus)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--qorbasic", help="the tool measured (default: BUILD/qorbasic), e.g. an older build's")
    parser.add_argument("--only", choices=["png", "jpeg", "threads", "photos", "section", "zip"])
    args = parser.parse_args()
    qorbasic = args.qorbasic or os.path.join(args.build, "qorbasic")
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
        if args.only in (None, "photos"):
            photos_bench(args, qorbasic, corpus, out)
        if args.only in (None, "section"):
            section_bench(args, qorbasic, corpus, out)
        if args.only in (None, "zip"):
            zip_bench(args, qorbasic, corpus, out)


if __name__ == "__main__":
    main()
