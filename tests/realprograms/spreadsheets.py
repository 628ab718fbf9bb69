#!/usr/bin/env python3
"""Tables of korvanctl through the real spreadsheet programs people use.

LibreOffice Calc (headless, a profile of its own, Russian locale, as on an
office PC) and openpyxl:

- our .xlsx -> LibreOffice -> .xlsx -> import gives back the configuration;
- openpyxl reads every text cell of our .xlsx as a string, the integers as numbers,
  and finds every text column formatted as text ("@"), each cell and the column
  as a whole, so that "0120" typed into it stays a text; LibreOffice keeps that;
- our CSV -> LibreOffice -> CSV -> import --dry-run warns of exactly the cells
  LibreOffice damaged;
- our CSV opened in LibreOffice and saved as .xlsx holds no formula.

Usage: spreadsheets.py KORVANCTL. Exit 77 (a skip for CTest) when LibreOffice
is missing or does not start.
"""

import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# A configuration with what spreadsheet programs damage: a number and a
# mailbox with leading zeros, a 17-digit caller ID, channel and number lists
# that read as decimal numbers, texts that read as formulas, Cyrillic, ";" and
# quotes.
OFFICE = """[Number.0]
Service=
Number=0123
AK=10,20
Timeout=15000
AAPostBox=0777
AON=84951234567890123
Desc==1+1
Group=
NumInGroup=-1
IncomingNotification=0
InterceptList=101,110
PlantPlace=0

[Number.1]
Service=
Number=101
AK=1-5,7
Timeout=10000
AAPostBox=
AON=+74951234567
Desc=Приёмная; "главная"
Group=Отдел "А"; второй
NumInGroup=2
IncomingNotification=1
InterceptList=0123,110
PlantPlace=0

[Number.2]
Service=
Number=110
AK=30
Timeout=10000
AAPostBox=
AON=
Desc=@SUM(A1:A2)
Group=
NumInGroup=-1
IncomingNotification=0
InterceptList=
PlantPlace=1

[Number.3]
Service=
Number=111
AK=31
Timeout=10000
AAPostBox=
AON=
Desc=-5
Group=
NumInGroup=-1
IncomingNotification=0
InterceptList=
PlantPlace=0

[Number.4]
Service=900
ServiceScn=5
Desc==HYPERLINK("http://example.com";"Служба")

[IncomingMask.0]
Mask=8495xxxxxxx
Desc=Москва; 'город'
Numbers=0123,101

[IncomingMask.1]
Mask=*
Desc=Все остальные
Numbers=110,101

[Masks]
0=03

[AONs]
Node000000=1-14
Type000000=0

[Common]
Password=34 7C B7 59 F5
"""

LISTS = ("abonents", "services", "incoming")
NUMBER_COLUMNS = {"TimeOut", "NumInGroup", "IncomingNotification", "PlantPlace", "ServiceScn"}
# ";" between fields, '"' around them, UTF-8 (76), from line 1, Russian (1049)
# for reading numbers: as a person in Russia opens a CSV table.
CSV_OPTIONS = "59,34,76,1,,1049"
# The cells LibreOffice damages in OFFICE, by list: (line, column).
EXPECTED_DAMAGE = {
    "abonents": {(2, "Number"), (2, "AK"), (2, "AAPostBox"), (2, "AON"), (2, "InterceptList"), (3, "InterceptList")},
    "services": set(),
    "incoming": {(2, "Numbers")},
}

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


class Calc:
    """LibreOffice with a profile of its own in the Russian locale."""

    def __init__(self, soffice, folder):
        self.soffice = soffice
        profile = os.path.join(folder, "lo-profile")
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                    '<item oor:path="/org.openoffice.Setup/L10N">'
                    '<prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>ru-RU</value></prop></item>\n'
                    '</oor:items>\n')
        self.profile_url = "file://" + profile
        self.env = dict(os.environ, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8", SAL_USE_VCLPLUGIN="svp",
                        HOME=folder)

    def convert(self, inputs, out_dir, target, infilter=None):
        """One start of LibreOffice for a batch of files; the paths it wrote,
        or None with what it said when it wrote none."""
        os.makedirs(out_dir, exist_ok=True)
        args = [self.soffice, "--headless", "--norestore", "--nologo", "--nolockcheck",
                "-env:UserInstallation=" + self.profile_url]
        if infilter:
            args.append("--infilter=" + infilter)
        args += ["--convert-to", target, "--outdir", out_dir] + list(inputs)
        try:
            r = run(args, env=self.env, timeout=240)
        except subprocess.TimeoutExpired:
            return None, "no answer in 240 s"
        suffix = target.split(":")[0]
        written = [os.path.join(out_dir, os.path.splitext(os.path.basename(i))[0] + "." + suffix) for i in inputs]
        if not all(os.path.exists(w) for w in written):
            return None, "exit code %d: %s %s" % (r.returncode, r.stdout.strip(), r.stderr.strip())
        return written, ""


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f, delimiter=";", quotechar='"'))


