#!/usr/bin/env python3
"""Times whole runs of the renderer over one scene, side by side.

Runs, interleaved, the all-cores program, the same pinned to one core, the
literal single-threaded route and, when `povray` is installed, POV-Ray on the
same height field at the same size, and prints the median wall time of each,
their ratios, the peak memory and the share of each stage (taken from the
moments the stage lines appear on standard output).

When the build has the Embree yardstick (bench/landscape_embree), it runs
too, interleaved, on one thread (pinned) and on all, and our tracing stage
(from the "Tracing rays" line to the "Applying antialiasing" line) is printed
beside Embree's build + trace of the same triangles and rays.

With --scaling it prints instead how the program scales: each stage, the
time to the first console line, the whole run and the process's CPU time,
pinned with taskset to the quietest 1, 2, 4, 8 and all of the cores it may
use (measured over a second first), the core counts interleaved run by run;
least and median of each, and the speed-ups against one core taken from the
same runs. The host's steal time and the load average over the runs tell
how quiet the machine was.

With --against OTHER_BUILD as well, that build's program runs interleaved
with this one's, and the two are compared run for run: before and after a
change, measured in one window.

usage: bench/run_bench.py --build BUILD_DIR [--scene DIR] [--runs N]
                          [--scaling [--against OTHER_BUILD_DIR]]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import typing

STAGES = [
    ("loading", "Loading the source image and bitmaps"),
    ("blur", "Blurring the source image"),
    ("scale-down", "Scaling down the source image by 1"),
    ("mesh and cubes", "Creating polygons"),
    ("tracing", "Tracing rays"),
    ("antialiasing", "Applying antialiasing"),
    ("depth of field", "Applying depth of field"),
    ("bloom", "Applying bloom"),
    ("saving", "Saving the final image"),
    ("closing", "     Press enter to close this program"),
]


class Run(typing.NamedTuple):
    wall: float  # seconds
    peak: int    # peak RSS, KiB
    seen: dict   # {line: seconds since the start}
    cpu: float   # user + system seconds of the process and the children it waited for


def run_timed(cmd, cwd, env=None):
    """Runs cmd and times it and each of its lines."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = {}
    for raw in proc.stdout:
        line = raw.decode(errors="replace").rstrip("\n")
        seen.setdefault(line, time.perf_counter() - start)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed with status {proc.returncode}")
    return Run(wall, usage.ru_maxrss, seen, usage.ru_utime + usage.ru_stime)


def run_embree(cmd, env):
    """Runs the yardstick; returns (build, trace, total) in ms, its medians."""
    out = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode()
    m = re.search(r"build ([\d.]+) ms, trace ([\d.]+) ms, total ([\d.]+) ms", out)
    if not m:
        sys.exit(f"unexpected output of {' '.join(cmd)}: {out}")
    return tuple(float(v) for v in m.groups())


def stage_times(seen, wall):
    marks = [seen.get(line) for _, line in STAGES] + [wall]
    out = {}
    for i, (name, _) in enumerate(STAGES):
        if marks[i] is None or marks[i + 1] is None:
            continue
        out[name] = marks[i + 1] - marks[i]
    return out


def cpu_ticks():
    """(steal, all) ticks of all CPUs so far, from /proc/stat; None elsewhere."""
    try:
        with open("/proc/stat") as f:
            fields = [int(v) for v in f.readline().split()[1:9]]
    except OSError:
        return None
    return fields[7], sum(fields)


def quietest_first(cpus):
    """The cores in order of their busy time over the next second (from
    /proc/stat), least busy first; as given where that cannot be read."""
    def busy():
        out = {}
        try:
            with open("/proc/stat") as f:
                for line in f:
                    name, *fields = line.split()
                    if name.startswith("cpu") and name[3:].isdigit():
                        ticks = [int(v) for v in fields[:8]]
                        out[int(name[3:])] = sum(ticks) - ticks[3] - ticks[4]
        except OSError:
            pass
        return out
    before = busy()
    time.sleep(1)
    after = busy()
    if not all(c in before and c in after for c in cpus):
        return list(cpus)
    return sorted(cpus, key=lambda c: (after[c] - before[c], c))


