#!/usr/bin/python3
"""Makes small tables with other tools, for the engine to read as a user's tables.

    makers.py dbf KIND CODEPAGE PATH   python3-dbf: KIND db3, clp, fp or vfp; CODEPAGE e.g. cp866
    makers.py xbase PATH               Perl's XBase: a dBASE III table with a memo file
    makers.py shapelib ENCODING PATH   shapelib's dbfcreate and dbfadd (no memos), texts coded
                                       in ENCODING, with a .cpg file naming it as geographic
                                       tools write one

Every table holds the same three records (names, memos with Cyrillic and line breaks, numbers,
dates, logicals), plus, for vfp, fields of Visual FoxPro's own types. Exit status 3 when the
tool is not installed.
"""
import datetime
import os
import shutil
import subprocess
import sys

ROWS = [
    ('Анна', 'первая заметка\r\nвторая строка', 12.5, datetime.date(2026, 1, 15), True),
    ('Boris', 'x' * 600, -3, None, False),
    ('Вера', '', 0, datetime.date(1999, 12, 31), True),
]


def with_dbf(kind, codepage, path):
    try:
        import dbf
    except ImportError:
        sys.exit(3)
    fields = 'name C(20); note M; amt N(10,2); day D; ok L'
    if kind == 'vfp':
        fields += '; count I; price Y; seen T; ratio B'
    table = dbf.Table(path, fields, dbf_type=kind, codepage=codepage)
    table.open(dbf.READ_WRITE)
    for i, row in enumerate(ROWS):
        if kind == 'vfp':
            row = row + (i * 1000 - 7, 12.3456 + i, datetime.datetime(2026, 1, 15, 8, 30, i), 0.5 - i)
        table.append(row)
    table.close()


XBASE = r'''use strict; use XBase;
my $t = XBase->create(name => $ARGV[0], field_names => ['NAME', 'NOTE', 'AMT', 'DAY', 'OK'],
  field_types => ['C', 'M', 'N', 'D', 'L'], field_lengths => [20, 10, 10, 8, 1],
  field_decimals => [0, 0, 2, 0, 0]) or die XBase->errstr;
my @rows = split /\n/, $ARGV[1];
for my $i (0 .. $#rows) {
  my @v = split /\t/, $rows[$i], -1;
  $v[1] =~ s/\\n/\r\n/g;
  $t->set_record($i, @v) or die $t->errstr;
}
$t->close;
'''


def with_xbase(path):
    if subprocess.run(['perl', '-MXBase', '-e1'], capture_output=True).returncode != 0:
        sys.exit(3)
    lines = []
    for name, note, amt, day, ok in ROWS:
        # It writes an empty date as "       0" and any logical that perl takes as true as T.
        day = day or datetime.date(2000, 1, 1)
        lines.append('\t'.join([name, note.replace('\r\n', '\\n'), str(amt), day.strftime('%Y%m%d'),
                                '1' if ok else '0']))
    data = '\n'.join(lines).encode('cp866')
    base = path[:-4] if path.lower().endswith('.dbf') else path  # it adds .dbf and .dbt itself
    subprocess.run([b'perl', b'-e', XBASE.encode(), base.encode(), data], check=True)


def with_shapelib(encoding, path):
    if not shutil.which('dbfcreate'):
        sys.exit(3)
    base = path[:-4] if path.lower().endswith('.dbf') else path
    subprocess.run(['dbfcreate', base, '-s', 'NAME', '20', '-n', 'AMT', '10', '2'], check=True)
    for name, _, amt, _, _ in ROWS:
        subprocess.run([b'dbfadd', base.encode(), name.encode(encoding), str(amt).encode()], check=True)
    with open(base + '.cpg', 'w') as f:
        f.write({'cp1251': '1251', 'utf-8': 'UTF-8', 'cp866': '866'}.get(encoding, encoding))


def main():
    args = sys.argv[1:]
    if args[0] == 'dbf':
        with_dbf(args[1], args[2], args[3])
    elif args[0] == 'xbase':
        with_xbase(args[1])
    elif args[0] == 'shapelib':
        with_shapelib(args[1], args[2])
    else:
        sys.exit('unknown maker ' + args[0])
    return 0


if __name__ == '__main__':
    main()
