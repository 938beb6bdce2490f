#!/usr/bin/python3
"""Gwenview (Qt 5, through the Qt plugin) and Eye of GNOME (through the
GdkPixbuf loader), each started on a virtual display with a QMG file, as a
user starts them: the picture's colours are read back from a screenshot of
the screen. A refused file leaves each program running with its own error,
and a file claiming a huge picture neither crashes it nor takes gigabytes.

    test_viewers.py --work DIR
"""

import os

from PIL import Image

import plugin_support as support

# Four colours that neither program uses for its own window.
COLOURS = [(230, 30, 40), (20, 200, 60), (30, 60, 220), (240, 220, 20)]

VIEWERS = {"gwenview": ["gwenview"], "eog": ["eog", "--new-instance"]}


def colour_boxes(path):
    """For each colour of COLOURS, the bounding box and count of its pixels
    on the screen (None when absent)."""
    with Image.open(path) as shot:
        shot = shot.convert("RGB")
        width, height = shot.size
        data = shot.tobytes()
    boxes = {}
    for colour in COLOURS:
        boxes[colour] = None
    found = {colour: [width, height, -1, -1, 0] for colour in COLOURS}
    wanted = {bytes(colour): colour for colour in COLOURS}
    for y in range(0, height, 2):
        row = data[3 * width * y:3 * width * (y + 1)]
        for x in range(0, width, 2):
            colour = wanted.get(row[3 * x:3 * x + 3])
            if colour is not None:
                box = found[colour]
                box[0], box[1] = min(box[0], x), min(box[1], y)
                box[2], box[3] = max(box[2], x), max(box[3], y)
                box[4] += 1
    for colour, box in found.items():
        if box[4]:
            boxes[colour] = box
    return boxes


class Viewers(support.ClientCase):
    @classmethod
    def setUpClass(cls):
        cls.display = support.Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def open_in(self, viewer, path, name):
        home = self.path("home-" + name)
        os.makedirs(home)
        env = self.display.env(support.ARGS.env, home)
        log = open(self.path(name + ".log"), "wb")
        self.addCleanup(log.close)
        program = self.display.start(VIEWERS[viewer] + [path], env, log)
        self.addCleanup(self.display.stop_program, program)
        return program

    def shows_the_quadrants(self, shot):
        boxes = colour_boxes(shot)
        if any(box is None or box[4] < 500 for box in boxes.values()):
            return None
        top_left, top_right, bottom_left, bottom_right = (boxes[c] for c in COLOURS)
        # Shown at its own size (it fits the window): 160 x 120 each, as
        # found by every second pixel.
        if any(abs(box[2] - box[0] - 158) > 2 or abs(box[3] - box[1] - 118) > 2
               for box in boxes.values()):
            return None
        # Each quarter where it belongs: left of, and above, its neighbours.
        if not (top_left[2] < top_right[0] and bottom_left[2] < bottom_right[0] and
                top_left[3] < bottom_left[1] and top_right[3] < bottom_right[1]):
            return None
        return boxes

    def test_each_viewer_shows_both_depths(self):
        for viewer in VIEWERS:
            for depth in (8, 24):
                with self.subTest(viewer=viewer, depth=depth):
                    name = "%s-%d" % (viewer, depth)
                    path = self.write(name + ".qmg", support.quadrants(depth, 320, 240,
                                                                       COLOURS))
                    program = self.open_in(viewer, path, name)
                    shot = self.path(name + ".png")

                    def shown():
                        self.assertIsNone(program.poll(), "%s ended" % viewer)
                        return self.shows_the_quadrants(self.display.screenshot(shot))

                    boxes = self.display.wait_for(shown, 90)
                    self.assertTrue(boxes, "%s showed no picture (%s)" % (viewer, shot))
                    self.display.stop_program(program)

    def test_a_refused_file_and_a_huge_claim_leave_the_viewer_running(self):
        files = {"refused": support.REFUSED["depth_9"], "huge": support.huge_header_only(24)}
        for viewer in VIEWERS:
            for kind, data in files.items():
                with self.subTest(viewer=viewer, file=kind):
                    name = "%s-%s" % (viewer, kind)
                    path = self.write(name + ".qmg", data)
                    program = self.open_in(viewer, path, name)
                    # Each shows its own error in its window (Gwenview: "Loading
                    # 'x.qmg' failed", without a title).
                    self.assertTrue(self.display.wait_for(lambda: self.display.windows(viewer),
                                                          60), "no %s window" % viewer)
                    # Time to try the file, then still alive and small.
                    self.display.wait_for(lambda: False, 8)
                    self.assertIsNone(program.poll(), "%s ended" % viewer)
                    self.assertLess(resident_kib(program.pid), 1024 * 1024)
                    self.display.stop_program(program)


def resident_kib(session_pid):
    """The largest peak resident size among the processes of a program's
    session (the viewer under its dbus-run-session)."""
    largest = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) != session_pid:  # the session id, field 6
                continue
            with open("/proc/%s/status" % entry) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        largest = max(largest, int(line.split()[1]))
        except (OSError, IndexError, ValueError):
            continue
    return largest


if __name__ == "__main__":
    support.main()
