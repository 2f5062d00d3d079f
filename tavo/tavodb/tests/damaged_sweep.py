#!/usr/bin/env python3
"""Damaged-file sweep of tavodb: a small table with a memo file and an index is damaged in
many ways (one flipped bit or one random byte in the DBF header and descriptors, the NDX
header and nodes, the DBT header and free chain; cut files), and every command is run on
each damaged set.

A run passes when no command hangs or crashes (exit 0, 1 or 2, no sanitizer report), and
nothing is lost:
  - a command that fails (exit 1 or 2), and every command that only reads, leaves every file
    byte for byte as it was;
  - an append that succeeds adds one record and keeps all the others;
  - a pack that succeeds keeps exactly the live records (as `dump` showed them before);
  - no file grows beyond a megabyte.

Usage: damaged_sweep.py PATH/TO/tavodb [SETS] [SEED]   (default 400 sets, seed 1)
It takes a few minutes with a Debug build; it is not run by ctest.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

TAVODB = os.path.abspath(sys.argv[1])
SETS = int(sys.argv[2]) if len(sys.argv) > 2 else 400
random.seed(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
FILES = ["T.DBF", "T.DBT", "T.NDX"]


def run(d, *args, timeout=30):
    try:
        p = subprocess.run([TAVODB, *args], cwd=d, capture_output=True, timeout=timeout,
                           env={**os.environ, "ASAN_OPTIONS": "detect_leaks=0"})
    except subprocess.TimeoutExpired:
        return "hang", b"", b""
    return p.returncode, p.stdout, p.stderr


def snapshot(d):
    out = {}
    for f in FILES:
        p = os.path.join(d, f)
        out[f] = open(p, "rb").read() if os.path.exists(p) else None
    return out


def make_base(d):
    assert run(d, "create", "T.DBF", "NAME:C:12", "AMOUNT:N:10:2", "DAY:D", "TEXT:M")[0] == 0
    with open(os.path.join(d, "rows.csv"), "w") as f:
        f.write("NAME,AMOUNT,DAY\n")
        for i in range(60):
            f.write(f"N{i:03d},{i * 1.25:.2f},2026-01-{i % 28 + 1:02d}\n")
    assert run(d, "import-csv", "T.DBF", "rows.csv")[0] == 0
    for r in (3, 10, 20):
        with open(os.path.join(d, "memo.txt"), "w") as f:
            f.write(f"memo of record {r} " * (r * 3))
        assert run(d, "memo", "T.DBF", "TEXT", str(r), "--set", "memo.txt")[0] == 0
    for r in (5, 6, 40):
        assert run(d, "delete", "T.DBF", str(r))[0] == 0
    assert run(d, "index", "T.DBF", "NAME", "T.NDX")[0] == 0


def damage(d, base):
    """Writes one damaged set into d; returns a description."""
    name = random.choice(FILES)
    data = bytearray(base[name])
    kind = random.random()
    if name == "T.DBF":
        limit = 32 * 6 + 1
    elif name == "T.NDX":
        limit = min(len(data), 1024)
    else:
        limit = min(len(data), 1536)
    if kind < 0.5:
        at = random.randrange(limit)
        bit = random.randrange(8)
        data[at] ^= 1 << bit
        what = f"{name} bit {bit} of byte {at}"
    elif kind < 0.85:
        at = random.randrange(limit)
        data[at] = random.randrange(256)
        what = f"{name} byte {at} = {data[at]}"
    else:
        cut = random.randrange(len(data))
        data = data[:cut]
        what = f"{name} cut at {cut}"
    for f in FILES:
        open(os.path.join(d, f), "wb").write(base[f] if f != name else bytes(data))
    return what


def live_names(dump_out):
    """The records `dump` shows, without their record numbers (a pack renumbers them)."""
    return sorted(line.split("\t", 1)[-1] for line in dump_out.decode("cp866", "replace").splitlines())


COMMANDS = [
    ("info", ["info", "T.DBF"], "read"),
    ("dump", ["dump", "T.DBF"], "read"),
    ("check", ["check", "T.DBF", "T.NDX"], "read"),
    ("keys", ["keys", "T.NDX", "--dbf", "T.DBF"], "read"),
    ("sum", ["sum", "T.DBF", "AMOUNT"], "read"),
    ("memo", ["memo", "T.DBF", "TEXT", "3"], "read"),
    ("append", ["append", "T.DBF", "NAME=ZZZ", "AMOUNT=1", "--index", "T.NDX"], "append"),
    ("set", ["set", "T.DBF", "2", "NAME=CHANGED", "--index", "T.NDX"], "write"),
    ("memo-set", ["memo", "T.DBF", "TEXT", "4", "--set", "memo.txt"], "write"),
    ("pack", ["pack", "T.DBF", "T.NDX"], "pack"),
    ("index", ["index", "T.DBF", "AMOUNT", "T.NDX"], "write"),
]


def main():
    work = tempfile.mkdtemp(prefix="tavo-sweep-")
    base_dir = os.path.join(work, "base")
    os.mkdir(base_dir)
    make_base(base_dir)
    base = snapshot(base_dir)
    d = os.path.join(work, "set")
    os.mkdir(d)
    shutil.copy(os.path.join(base_dir, "memo.txt"), d)
    runs = faults = 0
    for n in range(SETS):
        what = damage(d, base)
        damaged = snapshot(d)
        for label, args, kind in COMMANDS:
            for f in FILES:
                open(os.path.join(d, f), "wb").write(damaged[f]) if damaged[f] is not None else None
            before = snapshot(d)
            dump_before = run(d, "dump", "T.DBF")
            status, out, err = run(d, *args)
            runs += 1
            after = snapshot(d)
            problem = None
            if status == "hang":
                problem = "hangs"
            elif status not in (0, 1, 2) or b"Sanitizer" in err or b"runtime error" in err:
                problem = f"exit {status}: {err[-300:]!r}"
            elif any(v is not None and len(v) > 1 << 20 for v in after.values()):
                problem = "a file grew beyond 1 MiB"
            elif (kind == "read" or status != 0) and after != before:
                changed = [f for f in FILES if after[f] != before[f]]
                problem = f"exit {status} changed {changed}"
            elif kind == "append" and status == 0 and dump_before[0] == 0:
                now = run(d, "dump", "T.DBF")
                if now[0] != 0 or not set(live_names(dump_before[1])) <= set(live_names(now[1])):
                    problem = "append lost records"
            elif kind == "pack" and status == 0 and dump_before[0] == 0:
                now = run(d, "dump", "T.DBF")
                if live_names(now[1]) != live_names(dump_before[1]):
                    problem = "pack lost or changed live records"
            if problem:
                faults += 1
                print(f"FAULT set {n} ({what}) {label}: {problem}", flush=True)
    print(f"{SETS} damaged sets, {runs} command runs, {faults} faults")
    shutil.rmtree(work)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
