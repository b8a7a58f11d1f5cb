"""kadrix side by side with pygame-ce and with the raw SDL floor.

Every figure comes from processes of its own, on a private Xvfb. Prints one
table (our figure, the peer's, the ratio, the target), writes it to
bench/results.json and draws it to bench/results.png."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))

import xwin  # noqa: E402

PY = sys.executable
WORKER = str(ROOT / "bench" / "worker.py")
IMPORT_RUNS = 21
DRAIN_SIZES = [1, 100, 10_000]
DRAIN_REPS = 15
WINDOW_RUNS = 5
CPU_SECONDS = 5.0
IDLE_RUNS = 3
WORKER_SECONDS = 2.0
BACKGROUND = (30, 30, 60)


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": len(values)}


def worker(*args, env=None):
    out = subprocess.run([PY, WORKER, *map(str, args)], capture_output=True, text=True,
                         check=True, env={**os.environ, **(env or {})})
    return json.loads(out.stdout)


def build_helpers(out_dir: Path) -> dict[str, Path]:
    cflags = subprocess.run(["pkg-config", "--cflags", "--libs", "sdl2"], capture_output=True,
                            text=True, check=True).stdout.split()
    built = {}
    for name, source in (("drain", ROOT / "bench" / "drain.c"),
                         ("shim", ROOT / "tests" / "sdl_shim.c")):
        target = out_dir / f"lib{name}.so"
        subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", str(target), str(source),
                        *cflags, "-ldl"], check=True)
        built[name] = target
    built["idle loop"] = out_dir / "idle_loop"
    subprocess.run(["gcc", "-O2", "-o", str(built["idle loop"]),
                    str(ROOT / "bench" / "idle_loop.c"), *cflags], check=True)
    return built


# ---- import ----------------------------------------------------------------

def bench_import():
    snippets = {
        "bare": "pass",
        "kadrix": "import kadrix",
        "pygame-ce": "import pygame",
        "SDL2 alone": "import ctypes; ctypes.CDLL('libSDL2-2.0.so.0')",
    }
    env = {**os.environ, "PYGAME_HIDE_SUPPORT_PROMPT": "1"}
    times = {name: [] for name in snippets}
    for _ in range(IMPORT_RUNS):  # interleaved, so drift hits every side alike
        for name, code in snippets.items():
            start = time.perf_counter()
            subprocess.run([PY, "-c", code], check=True, env=env)
            times[name].append((time.perf_counter() - start) * 1e3)
    bare = statistics.median(times["bare"])
    return {name: summary([t - bare for t in values])
            for name, values in times.items() if name != "bare"}


# ---- calls and event draining ----------------------------------------------

def bench_calls(drain_lib: Path, processes=3):
    # The sides take turns over several processes, so that a slow spell of
    # the machine does not land on one side only.
    pooled: dict[str, list[float]] = {}
    for _ in range(processes):
        for case, args in (("calls-kadrix", [drain_lib]), ("calls-pygame", [])):
            for name, values in worker(case, *args).items():
                pooled.setdefault(name, []).extend(values)
    return {name: summary(values) for name, values in pooled.items()}


def bench_drain(drain_lib: Path):
    ours = worker("drain-kadrix", json.dumps(DRAIN_SIZES), DRAIN_REPS, drain_lib)
    peer = worker("drain-pygame", json.dumps(DRAIN_SIZES), DRAIN_REPS)
    return {n: {"kadrix": summary(ours[n]["kadrix"]), "c loop": summary(ours[n]["c loop"]),
                "pygame-ce": summary(peer[n])} for n in ours}


# ---- a window on Xvfb ------------------------------------------------------

def cpu_seconds(pid: int) -> float:
    """Processor time of every thread of `pid` so far, from the scheduler (ns exact)."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        total += int((task / "schedstat").read_text().split()[0])
    return total / 1e9


def peak_rss_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def steps_per_second(samples, start: float, end: float) -> float:
    """The busy worker's speed between two moments, from its (time, steps) notes."""
    inside = [(t, n) for t, n in samples if start <= t <= end]
    (t0, n0), (t1, n1) = inside[0], inside[-1]
    return (n1 - n0) / (t1 - t0)


