#!/usr/bin/env python3
"""Kill loop of tavodb: `pack`, `index` (replacing an index), `append` and `set` are killed
with SIGKILL at many points on a large table with a memo file and an index, and after each
kill the files are checked:
  - the table is the old one byte for byte, or the finished result (pack: exactly the live
    records, in order; append: the old records plus the new one; set: only record 2 changed);
    never duplicated, torn or lost records;
  - the index is refused when opened (a rebuild was under way), or `check` finds it sound;
  - a later run removes the temporary files a killed one left (after the index, when it was
    refused, is rebuilt).

Usage: kill_loop.py PATH/TO/tavodb [POINTS] [RECORDS]   (default 60 points, 200000 records)
It takes several minutes with a Debug build; it is not run by ctest.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TAVODB = os.path.abspath(sys.argv[1])
POINTS = int(sys.argv[2]) if len(sys.argv) > 2 else 60
RECORDS = int(sys.argv[3]) if len(sys.argv) > 3 else 200000
ENV = {**os.environ, "ASAN_OPTIONS": "detect_leaks=0"}
random.seed(2)


def run(d, *args):
    p = subprocess.run([TAVODB, *args], cwd=d, capture_output=True, env=ENV)
    return p.returncode, p.stdout, p.stderr


def read(d, name):
    p = os.path.join(d, name)
    return open(p, "rb").read() if os.path.exists(p) else None


def records(table):
    """The records of a table's bytes (header length and record length from its header)."""
    hlen = table[8] | table[9] << 8
    rlen = table[10] | table[11] << 8
    count = (len(table) - hlen) // rlen
    return [table[hlen + i * rlen: hlen + (i + 1) * rlen] for i in range(count)]


def make_base(d):
    assert run(d, "create", "T.DBF", "NAME:C:12", "AMOUNT:N:10:2", "TEXT:M")[0] == 0
    with open(os.path.join(d, "rows.csv"), "w") as f:
        f.write("NAME,AMOUNT\n")
        for i in range(RECORDS):
            f.write(f"N{(i * 7919) % RECORDS:07d},{i % 1000}.50\n")
    assert run(d, "import-csv", "T.DBF", "rows.csv")[0] == 0
    os.remove(os.path.join(d, "rows.csv"))
    with open(os.path.join(d, "memo.txt"), "w") as f:
        f.write("a memo")
    assert run(d, "memo", "T.DBF", "TEXT", "1", "--set", "memo.txt")[0] == 0
    # every third record deleted, so a pack moves nearly all of them
    table = bytearray(read(d, "T.DBF"))
    hlen, rlen = table[8] | table[9] << 8, table[10] | table[11] << 8
    for i in range(1, RECORDS, 3):
        table[hlen + i * rlen] = ord("*")
    open(os.path.join(d, "T.DBF"), "wb").write(table)
    assert run(d, "index", "T.DBF", "NAME", "T.NDX")[0] == 0


def timed(d, args):
    start = time.monotonic()
    status = run(d, *args)[0]
    return time.monotonic() - start, status


OPERATIONS = {
    "pack": ["pack", "T.DBF", "T.NDX"],
    "index": ["index", "T.DBF", "AMOUNT", "T.NDX"],
    "append": ["append", "T.DBF", "NAME=NEW", "AMOUNT=2", "--index", "T.NDX"],
    "set": ["set", "T.DBF", "2", "NAME=CHANGED", "--index", "T.NDX"],
}


def verify(d, op, old, done):
    table = read(d, "T.DBF")
    if table is None:
        return "no table"
    if table == old["T.DBF"]:
        pass
    elif table == done["T.DBF"]:
        pass
    elif op in ("append", "set"):
        now, was = records(table), records(old["T.DBF"])
        if op == "append" and not (now[:len(was)] == was and len(now) <= len(was) + 1):
            return "append changed other records"
        if op == "set" and (len(now) != len(was) or
                            any(a != b for i, (a, b) in enumerate(zip(now, was)) if i != 1)):
            return "set changed other records"
        if op == "set" and now[1] not in (was[1], records(done["T.DBF"])[1]):
            return "record 2 torn"
    else:
        return f"the table is neither the old nor the packed one ({len(table)} bytes)"
    status, out, err = run(d, "check", "T.DBF", "T.NDX")
    if status != 0:
        text = (out + err).decode("cp866", "replace")
        if "320" not in text:  # an index refused at opening is a clear state: reindex it
            return "check: " + text[:300]
    if run(d, "memo", "T.DBF", "TEXT", "1")[1].rstrip(b"\n") != b"a memo":
        return "memo lost"
    return None


def main():
    work = tempfile.mkdtemp(prefix="tavo-kill-")
    base = os.path.join(work, "base")
    os.mkdir(base)
    print(f"making a table of {RECORDS} records ...", flush=True)
    make_base(base)
    old = {f: read(base, f) for f in ("T.DBF", "T.DBT", "T.NDX")}
    d = os.path.join(work, "run")
    faults = kills = 0
    for op, args in OPERATIONS.items():
        shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(base, d)
        took, status = timed(d, args)
        assert status == 0, op
        done = {f: read(d, f) for f in ("T.DBF", "T.DBT", "T.NDX")}
        if op == "pack":
            want = [r for r in records(old["T.DBF"]) if r[:1] == b" "]
            assert records(done["T.DBF"]) == want, "pack result"
        n = POINTS if op in ("pack", "index") else max(4, POINTS // 4)
        for k in range(n):
            shutil.rmtree(d)
            shutil.copytree(base, d)
            p = subprocess.Popen([TAVODB, *args], cwd=d, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=ENV)
            time.sleep(took * random.random() * 1.1)
            p.send_signal(signal.SIGKILL)
            p.wait()
            kills += 1
            problem = verify(d, op, old, done)
            if problem:
                faults += 1
                print(f"FAULT {op} kill {k}: {problem}", flush=True)
            # the next runs remove what the killed one left: an index refused at opening is
            # rebuilt first, as its user would
            if op in ("pack", "index"):
                if run(d, "check", "T.DBF", "T.NDX")[0] != 0:
                    run(d, "index", "T.DBF", "NAME", "T.NDX")
                run(d, *args)
                left = [f for f in os.listdir(d) if f.upper().startswith("TV")]
                if left:
                    faults += 1
                    print(f"FAULT {op} kill {k}: left {left}", flush=True)
        print(f"{op}: {n} kill points in a run of {took:.2f} s", flush=True)
    print(f"{kills} kill points, {faults} faults")
    shutil.rmtree(work)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
