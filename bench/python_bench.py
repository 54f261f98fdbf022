#!/usr/bin/env python3
"""The Python package against the C module and the platform, on the benchmarks' data set.

    python_bench.py --data DIR --c-bench PROGRAM [--passes N] [--min-time SECONDS]

Reads DIR/nvr.img's big.bin through quelvar.open with 1 MiB readinto calls against the C
module's own benchmark of the same reads (PROGRAM's nvr_read/1m/module, Google Benchmark), and
lists DIR/nvr.img's folder many through quelvar.scandir against os.scandir of DIR/tree/many,
the same folder on local storage. Each pass runs both sides once, one right after the other; a
ratio is the median of the passes' ratios. Prints a Markdown section for bench/results.md;
progress goes to standard error. QUELVAR_LIBRARY names the module, QZDISKCLIENT_DISKS the image.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import quelvar  # noqa: E402

BIG_FILE = "QZNVR://hd0/p1/big.bin"
MANY_DIR = "QZNVR://hd0/p1/many"
CHUNK = 1 << 20
READ_TARGET = 0.9


def python_read(buffer: bytearray, size: int, min_time: float) -> float:
    """Bytes per second of reading the whole file, again and again for at least *min_time* seconds."""
    total = 0
    start = time.perf_counter()
    while total == 0 or time.perf_counter() - start < min_time:
        read = 0
        with quelvar.open(BIG_FILE, av=True) as f:
            while got := f.readinto(buffer):
                read += got
        if read != size:
            raise SystemExit(f"python_bench.py: read {read} bytes of {BIG_FILE}, it has {size}")
        total += read
    return total / (time.perf_counter() - start)


def c_read(program: str, data: str, min_time: float, out: Path) -> float:
    """Bytes per second of the C module's 1 MiB reads, from its benchmark program."""
    result = subprocess.run(
        [
            program,
            "--benchmark_filter=^nvr_read/1m/module(/real_time)?$",
            f"--benchmark_min_time={min_time}",
            f"--benchmark_out={out}",
            "--benchmark_out_format=json",
        ],
        env={**os.environ, "QUELVAR_BENCH_DATA": data},
        capture_output=True,
        text=True,
        check=False,
    )
    if result.returncode != 0:
        raise SystemExit(f"python_bench.py: {program} failed:\n{result.stderr}")
    [run] = json.loads(out.read_text())["benchmarks"]
    return float(run["bytes_per_second"])


def timed(listing) -> tuple[float, int]:
    start = time.perf_counter()
    count = listing()
    return time.perf_counter() - start, count


def quelvar_listing() -> int:
    count = 0
    with quelvar.scandir(MANY_DIR) as entries:
        for entry in entries:
            count += entry.size >= 0 and entry.mtime is not None
    return count


def platform_listing(folder: str, with_stat: bool) -> int:
    count = 0
    with os.scandir(folder) as entries:
        for entry in entries:
            count += (entry.stat().st_size >= 0) if with_stat else bool(entry.name)
    return count


def rate(bytes_per_second: float) -> str:
    return f"{bytes_per_second / (1 << 20):.0f} MiB/s"


def duration(seconds: float) -> str:
    return f"{seconds * 1e3:.2f} ms"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--c-bench", required=True)
    parser.add_argument("--passes", type=int, default=21)
    parser.add_argument("--min-time", type=float, default=0.5, help="least seconds of each side's reads in a pass")
    args = parser.parse_args()
    local_many = os.path.join(args.data, "tree", "many")
    size = quelvar.stat(BIG_FILE).size
    files = len(os.listdir(local_many))

    buffer = bytearray(CHUNK)
    python_read(buffer, size, 0)  # warm: the image in the page cache, the library's caches filled
    read_ratios, python_rates, c_rates = [], [], []
    listing_ratios, stat_ratios = [], []
    listings: dict[str, list[float]] = {"quelvar": [], "os": [], "os+stat": []}
    for number in range(1, args.passes + 1):
        print(f"python pass {number} of {args.passes}", file=sys.stderr)
        python_rates.append(python_read(buffer, size, args.min_time))
        c_rates.append(c_read(args.c_bench, args.data, args.min_time, Path(args.data) / "python-bench-c.json"))
        read_ratios.append(python_rates[-1] / c_rates[-1])

        ours, count = timed(quelvar_listing)
        names, platform_count = timed(lambda: platform_listing(local_many, False))
        stats, _ = timed(lambda: platform_listing(local_many, True))
        if count != files or platform_count != files:
            print(f"python_bench.py: listed {count} and {platform_count} entries, there are {files}", file=sys.stderr)
            return 1
        listings["quelvar"].append(ours)
        listings["os"].append(names)
        listings["os+stat"].append(stats)
        listing_ratios.append(ours / names)
        stat_ratios.append(ours / stats)

    read_ratio = statistics.median(read_ratios)
    verdict = "**met**" if read_ratio >= READ_TARGET else "**missed**"
    median = statistics.median
    print(f"""
## Python package (native)

{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {args.passes} passes; each pass runs the package and
its baseline one after the other (reads for at least {args.min_time} s each), a ratio is the median of the passes' ratios. The read is of a
{size >> 20} MiB file on the recorder image; the listing of a folder of {files:,} files on the image
(quelvar.scandir: name, kind, size and time of each) and of the same folder on local storage.

| measurement | against | Python | baseline | ratio | target |
|---|---|---:|---:|---:|---|
| NVR read, 1 MiB readinto calls | the C module's 1 MiB reads | {rate(median(python_rates))} | {rate(median(c_rates))} | {read_ratio:.2f} of the speed | ≥ {READ_TARGET:.2f}: {verdict} |
| NVR listing, quelvar.scandir | os.scandir, names | {duration(median(listings['quelvar']))} | {duration(median(listings['os']))} | {median(listing_ratios):.1f}× the time | no target |
| NVR listing, quelvar.scandir | os.scandir with stat() | {duration(median(listings['quelvar']))} | {duration(median(listings['os+stat']))} | {median(stat_ratios):.1f}× the time | no target |
""")
    return 0


if __name__ == "__main__":
    sys.exit(main())
