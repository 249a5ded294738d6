#!/usr/bin/env python3
"""Checks every #include of the program's own sources against the layering of the folders.

The folders of the program, from the top down (a folder may include its own headers and those of
the folders below it, never those above):

    app, tools        the programs: anything of the program below them
    ui                application object, main dialog with its commands (the adapters over the
                      engine), option dialogs, settings and projects
    generation        output names and the batch listing
    engine | psd | preview
                      siblings: none of them includes another (the view builders, the layer
                      split and the preview each stand on filters/ and common/ alone; what the
                      layer split needs of the depth bands its caller in ui/ passes in)
    filters           gap fillers, in-painting, depth-map filters
    common            pixel access, image files, texts, the shared vocabulary
    platform          our layer over Qt; includes nothing of the program above it
    decoding          reading outside images: the header checks by format family, the image
                      library's readers, the decoder's reply; the decoder program (tools/)
                      is built from it without Qt, so it includes nothing of the program

The main dialog and the process-wide state belong to the top: "ui/VoxtrelDlg.h" may be included
only by ui/ and app/, and "common/ProcessState.h" only by ui/, generation/ and app/ (and its own
source). Below them, operations take what they need as parameters and report through the
interface their caller passes in.

Also checked:
  - Within one folder the files do not include each other in a circle; a source file and the
    header of the same name count as one (PaintDC.cpp and PaintDC.h are "PaintDC"). The main
    dialog's header is left out of this: the option dialogs of ui/ call back into the main
    dialog (g_pMainDlg) while the main dialog opens them. The
    dialog runtime of platform/ (CDialog, its data exchange, control factory, notification
    wiring and window) is one class's implementation split by topic over files that share the
    window's state (DialogWindow.h, internal to the platform layer): it counts as one unit.
    So are the header checks of decoding/: the public header ImageHeaders.h with its
    dispatcher, and the tools every format family shares (HeaderFields.h, internal to the
    folder).
  - An include of the form "Name.h" (no folder) names a file beside the including one.
  - Library headers: Qt only in platform/, app/ and tools/; oneTBB only in platform/; the test
    and benchmark frameworks nowhere in the program.
  - tests/, bench/ and fuzz/ stand outside the program: they are not checked, and nothing of the
    program includes them.

Usage: check_includes.py <source root> [folder ...]. The folders default to all of the program's;
each offending include is printed as "path:line: text: reason" and the exit status is 1.
"""

import os
import re
import sys

# The folder layers, lowest first. A folder may include the folders of its own layer only where
# it is the same folder (siblings are independent), and every folder of a lower layer.
LAYERS = [
    ["decoding"],
    ["platform"],
    ["common"],
    ["filters"],
    ["engine", "psd", "preview"],
    ["generation"],
    ["ui"],
    ["app", "tools"],
]
PRODUCT = [folder for layer in LAYERS for folder in layer]
OUTSIDE = ["tests", "bench", "fuzz"]
MAIN_DIALOG_HEADER = "ui/VoxtrelDlg.h"
PROCESS_STATE_HEADER = "common/ProcessState.h"
# Headers of the top that only some folders may include, and those folders.
TOP_HEADERS = {
    MAIN_DIALOG_HEADER: {"ui", "app"},
    PROCESS_STATE_HEADER: {"ui", "generation", "app"},
}
SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".inl")

# Files that count as one unit for the circle check (see above), by their unit names.
UNIT_GROUPS = [
    ("platform/Dialog", ["platform/Dialog", "platform/DataExchange", "platform/DialogControls",
                         "platform/DialogNotifications", "platform/DialogWindow"]),
    ("decoding/ImageHeaders", ["decoding/ImageHeaders", "decoding/HeaderFields"]),
]

