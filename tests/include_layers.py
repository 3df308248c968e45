#!/usr/bin/env python3
"""No two directories of the library include each other, directly or round
a longer loop: the layers and the subsystems within the port core build on
one another in one direction only."""
import os
import re
import sys

root = sys.argv[1]
dirs = ["include", "platform/include", "platform/posix", "platform/memory", "platform/profile",
        "platform/profile/include", "platform/", "src/include", "src/", "src/util", "src/object",
        "src/profile", "src/discovery", "src/query"]
headers = {}  # header path relative to root -> its directory
for d in dirs:
    full = os.path.join(root, d)
    if not os.path.isdir(full):
        continue
    for name in os.listdir(full):
        if name.endswith(".h"):
            headers[os.path.normpath(os.path.join(d, name))] = os.path.normpath(d)
by_name = {}
for path in headers:
    by_name.setdefault(os.path.basename(path), []).append(path)

include = re.compile(r'#include "([^"]+)"')
edges = {}
for d in dirs:
    full = os.path.join(root, d)
    if not os.path.isdir(full):
        continue
    here = os.path.normpath(d)
    for name in os.listdir(full):
        if not name.endswith((".h", ".cc")):
            continue
        with open(os.path.join(full, name), encoding="utf-8") as f:
            for target in include.findall(f.read()):
                candidates = [p for p in headers if p.endswith("/" + target) or p == target]
                if not candidates:
                    candidates = by_name.get(os.path.basename(target), [])
                for c in candidates[:1]:
                    there = headers[c]
                    if there != here:
                        edges.setdefault(here, set()).add(there)

# A directory's published include/ belongs to it: an arrow into it from the
# directory itself is no loop.
def owner(d):
    return d[:-len("/include")] if d.endswith("/include") else d

graph = {}
for a, targets in edges.items():
    for b in targets:
        if owner(a) != owner(b):
            graph.setdefault(owner(a), set()).add(owner(b))

state = {}
def visit(node, trail):
    state[node] = "open"
    for nxt in sorted(graph.get(node, ())):
        if state.get(nxt) == "open":
            loop = trail[trail.index(nxt):] + [nxt]
            print("include loop: " + " -> ".join(loop))
            sys.exit(1)
        if nxt not in state:
            visit(nxt, trail + [nxt])
    state[node] = "done"

for node in sorted(graph):
    if node not in state:
        visit(node, [node])
for a in sorted(graph):
    print(a + " -> " + ", ".join(sorted(graph[a])))
