#!/usr/bin/env python3
"""Whole-process benchmark: the `qorbasic` tool against the programs users pick instead, as a user runs them.

Builds nothing itself: configure with -DQOR_BUILD_BENCH=ON and build first. The script writes
a deterministic corpus (bench/process/make_corpus), runs each command several times and
prints ratio tables (ours / peer, below 1 = ours faster) with peak resident memory.

  python3 bench/process_bench.py [--build build] [--runs 7] [--before OLD/qorbasic] [--cores 2]
                                 [--only png|jpeg|threads|photos|section|zip|targets]

The photos rows run on real photographs of the Debian package plasma-workspace-wallpapers
(bench/setup.sh installs it with the peers): `convert` BMP -> JPEG against cjpeg, JPEG -> BMP
against djpeg, `thumb` against vipsthumbnail (libvips-tools), and the encoder on every core
against one thread; the runs of ours and the peer interleave.

The section and zip rows compare `qorbasic section` with awk finding the same value in a
generated 100 MB INI file, and `qorbasic zip` with Info-ZIP's zip (Debian package zip) on 1,000
small files and on a copy of /usr/include; they report wall time, as a user waits for them.

The photos, section and zip groups end in the table of targets: each row the peer's figure, the
figure of the build named by --before (measured in the same rounds, run by run between the peer
and ours) and ours, the target and whether ours meets it. `--only targets` runs just those groups.
"""
import argparse
import math
import os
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


def measure(cmd, output, runs, cpu_clock=True):
    """Median CPU time, wall time, page faults and peak memory of `runs` runs after one warm-up,
    the output file removed before each run, and the size of the output."""
    m = measure_interleaved([("cmd", (cmd, None))], runs, prepare=remover({"cmd": output}), cpu_clock=cpu_clock)["cmd"]
    if not os.path.exists(output):
        sys.exit("no output: %s" % " ".join(cmd))
    m.size = os.path.getsize(output)
    return m


def table(title, header, rows):
    print("\n" + title)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for r in rows:
        print("| " + " | ".join(r) + " |")


def duration(seconds):
    return "%.1f ms" % (seconds * 1000) if seconds < 1 else "%.2f s" % seconds


def figure(m, key):
    """A time of `m` (its `key`, cpu or wall) with its peak memory beside it."""
    return "%s, %.0f MiB" % (duration(getattr(m, key)), m.rss_kib / 1024)


class Targets:
    """The table of targets: each row the peer's figure, the figure of the build before (--before)
    and ours, each of the two as a ratio to the peer with its time and peak memory, the target and
    whether ours meets it. The groups add rows as they measure them."""

    def __init__(self):
        self.rows, self.cores, self.pinned = [], len(os.sched_getaffinity(0)), ""

    def add(self, row, peer, before, after, target, met):
        self.rows.append([row, peer, before, after, target, met])

    @staticmethod
    def cell(m, name, key, base, notes=()):
        """'0.72 (41.2 ms, 30 MiB)': command `name` of the results `m` against `base` (a name in
        `m` too), or why there is no figure: '-' not measured, 'fails' the command failed."""
        if name not in m:
            return "-"
        if m[name] is None:
            return "fails"
        ratio = getattr(m[name], key) / getattr(m[base], key)
        return "%s (%s)" % (fmt(ratio), "; ".join([figure(m[name], key)] + list(notes)))

    def many_cores(self, met):
        """The verdict of a row whose target holds on 15 cores only."""
        return met if self.cores >= 15 else "n/a on %d cores" % self.cores

    def print(self, args):
        if not self.rows:
            return
        table("Targets: ratios ours / peer, median of %d, interleaved run by run (peer, before, after)%s; %s" %
              (args.runs, self.pinned, load_note()), ["row", "peer", "before", "after", "target", "met"], self.rows)
        verdicts = [row[-1] for row in self.rows]
        print("\nmet: %d of %d rows; not met: %d; not applicable here: %d" %
              (verdicts.count("yes"), len(verdicts), verdicts.count("no"),
               sum(1 for v in verdicts if v.startswith("n/a"))))


