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

usage: bench/run_bench.py --build BUILD_DIR [--scene DIR] [--runs N]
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


def run_timed(cmd, cwd, env=None):
    """Runs cmd; returns (wall seconds, peak RSS in KiB, {line: time since start})."""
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
    return wall, usage.ru_maxrss, seen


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

        base = statistics.median(r[0] for r in results["literal"])
        print(f"{args.runs} runs each, interleaved; {os.cpu_count()} cores")
        print(f"{'route':<12}{'median ms':>12}{'vs literal':>12}{'peak MiB':>10}")
        for name, runs in results.items():
            wall = statistics.median(r[0] for r in runs)
            peak = max(r[1] for r in runs) / 1024
            print(f"{name:<12}{wall * 1000:>12.1f}{base / wall:>11.1f}x{peak:>10.1f}")
        if "POV-Ray" in results:
            pov = statistics.median(r[0] for r in results["POV-Ray"])
            allc = statistics.median(r[0] for r in results["all cores"])
            print(f"POV-Ray / all cores: {pov / allc:.1f}x")
        for name in ("all cores", "one core", "literal"):
            runs = results[name]
            shares = {}
            for wall, _, seen in runs:
                for stage, t in stage_times(seen, wall).items():
                    shares.setdefault(stage, []).append(t / wall)
            text = ", ".join(f"{s} {100 * statistics.median(v):.0f}%" for s, v in shares.items())
            print(f"stages, {name}: {text}")
        if embree_results:
            print("tracing stage against Embree's build + trace (median ms; Embree: 16-ray packets,")
            print("its own build threads, tiles split over our pool; median of 3 per run)")
            print(f"{'':<12}{'ours':>10}{'Embree':>10}{'build':>9}{'trace':>9}{'ours/Embree':>13}")
            for name in ("one core", "all cores"):
                ours = statistics.median(stage_times(seen, wall)["tracing"] for wall, _, seen in results[name])
                eb = [statistics.median(r[k] for r in embree_results[name]) for k in range(3)]
                print(f"{name:<12}{ours * 1000:>10.1f}{eb[2]:>10.1f}{eb[0]:>9.1f}{eb[1]:>9.1f}"
                      f"{ours * 1000 / eb[2]:>12.2f}x")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
