"""What the module's tests share: the repository's data, the program's runs
on the same data (the files it writes are what the module must give), and
the mapping of the module's arguments to the program's options.

CTest gives the paths in the environment: DENDRIX_BINARY (the program),
DENDRIX_MATRIX_BITS (tests/python/matrix_bits.cpp) and PYTHONPATH (the
module's folder)."""
import os
import pathlib
import subprocess
import types

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
EXAMPLES = ROOT / "examples"
BINARY = os.environ.get("DENDRIX_BINARY", str(ROOT / "build" / "debug" / "dendrix"))
MATRIX_BITS = os.environ.get("DENDRIX_MATRIX_BITS",
                             str(ROOT / "build" / "debug" / "tests" / "python" / "matrix_bits"))
PYTHON = "/usr/bin/python3"


def data(relative):
    """A file of the repository: under examples/ or tests/data/."""
    if relative.startswith("examples/"):
        return ROOT / relative
    return DATA / relative


def program_args(kwargs, workdir):
    """The program's options for the module's keyword arguments."""
    args = []
    for key, value in kwargs.items():
        if key in ("dna", "protein"):
            args.append("--%s=%s" % (key, value))
        elif key == "scoring":
            args += ["-S", str(value)]
        elif key == "gamma":
            args.append("--gamma=%r" % value)
        elif key == "remove_gaps":
            if value:
                args.append("--remove_gap")
        elif key == "threads":
            args.append("--threads=%d" % value)
        elif key == "method":
            args += ["-m", value]
        elif key == "nni":
            args += ["-n", value]
        elif key == "lengths":
            args += ["-w", value]
        elif key in ("spr", "tbr"):
            if value:
                args.append("-s" if key == "spr" else "-t")
        elif key == "start":
            path = pathlib.Path(workdir) / "start.nwk"
            path.write_text(value)
            args += ["-T", str(path)]
        elif key == "format":
            args.append("--format=%s" % value)
        else:
            raise KeyError(key)
    return args


def run_program(input_path, args, workdir, replicates=0, seed=None, matrix=False):
    """Runs the program on `input_path`; its files' bytes, standard output
    and error, and status."""
    workdir = pathlib.Path(workdir)
    command = [BINARY, "-i", str(input_path), "-o", str(workdir / "tree.txt"), "-I",
               str(workdir / "stat.txt")] + args
    if matrix:
        command.append("--output_matrix=%s" % (workdir / "mat.txt"))
    if replicates:
        command += ["--bootstrap=%d" % replicates, "--seed=%d" % seed,
                    "--output_boot=%s" % (workdir / "boot.txt")]
    done = subprocess.run(command, cwd=workdir, capture_output=True)

    def read(name):
        path = workdir / name
        return path.read_bytes() if path.exists() else None

    return types.SimpleNamespace(status=done.returncode, out=done.stdout, err=done.stderr,
                                 tree=read("tree.txt"), matrix=read("mat.txt"),
                                 boot=read("boot.txt"))


def matrix_text(names, D):
    """D as the program's matrix file prints it ("%8.5lf" values)."""
    lines = ["%d\n" % len(names)]
    for name, row in zip(names, D):
        line = name + " "
        for value in row:
            text = "%8.5f" % value
            if text == "-0.00000":
                text = " 0.00000"
            line += ("" if text[0] == " " else " ") + text
        lines.append(line + "\n")
    return ("".join(lines) + "\n").encode()


def program_bits(input_path, settings):
    """The driver's distances of the file, as the bits of each value."""
    done = subprocess.run([MATRIX_BITS, str(input_path)] + settings, capture_output=True,
                          text=True, check=True)
    return np.array([[int(word, 16) for word in line.split()]
                     for line in done.stdout.splitlines()], dtype=np.uint64)


def warning_lines(out):
    """The warnings of the program's standard output, as the module gives them."""
    text = out.decode()
    found = []
    for block in text.split("\n Warning: ")[1:]:
        found.append(block.split("\n")[0])
    return found


@pytest.fixture
def workdir(tmp_path):
    return tmp_path