def load_average():
    return os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")


def least_median(values):
    return min(values), statistics.median(values)


def cell(pair, unit=""):
    return f"{pair[0]:.1f} / {pair[1]:.1f}{unit}"


def ratio_cell(base, pair, invert=False):
    """base / pair (a speed-up), or pair / base when invert, for least and median."""
    if invert:
        return f"{pair[0] / base[0]:.2f} / {pair[1] / base[1]:.2f}x"
    return f"{base[0] / pair[0]:.2f} / {base[1] / pair[1]:.2f}x"


def median_cell(base, value):
    """A median and its speed-up (none for a stage too short to tell)."""
    if min(base, value) < 0.05:
        return f"{value:.1f}"
    return f"{value:.1f} ({base / value:.2f}x)"


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def scaling(programs, cwd, runs):
    """Runs each program of [(label, path)] pinned to the quietest 1, 2, 4, 8 and
    all allowed cores, all interleaved, and prints the scaling tables; with a
    second program, also the first's times against the second's."""
    if not shutil.which("taskset"):
        sys.exit("--scaling needs taskset (util-linux)")
    # Other work on the machine keeps some cores busy: the runs take the
    # quietest, so that one busy core does not spoil the one-core baseline.
    cpus = quietest_first(sorted(os.sched_getaffinity(0)))
    counts = [n for n in (1, 2, 4, 8) if n < len(cpus)] + [len(cpus)]
    # The cores it is pinned to decide the threads, as for a user.
    env = {k: v for k, v in os.environ.items() if k != "LANDSCAPE_THREADS"}
    pinned = {n: ["taskset", "-c", ",".join(str(c) for c in cpus[:n])] for n in counts}
    # What starting any program and reading its first line costs here.
    bare = pinned[1] + [shutil.which("echo") or "/bin/echo", "line"]
    results = {(label, n): [] for label, _ in programs for n in counts}
    bare_runs = []
    ticks_before, load_before = cpu_ticks(), load_average()
    for i in range(runs):
        # Each core count takes each place in the order in turn, and so does
        # each program.
        order = counts[i % len(counts):] + counts[:i % len(counts)]
        for n in order:
            for label, path in programs[i % len(programs):] + programs[:i % len(programs)]:
                results[label, n].append(run_timed(pinned[n] + [path], cwd, env))
        bare_runs.append(run_timed(bare, cwd, env))
    ticks_after, load_after = cpu_ticks(), load_average()

    def measure(label, n, name):
        rs = results[label, n]
        if name == "first line":
            return least_median([r.seen[STAGES[0][1]] * 1000 for r in rs])
        if name == "whole run":
            return least_median([r.wall * 1000 for r in rs])
        if name == "CPU time":
            return least_median([r.cpu * 1000 for r in rs])
        return least_median([stage_times(r.seen, r.wall)[name] * 1000 for r in rs])

    print(f"scaling: {runs} runs of each core count, interleaved, pinned with taskset to the "
          f"N quietest of the {len(cpus)} cores this process may use, in this order: "
          + ",".join(str(c) for c in cpus))
    noise = f"load average {load_before:.2f} before, {load_after:.2f} after"
    if ticks_before and ticks_after:
        steal = ticks_after[0] - ticks_before[0]
        total = max(1, ticks_after[1] - ticks_before[1])
        noise = f"steal {steal} ticks ({100 * steal / total:.1f}% of all CPUs' time); " + noise
    print("noise: " + noise)
    bare_line = least_median([r.seen["line"] * 1000 for r in bare_runs])
    print(f"a bare program's first line, started the same way: {cell(bare_line)} ms")
    print("ms and ratios: least / median (each ratio of the leasts and of the medians, "
          "against one core)")
    # A stage's time runs between the moments its lines reach this script,
    # which is sometimes woken late for one (two lines then seem to come at
    # once): a short stage's least says little, so the stage table has medians.
    names = [name for name, _ in STAGES if all(name in stage_times(r.seen, r.wall)
                                                for rs in results.values() for r in rs)]
    for label, path in programs:
        print()
        if len(programs) > 1:
            print(f"{label}: {path}")
        base = {name: measure(label, 1, name) for name in ("tracing", "whole run", "CPU time")}
        rows = []
        for n in counts:
            rows.append([str(n), cell(measure(label, n, "first line")),
                         cell(measure(label, n, "tracing")),
                         ratio_cell(base["tracing"], measure(label, n, "tracing")),
                         cell(measure(label, n, "whole run")),
                         ratio_cell(base["whole run"], measure(label, n, "whole run")),
                         cell(measure(label, n, "CPU time")),
                         ratio_cell(base["CPU time"], measure(label, n, "CPU time"), invert=True),
                         f"{max(r.peak for r in results[label, n]) / 1024:.1f}"])
        table(["cores", "first line", "tracing", "speed-up", "whole run", "speed-up", "CPU time",
               "CPU / 1 core", "peak MiB"], rows)
        print()
        print("each stage: median ms (speed-up against one core)")
        table(["stage"] + [str(n) for n in counts],
              [[name] + [median_cell(measure(label, 1, name)[1], measure(label, n, name)[1])
                         for n in counts] for name in names])
    if len(programs) == 2:
        (this, _), (other, _) = programs
        print()
        print(f"{this} against {other}, from the same runs: its time over the other's, "
              f"least / median (below 1: {this} is faster)")
        table(["cores", "first line", "tracing", "whole run", "CPU time"],
              [[str(n)] + [ratio_cell(measure(other, n, name), measure(this, n, name), invert=True)
                           for name in ("first line", "tracing", "whole run", "CPU time")]
               for n in counts])


