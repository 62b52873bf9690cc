#!/usr/bin/env python3
"""Times whole runs of the renderer over one scene, side by side.

Runs, interleaved, the all-cores program, the same pinned to one core, the
literal single-threaded route and, when `povray` is installed, POV-Ray on the
same ground at the same size (our blurred heights as a smooth height_field,
written by bench/landscape_heights, seen through our camera), and prints the
median wall time of each, their ratios, the peak memory and the share of
each stage (taken from the moments the stage lines appear on standard
output).

When the build has the Embree yardstick (bench/landscape_embree), it runs
too, interleaved, on one thread (pinned) and on all, and our tracing stage
(from the "Tracing rays" line to the "Applying antialiasing" line) is printed
beside Embree's device, build and trace of the same triangles and rays.

With --fine it times a fine scene instead: `scenegen --seed 7 --map-size
3072x2048` rendered at 3000 x 2000, through the classic image plane and
through the free view --eye 96 20 120 --look-at 96 5 40 --fov 50, against
POV-Ray (the same ground as a smooth height_field, the same camera and sun,
shadows, nothing else) and Embree (a fresh process building its BVH over our
triangles and tracing our primary rays and one shadow ray per hit), all on
all cores and on one (pinned to the quietest core, one thread), interleaved
run by run. Ours is timed whole and from the "Creating polygons" line to
the "Applying antialiasing" line (building and tracing), beside Embree's
total. Times are least and median of the runs, and the ratios are taken
from the same runs; the first-line time and peak memory are absolute.
--quick renders a 768 x 512 map at 750 x 500 instead (under a minute),
--map-size and --size any other.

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
       bench/run_bench.py --build BUILD_DIR --fine [--quick | --map-size WxH --size WxH]
                          [--view plane|free|both] [--runs N]
"""
import argparse
import math
import os
import re
import shutil
import signal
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
    try:
        for raw in proc.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            seen.setdefault(line, time.perf_counter() - start)
        _, status, usage = os.wait4(proc.pid, 0)
    except BaseException:
        # Stopped: the program goes too.
        proc.kill()
        proc.wait()
        raise
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed with status {proc.returncode}")
    return Run(wall, usage.ru_maxrss, seen, usage.ru_utime + usage.ru_stime)


EMBREE_LINE = re.compile(r"device ([\d.]+) ms, build ([\d.]+) ms, trace ([\d.]+) ms, "
                         r"total ([\d.]+) ms")
EMBREE_COUNTS = re.compile(r"triangles (\d+) .* hits (\d+) shadowed (\d+)")


class EmbreeRun(typing.NamedTuple):
    wall: float      # seconds, the whole process
    peak: int        # peak RSS, KiB
    device: float    # ms, as the yardstick measures them (medians of its repetitions)
    build: float
    trace: float
    total: float
    triangles: int
    hits: int
    shadowed: int


def run_embree(cmd, cwd, env=None):
    """Runs the yardstick in the scene folder and reads its figures."""
    run = run_timed(cmd, cwd, env)
    text = "\n".join(run.seen)
    m, n = EMBREE_LINE.search(text), EMBREE_COUNTS.search(text)
    if not m or not n:
        sys.exit(f"unexpected output of {' '.join(cmd)}: {text}")
    return EmbreeRun(run.wall, run.peak, *(float(v) for v in m.groups()),
                     *(int(v) for v in n.groups()))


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
    noise = Noise()
    for i in range(runs):
        # Each core count takes each place in the order in turn, and so does
        # each program.
        order = counts[i % len(counts):] + counts[:i % len(counts)]
        for n in order:
            for label, path in programs[i % len(programs):] + programs[:i % len(programs)]:
                results[label, n].append(run_timed(pinned[n] + [path], cwd, env))
        bare_runs.append(run_timed(bare, cwd, env))
    noise_line = noise.line()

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
    print("noise: " + noise_line)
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


