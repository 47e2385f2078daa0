#!/usr/bin/env python3
"""Builds the Debian packages of this build with CPack, unpacks them into a scratch root
with dpkg -x and checks what an installation would get: every file where the service,
the desktop entries and the links expect it, maintainer scripts that parse, and an
engine from the unpacked server package that serves the default settings.

usage: package_test.py BUILD_DIR CPACK"""
import configparser
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

BUILD_DIR, CPACK = sys.argv[1], sys.argv[2]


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

    def field(self, package, name):
        return run("dpkg-deb", "-f", self.debs[package], name).strip()

    def control(self, package, name):
        return os.path.join(self.scratch.name, package + ".control", name)

    def test_both_packages_with_their_dependencies(self):
        self.assertEqual(sorted(self.debs), ["ravizo-client", "ravizo-server"])
        server = self.field("ravizo-server", "Depends")
        for needed in ("adduser", "libsodium23", "libqt6widgets6", "qt6-qpa-plugins"):
            self.assertIn(needed, server)
        client = self.field("ravizo-client", "Depends")
        for needed in ("libmdb3", "libminizip1", "libqt6network6", "qt6-qpa-plugins"):
            self.assertIn(needed, client)

    def test_server_files_unit_and_default_settings(self):
        root = self.roots["ravizo-server"]
        for program in ("Corvane", "ServerConsole"):
            self.assertTrue(os.access(f"{root}/opt/ravizo/server/{program}", os.X_OK), program)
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
        self.assertEqual(unit["Install"]["WantedBy"], "multi-user.target")

        entry = ini(f"{root}/usr/share/applications/ravizo-console.desktop")["Desktop Entry"]
        self.assertTrue(os.access(root + entry["Exec"], os.X_OK))

        for script in ("postinst", "prerm", "postrm"):
            run("sh", "-n", self.control("ravizo-server", script))
        with open(self.control("ravizo-server", "postinst")) as f:
            postinst = f.read()
        for step in ("adduser --system", "-m 2770 /var/lib/ravizo/Data",
                     "/usr/share/ravizo/MavrelData.ini", "systemctl enable ravizo-engine"):
            self.assertIn(step, postinst)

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
        run("cp", f"{self.roots['ravizo-server']}/opt/ravizo/server/Corvane", folder)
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
        finally:
            engine.kill()
            engine.wait()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
