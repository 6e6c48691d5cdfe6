#!/usr/bin/env python3
"""Start-up to Home with a gallery of 10,000 rows, and of 100,000, beside the same start-up with an
empty gallery.

  run.py [--build BUILD_DIR] [--runs N] [--rows N]

Installed by the build as bench-bin/bench_startup, where BUILD_DIR defaults to the build folder
around it and arguments meant for other benchmarks are ignored.

Each run is a whole `tavolark run --fast` process on its own copy of a private folder, from the
start until the home screen is shown (the intro, the start-up components and Home's counters),
then `quit`. The private folder is made once by a first start; the full one then gets the rows
through the sqlite3 module. The median wall time of N runs each, taking turns, and the lines
`RATIO startup_home_gallery_ms <full> <empty> <full/empty>` and
`RATIO startup_home_100k_vs_empty_ms <100k> <empty> <100k/empty>`.
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HUGE_ROWS = 100000


def start_to_home(build, data, script):
    program = os.path.join(build, "programs", "tavolark", "tavolark")
    command = [program, "--install", os.path.join(build, "assets"), "--data", data, "run", "--script", script,
               "--fast"]
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.dirname(here))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--rows", type=int, default=10000)
    arguments, _ = parser.parse_known_args()
    work = tempfile.mkdtemp(prefix="bench-startup-")
    try:
        script = os.path.join(work, "to-home.txt")
        with open(script, "w") as out:
            out.write("until Home 30\nquit\n")
        empty = os.path.join(work, "empty")
        start_to_home(arguments.build, empty, script)  # makes the working copy and the media folder
        folders = {"empty": empty}
        for kind, rows in (("full", arguments.rows), ("huge", HUGE_ROWS)):
            folders[kind] = os.path.join(work, kind)
            shutil.copytree(empty, folders[kind])
            with sqlite3.connect(os.path.join(folders[kind], "Data.db")) as db:
                db.executemany(
                    "INSERT INTO Gallery (RemoteId, Code, Creation, Expired, Attraction, Park, ImagePath, Deleted) "
                    "VALUES (?, ?, '2026-06-14 10:12', 0, 'Log Flume', 'Parco Nord', ?, 0)",
                    ((1000 + i, f"G{i:06d}", f"keepcards/g/G{i:06d}.jpg") for i in range(rows)))
        times = {kind: [] for kind in folders}
        for run in range(arguments.runs):
            turn = list(folders.items())
            for kind, folder in (turn if run % 2 == 0 else reversed(turn)):
                run_folder = os.path.join(work, "run")
                shutil.rmtree(run_folder, ignore_errors=True)
                shutil.copytree(folder, run_folder)
                times[kind].append(start_to_home(arguments.build, run_folder, script) * 1000)
        full_ms, huge_ms, empty_ms = (statistics.median(times[kind]) for kind in ("full", "huge", "empty"))
        print(f"start-up to Home: {arguments.rows} gallery rows {full_ms:.1f} ms, {HUGE_ROWS} rows {huge_ms:.1f} ms, "
              f"empty gallery {empty_ms:.1f} ms (medians of {arguments.runs})", flush=True)
        print(f"RATIO startup_home_gallery_ms {full_ms:.1f} {empty_ms:.1f} {full_ms / empty_ms:.2f}", flush=True)
        print(f"RATIO startup_home_100k_vs_empty_ms {huge_ms:.1f} {empty_ms:.1f} {huge_ms / empty_ms:.2f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