# The free view of the fine reference case.
FREE_VIEW = ["--eye", "96", "20", "120", "--look-at", "96", "5", "40", "--fov", "50"]
VIEWS = {"plane": ("classic plane", []), "free": ("free view", FREE_VIEW)}
EYE = (128.0, 128.0, 192.0)          # the classic eye
SUN = (-15.0, 7.0, 5.0)              # towards the sun (unit length does not matter to POV-Ray)
NEAR_VERTICAL = math.cos(math.radians(1))


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(v):
    n = math.sqrt(sum(x * x for x in v))
    return tuple(x / n for x in v)


def scaled(v, k):
    return tuple(x * k for x in v)


def option_values(args, name, count):
    if name not in args:
        return None
    i = args.index(name)
    return tuple(float(v) for v in args[i + 1:i + 1 + count])


def povray_camera(view_args, width, height):
    """POV-Ray's location, direction, right and up for our camera at this size.
    POV-Ray's rays pass through pixel centres (u = (i + 0.5) / W - 1/2 along
    right); ours through the plane's points at whole pixels (the classic
    plane) or through pixel centres too (the pinhole)."""
    eye, look, fov = (option_values(view_args, n, k) for n, k in
                      (("--eye", 3), ("--look-at", 3), ("--fov", 1)))
    if not (eye or look or fov):
        # The classic plane: column c at classic column (c - left) / k, and
        # classic column x at ((0.85 x) / 600) * 192 + 16, row y at
        # (y / 400) * 128 - 64, on z = 80.
        k = min(width / 600, height / 400)
        def plane(c, r):
            return ((0.85 * c / 600) * 192 + 16, (r / 400) * 128 - 64, 80.0)
        centre = plane(300 - 0.5 / k, 200 - 0.5 / k)
        right = (0.85 * 192 / 600 * width / k, 0, 0)
        up = (0, 128 / 400 * height / k, 0)
        return EYE, sub(centre, EYE), right, up
    eye = eye or EYE
    look = look or (97.5, 0.0, 80.0)
    fov = fov[0] if fov else 72.0
    forward = unit(sub(look, eye))
    world_up = (0, 0, -1) if abs(forward[1]) > NEAR_VERTICAL else (0, 1, 0)
    right = unit(cross(forward, world_up))
    up = cross(right, forward)
    half = math.tan(math.radians(fov) / 2)
    return eye, forward, scaled(right, 2 * half), scaled(up, 2 * half * height / width)


def povray_scene(path, heights, view_args, width, height):
    """A scene like ours for POV-Ray: the ground our mesh stands on (written by
    bench/landscape_heights: bright high, 2048 a unit, row 0 at z = 0, which
    POV-Ray puts at z = 1) as a smooth height_field, our camera, the sun as
    one parallel light with shadows, one plain colour and nothing else."""
    location, direction, right, up = povray_camera(view_args, width, height)
    vec = lambda v: "<" + ", ".join(f"{x:.9g}" for x in v) + ">"
    with open(path, "w") as f:
        f.write(f"""#version 3.7;
global_settings {{ assumed_gamma 1.0 }}
camera {{ perspective location {vec(location)} direction {vec(direction)}
  right {vec(right)} up {vec(up)} }}
light_source {{ {vec(scaled(SUN, 1e6))} color rgb 1 parallel point_at <0, 0, 0> }}
height_field {{ png "{heights}" smooth
  scale <191, 65535 / 2048, -127> translate <0, 0, 127>
  pigment {{ color rgb 0.7 }} }}
""")


def povray_command(scene_file, width, height, threads):
    return ["povray", f"+I{scene_file}", f"+O{os.path.splitext(scene_file)[0]}.bmp", "+FB",
            f"+W{width}", f"+H{height}", "-D", "-A", "-GA", f"+WT{threads}"]


