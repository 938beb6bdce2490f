"""/usr, /var and /etc made writable in one mount namespace only, so that a
test installs packages with dpkg as a user would and nothing of the machine
changes: what dpkg and its triggers write lands in upper layers inside the
test's own folder, and the mounts vanish with the namespace, however the
test ends.

    unshare -m --propagation private python3 SCRIPT ...

(or system_overlay.exec_privately) and in SCRIPT, as root:

    system_overlay.overlay_system(os.path.join(work, "overlay"))
    system_overlay.install(debs)

A script finds it from its own folder (sys.path, "..", "support"), as it
finds qmg_testing.
"""

import os
import shutil
import subprocess

FOLDERS = ("usr", "var", "etc")
UNSHARE = ["unshare", "-m", "--propagation", "private"]
# The mount namespace that `exec_privately` left.
LEFT_NAMESPACE = "QMG_LEFT_MOUNT_NAMESPACE"


class OverlayError(Exception):
    """The overlays could not be mounted: no root, no overlay file system,
    or not in a mount namespace of this process's own."""


def mount_namespace(pid="self"):
    return os.stat("/proc/%s/ns/mnt" % pid).st_ino


def parent_pid(pid):
    with open("/proc/%s/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def in_private_namespace():
    """True when this process has left the mount namespace of the process
    that started it, or of one further up (unshare -m, with or without
    --fork, before the command that it is given)."""
    try:
        own = mount_namespace()
        pid = os.getpid()
        while pid > 1:
            pid = parent_pid(pid)
            if mount_namespace(pid) != own:
                return True
    except (OSError, ValueError, IndexError):
        pass
    return False


def exec_privately(command):
    """Replaces this process by `command` under unshare -m, noting the
    namespace that it leaves for `entered_privately`."""
    env = dict(os.environ)
    env[LEFT_NAMESPACE] = str(mount_namespace())
    os.execvpe(UNSHARE[0], UNSHARE + list(command), env)


def entered_privately():
    """True in a command that `exec_privately` started, and in what that
    starts: a new mount namespace of its own, even where the caller of
    exec_privately was already in one (whose other processes must not see
    these mounts)."""
    left = os.environ.get(LEFT_NAMESPACE)
    return left is not None and int(left) != mount_namespace()


def overlay_system(layers):
    """Mounts an overlay over each of /usr, /var and /etc whose upper layer
    is LAYERS/usr (and so on), made afresh. Refuses (OverlayError) outside
    a mount namespace of its own, where the mounts would be the machine's."""
    if not in_private_namespace():
        raise OverlayError("not in a mount namespace of its own; run it under %s"
                           % " ".join(UNSHARE))
    remove_layers(layers)
    for folder in FOLDERS:
        upper = os.path.join(layers, folder)
        scratch = os.path.join(layers, folder + ".work")
        os.makedirs(upper)
        os.makedirs(scratch)
        result = subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                                 "lowerdir=/%s,upperdir=%s,workdir=%s" % (folder, upper, scratch),
                                 "/" + folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            raise OverlayError("mount /%s: %s" % (folder, result.stdout.decode().strip()))


def remove_layers(layers):
    """What a namespace left in LAYERS (its mounts are gone with it)."""
    shutil.rmtree(layers, ignore_errors=True)


def install(debs, timeout=600):
    """dpkg -i of `debs` inside the overlays; its triggers (the loader
    caches, the MIME database, ldconfig) run there too. Raises RuntimeError
    with dpkg's output when it fails."""
    result = subprocess.run(["dpkg", "-i"] + list(debs), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=timeout,
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if result.returncode != 0:
        raise RuntimeError("dpkg -i failed:\n" + result.stdout.decode())