def yes(ok):
    return "yes" if ok else "no"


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
        m = measure([qorbasic, "convert", src, jpg, "--quality", "75", "--threads", str(n)], jpg, args.runs,
                    cpu_clock=False)
        with open(jpg, "rb") as f:
            data = f.read()
        first_bytes = first_bytes or data
        base = base or m.wall
        rows.append([str(n), "%.0f" % (m.wall * 1000), fmt(m.wall / base, 3), "%.0f" % (m.cpu * 1000),
                     "yes" if data == first_bytes else "NO"])
    table("6000x4000 photo -> JPEG 4:2:0, whole process wall time (median of %d)" % args.runs,
          ["threads", "wall ms", "of one thread", "CPU ms", "same bytes"], rows)


class CommandFailed(Exception):
    pass


class Launch:
    """How every command starts: pinned to `cores` with taskset when asked (the peers too), and,
    for a row of CPU time, counted by perf stat's task-clock where perf works. The task-clock of a
    process is its threads' time on a CPU in nanoseconds; user + system time from rusage is the
    fallback."""

    def __init__(self):
        self.pin, self.perf = [], None

    def set_cores(self, count):
        allowed = sorted(os.sched_getaffinity(0))
        if count > len(allowed):
            sys.exit("--cores %d: only %d cores here" % (count, len(allowed)))
        taskset = shutil.which("taskset")
        if not taskset:
            sys.exit("--cores needs taskset (Debian package util-linux)")
        self.pin = [taskset, "-c", ",".join(str(c) for c in allowed[:count])]
        return self.pin[-1]

    def find_perf(self):
        """Uses perf stat if it counts task-clock here (a container may forbid it)."""
        perf = shutil.which("perf")
        if perf:
            self.perf = perf
            try:
                with tempfile.NamedTemporaryFile("r", suffix=".perf") as f:
                    subprocess.run(self.perf_prefix(f.name) + ["true"], check=True, capture_output=True)
                    if self.task_clock(f) is not None:
                        return "CPU time of one-thread rows: perf stat task-clock"
            except (OSError, subprocess.CalledProcessError):
                pass
        self.perf = None
        return "CPU time of one-thread rows: rusage user + sys (perf stat not available)"

    def perf_prefix(self, path):
        return [self.perf, "stat", "-x", ",", "-e", "task-clock", "-o", path, "--"]

    @staticmethod
    def task_clock(f):
        """Seconds of task-clock in perf stat's CSV output, or None."""
        for line in f.read().splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2].startswith("task-clock"):
                try:
                    return float(fields[0]) / 1000
                except ValueError:
                    return None
        return None


LAUNCH = Launch()


