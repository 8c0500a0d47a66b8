#!/usr/bin/env python3
"""Scripts generated from a seed, each with random table settings, titles and page sizes, run through
clrun.exe to its three tables files. For every script the tables that must print are worked out here
from the grouping rules (CON partners, tables with NPTB passed over, a group led by an NPTB
table not printed), and the counts of every table from the data file. Checked in every run:
- " Tables.txt", " Tables.csv" and " Tables.xml" hold every printed table once and in order, each CON
  part ("IN" records) once, with all its rows;
- every count equals the count made here from the data;
- no page is longer than its LPP, and no line wider than its SPL (wide characters count two);
- a footnote longer than the page has every piece on its page, and each group's footnote is on a page
  that shows the group; count lines of a row (wide labels too) end where the total row's figures end;
- only a short page (LPP 10 to 35) may leave no room for a table's rows (422), and such a run ends 4;
- every footnote on a page belongs to a table on that page, and a page closed after a table's end
  carries the footnote of the table printed last;
- the run leaves nothing in its folder but its own outputs;
- tables with row scores ("<L", "<V", "<H", ranked or not, or one score for every row) and labels of a
  statistic set to 0 ("<T=NAVG>"): the means and standard deviations of " Tables.csv" against the scores
  filled here, exactly 0 and no t of the mean for a column of one score, rows ranked by their totals, no
  warning 475, and the statistic labels shown nowhere.

usage: check_generated_print.py BUILD [--seed N] [--count N] [--keep]
CI runs the default seed and count; longer runs are made by hand with a larger --count."""
import argparse
import concurrent.futures
import csv
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Single-coded variables: name, column in the record, value labels (one word each).
VARS = {
    "A": (10, ["Männer", "Frauen"]),
    "B": (11, ["Nord", "Süd", "Westküste"]),
    "C": (12, ["Eins", "Zwéi", "Drei", "Vièr"]),
    "D": (13, ["Ägypten", "Brésil", "Côte", "Dänemark", "España"]),
    # Row labels of wide characters, only in UNITEXT scripts.
    "E": (14, ["北京", "上海市", "Öst"]),
}
KNOWN = {"Total"} | {label for _, labels in VARS.values() for label in labels}
ROW_VARS = ["A", "B", "C", "D"]
COL_VARS = ["A", "B", "C"]
# Below 10 one endless page; otherwise at least room for the longest heading block with one row.
LPPS = [0, 5, 36, 40, 45, 57, 70]
SPLS = [60, 72, 90, 110, 131]

# Files a run leaves: the script, its data, its outputs and its internal files.
OUTPUTS = [" Tables.txt", " Tables.csv", " Tables.xml", " Contents.txt", " Listing.txt", " Log.txt",
           " Report.txt"]


class Table:
    def __init__(self, name, row, col):
        self.name, self.row, self.col = name, row, col
        self.opts = {}
        self.it = self.ft = self.bt = self.vt = self.ht = None
        self.own = False  # settings given with the table (F=...), not by a FORMAT= line
        self.scored = None  # row scores and statistic labels (score_texts)


def make_records(rnd):
    recs = []
    for _ in range(rnd.randint(12, 90)):
        # Now and then a question not answered (0, a blank column).
        recs.append({v: rnd.randint(1, len(VARS[v][1])) if rnd.random() > 0.06 else 0 for v in VARS})
    return recs


def settings(rnd):
    """A full set of the varied settings: every table states each of them."""
    o = {
        "LPP": rnd.choice(LPPS),
        "SPL": rnd.choice(SPLS),
        "LBT": rnd.choice([0, 0, 1, 2, 3]),
        "LBR": rnd.choice([0, 1, 1, 2]),
        "LBH": rnd.choice([0, 1, 2]),
        "LBF": rnd.choice([0, 1, 2]),
        "TTB": rnd.random() < 0.3,
        "PRC": rnd.random() < 0.85,
        "RTV": rnd.random() < 0.5,
        "RTH": rnd.random() < 0.2,
        "FTL": rnd.random() < 0.3,
        "PGN": rnd.random() < 0.8,
        "TOC": rnd.random() < 0.5,
        "CNT": rnd.random() < 0.3,
        "CNF": rnd.random() < 0.3,
        "UCL": rnd.random() < 0.2,
        "PTB": True,
        "CON": False,
    }
    page_settings(rnd, o)
    o.update(figure_settings(rnd))
    return o


# Short pages, footnotes longer than the page, wide row labels (UNITEXT).
def page_settings(rnd, o):
    """Now and then a short page: LPP 10 to 35. A table whose heading leaves no room for a row there
    ends the run with 4 after listing 422 "overflow"."""
    if rnd.random() < 0.3:
        o["LPP"] = rnd.randint(10, 35)


def long_footnote(rnd, t):
    """Now and then a footnote longer than the page: numbered pieces, each to be printed."""
    t.ft_parts = rnd.choice([0, 0, 0, 8, 14, 20])
    if t.ft and t.ft_parts:
        t.ft += " " + " ".join("%s.%d" % (t.name, k) for k in range(1, t.ft_parts + 1))


def wide_labels(rnd, tables):
    """A script in UNITEXT now and then, some of its tables with rows of wide characters; True for it."""
    if rnd.random() >= 0.2:
        return False
    for t in tables:
        # Tables with texts of their own keep the rows the texts were written for.
        if rnd.random() < 0.5 and not getattr(t, "texts", None):
            t.row = "E"
    return True


