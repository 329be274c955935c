#!/usr/bin/env python3
"""Python tables against the floor of mapping a file and scanning it with memchr, each
timed as a whole fresh process (interpreter start and imports included), fastest of
--reps runs:

  floor          iso8211_bench --once=read/floor_memchr: map the input, memchr every
                 unit terminator
  table SG2D     python3 -c "import iso8211; iso8211.read(p).table('SG2D')"
  table ATTF     the same for ATTF
  tables 1 / 8   iso8211.tables over 64 files (links to one smaller input) with 1 and 8
                 worker threads, in one process each; and the call alone, in a process
                 that has imported the package and numpy, timed up to its return and again
                 with the freeing of its result (one thread decrementing the path column's
                 references, the same for any number of workers)

and the peak memory of the tables SG2D and ATTF, and of a table of I and R texts (ATTR of
a file the package writes, 2 million rows), above what the process held before it: its anonymous pages
(RssAnon, sampled from another process while the table is made; the mapped file's pages
are not counted), against the bytes of the arrays returned (with their str or bytes
objects, each counted once, at the size its allocator gives it).

  bench/python_tables.py [--build build/release] [--dir DIR] [--size-mb 100] [--reps 3]

The inputs are the benchmark's own S-57-like files, made by iso8211_bench_input when
missing. The package is the build tree's (BUILD/python).
"""

import argparse
import os
import selectors
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The table's process: its anonymous pages before the table, then, once told to go, the
# table, a line when it is made, and the bytes of its arrays. The pages are sampled from outside (sample_peak), since
# a thread of the process itself cannot run while the table holds the GIL to make objects.
PEAK = r"""
import sys
import numpy, iso8211

def size(a, seen):
    # Each object once (CPython shares its one-character strings among the cells), at the
    # size its allocator gives it: pymalloc rounds up to 16 bytes, malloc adds its header.
    if a.dtype != object:
        return a.nbytes
    n = a.nbytes
    for x in a:
        if id(x) not in seen:
            seen.add(id(x))
            b = sys.getsizeof(x)
            n += (b + 15) // 16 * 16 if b <= 512 else (b + 8 + 15) // 16 * 16
    return n

r = iso8211.read(sys.argv[1])
with open("/proc/self/status") as f:
    print(next(int(l.split()[1]) * 1024 for l in f if l.startswith("RssAnon:")), flush=True)
sys.stdin.readline()
t = r.table(sys.argv[2])
print("made", flush=True)
seen = set()
print(sum(size(a, seen) for a in t.values()), len(t["record"]), flush=True)
sys.stdin.readline()
"""


# A file whose table is of number texts: 100,000 records of an ATTR field of 20
# repetitions of an I, an R(10) and an R, written by the package.
NUMBER_TEXTS = r"""
import sys, iso8211
from iso8211 import Field, FieldDefinition, Record, Structure
fields = [FieldDefinition("ATTR", "Number texts", "array", "mixed_data", structures=[
    Structure([("CODE", "I(6)"), ("VAL", "R(10)"), ("AREA", "R")], dimensions=1)])]
with iso8211.Writer(sys.argv[1] + ".part", fields=fields) as w:
    w.write(Record([Field("ATTR", [[("CODE", i * 7 + j), ("VAL", i * 0.5 + j), ("AREA", j / 4)]
                                   for j in range(20)])]) for i in range(100000))
import os
os.replace(sys.argv[1] + ".part", sys.argv[1])
"""


