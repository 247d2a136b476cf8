"""The pin board on the simulated DLL under Wine, in a real window on a
screen of its own (Xvfb): the sampling rate achieved at 50 Hz, the latency
from `tarvik sim drive` to the changed pixel, and the board's CPU use and
frame times over 10 s with the pins still and with them changed at every
sample, at a 10-second and a 600-second span (the cost must not grow with
the span).
Usage: board.py WINE_RUN BIN_DIR LAYOUT_POINTS
"""
import ctypes
import ctypes.util
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

wine_run, bin_dir, points_tool = sys.argv[1:4]
INTERVAL_MS = 20
SCREEN = (2400, 900)  # the window (1000 x 700 at 0, 0) left of the pointer
LOW, HIGH = 0x2F6FB7, 0xE03C31


def tool(*args):
    return subprocess.run([wine_run, "tarvik.exe"] + list(args), cwd=bin_dir, capture_output=True,
                          text=True).stdout


def cpu_seconds(pid):
    """The process's time on a CPU, to the nanosecond: the sum of its
    threads' (the scheduler's own count; /proc/PID/stat counts in clock
    ticks, 10 ms each, a tenth of the goal over a 10 s session)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            total += int(open("/proc/%d/task/%s/schedstat" % (pid, task)).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread gone meanwhile
    return total / 1e9


class Screen:
    """One pixel at a time, straight from the X server (libX11)."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        self.root = self.x.XDefaultRootWindow(self.display)

    def pixel(self, px, py):
        image = self.x.XGetImage(self.display, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        value = self.x.XGetPixel(image, 0, 0) & 0xFFFFFF
        self.x.XDestroyImage(image)
        return value


def start_board(env, stats, span_s):
    board = subprocess.Popen([wine_run, "tarvik-board.exe", "--sim", "--interval", str(INTERVAL_MS),
                              "--span", str(span_s), "--stats", "Z:" + stats], cwd=bin_dir, env=env)
    window = ""
    for _ in range(600):
        window = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(board.pid),
                                 "--name", "^tarvik-board"], env=env, capture_output=True, text=True).stdout.split()
        if window:
            break
        time.sleep(0.1)
    if not window:
        sys.exit("board.py: no window")
    return board, window[0]


def close_board(env, board, window, stats):
    subprocess.run(["xdotool", "key", "--window", window, "alt+F4"], env=env)
    board.wait(timeout=30)
    return json.load(open(stats))


