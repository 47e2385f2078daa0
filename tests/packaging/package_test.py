#!/usr/bin/env python3
"""Builds the Debian packages of this build with CPack, unpacks them into a scratch root
with dpkg -x and checks what an installation would get: every file where the service,
the desktop entries and the links expect it, maintainer scripts that parse, and an
engine from the unpacked server package that serves the default settings. lintian finds
nothing that packaging/README.md does not explain, and hardening-check passes every
program. Then the server
package goes through install, upgrade, remove, purge and install again with the real dpkg
in a throw-away root (overlays of this machine's /usr, /etc and /var in a mount namespace
of this process; systemctl is a stub that logs), and the accounts file, the modes and the
guests' data must come through every step unchanged, with the modes the operator gave the
data folders.

usage: package_test.py BUILD_DIR CPACK"""
import configparser
import ctypes
import gzip
import os
import pwd
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from file_tree import tree  # noqa: E402

BUILD_DIR, CPACK = sys.argv[1], sys.argv[2]
PACKAGING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging")


def shipped_build():
    """Whether this build is one packages are shipped from: the default preset's, with the
    hardening flags (not the sanitizers' or the fuzzers')."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return "RAVIZO_HARDENING:BOOL=ON" in f.read().splitlines()


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def pack(text):
    body = text.encode() + b"\0"
    return struct.pack("<II", len(body), 0) + zlib.compress(body)


def unpack(datagram):
    (length,) = struct.unpack_from("<I", datagram)
    body = zlib.decompress(datagram[8:])
    assert len(body) == length
    return body[:-1].decode()


CLONE_NEWNS = 0x00020000
SETTINGS = "/var/lib/ravizo/Data/MavrelData.ini"


def private_mounts():
    """Moves this process into a mount namespace of its own; the reason when it cannot."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return os.strerror(ctypes.get_errno())
    run("mount", "--make-rprivate", "/")
    return None


class ThrowAwayRoot:
    """A root for chroot whose /usr, /etc and /var are overlays of this machine's (writes
    land in the scratch folder), with /opt, /run and /tmp of its own, /dev holding only
    null, and a systemctl that logs its arguments to /var/log/systemctl.log."""

    def __init__(self, base):
        self.root = os.path.join(base, "root")
        self.mounts = []
        for name in ("usr", "etc", "var"):
            upper, work = (os.path.join(base, kind, name) for kind in ("upper", "work"))
            target = os.path.join(self.root, name)
            for folder in (upper, work, target):
                os.makedirs(folder)
            run("mount", "-t", "overlay", "overlay", "-o",
                f"lowerdir=/{name},upperdir={upper},workdir={work}", target)
            self.mounts.append(target)
        for link in ("bin", "lib", "lib64", "sbin"):
            if os.path.islink("/" + link):
                os.symlink(os.readlink("/" + link), os.path.join(self.root, link))
        for folder in ("dev", "proc", "tmp", "opt", "root", "run/systemd/system"):
            os.makedirs(os.path.join(self.root, folder), exist_ok=True)
        os.chmod(os.path.join(self.root, "tmp"), 0o1777)
        os.mknod(os.path.join(self.root, "dev/null"), 0o666 | 0o020000, os.makedev(1, 3))
        os.chmod(os.path.join(self.root, "dev/null"), 0o666)
        run("mount", "-t", "proc", "proc", os.path.join(self.root, "proc"))
        self.mounts.append(os.path.join(self.root, "proc"))
        stub = self.path("/usr/local/sbin/systemctl")
        os.makedirs(os.path.dirname(stub), exist_ok=True)
        with open(stub, "w") as f:
            f.write('#!/bin/sh\necho "$*" >> /var/log/systemctl.log\n')
        os.chmod(stub, 0o755)

    def path(self, inside):
        return self.root + inside

    def run(self, *command):
        env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
        done = subprocess.run(["chroot", self.root, *command], env=env, capture_output=True,
                              text=True)
        if done.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed:\n{done.stdout}{done.stderr}")
        return done.stdout

    def systemctl_calls(self):
        log = self.path("/var/log/systemctl.log")
        if not os.path.exists(log):
            return []
        with open(log) as f:
            calls = f.read().splitlines()
        os.remove(log)
        return calls

    def close(self):
        for target in reversed(self.mounts):
            subprocess.run(["umount", "-l", target], check=False)
        self.mounts = []