def window_run(side: str, display: str, shim: Path, measure_cpu: bool, thread: str = ""):
    """One window, closed once measured. `thread` runs a worker thread of
    the script's beside it: "busy" or "sleepy" (see bench/worker.py)."""
    log = Path(tempfile.mkstemp(prefix="kadrix-shim-")[1])
    env = {**os.environ, "DISPLAY": display, "PYGAME_HIDE_SUPPORT_PROMPT": "1"}
    if side == "kadrix":
        env.update(LD_PRELOAD=str(shim), KADRIX_SHIM_LOG=str(log))
    child = subprocess.Popen([PY, WORKER, f"window-{side}", *([thread] if thread else [])],
                             stdout=subprocess.PIPE, text=True, env=env)
    called = json.loads(child.stdout.readline())["call"]
    window = xwin.find_shown_window(display, child.pid, 320, 240, BACKGROUND, interval=0.001)
    try:
        first_frame = time.monotonic() - called
        time.sleep(0.3)
        result = {"first_frame_ms": first_frame * 1e3, "rss_window_kib": peak_rss_kib(child.pid)}
        if measure_cpu:
            before = cpu_seconds(child.pid)
            time.sleep(CPU_SECONDS)
            result["cpu_percent"] = (cpu_seconds(child.pid) - before) / CPU_SECONDS * 100
        if thread == "busy":
            time.sleep(WORKER_SECONDS)
        asked = time.monotonic()
        window.request_close()
        done = json.loads(child.stdout.readline())
        child.wait(timeout=20)
    finally:
        window.conn.close()
    result["close_ms"] = (done["return"] - asked) * 1e3
    if thread == "busy":
        alone = (steps_per_second(done["samples"], called - 0.9, called - 0.05)
                 + steps_per_second(done["samples"], done["return"] + 0.05,
                                    done["return"] + 0.95)) / 2
        beside = steps_per_second(done["samples"], called + first_frame + 0.3, asked)
        result["worker_share"] = beside / alone
    if side == "kadrix":
        calls = dict(line.split() for line in log.read_text().splitlines())
        result["teardown_ms"] = (float(calls["SDL_Quit"]) - float(calls["SDL_DestroyRenderer"])) * 1e3
    else:
        result["teardown_ms"] = (done["return"] - done["quit_call"]) * 1e3
    log.unlink()
    return result


def bench_window(display: str, shim: Path, thread: str = ""):
    runs = {"kadrix": [], "pygame-ce": []}
    for index in range(WINDOW_RUNS if not thread else 3):
        for side, name in (("kadrix", "kadrix"), ("pygame", "pygame-ce")):
            measure_cpu = index < 3 and thread != "busy"
            runs[name].append(window_run(side, display, shim, measure_cpu, thread))
    return {name: {key: summary([r[key] for r in results if key in r])
                   for key in results[0]} for name, results in runs.items()}


def idle_cpu(argv: list[str], display: str) -> float:
    """Processor time, in % of a core, of a window left waiting for
    CPU_SECONDS from 0.3 s after its first frame; then it is closed."""
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                             env={**os.environ, "DISPLAY": display})
    window = xwin.find_shown_window(display, child.pid, 320, 240, BACKGROUND)
    try:
        time.sleep(0.3)
        before = cpu_seconds(child.pid)
        time.sleep(CPU_SECONDS)
        percent = (cpu_seconds(child.pid) - before) / CPU_SECONDS * 100
        window.request_close()
        child.wait(timeout=20)
    finally:
        window.conn.close()
    return percent


def bench_idle(display: str, idle_loop: Path):
    """kadrix's idle window against the same wait in C, taking turns."""
    runs = {"kadrix": [], "c loop": []}
    for _ in range(IDLE_RUNS):
        runs["kadrix"].append(idle_cpu([PY, WORKER, "window-kadrix"], display))
        runs["c loop"].append(idle_cpu([str(idle_loop)], display))
    return {name: summary(values) for name, values in runs.items()}


def bench_rss():
    env = {"PYGAME_HIDE_SUPPORT_PROMPT": "1"}
    return {name: summary([worker("rss-import", module, env=env) for _ in range(3)])
            for name, module in (("kadrix", "kadrix"), ("pygame-ce", "pygame"), ("bare", "sys"))}


# ---- the table -------------------------------------------------------------