def run_timed(cmd, stdout_path=None, ok_codes=(0,), cpu_clock=False):
    """Runs `cmd` once and returns its wall time, CPU time and peak memory (KiB). The peak is the
    one /usr/bin/time reads of its own child: a process forked from this script would report the
    script's memory until it runs the command. With `cpu_clock` and perf at hand, the CPU time is
    perf's task-clock of the command (and of /usr/bin/time around it, below a millisecond)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    timer = shutil.which("time") or "/usr/bin/time"
    perf = cpu_clock and LAUNCH.perf
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss, tempfile.NamedTemporaryFile("r", suffix=".perf") as pf:
        argv = LAUNCH.pin + (LAUNCH.perf_prefix(pf.name) if perf else []) + [timer, "-q", "-f", "%M", "-o", rss.name]
        start = time.perf_counter()
        proc = subprocess.Popen(argv + cmd, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        peak = rss.read().split()
        clock = Launch.task_clock(pf) if perf else None
    if stdout_path:
        out.close()
    if os.waitstatus_to_exitcode(status) not in ok_codes:
        raise CommandFailed("failed: %s\n%s" % (" ".join(cmd), err))
    cpu = clock if clock is not None else usage.ru_utime + usage.ru_stime
    return Measure(cpu, wall, usage.ru_minflt + usage.ru_majflt, int(peak[-1]) if peak else 0, 0)


def measure_interleaved(commands, runs, prepare=None, finish=None, cpu_clock=False, optional=()):
    """Medians of `runs` runs of each command, run in turn (after one warm-up round) so that a
    change of the machine's load falls on all; `prepare(name)` runs ahead of each run and
    `finish(name)` after it. A command named in `optional` that fails is left out of the later
    rounds and its result is None; any other failure ends the bench."""
    samples = {name: [] for name, _ in commands}
    failed = set()
    for round_ in range(runs + 1):
        for name, (cmd, stdout_path, *ok_codes) in commands:
            if name in failed:
                continue
            if prepare:
                prepare(name)
            try:
                m = run_timed(cmd, stdout_path, *ok_codes, cpu_clock=cpu_clock)
            except CommandFailed as e:
                if name not in optional:
                    sys.exit(str(e))
                print("(%s %s)" % (name, e))
                failed.add(name)
                continue
            if finish:
                finish(name)
            if round_:
                samples[name].append(m)
    result = {}
    for name, ms in samples.items():
        if name in failed:
            result[name] = None
            continue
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


def section_bench(args, qorbasic, corpus, out, targets):
    awk = find_peer("awk", "section")
    if not awk:
        return
    ini = os.path.join(corpus, "big.ini")
    make_ini(ini)
    rows = []
    for label, name in [("last of 2,000", "Seccion1999"), ("first", "Seccion0000")]:
        paths = {name_: os.path.join(out, name_ + ".txt") for name_ in ("awk", "before", "ours")}
        program = '$0=="[%s]"{f=1;next} /^\\[/{f=0} f && $1=="target"{print $3; exit}' % name
        m = side_by_side(args, qorbasic, ("awk", ([awk, program, ini], paths["awk"])),
                         lambda build, exe: ([exe, "section", ini, name, "--key", "target", "--max-bytes", "200000000"],
                                             paths[build]))
        same = {build: same_file(paths[build], paths["awk"]) for build in ("before", "ours") if m.get(build)}
        rows.append([label, fmt(m["ours"].wall / m["awk"].wall), "%.3f / %.3f" % (m["ours"].wall, m["awk"].wall),
                     "%.0f / %.0f" % (m["ours"].rss_kib / 1024, m["awk"].rss_kib / 1024), "yes" if same["ours"] else "NO"])
        value = lambda build: [] if same.get(build, True) else ["WRONG VALUE"]
        if name == "Seccion0000":
            # The first section's target is the time itself.
            target, met = "≤ 0.05 s", m["ours"].wall <= 0.05
        else:
            target, met = "≤ 1.0, RSS ≤ 64 MiB", m["ours"].wall <= m["awk"].wall and m["ours"].rss_kib <= 64 * 1024
        targets.add("section --key target of a 100 MB INI, wall: " + label, "awk: " + figure(m["awk"], "wall"),
                    Targets.cell(m, "before", "wall", "awk", value("before")),
                    Targets.cell(m, "ours", "wall", "awk", value("ours")), target, yes(met and same["ours"]))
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


class ArchiveShelf:
    """Keeps each build's archive of `folder` apart: qorbasic writes FOLDER.zip, so after each run the
    archive moves to FOLDER.<build>.zip, and back into place before the build's next update."""

    def __init__(self, folder, peer_zip):
        self.archive, self.peer_zip = folder + ".zip", peer_zip
        self.kept = {"before": folder + ".before.zip", "ours": folder + ".ours.zip"}

    def path(self, name):
        return self.peer_zip if name == "zip" else self.kept[name]

    def remove(self, name):
        """Ahead of a fresh archive: none of the build's (or the peer's) is left."""
        for path in ([self.path(name)] + ([] if name == "zip" else [self.archive])):
            if os.path.exists(path):
                os.remove(path)

    def put_back(self, name):
        if name != "zip":
            os.rename(self.kept[name], self.archive)

    def keep(self, name):
        if name != "zip":
            os.rename(self.archive, self.kept[name])

    def clear(self):
        for path in [self.archive] + list(self.kept.values()):
            if os.path.exists(path):
                os.remove(path)