def session(env, work, span_s, busy, cursor=False):
    """CPU share over 10 s with the strip full, and the frames' figures: the
    pins still (only time passes), or changed at every sample from another
    process (a code every 20 ms, 10 ms on and 10 ms off).  The pointer rests
    at the middle of the screen, right of the window; with `cursor`, the
    window is moved under it, so that the strip shows the cursor's readout."""
    stats = os.path.join(work, "stats-%d-%d-%d.json" % (span_s, busy, cursor))
    tool("sim", "reset")
    board, window = start_board(env, stats, span_s)
    if cursor:
        subprocess.run(["xdotool", "windowmove", window, str(SCREEN[0] // 2 - 500), "0"], env=env)
    time.sleep(2)
    driver = None
    if busy:
        driver = subprocess.Popen([wine_run, "tarvik.exe", "sim", "trigger", "0x55", "--width", "10000",
                                   "--gap", "10000", "--count", "700"], cwd=bin_dir, stdout=subprocess.DEVNULL)
        time.sleep(1)
    cpu_start, wall_start = cpu_seconds(board.pid), time.monotonic()
    time.sleep(10)
    share = (cpu_seconds(board.pid) - cpu_start) / (time.monotonic() - wall_start)
    if driver:
        driver.wait(timeout=60)
    figures = close_board(env, board, window, stats)
    return share, figures


def history_session(env, work):
    """A paused history of some 262,144 samples (the trace's changes, each a
    sample), zoomed out to the whole of it and in again, a frame each step:
    the paused frames' figures and the history's size."""
    stats = os.path.join(work, "stats-history.json")
    tool("sim", "reset")
    board, window = start_board(env, stats, 10)
    time.sleep(2)
    subprocess.run([wine_run, "tarvik.exe", "sim", "trigger", "0x55", "--width", "1", "--gap", "1", "--count", "131072"],
                   cwd=bin_dir, stdout=subprocess.DEVNULL)
    time.sleep(2)
    # The keys go to the window with the focus: a click on its status bar
    # gives it the focus, and changes nothing.
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=env, capture_output=True, text=True).stdout
    wx, wy = [int(v) for v in geometry.split("Position: ")[1].split()[0].split(",")]
    status = [line.split()[1:] for line in subprocess.run([points_tool, "1000", "700"], capture_output=True,
                                                           text=True).stdout.splitlines() if line.startswith("status ")][0]
    subprocess.run(["xdotool", "mousemove", "--sync", str(wx + int(status[0])), str(wy + int(status[1])), "click", "1"],
                   env=env)
    subprocess.run(["xdotool", "key", "p"], env=env)
    for key in ["minus"] * 12 + ["plus"] * 12:
        subprocess.run(["xdotool", "key", key], env=env)
        time.sleep(0.3)
    return close_board(env, board, window, stats)["view"]


BACKGROUND = 0xF4F4F0  # the board's, and the empty window's
# Wine's process start varies by tens of ms on a shared machine: enough
# rounds that their median ratio moves by a few hundredths between runs.
FRAME_ROUNDS = 21


def first_frame_ms(env, screen, command, at_frame=None):
    """From the start of `command` to its window's first frame on the screen:
    the background colour at a point of the client area (both windows open
    at the same place, of the same size); then `at_frame`, if given, is
    called with the process id, the window is closed, and gone before the
    next."""
    point = (9, 28)  # inside the client area of a window at 0, 0
    start = time.monotonic()
    program = subprocess.Popen([wine_run] + command, cwd=bin_dir, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while screen.pixel(*point) != BACKGROUND:
        if time.monotonic() - start > 30:
            sys.exit("board.py: %s showed no window" % command[0])
        time.sleep(0.001)
    took = (time.monotonic() - start) * 1000
    if at_frame is not None:
        at_frame(program.pid)
    windows = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(program.pid)], env=env,
                             capture_output=True, text=True).stdout.split()
    for window in windows:
        subprocess.run(["xdotool", "key", "--window", window, "alt+F4"], env=env)
    try:
        program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    while screen.pixel(*point) == BACKGROUND:
        time.sleep(0.01)
    return took


CAPTURE_MB = 100


def write_capture(path):
    """A logic analyser's capture of a trigger cable, CAPTURE_MB megabytes of
    it: D0-D7 on a 1 us timescale, a code of 1 ms every 3 ms (the same file
    every run)."""
    import random
    rng = random.Random(7)
    with open(path, "w") as out:
        out.write("$timescale 1 us $end\n$scope module capture $end\n")
        out.write("".join("$var wire 1 %s D%d $end\n" % (chr(33 + i), i) for i in range(8)))
        out.write("$upscope $end\n$enddefinitions $end\n#0\n" + "".join("0%s\n" % chr(33 + i) for i in range(8)))
        t, size, pieces = 0, 0, []
        while size < CAPTURE_MB * 1000000:
            value = rng.randint(1, 255)
            t += 2000
            piece = "#%d\n%s" % (t, "".join("%d%s\n" % ((value >> i) & 1, chr(33 + i)) for i in range(8)))
            t += 1000
            piece += "#%d\n%s" % (t, "".join("0%s\n" % chr(33 + i) for i in range(8)))
            pieces.append(piece)
            size += len(piece)
            if len(pieces) >= 5000:
                out.write("".join(pieces))
                pieces = []
        out.write("".join(pieces))


def peak_memory_kb(pid):
    """The process's peak resident memory so far (Linux's count: Wine runs a
    Windows program as one Linux process)."""
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


with tempfile.TemporaryDirectory() as work:
    display_file = os.path.join(work, "display")
    # Xvfb picks a free display and writes its number to the descriptor given.
    fd = os.open(display_file, os.O_WRONLY | os.O_CREAT, 0o600)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            pass_fds=(fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(fd)
    try:
        for _ in range(100):
            if open(display_file).read().strip():
                break
            time.sleep(0.1)
        display = ":" + open(display_file).read().split()[0]
        env = dict(os.environ, DISPLAY=display)
        # The first frame against an empty window's: paired rounds, their
        # order alternating, after one of each to warm the page cache.
        frame_screen = Screen(display)
        board_command = ["tarvik-board.exe", "--sim"]
        empty_command = ["tarvik_empty_window.exe"]
        first_frame_ms(env, frame_screen, empty_command)
        first_frame_ms(env, frame_screen, board_command)
        frame_ratios, frame_board, frame_empty = [], [], []
        for round_ in range(FRAME_ROUNDS):
            if round_ % 2 == 0:
                e, b = first_frame_ms(env, frame_screen, empty_command), first_frame_ms(env, frame_screen, board_command)
            else:
                b, e = first_frame_ms(env, frame_screen, board_command), first_frame_ms(env, frame_screen, empty_command)
            frame_ratios.append(b / e)
            frame_board.append(b)
            frame_empty.append(e)
        # A large capture opened: its first frame (the whole of it in view),
        # its peak memory then, and its frames' times.
        capture = os.path.join(work, "capture.vcd")
        write_capture(capture)
        capture_stats = os.path.join(work, "stats-capture.json")
        peak = {}
        capture_frame_ms = first_frame_ms(env, frame_screen, ["tarvik-board.exe", "--open", "Z:" + capture, "--stats",
                                                              "Z:" + capture_stats],
                                          lambda pid: peak.update(kb=peak_memory_kb(pid)))
        capture_figures = json.load(open(capture_stats))
        os.remove(capture)
        sessions = {(span, busy, False): session(env, work, span, busy) for span in (10, 600) for busy in (False, True)}
        sessions[(10, False, True)] = session(env, work, 10, False, cursor=True)
        history = history_session(env, work)
        # Latency: from the drive's own record in the trace to the changed
        # pixel, on the trace's own clock: Wine's performance counter follows
        # CLOCK_MONOTONIC_RAW (CLOCK_MONOTONIC is slewed, and drifts from it).
        # A record that is not between the times taken around the drive means
        # the clocks do not match: the row fails, it never falls back.
        tool("sim", "reset")
        stats = os.path.join(work, "stats.json")
        board, window = start_board(env, stats, 10)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=env, capture_output=True,
                                  text=True).stdout
        wx, wy = [int(v) for v in geometry.split("Position: ")[1].split()[0].split(",")]
        points = {}
        for line in subprocess.run([points_tool, "1000", "700"], capture_output=True, text=True).stdout.splitlines():
            words = line.split()
            if words[0] == "pin":
                points["pin%s" % words[1]] = (wx + int(words[2]), wy + int(words[3]))
        screen = Screen(display)
        busy_pin = points["pin11"]
        time.sleep(1)
        latencies = []
        for round_ in range(10):
            want = LOW if round_ % 2 == 0 else HIGH
            tool("sim", "trace", "--clear")
            before = time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)
            tool("sim", "drive", "Busy", "low" if want == LOW else "high")
            after = time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)
            while screen.pixel(*busy_pin) != want:
                if time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) - after > 5e9:
                    sys.exit("board.py: Busy's pixel did not change")
                time.sleep(0.0005)
            changed = time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)
            records = json.loads(tool("sim", "trace", "--json"))["records"]
            drives = [r["time_ns"] for r in records if r["op"] == "pins"]
            # (the counter counts in 100 ns ticks: a record may round below `before`)
            if not drives or not before - 100 <= drives[0] <= after:
                sys.exit("board.py: the trace's clock does not match CLOCK_MONOTONIC_RAW: the drive's record "
                         "is at %s ns, the drive was made between %d and %d ns" % (drives[:1], before, after))
            latencies.append((changed - drives[0]) / 1e6)
            time.sleep(0.2)
        figures = close_board(env, board, window, stats)
    finally:
        xvfb.terminate()
        tool("sim", "reset")