def rss_anon(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def sample_peak(cmd, env):
    """(peak anonymous bytes above the process before the table, arrays' bytes, rows) of
    PEAK's process, its pages sampled about every 0.2 ms while it makes the table."""
    child = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    before = int(child.stdout.readline())
    peak = before
    watch = selectors.DefaultSelector()
    watch.register(child.stdout, selectors.EVENT_READ)
    child.stdin.write("\n")
    child.stdin.flush()
    while not watch.select(timeout=0.0002):
        peak = max(peak, rss_anon(child.pid))
    peak = max(peak, rss_anon(child.pid))
    child.stdout.readline()  # made: what comes after (counting the arrays) is not sampled
    arrays, rows = (int(x) for x in child.stdout.readline().split())
    child.stdin.write("\n")
    child.stdin.close()
    child.wait()
    return peak - before, arrays, rows


def run(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def fastest(reps, cmd, env=None):
    return min(run(cmd, env) for _ in range(reps))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--dir", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "iso8211-bench"))
    ap.add_argument("--size-mb", type=int, default=100)
    ap.add_argument("--small-mb", type=int, default=4, help="size of each of the 64 files")
    ap.add_argument("--reps", type=int, default=3)
    args = ap.parse_args()

    bench = os.path.join(args.build, "bench", "iso8211_bench")
    make = os.path.join(args.build, "bench", "iso8211_bench_input")
    env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))
    os.makedirs(args.dir, exist_ok=True)
    big = os.path.join(args.dir, f"s57like-{args.size_mb}MiB.000")
    if not os.path.exists(big):
        # The benchmark makes it, with the stamp it checks.
        subprocess.run([bench, f"--size-mb={args.size_mb}", f"--dir={args.dir}",
                        "--once=read/floor_memchr"], check=True)
    small = os.path.join(args.dir, f"tables-{args.small_mb}MiB.000")
    if not os.path.exists(small):
        subprocess.run([make, small, str(args.small_mb)], check=True, stdout=subprocess.DEVNULL)
    links = os.path.join(args.dir, "tables-64")
    os.makedirs(links, exist_ok=True)
    paths = []
    for n in range(64):
        p = os.path.join(links, f"cell{n:02d}.000")
        if not os.path.exists(p):
            os.symlink(small, p)
        paths.append(p)

    py = sys.executable
    floor = fastest(args.reps, [bench, f"--size-mb={args.size_mb}", f"--dir={args.dir}",
                                "--once=read/floor_memchr"])
    rows = [("floor (map + memchr)", floor, None)]
    for tag, target in (("SG2D", 10), ("ATTF", 15)):
        code = f"import iso8211; iso8211.read({big!r}).table({tag!r})"
        rows.append((f"table {tag}", fastest(args.reps, [py, "-c", code], env), target))
    # The floor of the 64 files: one process mapping and scanning each of them.
    floor64 = sum(fastest(args.reps, [bench, f"--size-mb={args.small_mb}", f"--dir={args.dir}",
                                      "--once=read/floor_memchr"]) for _ in range(1))
    timings = {}
    calls = {}
    freed = {}
    for workers in (1, 8):
        code = (f"import iso8211; iso8211.tables({paths!r}, 'SG2D', workers={workers})")
        timings[workers] = fastest(args.reps, [py, "-c", code], env)
        rows.append((f"tables SG2D, 64 files, {workers} worker(s)", timings[workers], None))
        # The call alone, in a process that has imported the package and numpy.
        timed = (f"import time, iso8211, numpy\nbest = freed = 1e9\n"
                 f"for _ in range({args.reps}):\n"
                 f"    t = time.perf_counter()\n"
                 f"    result = iso8211.tables({paths!r}, 'SG2D', workers={workers})\n"
                 f"    best = min(best, time.perf_counter() - t)\n"
                 f"    del result\n"
                 f"    freed = min(freed, time.perf_counter() - t)\nprint(best, freed)")
        out = subprocess.run([py, "-c", timed], check=True, env=env, capture_output=True,
                             text=True).stdout.split()
        calls[workers], freed[workers] = float(out[0]), float(out[1])

    # The processors this process may run on (taskset narrows them), which 8 workers share.
    usable = (len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity")
              else os.cpu_count() or 1)
    print(f"input {big}: {os.path.getsize(big)} bytes; 64 links to {small}: "
          f"{os.path.getsize(small)} bytes each; {usable} of {os.cpu_count()} processors "
          f"usable here")
    print(f"{'benchmark':40} {'s':>8} {'x floor':>8} {'target':>10}")
    for name, seconds, target in rows:
        ratio = seconds / floor
        goal = "" if target is None else f"<= {target} {'ok' if ratio <= target else 'MISS'}"
        print(f"{name:40} {seconds:8.3f} {ratio:8.2f} {goal:>10}")
    for label, t in (("whole processes", timings), ("the call alone", calls),
                     ("the call and freeing its result", freed)):
        speedup = t[1] / t[8]
        verdict = "ok" if speedup >= 5 else ("MISS" if usable >= 8 else "n/a")
        print(f"tables speed-up, 8 workers against 1, {label}: {t[1]:.3f} s / {t[8]:.3f} s = "
              f"{speedup:.2f}x (target >= 5 on 8+ usable cores: {verdict})")
    print(f"one small file's floor: {floor64:.3f} s")

    numbers = os.path.join(args.dir, "number-texts.000")
    if not os.path.exists(numbers):
        subprocess.run([py, "-c", NUMBER_TEXTS, numbers], check=True, env=env)
    for path, tag in ((big, "SG2D"), (big, "ATTF"), (numbers, "ATTR")):
        peak, arrays, count = sample_peak([py, "-c", PEAK, path, tag], env)
        print(f"peak memory of table {tag}: {peak / 2**20:.1f} MiB above the process before it, "
              f"arrays {arrays / 2**20:.1f} MiB ({count} rows): arrays + "
              f"{(peak - arrays) / 2**20:.1f} MiB (target: + at most 4 MiB)")


if __name__ == "__main__":
    main()
