#!/usr/bin/env python3
"""Runs the operator's procedures of docs/backup.md and docs/migrating.md as the pages write
them: the command blocks are taken from the pages, the packaged paths are put into a scratch
install (/var/lib/ravizo, /root, the engine's user), and sudo, systemctl and journalctl are
small shims (sudo runs the command as it is; systemctl starts and stops the scratch engine;
journalctl shows its standard error). The engine, ravizo-admin and ravizo-cli are this
build's. Run as root, the procedures run as user nobody, who then stands for both the
operator and the engine's user.

usage: procedures_test.py SOURCE_DIR BIN_DIR"""
import glob
import grp
import os
import json
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from file_tree import tree  # noqa: E402

SOURCE_DIR, BIN_DIR = sys.argv[1], sys.argv[2]
DOCS = os.path.join(SOURCE_DIR, "docs")
# The example date of backup.md's restore commands.
EXAMPLE_DATE = "2026-12-13"
# Blocks of the procedures that the test leaves out, each with the reason.
NOT_RUN = {
    "convmv": "only for names that arrived in GBK; the scratch names are UTF-8 already",
}


def code_blocks(page, heading):
    """The indented command blocks below `heading` (up to the next heading of its level or
    above), in page order, each with its indentation removed."""
    with open(os.path.join(DOCS, page), encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, level, block, indent = [], None, None, 0
    text_indent, previous_blank = 0, True  # where the text of the current list item starts
    for line in lines + ["# end"]:
        this_indent = len(line) - len(line.lstrip(" "))
        if block is not None:
            if not line.strip() or this_indent >= indent:
                block.append(line[indent:])
                continue
            blocks.append("\n".join(block).strip("\n") + "\n")
            block = None
        heading_match = re.match(r"(#+) (.*)", line)
        if heading_match:
            depth = len(heading_match.group(1))
            if level is not None and depth <= level:
                break
            if level is None and heading_match.group(2).strip() == heading:
                level = depth
            text_indent = 0
        elif line.strip():
            item = re.match(r"(\s*)([-*]|\d+\.)\s+", line)
            if previous_blank and this_indent >= text_indent + 4:
                if level is not None:
                    block, indent = [line[this_indent:]], this_indent
            elif item:
                text_indent = len(item.group(0))
            elif this_indent == 0:
                text_indent = 0
        previous_blank = not line.strip()
    if level is None:
        raise AssertionError(f"{page}: no heading {heading!r}")
    return blocks


def mode_and_owner(path):
    info = os.stat(path)
    return oct(info.st_mode & 0o7777), info.st_uid, info.st_gid


class ScratchInstall:
    """The server package's layout below one scratch folder, as its postinst leaves it, with
    the shims on PATH, all owned by the user the procedures run as."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="ravizo-docs-")
        os.chmod(self.top, 0o755)
        if os.geteuid() == 0:
            user = pwd.getpwnam("nobody")
            self.uid, self.gid = user.pw_uid, user.pw_gid
        else:
            self.uid, self.gid = os.getuid(), os.getgid()
        self.user = pwd.getpwuid(self.uid).pw_name
        self.group = grp.getgrgid(self.gid).gr_name
        self.root = os.path.join(self.top, "s")
        self.state = self.root + "/var/lib/ravizo"
        self.storage = self.state + "/storage"
        self.settings = self.state + "/Data/MavrelData.ini"
        self.program = self.root + "/opt/ravizo/server"
        self.shims = os.path.join(self.top, "shims")
        self.log = os.path.join(self.top, "engine.log")
        self.pidfile = os.path.join(self.top, "engine.pid")
        for folder in (self.program, self.root + "/usr/bin", self.root + "/root",
                       self.shims, self.top + "/home"):
            os.makedirs(folder)
        os.makedirs(self.state + "/Data")
        os.makedirs(self.storage)
        for program in ("Corvane", "ravizo-admin"):
            shutil.copy(os.path.join(BIN_DIR, program), self.program)
        os.symlink(self.state + "/Data", self.program + "/Data")
        os.symlink(self.program + "/ravizo-admin", self.root + "/usr/bin/ravizo-admin")
        with open(os.path.join(SOURCE_DIR, "packaging/server/MavrelData.ini")) as f:
            self.write(self.settings, self.rewrite(f.read()).encode())
        self.shim("sudo", 'exec "$@"')
        self.shim("journalctl", f'n=10; while [ $# -gt 0 ]; do [ "$1" = -n ] && n=$2; shift; done\n'
                                f'tail -n "$n" {self.log}')
        self.shim("systemctl", f"""unit=${{2%.service}}
[ "$unit" = ravizo-engine ] || {{ echo "systemctl shim: $*" >&2; exit 1; }}
stop() {{
    [ -f {self.pidfile} ] || return 0
    pid=$(cat {self.pidfile}); kill "$pid" 2>/dev/null
    # Gone, or a zombie its new parent has not reaped yet: its ports and files are closed.
    i=0; while [ $i -lt 200 ]; do
        state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\\1/p' /proc/"$pid"/status 2>/dev/null)
        [ -n "$state" ] && [ "$state" != Z ] || break
        sleep 0.05; i=$((i+1))
    done
    rm -f {self.pidfile}
}}
start() {{
    [ -f {self.pidfile} ] && return 0
    lines=$(wc -l < {self.log} 2>/dev/null || echo 0)
    {self.program}/Corvane </dev/null >/dev/null 2>>{self.log} &
    echo $! > {self.pidfile}
    # Like the unit, done once the engine has said how it started (or ended).
    i=0; while [ "$(wc -l < {self.log})" -le "$lines" ] && [ $i -lt 200 ]; do
        sleep 0.05; i=$((i+1)); done
}}
case $1 in
    stop) stop ;;
    start) start ;;
    restart) stop; start ;;
    *) echo "systemctl shim: $*" >&2; exit 1 ;;