def as_imported(header, rows):
    """{(line, column): text} as import takes a CSV table: one "'" in front
    of a text is taken away."""
    cells = {}
    for i, row in enumerate(rows):
        for name, value in zip(header, row):
            if name not in NUMBER_COLUMNS and value.startswith("'"):
                value = value[1:]
            cells[(i + 2, name)] = value
    return cells


def text_format_faults(sheet, header, rows):
    """Where the text format is missing in a text column of our sheet, or set
    in a number column: the column as a whole and its cells from row 2."""
    from openpyxl.utils import get_column_letter
    # A program may describe neighbouring columns in one range (LibreOffice
    # does), which openpyxl keeps under the range's first column.
    column_formats = {}
    for dimension in sheet.column_dimensions.values():
        if dimension.min is not None:
            for c in range(dimension.min, (dimension.max or dimension.min) + 1):
                column_formats[c] = dimension.number_format
    faults = []
    for i, name in enumerate(header):
        letter = get_column_letter(i + 1)
        text = name not in NUMBER_COLUMNS
        if (column_formats.get(i + 1, "General") == "@") != text:
            faults.append("column %s (%s): %r" % (letter, name, column_formats.get(i + 1)))
        for line in range(2, rows + 2):
            cell = sheet.cell(row=line, column=i + 1)
            if cell.value is not None and (cell.number_format == "@") != text:
                faults.append("%s (%s): %r" % (cell.coordinate, name, cell.number_format))
    return faults


WARNING = re.compile(r": Строка (\d+), столбец «([^»]+)»: ")


