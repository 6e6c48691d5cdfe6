#!/usr/bin/env python3
"""Thumbnails and downloads, timed as whole processes beside their peers in the same run.

  run.py [--build BUILD_DIR] [--runs N] [--work DIR] [--download-mib N] [--skip-download]

Installed by the build as bench-bin/bench_downloads, where BUILD_DIR defaults to the build folder
around it and arguments meant for other benchmarks are ignored.

Thumbnails: thumbnail_bench against vipsthumbnail making the same 256 x 256 centre cut at
quality 75 of the same 12 MP and 2 MP JPEGs; the median wall time of N alternating runs each. The
2 MP one also against thumbnail_floor (turbojpeg alone: the same DCT-scaled decode, cut, resize and
encode, the least a process making it can cost).
Downloads: download_bench (the downloader on the engine's frame loop) against the curl command,
fetching the same 1 GiB file from photo-service on 127.0.0.1; throughput (the round of the median
ratio of alternating rounds) and peak resident memory (the highest of the runs), both programs run
under GNU time (/usr/bin/time), which reports the peak of the program alone.
Ends with one `RATIO <name> <ours> <peer> <ours/peer>` line per comparison.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


# Odd, so that one round has the median ratio.
DOWNLOAD_ROUNDS = 5


def run_timed(command):
    """Runs a command; returns (wall seconds, peak resident KiB) of that process alone."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(command)}\n{error}")
    return elapsed, usage.ru_maxrss


def run_gnu_timed(command, work):
    """Runs a command under GNU time; returns (wall seconds, peak resident KiB as GNU time reports it)."""
    report = os.path.join(work, "time-report")
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    with open(report) as lines:
        return elapsed, int(lines.read().split()[-1])


def ratio(name, ours, peer):
    print(f"RATIO {name} {ours:.1f} {peer:.1f} {ours / peer:.2f}", flush=True)


def bench_thumbnails(build, work, runs):
    program = os.path.join(build, "bench", "downloads", "thumbnail_bench")
    results = []
    for label, width, height in (("12mp", 4000, 3000), ("2mp", 1920, 1080)):
        photo = os.path.join(work, f"photo_{label}.jpg")
        run_timed([program, "make-photo", str(width), str(height), photo])
        ours_out = os.path.join(work, f"tn_ours_{label}.jpg")
        peer_out = os.path.join(work, f"tn_vips_{label}.jpg")
        ours_command = [program, "thumbnail", photo, ours_out]
        peer_command = ["vipsthumbnail", photo, "--size", "256x256", "--smartcrop", "centre",
                        "-o", peer_out + "[Q=75]"]
        # One warm-up each, so both read the photo from the page cache.
        run_timed(ours_command)
        run_timed(peer_command)
        floor_command = [os.path.join(build, "bench", "downloads", "thumbnail_floor"), photo,
                         os.path.join(work, f"tn_floor_{label}.jpg")]
        run_timed(floor_command)
        ours, peer, floor = [], [], []
        for _ in range(runs):
            ours.append(run_timed(ours_command)[0] * 1000)
            peer.append(run_timed(peer_command)[0] * 1000)
            floor.append(run_timed(floor_command)[0] * 1000)
        ours_ms, peer_ms, floor_ms = statistics.median(ours), statistics.median(peer), statistics.median(floor)
        print(f"thumbnail {label} ({width} x {height}, {os.path.getsize(photo)} bytes): "
              f"ours {ours_ms:.1f} ms, vipsthumbnail {peer_ms:.1f} ms, turbojpeg floor {floor_ms:.1f} ms "
              f"(medians of {runs})", flush=True)
        results.append((f"thumbnail_{label}_ms", ours_ms, peer_ms))
        if label == "2mp":
            results.append(("thumbnail_2mp_vs_floor", ours_ms, floor_ms))
    return results


def bench_download(build, work, size_mib):
    server_program = os.path.join(build, "programs", "photo-service", "photo-service")
    download_program = os.path.join(build, "bench", "downloads", "download_bench")
    content = os.path.join(work, "content")
    big = os.path.join(content, "files", "video", "big.mp4")
    os.makedirs(os.path.dirname(big), exist_ok=True)
    with open(os.path.join(content, "manifest.json"), "w") as manifest:
        manifest.write('{"files": "files"}\n')
    run_timed([server_program, "--generate-large", big, "--size-mib", str(size_mib)])
    size = os.path.getsize(big)
    server = subprocess.Popen([server_program, "--content", content, "--quiet"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = server.stdout.readline()
        if "listening on 127.0.0.1:" not in line:
            sys.exit(f"photo-service did not start: {line}")
        url = f"http://{line.split()[-1]}/video/big.mp4"
        media = os.path.join(work, "media")
        rounds = []
        best = {}
        peak = {}
        # Rounds of one run each, one right after the other, so that a round's two times meet one
        # state of this host (its speed drifts over seconds); the round of the median ratio is
        # compared. Also the best time and the highest peak of each.
        for _ in range(DOWNLOAD_ROUNDS):
            seconds_of = {}
            for who in ("ours", "curl"):
                shutil.rmtree(media, ignore_errors=True)
                os.makedirs(media)
                # Random bytes: kept under a name of no kind the downloader checks (an .mp4 must
                # begin with its "ftyp" box).
                if who == "ours":
                    command = [download_program, url, media, "big.bin"]
                else:
                    command = ["curl", "-sS", "--fail", "-o", os.path.join(media, "big.bin"), url]
                seconds, rss_kib = run_gnu_timed(command, work)
                if os.path.getsize(os.path.join(media, "big.bin")) != size:
                    sys.exit(f"{who}: incomplete download")
                seconds_of[who] = seconds
                best[who] = min(seconds, best.get(who, seconds))
                peak[who] = max(rss_kib, peak.get(who, 0))
            rounds.append((seconds_of["ours"], seconds_of["curl"]))
        shutil.rmtree(media, ignore_errors=True)
    finally:
        server.terminate()
        server.wait()
    mib = size / (1 << 20)
    ours_seconds, curl_seconds = sorted(rounds, key=lambda pair: pair[1] / pair[0])[len(rounds) // 2]
    ours_rate, curl_rate = mib / ours_seconds, mib / curl_seconds
    ours_rss, curl_rss = peak["ours"] / 1024, peak["curl"] / 1024
    print(f"download {mib:.0f} MiB: ours {ours_rate:.1f} MiB/s, peak {ours_rss:.1f} MiB; "
          f"curl {curl_rate:.1f} MiB/s, peak {curl_rss:.1f} MiB (the round of the median ratio of "
          f"{DOWNLOAD_ROUNDS}, the highest peaks; best times: ours {mib / best['ours']:.1f} MiB/s, "
          f"curl {mib / best['curl']:.1f} MiB/s)", flush=True)
    return [("download_1gib_mib_per_s", ours_rate, curl_rate),
            ("download_1gib_peak_rss_mib", ours_rss, curl_rss)]


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.dirname(here))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--work")
    parser.add_argument("--download-mib", type=int, default=1024)
    parser.add_argument("--skip-download", action="store_true")
    arguments, _ = parser.parse_known_args()
    work = arguments.work or tempfile.mkdtemp(prefix="bench-downloads-")
    os.makedirs(work, exist_ok=True)
    try:
        results = bench_thumbnails(arguments.build, work, arguments.runs)
        if not arguments.skip_download:
            results += bench_download(arguments.build, work, arguments.download_mib)
        for name, ours, peer in results:
            ratio(name, ours, peer)
    finally:
        if not arguments.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
