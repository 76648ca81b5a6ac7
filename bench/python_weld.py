#!/usr/bin/python3
"""zanitdi.weld_points beside scipy.spatial.cKDTree.query_pairs.

    PYTHONPATH=build-release/python /usr/bin/python3 bench/python_weld.py [--sizes 1e6 1e7] [--repeat 5]

The points are those of the library's own point benchmark: N points in a
1000-unit cube, a tenth of them near copies of others (within 0.2 of the
Tolerance 0.01 in each axis), in random order. weld_points takes the array
and returns the removed indices; the peer builds a k-d tree of the same
array and lists every pair within the Tolerance as an array (its fastest
output), which is less than a weld: it chooses nothing. Each side runs
once to warm up and then --repeat times in a row; the figures are the
best and the median of each. ratio = peer / weld_points: above 1 the weld
is faster.

A call that gets fresh memory from the system pays for it, on some virtual
machines several times the work itself: the first call of a process, and
a call after another program has taken the memory and let it go. The
warm-up call takes that, and --alternate, which runs the two sides by
turns, shows it.
"""
import argparse
import statistics
import time

import numpy as np

import zanitdi

try:
    from scipy.spatial import cKDTree
except ImportError:  # pragma: no cover
    raise SystemExit("python_weld.py: needs scipy (python3-scipy)")

TOLERANCE = 0.01


def points(n, seed=2024):
    rng = np.random.default_rng(seed)
    originals = n - n // 10
    base = rng.uniform(0.0, 1000.0, (originals, 3))
    copies = base[rng.integers(0, originals, n - originals)]
    copies += rng.uniform(-0.2 * TOLERANCE, 0.2 * TOLERANCE, copies.shape)
    out = np.concatenate([base, copies])
    return out[rng.permutation(n)]


def weld(p):
    return len(zanitdi.weld_points(p, TOLERANCE))


def peer(p):
    return len(cKDTree(p).query_pairs(TOLERANCE, output_type="ndarray"))


def timed(f, p):
    start = time.perf_counter()
    result = f(p)
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", type=float, nargs="+", default=[1e6, 1e7])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--alternate", action="store_true", help="run the two sides by turns")
    args = parser.parse_args()
    print(f"zanitdi {zanitdi.__version__}, numpy {np.__version__}, scipy {__import__('scipy').__version__}")
    print(f"{'points':>10} {'weld best':>10} {'median':>8} {'peer best':>10} {'median':>8} "
          f"{'ratio':>6} {'(median)':>8}  removed / pairs")
    for size in args.sizes:
        n = int(size)
        p = points(n)
        times = {weld: [], peer: []}
        counts = {}
        if args.alternate:
            for f in (weld, peer):
                counts[f] = timed(f, p)[1]  # warm-up
            for _ in range(args.repeat):
                for f in (weld, peer):
                    times[f].append(timed(f, p)[0])
        else:
            for f in (weld, peer):
                counts[f] = timed(f, p)[1]  # warm-up
                times[f] = [timed(f, p)[0] for _ in range(args.repeat)]
        wb, pb = min(times[weld]), min(times[peer])
        wm, pm = statistics.median(times[weld]), statistics.median(times[peer])
        print(f"{n:>10} {wb * 1e3:>8.0f}ms {wm * 1e3:>6.0f}ms {pb * 1e3:>8.0f}ms {pm * 1e3:>6.0f}ms "
              f"{pb / wb:>6.2f} {pm / wm:>8.2f}  {counts[weld]} / {counts[peer]}")


if __name__ == "__main__":
    main()
