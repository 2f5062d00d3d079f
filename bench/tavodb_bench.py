#!/usr/bin/env python3
"""Whole-process benchmark of tavodb beside its references, on the same rows.

Each step runs tavodb and its reference in turn (alternating, median of --runs), each a whole
process on a warm cache, and prints both wall times, their ratio and both peak memory figures:

  import     tavodb create + import-csv          sqlite3 .import into a typed table
  index      tavodb index NAME                   sqlite3 CREATE INDEX on name
  sum        tavodb sum AMOUNT                   scan_floor (a C loop summing the digits in place)
                                                 and sqlite3 SELECT SUM(amount)
  filter     tavodb sum AMOUNT --filter          scan_floor summing where CITY is MOSKVA (one of
             'CITY = "MOSKVA"' (2% pass)         50 cities) and sqlite3 SUM ... WHERE city=
  sum-index  tavodb sum AMOUNT --index NAME.NDX  sqlite3 SUM(amount) walking the name index
  seek       tavodb seek --keys (10,000 keys)    sqlite3 running 10,000 SELECTs in one process
  check      tavodb check T.DBF NAME.NDX         sqlite3 PRAGMA integrity_check
  pack       tavodb pack T.DBF NAME.NDX          sqlite3 VACUUM

Nothing is asserted; the figures are printed. Sums and seek answers are compared and a
difference is printed as a warning.

  tavodb_bench.py [--bin DIR] [--dir DIR] [--runs N] [--cpus LIST] RECORDS...

--bin is the build's bin directory (tavodb and scan_floor), --cpus runs every process under
`taskset -c LIST` (e.g. 0,1 for two cores), --dir is where the scratch folder goes (default the
system's temporary folder): tavodb finds each path component as DOS does, without regard to
case, and a folder of thousands of entries on the way adds a millisecond or more to each run.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

# 50 cities: MOSKVA and 49 others, each on 2% of the rows.
CITIES = ["MOSKVA"] + ["CITY%02d" % k for k in range(1, 50)]
SEEKS = 10000


def run(cmd, cpus, stdin=None, stdout=subprocess.DEVNULL):
    """Runs one process; returns (seconds, peak KiB, output). GNU time reports the peak memory:
    a child forked from this script would inherit the script's own high-water mark."""
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    peak_file = os.path.join(tempfile.gettempdir(), "tavodb-bench-peak-%d" % os.getpid())
    cmd = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + cmd
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.PIPE if stdout is None else stdout,
                         stderr=subprocess.PIPE)
    out = p.stdout.read() if stdout is None else b""
    err = p.stderr.read()
    p.wait()
    seconds = time.perf_counter() - t0
    with open(peak_file) as f:
        text = f.read().split()
    os.remove(peak_file)
    if p.returncode not in (0, 1):
        sys.exit("failed (%d): %s\n%s" % (p.returncode, " ".join(cmd), err.decode(errors="replace")))
    return seconds, int(text[-1]), out


