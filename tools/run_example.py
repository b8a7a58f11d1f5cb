"""Runs an example script. With a display it simply runs it; without one it
starts Xvfb, waits for the example's window, saves a screenshot as a PNG,
closes the window as a window manager would and says where the PNG is."""

import os
import subprocess
import sys
import time
from pathlib import Path

import xwin


def run_headless(script: Path, png: Path) -> int:
    with xwin.xvfb() as display:
        child = subprocess.Popen([sys.executable, str(script)], env={**os.environ, "DISPLAY": display})
        try:
            window = xwin.find_window(display, child.pid, alive=lambda: child.poll() is None)
        except TimeoutError:
            child.kill()
            return child.wait() or 1
        time.sleep(0.5)  # the single frame is presented right after the window maps
        png.parent.mkdir(parents=True, exist_ok=True)
        window.image().save(png)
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
