#!/usr/bin/python3
"""The manual page qmgtool(1), rendered by man, says what `qmgtool --help`
and `qmgtool --version` say: the same synopsis lines, a section for every
command and no other, every option and no other, the same exit statuses
and the same version.

    test_manual.py --tool PATH --page docs/qmgtool.1
"""

import argparse
import os
import re
import subprocess
import sys
import unittest

ARGS = None


def tool(*args):
    result = subprocess.run([ARGS.tool] + list(args), stdout=subprocess.PIPE, check=True)
    return result.stdout.decode()


def rendered_page():
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    result = subprocess.run(["man", "-l", ARGS.page], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, check=True)
    if result.stderr:
        raise AssertionError("man reports: " + result.stderr.decode())
    text = result.stdout.decode()
    # Plain hyphens for groff's minus and hyphen signs.
    return re.sub("[\u2010\u2212]", "-", text)


def sections(page):
    """Section name -> its lines (without the heading)."""
    found, name = {}, None
    for line in page.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            name = line.strip()
            found[name] = []
        elif name:
            found[name].append(line)
    return found


def source_entries():
    """Section name -> the tags of its .TP entries, read from the page's
    source, as plain text."""
    with open(ARGS.page, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, name = {}, None
    for at, line in enumerate(lines):
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            found[name] = []
        elif line == ".TP" and name and at + 1 < len(lines):
            tag = re.sub(r"^\.[A-Z]+ ", "", lines[at + 1])
            tag = tag.replace("\\-", "-").replace('"', "")
            found[name].append(" ".join(tag.split()))
    return found


def options_in(text):
    return set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", text))


class ManualPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.help = tool("--help")
        cls.page = rendered_page()
        cls.sections = sections(cls.page)
        cls.entries = source_entries()

    def test_synopsis_is_the_usage(self):
        usage = [re.sub(r"^(Usage:)?\s+", "", line) for line in self.help.split("\n\n")[0]
                 .splitlines()]
        synopsis = [line.strip() for line in self.sections["SYNOPSIS"] if line.strip()]
        self.assertEqual(synopsis, usage)

    def test_every_command_has_its_entry(self):
        commands = re.findall(r"^(\w+)\s{2,}\S", self.help, re.M)
        self.assertEqual(commands, ["decode", "encode", "info", "thumbnail"])
        self.assertEqual(self.entries["COMMANDS"], commands)

    def test_every_option_and_no_other(self):
        listed = [line.split()[0] for line in self.help.splitlines()
                  if re.match(r"^  -", line)]
        named = set()
        for entry in self.entries["OPTIONS"]:
            named |= options_in(entry) | {entry.split()[0].rstrip(",")}
        for option in listed:
            self.assertIn(option, named)
        # -h is the short form of --help, on the same entry.
        self.assertEqual(named - {"-h"}, options_in(self.help) | set(listed))
        # Each option's text says what the help says of its values.
        for value in ("1 to 16384", "bmp", "png"):
            self.assertIn(value, self.help)
            self.assertIn(value, "\n".join(self.sections["OPTIONS"]))

    def test_exit_statuses(self):
        statuses = re.search(r"Exit status: (.*?)\.\n", self.help, re.S).group(1)
        self.assertEqual(re.findall(r"(\d) (?:when|for)", statuses), ["0", "1", "2"])
        self.assertEqual(self.entries["EXIT STATUS"], ["0", "1", "2"])

    def test_version(self):
        version = tool("--version").split()[-1]
        self.assertIn("qmgtool " + version, self.page.splitlines()[-1])

    def test_files_and_the_thumbnailer_line(self):
        files = " ".join("\n".join(self.sections["FILES"]).split())
        self.assertIn("qmg.thumbnailer", files)
        entry = os.path.join(os.path.dirname(ARGS.page), "..", "packaging", "qmg.thumbnailer")
        with open(entry) as f:
            command = re.search(r"^Exec=(.*)$", f.read(), re.M).group(1)
        # The caller makes %o and reads it back: the entry writes into it.
        self.assertEqual(command, "qmgtool thumbnail --in-place -s %s %i %o")
        self.assertIn(command, files)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--page", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