def figure_settings(rnd):
    """Settings whose figures the three files must agree on: base rows and columns (RBL), running
    sums (CRV), the unweighted total column where it stands, statistics, percentages beside counts."""
    o = {"CRV": rnd.random() < 0.2, "RBL": rnd.random() < 0.3, "UNC": rnd.random() < 0.2,
         "HAL": rnd.random() < 0.25, "FTC": rnd.random() < 0.2, "AVG": rnd.random() < 0.3, "PTC": True}
    where = rnd.choice(["", "UCS", "UCR", "TTR"])
    for k in ("UCS", "UCR", "TTR"):
        o[k] = k == where
    if rnd.random() < 0.3:
        o["RTH"] = True
    return o


def figure_texts(rnd, t):
    """Row and column texts: scores, a base-marked row and column, a text-only label for the
    statistics; now and then a table weighted by the code of D (SELECT WR), which has the unweighted
    total column under UNC."""
    # (Under TTB the text puts every total row last, the CSV file only the first of them: left out.)
    t.weight = "D" if rnd.random() < 0.25 and not t.opts["TTB"] else None
    rows = VARS[t.row][1]
    base = rnd.randint(1, len(rows)) if rnd.random() < 0.25 else 0
    scores = rnd.random() < 0.5
    t.texts = {}
    if base or scores or rnd.random() < 0.2:
        items = [lab + ("<V%d>" % (k + 1) if scores else "") + ("<B>" if k + 1 == base else "")
                 for k, lab in enumerate(rows)]
        if rnd.random() < 0.5:
            items.append("Mittel<A>")
        t.texts["V"] = ";".join(items)
    cols = VARS[t.col][1]
    if rnd.random() < 0.25:
        base = rnd.randint(1, len(cols))
        t.texts["H"] = ";".join(lab + ("<B>" if k + 1 == base else "") for k, lab in enumerate(cols))


def format_words(o):
    words = []
    for k, v in o.items():
        if isinstance(v, bool):
            words.append(k if v else "N" + k)
        else:
            words.append("%s %d" % (k, v))
    return "/".join(words)


def make_tables(rnd):
    """Tables in script order, in groups: a table alone or a CON group (same columns); tables with NPTB
    are put between them, some with CON of their own. (A script cannot set JUX.)"""
    tables, n = [], 0

    def new(row, col):
        nonlocal n
        n += 1
        return Table("T%d" % n, row, col)

    for _ in range(rnd.randint(2, 7)):
        kind = rnd.random()
        if kind < 0.6:
            group = [new(rnd.choice(ROW_VARS), rnd.choice(COL_VARS))]
        else:
            col = rnd.choice(COL_VARS)
            group = [new(rnd.choice(ROW_VARS), col) for _ in range(rnd.randint(2, 3))]
            for t in group[1:]:
                t.opts["CON"] = True
        for i, t in enumerate(group):
            base = settings(rnd)
            base.update(t.opts)
            t.opts = base
            # Parts after the first take the settings of the first one.
            if i > 0:
                for k in group[0].opts:
                    if k not in ("CON", "PTB"):
                        t.opts[k] = group[0].opts[k]
        # A table not to be printed, inside the group or after it.
        if rnd.random() < 0.3:
            skip = new(rnd.choice(ROW_VARS), group[0].col)
            skip.opts = settings(rnd)
            skip.opts["PTB"] = False
            skip.opts["CON"] = rnd.random() < 0.5
            group.insert(rnd.randint(1, len(group)), skip)
        # Now and then a first table not to be printed: passed over, or (the first of the script)
        # leading a group that does not print; its CON parts may go to the group before.
        if rnd.random() < 0.08:
            group[0].opts["PTB"] = False
        tables.extend(group)
    for t in tables:
        r = rnd.random()
        if r < 0.7:
            # Some titles longer than a narrow page.
            t.it = "Titel %s – Größe" % t.name + " und Maß" * rnd.choice([0, 0, 0, 4, 12])
        if rnd.random() < 0.5:
            t.ft = "Fußnote zu %s ¶" % t.name
        long_footnote(rnd, t)
        if rnd.random() < 0.25:
            t.bt = "Basis für %s" % t.name
        if rnd.random() < 0.2:
            t.vt = "Zeilen für %s" % t.name
        if rnd.random() < 0.2:
            t.ht = "Spalten für %s" % t.name
        # A table's own settings, or a FORMAT= line's; title statements after it leave the settings in force.
        t.own = rnd.random() < 0.5
        figure_texts(rnd, t)
    return tables


# Scores and ranking, statistic labels set to 0 ("<T=NAVG>") and columns of one score, on tables that
# print alone: their own V and H texts, the statistics rows AVG, SDV, SER and MSE, perhaps RNK.
STAT_LABELS = ["Mittelwert<T=NAVG>", "Streuung<T=NSDV>"]
STAT_ROWS = {"Mean score", "Standard deviation", "Standard error", "Value of t test", "Probability", "F-tests"}


class Scored:
    def __init__(self):
        self.controls = []  # per code: the score controls written, {"L": x, "V": x, "H": x}
        self.rank = False
        self.constant = False
        self.v_items, self.h_items = None, None


