#!/usr/bin/env python3
"""The source folders as layers, and the includes between them.

    scripts/layering.py                    # the folders, their layers and every include edge
    scripts/layering.py --targets BUILD    # also the library graph of a configured build
    scripts/layering.py --check            # only the faults: exit 1 on a cycle or an edge upwards

Each folder of src/ has a layer (LAYERS below, bottom first); a folder not listed
takes its parent's. A file may include from a lower layer only: an include into
its own layer from another folder, or into a higher one, is an edge upwards, and
a cycle between folders always contains one.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SRC = os.path.join(ROOT, "src")

# Bottom first; the folders of one entry share a layer and do not include each other.
LAYERS = [
    ("core", ["services/core"]),
    ("platform", ["services"]),
    ("platform backends", [
        "services/x11", "services/dbus", "services/wayland", "services/windows", "services/macos"]),
    ("colours and designs", ["ui/design"]),
    ("text drawing", ["ui/text"]),
    ("widgets", ["ui/widgets"]),
    ("the worker's writes", ["ui"]),
    ("window layer", ["ui/layer"]),
    ("display rules", ["display/rules"]),
    ("program state", ["state"]),
    ("settings window", ["settings"]),
    ("command line", ["cli"]),
    ("display window", ["display"]),
    ("remote control", ["remote"]),
    ("start-up", ["shell"]),
    ("main", ["."]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(folder):
    levels = {f: i for i, (_, folders) in enumerate(LAYERS) for f in folders}
    probe = folder
    while probe not in levels:
        if probe in ("", "."):
            return None
        probe = os.path.dirname(probe) or "."
    return levels[probe]


def include_edges():
    """{(from folder, to folder): [(file, included)]} between different folders."""
    edges = collections.defaultdict(list)
    for directory, _, files in os.walk(SRC):
        folder = os.path.relpath(directory, SRC)
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".mm")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(SRC, included)):
                    continue  # generated (version.h, .moc) or the system's
                target = os.path.dirname(included) or "."
                if target != folder:
                    edges[(folder, target)].append((os.path.join(folder, name), included))
    return edges


def cycles(edges):
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


def faults(edges):
    out = []
    for (a, b), uses in sorted(edges.items()):
        la, lb = layer_of(a), layer_of(b)
        for folder, level in ((a, la), (b, lb)):
            if level is None:
                out.append(f"{folder}: no layer (add it to LAYERS in scripts/layering.py)")
        if la is not None and lb is not None and lb >= la:
            for file, included in uses:
                out.append(f"edge upwards: {file} includes {included} "
                           f"({LAYERS[la][0]} -> {LAYERS[lb][0]})")
    for cycle in cycles(edges):
        out.append("cycle: " + " -> ".join(cycle))
    return sorted(set(out))


def print_layers(edges):
    by_folder = collections.defaultdict(set)
    for a, b in edges:
        by_folder[a].add(b)
    print("Folders of src/, top layer first, and the folders each includes from:")
    for level in reversed(range(len(LAYERS))):
        name, folders = LAYERS[level]
        print(f"  {level:2d} {name}")
        for folder in folders:
            below = sorted(by_folder.get(folder, ()), key=lambda f: (-(layer_of(f) or 0), f))
            print(f"       {folder + '/':18s} -> {', '.join(below) if below else '(nothing)'}")


def print_targets(build):
    """The program's libraries and what each links, from CMake's own graph."""
    dot = os.path.join(os.path.abspath(build), "layering", "targets.dot")
    os.makedirs(os.path.dirname(dot), exist_ok=True)
    subprocess.run(["cmake", f"--graphviz={dot}", "."], cwd=build, check=True,
                   stdout=subprocess.DEVNULL)
    names, links = {}, collections.defaultdict(list)
    with open(dot, encoding="utf-8") as f:
        for line in f:
            node = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
            if node:
                names[node.group(1)] = node.group(2).replace("\\n", "")
            edge = re.match(r'\s*"(node\d+)" -> "(node\d+)"(.*)', line)
            if edge:
                links[edge.group(1)].append((edge.group(2), "PRIVATE" if "dotted" in edge.group(3)
                                             else "PUBLIC"))
    print("\nLibraries (fc_*) and the program, with the fc_* libraries each links:")
    ours = {n: label for n, label in names.items()
            if label.startswith("fc_") or label == "fullscreen-countdown"}
    for node, label in sorted(ours.items(), key=lambda item: item[1]):
        linked = sorted(f"{names[t]}{' (private)' if how == 'PRIVATE' else ''}"
                        for t, how in links[node] if t in ours)
        print(f"  {label:22s} -> {', '.join(linked) if linked else '(Qt and the system only)'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true", help="print only the faults")
    parser.add_argument("--targets", metavar="BUILD", help="a configured build folder")
    args = parser.parse_args()

    edges = include_edges()
    found = faults(edges)
    if not args.check:
        print_layers(edges)
        if args.targets:
            print_targets(args.targets)
        print()
    for fault in found:
        print(fault)
    if not found:
        print(f"{len(edges)} include edges between folders: no cycle, no edge upwards")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