requested = 1000 / INTERVAL_MS
rate = figures["rate_hz"]
latency = statistics.median(latencies)
latency_goal = 2 * INTERVAL_MS + 1000 / 60
rows = [
    ("sampling rate %.2f Hz at %.0f Hz requested (%.1f %% off)" % (rate, requested, 100 * abs(rate - requested) / requested),
     "within 5 %", abs(rate - requested) <= 0.05 * requested),
    ("latency from sim drive to the pixel: median %.1f ms, max %.1f ms" % (latency, max(latencies)),
     "<= %.0f ms" % latency_goal, latency <= latency_goal),
]
for (span, busy, cursor), (share, f) in sorted(sessions.items()):
    paint = f["paint_ms"]
    what = ("every sample differing" if busy else "pins still") + (", cursor on the strip" if cursor else "")
    cpu_goal, frame_goal = (0.05, 3.0) if busy else (0.01, 0.5)
    rows.append(("%s, %d s span: board CPU %.2f %% of one core (sampling %.0f ms, window %.0f ms)" % (
        what, span, 100 * share, f["cpu_ms"]["sampling"], f["cpu_ms"]["window"]),
        "<= %.0f %%" % (100 * cpu_goal), share <= cpu_goal))
    rows.append(("%s, %d s span: a frame median %.2f ms, max %.2f ms, %d frames" % (
        what, span, paint["median"], paint["max"], paint["count"]), "<= %.1f ms" % frame_goal,
        paint["median"] <= frame_goal))