def score_texts(rnd, tables):
    for i, t in enumerate(tables):
        after = tables[i + 1] if i + 1 < len(tables) else None
        if t.opts["CON"] or (after is not None and after.opts["CON"]) or rnd.random() > 0.3:
            continue
        if getattr(t, "texts", None) or getattr(t, "weight", None):
            continue  # one set of V and H texts a table
        sc = Scored()
        labels = VARS[t.row][1]
        sc.constant = rnd.random() < 0.3
        bounds = sorted(rnd.sample(range(0, 60), len(labels) + 1))
        for k in range(len(labels)):
            lo, hi = bounds[k] / 2, bounds[k + 1] / 2
            if sc.constant:
                sc.controls.append({"V": 2.3})
                continue
            form = rnd.choice(["V", "L", "H", "LH"])
            sc.controls.append({"V": (lo + hi) / 2} if form == "V" else {c: {"L": lo, "H": hi}[c] for c in form})
        sc.rank = rnd.random() < 0.5
        items = []
        for k, label in enumerate(labels):
            text = label + "".join("<%s%g>" % (c, v) for c, v in sorted(sc.controls[k].items()))
            if sc.rank and k == 0:
                text += "<G1B>"
            if sc.rank and k == len(labels) - 1 and k > 0:
                text += "<G1E>"
            items.append(text)
        if rnd.random() < 0.6:
            items.insert(rnd.randint(0, len(items)), rnd.choice(STAT_LABELS))
        sc.v_items = items
        if rnd.random() < 0.5:
            cols = list(VARS[t.col][1])
            cols.insert(rnd.randint(0, len(cols)), rnd.choice(STAT_LABELS))
            sc.h_items = cols
        t.opts.update({"AVG": True, "SDV": True, "SER": True, "MSE": True, "DPA": 4, "DPS": 4,
                       "TTF": rnd.random() < 0.5, "RNK": 1 if sc.rank else 0})
        t.scored = sc


def filled_scores(controls):
    """Low, value and high of each row from the controls written: a row with only its value has low = high
    = value; a high without a low takes the high of the nearest row before it that has one, a low without a
    high the low of the nearest row after it that has one; a row with low and high but no value their mean."""
    low = [c.get("L", c.get("V")) if "H" not in c else c.get("L") for c in controls]
    high = [c.get("H", c.get("V")) if "L" not in c else c.get("H") for c in controls]
    given_low, given_high = list(low), list(high)
    prev = None
    for k in range(len(controls)):
        if given_high[k] is not None and given_low[k] is None:
            low[k] = prev
        if given_high[k] is not None:
            prev = given_high[k]
    nxt = None
    for k in reversed(range(len(controls))):
        if given_low[k] is not None and given_high[k] is None:
            high[k] = nxt
        if given_low[k] is not None:
            nxt = given_low[k]
    value = [c.get("V") for c in controls]
    for k in range(len(controls)):
        if value[k] is None and low[k] is not None and high[k] is not None:
            value[k] = (low[k] + high[k]) / 2
    return value


def ranked_codes(t, recs):
    """The row codes in print order: ranked by the total column, largest first, ties as they stand."""
    codes = list(range(1, len(VARS[t.row][1]) + 1))
    if t.scored is None or not t.scored.rank:
        return codes
    cnt = counts(recs, t.row, t.col)
    return sorted(codes, key=lambda r: -cnt[(r, 0)])


