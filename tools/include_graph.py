#!/usr/bin/env python3
"""The include graph of a folder: its files, their "#include "..."" edges, any
circle, the rooms that go against a given flow, and the trip from one file to
another.

A header and the source of the same name (cli/job/unit_job.h and .cpp) are one
module: that is where a circle shows (a.cpp includes b.h while b.cpp includes
a.h is a circle, though no header includes the other). Includes are resolved
next to the including file first, then from the root; what resolves to no file
of the scanned folders (system and generated headers) is no edge.

  include_graph.py [--root DIR] FOLDER... [--flow ROOM,ROOM,...]
                   [--trip FROM TO] [--renames FILE] [--summary]

--flow names the rooms (the first folder below FOLDER) in the order in which
includes may flow: a room includes only rooms named before it (or itself).
--trip prints the shortest way of includes from FROM to TO (a module leads to
what its header and its source include), every module on any way between
them, and the modules that more than one of those leads back to.
--renames reads "git diff -M --name-status" output and names every file by
its new name, so that an older tree can be measured by the rooms of a newer.

Exits 1 when there is a circle or an include against the flow, 2 on bad use.
"""
import argparse
import collections
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc")
SKIPPED_FOLDERS = {".git", "__pycache__"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def list_files(root, folders):
    files = []
    for folder in folders:
        top = os.path.join(root, folder)
        if os.path.isfile(top):
            files.append(os.path.normpath(folder))
            continue
        for here, dirs, names in os.walk(top):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("build"))
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    files.append(os.path.relpath(os.path.join(here, name), root))
    return sorted(set(files))


def read_includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        return [m.group(1) for m in map(INCLUDE.match, text) if m]


def resolve(include, including, known):
    beside = os.path.normpath(os.path.join(os.path.dirname(including), include))
    if beside in known:
        return beside
    rooted = os.path.normpath(include)
    return rooted if rooted in known else None


def read_renames(path):
    renames = {}
    with open(path, encoding="utf-8") as text:
        for line in text:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 3 and fields[0].startswith("R"):
                renames[fields[1]] = fields[2]
    return renames


def module_of(path):
    return os.path.splitext(path)[0]


class Graph:
    def __init__(self, root, folders, renames):
        files = list_files(root, folders)
        known = set(files)
        self.edges = []  # (file, file), by the files' names after renames
        for path in files:
            for include in read_includes(root, path):
                target = resolve(include, path, known)
                if target is not None:
                    self.edges.append((renames.get(path, path), renames.get(target, target)))
        self.files = sorted(renames.get(f, f) for f in files)
        self.modules = collections.defaultdict(set)  # module -> the modules it includes
        self.members = collections.defaultdict(list)
        for path in self.files:
            self.members[module_of(path)].append(path)
            self.modules[module_of(path)]
        for source, target in self.edges:
            a, b = module_of(source), module_of(target)
            if a != b:
                self.modules[a].add(b)

    def circles(self):
        """Strongly connected groups of more than one module (Tarjan)."""
        index, low, stack, on_stack, found = {}, {}, [], set(), []
        counter = [0]

        def visit(start):
            work = [(start, iter(sorted(self.modules[start])))]
            index[start] = low[start] = counter[0]
            counter[0] += 1
            stack.append(start)
            on_stack.add(start)
            while work:
                node, children = work[-1]
                advanced = False
                for child in children:
                    if child not in index:
                        index[child] = low[child] = counter[0]
                        counter[0] += 1
                        stack.append(child)
                        on_stack.add(child)
                        work.append((child, iter(sorted(self.modules[child]))))
                        advanced = True
                        break
                    if child in on_stack:
                        low[node] = min(low[node], index[child])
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
                        found.append(sorted(group))

        for module in sorted(self.modules):
            if module not in index:
                visit(module)
        return sorted(found)

    def room_of(self, path, folders):
        for folder in folders:
            prefix = folder.rstrip("/") + "/"
            if path.startswith(prefix):
                rest = path[len(prefix):]
                return rest.split("/")[0] if "/" in rest else ""
        return None

    def against_flow(self, rooms, folders):
        rank = {room: i for i, room in enumerate(rooms)}
        wrong = []
        for source, target in self.edges:
            a, b = self.room_of(source, folders), self.room_of(target, folders)
            if a in rank and b in rank and rank[b] > rank[a]:
                wrong.append((source, target))
        return wrong

    def reach(self, start, edges):
        seen, todo = {start}, [start]
        while todo:
            for nxt in edges[todo.pop()]:
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    def trip(self, start, goal):
        """The shortest way, every module on a way, and the modules come back to."""
        start, goal = module_of(start), module_of(goal)
        back = collections.defaultdict(set)
        for a, targets in self.modules.items():
            for b in targets:
                back[b].add(a)
        on_way = self.reach(start, self.modules) & self.reach(goal, back)
        if goal not in on_way:
            return None, [], []
        before = {start: None}
        queue = collections.deque([start])
        while queue:
            node = queue.popleft()
            for nxt in sorted(self.modules[node]):
                if nxt in on_way and nxt not in before:
                    before[nxt] = node
                    queue.append(nxt)
        way, node = [], goal
        while node is not None:
            way.append(node)
            node = before[node]
        way.reverse()
        returns = sorted(m for m in on_way if len(back[m] & on_way) > 1)
        return way, sorted(on_way), returns


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="+", metavar="FOLDER")
    parser.add_argument("--root", default=".")
    parser.add_argument("--flow")
    parser.add_argument("--trip", nargs=2, metavar=("FROM", "TO"))
    parser.add_argument("--renames")
    parser.add_argument("--summary", action="store_true", help="counts only, no lists")
    args = parser.parse_args()
    for folder in args.folders:
        if not os.path.exists(os.path.join(args.root, folder)):
            print(f"include_graph: no folder {folder} below {args.root}", file=sys.stderr)
            return 2
    renames = read_renames(args.renames) if args.renames else {}
    graph = Graph(args.root, args.folders, renames)
    failed = False

    print(f"files: {len(graph.files)}")
    if not args.summary:
        for path in graph.files:
            print(f"  {path}")
    print(f"include edges: {len(graph.edges)}")
    if not args.summary:
        for source, target in sorted(graph.edges):
            print(f"  {source} -> {target}")

    circles = graph.circles()
    print(f"circles: {len(circles)}")
    for group in circles:
        print("  " + " -> ".join(group + group[:1]))
    failed |= bool(circles)

    if args.flow:
        rooms = args.flow.split(",")
        wrong = graph.against_flow(rooms, args.folders)
        print(f"includes against the flow {' <- '.join(rooms)}: {len(wrong)}")
        for source, target in sorted(wrong):
            print(f"  {source} -> {target}")
        failed |= bool(wrong)

    if args.trip:
        way, on_way, returns = graph.trip(*args.trip)
        if way is None:
            print(f"trip: no way of includes from {args.trip[0]} to {args.trip[1]}")
            return 1
        files = sum(len(graph.members[m]) for m in on_way)
        print(f"trip from {args.trip[0]} to {args.trip[1]}:")
        print(f"  shortest way: {len(way)} modules: " + " -> ".join(way))
        print(f"  modules on any way: {len(on_way)} ({files} files)")
        for module in on_way:
            print(f"    {module}")
        print(f"  modules come back to (included by more than one module on the way): {len(returns)}")
        for module in returns:
            print(f"    {module}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