frame_ratio = statistics.median(frame_ratios)
rows.append(("first frame: board %.0f ms, an empty window %.0f ms (medians of %d paired rounds): %.2f times" % (
    statistics.median(frame_board), statistics.median(frame_empty), FRAME_ROUNDS, frame_ratio), "<= 1.1x",
    frame_ratio <= 1.1))
paused = history["paused_paint_ms"]
rows.append(("a paused history of %d samples, zoomed out to the whole of it and in: a frame median %.2f ms, "
             "max %.2f ms, %d frames" % (history["history_samples"], paused["median"], paused["max"], paused["count"]),
             "<= 16 ms", paused["count"] > 0 and paused["max"] <= 16 and history["history_samples"] >= 250000))
capture_paint = capture_figures["view"]["paused_paint_ms"]
rows.append(("a %d MB capture (%d samples) opened with --open: first frame, the whole of it in view, %.0f ms" % (
    CAPTURE_MB, capture_figures["view"]["history_samples"], capture_frame_ms), "<= 10 s", capture_frame_ms <= 10000))
rows.append(("the same: peak memory %.0f MB" % (peak.get("kb", 0) / 1024), "<= %d MB" % (4 * CAPTURE_MB),
             0 < peak.get("kb", 0) <= 4 * CAPTURE_MB * 1024))
rows.append(("the same: a frame of the whole capture, median %.2f ms, max %.2f ms, %d frames" % (
    capture_paint["median"], capture_paint["max"], capture_paint["count"]), "<= 16 ms",
    capture_paint["count"] > 0 and capture_paint["max"] <= 16))
print("the pin board on the simulated DLL under Wine, sampling at %.0f Hz" % requested)
for text, goal, met in rows:
    print("%-96s goal %-9s %s" % (text, goal, "met" if met else "over"))
