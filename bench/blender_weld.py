"""Blender's "merge by distance" on a file of points, timed inside Blender.

    blender --background --factory-startup -noaudio --python-exit-code 1 \
        --python bench/blender_weld.py -- POINTS.bin TOLERANCE OUT.json

POINTS.bin holds N points as raw little-endian doubles, x y z each (what
PointFirstCallVsBlender in bench/bench_deldup.cpp writes from the points of
its stand-in model). The script makes a mesh of N loose vertices from them
(Blender keeps coordinates as 32-bit floats), builds a BMesh from it, and
runs Blender's weld, bmesh.ops.remove_doubles(verts=all, dist=TOLERANCE),
the operator behind Mesh > Clean Up > Merge by Distance. It writes one JSON
object to OUT.json:

    points        N
    load_ms       reading the file and filling the mesh (not the weld)
    bmesh_ms      bm.from_mesh: building the BMesh the weld works on
    weld_ms       remove_doubles alone
    removed       vertices the weld removed
    peak_rss_MB   the Blender process's peak resident memory (getrusage)
    blender       Blender's version

Blender and Debian's blender package: bash scripts/setup.sh --bench-peers.
"""
import json
import resource
import sys
import time

import bmesh
import bpy
import numpy as np


def main(argv):
    args = argv[argv.index("--") + 1:] if "--" in argv else []
    if len(args) != 3:
        raise SystemExit("usage: blender --background --python blender_weld.py -- POINTS.bin TOLERANCE OUT.json")
    points_path, tolerance, out_path = args[0], float(args[1]), args[2]

    start = time.perf_counter()
    xyz = np.fromfile(points_path, dtype="<f8")
    if xyz.size == 0 or xyz.size % 3:
        raise SystemExit(f"blender_weld.py: {points_path}: {xyz.size} doubles, not a whole number of points")
    n = xyz.size // 3
    mesh = bpy.data.meshes.new("points")
    mesh.vertices.add(n)
    mesh.vertices.foreach_set("co", xyz.astype(np.float32))
    mesh.update()
    del xyz
    load = time.perf_counter() - start

    start = time.perf_counter()
    bm = bmesh.new()
    bm.from_mesh(mesh)
    build = time.perf_counter() - start

    before = len(bm.verts)
    start = time.perf_counter()
    bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=tolerance)
    weld = time.perf_counter() - start
    removed = before - len(bm.verts)

    result = {
        "points": n,
        "load_ms": 1e3 * load,
        "bmesh_ms": 1e3 * build,
        "weld_ms": 1e3 * weld,
        "removed": removed,
        "peak_rss_MB": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 / 1e6,  # KiB on Linux
        "blender": bpy.app.version_string,
    }
    bm.free()
    with open(out_path, "w") as out:
        json.dump(result, out)
        out.write("\n")


main(sys.argv)
