#!/usr/bin/env python3
"""The user guide's upkeep.

  guide.py check --cli-check EXE --sim EXE --window EXE FILE...
      every kq-flash-cli, kq-flash and kq-unit-sim command line in the code
      blocks of FILE parses, every file FILE links exists, and every terminal
      capture shown in FILE is the one in its file
  guide.py fill FILE...
      puts each terminal capture into its place in FILE again, and each
      picture that now exists into the place kept for it
  guide.py frame CAPTURE [WORD]
      the screen of a terminal typescript at its end, or at the first redraw
      of the progress display that shows WORD with a percent of 40 or more
"""
import argparse
import os
import re
import shlex
import subprocess
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CAPTURE = re.compile(r"<!-- capture (\S+) -->\n```text\n(.*?)```\n<!-- end capture -->", re.S)
CAPTURE_EMPTY = re.compile(r"<!-- capture (\S+) -->\n(?:```text\n.*?```\n)?<!-- end capture -->", re.S)
# A picture's place, and the note that stands in for it until it exists.
PICTURE_PLACE = re.compile(r"<!-- picture (\S+): (.*?) -->(?:\n\*\(.*?\)\*)?", re.S)
PROMPTS = ("$ ", "C:\\> ")
SHELL_STOPS = {"|", "||", "&&", ";", "&", "<"}
PROGRAMS = {"kq-flash-cli": "cli", "kq-flash": "window", "kq-unit-sim": "sim"}


def code_lines(text):
    """(line number, line) of each line inside a fenced or indented code block."""
    fenced = False
    previous_blank = True
    indented = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            yield number, line
            continue
        if line.strip() == "":
            previous_blank = True
            continue
        indented = line.startswith("    ") and (indented or previous_blank)
        previous_blank = False
        if indented:
            yield number, line


def shell_lines(text):
    """code_lines with the lines a backslash continues joined to the next."""
    held, start = "", 0
    for number, line in code_lines(text):
        if not held:
            start = number
        if line.rstrip().endswith("\\"):
            held += line.rstrip()[:-1] + " "
            continue
        yield start, held + line
        held = ""
    if held:
        yield start, held


def command_of(line):
    """(program, arguments) when the line runs one of ours, else None."""
    text = line.strip()
    for prompt in PROMPTS:
        if text.startswith(prompt):
            text = text[len(prompt):]
    try:
        words = shlex.split(text, comments=True)
    except ValueError:  # an open quote: the words as they stand
        words = text.split()
    if not words:
        return None
    program = os.path.basename(words[0])
    if program.endswith(".exe"):
        program = program[:-4]
    if program not in PROGRAMS:
        return None
    arguments = []
    for word in words[1:]:
        if word in SHELL_STOPS or word.startswith(">") or word.startswith("2>"):
            break
        arguments.append(word)
    return PROGRAMS[program], arguments


def window_options(window):
    help_text = subprocess.run([window, "--help"], capture_output=True, text=True, timeout=30).stdout
    return set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", help_text))


def check_commands(path, text, tools, problems):
    cli_lines = []
    for number, line in shell_lines(text):
        found = command_of(line)
        if found is None:
            continue
        kind, arguments = found
        where = f"{path}:{number}"
        if kind == "cli":
            cli_lines.append((where, arguments))
        elif kind == "sim":
            run = subprocess.run([tools.sim] + arguments + ["--help"], capture_output=True, text=True, timeout=30)
            if run.returncode != 0:
                problems.append(f"{where}: {run.stderr.strip()}")
        else:
            unknown = [a for a in arguments if a not in tools.window_options]
            if unknown:
                problems.append(f"{where}: kq-flash has no option {' '.join(unknown)}")
    if not cli_lines:
        return len(cli_lines)
    feed = "".join("\t".join(arguments) + "\n" for _, arguments in cli_lines)
    run = subprocess.run([tools.cli_check], input=feed, capture_output=True, text=True, timeout=60)
    verdicts = run.stdout.splitlines()
    if run.returncode not in (0, 1) or len(verdicts) != len(cli_lines):
        problems.append(f"{path}: the option checker failed ({run.returncode}): {run.stderr.strip()}")
        return len(cli_lines)
    for (where, arguments), verdict in zip(cli_lines, verdicts):
        if verdict != "ok":
            problems.append(f"{where}: kq-flash-cli {' '.join(arguments)}: {verdict}")
    return len(cli_lines)


def check_links(path, text, problems):
    folder = os.path.dirname(path)
    for match in LINK.finditer(text):
        target = match.group(1)
        if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
            continue
        file = os.path.normpath(os.path.join(folder, target.split("#")[0]))
        if not os.path.exists(file):
            number = text.count("\n", 0, match.start()) + 1
            problems.append(f"{path}:{number}: links {target}, which does not exist")


