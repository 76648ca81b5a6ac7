"""Several Python threads calling at once: each gets what it would alone,
and the work runs without the GIL."""
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import zanitdi


def point_sets(count):
    sets = []
    for seed in range(count):
        rng = np.random.default_rng(seed)
        base = rng.uniform(0, 10, (3000 + 500 * seed, 3))
        sets.append(np.concatenate([base, base[: 300 + seed] + 0.001]))
    return sets


def test_welds_and_dedups_from_many_threads(bundled):
    sets = point_sets(8)
    alone = [zanitdi.weld_points(p, 0.01, survivors=True) for p in sets]
    path = bundled / "planted_duplicates.igs"
    dedup_alone = zanitdi.dedup(path)["removed_entities"]
    headers_alone = zanitdi.read_header(bundled / "bracket.igs")

    def weld(k):
        return zanitdi.weld_points(sets[k % len(sets)], 0.01, survivors=True)

    with ThreadPoolExecutor(max_workers=8) as pool:
        welds = pool.map(weld, range(32))
        dedups = [pool.submit(zanitdi.dedup, path) for _ in range(8)]
        headers = [pool.submit(zanitdi.read_header, bundled / "bracket.igs") for _ in range(32)]
        for k, (removed, survivors) in enumerate(welds):
            np.testing.assert_array_equal(removed, alone[k % len(sets)][0])
            np.testing.assert_array_equal(survivors, alone[k % len(sets)][1])
        assert all(d.result()["removed_entities"] == dedup_alone for d in dedups)
        assert all(h.result() == headers_alone for h in headers)


def test_the_gil_is_free_while_a_weld_runs():
    rng = np.random.default_rng(5)
    points = rng.uniform(0, 100, (1_000_000, 3))
    done = threading.Event()
    span = []

    def weld():
        time.sleep(0.05)  # lets the loop below begin
        start = time.perf_counter()
        zanitdi.weld_points(points, 0.01)
        span.append(time.perf_counter() - start)
        done.set()

    worker = threading.Thread(target=weld)
    worker.start()
    # The longest this thread waits between two turns: the whole weld if
    # the weld held the GIL.
    longest, last = 0.0, time.perf_counter()
    while not done.is_set():
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    worker.join()
    assert longest < span[0] / 2, (longest, span[0])