def rows(r):
    """(figure, unit, ours, peer name, peer, ratio, target text, met)."""
    med = lambda s: s["median"]  # noqa: E731
    imp, calls, drain, win, rss = r["import"], r["calls"], r["drain"], r["window"], r["rss"]
    busy, sleepy = r["window, busy thread"], r["window, sleepy thread"]
    out = []

    def add(figure, unit, ours, peer_name, peer, target, met):
        out.append({"figure": figure, "unit": unit, "ours": ours, "peer_name": peer_name,
                    "peer": peer, "ratio": med(ours) / med(peer) if med(peer) else None,
                    "target": target, "met": met})

    add("import", "ms", imp["kadrix"], "pygame-ce", imp["pygame-ce"], "<= 0.2x",
        med(imp["kadrix"]) <= 0.2 * med(imp["pygame-ce"]))
    add("import", "ms", imp["kadrix"], "SDL2 alone (floor)", imp["SDL2 alone"], "<= 1.2x",
        med(imp["kadrix"]) <= 1.2 * med(imp["SDL2 alone"]))
    add("dodaj", "ns/call", calls["dodaj"], "operator.add (floor)", calls["operator.add"],
        "<= 2.5x", med(calls["dodaj"]) <= 2.5 * med(calls["operator.add"]))
    add("dodaj", "ns/call", calls["dodaj"], "python def", calls["python def"], "-", None)
    add("is_key_pressed", "ns/call", calls["is_key_pressed"], "pygame key.get_pressed()[k]",
        calls["key.get_pressed()[k]"], "< 1x",
        med(calls["is_key_pressed"]) < med(calls["key.get_pressed()[k]"]))
    add("get_mouse_x", "ns/call", calls["get_mouse_x"], "pygame mouse.get_pos()[0]",
        calls["mouse.get_pos()[0]"], "< 1x",
        med(calls["get_mouse_x"]) < med(calls["mouse.get_pos()[0]"]))
    add("Input.update, no events", "ns/call", calls["update, no events"],
        "C SDL_PollEvent loop (floor)", calls["C SDL_PollEvent loop, no events"], "<= 1.5x",
        med(calls["update, no events"]) <= 1.5 * med(calls["C SDL_PollEvent loop, no events"]))
    add("Input.update, no events", "ns/call", calls["update, no events"],
        "pygame event.get(), empty", calls["event.get(), empty"], "-", None)
    for n, sides in drain.items():
        add(f"Input.update, {n} events", "events/s", sides["kadrix"], "C SDL_PollEvent loop",
            sides["c loop"], ">= 0.8x", med(sides["kadrix"]) >= 0.8 * med(sides["c loop"]))
        add(f"Input.update, {n} events", "events/s", sides["kadrix"], "pygame event.get()",
            sides["pygame-ce"], "-", None)
    ours, peer = win["kadrix"], win["pygame-ce"]
    idle = r["idle"]
    add("create_window to first frame", "ms", ours["first_frame_ms"], "pygame set_mode+fill+flip",
        peer["first_frame_ms"], "<= 1x", med(ours["first_frame_ms"]) <= med(peer["first_frame_ms"]))
    add("close request to return", "ms", ours["close_ms"], "pygame to quit() returning",
        peer["close_ms"], "<= 1x, <= 16 ms + teardown",
        med(ours["close_ms"]) <= med(peer["close_ms"])
        and med(ours["close_ms"]) <= 16 + med(ours["teardown_ms"]) + 1)
    add("  of which teardown", "ms", ours["teardown_ms"], "pygame quit()", peer["teardown_ms"],
        "-", None)
    add("CPU, window open 5 s", "% of a core", ours["cpu_percent"], "pygame event.get+tick(60)",
        peer["cpu_percent"], "<= 0.5 %", med(ours["cpu_percent"]) <= 0.5)
    add("CPU, window open 5 s", "% of a core", idle["kadrix"], "C poll+SDL_Delay(16) (floor)",
        idle["c loop"], "<= 1.25x", med(idle["kadrix"]) <= 1.25 * med(idle["c loop"]))
    add("worker thread's speed, window open", "share of alone", busy["kadrix"]["worker_share"],
        "pygame event.get+tick(60)", busy["pygame-ce"]["worker_share"], ">= 0.9",
        med(busy["kadrix"]["worker_share"]) >= 0.9)
    add("CPU, window open 5 s, thread waking every 10 ms", "% of a core",
        sleepy["kadrix"]["cpu_percent"], "pygame event.get+tick(60)",
        sleepy["pygame-ce"]["cpu_percent"], "<= 1x",
        med(sleepy["kadrix"]["cpu_percent"]) <= med(sleepy["pygame-ce"]["cpu_percent"]))
    add("peak RSS after import", "MiB", mib(rss["kadrix"]), "pygame-ce", mib(rss["pygame-ce"]),
        "<= 0.5x", med(rss["kadrix"]) <= 0.5 * med(rss["pygame-ce"]))
    added = {name: mib({k: (v - med(rss["bare"]) if k != "runs" else v)
                        for k, v in rss[name].items()}) for name in ("kadrix", "pygame-ce")}
    add("  RSS added by the import", "MiB", added["kadrix"], "pygame-ce", added["pygame-ce"],
        "-", None)
    add("peak RSS, window open", "MiB", mib(ours["rss_window_kib"]), "pygame-ce",
        mib(peer["rss_window_kib"]), "<= 0.5x",
        med(ours["rss_window_kib"]) <= 0.5 * med(peer["rss_window_kib"]))
    return out


