#!/usr/bin/env python3
"""Random key runs of TAVO, VASKORN and TIRPAL on the headless front end.

Each run takes a fresh copy of the program's demo folder, writes a key script (README,
"Headless scripts") that first walks to a deep screen (TAVO: the browse screen of CLIENTS.PRJ;
VASKORN: past the date into the main menu; TIRPAL: its setup screen) and then types random keys:
function keys with Alt/Ctrl/Shift held or named, Esc, Enter, arrows and paging keys, letters,
digits, short texts and waits of virtual time. The program runs under `timeout` and a run is
flagged when
  - it does not end in time (a hang: an idle program ends with status 3 once the script has no
    keys left, so a run that outlives the timeout is spinning or waiting for ever),
  - its standard error holds a sanitizer report (AddressSanitizer, UBSan "runtime error"),
  - it ends on a signal, or with a status other than 0 (ended from its menu) or 3 (keys ran out).
Flagged scripts are kept in the output folder as PROGRAM-SEED.scr with the program's stderr.

  scripts/monkey.py tavo --runs 200 --keys 150 [--seed 1] [--build build] [--jobs 6]
  scripts/monkey.py tavo --reduce out/tavo-17.scr     # shortest script that still fails the same way
  scripts/monkey.py tavo --replay out/tavo-17.scr     # one run, prints its status and stderr

Use a Debug build (AddressSanitizer + UBSan) for the sanitizer checks. Not run by ctest: the
runs take minutes and their keys are random; what they find becomes a screen test in the room.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FKEYS = ["F%d" % i for i in range(1, 13)]
NAMED = ["Enter", "Esc", "Tab", "S-Tab", "BS", "Space", "Ins", "Del", "Home", "End", "PgUp",
         "PgDn", "Up", "Down", "Left", "Right", "C-Home", "C-End", "C-Left", "C-Right",
         "C-PgUp", "C-PgDn"]
LETTERS = [chr(c) for c in range(ord("A"), ord("Z") + 1)]
TEXTS = ["Иванов", "MSK", "P003", "12.01.92", "010126", "25", "5300.00", "а", "Я", "1", "0",
         "AMOUNT>100", "CITY='MSK'", "*", "?", "..", "-", "99999999999", "31.02.26", "x" * 70,
         "Козлова", "TIRO", "abc", "1.5", "\\", "&", "()", "+"]


def prefix(prog, rng):
    """The keys that take a run to a deep screen before the random part."""
    if prog == "tavo":
        choice = rng.random()
        if choice < 0.7:   # the browse screen of CLIENTS.PRJ
            return ["keys Enter", "wait 100", "keys Down Enter", "wait 300"]
        if choice < 0.85:  # another project of the demo
            return ["keys Enter", "wait 100", "keys %s Enter" % rng.choice(["Down Down Down", "Down Down", "Home"]), "wait 300"]
        return []          # the main menu's other items
    if prog == "vaskorn":
        return ["wait 100", "keys Enter", "wait 100"]
    return ["wait 100"]


def random_key(prog, rng):
    r = rng.random()
    if r < 0.22:
        mod = rng.choice(["", "", "S-", "C-", "A-"])
        return ["keys %s%s" % (mod, rng.choice(FKEYS))]
    if r < 0.30:
        held = rng.choice(["Alt", "Ctrl", "LShift", "RShift"])
        return ["hold " + held, "keys " + rng.choice(FKEYS + ["Enter", "Down", "Up"]), "release"]
    if r < 0.62:
        k = rng.choice(NAMED)
        if k == "Esc" and rng.random() < 0.5:   # fewer Esc: stay deep
            k = "Enter"
        return ["keys " + k]
    if r < 0.70:
        return ["keys %s-%s" % (rng.choice(["C", "A"]), rng.choice(LETTERS))]
    if r < 0.84:
        return ["text " + rng.choice(LETTERS + [str(d) for d in range(10)] + list("абвгдежзи"))]
    if r < 0.92:
        return ["text " + rng.choice(TEXTS)]
    if r < 0.97:
        return ["wait %d" % rng.choice([10, 50, 200, 1000, 61000])]
    return ["keys Down Down Down Enter"]


def make_script(prog, seed, nkeys):
    rng = random.Random("%s-%d" % (prog, seed))
    lines = ["# %s seed %d" % (prog, seed)] + prefix(prog, rng)
    while len(lines) < nkeys:
        lines += random_key(prog, rng)
    return lines


def prepare(prog, build, work):
    demo = os.path.join(ROOT, "demo", prog)
    shutil.copytree(demo, work, dirs_exist_ok=True)
    now = time.time()
    for dirpath, _, files in os.walk(work):   # one time for every file: an older index is stale
        for f in files:
            os.utime(os.path.join(dirpath, f), (now, now))
    if prog == "vaskorn":
        subprocess.run([os.path.join(build, "bin", "vaskorn_demo"), "cards"], cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def run_script(prog, build, lines, timeout):
    """Runs one script in a fresh demo copy; returns (verdict, status, stderr)."""
    with tempfile.TemporaryDirectory(prefix="monkey-") as tmp:
        work = os.path.join(tmp, prog)
        prepare(prog, build, work)
        script = os.path.join(tmp, "keys.scr")
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, PC_SCRIPT=script, PC_DUMP=os.path.join(tmp, "dump.txt"),
                   TAVO_HOME=os.path.join(build, "bin"),
                   ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
                   UBSAN_OPTIONS="print_stacktrace=1")
        cmd = [os.path.join(build, "bin", prog)] + (["TIRO.CFG"] if prog == "tirpal" else [])
        try:
            p = subprocess.run(["timeout", "-s", "KILL", str(timeout)] + cmd, cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, timeout=timeout + 30)
            status, err = p.returncode, p.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            status, err = -9, ""
    return classify(status, err), status, err


def classify(status, err):
    if status in (124, 137, -9):
        return "hang"
    if "AddressSanitizer" in err or "LeakSanitizer" in err or "runtime error:" in err:
        return "sanitizer"
    if status < 0 or status > 128:
        return "signal"
    if status not in (0, 3):
        return "status%d" % status
    return "ok"


def reduce(prog, build, lines, timeout):
    """Drops chunks of lines (then single lines) while the run fails the same way."""
    want, _, _ = run_script(prog, build, lines, timeout)
    if want == "ok":
        print("the script does not fail")
        return lines
    head, body = lines[:1], lines[1:]
    chunk = max(1, len(body) // 2)
    while chunk >= 1:
        i, changed = 0, False
        while i < len(body):
            trial = body[:i] + body[i + chunk:]
            if run_script(prog, build, head + trial, timeout)[0] == want:
                body, changed = trial, True
                print("%s: %d lines" % (want, len(body)), file=sys.stderr)
            else:
                i += chunk
        if not changed:
            chunk //= 2
    return head + body


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("prog", choices=["tavo", "vaskorn", "tirpal"])
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--keys", type=int, default=150, help="script lines per run")
    ap.add_argument("--seed", type=int, default=1, help="seed of the first run")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--timeout", type=int, default=60, help="seconds before a run is a hang")
    ap.add_argument("--out", default="monkey-out")
    ap.add_argument("--reduce", metavar="SCRIPT")
    ap.add_argument("--replay", metavar="SCRIPT")
    a = ap.parse_args()
    build = os.path.abspath(a.build)

    if a.reduce or a.replay:
        with open(a.reduce or a.replay, encoding="utf-8") as f:
            lines = f.read().splitlines()
        if a.replay:
            verdict, status, err = run_script(a.prog, build, lines, a.timeout)
            print(verdict, status)
            print(err)
            return 0 if verdict == "ok" else 1
        print("\n".join(reduce(a.prog, build, lines, a.timeout)))
        return 0

    os.makedirs(a.out, exist_ok=True)

    def one(seed):
        lines = make_script(a.prog, seed, a.keys)
        verdict, status, err = run_script(a.prog, build, lines, a.timeout)
        if verdict != "ok":
            base = os.path.join(a.out, "%s-%d" % (a.prog, seed))
            with open(base + ".scr", "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            with open(base + ".err", "w", encoding="utf-8") as f:
                f.write("status %d\n%s" % (status, err))
        return seed, verdict, status

    found, ends = 0, {}
    with ThreadPoolExecutor(a.jobs) as pool:
        for seed, verdict, status in pool.map(one, range(a.seed, a.seed + a.runs)):
            ends[status] = ends.get(status, 0) + 1
            if verdict != "ok":
                found += 1
                print("%s seed %d: %s (status %d)" % (a.prog, seed, verdict, status), flush=True)
    print("%s: %d runs of %d lines, %d flagged; end statuses %s" % (a.prog, a.runs, a.keys, found, sorted(ends.items())))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