ZIP_TARGETS = {"small": ("zip D --fresh, 1,000 small files, wall", "≤ 0.8", 0.8),
               "recursive": ("zip D --fresh --recursive, copy of /usr/include, wall", "≤ 0.35, size ≤ 1.01×, 15 cores", 0.35),
               "update": ("zip D --recursive over its archive, nothing changed, wall", "≤ 1.5", 1.5)}


def zip_target(targets, kind, m, peer_text, size=None):
    label, target, limit = ZIP_TARGETS[kind]
    notes = lambda name: ["size %.3f×" % (size[name] / size["zip"])] if size and name in size else []
    met = m["ours"].wall / m["zip"].wall <= limit
    if kind == "recursive":
        # On fewer cores only the size holds.
        met = targets.many_cores(yes(met and size["ours"] <= 1.01 * size["zip"]))
        if not met.startswith(("yes", "no")):
            met += "; size " + yes(size["ours"] <= 1.01 * size["zip"])
    else:
        met = yes(met)
    targets.add(label, peer_text + figure(m["zip"], "wall"), Targets.cell(m, "before", "wall", "zip", notes("before")),
                Targets.cell(m, "ours", "wall", "zip", notes("ours")), target, met)


def zip_bench(args, qorbasic, corpus, out, targets):
    zip_peer = find_peer("zip", "zip (Debian package zip)")
    if not zip_peer:
        return
    small, include = os.path.join(corpus, "small1000"), os.path.join(corpus, "include")
    make_small_files(small)
    copy_include(include)
    rows = []
    for label, folder, recursive in [("1,000 small files, --fresh", small, False),
                                     ("copy of /usr/include, --fresh --recursive", include, True)]:
        shelf = ArchiveShelf(folder, os.path.join(out, "peer.zip"))
        # zip works in the folder, as ours does, so both store the same relative names.
        peer = ("zip", (["sh", "-c", "cd '%s' && exec '%s' -r -q '%s' ." % (folder, zip_peer, shelf.peer_zip)], None))
        m = side_by_side(args, qorbasic, peer,
                         lambda name, exe: ([exe, "zip", folder, "--fresh"] + (["--recursive"] if recursive else []), None),
                         prepare=shelf.remove, finish=shelf.keep)
        size = {name: os.path.getsize(shelf.path(name)) for name in m if m[name]}
        rows.append([label, fmt(m["ours"].wall / m["zip"].wall), "%.3f / %.3f" % (m["ours"].wall, m["zip"].wall),
                     "%.2f / %.2f" % (m["ours"].cpu, m["zip"].cpu), fmt(size["ours"] / size["zip"], 3),
                     "%.0f / %.0f" % (m["ours"].rss_kib / 1024, m["zip"].rss_kib / 1024)])
        zip_target(targets, "recursive" if recursive else "small", m, "zip -r -q: ", size)
        if recursive:
            # The update of an archive whose files did not change: every archive exists now, each
            # build updates its own.
            update = [(name, ([exe, "zip", folder, "--recursive"], None))
                      for name, exe in builds(args, qorbasic) if m[name]]
            # zip -u exits with 12, "nothing to do", when nothing changed.
            update.insert(0, ("zip", (["sh", "-c", "cd '%s' && exec '%s' -r -u -q '%s' ." %
                                       (folder, zip_peer, shelf.peer_zip)], None, (0, 12))))
            fresh = m
            m = measure_interleaved(update, args.runs, prepare=shelf.put_back, finish=shelf.keep, optional=("before",))
            if "before" in fresh and not fresh["before"]:
                m["before"] = None  # no archive of its own to update
            rows.append(["copy of /usr/include, update, nothing changed", fmt(m["ours"].wall / m["zip"].wall),
                         "%.3f / %.3f" % (m["ours"].wall, m["zip"].wall), "%.2f / %.2f" % (m["ours"].cpu, m["zip"].cpu),
                         "-", "%.0f / %.0f" % (m["ours"].rss_kib / 1024, m["zip"].rss_kib / 1024)])
            zip_target(targets, "update", m, "zip -r -u -q: ")
        shelf.clear()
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