def check_scores(path_csv, listing, groups, recs, faults):
    """The "RS" means and standard deviations of every scored table against the scores filled here, 0
    exactly for columns of one score; no t of such a mean, no mean marker where every column has one score;
    no warning 475; the statistic labels set to 0 in no file."""
    if re.search(r"\bW 475 ", listing):
        faults.append("listing: warning 475")
    with open(path_csv, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    by_table, cur = {}, None
    for r in records:
        if r[0] == "TB":
            cur = by_table.setdefault(r[1] if len(r) > 1 else "", [])
        elif cur is not None:
            cur.append(r)
    for g in groups:
        t = g[0]
        if t.scored is None or len(g) > 1:
            continue
        recs_t = by_table.get(t.name, [])
        rs = {r[1].strip(): r[2:] for r in recs_t if r[0] == "RS"}
        value = filled_scores(t.scored.controls)
        ncols = len(VARS[t.col][1])
        step = fields_per_column(t.opts)
        # The fields of column c (0 the total) in print order (TTR: the total last).
        at = lambda c: step * printed_columns(t.opts, list(range(ncols + 1))).index(c)
        for c in range(ncols + 1):
            xs = [value[x[t.row] - 1] for x in recs
                  if x[t.row] and value[x[t.row] - 1] is not None and (c == 0 or x[t.col] == c)]
            w, one = len(xs), len(set(xs)) == 1
            mean = sum(xs) / w if w else None
            sd = 0.0 if one and w > 1 else (sum((v - mean) ** 2 for v in xs) / (w - 1)) ** 0.5 if w > 1 else None
            got_mean = rs.get("Mean score", [])[at(c):at(c) + 1]
            got_sd = rs.get("Standard deviation", [])[at(c):at(c) + 1]
            got_t = rs.get("Value of t test", [])[at(c):at(c) + 1]
            gm = float(got_mean[0]) if got_mean and got_mean[0].strip() else None
            gs = float(got_sd[0]) if got_sd and got_sd[0].strip() else None
            if (gm is None) != (mean is None) or (mean is not None and abs(gm - mean) > 1e-9 * max(1, abs(mean))):
                faults.append("CSV %s column %d mean %r, expected %r" % (t.name, c, gm, mean))
            if sd is not None and (gs is None or abs(gs - sd) > (0 if one else 1e-6 * max(1, sd))):
                faults.append("CSV %s column %d sd %r, expected %r" % (t.name, c, gs, sd))
            if one and got_t and got_t[0].strip():
                faults.append("CSV %s column %d: t of a mean of one score %r" % (t.name, c, got_t[0]))
        if t.scored.constant:
            for k, r in enumerate(recs_t[:-1]):
                if r[0] == "RS" and r[1].strip() == "Mean score" and recs_t[k + 1][0] == "MK":
                    if any(x.strip() for x in recs_t[k + 1][2:]):
                        faults.append("CSV %s: mean markers %r where every score is one" % (t.name, recs_t[k + 1]))
        for label in STAT_LABELS:
            word = label.split("<")[0]
            if any(word in x for r in recs_t for x in r):
                faults.append("CSV %s: %s printed" % (t.name, word))
            if t.scored.h_items and label in t.scored.h_items:
                cl = [x.strip() for r in recs_t if r[0] == "CL" for x in r[2::step]]
                if cl != printed_columns(t.opts, ["Total"] + VARS[t.col][1]):
                    faults.append("CSV %s: column labels %r" % (t.name, cl))


def script_text(tables, unitext=False):
    lines = ["START CONTROL,"] + (["UNITEXT,"] if unitext else []) + [
        "CSV2(I),", "XTABML,", "C(A)=data.asc,", "FINISH CONTROL,", "START DATA,", "RECORD LENGTH 40,",
        "SERIAL NUMBER IN COLUMNS 1-5,"]
    for v, (col, labels) in VARS.items():
        if v == "E" and not unitext:
            continue
        lines.append("DEFINE S $%s = $%d/1-%d," % (v, col, len(labels)))
        lines.append("V $%s = '%s'," % (v, ";".join(labels)))
    lines += ["DEFINE I $DW = $13,", "FINISH DATA,", "START TABLES,"]
    for t in tables:
        if getattr(t, "weight", None):
            lines.append("SELECT WR $%sW," % t.weight)
        if t.own:
            lines.append("TABULATE #%s (F=%s) = $%s * $%s," % (t.name, format_words(t.opts), t.row, t.col))
        else:
            lines.append("FORMAT=%s," % format_words(t.opts))
            lines.append("TABULATE #%s = $%s * $%s," % (t.name, t.row, t.col))
        if getattr(t, "weight", None):
            lines.append("SELECT WR 1,")
        for code, text in sorted(getattr(t, "texts", {}).items(), reverse=True):
            lines.append("%s #%s = '%s'," % (code, t.name, text))
        for code, text in (("IT", t.it), ("FT", t.ft), ("BT", t.bt), ("VT", t.vt), ("HT", t.ht)):
            if text:
                lines.append("%s #%s = '%s'," % (code, t.name, text))
        if t.scored is not None:
            lines.append("V #%s = '%s'," % (t.name, ";".join(t.scored.v_items)))
            if t.scored.h_items:
                lines.append("H #%s = '%s'," % (t.name, ";".join(t.scored.h_items)))
    lines.append("FINISH TABLES,")
    return "\r\n".join(lines) + "\r\n"


def groups_printed(tables):
    """The print groups as the print phase forms them, each a list of its parts, those it prints. A
    group begins with the first table or the table that ended the one before; a table with NPTB is
    passed over; a CON table joins when its columns agree with the first part's, else (message 806)
    it begins the next group; a group whose first table has NPTB is not printed."""
    groups, i = [], 0
    while i < len(tables):
        group = [tables[i]]
        i += 1
        while i < len(tables):
            t = tables[i]
            if not t.opts["PTB"]:
                i += 1
            elif t.opts["CON"] and t.col == group[0].col:
                group.append(t)
                i += 1
            else:
                break
        if group[0].opts["PTB"]:
            groups.append(group)
    return groups


def counts(recs, row, col, weight=None):
    """{(row code, column): count}; column 0 is the total column, row code 0 the total row. Weighted by
    the code of variable weight when given."""
    out = {}
    nr, nc = len(VARS[row][1]), len(VARS[col][1])
    for r in range(0, nr + 1):
        for c in range(0, nc + 1):
            out[(r, c)] = sum(x[weight] if weight else 1 for x in recs
                              if (r == 0 or x[row] == r) and (c == 0 or x[col] == c))
    return out


def expected_rows(group, recs):
    """The figure rows of a group in order, as (part, label, [counts of every column]): the total row
    first (last under TTB), then each part's rows."""
    lead = group[0]
    # A weighted lead has the unweighted total column (UNC): each row's unweighted count.
    unc = getattr(lead, "weight", None) is not None
    rows = []
    for p in group:
        cnt = counts(recs, p.row, p.col, getattr(p, "weight", None))
        plain = counts(recs, p.row, p.col)
        for r in ranked_codes(p, recs):
            figs = [cnt[(r, c)] for c in range(len(VARS[p.col][1]) + 1)]
            rows.append((p.name, VARS[p.row][1][r - 1],
                         printed_columns(lead.opts, figs, plain[(r, 0)] if unc else None)))
    cnt = counts(recs, lead.row, lead.col, getattr(lead, "weight", None))
    total = [cnt[(0, c)] for c in range(len(VARS[lead.col][1]) + 1)]
    total = printed_columns(lead.opts, total, len(recs) if unc else None)
    if lead.opts["TTB"]:
        rows.append((lead.name, "Total", total))
    else:
        rows.insert(0, (lead.name, "Total", total))
    return rows


def printed_columns(o, figs, unweighted=None):
    """The counts [total, columns...] in print order: the unweighted total column of a weighted table
    first, after the total (UCS) or at the end (UCR); under TTR the total at the end, then the unweighted
    total."""
    total, data = figs[0], figs[1:]
    unc = [unweighted] if o.get("UNC") and unweighted is not None else []
    if o.get("TTR"):
        return data + [total] + unc
    if o.get("UCR"):
        return [total] + data + unc
    if o.get("UCS"):
        return [total] + unc + data
    return unc + [total] + data


def base_labels(table):
    """The labels of a table's base-marked rows ("<B" in its row texts)."""
    text = getattr(table, "texts", {}).get("V", "")
    return {re.sub(r"<[^>]*>", "", item) for item in text.split(";") if "<B>" in item}


def fields_per_column(o):
    """The CSV fields of a data column: two under HAL (a percentage beside each count), else one."""
    return 2 if o.get("HAL") and (o["PRC"] or o.get("FTC")) and (o["RTV"] or o["RTH"]) else 1


def check_csv(path, groups, recs, faults):
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    if not records or records[0][0] != "BE" or records[-1] != ["EN"]:
        faults.append("CSV: first or last record %r %r" % (records[:1], records[-1:]))
    tables, cur = [], None
    for r in records:
        if r[0] == "TB":
            cur = {"ident": r[1] if len(r) > 1 else "", "parts": [], "rows": [], "ft": []}
            tables.append(cur)
        elif cur is None:
            continue
        elif r[0] == "IN":
            cur["parts"].append(r[1])
        elif r[0] in ("RT", "RW"):
            cur["rows"].append((r[0], r[1], r[2:]))
        elif r[0] == "FT":
            cur["ft"].append(r[1])
    got = [t["ident"] for t in tables]
    want = [g[0].name for g in groups]
    if got != want:
        faults.append("CSV: tables %r, expected %r" % (got, want))
        return
    for g, t in zip(groups, tables):
        parts = [p.name for p in g]
        if t["parts"] != parts:
            faults.append("CSV %s: \"IN\" parts %r, expected %r" % (g[0].name, t["parts"], parts))
        bases = {p.name: base_labels(p) for p in g}
        want_rows = [(lab, figs) for part, lab, figs in expected_rows(g, recs)
                     if lab == "Total" or g[0].opts["PRC"] or lab in bases[part]]
        step = fields_per_column(g[0].opts)
        got_rows = [(lab, [int(float(v)) if v else 0 for v in figs[::step]]) for _, lab, figs in t["rows"]]
        if got_rows != want_rows:
            faults.append("CSV %s: rows\n  %r\nexpected\n  %r" % (g[0].name, got_rows, want_rows))


def check_xml(path, groups, recs, faults):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        faults.append("XML: %s" % e)
        return
    q = lambda t: "{http://www.xtabml.org/2004/xtab}" + t
    tables = root.findall(q("table"))
    got = [t.findtext(q("t")) for t in tables]
    want = [g[0].name for g in groups]
    if got != want:
        faults.append("XML: tables %r, expected %r" % (got, want))
        return
    for g, t in zip(groups, tables):
        labels = [e.findtext(q("t")) for e in t.find(q("edge")).iter() if e.tag in (q("element"), q("summary"))]
        stats = [s.get("type") for s in t.findall(q("statistic"))]
        data = t.find(q("data")).findall(q("r"))
        # The statistics rows of a scored table are checked by check_scores; those at a text-only or
        # closing label against the other files.
        if len(labels) != len(data):
            faults.append("XML %s: %d row labels, %d rows" % (g[0].name, len(labels), len(data)))
        kept = [(lab, r) for lab, r in zip(labels, data) if lab in KNOWN and lab not in STAT_ROWS]
        labels, data = [lab for lab, _ in kept], [r for _, r in kept]
        want_rows = expected_rows(g, recs)
        if labels != [lab for _, lab, _ in want_rows] or len(data) != len(want_rows):
            faults.append("XML %s: rows %r, expected %r" % (g[0].name, labels, [lab for _, lab, _ in want_rows]))
            continue
        if "prc" not in stats:
            continue
        k = stats.index("prc")
        for (_, lab, figs), r in zip(want_rows, data):
            if lab != "Total" and not g[0].opts["PRC"]:
                continue
            cells = r.findall(q("c"))
            values = [v.text for v in cells[k].findall(q("v"))] if k < len(cells) else []
            if [int(float(v)) if v else 0 for v in values] != figs:
                faults.append("XML %s %s: %r, expected %r" % (g[0].name, lab, values, figs))


TID = re.compile(r"^\s*Table (T\d+)( \(continuation\))?\s*$")


def number(token):
    if token == "-":
        return 0
    return int(token) if re.fullmatch(r"\d+", token) else None


def display_width(text):
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in text)