def best(runs, *steps):
    """Runs the steps in turn `runs` times (alternating, so a load that changes weighs on all
    alike); per step the run of median time, with its peak memory and output."""
    results = [[] for _ in steps]
    for _ in range(runs):
        for i, step in enumerate(steps):
            results[i].append(step())
    return [sorted(r, key=lambda t: t[0])[len(r) // 2] for r in results]


def line(what, mine, ref_name, ref):
    ratio = mine[0] / ref[0] if ref[0] > 0 else 0
    print("  %-10s tavodb %8.3f s %7.1f MB   %-14s %8.3f s %7.1f MB   ratio %5.2f" %
          (what, mine[0], mine[1] / 1024, ref_name, ref[0], ref[1] / 1024, ratio))


def make_csv(path, records):
    rnd = random.Random(records)
    with open(path, "w", newline="") as f:
        f.write("NAME,CITY,AMOUNT,DAY,OK\n")
        for i in range(1, records + 1):
            amount = (i * 7919 % 100000) / 100.0
            f.write("NAME%08d,%s,%.2f,2026-01-%02d,%s\n" %
                    (rnd.randrange(records * 4), CITIES[i % len(CITIES)], amount, i % 28 + 1, "TY"[i & 1] if i % 3 else "N"))


def bench(records, args):
    work = tempfile.mkdtemp(prefix="tavodb-bench-", dir=args.dir)
    try:
        tavodb = os.path.join(args.bin, "tavodb")
        floor = os.path.join(args.bin, "scan_floor")
        csv = os.path.join(work, "t.csv")
        dbf = os.path.join(work, "T.DBF")
        ndx = os.path.join(work, "NAME.NDX")
        db = os.path.join(work, "t.sqlite")
        make_csv(csv, records)
        cpus = args.cpus
        print("%d records (%s, median of %d, alternating)%s" %
              (records, "%.1f MB CSV" % (os.path.getsize(csv) / 1e6), args.runs,
               ", taskset -c " + cpus if cpus else ""))

        def tavodb_import():
            for f in (dbf,):
                if os.path.exists(f):
                    os.remove(f)
            t1 = run([tavodb, "create", dbf, "NAME:C:20", "CITY:C:15", "AMOUNT:N:12:2", "DAY:D", "OK:L"], cpus)
            t2 = run([tavodb, "import-csv", dbf, csv], cpus)
            return t1[0] + t2[0], max(t1[1], t2[1]), b""

        def sqlite_import():
            if os.path.exists(db):
                os.remove(db)
            script = ("CREATE TABLE t(name TEXT, city TEXT, amount REAL, day TEXT, ok TEXT);\n"
                      ".import --csv --skip 1 %s t\n" % csv)
            return run(["sqlite3", db], cpus, stdin=_pipe(script))

        def want(step):
            return (not args.only or step in args.only.split(",")) and step not in args.skip.split(",")

        imp = best(args.runs, tavodb_import, sqlite_import)
        line("import", imp[0], "sqlite .import", imp[1])

        idx = best(args.runs, lambda: run([tavodb, "index", dbf, "NAME", ndx], cpus),
                   lambda: run(["sqlite3", db, "DROP INDEX IF EXISTS t_name; CREATE INDEX t_name ON t(name);"], cpus))
        line("index", idx[0], "CREATE INDEX", idx[1])

        if want("sum"):
            s = best(args.runs, lambda: run([tavodb, "sum", dbf, "AMOUNT"], cpus, stdout=None),
                     lambda: run([floor, dbf, "AMOUNT"], cpus, stdout=None),
                     lambda: run(["sqlite3", db, "SELECT printf('%.2f', SUM(amount)) FROM t;"], cpus, stdout=None))
            line("sum", s[0], "C floor loop", s[1])
            line("", s[0], "sqlite SUM", s[2])
            _same("sum", s[0][2], s[1][2], s[2][2])

        if want("filter"):
            fl = best(args.runs, lambda: run([tavodb, "sum", dbf, "AMOUNT", "--filter", 'CITY = "MOSKVA"'], cpus, stdout=None),
                      lambda: run([floor, dbf, "AMOUNT", "CITY", "MOSKVA"], cpus, stdout=None),
                      lambda: run(["sqlite3", db, "SELECT printf('%.2f', SUM(amount)) FROM t WHERE city='MOSKVA';"],
                                  cpus, stdout=None))
            line("filter", fl[0], "C floor loop", fl[1])
            line("", fl[0], "sqlite WHERE", fl[2])
            _same("filtered sum", fl[0][2], fl[1][2], fl[2][2])

        if want("sum-index"):
            si = best(args.runs, lambda: run([tavodb, "sum", dbf, "AMOUNT", "--index", ndx], cpus, stdout=None),
                      lambda: run(["sqlite3", db, "SELECT printf('%.2f', SUM(amount)) FROM t INDEXED BY t_name "
                                   "WHERE name >= '';"], cpus, stdout=None))
            line("sum-index", si[0], "sqlite by index", si[1])
            _same("ordered sum", si[0][2], si[1][2])

        keys_file = os.path.join(work, "keys.txt")
        sql_file = os.path.join(work, "seeks.sql")
        rnd = random.Random(7)
        keys = ["NAME%08d" % rnd.randrange(records * 4) for _ in range(SEEKS)]
        with open(keys_file, "w") as f:
            f.write("".join(k + "\n" for k in keys))
        with open(sql_file, "w") as f:
            f.write("".join("SELECT rowid, * FROM t WHERE name = '%s' LIMIT 1;\n" % k for k in keys))
        if args.single_seeks:
            singles = best(1, lambda: _singles(tavodb, dbf, ndx, keys[:args.single_seeks], cpus))
            t = singles[0][0] * SEEKS / args.single_seeks
            print("  seek x1    tavodb %8.3f s for %d one-key processes (%.1f s per 10,000)" %
                  (singles[0][0], args.single_seeks, t))
        if want("seek"):
            sk = best(args.runs, lambda: run([tavodb, "seek", dbf, ndx, "--keys", keys_file], cpus, stdout=None),
                      lambda: run(["sqlite3", db], cpus, stdin=open(sql_file, "rb"), stdout=None))
            line("seek", sk[0], "sqlite 10k sel.", sk[1])
            # The seeks' own time: the run less a run that opens the same files and seeks nothing.
            empty = os.path.join(work, "none.txt")
            open(empty, "w").close()
            base = best(args.runs, lambda: run([tavodb, "seek", dbf, ndx, "--keys", empty], cpus))[0][0]
            per = (sk[0][0] - base) / SEEKS
            print("  %-10s %d keys, %d output lines; %.2f us a seek beyond opening (%.0f seeks/s)" %
                  ("", SEEKS, sk[0][2].count(b"\n"), per * 1e6, 1 / per if per > 0 else 0))

        if want("check"):
            ck = best(args.runs, lambda: run([tavodb, "check", dbf, ndx], cpus, stdout=None),
                      lambda: run(["sqlite3", db, "PRAGMA integrity_check;"], cpus, stdout=None))
            line("check", ck[0], "integrity_check", ck[1])
            if ck[0][2].strip() != b"ok":
                print("  warning: check says", ck[0][2][:200])

        if want("pack"):
            pk = best(1, lambda: run([tavodb, "pack", dbf, ndx], cpus),
                      lambda: run(["sqlite3", db, "VACUUM;"], cpus))
            line("pack", pk[0], "VACUUM", pk[1])
    finally:
        shutil.rmtree(work)


def _pipe(text):
    r, w = os.pipe()
    os.write(w, text.encode())
    os.close(w)
    return r


def _singles(tavodb, dbf, ndx, keys, cpus):
    total, peak = 0.0, 0
    for k in keys:
        t, kib, _ = run([tavodb, "seek", dbf, ndx, k], cpus)
        total += t
        peak = max(peak, kib)
    return total, peak, b""


def _same(what, *outputs):
    values = [o.strip() for o in outputs]
    if len(set(values)) > 1:
        print("  warning: %s differ: %s" % (what, values))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build-rel", "bin"))
    ap.add_argument("--dir", default=None, help="where the scratch folder is made")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpus", default="")
    ap.add_argument("--single-seeks", type=int, default=0,
                    help="also time this many one-key seek processes (scaled to 10,000)")
    ap.add_argument("--skip", default="", help="steps left out, e.g. seek,pack")
    ap.add_argument("--only", default="", help="only these steps after import and index, e.g. seek")
    ap.add_argument("records", type=int, nargs="+")
    args = ap.parse_args()
    for n in args.records:
        bench(n, args)


if __name__ == "__main__":
    main()