def builds(args, qorbasic):
    """The builds measured side by side: the one before (--before) when named, then ours."""
    return ([("before", args.before)] if args.before else []) + [("ours", qorbasic)]


def sizes(paths, m):
    """The size of every output whose command ran."""
    return {name: os.path.getsize(path) for name, path in paths.items() if m.get(name)}


def same_file(a, b):
    with open(a, "rb") as f1, open(b, "rb") as f2:
        return f1.read() == f2.read()


def side_by_side(args, qorbasic, peer, build_command, **options):
    """Measures the peer's command, `peer` = (name, (argv, stdout)), and each build's, `build_command(name,
    exe)`, interleaved; a failure of the build before leaves its figures out."""
    commands = [peer] + [(name, build_command(name, exe)) for name, exe in builds(args, qorbasic)]
    return measure_interleaved(commands, args.runs, optional=("before",), **options)


def photo_encode(args, qorbasic, label, bmp, out, cjpeg):
    """BMP -> JPEG on one thread against cjpeg, CPU time: the group's row and the target's."""
    paths = {name: os.path.join(out, name + ".jpg") for name in ("cjpeg", "before", "ours")}
    peer = ("cjpeg", ([cjpeg, "-quality", "75", "-optimize", "-dct", "float", "-outfile", paths["cjpeg"], bmp], None))
    m = side_by_side(args, qorbasic, peer,
                     lambda name, exe: ([exe, "convert", bmp, paths[name], "--quality", "75", "--threads", "1"], None),
                     prepare=remover(paths), cpu_clock=True)
    size = sizes(paths, m)
    notes = {name: ["file %.3f×" % (size[name] / size["cjpeg"])] for name in size}
    if m.get("before"):
        notes["ours"].append("bytes as before's" if same_file(paths["ours"], paths["before"])
                             else "bytes differ from before's")
    met = m["ours"].cpu / m["cjpeg"].cpu <= 0.6 and size["ours"] <= size["cjpeg"]
    return (ratio_row(label, m, "ours", "cjpeg", "cpu", [fmt(size["ours"] / size["cjpeg"], 3)]),
            ["BMP -> JPEG q75 --threads 1, CPU: " + label, "cjpeg: " + figure(m["cjpeg"], "cpu"),
             Targets.cell(m, "before", "cpu", "cjpeg", notes.get("before", ())),
             Targets.cell(m, "ours", "cpu", "cjpeg", notes["ours"]), "≤ 0.6, file ≤ 1.0×", yes(met)])


def photo_decode(args, qorbasic, label, jpg, out, djpeg):
    """JPEG -> BMP against djpeg, CPU time: the group's row and the target's."""
    paths = {name: os.path.join(out, name + ".bmp") for name in ("djpeg", "before", "ours")}
    m = side_by_side(args, qorbasic, ("djpeg", ([djpeg, "-bmp", "-outfile", paths["djpeg"], jpg], None)),
                     lambda name, exe: ([exe, "convert", jpg, paths[name]], None), prepare=remover(paths),
                     cpu_clock=True)
    met = m["ours"].cpu / m["djpeg"].cpu <= 0.8 and m["ours"].rss_kib <= m["djpeg"].rss_kib + 8 * 1024
    return (ratio_row(label, m, "ours", "djpeg", "cpu"),
            ["JPEG -> BMP, CPU: " + label, "djpeg -bmp: " + figure(m["djpeg"], "cpu"),
             Targets.cell(m, "before", "cpu", "djpeg"), Targets.cell(m, "ours", "cpu", "djpeg"),
             "≤ 0.8, RSS ≤ djpeg's + 8 MiB", yes(met)])