def check_page_lines(pages, seen, groups, faults):
    """Lines no wider than the page (by display width); a long footnote with every piece on its page;
    each group's footnote on a page that shows the group; count lines of a row ending where the total
    row's end (wide labels included)."""
    group_of = {p.name: g for g in groups for p in g}
    shown = {}
    for k, page in enumerate(pages):
        on_page = [name for p, name, _ in seen if p == k]
        for name in on_page:
            shown.setdefault(name, []).append(k)
        if not on_page:
            continue
        spl = max(group_of[n][0].opts["SPL"] for n in on_page)
        lines = page.split("\r\n")
        wide = [l for l in lines if display_width(l) > spl]
        if wide:
            faults.append("Tables.txt page %d: lines wider than SPL %d: %r" % (k + 1, spl, wide[:2]))
        tokens = set(page.split())
        for name in re.findall(r"Fußnote zu (T\d+) ¶", page):
            t = next(p for g in groups for p in g if p.name == name)
            missing = [x for x in ("%s.%d" % (name, j) for j in range(1, t.ft_parts + 1)) if x not in tokens]
            if missing:
                faults.append("Tables.txt page %d: footnote of %s without %r" % (k + 1, name, missing[:3]))
        total = None
        for l in lines:
            words = l.split()
            if not words or l[0] == " ":
                continue
            ends = [display_width(l[:m.end()]) for m in re.finditer(r"\S+", l)][1:]
            if words[0] == "Total" and all(re.fullmatch(r"\d+|-", w) for w in words[1:]):
                total = ends
            elif (total and words[0] in KNOWN and len(ends) == len(total) and
                  all(re.fullmatch(r"\d+|-", w) for w in words[1:]) and ends != total):
                faults.append("Tables.txt page %d: %r not under the total row's figures %r" % (k + 1, l, total))
    for g in groups:
        lead = g[0]
        if lead.ft and not any("Fußnote zu %s ¶" % lead.name in pages[k] for k in shown.get(lead.name, [])):
            faults.append("Tables.txt: the footnote of %s on none of its pages %r" % (lead.name, shown.get(lead.name)))


