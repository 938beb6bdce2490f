#!/usr/bin/python3
"""The plugins as a user gets them, for the client tests.

    clients.py install --source ROOT --work DIR   packages built and installed
    clients.py remove --work DIR                  what install put in, taken out

`install` builds the Linux packages with scripts/package.sh into
DIR/packages and, as root, installs them with dpkg, so that each client
finds its plugin where it looks (Debian's triggers rebuild GdkPixbuf's
loaders.cache and the MIME database). Without root it unpacks them into
DIR/root instead and writes the environment through which each client
finds them there. The tests read that environment from DIR/clients.json
(`client_env`); `remove` purges what `install` installed and was not
installed before.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import time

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


def installed(name):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", name],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout.decode().endswith("installed") and b"not-installed" not in result.stdout


def dpkg(arguments):
    """dpkg, waiting while another program holds its lock."""
    for _ in range(120):
        result = subprocess.run(["dpkg"] + arguments, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT,
                                env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if result.returncode == 0:
            return
        if b"lock" not in result.stdout:
            raise SystemExit("clients: dpkg %s failed:\n%s" % (" ".join(arguments),
                                                                 result.stdout.decode()))
        time.sleep(5)
    raise SystemExit("clients: dpkg stayed locked")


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
        state["mode"] = "installed"
        state["added"] = [name for name in PACKAGE_ORDER if not installed(name)]
        state["env"] = {}
        # Written first, so that a failed install is still taken out.
        with open(os.path.join(args.work, "clients.json"), "w") as f:
            json.dump(state, f, indent=1)
        dpkg(["-i"] + debs)
    else:
        state["mode"] = "unpacked"
        state["added"] = []
        state["env"] = unpacked_env(debs, args.work)
    with open(os.path.join(args.work, "clients.json"), "w") as f:
        json.dump(state, f, indent=1)


def remove(args):
    path = os.path.join(args.work, "clients.json")
    if not os.path.exists(path):
        return
    with open(path) as f:
        state = json.load(f)
    added = [name for name in reversed(PACKAGE_ORDER) if name in state.get("added", [])]
    if added:
        dpkg(["--purge"] + added)
    os.remove(path)


def client_env(work):
    """The environment in which the tests start the clients."""
    with open(os.path.join(work, "clients.json")) as f:
        state = json.load(f)
    env = dict(os.environ)
    env.update(state["env"])
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["install", "remove"])
    parser.add_argument("--source")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    install(args) if args.action == "install" else remove(args)


if __name__ == "__main__":
    main()
