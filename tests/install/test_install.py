#!/usr/bin/env python3
"""cmake --install as a package does it (DESTDIR, --prefix /usr), then the
installed program, found below DESTDIR, runs the installed example without
a display, its log in German from the installed catalogues. The menu
entries, the metainfo, the MIME types and the manual pages are checked
with the tools a distribution uses; a check whose tool is missing is
skipped with a message.

    test_install.py CMAKE BUILD_DIR EXAMPLES_SOURCE_DIR
"""

import gettext
import json
import os
import re
import shlex
import shutil
import struct
import stat
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

CMAKE, BUILD, EXAMPLES = sys.argv[1:4]
del sys.argv[1:4]

PREFIX = "/usr"
# The programs in bin, each with a lower-case link; the agent apart.
PROGRAMS = {"Velkor", "VlStarter", "Morvane"}
AGENT = os.path.join("libexec", "velkor", "VlScheduler")
ICON_SIZES = (16, 32, 48, 64, 128, 256)
MAN_PAGES = ("man1/velkor.1", "man1/vlstarter.1", "man1/morvane.1", "man8/vlscheduler.8")
TASK_TYPES = {
    "application/x-velkor-backup-task": "*.buj",
    "application/x-velkor-restore-task": "*.rsj",
    "application/x-velkor-verify-task": "*.vfj",
    "application/x-velkor-cleanup-task": "*.cuj",
}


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