def read_heights(path):
    data = open(path, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    rows = []
    for y in range(128):
        row = data[offset + y * 576: offset + (y + 1) * 576: 3]
        rows.append(bytes(255 - b for b in row))  # dark is high; POV-Ray wants bright high
    return rows


def povray_setup(scene, work):
    """Writes the height field and a scene like ours for POV-Ray."""
    rows = read_heights(os.path.join(scene, "malli.bmp"))
    with open(os.path.join(work, "field.pgm"), "wb") as f:
        f.write(b"P5\n192 128\n255\n")
        for row in reversed(rows):  # PGM is top row first
            f.write(row)
    with open(os.path.join(work, "scene.pov"), "w") as f:
        f.write("""
camera { location <128, 128, 192> look_at <97.5, 0, 80> right x*600/400 angle 60 }
light_source { <-15, 7, 5> * 1000 color rgb <1, 0.6, 0.5> }
background { color rgb <1, 0.5, 0.25> }
height_field { pgm "field.pgm" smooth scale <191, 32, 127>
  pigment { color rgb <0.6, 0.55, 0.5> } finish { ambient 0.3 diffuse 0.7 specular 0.3 } }
""")
    return ["povray", "+Iscene.pov", "+Oout.png", "+W600", "+H400", "-D", "-A", "-GA"]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="a Release build tree")
    ap.add_argument("--scene", help="folder with malli.bmp and img/ (default: the demo scene, seed 1)")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--scaling", action="store_true",
                    help="time the program pinned to 1, 2, 4, 8 and all cores instead")
    ap.add_argument("--against", metavar="BUILD_DIR",
                    help="with --scaling: interleave another build's program and compare")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    fast = os.path.join(build, "app", "landscape")
    literal = os.path.join(build, "bench", "landscape_literal")
    for b in (fast, literal):
        if not os.path.exists(b):
            sys.exit(f"missing {b}: build the Release tree first")

    tmp = tempfile.mkdtemp(prefix="landscape-bench-")
    try:
        scene = args.scene
        if not scene:
            scene = os.path.join(tmp, "scene")
            subprocess.run([os.path.join(build, "tools", "scenegen"), "--out", scene, "--seed", "1"],
                           check=True, stdout=subprocess.DEVNULL)
        scene = os.path.abspath(scene)
        if args.scaling:
            cwd = os.path.join(tmp, "run")
            shutil.copytree(scene, cwd)
            programs = [("this build", fast)]
            if args.against:
                other = os.path.join(os.path.abspath(args.against), "app", "landscape")
                if not os.path.exists(other):
                    sys.exit(f"missing {other}")
                programs.append(("the other", other))
            scaling(programs, cwd, args.runs)
            return
        pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []
        env1 = dict(os.environ, LANDSCAPE_THREADS="1")
        configs = [
            ("all cores", [fast], None),
            ("one core", pin + [fast], env1),
            ("literal", pin + [literal], env1),
        ]
        if shutil.which("povray"):
            povdir = os.path.join(tmp, "pov")
            os.makedirs(povdir)
            configs.append(("POV-Ray", povray_setup(scene, povdir), None))

        embree = os.path.join(build, "bench", "landscape_embree")
        embree_configs = []
        if os.path.exists(embree):
            genv = dict(os.environ, SCENEGEN_BIN=os.path.join(build, "tools", "scenegen"))
            embree_configs = [("one core", pin + [embree, "--threads", "1", "--repeat", "3"], genv),
                              ("all cores", [embree, "--repeat", "3"], genv)]

        results = {name: [] for name, _, _ in configs}
        embree_results = {name: [] for name, _, _ in embree_configs}
        for _ in range(args.runs):
            for name, cmd, env in configs:
                cwd = os.path.join(tmp, "pov") if name == "POV-Ray" else None
                if cwd is None:
                    cwd = os.path.join(tmp, "run")
                    if not os.path.exists(cwd):
                        shutil.copytree(scene, cwd)
                results[name].append(run_timed(cmd, cwd, env))
            for name, cmd, env in embree_configs:
                embree_results[name].append(run_embree(cmd, env))

        base = statistics.median(r.wall for r in results["literal"])
        print(f"{args.runs} runs each, interleaved; {os.cpu_count()} cores")
        print(f"{'route':<12}{'median ms':>12}{'vs literal':>12}{'peak MiB':>10}")
        for name, runs in results.items():
            wall = statistics.median(r.wall for r in runs)
            peak = max(r.peak for r in runs) / 1024
            print(f"{name:<12}{wall * 1000:>12.1f}{base / wall:>11.1f}x{peak:>10.1f}")
        if "POV-Ray" in results:
            pov = statistics.median(r.wall for r in results["POV-Ray"])
            allc = statistics.median(r.wall for r in results["all cores"])
            print(f"POV-Ray / all cores: {pov / allc:.1f}x")
        for name in ("all cores", "one core", "literal"):
            runs = results[name]
            shares = {}
            for wall, _, seen, _ in runs:
                for stage, t in stage_times(seen, wall).items():
                    shares.setdefault(stage, []).append(t / wall)
            text = ", ".join(f"{s} {100 * statistics.median(v):.0f}%" for s, v in shares.items())
            print(f"stages, {name}: {text}")
        if embree_results:
            print("tracing stage against Embree's build + trace (median ms; Embree: 16-ray packets,")
            print("its own build threads, tiles split over our pool; median of 3 per run)")
            print(f"{'':<12}{'ours':>10}{'Embree':>10}{'build':>9}{'trace':>9}{'ours/Embree':>13}")
            for name in ("one core", "all cores"):
                ours = statistics.median(stage_times(r.seen, r.wall)["tracing"] for r in results[name])
                eb = [statistics.median(r[k] for r in embree_results[name]) for k in range(3)]
                print(f"{name:<12}{ours * 1000:>10.1f}{eb[2]:>10.1f}{eb[0]:>9.1f}{eb[1]:>9.1f}"
                      f"{ours * 1000 / eb[2]:>12.2f}x")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