def write_ground(build, scene, out):
    """Our blurred ground of the scene folder as POV-Ray's height field."""
    subprocess.run([os.path.join(build, "bench", "landscape_heights"), out], cwd=scene,
                   check=True, stdout=subprocess.DEVNULL)


class Noise:
    """The host's steal time and load average over a window."""

    def __init__(self):
        self.ticks, self.load = cpu_ticks(), load_average()

    def line(self):
        ticks, load = cpu_ticks(), load_average()
        text = f"load average {self.load:.2f} before, {load:.2f} after"
        if self.ticks and ticks:
            steal = ticks[0] - self.ticks[0]
            total = max(1, ticks[1] - self.ticks[1])
            text = f"steal {steal} ticks ({100 * steal / total:.1f}% of all CPUs' time); " + text
        return text


def size_of(text):
    m = re.fullmatch(r"(\d+)x(\d+)", text)
    if not m:
        raise argparse.ArgumentTypeError(f"{text}: not WxH")
    return int(m.group(1)), int(m.group(2))


BUILD_AND_TRACE = ("Creating polygons", "Applying antialiasing")


def ours_figures(runs):
    """Least and median of the whole run, building and tracing, and the first
    line (s, s, ms), and the largest peak (MiB)."""
    return {
        "whole": least_median([r.wall for r in runs]),
        "build+trace": least_median([r.seen[BUILD_AND_TRACE[1]] - r.seen[BUILD_AND_TRACE[0]]
                                     for r in runs]),
        "first line": least_median([r.seen[STAGES[0][1]] * 1000 for r in runs]),
        "peak": max(r.peak for r in runs) / 1024,
    }


def polygons_of(run):
    for line in run.seen:
        m = re.fullmatch(r"\s*Created (\d+) polygons", line)
        if m:
            return int(m.group(1))
    return None


def seconds(pair):
    return f"{pair[0]:.2f} / {pair[1]:.2f}"


def cores_label(n):
    return f"{n} core{'s' if n > 1 else ''}"


def ratio(ours, theirs):
    """ours / theirs for the leasts and for the medians."""
    return f"{ours[0] / theirs[0]:.3g} / {ours[1] / theirs[1]:.3g}"


