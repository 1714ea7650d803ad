#!/usr/bin/env python3
"""Checks the include and link graph of the source tree against the house
order of layers:

    core, platform < devices < store < carving < fs/* < preview, save, resume,
    imaging < session < tools/kvscan < app/shared < ui/*, prefs < app

app/shared holds the windows' shared state and widgets; app/ itself is the
program's top (start-up, the home window and the wiring of the windows).
A file may include headers of its own layer and of the layers below it; a
library may link libraries of its own layer and below. No two folders may
include each other, directly or through others (a folder cycle), even on one
layer, and no two files of one folder (a file cycle; a header and its
source count as one file). Below app/shared no file includes a QtWidgets header or a form's
ui_*.h, and no library links Qt6::Widgets. Known violations are listed one a
line in an exceptions file:

    include FILE HEADER     a file's include of a header ("HEADER" as written)
    link TARGET DEPENDENCY  a library's link of another target
    cycle A<->B<->C files   a file cycle (paths without .h/.cpp); it excuses
                            any cycle among those files

Exits 1 and lists every violation not in the exceptions file, and every line
of that file that no longer matches a violation (so the list only shrinks).

Usage: check_includes.py SOURCE_ROOT [--exceptions FILE] [--qt-widgets-dir DIR]
"""

import argparse
import os
import re
import sys

# Layer of each source folder; the longest matching prefix decides.
LAYERS = {
    "core": 0,
    "platform": 0,
    "devices": 1,
    "store": 2,
    "carving": 3,
    "fs": 4,
    "preview": 5,
    "save": 5,
    "resume": 5,
    "imaging": 5,
    "session": 6,
    # The command-line scanner sits on the session: nothing of the windows.
    "tools/kvscan": 6.5,
    "app/shared": 7,
    "ui": 8,
    "prefs": 8,
    "app": 9,
}
WIDGETS_LAYER = 7  # app/shared and above may use widgets
# Below ui/, only the preview's own widgets (the movie view and the cover
# flow) are widgets by nature; nothing else there may draw.
WIDGET_FOLDERS = {"preview"}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
LIBRARY_RE = re.compile(r"\b(kv_library|add_library)\s*\(\s*([A-Za-z0-9_]+)", re.S)
SOURCE_EXTS = (".h", ".hpp", ".cpp", ".cc")

# Used when the Qt headers cannot be listed.
FALLBACK_WIDGET_HEADERS = {
    "QApplication", "QWidget", "QDialog", "QMainWindow", "QLabel", "QPushButton", "QLineEdit",
    "QMessageBox", "QTreeWidget", "QTreeWidgetItem", "QListWidget", "QListWidgetItem", "QComboBox",
    "QCheckBox", "QRadioButton", "QProgressBar", "QScrollArea", "QSplitter", "QStyle", "QLayout",
    "QBoxLayout", "QHBoxLayout", "QVBoxLayout", "QGridLayout", "QFileDialog", "QMenu", "QAction",
    "QToolBar", "QStatusBar", "QFrame", "QGroupBox", "QSpinBox", "QTextEdit", "QPlainTextEdit",
    "QTableWidget", "QHeaderView", "QAbstractItemView", "QStackedWidget", "QTabWidget",
}


def layer_key(rel):
    """The longest folder prefix of a path that names a layer, or None."""
    parts = rel.split("/")
    for n in range(len(parts) - 1, 0, -1):
        key = "/".join(parts[:n])
        if key in LAYERS:
            return key
    return None


def layer_of(rel):
    """Layer of a path relative to the source root, or None outside the layers."""
    key = layer_key(rel)
    return LAYERS[key] if key is not None else None


def folder_of(rel):
    return rel.rsplit("/", 1)[0] if "/" in rel else ""


def widget_headers(qt_dirs):
    """Header names of QtWidgets, from the first of the ;-separated folders named QtWidgets."""
    names = set()
    for d in (qt_dirs or "").split(";"):
        if os.path.basename(os.path.normpath(d)) == "QtWidgets" and os.path.isdir(d):
            names |= {n for n in os.listdir(d) if n.startswith("Q") and "." not in n}
    return names or set(FALLBACK_WIDGET_HEADERS)


def is_widget_header(header, widget_names):
    if header.startswith("QtWidgets/") or header == "QtWidgets":
        return True
    if re.match(r"^ui_[A-Za-z0-9_]+\.h$", os.path.basename(header)):
        return True
    return header in widget_names


def source_files(root):
    for top in {k.split("/", 1)[0] for k in LAYERS}:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, _dirs, files in os.walk(base):
            for f in files:
                if f.endswith(SOURCE_EXTS):
                    path = os.path.join(dirpath, f)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def include_violations(root, widget_names):
    found = []
    for rel in source_files(root):
        mine = layer_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, header in INCLUDE_RE.findall(text):
            if kind == '"':
                theirs = layer_of(header)
                if theirs is not None and theirs > mine:
                    found.append(("include", rel, header))
                    continue
            if mine < WIDGETS_LAYER and rel.split("/", 1)[0] not in WIDGET_FOLDERS \
                    and is_widget_header(header, widget_names):
                found.append(("include", rel, header))
    return found


def strongly_connected(edges):
    """Tarjan's strongly connected components of more than one node, each sorted."""
    index, low, stack, on, comps = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return comps


