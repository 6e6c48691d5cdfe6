#!/usr/bin/env python3
"""Start-up to Home with a gallery of 10,000 rows beside the same start-up with an empty gallery.

  run.py [--build BUILD_DIR] [--runs N] [--rows N]

Installed by the build as bench-bin/bench_startup, where BUILD_DIR defaults to the build folder
around it and arguments meant for other benchmarks are ignored.

Each run is a whole `tavolark run --fast` process on its own copy of a private folder, from the
start until the home screen is shown (the intro, the start-up components and Home's counters),
then `quit`. The private folder is made once by a first start; the full one then gets the rows
through the sqlite3 module. The median wall time of N runs each, taking turns, and one
`RATIO startup_home_gallery_ms <full> <empty> <full/empty>` line.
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
        full = os.path.join(work, "full")
        shutil.copytree(empty, full)
        with sqlite3.connect(os.path.join(full, "Data.db")) as db:
            db.executemany(
                "INSERT INTO Gallery (RemoteId, Code, Creation, Expired, Attraction, Park, ImagePath, Deleted) "
                "VALUES (?, ?, '2026-06-14 10:12', 0, 'Log Flume', 'Parco Nord', ?, 0)",
                ((1000 + i, f"G{i:06d}", f"keepcards/g/G{i:06d}.jpg") for i in range(arguments.rows)))
        times = {"empty": [], "full": []}
        for run in range(arguments.runs):
            pair = (("full", full), ("empty", empty))
            for kind, folder in (pair if run % 2 == 0 else reversed(pair)):
                run_folder = os.path.join(work, "run")
                shutil.rmtree(run_folder, ignore_errors=True)
                shutil.copytree(folder, run_folder)
                times[kind].append(start_to_home(arguments.build, run_folder, script) * 1000)
        full_ms, empty_ms = statistics.median(times["full"]), statistics.median(times["empty"])
        print(f"start-up to Home: {arguments.rows} gallery rows {full_ms:.1f} ms, empty gallery {empty_ms:.1f} ms "
              f"(medians of {arguments.runs})", flush=True)
        print(f"RATIO startup_home_gallery_ms {full_ms:.1f} {empty_ms:.1f} {full_ms / empty_ms:.2f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
