#!/usr/bin/python3
"""Thumbnails of QMG pictures as a Linux desktop makes them, with the .deb
installed: XFCE's thumbnail service (tumbler) asked over D-Bus, and GNOME's
thumbnail factory (GnomeDesktop through PyGObject).

    unshare -m --propagation private desktop_thumbnails.py --deb X.deb \\
        --pictures DIR --work DIR

Run in a mount namespace of its own, as root: /usr, /var and /etc are
overlaid with folders in WORK, the package is installed there with dpkg (its
triggers update the MIME database), and all of it vanishes with the
namespace; nothing of the machine changes. A session bus of its own is
started here, and the bus and the thumbnail service that it started are
stopped by their process ids before the end.

Writes WORK/results.json: for each service and each picture of DIR, the
path of its thumbnail (copied into WORK/thumbnails) or the error that the
service gave. Exit status 3: the namespace could not be set up (no root, no
overlay file system).
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import system_overlay  # noqa: E402

TUMBLER = "org.freedesktop.thumbnails.Thumbnailer1"
TUMBLER_PATH = "/org/freedesktop/thumbnails/Thumbnailer1"
FLAVOURS = {"normal": 128, "large": 256}


def start_bus(env):
    """A session bus of our own: its address and its process id."""
    result = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile",
                             "--print-address=1", "--print-pid=1"], env=env,
                            stdout=subprocess.PIPE, check=True, timeout=30)
    address, pid = result.stdout.decode().split()[:2]
    return address, int(pid)


def stop(pid):
    """Ends the process `pid` (SIGTERM, then SIGKILL after 10 s) and waits
    until it is gone."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)


def ask_tumbler(uris, flavour, out, seconds=120):
    """Queues `uris` with tumbler and waits for its Finished signal, at
    most `seconds`. Returns {uri: thumbnail path or error text} and the
    process id of the service, which D-Bus started."""
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    # The bus is stopped before this program ends, which would otherwise
    # end it.
    bus.set_exit_on_close(False)
    proxy = Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.NONE, None, TUMBLER, TUMBLER_PATH,
                                   TUMBLER, None)
    supported = proxy.call_sync("GetSupported", None, Gio.DBusCallFlags.NONE, 30000,
                                None).unpack()
    outcome = {uri: "image/x-qmg is not among tumbler's types" for uri in uris}
    pid = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", GLib.Variant("(s)", (TUMBLER,)), None,
                        Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    if "image/x-qmg" not in supported[1]:
        return outcome, pid
    loop = GLib.MainLoop()
    handle = []
    errors = {}

    def on_signal(_proxy, _sender, name, parameters):
        values = parameters.unpack()
        if name == "Error":
            for uri in values[1]:
                errors[uri] = "tumbler: %s (code %d)" % (values[3], values[2])
        if name == "Finished" and handle and values[0] == handle[0]:
            loop.quit()

    proxy.connect("g-signal", on_signal)
    handle.append(proxy.call_sync(
        "Queue", GLib.Variant("(asasssu)", (uris, ["image/x-qmg"] * len(uris), flavour,
                                            "default", 0)),
        Gio.DBusCallFlags.NONE, 30000, None).unpack()[0])
    timer = GLib.timeout_add_seconds(seconds, loop.quit)
    loop.run()
    GLib.source_remove(timer)
    cache = os.path.join(os.environ["XDG_CACHE_HOME"], "thumbnails", flavour)
    for uri in uris:
        made = os.path.join(cache, hashlib.md5(uri.encode()).hexdigest() + ".png")
        if uri in errors:
            outcome[uri] = errors[uri]
        elif os.path.exists(made):
            outcome[uri] = copy_out(made, out, "tumbler", flavour, uri)
        else:
            outcome[uri] = "tumbler made no thumbnail within %d s" % seconds
    return outcome, pid


def ask_gnome(uris, flavour, out):
    """GNOME's factory as Files uses it: generate, then save into the
    cache. Returns {uri: thumbnail path or error text}."""
    import gi
    gi.require_version("GnomeDesktop", "4.0")
    from gi.repository import GnomeDesktop, GLib

    size = {"normal": GnomeDesktop.DesktopThumbnailSize.NORMAL,
            "large": GnomeDesktop.DesktopThumbnailSize.LARGE}[flavour]
    factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
    outcome = {}
    for uri in uris:
        if not factory.can_thumbnail(uri, "image/x-qmg", int(time.time())):
            outcome[uri] = "GNOME's factory has no thumbnailer for image/x-qmg"
            continue
        try:
            pixbuf = factory.generate_thumbnail(uri, "image/x-qmg", None)
            factory.save_thumbnail(pixbuf, uri, int(os.stat(uri[len("file://"):]).st_mtime),
                                   None)
        except GLib.Error as error:
            outcome[uri] = "GNOME: " + error.message
            continue
        made = GnomeDesktop.desktop_thumbnail_path_for_uri(uri, size)
        outcome[uri] = (copy_out(made, out, "gnome", flavour, uri) if os.path.exists(made)
                        else "GNOME's factory saved nothing")
    return outcome


def copy_out(path, out, service, flavour, uri):
    target = os.path.join(out, "%s-%s-%s.png" % (service, flavour, os.path.basename(uri)))
    shutil.copy(path, target)
    return target


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True, action="append",
                        help="a package to install; given once for each")
    parser.add_argument("--pictures", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    try:
        system_overlay.overlay_system(os.path.join(work, "overlay"))
    except system_overlay.OverlayError:
        sys.exit(3)
    try:
        system_overlay.install(args.deb, timeout=300)
    except RuntimeError as error:
        sys.exit(str(error))

    home = os.path.join(work, "home")
    out = os.path.join(work, "thumbnails")
    for folder in (home, out):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "LANG": "C.UTF-8"}
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    address, bus_pid = start_bus(env)
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    os.environ.clear()
    os.environ.update(env)
    uris = ["file://" + os.path.join(os.path.abspath(args.pictures), name)
            for name in sorted(os.listdir(args.pictures))]
    results = {"installed": os.path.exists("/usr/share/thumbnailers/qmg.thumbnailer")}
    service_pid = None
    try:
        for flavour in FLAVOURS:
            made, service_pid = ask_tumbler(uris, flavour, out)
            results["tumbler-" + flavour] = made
            results["gnome-" + flavour] = ask_gnome(uris, flavour, out)
    finally:
        if service_pid:
            stop(service_pid)
        stop(bus_pid)
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