def accounts_file(count):
    """A settings file as a café's engine leaves it after years: many accounts, their
    dates and addresses, CR LF lines."""
    rng = random.Random(7)
    lines = ["[SYSTEM]", "ROOTDIR=/var/lib/ravizo/storage/", "DISKSIZE=2048", "AUTOCLEAR=90"]
    times, addresses = ["[USERLOGINTIME]"], ["[USERLOGINIP]"]
    for i in range(count):
        user = f"GUEST{i:04d}"
        salt = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(22))
        lines += [f"[{user}]", f"PASSWORD=$argon2id$v=19$m=65536,t=2,p=1${salt}$hash{i}",
                  f"USESIZE={rng.random() * 500:.2f}"]
        times.append(f"{user}={rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}-2026")
        addresses.append(f"{user}=192.168.{i // 250}.{i % 250 + 2}")
    return ("\r\n".join(lines + times + addresses) + "\r\n").encode()


def ini(path):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_string(f.read())
    return parser


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="ravizo-pkg-")
        out = os.path.join(cls.scratch.name, "out")
        run(CPACK, "-G", "DEB", "-B", out, "--config",
            os.path.join(BUILD_DIR, "CPackConfig.cmake"), cwd=BUILD_DIR)
        cls.debs = {}
        for name in os.listdir(out):
            if name.endswith(".deb"):
                cls.debs[name.split("_")[0]] = os.path.join(out, name)
        cls.roots = {}
        for package, deb in cls.debs.items():
            root = os.path.join(cls.scratch.name, package)
            run("dpkg", "-x", deb, root)
            control = os.path.join(cls.scratch.name, package + ".control")
            run("dpkg-deb", "-e", deb, control)
            cls.roots[package] = root

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def upgraded_deb(self, package):
        """The package again with a higher version, as the next release would be."""
        folder = os.path.join(self.scratch.name, package + ".next")
        run("dpkg-deb", "-R", self.debs[package], folder)
        control = os.path.join(folder, "DEBIAN", "control")
        with open(control) as f:
            text = f.read()
        version = self.field(package, "Version")
        with open(control, "w") as f:
            f.write(text.replace(f"Version: {version}\n", f"Version: {version}+next1\n"))
        deb = os.path.join(self.scratch.name, package + "_next.deb")
        run("dpkg-deb", "--root-owner-group", "-b", folder, deb)
        return deb, version + "+next1"

    def field(self, package, name):
        return run("dpkg-deb", "-f", self.debs[package], name).strip()

    def control(self, package, name):
        return os.path.join(self.scratch.name, package + ".control", name)

    def test_packages_with_their_dependencies(self):
        self.assertEqual(sorted(self.debs), ["ravizo-client", "ravizo-console", "ravizo-server"])
        server = self.field("ravizo-server", "Depends")
        for needed in ("adduser", "libsodium23"):
            self.assertIn(needed, server)
        # A headless server gets no GUI: the console is a package of its own.
        self.assertNotIn("qt6", server.lower())
        console = self.field("ravizo-console", "Depends")
        version = self.field("ravizo-server", "Version")
        for needed in (f"ravizo-server (= {version})", "libqt6widgets6", "qt6-qpa-plugins"):
            self.assertIn(needed, console)
        for field in ("Replaces", "Breaks"):
            self.assertEqual(self.field("ravizo-console", field), f"ravizo-server (<< {version})")
        client = self.field("ravizo-client", "Depends")
        for needed in ("libmdb3", "libminizip1", "libqt6network6", "qt6-qpa-plugins"):
            self.assertIn(needed, client)

    def test_server_files_unit_and_default_settings(self):
        root = self.roots["ravizo-server"]
        self.assertTrue(os.access(f"{root}/opt/ravizo/server/Corvane", os.X_OK))
        self.assertFalse(os.path.exists(f"{root}/opt/ravizo/server/ServerConsole"))
        self.assertEqual(os.readlink(f"{root}/opt/ravizo/server/Data"), "/var/lib/ravizo/Data")

        settings = ini(f"{root}/usr/share/ravizo/MavrelData.ini")["SYSTEM"]
        self.assertEqual(settings["ROOTDIR"], "/var/lib/ravizo/storage/")
        self.assertEqual(settings["DISKSIZE"], "512")
        self.assertEqual(settings["AUTOCLEAR"], "30")

        unit = ini(f"{root}/lib/systemd/system/ravizo-engine.service")
        service = unit["Service"]
        self.assertEqual(service["User"], "ravizo")
        self.assertEqual(service["ExecStart"], "/opt/ravizo/server/Corvane")
        self.assertEqual(service["NoNewPrivileges"], "yes")
        for cap in ("MemoryMax", "TasksMax", "LimitNOFILE"):
            self.assertIn(cap, service)
        # systemd's own measure of how exposed the service is (it was 7.1 before hardening).
        if shutil.which("systemd-analyze"):
            report = subprocess.run(
                ["systemd-analyze", "security", "--offline=yes", "--no-pager",
                 f"{root}/lib/systemd/system/ravizo-engine.service"],
                capture_output=True, text=True)
            level = [line for line in report.stdout.splitlines() if "Overall exposure" in line]
            if level:
                self.assertLessEqual(float(level[0].split(":")[1].split()[0]), 2.0, level[0])
        self.assertEqual(unit["Install"]["WantedBy"], "multi-user.target")

        console = self.roots["ravizo-console"]
        entry = ini(f"{console}/usr/share/applications/ravizo-console.desktop")["Desktop Entry"]
        self.assertTrue(os.access(console + entry["Exec"], os.X_OK))
        self.assertEqual(entry["Path"], "/opt/ravizo/server")

        for script in ("postinst", "prerm", "postrm"):
            run("sh", "-n", self.control("ravizo-server", script))
        self.assertNotIn("not found", run("ldd", f"{root}/opt/ravizo/server/ravizo-admin"))
        with open(self.control("ravizo-server", "postinst")) as f:
            postinst = f.read()
        for step in ("adduser --system", "/var/lib/ravizo/Data:2770",
                     "/usr/share/ravizo/MavrelData.ini", "systemctl enable ravizo-engine"):
            self.assertIn(step, postinst)

    def test_lintian_finds_only_what_the_packaging_readme_explains(self):
        if not shipped_build():
            self.skipTest("packages of a sanitizer build are never shipped")
        with open(os.path.join(PACKAGING, "README.md")) as f:
            readme = f.read()
        done = subprocess.run(["lintian", "--tag-display-limit", "0", *self.debs.values()],
                              capture_output=True, text=True)
        tags = set()
        for line in done.stdout.splitlines():
            found = re.match(r"([EWX]): ([\w.+-]+)(?: \w+)?: ([\w.+-]+)", line)
            if found:
                tags.add((found.group(2), found.group(3)))
        self.assertIn(done.returncode, (0, 1), done.stderr)  # 2: lintian itself failed
        unexplained = sorted(f"{p}: {t}" for p, t in tags if f"`{t}`" not in readme)
        self.assertEqual(unexplained, [], done.stdout)
        # An override without its reason in the README is a tag hidden, not explained.
        for component in ("server", "console", "client"):
            with open(os.path.join(PACKAGING, "lintian", "ravizo-" + component)) as f:
                for line in f:
                    if line.strip() and not line.startswith("#"):
                        tag = line.split(":", 1)[1].split()[0]
                        self.assertIn(f"`{tag}`", readme, line)

    def test_every_program_is_hardened(self):
        if not shipped_build():
            self.skipTest("built without RAVIZO_HARDENING (the sanitizer presets)")
        programs = [f"{self.roots['ravizo-server']}/opt/ravizo/server/{name}"
                    for name in ("Corvane", "ravizo-admin")]
        programs.append(f"{self.roots['ravizo-console']}/opt/ravizo/server/ServerConsole")
        client = f"{self.roots['ravizo-client']}/opt/ravizo/client"
        programs += [f"{client}/{name}" for name in ("ClientLauncher", "ravizo-cli")]
        # Control-flow protection is not among Debian 12's dpkg-buildflags; the client calls
        # no libc function whose size FORTIFY could check (packaging/README.md).
        for options, checked in ((["--nocfprotection"], programs),
                                 (["--nocfprotection", "--nofortify"], [f"{client}/Disk.dll"])):
            done = subprocess.run(["hardening-check", *options, *checked], capture_output=True,
                                  text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_operator_tool_with_its_manual_and_completion(self):
        root = self.roots["ravizo-server"]
        self.assertTrue(os.access(f"{root}/opt/ravizo/server/ravizo-admin", os.X_OK))
        self.assertEqual(os.readlink(f"{root}/usr/bin/ravizo-admin"),
                         "/opt/ravizo/server/ravizo-admin")

        page = f"{root}/usr/share/man/man8/ravizo-admin.8.gz"
        with gzip.open(page, "rt") as f:
            self.assertTrue(f.read().startswith(".TH RAVIZO-ADMIN 8"))
        rendered = run("man", "-l", page, env={**os.environ, "MANWIDTH": "80"})
        for section in ("SYNOPSIS", "EXIT STATUS", "check [--repair]"):
            self.assertIn(section, rendered)

        completion = f"{root}/usr/share/bash-completion/completions/ravizo-admin"
        script = (f"source {completion}; complete -p ravizo-admin; "
                  "COMP_WORDS=(ravizo-admin cl); COMP_CWORD=1; _ravizo_admin; "
                  'echo "${COMPREPLY[@]}"; '
                  "COMP_WORDS=(ravizo-admin check --r); COMP_CWORD=2; _ravizo_admin; "
                  'echo "${COMPREPLY[@]}"')
        out = run("bash", "-c", script).splitlines()
        self.assertEqual(out, ["complete -F _ravizo_admin ravizo-admin", "cleanup", "--repair"])

    def test_client_files_links_and_configuration(self):
        root = self.roots["ravizo-client"]
        folder = f"{root}/opt/ravizo/client"
        for program in ("ClientLauncher", "Disk.dll"):
            self.assertTrue(os.access(f"{folder}/{program}", os.X_OK), program)
        for language in ("Chinese", "English"):
            self.assertTrue(os.path.getsize(f"{folder}/LANGUAGE/{language}.lng") > 0)

        with open(self.control("ravizo-client", "conffiles")) as f:
            conffiles = f.read().split()
        links = {"Server.ini": "Server.ini", "Data/CONFIG.INI": "CONFIG.INI",
                 "Data/Client.ini": "Client.ini", "Data/Vdisk.ini": "Vdisk.ini",
                 "Data/GameSave.ini": "GameSave.ini"}
        for link, name in links.items():
            target = os.readlink(f"{folder}/{link}")
            self.assertEqual(target, f"/etc/ravizo/client/{name}")
            self.assertIn(target, conffiles)
            self.assertTrue(os.path.isfile(root + target), target)
        self.assertEqual(ini(f"{root}/etc/ravizo/client/Server.ini")["SYSTEM"]["IP"], "127.0.0.1")
        self.assertEqual(ini(f"{root}/etc/ravizo/client/CONFIG.INI")["SYSTEM"]["LANGUAGE"],
                         "Chinese")

        entry = ini(f"{root}/usr/share/applications/ravizo-disk.desktop")["Desktop Entry"]
        self.assertTrue(os.access(root + entry["Exec"], os.X_OK))
        run("sh", "-n", self.control("ravizo-client", "postinst"))

        for program in ("ClientLauncher", "Disk.dll", "ravizo-cli"):
            self.assertNotIn("not found", run("ldd", f"{folder}/{program}"))

    def test_no_guest_can_change_the_client_or_its_configuration(self):
        # Owners and modes as dpkg will install them.
        for line in run("dpkg-deb", "-c", self.debs["ravizo-client"]).splitlines():
            mode, owner, _size, _date, _time, path = line.split()[:6]
            path = path.lstrip(".")
            self.assertEqual(owner, "root/root", path)
            if mode.startswith("l"):
                continue
            self.assertNotIn("w", mode[5] + mode[8], f"{path} {mode}: writable by others than root")
            self.assertNotIn("s", mode, f"{path} {mode}")

        # The post-install script on an unpacked root, with the group calls recorded.
        root = self.roots["ravizo-client"]
        stubs = os.path.join(self.scratch.name, "stubs")
        os.makedirs(stubs, exist_ok=True)
        calls = os.path.join(self.scratch.name, "calls")
        for tool in ("getent", "addgroup", "chown"):
            with open(os.path.join(stubs, tool), "w") as f:
                f.write(f"#!/bin/sh\necho {tool} \"$@\" >> {calls}\n")
            os.chmod(os.path.join(stubs, tool), 0o755)
        # An older version's group-writable folders are taken back.
        os.chmod(f"{root}/opt/ravizo/client", 0o2775)
        env = dict(os.environ, DPKG_ROOT=root, PATH=stubs + ":" + os.environ["PATH"])
        run("sh", self.control("ravizo-client", "postinst"), "configure", env=env)
        for folder in ("opt/ravizo/client", "opt/ravizo/client/Data"):
            self.assertEqual(os.stat(f"{root}/{folder}").st_mode & 0o7777, 0o755, folder)
        work = f"{root}/var/lib/ravizo-client"
        # Each account writes to a 0700 folder of its own in it; the sticky bit keeps others
        # from renaming or removing it.
        self.assertEqual(os.stat(work).st_mode & 0o7777, 0o3770)
        with open(calls) as f:
            self.assertIn(f"chown root:ravizo-client {work}", f.read())
        # Tapwell.ini, which the café's other program reads, leads into the writable folder.
        self.assertEqual(os.readlink(f"{root}/opt/ravizo/client/Data/Tapwell.ini"),
                         "/var/lib/ravizo-client/Tapwell.ini")
        self.assertEqual(ini(f"{root}/etc/ravizo/client/CONFIG.INI")["SYSTEM"]["WORKDIR"],
                         "/var/lib/ravizo-client")

    def test_command_line_client_on_path_with_its_manual(self):
        root = self.roots["ravizo-client"]
        self.assertEqual(os.readlink(f"{root}/usr/bin/ravizo-cli"), "/opt/ravizo/client/ravizo-cli")
        program = f"{root}/opt/ravizo/client/ravizo-cli"
        self.assertIn("save-restore GAME_ID ARCHIVE.zip", run(program, "--help"))
        manual = run("sh", "-c", f"zcat {root}/usr/share/man/man1/ravizo-cli.1.gz")
        self.assertIn(".SH EXIT STATUS", manual)

    def test_the_unpacked_engine_serves_the_default_settings(self):
        # The package's engine in a copy of its folder whose Data is a real folder (the
        # link points at /var/lib), with the default settings and a scratch storage root.
        folder = os.path.join(self.scratch.name, "engine")
        os.makedirs(f"{folder}/Data")
        for program in ("Corvane", "ravizo-admin"):
            run("cp", f"{self.roots['ravizo-server']}/opt/ravizo/server/{program}", folder)
        with open(f"{self.roots['ravizo-server']}/usr/share/ravizo/MavrelData.ini") as f:
            settings = f.read().replace("/var/lib/ravizo/storage/", f"{folder}/storage/")
        with open(f"{folder}/Data/MavrelData.ini", "w", newline="") as f:
            f.write(settings)

        engine = subprocess.Popen([f"{folder}/Corvane"], stderr=subprocess.PIPE)
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                udp.settimeout(0.5)
                reply = None
                for _ in range(20):
                    udp.sendto(pack("diskinfo"), ("127.0.0.1", 11436))
                    try:
                        reply = unpack(udp.recv(65536))
                        break
                    except socket.timeout:
                        continue
            self.assertEqual(reply, "diskinfo|512|30")
            self.assertTrue(os.path.isdir(f"{folder}/storage"))
            # The operator tool beside it finds the same settings and storage root; it works
            # as the engine's user, here whoever runs the test.
            me = ["--engine-user", pwd.getpwuid(os.geteuid()).pw_name]
            self.assertIn("no problems found", run(f"{folder}/ravizo-admin", *me, "check"))
            self.assertEqual(
                run(f"{folder}/ravizo-admin", *me, "accounts", "--json").strip(), "[]")
        finally:
            engine.kill()
            engine.wait()

    def test_maintainer_scripts_keep_accounts_modes_and_data_through_every_step(self):
        if os.geteuid() != 0:
            self.skipTest("dpkg in a throw-away root needs root")
        why = private_mounts()
        if why:
            self.skipTest("no mount namespace: " + why)
        base = os.path.join(self.scratch.name, "throwaway")
        root = ThrowAwayRoot(base)
        try:
            self.check_package_life(root)
        finally:
            root.close()

    def check_package_life(self, root):
        os.makedirs(root.path("/debs"))
        shutil.copy(self.debs["ravizo-server"], root.path("/debs/first.deb"))
        next_deb, next_version = self.upgraded_deb("ravizo-server")
        shutil.copy(next_deb, root.path("/debs/next.deb"))
        state = root.path("/var/lib/ravizo")

        # Install: the user, the folders with their modes, the default settings, the service.
        root.run("dpkg", "-i", "/debs/first.deb")
        ravizo = root.run("getent", "passwd", "ravizo").split(":")
        uid, gid = int(ravizo[2]), int(ravizo[3])
        self.assertEqual(root.run("getent", "group", "ravizo").split(":")[2], str(gid))
        installed = tree(state, with_top=True)
        self.assertEqual(installed["."][1:], ("0o750", uid, gid))
        self.assertEqual(installed["Data"][1:], ("0o2770", uid, gid))
        self.assertEqual(installed["storage"][1:], ("0o750", uid, gid))
        with open(root.path("/usr/share/ravizo/MavrelData.ini"), "rb") as f:
            self.assertEqual(installed["Data/MavrelData.ini"], (f.read(), "0o660", uid, gid))
        self.assertEqual(root.systemctl_calls(), ["daemon-reload", "enable ravizo-engine.service",
                                                  "restart ravizo-engine.service"])
        self.assertTrue(os.access(root.path("/opt/ravizo/server/Corvane"), os.X_OK))

        # A café's years: hundreds of accounts, and guests' folders and saves.
        with open(root.path(SETTINGS), "wb") as f:
            f.write(accounts_file(400))
        rng = random.Random(3)
        for user in ("GUEST0000", "GUEST0399"):
            for relative, size in (("Disk/照片/a.jpg", 70000), ("Disk/notes.txt", 12),
                                   ("Save/12.zip", 3000), ("SYSTEM.INI", 40)):
                path = os.path.join(state, "storage", user, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(bytes(rng.randrange(256) for _ in range(size)))
        for top, folders, files in os.walk(os.path.join(state, "storage")):
            for name in folders + files:
                os.chown(os.path.join(top, name), uid, gid)
        os.chmod(os.path.join(state, "storage/GUEST0000/Disk/notes.txt"), 0o600)
        # Modes the operator chose, which no later step may reset.
        os.chmod(state, 0o710)
        os.chmod(os.path.join(state, "storage"), 0o770)
        lived_in = tree(state, with_top=True)

        # Upgrade, remove, purge, and install again: nothing of it changes.
        steps = [
            # The old postrm reloads once more before the new postinst.
            ("upgrade", ["dpkg", "-i", "/debs/next.deb"],
             ["daemon-reload", "daemon-reload", "enable ravizo-engine.service",
              "restart ravizo-engine.service"]),
            ("remove", ["dpkg", "-r", "ravizo-server"],
             ["stop ravizo-engine.service", "disable ravizo-engine.service", "daemon-reload"]),
            ("purge", ["dpkg", "-P", "ravizo-server"], ["daemon-reload"]),
            ("install after purge", ["dpkg", "-i", "/debs/next.deb"],
             ["daemon-reload", "enable ravizo-engine.service", "restart ravizo-engine.service"]),
        ]
        for step, command, calls in steps:
            with self.subTest(step):
                root.run(*command)
                after = tree(state, with_top=True)
                changed = sorted(k for k in set(after) | set(lived_in)
                                 if after.get(k) != lived_in.get(k))
                self.assertEqual(changed, [], "changed in /var/lib/ravizo")
                self.assertEqual(root.systemctl_calls(), calls)
                program_there = os.path.exists(root.path("/opt/ravizo/server/Corvane"))
                self.assertEqual(program_there, step in ("upgrade", "install after purge"))
        self.assertEqual(root.run("dpkg-query", "-W", "-f=${Version}", "ravizo-server"),
                         next_version)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