def check_text(path, groups, tables, recs, faults, over=frozenset()):
    data = open(path, "rb").read().decode("utf-8-sig")
    pages = data.split("\f\r\n")
    if pages and pages[0] == "":
        pages = pages[1:]
    by_name = {t.name: t for t in tables}
    group_of = {p.name: g for g in groups for p in g}
    # Where each group's tables are: (page, name, continuation) in order.
    seen = []
    for k, page in enumerate(pages):
        for line in page.split("\r\n"):
            m = TID.match(line)
            if m:
                seen.append((k, m.group(1), bool(m.group(2))))
    order = []
    for _, name, cont in seen:
        if cont:
            if not order or order[-1] != name:
                faults.append("Tables.txt: continuation of %s after %r" % (name, order[-1:]))
        elif not order or order[-1] != name:
            order.append(name)
    want = [g[0].name for g in groups]
    if order != want:
        faults.append("Tables.txt: tables %r, expected %r" % (order, want))
        return
    for k, page in enumerate(pages):
        lines = page.split("\r\n")
        if lines and lines[-1] == "":
            lines.pop()
        on_page = [name for p, name, _ in seen if p == k]
        lpps = [group_of[n][0].opts["LPP"] for n in on_page]
        if lpps and min(lpps) >= 10 and len(lines) > max(lpps) and not set(on_page) & over:
            faults.append("Tables.txt page %d: %d lines, LPP %d" % (k + 1, len(lines), max(lpps)))
        # Footnotes: the first part of a group shapes its pages, and its footnote ends them, followed by
        # those of the group's later parts.
        allowed = {p.name for n in on_page for p in group_of[n]}
        notes = re.findall(r"Fußnote zu (T\d+) ¶", page)
        for n in notes:
            if n not in allowed:
                faults.append("Tables.txt page %d: footnote of %s among %r" % (k + 1, n, sorted(allowed)))
        if on_page:
            nxt = [(name, cont) for p, name, cont in seen if p == k + 1]
            ended = k + 1 == len(pages) or (nxt and nxt[0][0] != on_page[-1])
            last = by_name[on_page[-1]]
            if (ended or not last.opts["FTL"]) and last.ft and last.name not in notes:
                faults.append("Tables.txt page %d: closed without the footnote of %s (%r)" % (
                    k + 1, last.name, notes))
    check_page_lines(pages, seen, groups, faults)
    # Rows of each group in order, a full set for every column page; counts where a page shows every
    # column.
    segments, cur = {}, None
    for page in pages:
        header = None
        for line in page.split("\r\n"):
            m = TID.match(line)
            if m:
                cur, header = m.group(1), None
                segments.setdefault(cur, [])
                continue
            if cur is None or not line.strip():
                continue
            tokens = line.split()
            if line[0] == " " and "Total" in tokens:
                header = tokens
                continue
            if line[0] != " " and header is not None and tokens[0] in KNOWN:
                segments[cur].append((tokens[0], tokens[1:], header))
    for g in groups:
        if g[0].name in over:
            continue
        want_rows = expected_rows(g, recs)
        labels = [lab for _, lab, _ in want_rows if lab != "Total"]
        # Counts beside percentages (HAL), and parts with the same labels but other weights, are checked
        # against the CSV file (check_same_figures).
        hal = g[0].opts.get("HAL") or len({getattr(p, "weight", None) for p in g}) > 1
        got = segments.get(g[0].name, [])
        got_labels = [lab for lab, _, _ in got if lab != "Total"]
        # One full set of rows for every column page.
        if not got_labels or got_labels != labels * (len(got_labels) // len(labels)):
            faults.append("Tables.txt %s: rows %r, expected %r" % (g[0].name, got_labels, labels))
            continue
        full = len(want_rows[0][2])
        want_by_label = {}
        for _, lab, figs in want_rows:
            want_by_label.setdefault(lab, []).append(figs)
        i = {}
        for lab, tokens, header in got:
            figs = [number(t) for t in tokens]
            if hal or len(header) != full or len(figs) != full or None in figs:
                continue
            k = i.get(lab, 0)
            options = want_by_label.get(lab, [])
            if lab == "Total":
                if figs != options[0]:
                    faults.append("Tables.txt %s Total: %r, expected %r" % (g[0].name, figs, options[0]))
                continue
            i[lab] = k + 1
            if figs != options[k % len(options)]:
                faults.append("Tables.txt %s %s: %r, expected %r" % (g[0].name, lab, figs, options[k % len(options)]))


def overflowed(out, groups):
    """The groups whose rows could not be printed: those of the "Table #Tn output as" lines that a 422
    "overflow" follows."""
    lead_of = {p.name: g[0].name for g in groups for p in g}
    names, current, before = set(), None, ""
    for line in out.splitlines():
        m = re.search(r"Table #(T\d+) output as", line)
        if m:
            current = m.group(1)
        elif re.search(r"\bF 422\b", line) and before.endswith("overflow"):
            names.add(lead_of.get(current, current))
        before = line.strip()
    return names


# The records of a row's figures in Tables.csv; a row starts at the first that carries its label.
FIGURE_CODES = {"RT", "RW", "RU", "RE", "RS", "PV", "PH", "PT", "PI"}
TOKEN = re.compile(r"^(\d+(?:\.\d*)?|\.\d+|-|\*|>>)%?$")


def figures_of(fields):
    """The numbers among fields (a percentage without its "%"); texts and empty fields left out."""
    out = []
    for v in fields:
        try:
            out.append(float(v.strip().rstrip("%")))
        except ValueError:
            pass
    return out


def csv_figure_rows(path):
    """Per table (by its identification): [(label, [numbers of its records])]."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, cur = {}, None
    for r in records:
        if r[0] == "TB":
            cur = tables.setdefault(r[1] if len(r) > 1 else "", [])
        elif cur is not None and r[0] in FIGURE_CODES:
            if r[1] or r[0] == "RS" or not cur:
                cur.append((r[1].strip(), [], r[0]))
            cur[-1][1].extend(figures_of(r[2:]))
    return tables


def text_figure_rows(path):
    """Per table: [(label, [tokens of its figure lines])], the label the text before its figures; the
    total rows repeated on a continued page left out."""
    data = open(path, "rb").read().decode("utf-8-sig")
    tables, name = {}, None
    for page in data.split("\f"):
        row = None
        for line in page.split("\r\n"):
            m = TID.match(line)
            if m:
                name, row = m.group(1), None
                tables.setdefault(name, [])
                continue
            if name is None or not line.strip():
                row = None
                continue
            if not line[0].isspace():
                label, _, rest = line.partition("  ")
                tokens = rest.split()
                row, label = None, label.strip()
                if tokens and all(TOKEN.match(x) for x in tokens):
                    row = (label, tokens)
                    tables[name].append(row)
            elif row is not None:
                tokens = line.split()
                if all(TOKEN.match(x) for x in tokens):
                    row[1].extend(tokens)
                else:
                    row = None
    return tables


def same_figures(text, numbers):
    """Whether every token Tables.txt prints for a row is one of the row's numbers in the CSV file, as
    rounded to the decimals it shows ("-" zero, "*" nearly zero, ">>" a figure too big for its cell).
    (The text leaves out counts that the CSV file has: FTC shows counts in the total columns only.)"""
    want = sorted(numbers)
    got = []
    for x in text:
        x = x.rstrip("%")
        if x == ">>":
            continue
        if x in ("-", "*"):
            got.append((0.0, 0.5 if x == "*" else 1e-9))
        else:
            d = len(x.split(".")[1]) if "." in x else 0
            got.append((float(x), 0.5 * 10 ** -d + 1e-9))
    # Rounding keeps the order: each printed figure, smallest first, takes the smallest number left.
    got.sort()
    rest = list(want)
    for value, tolerance in got:
        hit = next((v for v in rest if abs(v - value) <= tolerance), None)
        if hit is None and tolerance < 1e-6:
            continue  # "-" also stands for an undefined figure, an empty field in the CSV file
        if hit is None:
            return False
        rest.remove(hit)
    return True


def xml_figure_rows(path):
    """Per table: the numbers of each data row."""
    q = lambda t: "{http://www.xtabml.org/2004/xtab}" + t
    tables = {}
    for t in ET.parse(path).getroot().findall(q("table")):
        rows = [figures_of(v.text or "" for c in r.findall(q("c")) for v in c.findall(q("v")))
                for r in t.find(q("data")).findall(q("r"))]
        tables[t.findtext(q("t"))] = rows
    return tables


def check_same_figures(paths, groups, faults):
    """Every figure Tables.txt prints is the one in Tables.csv and in Tables.xml, row by row: counts,
    percentages and statistics."""
    opts = {g[0].name: g[0].opts for g in groups}
    text, table_csv, table_xml = text_figure_rows(paths[0]), csv_figure_rows(paths[1]), xml_figure_rows(paths[2])
    for name, rows in table_csv.items():
        xml_rows = table_xml.get(name, [])
        got = [sorted(r) for r in xml_rows]
        want = [sorted(r) for _, r, _ in rows]
        if [r for r in got if r] != [r for r in want if r]:
            faults.append("%s: XML figures %r, CSV %r" % (name, got, want))
        # "Probability": in the text the F test's, in the CSV file that of the t test (MSE); neither has
        # the other's.
        rows = [r for r in rows if not (r[2] == "RS" and r[0] == "Probability")]
        labels = {lab for lab, _, _ in rows}
        shown = [(lab, toks) for lab, toks in text.get(name, []) if lab in labels and lab != "Probability"]
        # The total rows are printed again at the head of a continued page.
        heads = {lab for lab, _, code in rows if code in ("RU", "RE")}
        heads |= {lab for lab, _, code in rows[:3] if code == "RT"}
        seen, kept = set(), []
        for lab, toks in shown:
            if lab in heads and lab in seen:
                continue
            seen.add(lab)
            kept.append((lab, toks))
        if [lab for lab, _ in kept] != [lab for lab, _, _ in rows]:
            continue  # column pages: the rows come again for each one
        # Under FTC without PRC the text has counts in the total columns the CSV file leaves out.
        o = opts.get(name, {})
        counts_apart = o.get("FTC") and not o.get("PRC")
        for (lab, toks), (_, numbers, code) in zip(kept, rows):
            if counts_apart and code in ("PV", "PH", "PT", "PI"):
                toks = [x for x in toks if x.endswith("%")]
            if not same_figures(toks, numbers):
                faults.append("%s %s: Tables.txt %r, Tables.csv %r" % (name, lab, toks, numbers))


def run_one(build, work, index, rnd, faults):
    recs = make_records(rnd)
    tables = make_tables(rnd)
    unitext = wide_labels(rnd, tables)
    score_texts(rnd, tables)
    groups = groups_printed(tables)
    folder = os.path.join(work, "s%04d" % index)
    os.makedirs(folder)
    with open(os.path.join(folder, "data.asc"), "w", newline="", encoding="cp1252") as f:
        for i, r in enumerate(recs, 1):
            line = "%05d    " % i + "".join(str(r[v]) if r[v] else " " for v in VARS)
            f.write(line.ljust(39) + "\r\n")
    name = "g%d" % index
    with open(os.path.join(folder, name + ".stp"), "w", newline="", encoding="utf-8" if unitext else "cp1252") as f:
        f.write(script_text(tables, unitext))
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), name + ".stp"],
                       cwd=folder, capture_output=True, timeout=300, env=dict(os.environ, ZARPO_LANE=LANE))
    mine = []
    out = r.stdout.decode("utf-8", "replace")
    # Only a short page (LPP 10 to 35) may leave no room for a table's rows: the run then ends with 4.
    over = overflowed(out, groups)
    short = {g[0].name for g in groups if 10 <= g[0].opts["LPP"] <= 35}
    if over - short:
        mine.append("422 overflow for %r" % sorted(over - short))
    if r.returncode != (4 if over else 0):
        mine.append("run result %d" % r.returncode)
    # A table that does not fit below another (LBT), or a CON part whose first row does not fit on the page
    # left, goes on on a new page: "F 422" there is a fault like any other.
    for line in out.splitlines():
        if re.search(r"\b[FE] \d+ ", line) and not (over and re.search(r"\bF 422\b", line)):
            mine.append("listing: %s" % line.strip())
    paths = [os.path.join(folder, name + s) for s in (" Tables.txt", " Tables.csv", " Tables.xml")]
    if all(os.path.exists(p) for p in paths):
        check_text(paths[0], groups, tables, recs, mine, over)
        check_csv(paths[1], groups, recs, mine)
        check_xml(paths[2], groups, recs, mine)
        check_scores(paths[1], out, groups, recs, mine)
        check_same_figures(paths, groups, mine)
    elif groups:
        mine.append("outputs missing")
    allowed = {name + ".stp", "data.asc", "kfile"} | {name + s for s in OUTPUTS}
    left = sorted(set(os.listdir(folder)) - allowed)
    kfile = os.path.join(folder, "kfile")
    if os.path.isdir(kfile):
        left += ["kfile/" + k for k in sorted(os.listdir(kfile))
                 if k not in {name + e for e in (".icf", ".idf", ".ilf", ".itf")}]
    if left:
        mine.append("left in the folder: %r" % left)
    for m in mine:
        faults.append("script %d: %s" % (index, m))
    return folder, bool(mine), len(tables), sum(len(g) for g in groups), len(over), unitext


# The runs use a Wine prefix of their own, whose temporary folder no other test uses (another for each
# long run made beside it).
LANE = os.environ.get("ZARPO_PRINT_LANE", "88")


def temporaries():
    """The files in the temporary folders of the lane's prefix."""
    prefix = os.environ.get("WINEPREFIX", "").rstrip("/")
    users = os.path.join(prefix + "-lane" + LANE, "drive_c", "users")
    found = set()
    if prefix and os.path.isdir(users):
        for user in os.listdir(users):
            for sub in ("Temp", os.path.join("AppData", "Local", "Temp")):
                folder = os.path.join(users, user, sub)
                if os.path.isdir(folder) and not os.path.islink(folder):
                    found |= {os.path.join(folder, f) for f in os.listdir(folder)}
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seed", type=int, default=8801)
    ap.add_argument("--count", type=int, default=30)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="cl_generated_print_")
    rnd = random.Random(args.seed)
    faults, failed, n_tables, n_printed, n_over, n_wide = [], 0, 0, 0, 0, 0
    seeds = [rnd.getrandbits(64) for _ in range(args.count)]
    # The lane's prefix is made by its first run.
    subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), "cmd", "/c", "exit"], capture_output=True, timeout=300,
                   env=dict(os.environ, ZARPO_LANE=LANE))
    before = temporaries()
    found = [[] for _ in seeds]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda i: run_one(build, work, i, random.Random(seeds[i]), found[i]),
                                range(args.count)))
    for f in found:
        faults += f
    left = sorted(temporaries() - before)
    if left:
        faults.append("temporaries left: %r" % left)
    for folder, bad, t, p, o, wide in results:
        n_tables += t
        n_printed += p
        n_over += o
        n_wide += wide
        if bad:
            failed += 1
        elif not args.keep:
            shutil.rmtree(folder)
    for f in faults:
        print(f)
    print("seed %d: %d scripts (%d in UNITEXT), %d tables, %d printed, %d without room for their rows (422), "
          "%d scripts with faults" % (args.seed, args.count, n_wide, n_tables, n_printed, n_over, failed))
    if not args.keep and not faults:
        shutil.rmtree(work)
    else:
        print("work folder: %s" % work)
    print("%d passed, %d failed" % (args.count - failed, failed))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
