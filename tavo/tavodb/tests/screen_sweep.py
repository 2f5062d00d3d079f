#!/usr/bin/env python3
"""Screen-level sweep: the three programs run headless on copies of their demos, with damaged
files and with failures injected into the DOS service, and every run is checked.

Damaged files: each set damages one TAVO, VASKORN or TIRPAL file of the demos (cut, garbage
over a stretch of its first kilobyte, a wrong record count, one flipped bit, missing) and runs
the program over it without changing anything on purpose (TAVO: the clients' project opened,
cells opened and confirmed unchanged with Enter, closed; VASKORN and TIRPAL: started and left).

Failures: each writing command of the screens runs once cleanly, then with `PC_DOS_FAIL` set
to fail the nth write, rename or sync (and, in the long sweep, read and seek) of each file it
touches, n = 1, 2, ... .

A run passes when
  - it ends by itself (no hang) without a crash or a sanitizer report (exit 0; 1 or 2, the
    programs' own ends after a message; or 3 when the script ran out of keys because failure
    boxes took some of them);
  - a damaged file is never rewritten (an index may be rebuilt, then it must be sound);
  - every other file is as before the run or as the clean run left it (an index may also be
    refused, never wrong; a project may keep its open flag after a run that did not close it);
  - the screen's message is true to the files: a change that did not happen was reported by a
    failure box, and a change that happened was not reported as refused.

Usage: screen_sweep.py BUILD_DIR [--long] [--seed N] [--sets N] [--jobs N]
The short sweep (ctest) takes seconds; --long runs every case (minutes). Prints the figures.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUILD = os.path.abspath(sys.argv[1])
BIN = os.path.join(BUILD, "bin")
LONG = "--long" in sys.argv


def option(name, default):
    return int(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


random.seed(option("--seed", 1))
SETS = option("--sets", 400 if LONG else 2)
JOBS = option("--jobs", 4)
LOCK = threading.Lock()
TIMEOUT = 120

OPEN = "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n"  # CLIENTS.PRJ in the browse screen
LEAVE = "keys Esc\nwait 500\nkeys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n"
INDEX_TABLE = {"CLNAME.NDX": "BASE/CLIENTS.DBF", "CLCITY.NDX": "BASE/CLIENTS.DBF", "CLDATE.NDX": "BASE/CLIENTS.DBF",
               "CLPROD.NDX": "BASE/CLIENTS.DBF", "CITYCODE.NDX": "BASE/CITIES.DBF",
               "PRODCODE.NDX": "BASE/PRODUCTS.DBF"}
REFUSED = ["не вставлена", "остались как были"]

# The writing commands of the screens: program, name, a script that makes the state the
# command starts from (run cleanly first), the command's key script (after the start), and the
# file names that failures are set on.
COMMANDS = [
    ("tavo", "cell edit", "", OPEN + "text Ж\nkeys Enter\nwait 300\nkeys Down\nwait 300\n",
     ["CLNAME.NDX", "CLIENTS.DBF", "CLIENTS.PRJ"]),
    ("tavo", "insertion", "", OPEN + "keys Down Down S-F3\nwait 3000\n",
     ["TV*.DBF", "CLNAME.NDX", "CLIENTS.DBF", "CLDATE.NDX", "TV*.NDX"]),
    ("tavo", "deletion mark", "", OPEN + "keys S-F2 Down Down S-F2\nwait 300\n", ["CLIENTS.DBF", "CLNAME.NDX"]),
    ("tavo", "pack", OPEN + "keys S-F2 Down Down S-F2\nwait 300\n", OPEN + "keys S-F8\nwait 300\nkeys Enter\nwait 5000\n",
     ["TV*.DBF", "CLDATE.NDX", "CLIENTS.DBF", "CLNAME.NDX", "TV*.NDX"]),
    ("tavo", "table print", "", OPEN + "keys A-F5\nwait 300\ntext out.txt\nkeys Enter Enter\nwait 60000\n",
     ["TV*.TMP", "OUT.TXT"]),
    ("tavo", "export", "", OPEN + "keys A-F6\nwait 300\ntext SEL\nkeys Enter\nwait 3000\n", ["SEL.DBF", "SEL.DBT"]),
    ("tavo", "setup", "", OPEN + "keys S-F6\nwait 200\nkeys Down Down Down Enter\nwait 200\nkeys Esc\nwait 300\n"
     "keys Esc\nwait 500\nkeys Enter\nwait 500\n", ["CLIENTS.PRJ"]),
    ("tirpal", "F2", "", "keys Right Right F2\nwait 300\n", ["TIRO.CFG", "*.$$$", "*.TMP"]),
    ("vaskorn", "new card", "", "keys Enter Enter Enter\nwait 300\ntext ACME\nkeys F2\nwait 500\n",
     ["VBASE.DTB", "vsk.inf", "VBASE.*"]),
]
# The short sweep (ctest): the runs that found faults at the screens, and each kind of check.
SHORT = [("cell edit", "write:CLNAME.NDX:1"), ("cell edit", "write:CLNAME.NDX:2"),
         ("insertion", "write:TV*.DBF:1:29:0"), ("insertion", "write:CLNAME.NDX:1:29:0"),
         ("pack", "seek:TV*.DBF:2"), ("table print", "write:TV*.TMP:1")]
LEAVE_OF = {"tavo": LEAVE, "tirpal": "keys F10\n", "vaskorn": "keys Esc Esc Esc Esc Esc\n"}
ARGS_OF = {"tavo": [], "tirpal": ["TIRO.CFG"], "vaskorn": []}


def demo_copy(program):
    d = tempfile.mkdtemp(prefix="screen-sweep-")
    shutil.copytree(os.path.join(ROOT, "demo", program), d, dirs_exist_ok=True)
    if program == "vaskorn":
        subprocess.run([os.path.join(BIN, "vaskorn_demo"), "cards"], cwd=d, capture_output=True, check=True)
    return d


def snapshot(d):
    out = {}
    for base, _, files in os.walk(d):
        for f in files:
            p = os.path.join(base, f)
            rel = os.path.relpath(p, d)
            if rel.startswith(("keys.scr", "screen.txt", "out.txt", "err.txt", "s_")):
                continue
            out[rel] = open(p, "rb").read()
    return out


def with_dumps(script):
    """Dumps the screen after each pause, so the messages shown on the way can be read."""
    lines, n = [], 0
    for line in script.splitlines():
        lines.append(line)
        if line.startswith("wait "):
            lines.append(f"dump s_{n:03d}.txt")
            n += 1
    return "\n".join(lines) + "\n"


def run(d, program, script, fail=""):
    with open(os.path.join(d, "keys.scr"), "w") as f:
        f.write("clock 2026-03-15 10:00:00\n" + with_dumps(script + LEAVE_OF[program]))
    env = {**os.environ, "PC_SCRIPT": "keys.scr", "PC_DUMP": "screen.txt", "ASAN_OPTIONS": "detect_leaks=0"}
    env.pop("PC_DOS_FAIL", None)
    if fail:
        env["PC_DOS_FAIL"] = fail
    for name in os.listdir(d):
        if name.startswith("s_"):
            os.remove(os.path.join(d, name))
    try:
        p = subprocess.run([os.path.join(BIN, program), *ARGS_OF[program]], cwd=d, env=env, capture_output=True,
                           timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "hang", ""
    screens = ""
    for name in sorted(os.listdir(d)):
        if name.startswith("s_") or name == "screen.txt":
            screens += open(os.path.join(d, name), encoding="utf-8", errors="replace").read()
    # 1 and 2 are the programs' own ends after a message (a missing file, a wrong password).
    crash = p.returncode not in (0, 1, 2, 3) or b"Sanitizer" in p.stderr or b"runtime error" in p.stderr
    return ("crash %d %s" % (p.returncode, p.stderr[-300:].decode(errors="replace")) if crash else None), screens


def index_sound(d, rel):
    """'ok' when the index agrees with its table, 'refused' when opening refuses it, else the fault."""
    table = INDEX_TABLE.get(os.path.basename(rel).upper())
    if not table or not os.path.exists(os.path.join(d, table)):
        return "ok"
    p = subprocess.run([os.path.join(BIN, "tavodb"), "check", os.path.join(d, table), os.path.join(d, rel)],
                       capture_output=True, timeout=TIMEOUT, env={**os.environ, "LANG": "C.UTF-8"})
    if p.returncode == 0:
        return "ok"
    err = p.stderr.decode(errors="replace") + p.stdout.decode(errors="replace")
    if "320" in err:
        return "refused"
    # Faults of the table itself (a damaged one, its memo file) say nothing of the index.
    wrong = [line for line in err.splitlines() if line.startswith("fault: index")]
    return "wrong: " + wrong[0][-200:] if wrong else "ok"


def same_but_open_flag(a, b):
    """A project that was not closed keeps its open flag (record 1, byte 2): nothing else."""
    if a is None or b is None or len(a) != len(b):
        return False
    diff = [i for i in range(len(a)) if a[i] != b[i]]
    return all(i == 419 for i in diff)


def check_files(d, before, clean, damaged=None):
    faults = []
    after = snapshot(d)
    for rel in sorted(set(before) | set(after) | set(clean)):
        if os.path.basename(rel).upper().startswith("TV"):
            continue  # a stopped run's leftover: removed by the next temporary file
        a, b, c = after.get(rel), before.get(rel), clean.get(rel)
        if rel == damaged:
            # A missing file may be made anew (an index built, a dictionary laid out).
            if b is not None and a != b and not (rel.upper().endswith(".NDX") and index_sound(d, rel) == "ok"):
                faults.append(f"{rel}: damaged file rewritten")
            continue
        if a == b or a == c:
            continue
        if rel.upper().endswith(".NDX") and index_sound(d, rel) in ("ok", "refused"):
            continue
        if rel.upper().endswith(".PRJ") and (same_but_open_flag(a, b) or same_but_open_flag(a, c)):
            continue
        faults.append(f"{rel}: neither as before nor as the finished change")
    for rel in after:
        if rel.upper().endswith(".NDX") and index_sound(d, rel).startswith("wrong"):
            faults.append(f"{rel}: index disagrees with its table")
    return faults, after


def changed_files(before, after):
    return {rel for rel in set(before) | set(after) if before.get(rel) != after.get(rel)
            and not os.path.basename(rel).upper().startswith("TV")}


def damage(d, program):
    """Damages one file of the copy; returns its relative path and a description."""
    names = [rel for rel in snapshot(d) if not rel.upper().endswith((".TXT", ".HLP", ".DEM"))]
    rel = random.choice(sorted(names))
    p = os.path.join(d, rel)
    data = bytearray(open(p, "rb").read())
    kind = random.choice(["cut", "garbage", "count", "bit", "missing"])
    if kind == "missing":
        os.remove(p)
        return rel, f"{rel} missing"
    if kind == "cut" and data:
        data = data[:random.randrange(len(data))]
    elif kind == "count" and rel.upper().endswith((".DBF", ".PRJ")) and len(data) > 8:
        count = int.from_bytes(data[4:8], "little")
        data[4:8] = max(0, count + random.choice([-300, -10, -1, 1, 10, 1000])).to_bytes(4, "little")
    elif kind == "bit" and data:
        at = random.randrange(min(len(data), 1024))
        data[at] ^= 1 << random.randrange(8)
    elif data:
        kind = "garbage"
        at = random.randrange(min(len(data), 1024))
        for i in range(at, min(len(data), at + random.randrange(1, 64))):
            data[i] = random.randrange(256)
    open(p, "wb").write(bytes(data))
    return rel, f"{rel} {kind}"


BROWSE = {"tavo": OPEN + "".join("keys Enter\nwait 300\n" for _ in range(6)) + "keys Down Down\nwait 300\n",
          "tirpal": "wait 300\n", "vaskorn": "keys Enter\nwait 300\n"}


def damaged_sweep(stats, faults):
    clean = {}
    for program in ("tavo", "vaskorn", "tirpal"):
        d = demo_copy(program)
        before = snapshot(d)
        problem, _ = run(d, program, BROWSE[program])
        if problem:
            faults.append(f"{program} clean browse: {problem}")
        clean[program] = (before, snapshot(d))
        shutil.rmtree(d)
    def one_set(i):
        program = ("tavo", "tavo", "vaskorn", "tirpal")[i % 4]
        d = demo_copy(program)
        rel, what = damage(d, program)
        before = snapshot(d)
        problem, _ = run(d, program, BROWSE[program])
        with LOCK:
            stats["damaged runs"] += 1
        if problem:
            faults.append(f"{program} {what}: {problem}")
        else:
            found, _ = check_files(d, before, clean[program][1], rel)
            faults.extend(f"{program} {what}: {f}" for f in found)
        shutil.rmtree(d)

    with ThreadPoolExecutor(JOBS) as pool:
        list(pool.map(one_set, range(SETS)))


def failure_run(stats, faults, command, rule, before, clean):
    """One run of a command under a failure rule; True when the rule fired on nothing."""
    program, name, setup, script, _ = command
    d = demo_copy(program)
    if setup:
        run(d, program, setup)
    problem, screens = run(d, program, script, rule)
    with LOCK:
        stats["failure runs"] += 1
    if problem:
        faults.append(f"{program} {name} {rule}: {problem}")
        shutil.rmtree(d)
        return False
    found, after = check_files(d, before, clean)
    faults.extend(f"{program} {name} {rule}: {f}" for f in found)
    changed, done = changed_files(before, clean), changed_files(before, after)
    refused = any(t in screens for t in REFUSED)
    boxed = "Ошибк" in screens or "ОШИБКА" in screens or refused
    if changed and not done & changed and not boxed:
        faults.append(f"{program} {name} {rule}: nothing done and nothing said")
    if refused and changed and changed <= done:
        faults.append(f"{program} {name} {rule}: said refused, but done")
    shutil.rmtree(d)
    return after == clean and not boxed


def clean_run(faults, command):
    """The state before the command and the state its clean run leaves."""
    program, name, setup, script, _ = command
    d = demo_copy(program)
    if setup:
        run(d, program, setup)
    before = snapshot(d)
    problem, _ = run(d, program, script)
    if problem:
        faults.append(f"{program} {name} clean run: {problem}")
    clean = snapshot(d)
    shutil.rmtree(d)
    if not changed_files(before, clean):
        faults.append(f"{program} {name}: the clean run changed nothing (the script is off)")
    return before, clean


def failure_sweep(stats, faults):
    states = {}
    if not LONG:
        for name, rule in SHORT:
            command = next(c for c in COMMANDS if c[1] == name)
            if name not in states:
                states[name] = clean_run(faults, command)
            failure_run(stats, faults, command, rule, *states[name])
        return
    tasks = []
    for command in COMMANDS:
        before, clean = clean_run(faults, command)
        tasks += [(command, op, target, before, clean) for op in ("write", "rename", "fsync", "read", "seek")
                  for target in command[4]]

    def one_task(task):
        command, op, target, before, clean = task
        for nth in range(1, 41):
            # A rule that fired on nothing: the later ones fire on nothing either.
            if failure_run(stats, faults, command, f"{op}:{target}:{nth}", before, clean):
                break

    with ThreadPoolExecutor(JOBS) as pool:
        list(pool.map(one_task, tasks))


def main():
    stats = {"damaged runs": 0, "failure runs": 0}
    faults = []
    damaged_sweep(stats, faults)
    failure_sweep(stats, faults)
    print(", ".join(f"{k}: {v}" for k, v in stats.items()) + f", faults: {len(faults)}")
    for f in faults:
        print("FAULT", f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