def check_captures(path, text, problems):
    folder = os.path.dirname(path)
    for match in CAPTURE_EMPTY.finditer(text):
        name = match.group(1)
        file = os.path.join(folder, "pictures", name)
        shown = CAPTURE.match(match.group(0))
        if not os.path.exists(file):
            problems.append(f"{path}: the capture {name} has no file pictures/{name}")
        elif shown is None or shown.group(2) != read(file):
            problems.append(f"{path}: the capture {name} differs from pictures/{name} (tools/guide.py fill)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def check(args):
    args.window_options = window_options(args.window)
    problems = []
    commands = 0
    for path in args.files:
        text = read(path)
        commands += check_commands(path, text, args, problems)
        check_links(path, text, problems)
        check_captures(path, text, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{len(args.files)} files, {commands} kq-flash-cli command lines, {len(problems)} problems")
    return 1 if problems else 0


def fill(args):
    for path in args.files:
        folder = os.path.dirname(path)
        text = read(path)

        def capture(match):
            name = match.group(1)
            file = os.path.join(folder, "pictures", name)
            if not os.path.exists(file):
                return match.group(0)
            return f"<!-- capture {name} -->\n```text\n{read(file)}```\n<!-- end capture -->"

        def picture(match):
            name, sentence = match.group(1), match.group(2)
            if not os.path.exists(os.path.join(folder, "pictures", name)):
                return match.group(0)
            return f"![{sentence}](pictures/{name})"

        new = PICTURE_PLACE.sub(picture, CAPTURE_EMPTY.sub(capture, text))
        if new != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
    return 0


class Screen:
    """Just enough of a terminal for the progress display's redraws."""

    def __init__(self):
        self.lines = [""]
        self.row = 0
        self.col = 0

    def put(self, char):
        line = self.lines[self.row].ljust(self.col)
        self.lines[self.row] = line[:self.col] + char + line[self.col + 1:]
        self.col += 1

    def feed(self, data):
        i = 0
        while i < len(data):
            escape = re.match(r"\x1b\[(\d*)([A-Za-z])", data[i:])
            if escape:
                count, code = int(escape.group(1) or 1), escape.group(2)
                if code == "A":
                    self.row = max(0, self.row - count)
                elif code == "K":
                    self.lines[self.row] = self.lines[self.row][:self.col]
                elif code == "J":
                    self.lines[self.row] = self.lines[self.row][:self.col]
                    del self.lines[self.row + 1:]
                i += len(escape.group(0))
                continue
            char = data[i]
            if char == "\r":
                self.col = 0
            elif char == "\n":
                self.row += 1
                self.col = 0
                if self.row == len(self.lines):
                    self.lines.append("")
            elif char >= " " or char == "\t":
                self.put(char)
            i += 1

    def text(self):
        lines = [line.rstrip() for line in self.lines]
        while lines and not lines[-1]:
            lines.pop()
        return "\n".join(lines) + "\n"


def frame(args):
    with open(args.capture, encoding="utf-8", newline="") as f:
        data = f.read()  # carriage returns kept: the display redraws with them
    data = re.sub(r"^Script started[^\n]*\n", "", data)
    data = re.sub(r"\r?\nScript done[^\n]*\n?$", "\r\n", data)
    screen = Screen()
    if args.word is None:
        screen.feed(data)
        sys.stdout.write(screen.text())
        return 0
    for piece in re.split(r"(?=\x1b\[\d+A\r\x1b\[J)", data):
        screen.feed(piece)
        shown = screen.text()
        percents = [int(p) for line in shown.splitlines() if args.word in line
                    for p in re.findall(r"(\d+)\s*%", line)]
        if percents and max(percents) >= 40:
            sys.stdout.write(shown)
            return 0
    print(f"guide.py: no redraw in {args.capture} shows '{args.word}' at 40 % or more", file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description="the user guide's upkeep")
    commands = parser.add_subparsers(dest="command", required=True)
    checking = commands.add_parser("check")
    checking.add_argument("--cli-check", required=True)
    checking.add_argument("--sim", required=True)
    checking.add_argument("--window", required=True)
    checking.add_argument("files", nargs="+")
    filling = commands.add_parser("fill")
    filling.add_argument("files", nargs="+")
    framing = commands.add_parser("frame")
    framing.add_argument("capture")
    framing.add_argument("word", nargs="?")
    args = parser.parse_args()
    return {"check": check, "fill": fill, "frame": frame}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
