#!/usr/bin/env python3
"""cmake --install into a temporary prefix, then the installed program
started through its lower-case link runs the installed example task, the
way a user starts it: without a display, HOME, XDG folders and TMPDIR in
the test's own folder. The menu entries pass desktop-file-validate and
start the installed programs, with icons of their own.

    test_install.py CMAKE BUILD_DIR EXAMPLES_SOURCE_DIR
"""

import os
import shlex
import shutil
import struct
import stat
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD, EXAMPLES = sys.argv[1:4]
del sys.argv[1:4]

# What the program folder holds besides data: the programs, nothing else.
PROGRAMS = {"Velkor", "VlScheduler", "VlStarter", "Morvane"}
# The programs with a menu entry and icon of their own.
DESKTOP_PROGRAMS = {"Velkor", "VlStarter", "Morvane"}
ICON_SIZES = (16, 32, 48, 64, 128, 256)


def desktop_entry(path):
    """Key -> raw value of the [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys.setdefault(key.strip(), value.strip())
    return keys


def exec_words(value):
    """The words of an Exec value: the escapes of string values first, then
    the quoting of the Exec key (double quotes, backslash escapes)."""
    unescaped = value.replace("\\\\", "\x00").replace("\\s", " ").replace("\x00", "\\")
    return [w.replace("%%", "%") for w in shlex.split(unescaped)]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def tree(root):
    """Relative path -> bytes of every file below root."""
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vl-install-")
        # A space in the prefix: nothing may split the program's own path.
        cls.prefix = os.path.join(cls.tmp.name, "opt velkor")
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.install_output = result.stdout + result.stderr
        # As installed: a run writes its statistics into the task file.
        cls.examples = tree(os.path.join(cls.prefix, "examples"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_links_in_bin_are_relative_and_lead_to_the_programs(self):
        bin_dir = os.path.join(self.prefix, "bin")
        self.assertEqual(sorted(os.listdir(bin_dir)), sorted(p.lower() for p in PROGRAMS))
        for prog in PROGRAMS:
            with self.subTest(prog):
                link = os.path.join(bin_dir, prog.lower())
                self.assertTrue(os.path.islink(link))
                self.assertFalse(os.path.isabs(os.readlink(link)), os.readlink(link))
                self.assertEqual(os.path.realpath(link), os.path.realpath(os.path.join(self.prefix, prog)))

    def test_manifest_lists_every_installed_file_and_link(self):
        # Whoever removes an installation by the manifest removes it all.
        with open(os.path.join(BUILD, "install_manifest.txt"), encoding="utf-8") as f:
            listed = {os.path.normpath(p) for p in f.read().splitlines()}
        installed = set()
        for folder, _, names in os.walk(self.prefix):
            installed.update(os.path.join(folder, name) for name in names)
        self.assertEqual(listed, installed)

    def test_only_the_programs_are_executables(self):
        executables = set()
        for folder, _, names in os.walk(self.prefix):
            for name in names:
                path = os.path.join(folder, name)
                if not os.path.islink(path) and os.stat(path).st_mode & stat.S_IXUSR:
                    executables.add(os.path.relpath(path, self.prefix))
        self.assertEqual(executables, PROGRAMS)

    def test_scheduling_agent_may_wake_the_computer_when_root_installs(self):
        agent = os.path.join(self.prefix, "VlScheduler")
        if os.geteuid() != 0:
            # Only root may set capabilities; a user's installation says nothing.
            self.assertNotIn("cap_wake_alarm", self.install_output)
            return
        if "Capability cap_wake_alarm not set" in self.install_output:
            self.skipTest("this file system keeps no capabilities: " + self.install_output)
        self.assertIn("Capability cap_wake_alarm set on", self.install_output)
        getcap = shutil.which("getcap") or "/usr/sbin/getcap"
        result = subprocess.run([getcap, agent], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("cap_wake_alarm=ep", result.stdout)

    def test_desktop_entries_start_the_installed_programs_with_their_icons(self):
        apps = os.path.join(self.prefix, "share", "applications")
        self.assertEqual(sorted(os.listdir(apps)), sorted(p.lower() + ".desktop" for p in DESKTOP_PROGRAMS))
        validator = shutil.which("desktop-file-validate")
        if validator is None:
            self.fail("desktop-file-validate (desktop-file-utils) is not installed")
        icons = os.path.join(self.prefix, "share", "icons", "hicolor")
        for prog in DESKTOP_PROGRAMS:
            with self.subTest(prog):
                entry = os.path.join(apps, prog.lower() + ".desktop")
                result = subprocess.run([validator, entry], capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
                keys = desktop_entry(entry)
                # The prefix holds a blank: the path must stay one word.
                words = exec_words(keys["Exec"])
                self.assertEqual(len(words), 1, keys["Exec"])
                self.assertTrue(os.access(words[0], os.X_OK), words[0])
                self.assertEqual(os.path.realpath(words[0]), os.path.realpath(os.path.join(self.prefix, prog)))
                icon = keys["Icon"]
                self.assertTrue(os.path.isfile(os.path.join(icons, "scalable", "apps", icon + ".svg")), icon)
                for size in ICON_SIZES:
                    png = os.path.join(icons, "%dx%d" % (size, size), "apps", icon + ".png")
                    self.assertTrue(os.path.isfile(png), png)
                    self.assertEqual(png_size(png), (size, size), png)
        # Each program shows an icon of its own.
        self.assertEqual(len({desktop_entry(os.path.join(apps, p.lower() + ".desktop"))["Icon"]
                              for p in DESKTOP_PROGRAMS}), len(DESKTOP_PROGRAMS))

    def test_run_time_data_is_installed(self):
        # The examples come from the sources (runs in the build folder write
        # into its copy); catalogues and help pages as the build made them.
        self.assertEqual(self.examples, tree(EXAMPLES))
        for data in ("locale", "help"):
            with self.subTest(data):
                self.assertEqual(tree(os.path.join(self.prefix, data)), tree(os.path.join(BUILD, "bin", data)))
        # The start page of the help and the Help menu's changelog.
        self.assertIn("vl-index.html", tree(os.path.join(self.prefix, "help")))
        # The changelog and the language list lie beside the programs.
        for name in ("changelog-e.txt", "Language.cfg"):
            with self.subTest(name), open(os.path.join(self.prefix, name), "rb") as installed, \
                    open(os.path.join(BUILD, "bin", name), "rb") as built:
                self.assertEqual(installed.read(), built.read())
        # Every language the list names besides English has its catalogues
        # and the list's names in that language.
        with open(os.path.join(self.prefix, "Language.cfg"), encoding="utf-8") as f:
            codes = [line.split("=", 1)[0].strip() for line in f.read().splitlines()
                     if "=" in line and not line.lstrip().startswith("#")]
        self.assertIn("en", codes)
        self.assertGreater(len(codes), 1)
        for code in codes:
            if code == "en":
                continue
            messages = tree(os.path.join(self.prefix, "locale", code, "LC_MESSAGES"))
            for name in ("default.mo", "dialogs.mo", "Language.cfg"):
                with self.subTest(code=code, file=name):
                    self.assertIn(name, messages)

    def test_installed_link_runs_the_example_task(self):
        env_root = os.path.join(self.tmp.name, "env")
        dirs = {name: os.path.join(env_root, name) for name in ("home", "config", "data", "cache", "runtime", "tmp")}
        for d in dirs.values():
            os.makedirs(d, mode=0o700, exist_ok=True)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": dirs["home"],
            "XDG_CONFIG_HOME": dirs["config"],
            "XDG_DATA_HOME": dirs["data"],
            "XDG_CACHE_HOME": dirs["cache"],
            "XDG_RUNTIME_DIR": dirs["runtime"],
            "TMPDIR": dirs["tmp"],
            "VELKOR_POWER_DRYRUN": os.path.join(env_root, "power.txt"),
            "VELKOR_EVENTLOG": os.path.join(env_root, "events.txt"),
        }
        task = os.path.join(self.prefix, "examples", "example.buj")
        result = subprocess.run([os.path.join(self.prefix, "bin", "velkor"), "/force", task, "/prompt:quiet"],
                                env=env, cwd=dirs["home"], capture_output=True, timeout=120)
        # The task names its source below the program folder and its
        # destination below TMPDIR: both must have been found.
        backup = os.path.join(dirs["tmp"], "velkor-example", "backup")
        log = os.path.join(backup, "example.log")
        log_text = open(log, "rb").read().decode("utf-8", "replace") if os.path.exists(log) else "(no log)"
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace") + log_text)
        # Files keep their source's full path below the destination.
        source = os.path.join(self.prefix, "examples", "example")
        self.assertEqual(tree(os.path.join(backup, source.lstrip("/"))), tree(os.path.join(EXAMPLES, "example")),
                         log_text)


if __name__ == "__main__":
    unittest.main()
