#!/usr/bin/python3
"""The plugins as a user gets them, for the client tests.

    clients.py install --source ROOT --work DIR      packages built
    clients.py run-suite --work DIR SCRIPT [ARG...]  a suite run with them
    clients.py remove --work DIR                     what the runs left, removed

`install` builds the Linux packages with scripts/package.sh into
DIR/packages. As root, `run-suite` re-runs itself in a mount namespace of
its own (unshare -m) with /usr, /var and /etc overlaid by layers in
DIR/overlays/SCRIPT (system_overlay), installs the packages there with
dpkg, so that each client finds its plugin where it looks (Debian's
triggers rebuild GdkPixbuf's loaders.cache and the MIME database), and runs
the suite in that namespace: nothing of the machine changes, however the
run ends, and suites and runs side by side do not see each other's
packages. Without root, `install` unpacks the packages into DIR/root
instead and writes the environment through which each client finds them
there. The tests read that environment from DIR/clients.json
(`client_env`); `remove` deletes the overlays' layers.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import system_overlay  # noqa: E402

TRIPLET = "x86_64-linux-gnu"
PIXBUF_QUERY = "/usr/lib/%s/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders" % TRIPLET
# Installed in this order: each one's dependencies come first.
PACKAGE_ORDER = ["libqmg1", "qmg-common", "qmgtool", "qt5-image-formats-plugin-qmg",
                 "qt6-image-formats-plugin-qmg", "qmg-pixbuf-loader", "python3-pillow-qmg"]


def run(command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=1800, **options)


def package_files(out):
    found = {}
    for path in glob.glob(os.path.join(out, "*.deb")):
        found[os.path.basename(path).split("_")[0]] = path
    missing = [name for name in PACKAGE_ORDER if name not in found]
    if missing:
        raise SystemExit("clients: packages not built: %s" % ", ".join(missing))
    return [found[name] for name in PACKAGE_ORDER]


def unpacked_env(debs, work):
    """Each client's own variables, pointing into an unpacked root."""
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    for deb in debs:
        run(["dpkg-deb", "-x", deb, root])
    usr = os.path.join(root, "usr")
    libdir = os.path.join(usr, "lib", TRIPLET)
    mime = os.path.join(usr, "share", "mime")
    run(["update-mime-database", mime])
    loaders = sorted(glob.glob("/usr/lib/%s/gdk-pixbuf-2.0/2.10.0/loaders/*.so" % TRIPLET))
    loaders += glob.glob(os.path.join(libdir, "gdk-pixbuf-2.0", "2.10.0", "loaders", "*.so"))
    cache = os.path.join(work, "loaders.cache")
    with open(cache, "wb") as f:
        f.write(run([PIXBUF_QUERY] + loaders,
                    env=dict(os.environ, LD_LIBRARY_PATH=libdir)).stdout)
    return {
        "PATH": os.path.join(usr, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
        "LD_LIBRARY_PATH": libdir,
        "QT_PLUGIN_PATH": os.path.join(libdir, "qt5", "plugins") + ":" +
                          os.path.join(libdir, "qt6", "plugins"),
        "GDK_PIXBUF_MODULE_FILE": cache,
        "XDG_DATA_DIRS": os.path.join(usr, "share") + ":/usr/local/share:/usr/share",
        "PYTHONPATH": os.path.join(usr, "lib", "python3", "dist-packages"),
    }


def install(args):
    out = os.path.join(args.work, "packages")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(args.work, exist_ok=True)
    subprocess.run([os.path.join(args.source, "scripts", "package.sh"), "--linux", out],
                   check=True, stdout=sys.stderr)
    debs = package_files(out)
    state = {"packages": debs}
    if os.geteuid() == 0:
        state["mode"] = "overlay"
        state["env"] = {}
    else:
        state["mode"] = "unpacked"
        state["env"] = unpacked_env(debs, args.work)
    with open(os.path.join(args.work, "clients.json"), "w") as f:
        json.dump(state, f, indent=1)


def load_state(work):
    with open(os.path.join(work, "clients.json")) as f:
        return json.load(f)


def overlay_layers(work, script):
    name = os.path.splitext(os.path.basename(script))[0]
    return os.path.join(os.path.abspath(work), "overlays", name)


def run_suite(args):
    """Runs SCRIPT --work DIR ARG... (this process becomes the suite)."""
    suite = [sys.executable, os.path.abspath(args.script), "--work", args.work] + args.rest
    if load_state(args.work)["mode"] != "overlay":
        os.execv(sys.executable, suite)
    if not system_overlay.entered_privately():
        # The namespace lives as long as the suite and what it starts.
        system_overlay.exec_privately([sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    layers = overlay_layers(args.work, args.script)
    try:
        system_overlay.overlay_system(layers)
        system_overlay.install(load_state(args.work)["packages"])
    except (system_overlay.OverlayError, RuntimeError) as error:
        raise SystemExit("clients: %s" % error)
    os.execve(sys.executable, suite, dict(os.environ, QMG_CLIENT_LAYERS=layers))


def remove(args):
    system_overlay.remove_layers(os.path.join(args.work, "overlays"))
    path = os.path.join(args.work, "clients.json")
    if os.path.exists(path):
        os.remove(path)


def client_env(work):
    """The environment in which the tests start the clients."""
    state = load_state(work)
    if state["mode"] == "overlay" and "QMG_CLIENT_LAYERS" not in os.environ:
        raise SystemExit("clients: the packages are installed only in the namespace of "
                         "`clients.py run-suite`; run the suite through it")
    env = dict(os.environ)
    env.update(state["env"])
    return env


def main():
    parser = argparse.ArgumentParser()
    actions = parser.add_subparsers(dest="action", required=True)
    for name, action in (("install", install), ("run-suite", run_suite), ("remove", remove)):
        sub = actions.add_parser(name)
        sub.set_defaults(run=action)
        sub.add_argument("--work", required=True)
    actions.choices["install"].add_argument("--source", required=True)
    actions.choices["run-suite"].add_argument("script", help="the suite's script")
    actions.choices["run-suite"].add_argument("rest", nargs=argparse.REMAINDER,
                                              help="its own arguments")
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