def fine(args, build, tmp):
    """The fine scene against POV-Ray and Embree, side by side."""
    map_w, map_h = args.map_size or ((768, 512) if args.quick else (3072, 2048))
    width, height = args.size or ((750, 500) if args.quick else (3000, 2000))
    runs = args.runs or 3
    programs = {"ours": os.path.join(build, "app", "landscape"),
                "Embree": os.path.join(build, "bench", "landscape_embree")}
    have = {"ours": True, "POV-Ray": bool(shutil.which("povray")),
            "Embree": os.path.exists(programs["Embree"])}
    scene = os.path.join(tmp, "scene")
    print(f"generating scenegen --seed 7 --map-size {map_w}x{map_h} ...", file=sys.stderr)
    subprocess.run([os.path.join(build, "tools", "scenegen"), "--seed", "7", "--map-size",
                    f"{map_w}x{map_h}", "--out", scene], check=True, stdout=subprocess.DEVNULL)
    views = ["plane", "free"] if args.view == "both" else [args.view]
    povdir = os.path.join(tmp, "pov")
    if have["POV-Ray"]:
        os.makedirs(povdir)
        write_ground(build, scene, os.path.join(povdir, "ground.png"))
        for v in views:
            povray_scene(os.path.join(povdir, f"{v}.pov"), "ground.png", VIEWS[v][1], width, height)
        # What POV-Ray takes for nothing: its start and end.
        with open(os.path.join(povdir, "empty.pov"), "w") as f:
            f.write("#version 3.7;\ncamera { location -z look_at 0 }\n")

    cpus = quietest_first(sorted(os.sched_getaffinity(0)))
    every, one = len(cpus), cpus[0]
    # One core: pinned to the quietest where taskset is, and one thread each.
    pin = ["taskset", "-c", str(one)] if shutil.which("taskset") else []
    env = {k: v for k, v in os.environ.items() if k != "LANDSCAPE_THREADS"}
    env1 = dict(env, LANDSCAPE_THREADS="1")
    size = ["--size", f"{width}x{height}"]
    configs = []  # (view, program, cores, command, folder[, environment])
    for v in views:
        view_args = VIEWS[v][1]
        ours = [programs["ours"]] + size + ["--out", "fine.bmp"] + view_args
        configs += [(v, "ours", every, ours, scene), (v, "ours", 1, pin + ours, scene, env1)]
        if have["POV-Ray"]:
            pov = lambda threads: povray_command(f"{v}.pov", width, height, threads)
            configs += [(v, "POV-Ray", every, pov(every), povdir),
                        (v, "POV-Ray", 1, pin + pov(1), povdir)]
        if have["Embree"]:
            embree = [programs["Embree"], "--repeat", "1"] + size + view_args
            configs += [(v, "Embree", every, embree, scene),
                        (v, "Embree", 1, pin + embree[:1] + ["--threads", "1"] + embree[1:], scene)]

    if have["POV-Ray"]:
        configs.append((None, "POV-Ray", 1, povray_command("empty.pov", 16, 16, 1), povdir))
    results = {c[:3]: [] for c in configs}
    noise = Noise()
    for i in range(runs):
        # Each configuration takes a different place in the order each run.
        shift = i * len(configs) // runs
        for v, program, cores, cmd, cwd, *own in configs[shift:] + configs[:shift]:
            run = (run_embree if program == "Embree" else run_timed)(cmd, cwd, (own or [env])[0])
            results[v, program, cores].append(run)
            print(f"run {i + 1}/{runs}: {VIEWS[v][0] if v else 'empty scene'}, {program}, "
                  f"{cores_label(cores)}: {run.wall:.2f} s", file=sys.stderr)
    noise_line = noise.line()

    print(f"fine scene: scenegen --seed 7 --map-size {map_w}x{map_h}, pictures {width} x {height}; "
          f"{runs} runs of each, interleaved")
    pinned = f"pinned with taskset to core {one}, the quietest" if pin else "not pinned: no taskset"
    print(f"cores: {every} (all: not pinned; one: one thread, {pinned})")
    print("noise: " + noise_line)
    missing = [p for p, ok in have.items() if not ok]
    if missing:
        print("not run (not installed or not built): " + ", ".join(missing))
    if have["POV-Ray"]:
        bare = least_median([r.wall for r in results[None, "POV-Ray", 1]])
        print("POV-Ray's start and end alone (an empty 16 x 16 scene, one thread): "
              f"{seconds(bare)} s")
    print("times: least / median of the runs; ratios: of the leasts / of the medians "
          "(below 1: ours takes less)")
    for v in views:
        ours = {n: ours_figures(results[v, "ours", n]) for n in (every, 1)}
        polygons = polygons_of(results[v, "ours", every][0])
        print()
        print(f"### {VIEWS[v][0]}" + (f" ({' '.join(VIEWS[v][1])})" if VIEWS[v][1] else "")
              + f": {polygons} triangles, {width * height} pixels")
        print()
        rows = []
        for n in (every, 1):
            f = ours[n]
            rows.append(["ours", str(n), seconds(f["whole"]), seconds(f["build+trace"]),
                         cell(f["first line"]), f"{f['peak']:.0f}"])
        if have["POV-Ray"]:
            for n in (every, 1):
                rs = results[v, "POV-Ray", n]
                rows.append(["POV-Ray 3.7", str(n), seconds(least_median([r.wall for r in rs])),
                             "", "", f"{max(r.peak for r in rs) / 1024:.0f}"])
        if have["Embree"]:
            for n in (every, 1):
                rs = results[v, "Embree", n]
                rows.append(["Embree 3", str(n), seconds(least_median([r.wall for r in rs])),
                             seconds(least_median([r.total / 1000 for r in rs])), "",
                             f"{max(r.peak for r in rs) / 1024:.0f}"])
        table(["program", "cores", "whole run s", "building + tracing s", "first line ms",
               "peak MiB"], rows)
        if have["Embree"]:
            print()
            rs0 = results[v, "Embree", every][0]
            if rs0.triangles != polygons:
                print(f"warning: Embree traced {rs0.triangles} triangles, ours {polygons}")
            print(f"Embree's building + tracing (device, vertex and index buffers, BVH, "
                  f"{width * height} primary rays, {rs0.hits} hits, {rs0.shadowed} in shadow), ms:")
            table(["cores", "device", "buffers + BVH", "tracing", "total"],
                  [[str(n)] + [cell(least_median([getattr(r, k) for r in results[v, "Embree", n]]))
                               for k in ("device", "build", "trace", "total")]
                   for n in (every, 1)])
        print()
        print("our stages, median s:")
        stages = [[stage_times(r.seen, r.wall) for r in results[v, "ours", n]] for n in (every, 1)]
        table(["cores"] + [name for name, _ in STAGES[:-1]],
              [[str(n)] + [f"{statistics.median(t.get(name, 0) for t in ts):.2f}"
                           for name, _ in STAGES[:-1]]
               for n, ts in zip((every, 1), stages)])
        print()
        rows = []
        if have["POV-Ray"]:
            for n in (every, 1):
                pov = least_median([r.wall for r in results[v, "POV-Ray", n]])
                rows.append([f"ours / POV-Ray, whole run, {cores_label(n)}",
                             ratio(ours[n]["whole"], pov)])
        if have["Embree"]:
            for n in (every, 1):
                eb = least_median([r.total / 1000 for r in results[v, "Embree", n]])
                rows.append([f"ours building + tracing / Embree total, {cores_label(n)}",
                             ratio(ours[n]["build+trace"], eb)])
        rows.append(["ours, 1 core / all cores, whole run",
                     ratio(ours[1]["whole"], ours[every]["whole"])])
        rows.append(["ours, 1 core / all cores, building + tracing",
                     ratio(ours[1]["build+trace"], ours[every]["build+trace"])])
        table(["ratio", "least / median"], rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="a Release build tree")
    ap.add_argument("--scene", help="folder with malli.bmp and img/ (default: the demo scene, seed 1)")
    ap.add_argument("--runs", type=int, help="runs of each (default 7, with --fine 3)")
    ap.add_argument("--scaling", action="store_true",
                    help="time the program pinned to 1, 2, 4, 8 and all cores instead")
    ap.add_argument("--against", metavar="BUILD_DIR",
                    help="with --scaling: interleave another build's program and compare")
    ap.add_argument("--fine", action="store_true",
                    help="the fine scene against POV-Ray and Embree instead")
    ap.add_argument("--map-size", type=size_of, metavar="WxH",
                    help="with --fine: the height map's samples (default 3072x2048)")
    ap.add_argument("--size", type=size_of, metavar="WxH",
                    help="with --fine: the pictures' size (default 3000x2000)")
    ap.add_argument("--quick", action="store_true",
                    help="with --fine: a 768x512 map at 750x500 (unless given), under a minute")
    ap.add_argument("--view", choices=["plane", "free", "both"], default="both",
                    help="with --fine: the classic image plane, the free view or both (default)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    fast = os.path.join(build, "app", "landscape")
    literal = os.path.join(build, "bench", "landscape_literal")
    for b in (fast, literal):
        if not os.path.exists(b):
            sys.exit(f"missing {b}: build the Release tree first")

    tmp = tempfile.mkdtemp(prefix="landscape-bench-")
    # A run stopped with kill still removes its scratch folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    try:
        if args.fine:
            fine(args, build, tmp)
            return
        runs = args.runs or 7
        scene = args.scene
        if not scene:
            scene = os.path.join(tmp, "scene")
            subprocess.run([os.path.join(build, "tools", "scenegen"), "--out", scene, "--seed", "1"],
                           check=True, stdout=subprocess.DEVNULL)
        scene = os.path.abspath(scene)
        rundir = os.path.join(tmp, "run")
        shutil.copytree(scene, rundir)
        if args.scaling:
            programs = [("this build", fast)]
            if args.against:
                other = os.path.join(os.path.abspath(args.against), "app", "landscape")
                if not os.path.exists(other):
                    sys.exit(f"missing {other}")
                programs.append(("the other", other))
            scaling(programs, rundir, runs)
            return
        pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []
        env1 = dict(os.environ, LANDSCAPE_THREADS="1")
        configs = [
            ("all cores", [fast], None, rundir),
            ("one core", pin + [fast], env1, rundir),
            ("literal", pin + [literal], env1, rundir),
        ]
        if shutil.which("povray"):
            povdir = os.path.join(tmp, "pov")
            os.makedirs(povdir)
            write_ground(build, rundir, os.path.join(povdir, "ground.png"))
            povray_scene(os.path.join(povdir, "scene.pov"), "ground.png", [], 600, 400)
            threads = len(os.sched_getaffinity(0))
            configs.append(("POV-Ray", povray_command("scene.pov", 600, 400, threads), None,
                            povdir))

        embree = os.path.join(build, "bench", "landscape_embree")
        embree_configs = []
        if os.path.exists(embree):
            embree_configs = [("one core", pin + [embree, "--threads", "1", "--repeat", "3"]),
                              ("all cores", [embree, "--repeat", "3"])]

        results = {name: [] for name, _, _, _ in configs}
        embree_results = {name: [] for name, _ in embree_configs}
        for _ in range(runs):
            for name, cmd, env, cwd in configs:
                results[name].append(run_timed(cmd, cwd, env))
            for name, cmd in embree_configs:
                embree_results[name].append(run_embree(cmd, rundir))

        base = statistics.median(r.wall for r in results["literal"])
        print(f"{runs} runs each, interleaved; {os.cpu_count()} cores")
        print(f"{'route':<12}{'median ms':>12}{'vs literal':>12}{'peak MiB':>10}")
        for name, rs in results.items():
            wall = statistics.median(r.wall for r in rs)
            peak = max(r.peak for r in rs) / 1024
            print(f"{name:<12}{wall * 1000:>12.1f}{base / wall:>11.1f}x{peak:>10.1f}")
        if "POV-Ray" in results:
            pov = statistics.median(r.wall for r in results["POV-Ray"])
            allc = statistics.median(r.wall for r in results["all cores"])
            print(f"POV-Ray / all cores: {pov / allc:.1f}x")
        for name in ("all cores", "one core", "literal"):
            shares = {}
            for r in results[name]:
                for stage, t in stage_times(r.seen, r.wall).items():
                    shares.setdefault(stage, []).append(t / r.wall)
            text = ", ".join(f"{s} {100 * statistics.median(v):.0f}%" for s, v in shares.items())
            print(f"stages, {name}: {text}")
        if embree_results:
            print("tracing stage against Embree's device + build + trace (median ms; Embree: "
                  "16-ray packets,")
            print("its own build threads, rows of tiles over our pool; median of 3 per run)")
            print(f"{'':<12}{'ours':>10}{'Embree':>10}{'build':>9}{'trace':>9}{'ours/Embree':>13}")
            for name in ("one core", "all cores"):
                ours = statistics.median(stage_times(r.seen, r.wall)["tracing"] for r in results[name])
                eb = [statistics.median(getattr(r, k) for r in embree_results[name])
                      for k in ("build", "trace", "total")]
                print(f"{name:<12}{ours * 1000:>10.1f}{eb[2]:>10.1f}{eb[0]:>9.1f}{eb[1]:>9.1f}"
                      f"{ours * 1000 / eb[2]:>12.2f}x")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
