"""Writes a tree of random files and its manifest, one "size md5 path" line per file.

Usage: gen_tree.py ROOT MANIFEST COUNT MIN_BYTES MAX_BYTES
Sizes and names are the same on every run (fixed seed); the contents are random.
"""
import hashlib
import os
import random
import sys

root, manifest = sys.argv[1], sys.argv[2]
count, lo, hi = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(20261219)
lines = []
for i in range(count):
    rel = "d%02d/f%05d.bin" % (i % 50, i)
    size = rng.randint(lo, hi)
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    h = hashlib.md5()
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = os.urandom(min(left, 1 << 22))
            h.update(chunk)
            f.write(chunk)
            left -= len(chunk)
    lines.append("%d %s %s\n" % (size, h.hexdigest(), rel))
os.makedirs(os.path.dirname(os.path.abspath(manifest)), exist_ok=True)
with open(manifest + ".tmp", "w") as f:
    f.writelines(lines)
os.replace(manifest + ".tmp", manifest)