def main():
    if len(sys.argv) != 2:
        print("usage: spreadsheets.py KORVANCTL", file=sys.stderr)
        return 2
    korvanctl = sys.argv[1]
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("SKIP: LibreOffice (soffice) is not installed; scripts/install-deps installs libreoffice-calc-nogui")
        return SKIP
    try:
        import openpyxl
    except ImportError:
        print("FAIL: python3-openpyxl is missing (%s); scripts/install-deps installs it" % sys.executable)
        return 1

    with tempfile.TemporaryDirectory(prefix="korvan-realprograms-") as folder:
        def path(*names):
            return os.path.join(folder, *names)

        # korvanctl as the administrators run it: numbers in their locale take
        # a decimal comma, which nothing it writes may carry.
        ctl_env = dict(os.environ, LC_ALL="ru_RU.UTF-8")

        def ctl(*args):
            return run([korvanctl] + list(args), env=ctl_env)

        with open(path("office.def"), "wb") as f:
            f.write(OFFICE.replace("\n", "\r\n").encode("cp1251"))
        for name in LISTS:
            for ext in ("csv", "xlsx"):
                r = ctl("export", path("office.def"), name, path("%s.%s" % (name, ext)))
                if r.returncode != 0:
                    print("FAIL: korvanctl export %s .%s: %s" % (name, ext, r.stderr))
                    return 1
        # The same tables as an export that did not protect formula-like cells
        # would make them: LibreOffice must find formulas there, or the check
        # of our own tables would prove nothing.
        os.makedirs(path("naked"))
        for name in ("abonents", "services"):
            header, *rows = read_csv(path(name + ".csv"))
            with open(path("naked", "naked-" + name + ".csv"), "w", encoding="utf-8-sig", newline="") as f:
                w = csv.writer(f, delimiter=";", quotechar='"', lineterminator="\r\n")
                w.writerow(header)
                for row in rows:
                    w.writerow([v[1:] if v.startswith("'") else v for v in row])

        calc = Calc(soffice, folder)
        ours_xlsx = [path(n + ".xlsx") for n in LISTS]
        ours_csv = [path(n + ".csv") for n in LISTS]

        # 1. Our spreadsheet files through LibreOffice and back.
        through, said = calc.convert(ours_xlsx, path("lo-xlsx"), "xlsx:Calc MS Excel 2007 XML")
        if through is None:
            print("SKIP: LibreOffice did not start or convert (%s)" % said)
            return SKIP
        shutil.copy(path("office.def"), path("copy.def"))
        for name, table in zip(LISTS, through):
            r = ctl("import", path("copy.def"), name, table)
            if r.returncode != 0:
                fail("import of %s saved by LibreOffice: exit %d: %s" % (name, r.returncode, r.stderr.strip()))
        # LibreOffice keeps the text format: what a person types there stays a text.
        for name, table in zip(LISTS, through):
            header, *rows = read_csv(path(name + ".csv"))
            faults = text_format_faults(openpyxl.load_workbook(table).worksheets[0], header, len(rows))
            if faults:
                fail("%s.xlsx saved by LibreOffice: the text format is lost: %s" % (name, "; ".join(faults)))
        r = ctl("diff", path("office.def"), path("copy.def"))
        if r.returncode != 0:
            fail("after the round trip through LibreOffice's .xlsx, diff finds (exit %d):\n%s%s"
                 % (r.returncode, r.stdout, r.stderr))

        # 2. openpyxl reads our texts as strings, equal to the CSV's texts.
        for name in LISTS:
            header, *rows = read_csv(path(name + ".csv"))
            expected = as_imported(header, rows)
            sheet = openpyxl.load_workbook(path(name + ".xlsx")).worksheets[0]
            if sheet.title != name:
                fail("%s.xlsx: the sheet is named %r" % (name, sheet.title))
            if sheet.freeze_panes != "A2":
                fail("%s.xlsx: the header row is not frozen (%r)" % (name, sheet.freeze_panes))
            got_header = [c.value for c in sheet[1]]
            if got_header != header:
                fail("%s.xlsx: header %r, CSV %r" % (name, got_header, header))
            if not all(c.font.b for c in sheet[1]):
                fail("%s.xlsx: the header is not bold" % name)
            faults = text_format_faults(sheet, header, len(rows))
            if faults:
                fail("%s.xlsx: the text format is wrong: %s" % (name, "; ".join(faults)))
            for (line, column), text in expected.items():
                cell = sheet.cell(row=line, column=header.index(column) + 1)
                if column in NUMBER_COLUMNS:
                    if cell.data_type != "n" or str(cell.value) != text:
                        fail("%s.xlsx %s: %r (type %s), not the number %s"
                             % (name, cell.coordinate, cell.value, cell.data_type, text))
                elif text == "":
                    if cell.value not in (None, ""):
                        fail("%s.xlsx %s: %r where the text is empty" % (name, cell.coordinate, cell.value))
                elif cell.data_type != "s" or cell.value != text:
                    fail("%s.xlsx %s: %r (type %s), not the string %r"
                         % (name, cell.coordinate, cell.value, cell.data_type, text))

        # 3. Our CSV through LibreOffice in the Russian locale: the import
        # warns of each cell it damaged, and of no other.
        through, said = calc.convert(ours_csv, path("lo-csv"), "csv:Text - txt - csv (StarCalc):" + CSV_OPTIONS,
                                     "CSV:" + CSV_OPTIONS)
        if through is None:
            fail("LibreOffice did not save the CSV tables (%s)" % said)
            through = []
        for name, table in zip(LISTS, through):
            header, *rows = read_csv(path(name + ".csv"))
            lo_header, *lo_rows = read_csv(table)
            if lo_header != header or len(lo_rows) != len(rows):
                fail("%s: LibreOffice changed the shape of the table: %r" % (name, lo_header))
                continue
            before = as_imported(header, rows)
            after = as_imported(lo_header, lo_rows)
            damaged = {k for k in before if before[k] != after[k]}
            if damaged != EXPECTED_DAMAGE[name]:
                # LibreOffice itself behaves otherwise than when this was written.
                fail("%s: LibreOffice damaged %s, expected %s" % (name, sorted(damaged), sorted(EXPECTED_DAMAGE[name])))
            r = ctl("import", path("office.def"), name, table, "--dry-run")
            warned = {(int(m.group(1)), m.group(2)) for m in WARNING.finditer(r.stderr)}
            if warned != damaged:
                fail("%s: import --dry-run warned of %s; LibreOffice damaged %s\n%s"
                     % (name, sorted(warned), sorted(damaged), r.stderr))
            if r.returncode != (1 if damaged else 0):
                fail("%s: import --dry-run exit %d\n%s%s" % (name, r.returncode, r.stdout, r.stderr))
            # Nothing is imported while there are warnings.
            if damaged:
                shutil.copy(path("office.def"), path("refused.def"))
                r = ctl("import", path("refused.def"), name, table)
                with open(path("office.def"), "rb") as a, open(path("refused.def"), "rb") as b:
                    same = a.read() == b.read()
                if r.returncode != 1 or not same:
                    fail("%s: the damaged table was imported (exit %d)" % (name, r.returncode))

        # 4. Our CSV opened in LibreOffice and saved as .xlsx: no formula.
        ours = [path("abonents.csv"), path("services.csv")]
        naked = [path("naked", "naked-abonents.csv"), path("naked", "naked-services.csv")]
        written, said = calc.convert(ours + naked, path("lo-formulas"), "xlsx:Calc MS Excel 2007 XML",
                                     "CSV:" + CSV_OPTIONS)
        if written is None:
            fail("LibreOffice did not save the CSV tables as .xlsx (%s)" % said)
            written = []

        def formulas(paths):
            found = []
            for p in paths:
                for sheet in openpyxl.load_workbook(p).worksheets:
                    for row in sheet.iter_rows():
                        found += ["%s!%s %s" % (os.path.basename(p), c.coordinate, c.value)
                                  for c in row if c.data_type == "f"]
            return found

        if written and formulas(written[:2]):
            fail("LibreOffice took cells of our CSV for formulas: %s" % formulas(written[:2]))
        if written and not formulas(written[2:]):
            fail("LibreOffice took no cell for a formula even without the leading \"'\": the check proves nothing")

    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("PASS: LibreOffice %s and openpyxl %s" % (run([soffice, "--version"]).stdout.strip(), openpyxl.__version__))
    return 0


if __name__ == "__main__":
    sys.exit(main())