def project_includes(root):
    """(file, header) of every quoted include of a header that exists in the tree."""
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, header in INCLUDE_RE.findall(text):
            if kind == '"' and layer_of(header) is not None and os.path.exists(os.path.join(root, header)):
                yield rel, header


def folder_cycles(root):
    """One violation per folder cycle: folders that include each other."""
    edges = {}
    for rel, header in project_includes(root):
        here, there = folder_of(rel), folder_of(header)
        if there != here:
            edges.setdefault(here, set()).add(there)
    return [("cycle", "<->".join(c), "folders") for c in strongly_connected(edges)]


def unit_cycles(root):
    """One violation per cycle between the files of one folder. A header and
    its source are one unit (Foo.h, Foo.cpp): Foo.cpp including Bar.h while
    Bar.cpp includes Foo.h is a cycle, as the two call each other."""
    edges = {}
    for rel, header in project_includes(root):
        here, there = os.path.splitext(rel)[0], os.path.splitext(header)[0]
        if here != there and folder_of(here) == folder_of(there):
            edges.setdefault(here, set()).add(there)
    return [("cycle", "<->".join(c), "files") for c in strongly_connected(edges)]


def excused_cycles(found, allowed):
    """Splits the file cycles found into (excused, new) and returns the file
    cycle exceptions no found cycle lies within. A listed cycle excuses every
    cycle among its members, so breaking part of it keeps the check green,
    while a file that joins it fails the check."""
    listed = [(a, set(a.split("<->"))) for kind, a, b in allowed if kind == "cycle" and b == "files"]
    excused, new, used = set(), set(), set()
    for v in found:
        members = set(v[1].split("<->"))
        owner = next((a for a, m in listed if members <= m), None)
        if owner is None:
            new.add(v)
        else:
            excused.add(v)
            used.add(owner)
    stale = {("cycle", a, "files") for a, _m in listed if a not in used}
    return excused, new, stale


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def library_blocks(text):
    """(name, dependencies) of each kv_library/add_library and target_link_libraries call."""
    text = strip_cmake_comments(text)
    calls = []
    for m in re.finditer(r"\b(kv_library|add_library|target_link_libraries)\s*\(", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        words = text[m.end():i - 1].split()
        if not words:
            continue
        name = words[0]
        if m.group(1) == "kv_library":
            deps = words[words.index("DEPENDS") + 1:] if "DEPENDS" in words else []
        elif m.group(1) == "target_link_libraries":
            deps = [w for w in words[1:] if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]
        else:
            deps = []
        calls.append((m.group(1), name, deps))
    return calls


def link_violations(root):
    targets = {}  # library name -> layer
    widget_targets = set()
    links = []    # (library, dependency)
    for top in {k.split("/", 1)[0] for k in LAYERS}:
        base = os.path.join(root, top)
        for dirpath, _dirs, files in os.walk(base) if os.path.isdir(base) else []:
            if "CMakeLists.txt" not in files:
                continue
            rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
            with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8") as f:
                text = f.read()
            for kind, name, deps in library_blocks(text):
                if kind in ("kv_library", "add_library"):
                    targets[name] = layer_of(rel + "/CMakeLists.txt")
                    if rel.split("/", 1)[0] in WIDGET_FOLDERS:
                        widget_targets.add(name)
                for d in deps:
                    links.append((name, d))
    found = []
    for lib, dep in links:
        mine = targets.get(lib)
        if mine is None:
            continue  # an executable or a target of the tests
        if dep == "Qt6::Widgets" or dep.startswith("Qt6::MultimediaWidgets"):
            if mine < WIDGETS_LAYER and lib not in widget_targets:
                found.append(("link", lib, dep))
            continue
        theirs = targets.get(dep)
        if theirs is not None and theirs > mine:
            found.append(("link", lib, dep))
    return found


def read_exceptions(path):
    allowed = set()
    if not path or not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                parts = line.split()
                if len(parts) == 3:
                    allowed.add(tuple(parts))
                else:
                    print(f"{path}: bad line: {line}", file=sys.stderr)
    return allowed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--exceptions")
    ap.add_argument("--qt-widgets-dir")
    args = ap.parse_args()
    root = os.path.abspath(args.root)

    found = set(include_violations(root, widget_headers(args.qt_widgets_dir))) | set(link_violations(root)) \
        | set(folder_cycles(root))
    allowed = read_exceptions(args.exceptions)
    _excused, new_cycles, stale_cycles = excused_cycles(set(unit_cycles(root)), allowed)
    plain = {a for a in allowed if not (a[0] == "cycle" and a[2] == "files")}
    new = sorted((found - plain) | new_cycles)
    stale = sorted((plain - found) | stale_cycles)
    for kind, a, b in new:
        if kind == "cycle":
            print(f"{'folder' if b == 'folders' else 'file'} cycle: {a} include each other")
            continue
        what = "includes" if kind == "include" else "links"
        print(f"layer order: {a} {what} {b}")
    for kind, a, b in stale:
        print(f"no longer a violation, remove from the exceptions: {kind} {a} {b}")
    if new or stale:
        return 1
    print(f"include graph follows the layer order ({len(allowed)} known exceptions)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
