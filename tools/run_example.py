"""Runs an example script. With a display it simply runs it; without one it
starts Xvfb, waits for the example's window, saves a screenshot as a PNG,
closes the window as a window manager would and says where the PNG is."""

import os
import subprocess
import sys
import time
from pathlib import Path

import xwin


def first_frame(display: str, child: subprocess.Popen, timeout: float = 30.0):
    """The window of `child` and its picture once something has been drawn
    into it: a new X window starts out black, and the first frame follows
    shortly after. SDL may replace the window meanwhile (a GL renderer needs
    one of its own), so the window is followed, not taken once. The wait is
    long for a slow machine: under qemu's emulation, a replaced window's
    first frame has come more than 10 s after the window."""
    alive = lambda: child.poll() is None  # noqa: E731
    drawn = lambda window: window.image().getbbox() is not None  # noqa: E731
    for _ in range(3):
        window = xwin.follow_window(display, child.pid, drawn, timeout, alive)
        time.sleep(0.2)  # let the rest of the frame land
        try:
            return window, window.image()
        except xwin.VANISHED:
            window.conn.close()
    raise TimeoutError(f"the window of process {child.pid} kept vanishing")


def run_headless(script: Path, png: Path) -> int:
    with xwin.xvfb() as display:
        child = subprocess.Popen([sys.executable, str(script)], env={**os.environ, "DISPLAY": display})
        try:
            window, image = first_frame(display, child)
        except TimeoutError:
            child.kill()
            return child.wait() or 1
        png.parent.mkdir(parents=True, exist_ok=True)
        # Written beside it and renamed into place: whoever opens the file
        # meanwhile (another run of the same example) sees a whole image.
        part = png.with_name(f".{png.name}.{os.getpid()}")
        image.save(part, format="PNG")
        os.replace(part, png)
        window.request_close()
        code = child.wait(timeout=20)
        window.conn.close()
    print(f"Brak ekranu: okno otwarto na wirtualnym ekranie Xvfb, zrzut zapisano w {png}")
    return code


def main() -> int:
    script = Path(sys.argv[1])
    if os.environ.get("DISPLAY"):
        return subprocess.call([sys.executable, str(script)])
    root = Path(__file__).resolve().parent.parent
    return run_headless(script, root / "out" / f"{script.stem}.png")


if __name__ == "__main__":
    sys.exit(main())