def photo_thumb(args, qorbasic, label, jpg, out, vips):
    """A 264x220 thumbnail against vipsthumbnail, wall time: the group's row and the target's."""
    paths = {"vips": os.path.join(out, "t_vips.jpg"), "before": os.path.join(out, "t_before.bmp"),
             "ours": os.path.join(out, "t_ours.bmp")}
    m = side_by_side(args, qorbasic, ("vips", ([vips, jpg, "-s", "264x220", "-o", paths["vips"]], None)),
                     lambda name, exe: ([exe, "thumb", jpg, paths[name], "--box", "264x220"], None),
                     prepare=remover(paths))
    met = m["ours"].wall / m["vips"].wall <= 0.5 and m["ours"].rss_kib <= m["vips"].rss_kib
    return (ratio_row(label, m, "ours", "vips", "wall"),
            ["thumb --box 264x220, wall: " + label, "vipsthumbnail -s 264x220: " + figure(m["vips"], "wall"),
             Targets.cell(m, "before", "wall", "vips"), Targets.cell(m, "ours", "wall", "vips"),
             "≤ 0.5, RSS ≤ vips's", yes(met)])


def photo_threads(args, qorbasic, bmp, out):
    """BMP -> JPEG on every core and on one thread, wall time, of each build, and whether each
    build writes the same bytes both ways."""
    paths, commands = {}, []
    for name, exe in builds(args, qorbasic):
        for threads in ("one", "every"):
            key = name + " " + threads
            paths[key] = os.path.join(out, "%s_%s.jpg" % (name, threads))
            commands.append((key, ([exe, "convert", bmp, paths[key], "--quality", "75"] +
                                   (["--threads", "1"] if threads == "one" else []), None)))
    m = measure_interleaved(commands, args.runs, prepare=remover(paths), optional=("before one", "before every"))
    same = {name: same_file(paths[name + " one"], paths[name + " every"])
            for name, _ in builds(args, qorbasic) if m[name + " one"] and m[name + " every"]}
    return m, same


def threads_cell(m, name, same):
    """'0.21 (every core 150 ms, 70 MiB; one thread 700 ms, 40 MiB; same bytes)' of one build."""
    every, one = name + " every", name + " one"
    if every not in m:
        return "-"
    if m[every] is None or m[one] is None:
        return "fails"
    ratio = m[every].wall / m[one].wall
    return "%s = 1/%.1f (every core %s; one thread %s; %s)" % (
        fmt(ratio, 3), 1 / ratio, figure(m[every], "wall"), figure(m[one], "wall"),
        "same bytes" if same[name] else "BYTES DIFFER")


def threads_target(label):
    """The limit of every core / one thread at the picture's size. None is set at 5120x2880: the
    row holds it to the smaller picture's."""
    if "6000x4000" in label:
        return 1 / 6, "≤ 1/6"
    if "2560x1600" in label:
        return 0.25, "≤ 1/4"
    return 0.25, "≤ 1/4 (none set at this size: 2560x1600's)"


def photo_threads_rows(args, qorbasic, label, bmp, out, targets):
    """Every core against one thread at the picture's size, wall time: the group's row and the target's."""
    m, same = photo_threads(args, qorbasic, bmp, out)
    ratio = m["ours every"].wall / m["ours one"].wall
    limit, target = threads_target(label)
    return ([label, fmt(ratio), "%.0f / %.0f" % (m["ours every"].wall * 1000, m["ours one"].wall * 1000),
             "yes" if same["ours"] else "NO",
             "%.0f / %.0f" % (m["ours every"].rss_kib / 1024, m["ours one"].rss_kib / 1024)],
            ["BMP -> JPEG q75, every core / --threads 1, wall: " + label, "itself, --threads 1",
             threads_cell(m, "before", same), threads_cell(m, "ours", same), target + ", same bytes, 15 cores",
             targets.many_cores(yes(ratio <= limit and same["ours"]))])


