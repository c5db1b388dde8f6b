#!/usr/bin/env python3
"""Finds include cycles among the project's own files.

A component is a header with its source (Wnd.h and Wnd.cpp); component A uses component B
when a file of A includes B's header by `#include "..."`. Components must form layers: no
component may use itself through others. Prints every cycle found and exits 1; exits 0
when there is none.

    scripts/include-cycles.py [ROOT]     ROOT defaults to the checkout this script is in
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
SKIPPED_FOLDERS = {".git", "build", "corpus-work"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def project_files(root):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def component_of(path):
    return os.path.splitext(path)[0]


def resolver(files):
    """Resolves an include to a project file: beside the includer first, then by the path's
    tail anywhere in the tree (the targets' include folders); None for outside headers."""
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)
    known = set(files)

    def resolve(includer, name):
        beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
        if beside in known:
            return beside
        matches = [p for p in by_name.get(os.path.basename(name), [])
                   if p == name or p.endswith("/" + name)]
        return matches[0] if len(matches) == 1 else None

    return resolve


def component_graph(root):
    files = list(project_files(root))
    resolve = resolver(files)
    graph = {}
    for path in files:
        here = component_of(path)
        uses = graph.setdefault(here, {})
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for name in INCLUDE.findall(source.read()):
                target = resolve(path, name)
                if target is not None and component_of(target) != here:
                    uses.setdefault(component_of(target), (path, name))
    return graph


def strongly_connected(graph):
    """Tarjan's algorithm, iterative: the components that reach each other."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph.get(successor, {})))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def cycle_through(graph, group):
    """One cycle inside `group`, as the includes that make it."""
    members = set(group)
    start = group[0]
    parents = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for successor in sorted(graph.get(node, {})):
            if successor not in members:
                continue
            if successor == start:
                path = [node]
                while parents[path[-1]] is not None:
                    path.append(parents[path[-1]])
                path.reverse()
                return [graph[a][b] for a, b in zip(path, path[1:] + [start])]
            if successor not in parents:
                parents[successor] = node
                queue.append(successor)
    return []


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    graph = component_graph(root)
    groups = strongly_connected(graph)
    for group in groups:
        print("include cycle among: " + ", ".join(group))
        for includer, name in cycle_through(graph, group):
            print(f'  {includer} includes "{name}"')
    if groups:
        return 1
    print(f"no include cycle among {len(graph)} components")
    return 0


if __name__ == "__main__":
    sys.exit(main())
