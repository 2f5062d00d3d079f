#!/usr/bin/env python3
"""A long paste through a real terminal (tmux), beside a plain reader of the same terminal.

Pastes a text of --chars characters (lines of 49 letters and a line end, the last line a marker)
as a bracketed paste into
  vaskorn   the text editor of the file service (F9, a new file): saved, the file must hold
            the whole text; timed to the last character shown on the screen;
  tavo      the search field (F7 on the browse screen of the sample's CLIENTS.PRJ): no TAVO
            field holds more than 258 characters, so the field takes its 34 and the rest of the
            paste is dropped as a filled field drops it; timed to the screen answering the Esc
            sent after the paste (every key before it read); the table must stay as it was.
Beside each, the same paste into `cat` (the reference: what the terminal itself takes to hand
the bytes over, to its last byte written). Best of --runs.

  paste_bench.py [--bin DIR] [--chars N] [--runs N]

--bin is the build's bin directory (default build-release/bin beside this folder's parent).
Nothing is asserted; a paste that did not arrive whole is printed as a failure.
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = "КОНЕЦ ВСТАВКИ"


class Tmux:
    def __init__(self, command, cwd):
        self.dir = tempfile.mkdtemp(prefix="paste-bench-")
        self.sock = os.path.join(self.dir, "sock")
        self.run("new-session", "-d", "-s", "b", "-x", "80", "-y", "25", "-c", cwd,
                 "env -u PC_SCRIPT -u PC_DUMP TERM=xterm-256color " + command)

    def run(self, *args):
        return subprocess.run(["tmux", "-u", "-S", self.sock, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "b")

    def wait_for(self, text, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if text in self.screen():
                return True
            time.sleep(0.005)
        raise RuntimeError("the screen never showed %r:\n%s" % (text, self.screen()))

    def keys(self, *keys):
        self.run("send-keys", "-t", "b", *keys)

    def paste(self, path):
        self.run("load-buffer", path)
        self.run("paste-buffer", "-p", "-t", "b")

    def close(self):
        self.run("kill-server")
        shutil.rmtree(self.dir, ignore_errors=True)


def paste_text(chars):
    lines, n = [], 0
    while n + 50 < chars - len(MARK):
        lines.append("".join(chr(ord("a") + (n + i) % 26) for i in range(49)))
        n += 50
    lines.append(MARK)
    return "\n".join(lines)


def timed_paste(t, path, shown):
    t.paste(path)
    start = time.monotonic()
    shown()
    return time.monotonic() - start


def tavo(bin_dir, path, text):
    work = tempfile.mkdtemp(prefix="paste-tavo-")
    shutil.copytree(os.path.join(ROOT, "demo", "tavo"), work, dirs_exist_ok=True)
    table = os.path.join(work, "BASE", "CLIENTS.DBF")
    with open(table, "rb") as f:
        before = f.read()
    t = Tmux(os.path.join(bin_dir, "tavo"), work)
    try:
        t.wait_for("ЗАКОНЧИТЬ")
        t.keys("Enter")
        t.wait_for("clients.prj")
        time.sleep(0.5)  # the chooser reads keys once it has listed the folder
        t.keys("Down")
        time.sleep(0.3)
        t.keys("Enter")
        t.wait_for("F7Поиск")
        t.keys("F7")
        t.wait_for("Найти")

        def answered():
            # the field took its characters and the search choice opened; Esc after the paste
            # is read once every key before it was, and closes it
            t.wait_for("Поиск по началу поля", 120)
            t.keys("Escape")
            end = time.monotonic() + 120
            while "Поиск по началу поля" in t.screen() and time.monotonic() < end:
                time.sleep(0.002)

        seconds = timed_paste(t, path, answered)
        for _ in range(10):  # out of the search box and the browse screen
            if "ЗАКОНЧИТЬ" in t.screen():
                break
            t.keys("Escape")
            time.sleep(1)
        t.wait_for("ЗАКОНЧИТЬ")
        with open(table, "rb") as f:
            same = f.read() == before
        return seconds, same
    finally:
        t.close()
        shutil.rmtree(work, ignore_errors=True)


def vaskorn(bin_dir, path, text):
    work = tempfile.mkdtemp(prefix="paste-vaskorn-")
    shutil.copytree(os.path.join(ROOT, "demo", "vaskorn"), work, dirs_exist_ok=True)
    t = Tmux(os.path.join(bin_dir, "vaskorn"), work)
    try:
        t.wait_for("В А С К О Р Н")
        t.keys("Enter")
        t.wait_for("Файловый сервис")
        t.keys("Right", "Right", "Enter")
        t.wait_for("F9")
        t.keys("F9")
        time.sleep(0.3)
        t.keys("-l", "PASTE.TXT")
        t.keys("Enter")
        t.wait_for("PASTE.TXT")
        seconds = timed_paste(t, path, lambda: t.wait_for(MARK, 120))
        t.keys("Escape")
        end = time.monotonic() + 30
        saved = ""
        while time.monotonic() < end and MARK not in saved:
            time.sleep(0.05)
            try:
                with open(os.path.join(work, "PASTE.TXT"), "rb") as f:
                    saved = f.read().decode("cp866").replace("\r\n", "\n")
            except OSError:
                pass
        return seconds, saved.rstrip("\n") == text
    finally:
        t.close()
        shutil.rmtree(work, ignore_errors=True)


def cat(path, text):
    work = tempfile.mkdtemp(prefix="paste-cat-")
    out = os.path.join(work, "out.txt")
    t = Tmux("sh -c 'stty raw -echo; cat > %s'" % out, work)
    try:
        time.sleep(0.3)

        def written():
            end = time.monotonic() + 60
            while time.monotonic() < end:
                with open(out, "rb") as f:
                    if MARK.encode() in f.read():
                        return
                time.sleep(0.001)
            raise RuntimeError("cat never received the whole paste")

        seconds = timed_paste(t, path, written)
        with open(out, "rb") as f:
            got = f.read().decode().replace("\x1b[200~", "").replace("\x1b[201~", "").replace("\r", "\n")
        return seconds, got.rstrip("\n") == text
    finally:
        t.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build-release", "bin"))
    ap.add_argument("--chars", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    text = paste_text(a.chars)
    fd, path = tempfile.mkstemp(suffix=".txt")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    print("paste of %d characters in %d lines" % (len(text), text.count("\n") + 1))
    print("%-10s %12s %12s  %s" % ("into", "program s", "cat s", "as it should be"))
    for name, run in (("tavo", tavo), ("vaskorn", vaskorn)):
        best, best_ref, whole = None, None, True
        for _ in range(a.runs):
            s, ok = run(a.bin, path, text)
            r, ref_ok = cat(path, text)
            whole = whole and ok and ref_ok
            best = s if best is None else min(best, s)
            best_ref = r if best_ref is None else min(best_ref, r)
        print("%-10s %12.4f %12.4f  %s" % (name, best, best_ref, "yes" if whole else "NO: text lost or changed"))
    os.unlink(path)


if __name__ == "__main__":
    main()
