#!/usr/bin/python3
"""Reads a DBF table with one of the independent readers and prints its live records, one line
each, the fields joined by '|' in a form every reader can be brought to: texts without their
trailing blanks (backslash, '|', newline and carriage return escaped), numbers with at most four
decimals and no trailing zeros, dates as CCYYMMDD, date-times as CCYYMMDDhhmmss, logicals as T
or F, an empty value as nothing.

    readers.py READER TABLE ENCODING

READER is dbfread, dbf (python3-dbf), xbase (Perl's XBase), libreoffice (headless, through a
CSV export) or pgdbf. dbfread and python3-dbf take the code page from the table's header, as
they do for any user, unless ENCODING (a Python codec name) ends with '!'; the others are told
ENCODING, since they do not read it there. Exit status 3 when the reader is not installed, 1 when it fails on the table.
"""
import datetime
import decimal
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def fields_of(path):
    """Names and type letters of the table's fields, from its descriptors."""
    with open(path, 'rb') as f:
        head = f.read(32)
        length = struct.unpack('<H', head[8:10])[0]
        rest = f.read(length - 32)
    out = []
    for at in range(0, len(rest) - 31, 32):
        if rest[at] == 0x0D:
            break
        name = rest[at:at + 11].split(b'\0')[0].decode('ascii', 'replace')
        out.append((name, chr(rest[at + 11])))
    return [(n, t) for n, t in out if t != '0']  # Visual FoxPro's hidden null flags


def number(v):
    if v is None or (isinstance(v, str) and v.strip() == ''):
        return ''
    text = '%.4f' % decimal.Decimal(str(v).strip())
    text = text.rstrip('0').rstrip('.')
    return '0' if text in ('-0', '') else text


def text(v):
    if v is None:
        return ''
    if isinstance(v, bytes):
        return v.hex()
    v = str(v).rstrip(' ')
    return v.replace('\\', '\\\\').replace('|', '\\|').replace('\n', '\\n').replace('\r', '\\r')


def date(v):
    if v is None or v == '':
        return ''
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.strftime('%Y%m%d')
    v = str(v).strip()
    if '/' in v:  # LibreOffice's MM/DD/YY, its years 1930-2029
        m, d, y = (int(p) for p in v.split('/'))
        y += (2000 if y < 30 else 1900) if y < 100 else 0
        return '%04d%02d%02d' % (y, m, d)
    return v.replace('-', '')


def stamp(v):
    if v is None or v == '':
        return ''
    return v.strftime('%Y%m%d%H%M%S') if isinstance(v, datetime.datetime) else str(v)


def logical(v):
    if v is None or v == '' or v == '?':
        return ''
    if isinstance(v, str):
        return 'T' if v.strip().upper() in ('1', 'T', 'Y', 'TRUE') else 'F'
    return 'T' if v else 'F'


def line(types, values):
    show = {'N': number, 'F': number, 'I': number, 'Y': number, 'B': number, 'D': date,
            'T': stamp, '@': stamp, 'L': logical}
    return '|'.join(show.get(t, text)(v) for t, v in zip(types, values))


def with_dbfread(path, encoding):
    import dbfread
    table = dbfread.DBF(path, char_decode_errors='strict', encoding=FORCED)
    for r in table:
        yield list(r.values())


def with_dbf(path, encoding):
    import dbf
    table = dbf.Table(path, codepage=FORCED)
    table.open(dbf.READ_ONLY)
    try:
        for r in table:
            if not dbf.is_deleted(r):
                yield [None if v is None or type(v).__name__ == 'NullType' else v for v in r]
    finally:
        table.close()


XBASE = r'''use strict; use XBase;
my $t = XBase->new(name => $ARGV[0], ignorememo => 0) or die XBase->errstr;
binmode STDOUT;
for my $r (0 .. $t->last_record) {
  my ($deleted, @v) = $t->get_record($r);
  die $t->errstr unless defined $deleted;
  next if $deleted;
  print join("\x1e", map { defined $_ ? unpack('H*', $_) : '-' } @v), "\n";
}
'''