def mib(s):
    return {k: (v / 1024 if k != "runs" else v) for k, v in s.items()}


def fmt(s):
    m = s["median"]
    digits = 0 if abs(m) >= 100 else (1 if abs(m) >= 10 else 2)
    return f"{m:,.{digits}f} [{s['min']:,.{digits}f}-{s['max']:,.{digits}f}]"


def table(table_rows) -> str:
    head = ["figure", "unit", "kadrix median [min-max]", "against", "peer median [min-max]",
            "ratio", "target", "met"]
    lines = [head]
    for row in table_rows:
        met = {True: "yes", False: "NO", None: ""}[row["met"]]
        ratio = f"{row['ratio']:.2f}x" if row["ratio"] is not None else "-"
        lines.append([row["figure"], row["unit"], fmt(row["ours"]), row["peer_name"],
                      fmt(row["peer"]), ratio, row["target"], met])
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    out += ["| " + " | ".join(line) + " |" for line in lines[1:]]
    return "\n".join(out)


def chart(table_rows, path: Path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shown = [r for r in table_rows if r["ratio"]]
    labels = [f"{r['figure']}\nvs {r['peer_name']}" for r in shown]
    ratios = [r["ratio"] for r in shown]
    colours = ["#2a9d8f" if r["met"] else ("#e76f51" if r["met"] is False else "#8d99ae")
               for r in shown]
    fig, ax = plt.subplots(figsize=(9, 0.55 * len(shown) + 1.2))
    ax.barh(range(len(shown)), ratios, color=colours)
    ax.set_yticks(range(len(shown)), labels, fontsize=7)
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_xlabel("kadrix / peer, medians (events/s: higher is better; all else: lower)\n"
                  "green: target met, red: missed, grey: no target")
    ax.set_title("kadrix against pygame-ce and the raw SDL floor")
    for i, ratio in enumerate(ratios):
        ax.text(ratio, i, f" {ratio:.2f}x", va="center", fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        helpers = build_helpers(Path(tmp))
        print("import...", flush=True)
        results["import"] = bench_import()
        print("calls...", flush=True)
        results["calls"] = bench_calls(helpers["drain"])
        print("Input.update...", flush=True)
        results["drain"] = bench_drain(helpers["drain"])
        print("memory after import...", flush=True)
        results["rss"] = bench_rss()
        print("windows on Xvfb...", flush=True)
        with xwin.xvfb() as display:
            results["window"] = bench_window(display, helpers["shim"])
            print("an idle window against the same wait in C...", flush=True)
            results["idle"] = bench_idle(display, helpers["idle loop"])
            print("windows beside a thread of the script's...", flush=True)
            for thread in ("busy", "sleepy"):
                results[f"window, {thread} thread"] = bench_window(display, helpers["shim"],
                                                                   thread)
    table_rows = rows(results)
    text = table(table_rows)
    print(text)
    out_dir = ROOT / "bench"
    (out_dir / "results.json").write_text(json.dumps(
        {"machine": machine(), "table": table_rows, "raw": results}, indent=1) + "\n")
    chart(table_rows, out_dir / "results.png")
    refresh_doc(text, machine())
    print(f"\nTabela: {out_dir / 'results.json'}, wykres: {out_dir / 'results.png'}")


def refresh_doc(text: str, facts: dict) -> None:
    """Puts the table of this run into docs/performance.md."""
    doc = ROOT / "docs" / "performance.md"
    page = doc.read_text()
    start, end = "<!-- results -->\n", "<!-- /results -->"
    head, rest = page.split(start, 1)
    tail = rest.split(end, 1)[1]
    about = (f"Run on {facts['date']}: Python {facts['python']}, {facts['cores']} cores "
             f"({facts['cpu']}), pygame-ce {facts['pygame-ce']}.\n\n")
    doc.write_text(head + start + about + text + "\n" + end + tail)


def machine():
    import platform

    import pygame

    return {"python": platform.python_version(), "cpu": platform.processor() or platform.machine(),
            "cores": os.cpu_count(), "pygame-ce": pygame.version.ver,
            "date": time.strftime("%Y-%m-%d")}


if __name__ == "__main__":
    main()
