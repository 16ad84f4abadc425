#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""make-sheet.py: writes a realistic sheet of a given number of lines to standard output.

The sheet is made of the kinds of pages people keep: monthly budgets, trips, recipes, invoices and
homework, each a header, labelled figures, conversions, percentages and a "sum", separated by
blank lines and repeated with varying numbers until the sheet has the length asked for.

    bench/make-sheet.py 10000 > /tmp/sheet-10000.txt
    bench/make-sheet.py 1000 --live > /tmp/live-1000.txt     (its third line shows the clock)
    bench/make-sheet.py --bytes 50000000 > /tmp/big.txt      (at least that many bytes)
    bench/make-sheet.py 10000 --clocks > /tmp/clocks.txt     (clock readers on most pages)

With --clocks, most pages also read the clock, as users' sheets do: a due date from today, the
time in another city, a countdown to a day, and tag totals; a page of deadlines joins the others.
"""
import argparse
import sys


def budget(n):
    return [
        "# Budget %d" % n,
        "Rent: %d USD" % (900 + n % 700),
        "Groceries: %.2f EUR" % (60 + (n * 7) % 90 + 0.4),
        "Fuel: %d GBP" % (40 + n % 35),
        "Coffee %.1f EUR #food" % (2.5 + n % 4),
        "Lunch %d EUR #food #work" % (9 + n % 8),
        "Phone: %d USD" % (25 + n % 30),
        "sum",
        "// savings %d" % n,
        "salary = %d" % (3000 + (n * 13) % 2500),
        "net = salary - 21%",
        "net / 12",
        "savings = net * 0.15",
    ]


def trip(n):
    return [
        "# Trip %d" % n,
        "distance = %d km" % (120 + n % 900),
        "distance in miles",
        "fuel use = %.1f l" % (5 + n % 4 + 0.5),
        "distance / 100 km * fuel use",
        "Hotel: %d EUR * %d" % (70 + n % 80, 1 + n % 6),
        "%d h %d min in min" % (1 + n % 9, n % 60),
        "today + %d days" % (1 + n % 40),
        "%d kg in lb" % (10 + n % 20),
        "sum",
    ]


def recipe(n):
    return [
        "# Recipe %d" % n,
        "flour = %d g" % (200 + n % 400),
        "sugar = %d g" % (50 + n % 150),
        "butter = %d g" % (80 + n % 120),
        "flour + sugar + butter",
        "%d oz in g" % (2 + n % 12),
        "%d F in C" % (320 + n % 120),
        "servings = %d" % (2 + n % 10),
        "flour / servings",
        "%d cups in ml" % (1 + n % 4),
    ]


def invoice(n):
    return [
        "# Invoice %d" % (1000 + n),
        "hours = %d" % (5 + n % 60),
        "rate = %d USD" % (40 + n % 90),
        "work: hours * rate",
        "Materials: %d USD" % (100 + (n * 17) % 800),
        "subtotal = work + Materials",
        "VAT 19%% on %d" % (500 + n % 2000),
        "subtotal + 19%",
        "%d%% of subtotal" % (2 + n % 10),
        "sum",
    ]


def homework(n):
    return [
        "# Homework %d" % n,
        "(%d + %d) * %d / 7" % (n % 50, 4 + n % 9, 3 + n % 5),
        "2^%d - 1" % (4 + n % 20),
        "sqrt(%d) + 3" % ((n % 30 + 2) ** 2),
        "%d mod %d" % (100 + n, 3 + n % 7),
        "%d in hex" % (255 + n),
        "1/3 + 1/%d" % (2 + n % 9),
        "sin(%d deg)" % (n % 90),
        "x = %d" % (n % 40),
        "x^2 + 2x + 1",
        "avg",
    ]


def deadlines(n):
    return [
        "# Deadlines %d" % n,
        "now",
        "today in unix",
        "now in Barcelona",
        "until christmas",
        "days until 2027-%02d-01" % (1 + n % 12),
        "Taxi %d EUR #travel" % (12 + n % 30),
        "Train %d EUR #travel" % (20 + n % 60),
        "sum #travel",
    ]


PAGES = (budget, trip, recipe, invoice, homework)

# Clock readers and tag totals added to the pages of a sheet made --clocks, by page.
CLOCK_LINES = {
    budget: lambda n: ["sum #food", "next pay: today + %d days" % (1 + n % 28)],
    trip: lambda n: ["now in Tokyo", "days until 2027-%02d-15" % (1 + n % 12)],
    recipe: lambda n: ["time in Sydney"],
    invoice: lambda n: ["due = today + 30 days", "until 2027-%02d-01" % (1 + n % 12)],
}


def lines(count=None, size=None, live=False, clocks=False):
    out = []
    total = 0
    if live:
        out += ["# Clock", "time in Tokyo", "now", ""]
    pages = PAGES + (deadlines,) if clocks else PAGES
    n = 0
    while (count is not None and len(out) < count) or (size is not None and total < size):
        kind, number = pages[n % len(pages)], n // len(pages) + 1
        page = kind(number)
        if clocks and kind in CLOCK_LINES:
            page += CLOCK_LINES[kind](number)
        page += [""]
        out += page
        total += sum(len(s) + 1 for s in page)
        n += 1
    return out[:count] if count is not None else out


def main():
    ap = argparse.ArgumentParser(description="Writes a realistic sheet to standard output.")
    ap.add_argument("lines", type=int, nargs="?", help="number of lines")
    ap.add_argument("--bytes", type=int, help="at least this many bytes instead of a line count")
    ap.add_argument("--live", action="store_true", help="a clock line near the top")
    ap.add_argument("--clocks", action="store_true", help="clock readers on most pages")
    a = ap.parse_args()
    if a.lines is None and a.bytes is None:
        ap.error("give a number of lines or --bytes")
    sys.stdout.write("\n".join(lines(a.lines, a.bytes, a.live, a.clocks)))


if __name__ == "__main__":
    main()
