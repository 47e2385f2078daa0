#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets added with the engine, transfer and client
targets (corpus/<target>/). The committed seeds are its output; run it again after changing
it. The language seeds also take the shipped LANGUAGE/*.lng files when a default build made
them (build/default/bin/LANGUAGE)."""
import io
import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def pack(data: bytes) -> bytes:
    return struct.pack("<II", len(data), 0) + zlib.compress(data)


def pack_text(text: str) -> bytes:
    return pack(text.encode("utf-8") + b"\0")


def frame(payload: bytes) -> bytes:
    return struct.pack("<I", len(payload)) + payload


END = frame(b"ok")


def write(target: str, seeds: dict):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def dispatch_seeds():
    home, other = b"\x00", b"\x01"  # from 127.0.0.1, ALICE's login address / 127.0.0.2, BOB's
    texts = {
        "diskinfo": home + b"diskinfo",
        "register": home + b"userreg|CAROL|pw",
        "register_reserved": home + b"userreg|USERLOGINIP|pw",
        "register_existing": other + b"userreg|alice|taken",
        "login": home + b"userlogin|ALICE|secret",
        "login_plain": other + b"userlogin|BOB|bobpass",
        "login_wrong": home + b"userlogin|alice|SECRET",
        "password": home + b"userpass|ALICE|secret|new",
        "dirlist": home + b"dirlist|ALICE|\\",
        "dirlist_sub": home + b"dirlist|ALICE|\\Games\\",
        "dirlist_link": home + b"dirlist|ALICE|\\out\\",
        "dirlist_foreign": other + b"dirlist|ALICE|\\",
        "delit": home + b"delit|ALICE|\\a.txt*\\Games\\*",
        "delit_escape": home + b"delit|ALICE|\\..\\BOB\\*\\out\\secret.txt*\\out*",
        "usersize": home + b"usersize|ALICE",
        "createfolder": home + b"createfolder|ALICE|\\|new\\deeper",
        "createfolder_escape": home + b"createfolder|ALICE|\\..\\..\\|x",
        "addlovegame": home + b"addlovegame|ALICE|99",
        "dellovegame": home + b"dellovegame|ALICE|12",
        "getlovegame": home + b"getlovegame|ALICE",
        "uphabit": home + b"uphabit|ime|ALICE|\r\nfirst\r\nsecond",
        "downhabit": home + b"downhabit|ime|ALICE",
        "bob_dirlist": other + b"dirlist|BOB|\\",
        "delit_foreign": other + b"delit|ALICE|\\a.txt*\\Games\\*",
        "uphabit_foreign": other + b"uphabit|ime|ALICE|\r\nx",
        "datagram": home + pack_text("dirlist|ALICE|\\Games\\"),
        "datagram_login": home + pack_text("userlogin|ALICE|secret"),
    }
    write("dispatch_fuzz", texts)


def transfer_seeds():
    full = bytes(range(256)) * 200  # one 51,200-byte data frame
    seeds = {
        "upload": b"\x00\x05\\\n" + frame(pack_text("new.txt*sub\\deep.txt"))
        + frame(b"hello") + END + frame(full) + frame(b"tail") + END,
        "upload_replace": b"\x00\x07\\Games\\\n" + frame(pack_text("b.txt"))
        + frame(b"new beta") + END,
        "upload_escape": b"\x00\x01\\\n"
        + frame(pack_text("..\\..\\BOB\\Disk\\x.txt*out\\y.txt*C:\\z.txt*dir\\"))
        + frame(b"x") + END + frame(b"y") + END + frame(b"z") + END + frame(b"d") + END,
        "upload_other_guest": b"\x00\x01\\\n" + frame(pack_text("bob\\x.txt*bob\\bob.txt"))
        + frame(b"x") + END + frame(b"y") + END,
        "upload_cut": b"\x00\x09\\\n" + frame(pack_text("a.txt")) + frame(b"half"),
        "upload_empty_frame": b"\x00\x02\\\n" + frame(pack_text("a.txt")) + frame(b""),
        "upsave": b"\x01\x03" + b"2.zip\n" + frame(b"PK archive bytes") + END,
        "upsave_replace": b"\x01\x04" + b"1.zip\n" + frame(full) + frame(b"more") + END,
        "upsave_escape": b"\x01\x05" + b"..\\1.zip\n" + frame(b"x") + END,
        "sendlist": b"\x02\x00" + b"\\|a.txt*Games*out*..\\..*missing.txt*\n",
        "sendlist_other_guest": b"\x02\x00" + b"\\|bob\\bob.txt*bob*\n",
        "sendlist_sub": b"\x02\x00" + b"\\Games\\|Deep*b.txt*\n",
    }
    write("transfer_fuzz", seeds)


def frames_seeds():
    seeds = {
        "upload": b"\x00\x11" + frame(pack_text("a.txt*b.txt")) + frame(b"data")
        + END + frame(b"x" * 51200) + END,
        "small_caps": b"\x90\x22" + frame(b"0123456789") + frame(b"0123456789abcdefghij"),
        "cut": b"\x00\x33" + frame(b"whole") + b"\x10\x00\x00\x00part",
        "empty_frames": b"\x85\x44" + frame(b"") + frame(b"") + frame(b"abc"),
    }
    write("frames_fuzz", seeds)


def profile_seeds():
    ini = b"[SYSTEM]\r\nROOTDIR=D:\\store\r\nDISKSIZE=512\r\n[ALICE]\r\nPASSWORD=x\r\n"
    utf16 = b"\xff\xfe" + "[LOVEGAME]\r\nIDLIST=1|2|\r\n[IME]\r\nIMELIST=拼音\r\n".encode("utf-16-le")
    seeds = {
        "write_new_key": ini + b"\0\0ALICE|USESIZE|.25",
        "write_injection": ini + b"\0\0ALICE|PASSWORD|y\r\n[SYSTEM]\r\nROOTDIR=/evil",
        "write_utf16": utf16 + "\0\0IME|IMELIST|五笔".encode("utf-8"),
        "write_new_section": utf16 + b"\0\0URL|URLLIST| spaced ",
    }
    write("profile_fuzz", seeds)


def language_seeds():
    text = ("[Login]\r\nCaption=Log in\r\nUserLabel=User\r\n[Login]\r\nCaption=second\r\n"
            "ignored\r\n  =x\r\n[Disk]\r\nKey= spaced value \r\nKey=again\r\n[]\r\n"
            "Empty=section\r\n")
    seeds = {"text": text.encode("utf-8"), "packed": pack_text(text),
             "damaged": pack_text(text)[:30]}
    shipped = os.path.join(ROOT, "build", "default", "bin", "LANGUAGE")
    if os.path.isdir(shipped):
        for name in sorted(os.listdir(shipped)):
            with open(os.path.join(shipped, name), "rb") as f:
                seeds["shipped_" + name] = f.read()
    write("language_fuzz", seeds)


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2024, 3, 7, 12, 30, 10))
            info.compress_type = compression
            z.writestr(info, data)
    return out.getvalue()


def unzip_seeds():
    plain = zip_bytes([("save.dat", b"level 3" * 50), ("profile\\slot1.sav", b"slot"),
                       ("folder/", b""), ("folder/inner.txt", b"inner")])
    bad_crc = bytearray(zip_bytes([("c.txt", b"checksum me")], zipfile.ZIP_STORED))
    bad_crc[30 + len("c.txt")] ^= 0xFF  # first data byte of the stored entry
    seeds = {
        "plain": plain,
        "stored": zip_bytes([("a.txt", b"stored"), ("b/c.txt", b"deep")], zipfile.ZIP_STORED),
        "slip": zip_bytes([("../evil.txt", b"x"), ("/abs.txt", b"y"), ("C:\\drive.txt", b"z"),
                           ("a\\..\\..\\up.txt", b"w"), ("ok.txt", b"ok")]),
        "utf8": zip_bytes([("存档/进度.sav", b"\x00\x01\x02")]),
        "bad_crc": bytes(bad_crc),
        "empty": zip_bytes([]),
        "cut": plain[: len(plain) // 2],
    }
    write("unzip_fuzz", seeds)


def paths_seeds():
    seeds = {
        "plain": b"Games\\Deep\\c.txt",
        "doubled": b"\\\\a\\.\\b\\",
        "climb": b"a\\..\\..\\x",
        "drive": b"C:\\Windows",
        "mixed": b"./a/b/../c",
        "dots": b"a\\...\\b",
        "chinese": "资料\\第二层\\一字节.bin".encode(),
    }
    write("paths_fuzz", seeds)


def client_replies_seeds():
    seeds = {
        "datagram_listing": b"\x00" + pack_text("dirlist|*照片|1*存档.sav|0*a|0*|1*"),
        "datagram_usage": b"\x00" + pack_text("usersize|512|3.5"),
        "text_listing": b"\x01dirlist|*Games|1*notes.txt|0*1abc|1x*",
        "text_usage": b"\x01usersize|1e3|nan",
        "names": "\x02Games\nnotes.txt\n存档\nx\n\n说明.doc".encode(),
    }
    write("client_replies_fuzz", seeds)


def client_download_seeds():
    # Byte 0: even, the list text packed here; odd, the frame's bytes as they come.
    seeds = {
        "folder": b"\x00\\Games\\*a.txt\nGames\\b.txt*Games\\Deep\\c.txt*a.txt*other.txt",
        "escape": b"\x00Games*a\n..\\x*Games\\..\\..\\y*C:\\z*\\Games\\c:d*Games/./e*a\x01b*"
        b"Games\\\\f*Gamesx\\g",
        "odd_selection": "\x00资料*/a/*C:\\b*.\\.*\n资料\\一.bin*a\\x*b*./a".encode(),
        "empty": b"\x00a\n",
        "raw": b"\x01a\n" + pack_text("a*a\\b*..\\c"),
        "raw_cut": b"\x01a\n" + pack_text("a*b")[:9],
    }
    write("client_download_fuzz", seeds)


def download_list_seeds():
    # Byte 0 picks the folder shown: 0 top, 1 sub, 2 sub\deep, 3 missing, 4 through a link.
    seeds = {
        "top": b"\x00top.txt*sub*sub2*out*",
        "sub": b"\x01one*deep*in_link*out_link*dir_link*fifo*dangling*empty*",
        "deep": b"\x02three*more\\four*..\\two*",
        "missing": b"\x03a*b\\c*",
        "linked": b"\x04five*six*",
        "other_guest": b"\x00bob\\bob.txt*bob*sub\\bob_link*sub*",
        "odd": "\x00名字.txt*pipe|name*sub\\.\\one*sub\\\\two*C:\\x*sub/one*top.txt\\x".encode(),
    }
    write("download_list_fuzz", seeds)


if __name__ == "__main__":
    dispatch_seeds()
    paths_seeds()
    client_replies_seeds()
    client_download_seeds()
    download_list_seeds()
    transfer_seeds()
    frames_seeds()
    profile_seeds()
    language_seeds()
    unzip_seeds()
    sys.exit(0)