# Library headers (by the start of the name between < >) and the folders that may use them.
LIBRARIES = [
    ("Qt", re.compile(r"^(Qt\w*/|Q[A-Z]\w*$|q\w+\.h$)"), {"platform", "app", "tools"}),
    ("oneTBB", re.compile(r"^(tbb|oneapi)/"), {"platform"}),
    ("GoogleTest", re.compile(r"^(gtest|gmock)/"), set()),
    ("Google Benchmark", re.compile(r"^benchmark/"), set()),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(folder):
    for index, layer in enumerate(LAYERS):
        if folder in layer:
            return index
    return None


def may_include(folder, target):
    """True when a file of folder may include a header of folder target."""
    if folder == target:
        return True
    mine, theirs = layer_of(folder), layer_of(target)
    return mine is not None and theirs is not None and theirs < mine


def strip_comments(text):
    """The text with comments and string literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def unit_of(path):
    """A source file and its header of the same name are one unit; so are the files of a group."""
    unit = os.path.splitext(path)[0]
    for name, members in UNIT_GROUPS:
        if unit in members:
            return name
    return unit


def find_circles(edges):
    """The strongly connected groups of more than one unit (Tarjan), each sorted."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return groups


def check(root, folders):
    problems = []
    # unit -> unit -> the first include line that makes the edge, within one folder
    edges = {}
    for folder in folders:
        for directory, subdirectories, files in os.walk(os.path.join(root, folder)):
            subdirectories.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_EXTENSIONS):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                code_lines = strip_comments(text).splitlines()
                lines = text.splitlines()
                for number, line in enumerate(lines, 1):
                    code = code_lines[number - 1] if number <= len(code_lines) else ""
                    match = INCLUDE.match(line)
                    if not match or not code.lstrip().startswith("#"):
                        continue
                    where = f"{relative}:{number}: {line.strip()}"
                    kind, target = match.groups()
                    if kind == "<":
                        for library, pattern, allowed in LIBRARIES:
                            if pattern.search(target) and folder not in allowed:
                                places = ", ".join(f"{f}/" for f in sorted(allowed)) or "no file of the program"
                                problems.append(f"{where}: {library} headers belong to {places}")
                        continue
                    if "/" not in target:
                        beside = os.path.join(directory, target)
                        if not os.path.isfile(beside):
                            problems.append(f"{where}: no such file beside {relative}")
                            continue
                        target = os.path.relpath(beside, root).replace(os.sep, "/")
                    target_folder = target.split("/", 1)[0]
                    if target_folder in OUTSIDE:
                        problems.append(f"{where}: {target_folder}/ is not part of the program")
                        continue
                    if target_folder not in PRODUCT:
                        problems.append(f"{where}: {target_folder}/ is no folder of the program")
                        continue
                    if not os.path.isfile(os.path.join(root, target)):
                        problems.append(f"{where}: no such file")
                        continue
                    allowed = TOP_HEADERS.get(target)
                    if allowed is not None and folder not in allowed and unit_of(target) != unit_of(relative):
                        places = ", ".join(f"{f}/" for f in sorted(allowed))
                        problems.append(f"{where}: only {places} may include {target}")
                        continue
                    if not may_include(folder, target_folder):
                        problems.append(f"{where}: {folder}/ may not include {target_folder}/ (a higher or sibling folder)")
                        continue
                    if target_folder == folder and unit_of(target) != unit_of(relative) and target != MAIN_DIALOG_HEADER:
                        edges.setdefault(unit_of(relative), {}).setdefault(unit_of(target), where)
    for group in find_circles(edges):
        members = set(group)
        lines = [edges[a][b] for a in group for b in sorted(edges.get(a, {})) if b in members]
        problems.append("include circle between " + ", ".join(group) + ":\n    " + "\n    ".join(lines))
    return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[0])
        print("usage: check_includes.py <source root> [folder ...]")
        return 2
    root = argv[1]
    folders = argv[2:] or PRODUCT
    for folder in folders:
        if folder not in PRODUCT:
            print(f"{folder}/ is no folder of the program")
            return 2
    problems = check(root, [f for f in folders if os.path.isdir(os.path.join(root, f))])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the folder rules")
        return 1
    print("includes follow the folder rules")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
