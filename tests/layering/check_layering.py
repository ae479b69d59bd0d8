#!/usr/bin/env python3
"""Checks the #include lines of the layer folders against the layering.

Layers from the bottom: platform, core, engine, ui, backup, tasks/schedule,
app/starter/mailprofile. A file may include its own folder and the folders
of lower layers, never a higher layer nor another folder of its own layer.
The backup layer is split into parts, each a folder, from the bottom: the
task's settings (backup/model/), the run of a job (backup/run/), the task
a run starts on (backup/host/) and the task editor with its dialogs
(backup/editor/, its views in backup/editor/qt/). A part includes its own
folder and the parts below it, never one above: the model and the run never
reach the host or the editor. Every source of a split layer lies in a part.
A qt/ folder belongs to its layer: X/qt/ may include X/, X/qt/ and lower
layers with their qt/ folders. Outside qt/ folders no file includes a qt/
header, except the program entries in app/program/, starter/program/ and
mailprofile/program/, which choose between the Qt and the headless services; and no file outside qt/ folders includes a
header of the GUI modules (QtGui, QtWidgets, QtPrintSupport).

    check_layering.py ROOT [--gui-include-dir DIR ...]

ROOT is the source tree. Each --gui-include-dir is the include folder of a
GUI module (.../qt6/QtWidgets): a bare <QFoo> counts as that module's when
the folder holds QFoo (or <qfoo.h> when it holds qfoo.h); a given folder
that does not exist is an error. Prints one line per violation,
"file:line: why" ("file: why" for a file outside its layer's parts), and ends with 1 when there is any or when a layer of
REQUIRED holds no sources.
"""

import argparse
import os
import re
import sys

# Layer folder -> rank; equal ranks are side by side and do not include
# each other.
LAYERS = {
    "platform": 0,
    "core": 1,
    "engine": 2,
    "ui": 3,
    "backup": 4,
    "tasks": 5,
    "schedule": 5,
    "app": 6,
    "starter": 6,
    "mailprofile": 6,
}
# Layers whose program/ folder holds a program entry.
PROGRAM_LAYERS = ("app", "starter", "mailprofile")
# Layers every tree must have sources in: a wrong root fails, not passes.
REQUIRED = ("platform", "core", "engine", "ui", "backup", "app")
GUI_MODULES = ("QtGui", "QtWidgets", "QtPrintSupport")
# Layers split into parts (folders), from the bottom; a part never includes
# one above it.
PARTS = {"backup": ("model", "run", "host", "editor")}
# The task editor, which the tools' logic (tasks/, outside qt/) never
# includes either: a tool run keeps its log through the task alone.
EDITOR = "backup/editor/BackupForm.h"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def place(rel_path):
    """(layer folder, in a qt/ folder, in a program entry folder) of a path
    relative to the root; layer None when it is no layer's."""
    parts = rel_path.split("/")
    layer = parts[0] if parts[0] in LAYERS else None
    folders = parts[1:-1]
    return layer, "qt" in folders, layer in PROGRAM_LAYERS and folders[:1] == ["program"]


def part_of(rel_path):
    """The part folder of a path in a split layer; None when the layer is not
    split or the path lies outside its parts."""
    parts = rel_path.split("/")
    if parts[0] in PARTS and len(parts) > 2 and parts[1] in PARTS[parts[0]]:
        return parts[1]
    return None


def include_lines(text):
    """(line number, bracket, header) of each #include outside comments."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        # Drop block comments (also ones spanning lines) and line comments.
        kept = ""
        i = 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    in_block = False
                    i = end + 2
            else:
                start = line.find("/*", i)
                line_comment = line.find("//", i)
                if line_comment >= 0 and (start < 0 or line_comment < start):
                    # A "/*" after "//" is part of the line comment.
                    kept += line[i:line_comment]
                    i = len(line)
                elif start < 0:
                    kept += line[i:]
                    i = len(line)
                else:
                    kept += line[i:start] + " "
                    in_block = True
                    i = start + 2
        m = INCLUDE_RE.match(kept)
        if m:
            yield number, m.group(1), m.group(2).strip()


class Checker:
    def __init__(self, root, gui_include_dirs=()):
        self.root = os.path.abspath(root)
        self.gui_headers = set()
        for d in gui_include_dirs:
            if not os.path.isdir(d):
                raise FileNotFoundError("GUI include folder %s does not exist" % d)
            self.gui_headers.update(os.listdir(d))

    def is_gui_header(self, header):
        first = header.split("/", 1)[0]
        return first in GUI_MODULES or header in self.gui_headers

    def check_include(self, rel_file, bracket, header):
        """The reason this include breaks the layering, or None."""
        layer, in_qt, in_program = place(rel_file)
        shown = "<%s>" % header if bracket == "<" else '"%s"' % header
        if not in_qt and self.is_gui_header(header):
            return "%s is a GUI header, allowed only in qt/ folders" % shown
        # A quoted header beside the including file (or generated for it) is
        # its own; a bracketed one is looked up only on the include path.
        if bracket == '"' and os.path.exists(os.path.join(self.root, os.path.dirname(rel_file), header)):
            target = os.path.normpath(os.path.join(os.path.dirname(rel_file), header))
        else:
            target = os.path.normpath(header)
        target = target.replace(os.sep, "/")
        target_layer, target_qt, _ = place(target)
        if target_layer is None:
            return None
        part, target_part = part_of(rel_file), part_of(target)
        if layer == target_layer and part and target_part:
            order = PARTS[layer]
            if order.index(target_part) > order.index(part):
                return "%s goes up from %s/%s to %s/%s (parts from the bottom: %s)" % (
                    shown, layer, part, layer, target_part, ", ".join(order))
        if layer == "tasks" and not in_qt and target == EDITOR:
            return "%s is the task editor, which the tools' logic never includes" % shown
        rank, target_rank = LAYERS[layer], LAYERS[target_layer]
        if target_rank > rank:
            return "%s goes up from %s to %s" % (shown, layer, target_layer)
        if target_rank == rank and target_layer != layer:
            return "%s reaches sideways from %s to %s (same layer)" % (shown, layer, target_layer)
        if target_qt and not in_qt and not in_program:
            return "%s is a qt/ header, allowed only in qt/ and program/ folders" % shown
        return None

    def files(self):
        for top in sorted(LAYERS):
            base = os.path.join(self.root, top)
            for folder, dirs, names in os.walk(base):
                dirs.sort()
                for name in sorted(names):
                    if name.endswith(SOURCE_SUFFIXES):
                        path = os.path.join(folder, name)
                        yield os.path.relpath(path, self.root).replace(os.sep, "/")

    def violations(self):
        out = []
        for rel in self.files():
            layer = rel.split("/", 1)[0]
            if layer in PARTS and not part_of(rel):
                out.append("%s: a file of %s lies in one of its parts (%s)" % (
                    rel, layer, ", ".join(p + "/" for p in PARTS[layer])))
            with open(os.path.join(self.root, rel), encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
            for number, bracket, header in include_lines(text):
                why = self.check_include(rel, bracket, header)
                if why:
                    out.append("%s:%d: %s" % (rel, number, why))
        return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root")
    parser.add_argument("--gui-include-dir", action="append", default=[])
    args = parser.parse_args(argv)
    try:
        checker = Checker(args.root, args.gui_include_dir)
    except FileNotFoundError as e:
        print(e)
        return 1
    found = checker.violations()
    layers = {rel.split("/", 1)[0] for rel in checker.files()}
    missing = [layer for layer in REQUIRED if layer not in layers]
    if missing:
        print("no sources found below %s in %s" % (args.root, ", ".join(missing)))
        return 1
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