esac""")
        # The postinst's folders and modes.
        for path, mode in ((self.state, 0o750), (self.state + "/Data", 0o2770),
                           (self.storage, 0o750), (self.settings, 0o660)):
            os.chmod(path, mode)
        open(self.log, "w").close()
        self.give_all()

    def rewrite(self, text):
        """A text of the pages with the scratch install's paths and user."""
        text = text.replace("/var/lib/ravizo", self.root + "/var/lib/ravizo")
        text = text.replace("/opt/ravizo", self.root + "/opt/ravizo")
        text = re.sub(r"(?<![\w/.-])/root/", self.root + "/root/", text)
        text = text.replace("ravizo:ravizo", f"{self.user}:{self.group}")
        return text.replace("-o ravizo -g ravizo", f"-o {self.user} -g {self.group}")

    def shim(self, name, body):
        path = os.path.join(self.shims, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def give_all(self):
        """Hands everything made by the test to the user the procedures run as."""
        if os.geteuid() != 0:
            return
        for top, folders, files in os.walk(self.top):
            os.lchown(top, self.uid, self.gid)
            for name in files:
                os.lchown(os.path.join(top, name), self.uid, self.gid)

    def as_user(self):
        if os.geteuid() == 0:
            os.setgroups([])
            os.setgid(self.gid)
            os.setuid(self.uid)
        os.umask(0o022)

    def shell(self, script):
        """Runs `script` (already rewritten) with bash -e as the procedures' user."""
        env = {"PATH": f"{self.shims}:{self.root}/usr/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "HOME": self.top + "/home", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        return subprocess.run(["bash", "-e", "-c", script], cwd=self.top + "/home", env=env,
                              preexec_fn=self.as_user, capture_output=True, text=True)

    def run_blocks(self, blocks):
        """Runs each block in its own shell, as an operator pastes them; all output."""
        out = ""
        for block in blocks:
            done = self.shell(self.rewrite(block))
            out += done.stdout + done.stderr
            if done.returncode != 0:
                raise AssertionError(f"the block\n{block}ended with status {done.returncode}:\n"
                                     f"{done.stdout}{done.stderr}\nengine: {self.engine_log()}")
        return out

    def engine_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def admin(self, *args):
        return self.shell("ravizo-admin " + " ".join(args))

    def guest(self, user, password, *args):
        env = dict(os.environ, RAVIZO_PASSWORD=password, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return subprocess.run([os.path.join(BIN_DIR, "ravizo-cli"), "-q", "-s", "127.0.0.1",
                               "-u", user, *args], env=env, capture_output=True, text=True,
                              timeout=60)

    def close(self):
        self.shell("systemctl stop ravizo-engine")
        shutil.rmtree(self.top, ignore_errors=True)


def runnable(blocks):
    return [b for b in blocks if not any(word in b for word in NOT_RUN)]


class Procedures(unittest.TestCase):
    def setUp(self):
        self.site = ScratchInstall()

    def tearDown(self):
        self.site.close()

    def assert_check_clean(self):
        done = self.site.admin("check")
        self.assertEqual((done.returncode, done.stdout.strip().splitlines()[-1:]),
                         (0, ["no problems found"]), done.stdout + done.stderr)

    def assert_guest_sees(self, user, password, names):
        done = self.site.guest(user, password, "ls", "/")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for name in names:
            self.assertIn(name, done.stdout.splitlines(), done.stdout)

    def test_migration_keeps_every_guest_file_under_the_names_the_engine_uses(self):
        site = self.site
        old = site.root + "/root/old"
        gbk = lambda text: text.replace("\n", "\r\n").encode("gbk")
        site.write(old + "/MavrelData.ini", gbk(
            "[SYSTEM]\nROOTDIR=D:\\Corvane\\\nDISKSIZE=1024\nAUTOCLEAR=30\n"
            "[ALICE]\nPASSWORD=alice123\nUSESIZE=0.01\n"
            "[BOB]\nPASSWORD=bob4567\nUSESIZE=0\n"
            "[张三]\nPASSWORD=zhang123\nUSESIZE=0\n"
            "[USERLOGINTIME]\nALICE=03-15-2019\nBOB=11-02-2020\n张三=07-30-2021\n"))
        habits = "[HABIT]\nTEXT=喜欢射击游戏\n"
        bob_profile = b"\xff\xfe" + "[LOVEGAME]\r\nLIST=12|\r\n".encode("utf-16-le")
        guests = {  # folder on the old disk -> its files
            "alice": {"Disk/报告.doc.part-a1B2c3": b"a guest's own file", "Disk/notes.txt": b"x",
                      "Save/12.zip": b"PK\x05\x06" + bytes(18), "SYSTEM.INI": gbk(habits)},
            "Bob": {"Disk/a/b.txt": b"bob", "Save/.keep": b"", "SYSTEM.INI": bob_profile},
            "张三": {"Disk/照片.jpg": bytes(range(256)), "Save/3.zip": b"PK",
                    "SYSTEM.INI": gbk(habits)},
        }
        for folder, files in guests.items():
            for relative, data in files.items():
                site.write(f"{old}/storage/{folder}/{relative}", data)
        site.give_all()
        root_before = mode_and_owner(site.storage)

        blocks = []
        for heading in ("1. Stop both engines", "2. The settings file", "3. The user folders",
                        "4. Check and start"):
            blocks += runnable(code_blocks("migrating.md", heading))
        copy = [b for b in blocks if "cp -a" in b]
        self.assertEqual(len(copy), 1, "one block copies the user folders")
        # The copy block pasted a second time (an operator repeating the step) moves nothing.
        blocks.insert(blocks.index(copy[0]) + 1, copy[0])
        out = site.run_blocks(blocks)
        self.assertEqual(out.count("not copied"), 3, out)

        self.assertEqual(mode_and_owner(site.storage), root_before)
        self.assertEqual({n for n in os.listdir(site.storage) if not n.startswith(".")},
                         {"ALICE", "BOB", "张三"})
        profile = b"\xff\xfe" + habits.replace("\n", "\r\n").encode("utf-16-le")
        for folder, files in guests.items():
            new = folder.upper() if folder.isascii() else folder
            found = {path: entry[0] for path, entry in tree(f"{site.storage}/{new}").items()
                     if entry[0] != "folder"}
            expected = dict(files)
            if expected["SYSTEM.INI"] != bob_profile:
                expected["SYSTEM.INI"] = profile
            self.assertEqual(found, expected, new)
        self.assertIn("no problems found", out)
        self.assertIn("serving UDP", site.engine_log())
        self.assert_guest_sees("alice", "alice123", ["报告.doc.part-a1B2c3", "notes.txt"])
        self.assert_guest_sees("张三", "zhang123", ["照片.jpg"])
        self.assert_check_clean()

    def test_backup_and_restore_bring_back_exactly_the_backed_up_accounts(self):
        site = self.site
        site.run_blocks(["sudo systemctl start ravizo-engine\n"])
        for user, password in (("alice", "alice123"), ("carol", "carol123")):
            done = site.guest(user, password, "register")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        guest_files = {"ALICE/Disk/song.mp3.part-x9Y8z7": b"a guest's own file",
                       "ALICE/Disk/docs/a.txt": b"a", "CAROL/Disk/c.txt": b"c"}
        for relative, data in guest_files.items():
            site.write(f"{site.storage}/{relative}", data)
        site.give_all()
        root_before = mode_and_owner(site.storage)

        site.run_blocks(code_blocks("backup.md",
                                    "Consistent: with the engine stopped (recommended)"))
        site.run_blocks(code_blocks("backup.md", "While the engine runs"))
        backed_up = tree(site.storage)
        with open(site.settings, "rb") as f:
            settings_backed_up = f.read()
        # The archives under the names the restore commands give as their example.
        for made in glob.glob(site.root + "/root/*-20??-??-??.*"):
            os.rename(made, re.sub(r"\d{4}-\d\d-\d\d", EXAMPLE_DATE, made))

        # After the backup: a new account with files, and leftovers of cut-off writes.
        done = site.guest("dave", "dave1234", "register")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        site.write(f"{site.storage}/DAVE/Disk/mine.txt", b"dave's")
        leftovers = [f"{site.storage}/.staging/upload.tmp", f"{site.settings}.part-Ab12Cd",
                     f"{site.storage}/CAROL/SYSTEM.INI.part-Zz99Yy"]
        for path in leftovers:
            site.write(path, b"cut off")
        site.give_all()
        # The leftovers go, the guest's file of the same form stays.
        site.run_blocks(code_blocks("backup.md", "Leftovers of cut-off writes"))
        self.assertEqual([p for p in leftovers if os.path.exists(p)], [])
        own = f"{site.storage}/ALICE/Disk/song.mp3.part-x9Y8z7"
        self.assertTrue(os.path.isfile(own), "a guest's own file was deleted as a leftover")

        restore = code_blocks("backup.md", "Restoring")
        archives = [b for b in restore if f"-{EXAMPLE_DATE}" in b and "tar " in b]
        self.assertEqual(len(archives), 2, "the restore of either kind of backup")
        for skipped in archives:
            with self.subTest(backup="while running" if "ravizo-2026" in skipped else "stopped"):
                out = site.run_blocks([b for b in restore if b != skipped])
                self.assertIn("no problems found", out)
                self.assertEqual(mode_and_owner(site.storage), root_before)
                restored = tree(site.storage, skip={f"{site.storage}/.staging"})
                self.assertEqual({k: v for k, v in restored.items() if not k.startswith(".")},
                                 {k: v for k, v in backed_up.items() if not k.startswith(".")})
                with open(site.settings, "rb") as f:
                    self.assertEqual(f.read(), settings_backed_up)
                self.assertFalse(os.path.exists(f"{site.storage}/DAVE"))
                self.assertFalse(glob.glob(site.state + "/*.before-restore"))
                self.assert_guest_sees("alice", "alice123", ["song.mp3.part-x9Y8z7", "docs/"])
                accounts = site.admin("accounts", "--json")
                self.assertEqual(sorted(a["name"] for a in json.loads(accounts.stdout)),
                                 ["ALICE", "CAROL"], accounts.stdout)
                self.assert_check_clean()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
