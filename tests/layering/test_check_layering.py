#!/usr/bin/env python3
"""The layering check on small fake trees: every kind of include it must
reject is planted in a tree of its own, beside includes it must accept."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layering  # noqa: E402

# A tree every case starts from: includes the layering allows.
ALLOWED = {
    "platform/FileSystem.h": "#pragma once\n#include <QString>\n",
    "core/Files.h": '#pragma once\n#include "platform/FileSystem.h"\n',
    "core/Files.cpp": '#include "core/Files.h"\n#include "Files.h"\n#include <QtCore/QDir>\n',
    "ui/Progress.h": '#include "core/Files.h"\n// #include "backup/editor/Form.h" is a comment\n'
                     '/* #include "app/Main.h"\n   #include "app/Main.h" */\n',
    "ui/qt/ProgressView.h": '#include "ui/Progress.h"\n#include <QWidget>\n#include <QtGui/QColor>\n'
                            '#include "ui_ProgressView.h"\n',
    "engine/Copy.h": '#include "core/Files.h"\n',
    "backup/model/Task.h": '#include "engine/Copy.h"\n',
    "backup/run/Run.h": '#include "backup/model/Task.h"\n#include "ui/Progress.h"\n',
    "backup/host/Host.h": '#include "backup/run/Run.h"\n#include "backup/model/Task.h"\n',
    "backup/editor/Form.h": '#include "backup/host/Host.h"\n#include "ui/Progress.h"\n#include "engine/Copy.h"\n',
    "backup/editor/qt/FormView.cpp": '#include "backup/editor/qt/FormView.h"\n#include "backup/model/Task.h"\n',
    "tasks/VerifyRun.cpp": '#include "backup/host/Host.h"\n#include "backup/editor/Dialog.h"\n',
    "backup/editor/Dialog.h": '#include "ui/Progress.h"\n',
    "backup/editor/qt/FormView.h": '#include "backup/editor/Form.h"\n#include "ui/qt/ProgressView.h"\n',
    "app/Shell.h": '#include "backup/editor/Form.h"\n',
    "app/program/Main.cpp": '#include "app/Shell.h"\n#include "ui/qt/ProgressView.h"\n#include <QCoreApplication>\n',
    "starter/program/Main.cpp": '#include "backup/editor/Form.h"\n#include "ui/qt/ProgressView.h"\n',
    "tests/ui/ProgressTest.cpp": '#include "app/Shell.h"\n#include <QWidget>\n',
}

# (what is planted, file, its text, the expected violation line)
PLANTED = [
    ("the model including the run", "backup/model/Keys.h", '#include "backup/model/Task.h"\n#include "backup/run/Run.h"\n',
     'backup/model/Keys.h:2: "backup/run/Run.h" goes up from backup/model to backup/run (parts from the bottom: model, run, host, editor)'),
    ("the model including the task host", "backup/model/Keys.h", '#include "backup/host/Host.h"\n',
     'backup/model/Keys.h:1: "backup/host/Host.h" goes up from backup/model to backup/host (parts from the bottom: model, run, host, editor)'),
    ("the model including the editor", "backup/model/Keys.h", '#include "backup/editor/qt/FormView.h"\n',
     'backup/model/Keys.h:1: "backup/editor/qt/FormView.h" goes up from backup/model to backup/editor (parts from the bottom: model, run, host, editor)'),
    ("the run including the task host", "backup/run/RunZip.cpp", '#include "backup/run/Run.h"\n#include "backup/host/Host.h"\n',
     'backup/run/RunZip.cpp:2: "backup/host/Host.h" goes up from backup/run to backup/host (parts from the bottom: model, run, host, editor)'),
    ("the run including the editor", "backup/run/RunZip.cpp", '#include "backup/run/Run.h"\n#include "backup/editor/BackupForm.h"\n',
     'backup/run/RunZip.cpp:2: "backup/editor/BackupForm.h" goes up from backup/run to backup/editor (parts from the bottom: model, run, host, editor)'),
    ("the task host including the editor", "backup/host/TaskHost.cpp", '#include "backup/editor/Dialog.h"\n',
     'backup/host/TaskHost.cpp:1: "backup/editor/Dialog.h" goes up from backup/host to backup/editor (parts from the bottom: model, run, host, editor)'),
    ("a file of backup outside its parts", "backup/Stray.cpp", '#include "backup/model/Task.h"\n',
     'backup/Stray.cpp: a file of backup lies in one of its parts (model/, run/, host/, editor/)'),
    ("a file in a folder of backup that is no part", "backup/views/Stray.h", '',
     'backup/views/Stray.h: a file of backup lies in one of its parts (model/, run/, host/, editor/)'),
    ("a tool's logic including the editor", "tasks/RestoreRun.cpp", '#include "backup/editor/BackupForm.h"\n',
     'tasks/RestoreRun.cpp:1: "backup/editor/BackupForm.h" is the task editor, which the tools\' logic never includes'),
    ("upward include", "core/Bad.cpp", '#include "core/Files.h"\n#include "backup/editor/Form.h"\n',
     'core/Bad.cpp:2: "backup/editor/Form.h" goes up from core to backup'),
    ("upward include from a qt/ folder", "ui/qt/BadView.cpp", '#include "backup/editor/qt/FormView.h"\n',
     'ui/qt/BadView.cpp:1: "backup/editor/qt/FormView.h" goes up from ui to backup'),
    ("include of a folder beside", "tasks/Restore.h", '#include "schedule/Store.h"\n',
     'tasks/Restore.h:1: "schedule/Store.h" reaches sideways from tasks to schedule (same layer)'),
    ("qt/ header in logic", "backup/run/Run.cpp", '\n#include "ui/qt/ProgressView.h"\n',
     'backup/run/Run.cpp:2: "ui/qt/ProgressView.h" is a qt/ header, allowed only in qt/ and program/ folders'),
    ("widget class header", "ui/Dialog.cpp", '#include <QWidget>\n',
     "ui/Dialog.cpp:1: <QWidget> is a GUI header, allowed only in qt/ folders"),
    ("module-qualified GUI header", "engine/Thumb.cpp", '# include <QtGui/QImage>\n',
     "engine/Thumb.cpp:1: <QtGui/QImage> is a GUI header, allowed only in qt/ folders"),
    ("GUI module header", "app/program/Main2.cpp", '#include <QtWidgets>\n',
     "app/program/Main2.cpp:1: <QtWidgets> is a GUI header, allowed only in qt/ folders"),
    ("include after a line comment holding a block-comment opener", "core/Search.h",
     '// a mask as in "dir/*.txt"\n#include "backup/editor/Form.h"\n',
     'core/Search.h:2: "backup/editor/Form.h" goes up from core to backup'),
    ("upward include in angle brackets", "core/Angled.cpp", '#include <backup/editor/Form.h>\n',
     'core/Angled.cpp:1: <backup/editor/Form.h> goes up from core to backup'),
    ("quoted GUI header", "ui/Quoted.cpp", '#include "QWidget"\n',
     'ui/Quoted.cpp:1: "QWidget" is a GUI header, allowed only in qt/ folders'),
    ("qt/ header in a program/ folder outside app", "tasks/program/Entry.cpp",
     '#include "ui/qt/ProgressView.h"\n',
     'tasks/program/Entry.cpp:1: "ui/qt/ProgressView.h" is a qt/ header, allowed only in qt/ and program/ folders'),
    ("lower-case GUI header", "backup/editor/Icons.h", '#include <QString>\n#include <qwidget.h>\n',
     "backup/editor/Icons.h:2: <qwidget.h> is a GUI header, allowed only in qt/ folders"),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class LayeringCheckTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "src")
        # Stand-ins for the Qt module include folders.
        self.gui_dir = os.path.join(self.tmp.name, "QtWidgets")
        write_tree(self.gui_dir, {"QWidget": "", "qwidget.h": ""})
        write_tree(self.root, ALLOWED)

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self):
        return subprocess.run([sys.executable, os.path.join(HERE, "check_layering.py"), self.root,
                               "--gui-include-dir", self.gui_dir], capture_output=True, text=True)

    def test_allowed_includes_pass(self):
        result = self.run_script()
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_planted_includes_are_named_with_file_and_line(self):
        for label, rel, text, expected in PLANTED:
            with self.subTest(label):
                write_tree(self.root, {rel: text})
                try:
                    self.assertEqual(check_layering.Checker(self.root, [self.gui_dir]).violations(), [expected])
                finally:
                    os.remove(os.path.join(self.root, rel))

    def test_script_fails_on_a_violation(self):
        write_tree(self.root, {"platform/Bad.h": '#include "core/Files.h"\n'})
        result = self.run_script()
        self.assertEqual((result.returncode, result.stdout),
                         (1, 'platform/Bad.h:1: "core/Files.h" goes up from platform to core\n'))

    def test_a_tree_without_sources_fails(self):
        # A wrong root must not pass as a clean tree.
        result = subprocess.run([sys.executable, os.path.join(HERE, "check_layering.py"), self.tmp.name + "/none"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)

    def test_a_tree_missing_a_layer_fails(self):
        os.remove(os.path.join(self.root, "engine/Copy.h"))
        result = self.run_script()
        self.assertEqual(result.returncode, 1)
        self.assertIn("engine", result.stdout)

    def test_a_missing_gui_include_folder_fails(self):
        result = subprocess.run([sys.executable, os.path.join(HERE, "check_layering.py"), self.root,
                                 "--gui-include-dir", self.gui_dir, "--gui-include-dir", self.tmp.name + "/QtGui"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("QtGui", result.stdout)

    def test_only_layer_folders_are_read(self):
        files = set(check_layering.Checker(self.root).files())
        self.assertIn("app/program/Main.cpp", files)
        self.assertNotIn("tests/ui/ProgressTest.cpp", files)


if __name__ == "__main__":
    unittest.main()