def photos_bench(args, qorbasic, corpus, out, targets):
    photos = photo_corpus(corpus)
    cjpeg, djpeg, vips = shutil.which("cjpeg"), shutil.which("djpeg"), find_peer("vipsthumbnail", "thumbnails")
    rows = {"encode": [], "threads": [], "decode": [], "thumb": []}
    for label, jpg, bmp in photos:
        for kind, peer, run in [("encode", cjpeg, lambda: photo_encode(args, qorbasic, label, bmp, out, cjpeg)),
                                ("decode", djpeg, lambda: photo_decode(args, qorbasic, label, jpg, out, djpeg)),
                                ("thumb", vips, lambda: photo_thumb(args, qorbasic, label, jpg, out, vips))]:
            if peer:
                rows[kind].append(run())
    # The threads rows run on the photographs and on the generated 6000x4000 photo.
    threads_inputs = [(label, bmp) for label, _, bmp in photos]
    threads_inputs.append(("generated 6000x4000", os.path.join(corpus, "photo_6000.bmp")))
    for label, bmp in threads_inputs if cjpeg else []:
        rows["threads"].append(photo_threads_rows(args, qorbasic, label, bmp, out, targets))
    for kind in ("encode", "threads", "decode", "thumb"):
        for _, target_row in rows[kind]:
            targets.add(*target_row)
    note = "median of %d, interleaved; %s" % (args.runs, load_note())
    group = lambda kind: [row for row, _ in rows[kind]]
    table("Photographs, BMP -> JPEG q75, ours --threads 1 / cjpeg -optimize -dct float, CPU (%s)" % note,
          ["photograph", "CPU ratio", "CPU ms", "file size", "peak RSS MiB"], group("encode"))
    table("Photographs, BMP -> JPEG q75, every core / one thread, wall (%s)" % note,
          ["photograph", "wall ratio", "wall ms", "same bytes", "peak RSS MiB"], group("threads"))
    table("Photographs, JPEG -> BMP, ours / djpeg -bmp, CPU (%s)" % note,
          ["photograph", "CPU ratio", "CPU ms", "peak RSS MiB"], group("decode"))
    table("Photographs, thumb --box 264x220 / vipsthumbnail -s 264x220, wall (%s)" % note,
          ["photograph", "wall ratio", "wall ms", "peak RSS MiB"], group("thumb"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--corpus", help="corpus folder (default: BUILD/process_corpus)")
    parser.add_argument("--runs", type=int, default=7, help="measured runs of each command (default 7)")
    parser.add_argument("--qorbasic", help="the tool measured (default: BUILD/qorbasic)")
    parser.add_argument("--before", help="an older build's qorbasic, measured beside ours in the rows of targets")
    parser.add_argument("--cores", type=int, help="pin every command, the peers' too, to this many cores (taskset)")
    parser.add_argument("--only", choices=["png", "jpeg", "threads", "photos", "section", "zip", "targets"],
                        help="one group; targets: the groups of the table of targets (photos, section, zip)")
    args = parser.parse_args()
    qorbasic = args.qorbasic or os.path.join(args.build, "qorbasic")
    make_corpus = os.path.join(args.build, "bench", "process", "make_corpus")
    for exe in [qorbasic, make_corpus] + ([args.before] if args.before else []):
        if not os.path.exists(exe):
            sys.exit("%s not found: configure with -DQOR_BUILD_BENCH=ON and build" % exe)
    qorbasic = os.path.abspath(qorbasic)
    args.before = args.before and os.path.abspath(args.before)
    corpus = args.corpus or os.path.join(args.build, "process_corpus")
    subprocess.run([make_corpus, corpus], check=True)
    targets = Targets()
    print("qorbasic %s%s; %s" % (qorbasic, "; before: " + args.before if args.before else "", LAUNCH.find_perf()))
    if args.cores:
        targets.cores = args.cores
        targets.pinned = ", every command on cores " + LAUNCH.set_cores(args.cores)
        print(targets.pinned[2:])
    print("start: " + load_note())
    groups = {"png": png_bench, "jpeg": jpeg_bench, "threads": threads_bench}
    with tempfile.TemporaryDirectory(prefix="qor_process_bench_") as out:
        for name, run in groups.items():
            if args.only in (None, name):
                run(args, qorbasic, corpus, out)
        for name, run in {"photos": photos_bench, "section": section_bench, "zip": zip_bench}.items():
            if args.only in (None, name, "targets"):
                run(args, qorbasic, corpus, out, targets)
    targets.print(args)
    print("end: " + load_note())


if __name__ == "__main__":
    main()
