"""Heavy work releases the interpreter: two threads run it at the same time. Proved by
overlap, not by timing: with the interpreter held, one call could not begin while another is
inside the library, so the checks below could never pass; repeating the work only gives a
loaded machine more chances to schedule the second thread."""
import collections
import threading
import time

import numpy as np

import qorbasic


def overlaps(spans_a, spans_b):
    return any(a0 < b1 and b0 < a1 for a0, a1 in spans_a for b0, b1 in spans_b)


def test_two_threads_encode_at_the_same_time():
    picture = np.random.default_rng(3).integers(0, 256, (1200, 1600, 3), dtype=np.uint8)
    start = threading.Barrier(2)
    spans = [[], []]

    def work(mine):
        start.wait()
        for _ in range(8):
            begin = time.perf_counter()
            qorbasic.encode_jpeg(picture, threads=1)
            mine.append((begin, time.perf_counter()))

    threads = [threading.Thread(target=work, args=(s,)) for s in spans]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert overlaps(*spans)  # a call of one thread ran while the other's was encoding


def test_python_runs_while_a_member_works():
    # A late-bound member call (a resample of a large bitmap): Python code in another thread
    # makes progress while it works.
    image = qorbasic.create("cImage")
    assert image.Create(3000, 2000, 24)
    done = threading.Event()
    ticks = collections.deque(maxlen=200_000)  # the latest moments the other thread ran

    def count():
        while not done.is_set():
            ticks.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    inside = False
    try:
        for _ in range(10):
            begin = time.perf_counter()
            smaller = image.Resample(1700, 1100)
            end = time.perf_counter()
            assert (smaller.Width, smaller.Height) == (1700, 1100)
            if any(begin < t < end for t in list(ticks)):
                inside = True
                break
    finally:
        done.set()
        counter.join()
    assert inside


def test_pixel_arrays_and_the_thread_that_owns_the_image():
    # Asked for on another thread, the pixels are refused: that thread's handles do not hold them.
    image = qorbasic.create("cImage")
    assert image.Create(64, 48, 24)
    refused = []

    def ask():
        try:
            memoryview(image)
        except BufferError as e:
            refused.append(str(e))

    t = threading.Thread(target=ask)
    t.start()
    t.join()
    assert refused and "another thread" in refused[0]

    # An array taken on a thread that has ended keeps the pixels it was given: the image's
    # handles are gone with the thread, its memory is not, and no later image takes it over.
    arrays = []

    def make():
        made = qorbasic.create("cImage")
        assert made.Create(600, 400, 24)
        a = np.asarray(made)
        a[:] = 7
        arrays.append(a)

    t = threading.Thread(target=make)
    t.start()
    t.join()
    time.sleep(0.2)  # the thread's own end (its handles' teardown) follows the join
    later = qorbasic.create("cImage")
    assert later.Create(600, 400, 24)
    fresh = np.asarray(later)
    fresh[:] = 1
    kept = arrays.pop()
    assert not np.shares_memory(kept, fresh)
    assert kept.min() == 7 and kept.max() == 7