def tool(name):
    return shutil.which(name)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vl-install-")
        # A space in DESTDIR: nothing may split a path of the installation.
        cls.destdir = os.path.join(cls.tmp.name, "dest dir")
        env = dict(os.environ, DESTDIR=cls.destdir)
        result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", PREFIX],
                                capture_output=True, text=True, env=env)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.install_output = result.stdout + result.stderr
        cls.root = cls.destdir + PREFIX
        cls.docdir = os.path.join(cls.root, "share", "doc", "velkor")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def test_programs_in_bin_with_lower_case_links_and_the_agent_in_libexec(self):
        bin_dir = self.path("bin")
        self.assertEqual(sorted(os.listdir(bin_dir)), sorted(list(PROGRAMS) + [p.lower() for p in PROGRAMS]))
        for prog in PROGRAMS:
            with self.subTest(prog):
                link = os.path.join(bin_dir, prog.lower())
                self.assertTrue(os.path.islink(link))
                self.assertEqual(os.readlink(link), prog)
        self.assertTrue(os.access(self.path(AGENT), os.X_OK))

    def test_manifest_lists_every_installed_file_and_link(self):
        # Whoever removes an installation by the manifest removes it all;
        # it names the files as installed, without DESTDIR.
        with open(os.path.join(BUILD, "install_manifest.txt"), encoding="utf-8") as f:
            listed = {os.path.normpath(p) for p in f.read().splitlines()}
        installed = set()
        for folder, _, names in os.walk(self.destdir):
            installed.update("/" + os.path.relpath(os.path.join(folder, name), self.destdir) for name in names)
        self.assertEqual(listed, installed)

    def test_only_the_programs_are_executables(self):
        executables = set()
        for folder, _, names in os.walk(self.root):
            for name in names:
                path = os.path.join(folder, name)
                if not os.path.islink(path) and os.stat(path).st_mode & stat.S_IXUSR:
                    executables.add(os.path.relpath(path, self.root))
        self.assertEqual(executables, {os.path.join("bin", p) for p in PROGRAMS} | {AGENT})

    def test_no_capability_unless_asked_for(self):
        # setcap is a packaging step (-DVELKOR_SETCAP_AGENT=ON,
        # scripts/setcap-agent), never a side effect of installing as root.
        self.assertNotIn("cap_wake_alarm", self.install_output)

    def test_licence_and_systemd_user_unit(self):
        with open(self.path("share", "doc", "velkor", "LICENSE"), encoding="utf-8") as f:
            self.assertIn("GNU GENERAL PUBLIC LICENSE\n                       Version 3", f.read())
        unit = self.path("lib", "systemd", "user", "velkor-scheduler.service")
        with open(unit, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("\nExecStart=%s/%s\n" % (PREFIX, AGENT), text)
        self.assertIn("\nWantedBy=default.target\n", text)

    def test_desktop_entries_start_the_installed_programs_with_their_icons(self):
        apps = self.path("share", "applications")
        self.assertEqual(sorted(os.listdir(apps)), sorted(p.lower() + ".desktop" for p in PROGRAMS))
        icons = self.path("share", "icons", "hicolor")
        validator = tool("desktop-file-validate")
        for prog in PROGRAMS:
            with self.subTest(prog):
                entry = os.path.join(apps, prog.lower() + ".desktop")
                if validator:
                    result = subprocess.run([validator, entry], capture_output=True, text=True)
                    self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
                keys = desktop_entry(entry)
                words = exec_words(keys["Exec"])
                self.assertEqual(words[0], "%s/bin/%s" % (PREFIX, prog.lower()), keys["Exec"])
                self.assertTrue(os.access(self.destdir + words[0], os.X_OK), words[0])
                icon = keys["Icon"]
                self.assertTrue(os.path.isfile(os.path.join(icons, "scalable", "apps", icon + ".svg")), icon)
                for size in ICON_SIZES:
                    png = os.path.join(icons, "%dx%d" % (size, size), "apps", icon + ".png")
                    self.assertTrue(os.path.isfile(png), png)
                    self.assertEqual(png_size(png), (size, size), png)
        # "Open with Velkor": the task files' types, given as files.
        velkor = desktop_entry(os.path.join(apps, "velkor.desktop"))
        self.assertEqual(exec_words(velkor["Exec"])[1:], ["%F"])
        self.assertEqual(set(filter(None, velkor["MimeType"].split(";"))), set(TASK_TYPES))
        if validator is None:
            with self.subTest("desktop-file-validate"):
                self.skipTest("desktop-file-validate (desktop-file-utils) is not installed")

    def test_metainfo_is_valid(self):
        folder = self.path("share", "metainfo")
        files = os.listdir(folder)
        self.assertEqual(len(files), 1, files)
        with open(os.path.join(folder, files[0]), encoding="utf-8") as f:
            text = f.read()
        self.assertIn("<project_license>GPL-3.0-or-later</project_license>", text)
        self.assertIn("<launchable type=\"desktop-id\">velkor.desktop</launchable>", text)
        validator = tool("appstreamcli")
        if validator is None:
            self.skipTest("appstreamcli (appstream) is not installed")
        result = subprocess.run([validator, "validate", "--no-net", os.path.join(folder, files[0])],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_mime_types_of_the_task_files(self):
        xml = self.path("share", "mime", "packages", "velkor.xml")
        with open(xml, encoding="utf-8") as f:
            text = f.read()
        for mime, glob in TASK_TYPES.items():
            with self.subTest(mime):
                self.assertIn('<mime-type type="%s">' % mime, text)
                self.assertIn('<glob pattern="%s"/>' % glob, text)
        if tool("xmllint") is None:
            with self.subTest("xmllint"):
                self.skipTest("xmllint (libxml2-utils) is not installed")
        else:
            result = subprocess.run(["xmllint", "--noout", xml], capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
        if tool("update-mime-database") is None:
            with self.subTest("update-mime-database"):
                self.skipTest("update-mime-database (shared-mime-info) is not installed")
        else:
            # The database built from our file alone knows the types.
            mime_dir = os.path.join(self.tmp.name, "mime")
            shutil.copytree(self.path("share", "mime"), mime_dir)
            result = subprocess.run(["update-mime-database", mime_dir], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(mime_dir, "globs2"), encoding="utf-8") as f:
                globs = f.read()
            for mime, glob in TASK_TYPES.items():
                self.assertIn(":%s:%s" % (mime, glob), globs)
            # Task files are text: a text editor is offered for them too.
            with open(os.path.join(mime_dir, "subclasses"), encoding="utf-8") as f:
                subclasses = f.read().splitlines()
            for mime in TASK_TYPES:
                self.assertIn("%s text/plain" % mime, subclasses)

    def test_polkit_action_names_the_installed_program(self):
        folder = self.path("share", "polkit-1", "actions")
        self.assertEqual(os.listdir(folder), ["org.velkor.velkor.policy"])
        policy = os.path.join(folder, "org.velkor.velkor.policy")
        root = ElementTree.parse(policy).getroot()
        actions = root.findall("action")
        self.assertEqual([a.get("id") for a in actions], ["org.velkor.velkor.elevate"])
        notes = {a.get("key"): a.text for a in actions[0].findall("annotate")}
        # pkexec is given the program by this path; the display passes.
        self.assertEqual(notes, {"org.freedesktop.policykit.exec.path": PREFIX + "/bin/Velkor",
                                 "org.freedesktop.policykit.exec.allow_gui": "true"})
        self.assertIn("Velkor", actions[0].find("message").text)
        self.assertEqual(actions[0].find("defaults/allow_active").text, "auth_admin")
        if tool("xmllint") is None:
            with self.subTest("xmllint"):
                self.skipTest("xmllint (libxml2-utils) is not installed")
            return
        dtd = "/usr/share/polkit-1/policyconfig-1.dtd"
        command = ["xmllint", "--noout", "--nonet"] + (["--dtdvalid", dtd] if os.path.exists(dtd) else []) + [policy]
        result = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_manual_pages_render_without_warnings(self):
        man = tool("man")
        for page in MAN_PAGES:
            with self.subTest(page):
                self.assertTrue(os.path.isfile(self.path("share", "man", page)), page)
        # The page says what --help says.
        with open(self.path("share", "man", "man1", "velkor.1"), encoding="utf-8") as f:
            roff = f.read()
        self.assertIn(".SH EXIT STATUS", roff)
        # The sections of a manual page, in their order (man-pages(7)).
        for page in MAN_PAGES:
            with self.subTest(page), open(self.path("share", "man", page), encoding="utf-8") as f:
                headings = [line[4:] for line in f.read().splitlines() if line.startswith(".SH ")]
                self.assertEqual(headings[:4], ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS"])
        self.assertIn("\\fB/force\\fR", roff)
        # The programs' own names find the same pages.
        for alias, page in (("man1/Velkor.1", "man1/velkor.1"), ("man1/VlStarter.1", "man1/vlstarter.1"),
                            ("man1/Morvane.1", "man1/morvane.1"), ("man8/VlScheduler.8", "man8/vlscheduler.8")):
            with self.subTest(alias):
                with open(self.path("share", "man", alias), encoding="utf-8") as f:
                    self.assertEqual(f.read(), ".so %s\n" % page)
        if man is None:
            self.skipTest("man (man-db) is not installed")
        env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8")
        for page in MAN_PAGES:
            with self.subTest(page):
                path = self.path("share", "man", page)
                rendered = subprocess.run([man, "-l", path], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.PIPE, text=True, env=env)
                self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
                warned = subprocess.run([man, "--warnings", "-l", path], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, env=env)
                self.assertEqual((warned.returncode, warned.stderr), (0, ""))

    def test_run_time_data_is_installed(self):
        data = self.path("share", "velkor")
        for name in ("locale", "help"):
            with self.subTest(name):
                self.assertEqual(tree(os.path.join(data, name)), tree(os.path.join(BUILD, "bin", name)))
        self.assertIn("vl-index.html", tree(os.path.join(data, "help")))
        # The "dialogs" domain is the "default" catalogue: one file, linked.
        locale = os.path.join(data, "locale")
        codes = [c for c in os.listdir(locale) if os.path.exists(os.path.join(locale, c, "LC_MESSAGES", "default.mo"))]
        self.assertTrue(codes)
        for code in codes:
            with self.subTest(code):
                self.assertEqual(os.readlink(os.path.join(locale, code, "LC_MESSAGES", "dialogs.mo")), "default.mo")
        for name in ("changelog-e.txt", "Language.cfg"):
            with self.subTest(name), open(os.path.join(data, name), "rb") as installed, \
                    open(os.path.join(BUILD, "bin", name), "rb") as built:
                self.assertEqual(installed.read(), built.read())
        # The example from the sources; its task names its installed source.
        examples = tree(os.path.join(self.docdir, "examples"))
        task = examples.pop("example.buj").decode("utf-8")
        source = tree(EXAMPLES)
        source_task = source.pop("example.buj").decode("utf-8")
        self.assertEqual(examples, source)
        self.assertEqual(task, source_task.replace("Source=%progpath%/examples/example",
                                                   "Source=%s/share/doc/velkor/examples/example" % PREFIX))

    def run_environment(self, name):
        """A private HOME, XDG folders and TMPDIR below the test's folder."""
        env_root = os.path.join(self.tmp.name, name)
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
        # A sanitizer build's options (its suppression files) hold for the
        # installed program too.
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env, dirs

    def test_installed_program_runs_the_example_with_its_catalogues(self):
        env, dirs = self.run_environment("env")
        # The task as installed; its source lies below DESTDIR until the
        # package is unpacked, so the run is pointed at it.
        task = os.path.join(self.docdir, "examples", "example.buj")
        source = os.path.join(self.docdir, "examples", "example")
        result = subprocess.run([self.path("bin", "velkor"), "/force", task, "/directory:" + source,
                                 "/prompt:quiet", "/lang:de"],
                                env=env, cwd=dirs["home"], capture_output=True, timeout=120)
        backup = os.path.join(dirs["tmp"], "velkor-example", "backup")
        log = os.path.join(backup, "example.log")
        log_text = "(no log)"
        if os.path.exists(log):
            with open(log, "rb") as f:
                log_text = f.read().decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace") + log_text)
        # Files keep their source's full path below the destination.
        self.assertEqual(tree(os.path.join(backup, source.lstrip("/"))), tree(os.path.join(EXAMPLES, "example")),
                         log_text)
        # The log speaks German: the catalogues were found in share/velkor.
        with open(self.path("share", "velkor", "locale", "de", "LC_MESSAGES", "default.mo"), "rb") as f:
            german = gettext.GNUTranslations(f).gettext("Operating system: ")
        self.assertNotEqual(german, "Operating system: ")
        self.assertIn("  " + german, log_text)

    def test_a_run_leaves_a_task_file_of_the_installation_as_it_is(self):
        # A task file below share/ (as the example is once the package is
        # unpacked), naming the installed source: a run, root's too, backs
        # up but never writes its counts into the package's file.
        task = os.path.join(self.docdir, "staged.buj")
        source = os.path.join(self.docdir, "examples", "example")
        with open(os.path.join(self.docdir, "examples", "example.buj"), "rb") as f:
            text = f.read().decode("utf-8")
        text = text.replace("Source=%s/share/doc/velkor/examples/example" % PREFIX, "Source=" + source)
        self.assertIn("Source=" + source, text)
        with open(task, "wb") as f:
            f.write(text.encode("utf-8"))
        try:
            env, dirs = self.run_environment("kept")
            with open(task, "rb") as f:
                before = f.read()
            result = subprocess.run([self.path("bin", "velkor"), "/force", task, "/prompt:quiet"],
                                    env=env, cwd=dirs["home"], capture_output=True, timeout=120)
            log = os.path.join(dirs["tmp"], "velkor-example", "backup", "staged.log")
            log_text = "(no log)"
            if os.path.exists(log):
                with open(log, "rb") as f:
                    log_text = f.read().decode("utf-8", "replace")
            self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace") + log_text)
            with open(task, "rb") as f:
                self.assertEqual(f.read(), before)
            self.assertIn("  The task file \"%s\" belongs to the installation and is not updated." % task, log_text)
        finally:
            os.remove(task)

    def test_the_installed_print_copy_paints_with_the_installed_window_module(self):
        # The windows are a module apart (lib/velkor/velkor-views.so); a copy
        # of the program that prints a log loads it, from the installation,
        # even without a display. No printing system answers on a closed
        # port, so the copy must say so (2: no print support, 3: no printer),
        # not 5, which it answers when it cannot paint at all.
        modules = [os.path.join(folder, name) for folder, _, names in os.walk(self.root)
                   for name in names if name == "velkor-views.so"]
        self.assertEqual(len(modules), 1, modules)
        self.assertEqual(os.path.basename(os.path.dirname(modules[0])), "velkor")
        job = os.path.join(self.tmp.name, "job.json")
        with open(job, "w", encoding="utf-8") as f:
            json.dump({"doc": "log", "title": "log", "file": "log", "lines": ["a line"], "settings": {}}, f)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.tmp.name, "CUPS_SERVER": "127.0.0.1:1",
               "QT_QPA_PLATFORM": "offscreen", "LD_DEBUG": "files"}
        result = subprocess.run([self.path("bin", "velkor"), "--vl-print-job", job], capture_output=True,
                                text=True, timeout=60, env=env)
        self.assertIn(result.stdout.split("\t")[0], ("2", "3"), result.stdout + result.stderr[-2000:])
        # The module is mapped through the descriptor it was checked on, so
        # the loader may name that descriptor rather than the path.
        self.assertRegex(result.stderr, r"file=(%s|/proc/self/fd/\d+) \[0\];  dynamically loaded"
                         % re.escape(os.path.realpath(modules[0])))
        # It is the installed module: without it the copy cannot paint.
        os.rename(modules[0], modules[0] + ".away")
        try:
            result = subprocess.run([self.path("bin", "velkor"), "--vl-print-job", job], capture_output=True,
                                    text=True, timeout=60, env=env)
        finally:
            os.rename(modules[0] + ".away", modules[0])
        self.assertEqual(result.stdout.split("\t")[0], "5", result.stdout + result.stderr[-2000:])

    def test_help_answers_from_the_installed_program(self):
        for prog in sorted(PROGRAMS):
            with self.subTest(prog):
                result = subprocess.run([self.path("bin", prog.lower()), "--help"], capture_output=True,
                                        text=True, timeout=60, env={"PATH": "/usr/bin:/bin"})
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(result.stdout.startswith(prog + " - "), result.stdout)


if __name__ == "__main__":
    unittest.main()
