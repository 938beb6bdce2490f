"""What the client tests share: their arguments and environment, the QMG
files they open, the pixels those files must give (decoded here, not by the
library), a virtual display and its screenshots, and peak memory."""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
# The PNG tests' random pictures (test_pillow.py).
sys.path.insert(0, os.path.join(HERE, "..", "qmgtool"))
sys.path.insert(0, HERE)

import clients  # noqa: E402
from qmg_testing import box_filter, qmg_header as header, qmg_pixels, qmg_parts  # noqa: E402,F401

ARGS = None


def parse_args(extra=()):
    """--work DIR (where clients.py put the packages) and the
    options of `extra` ((name, help) pairs); the rest goes to unittest.
    The test re-runs itself in the clients' environment (an unpacked root
    when installing was not possible), so that in-process clients such as
    Pillow and GdkPixbuf find the plugins exactly as a program would."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    for name, text in extra:
        parser.add_argument(name, help=text)
    ARGS, rest = parser.parse_known_args()
    env = clients.client_env(ARGS.work)
    if os.environ.get("QMG_CLIENT_ENV") != "1":
        env["QMG_CLIENT_ENV"] = "1"
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    ARGS.env = env
    return rest


def main(extra=()):
    rest = parse_args(extra)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


class ClientCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qmg-client-", dir=ARGS.work)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_client(self, command, timeout=120, **options):
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=options.pop("env", ARGS.env), timeout=timeout, **options)


# ----- QMG files, built byte by byte -----

def random_palette(seed):
    rand = random.Random(seed)
    palette = bytearray(rand.randrange(256) for _ in range(1024))
    for entry in range(256):
        palette[4 * entry + 3] = 0
    return bytes(palette)


def qmg_from_runs(depth, width, height, runs, palette=None):
    """runs: (value, count) with value an index at 8 bits or (r, g, b)."""
    data = bytearray(header(depth, width, height))
    if depth == 8:
        data += palette if palette is not None else random_palette(depth + width)
    for value, count in runs:
        if depth == 8:
            data += bytes([value, count])
        else:
            red, green, blue = value
            data += bytes([blue, green, red, count])
    return bytes(data)


def random_runs(depth, pixels, seed, longest=40):
    rand = random.Random(seed)
    runs = []
    while pixels > 0:
        count = min(pixels, rand.randrange(1, longest + 1))
        value = rand.randrange(256) if depth == 8 else tuple(rand.randrange(256)
                                                               for _ in range(3))
        runs.append((value, count))
        pixels -= count
    return runs


def whole_qmg(depth, width, height, seed):
    """Every pixel covered by runs of 1 to 40 pixels, across row ends."""
    return qmg_from_runs(depth, width, height, random_runs(depth, width * height, seed))


def decodable_faults(depth, width, height, seed):
    """Files that break the format's rules but decode, each named after
    what is wrong with it: the pixels that qmg_pixels gives are the truth."""
    whole = whole_qmg(depth, width, height, seed)
    record = 2 if depth == 8 else 4
    start = 1036 if depth == 8 else 12
    half = start + (len(whole) - start) // 2 // record * record
    extra = qmg_from_runs(depth, 4, 4, random_runs(depth, 64, seed + 1))[start:]
    return {
        "runs_stop_halfway": whole[:half],
        "tail_cut_record": whole[:half] + whole[half:half + record - 1],
        "runs_beyond_the_picture": whole + extra,
        "zero_counts": whole[:start] + bytes(record - 1) + b"\0" + whole[start:],
        "header_only": whole[:start],
    }


def client_cases(seed, width=60, height=44):
    """The files each client must decode: whole pictures at both depths and
    every fault of decodable_faults, some named in capitals (a suffix in
    any case is QMG)."""
    files = {}
    for depth in (8, 24):
        files["whole_%d.qmg" % depth] = whole_qmg(depth, width, height, seed + depth)
        for name, data in decodable_faults(depth, width, height, seed + depth).items():
            files["%s_%d.QMG" % (name, depth)] = data
    return files


# The files that every client must refuse, with the library's reason.
REFUSED = {
    "depth_9": header(9, 64, 64) + bytes(64),
    "palette_short": header(8, 64, 64) + bytes(500),
    "width_zero": header(24, 0, 64) + bytes(64),
    "header_short": header(24, 64, 64)[:7],
}


# The largest squares that the format allows at each depth (a row size times
# height just below 2^31 bytes): 2 GiB decoded.
HUGE_SIDES = {8: 46340, 24: 26752}


def huge_header_only(depth):
    """A file of a few bytes (its header, and the palette at 8 bits) that
    claims the largest picture of its depth."""
    side = HUGE_SIDES[depth]
    data = header(depth, side, side)
    if depth == 8:
        data += bytes(1024)
    return data


def quadrants(depth, width, height, colours):
    """A picture of four flat quarters, top left, top right, bottom left,
    bottom right: easy to find again in a screenshot."""
    runs = []
    palette = None
    if depth == 8:
        palette = bytearray(1024)
        for entry, (red, green, blue) in enumerate(colours):
            palette[4 * entry:4 * entry + 3] = bytes([blue, green, red])
        palette = bytes(palette)
    half = width // 2
    for y in range(height):
        top = y < height // 2
        for side in (0, 1):
            which = (0 if top else 2) + side
            value = which if depth == 8 else colours[which]
            left = half
            while left > 0:
                count = min(left, 255)
                runs.append((value, count))
                left -= count
    return qmg_from_runs(depth, width, height, runs, palette)


# ----- images read back -----

def rgb_rows(data, width, height):
    """Raw rows of red, green, blue bytes as a list of pixel tuples."""
    return [tuple(data[3 * i:3 * i + 3]) for i in range(width * height)]


def peak_kib(command, env, cwd=None, timeout=300):
    """Runs command under GNU time; (result, peak resident KiB)."""
    out = tempfile.NamedTemporaryFile(delete=False, dir=ARGS.work)
    out.close()
    try:
        result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + command,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                cwd=cwd, timeout=timeout)
        with open(out.name) as f:
            lines = f.read().split()
        return result, int(lines[-1]) if lines else 0
    finally:
        os.remove(out.name)


# ----- a virtual display -----

class Display:
    """Xvfb on a display number of its own choosing, started and stopped by
    process id. Programs started through `start` run in a process group of
    their own (with a private D-Bus session), stopped by that group."""

    def __init__(self, width=1024, height=768):
        read_end, write_end = os.pipe()
        # -noreset: the server stays as it is while no client is connected
        # (one viewer stopped, the next not yet there) instead of resetting.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (width, height), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.xvfb.kill()
            self.xvfb.wait()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.programs = []

    def env(self, base, home):
        env = dict(base)
        env.update(DISPLAY=self.name, HOME=home, XDG_RUNTIME_DIR=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   GSETTINGS_BACKEND="memory", QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        os.chmod(home, 0o700)
        return env

    def start(self, command, env, log):
        program = subprocess.Popen(["dbus-run-session", "--"] + command, env=env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        self.programs.append(program)
        return program

    def stop_program(self, program):
        if program.poll() is None:
            try:
                os.killpg(program.pid, 15)
                program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(program.pid, 9)
                program.wait()
            except ProcessLookupError:
                program.wait()
        else:
            # The session bus may outlive a program that ended by itself.
            try:
                os.killpg(program.pid, 15)
            except ProcessLookupError:
                pass

    def screenshot(self, path):
        result = subprocess.run(["import", "-display", self.name, "-window", "root", path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 0:
            raise RuntimeError("no screenshot of %s (Xvfb %s): %s" % (
                self.name, "running" if self.xvfb.poll() is None else "ended",
                result.stderr.decode().strip()))
        return path

    def windows(self, window_class):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", window_class],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, DISPLAY=self.name), timeout=30)
        return result.stdout.decode().split()

    def wait_for(self, test, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = test()
            if value:
                return value
            time.sleep(0.5)
        return None

    def close(self):
        for program in self.programs:
            self.stop_program(program)
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()