def with_xbase(path, encoding):
    out = subprocess.run(['perl', '-e', XBASE, path], capture_output=True, check=True).stdout
    for row in out.decode('ascii').split('\n')[:-1]:
        yield [None if v == '-' else bytes.fromhex(v).decode(encoding) for v in row.split('\x1e')]


# LibreOffice's numbers of text encodings, for the code pages the tests use.
LIBREOFFICE_CHARSETS = {'cp866': 30, 'cp1251': 35, 'cp1252': 1, 'cp437': 3, 'utf-8': 76}


def with_libreoffice(path, encoding):
    import csv
    work = tempfile.mkdtemp()
    try:
        # It finds the memo file only under a lower-case extension.
        base = os.path.join(work, 'table')
        shutil.copy(path, base + '.dbf')
        for ext in ('.dbt', '.fpt'):
            for cand in (path[:-4] + ext, path[:-4] + ext.upper()):
                if os.path.exists(cand):
                    shutil.copy(cand, base + ext)
        charset = LIBREOFFICE_CHARSETS[encoding.lower()]
        subprocess.run(['soffice', '-env:UserInstallation=file://' + work + '/profile', '--headless',
                        '--infilter=dBase:%d' % charset, '--convert-to',
                        'csv:Text - txt - csv (StarCalc):44,34,76,1',
                        '--outdir', work, base + '.dbf'], capture_output=True, check=True)
        with open(base + '.csv', encoding='utf-8', newline='') as f:
            rows = list(csv.reader(f))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for row in rows[1:]:
        yield row


def with_pgdbf(path, encoding):
    cmd = ['pgdbf', '-P', '-s', encoding]
    for ext in ('.DBT', '.dbt', '.FPT', '.fpt'):
        if os.path.exists(path[:-4] + ext):
            cmd += ['-m', path[:-4] + ext]
            break
    out = subprocess.run(cmd + [path], capture_output=True, check=True).stdout.decode('utf-8')
    rows = out.split('\\COPY', 1)[1].split('\n', 1)[1].split('\n\\.\n', 1)[0]
    unescape = {'\\\\': '\\', '\\n': '\n', '\\r': '\r', '\\t': '\t'}
    for row in rows.split('\n'):
        values = []
        for v in row.split('\t'):
            if v == '\\N':
                values.append(None)
                continue
            for a, b in unescape.items():
                v = v.replace(a, b)
            values.append(v)
        yield values


READERS = {'dbfread': (with_dbfread, 'dbfread'), 'dbf': (with_dbf, 'dbf'), 'xbase': (with_xbase, 'perl'),
           'libreoffice': (with_libreoffice, 'soffice'), 'pgdbf': (with_pgdbf, 'pgdbf')}


def installed(reader):
    probe = READERS[reader][1]
    if probe in ('dbfread', 'dbf'):
        try:
            __import__(probe)
            return True
        except ImportError:
            return False
    if probe == 'perl':
        return subprocess.run(['perl', '-MXBase', '-e1'], capture_output=True).returncode == 0
    return shutil.which(probe) is not None


FORCED = None


def actual(path):
    """The file's name as the directory spells it (the engine finds names without regard to case)."""
    folder, name = os.path.split(path)
    for entry in os.listdir(folder or '.'):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return path


def main():
    global FORCED
    reader, path, encoding = sys.argv[1:4]
    path = actual(path)
    if encoding.endswith('!'):
        encoding = FORCED = encoding[:-1]
    if not installed(reader):
        sys.exit(3)
    types = [t for _, t in fields_of(path)]
    try:
        rows = list(READERS[reader][0](path, encoding))
    except Exception as e:  # the reader's own failure is the finding
        print('%s: %s' % (type(e).__name__, e), file=sys.stderr)
        sys.exit(1)
    for values in rows:
        sys.stdout.write(line(types, values) + '\n')


if __name__ == '__main__':
    main()
