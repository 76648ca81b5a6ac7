"""The point rule of weld_points, written out plainly.

Two points are partners when they are on the same level and their distance,
computed as the point pass computes it, is a number not greater than the
tolerance. In index order, a point that is not protected is removed when it
has a protected partner or an earlier partner that stays. A removed point's
survivor is its nearest partner that stays; of equally near ones the lowest
index.
"""
import numpy as np


def distances(points):
    """All distances, summed in the order of the point pass's distd."""
    p = np.asarray(points, dtype=np.float64)
    d = p[:, None, :] - p[None, :, :]
    with np.errstate(invalid="ignore", over="ignore"):
        return np.sqrt((d[..., 0] * d[..., 0] + d[..., 1] * d[..., 1]) + d[..., 2] * d[..., 2])


def pairs_all(points, tolerance, levels=None):
    """Every pair (i, j), i < j, of partners, by comparing all pairs."""
    dist = distances(points)
    with np.errstate(invalid="ignore"):
        within = dist <= tolerance
    if levels is not None:
        lv = np.asarray(levels)
        within &= lv[:, None] == lv[None, :]
    i, j = np.nonzero(np.triu(within, 1))
    return list(zip(i.tolist(), j.tolist())), dist


def weld_from_pairs(n, pairs, protected=None, dist=None):
    """The rule applied to a list of partner pairs; dist(i, j) gives the
    distance for the survivors (None: no survivors)."""
    prot = np.zeros(n, dtype=bool) if protected is None else np.asarray(protected, dtype=bool)
    partners = [[] for _ in range(n)]
    for i, j in pairs:
        partners[i].append(j)
        partners[j].append(i)
    stays = np.ones(n, dtype=bool)
    for k in range(n):
        if prot[k] or not partners[k]:
            continue
        if any(prot[p] or (p < k and stays[p]) for p in partners[k]):
            stays[k] = False
    removed = np.flatnonzero(~stays)
    if dist is None:
        return removed, None
    survivors = []
    for r in removed.tolist():
        kept = [p for p in partners[r] if stays[p]]
        survivors.append(min(kept, key=lambda p: (dist(r, p), p)) if kept else -1)
    return removed, np.array(survivors, dtype=np.int64)


def weld_all_pairs(points, tolerance, protected=None, levels=None):
    """(removed, survivors) by comparing every pair."""
    pairs, dist = pairs_all(points, tolerance, levels)
    return weld_from_pairs(len(points), pairs, protected, lambda i, j: dist[i, j])
