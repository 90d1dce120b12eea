#!/usr/bin/env python3
"""Folder include graph of the product's code: every arrow from one folder to another, the
circles among folders, and the arrows that run back up the layers listed below.

Usage: scripts/include_layers.py [--edges]
Exit status 1 when folders include each other in a circle or an include runs back up the layers.
"""
import pathlib
import re
import sys

# Lowest first: a folder may include its own layer's folders and any lower layer's folders.
LAYERS = [
    ["platform", "files", "records"],
    ["runrecords", "link"],
    ["instructions", "handlers", "programming"],
    ["sequencer", "remote"],
    ["app"],
    ["tools", "bench", "fuzz", "examples", "tests"],
]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def folder_of(path, root):
    return path.relative_to(root).parts[0]


def edges(root):
    folders = {f for layer in LAYERS for f in layer}
    found = {}
    for path in root.rglob("*"):
        if path.suffix not in (".cpp", ".h") or "build" in path.relative_to(root).parts[:1]:
            continue
        source = folder_of(path, root)
        if source not in folders:
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            target_folder = target.split("/")[0]
            if "/" in target and target_folder in folders and target_folder != source:
                found.setdefault((source, target_folder), []).append(f"{path.relative_to(root)} -> {target}")
    return found


def circles(graph):
    index, low, stack, on_stack, result = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                result.append(sorted(group))

    for node in list(graph):
        if node not in index:
            visit(node)
    return result


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    found = edges(root)
    layer_of = {f: i for i, layer in enumerate(LAYERS) for f in layer}
    graph = {}
    for source, target in found:
        graph.setdefault(source, set()).add(target)
    back_up = [(s, t) for (s, t) in found if layer_of[t] > layer_of[s]]
    loops = circles(graph)
    if "--edges" in sys.argv:
        for (source, target), where in sorted(found.items()):
            print(f"{source} -> {target}: {len(where)} include(s)")
    for source, target in sorted(back_up):
        print(f"arrow back up: {source} -> {target}: " + "; ".join(found[(source, target)][:3]))
    for loop in loops:
        print("circle: " + " <-> ".join(loop))
    print(f"{len(found)} arrows between folders, {len(back_up)} back up, {len(loops)} circles")
    return 1 if back_up or loops else 0


if __name__ == "__main__":
    sys.exit(main())
