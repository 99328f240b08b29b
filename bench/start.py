#!/usr/bin/env python3
"""What starting nethop costs, for one build or several side by side (the first is the one
the others are compared with, e.g. a build with -DNETHOP_VIDEO=OFF):

  nethop --version                   CPU and page faults of a start that only prints
  nethop --headless --until=1        ... of a start that boots the machine and the game
  nethop --headless                  CPU and max RSS of an hour of the attract demo (the
                                     hour of machine time ends it, with exit code 2)

Each figure is the kernel's own account of the child (wait4: user + system CPU, minor and
major page faults), started with posix_spawn so that nothing of this script's own process
is counted; the median and range of RUNS runs, the builds taking turns run by run so that
a busy moment falls on all of them. Every run is in an empty folder. The max RSS is
/usr/bin/time's (-f %M): a child started from this script would report this script's own
resident size whenever nethop's is smaller.

Usage: bench/start.py [--runs=N] [--hour-runs=N] BUILD_DIR [BUILD_DIR...]
"""
import os
import statistics
import sys
import tempfile


def run(program, args, folder, expected, rss):
    """One run: CPU seconds, minor faults, major faults, and with `rss` the max RSS in KB
    (then the CPU and faults include /usr/bin/time's own, a millisecond and a hundred)."""
    here = os.getcwd()
    os.chdir(folder)
    line = [program] + args
    if rss:
        line = ["/usr/bin/time", "-f", "%M", "-o", "rss.txt"] + line
    try:
        pid = os.posix_spawn(line[0], line, os.environ,
                             file_actions=[(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_RDWR, 0)
                                           for fd in (0, 1, 2)])
    finally:
        os.chdir(here)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != expected:
        sys.exit(f"{program} {' '.join(args)} ended with {code}")
    peak = None
    if rss:
        with open(os.path.join(folder, "rss.txt")) as f:
            peak = int(f.read().split()[-1])
    return (usage.ru_utime + usage.ru_stime, usage.ru_minflt, usage.ru_majflt, peak)


def measure(programs, args, runs, expected=0, rss=False):
    """Each program's runs, taking turns; a first run of each (not counted) warms the cache."""
    results = {p: [] for p in programs}
    with tempfile.TemporaryDirectory() as scratch:
        for i in range(runs + 1):
            for n, program in enumerate(programs):
                folder = os.path.join(scratch, f"{n}-{i}")
                os.mkdir(folder)
                figures = run(program, args, folder, expected, rss)
                if i > 0:
                    results[program].append(figures)
    return results


def spread(values, scale, unit, digits):
    """The median, its unit, and the range, as "12.30 ms (11.90 to 14.02)"."""
    def at(value):
        return f"{value * scale:.{digits}f}"
    unit = f" {unit}" if unit else ""
    return f"{at(statistics.median(values))}{unit} ({at(min(values))} to {at(max(values))})"


def main():
    runs, hour_runs, builds = 50, 3, []
    for arg in sys.argv[1:]:
        if arg.startswith("--runs="):
            runs = int(arg.split("=", 1)[1])
        elif arg.startswith("--hour-runs="):
            hour_runs = int(arg.split("=", 1)[1])
        else:
            builds.append(arg)
    if not builds:
        sys.exit(__doc__)
    programs = [os.path.abspath(os.path.join(b, "nethop")) for b in builds]
    first = programs[0]

    for args in (["--version"], ["--headless", "--until=1"]):
        print(f"nethop {' '.join(args)}: {runs} runs, median (range)")
        results = measure(programs, args, runs)
        base_cpu = statistics.median(r[0] for r in results[first])
        for build, program in zip(builds, programs):
            r = results[program]
            cpu = [x[0] for x in r]
            ratio = statistics.median(cpu) / base_cpu
            print(f"  {build}: CPU {spread(cpu, 1000, 'ms', 2)}, {ratio:.2f} x the first;"
                  f" minor faults {spread([x[1] for x in r], 1, '', 0)},"
                  f" major {spread([x[2] for x in r], 1, '', 0)}")

    args = ["--headless"]
    print(f"nethop {' '.join(args)} (an hour of the attract demo): {hour_runs} runs")
    results = measure(programs, args, hour_runs, expected=2, rss=True)
    for build, program in zip(builds, programs):
        r = results[program]
        print(f"  {build}: CPU {spread([x[0] for x in r], 1, 's', 3)},"
              f" max RSS {spread([x[3] / 1024 for x in r], 1, 'MB', 1)}")


if __name__ == "__main__":
    main()
