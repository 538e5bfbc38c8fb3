"""Heavy work releases the interpreter: two threads run it at the same time. Proved by
overlap, not by timing: with the interpreter held, one call could not begin while the other
is inside the library."""
import threading
import time

import numpy as np

import qorbasic


def test_two_threads_encode_at_the_same_time():
    picture = np.random.default_rng(3).integers(0, 256, (1200, 1600, 3), dtype=np.uint8)
    start = threading.Barrier(2)
    spans = []

    def work():
        start.wait()
        begin = time.perf_counter()
        qorbasic.encode_jpeg(picture, threads=1)
        spans.append((begin, time.perf_counter()))

    threads = [threading.Thread(target=work) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    (a0, a1), (b0, b1) = sorted(spans)
    assert b0 < a1  # the second call began while the first was still encoding


def test_python_runs_while_a_member_works():
    # A late-bound member call (a resample of a large bitmap): Python code in another thread
    # makes progress while it works.
    image = qorbasic.create("cImage")
    assert image.Create(3000, 2000, 24)
    inside = threading.Event()
    done = threading.Event()
    ticks = []

    def count():
        inside.wait()
        while not done.is_set():
            ticks.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    inside.set()
    begin = time.perf_counter()
    smaller = image.Resample(1700, 1100)
    end = time.perf_counter()
    done.set()
    counter.join()
    assert (smaller.Width, smaller.Height) == (1700, 1100)
    assert any(begin < t < end for t in ticks)
