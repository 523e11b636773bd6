"""dendrix.tree against the program's tree files: a table of matrices (every
matrix form the program reads) and of settings, byte for byte."""
import os
import subprocess
import warnings

import numpy as np
import pytest

import dendrix
from conftest import PYTHON, data, program_args, run_program, warning_lines

MATRICES = [
    "examples/primates_9.phy",
    "real/distance.data",
    "goldens/matrix_30_noisy.phy",
    "driver/matrix_primates_9_lower.phy",
    "formats/matrix_square.nex",
    "formats/matrix_strict_upper.phy",
    "driver/matrix_2_taxa.phy",
]

SETTINGS = [
    {},
    {"method": "ols", "nni": "ols"},
    {"method": "bionj"},
    {"method": "nj", "nni": "none", "lengths": "none"},
    {"method": "unj", "nni": "none", "lengths": "ols"},
    {"method": "nj", "nni": "ols", "tbr": True},
    {"nni": "none", "lengths": "balanced"},
    {"spr": True, "tbr": True},
    {"spr": True, "threads": 4},
    {"method": "i", "nni": "o", "spr": True},  # the program's letters
]


@pytest.mark.parametrize("settings", SETTINGS, ids=lambda s: ",".join(map(str, s.items())))
@pytest.mark.parametrize("matrix", MATRICES)
def test_tree_is_the_program_s_tree_file(matrix, settings, workdir):
    names, D = dendrix.read(data(matrix))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dendrix.DendrixWarning)
        text = dendrix.tree(D, names, **settings)
    run = run_program(data(matrix), program_args(settings, workdir) + ["--quiet"], workdir)
    assert run.status == 0, run.err
    assert run.tree == text.encode() + b"\n"
    assert text.endswith(";\n")


@pytest.mark.parametrize("settings", [{}, {"nni": "ols"}, {"spr": True, "tbr": True}])
def test_a_start_tree_is_the_program_s_user_tree(settings, workdir):
    names, D = dendrix.read(data("goldens/matrix_30_noisy.phy"))
    for start in [data("goldens/matrix_30_caterpillar.nwk").read_text(),
                  dendrix.tree(D, names, method="nj", nni="none", lengths="none")]:
        text = dendrix.tree(D, names, start=start, **settings)
        run = run_program(data("goldens/matrix_30_noisy.phy"),
                          program_args(dict(settings, start=start), workdir), workdir)
        assert run.status == 0, run.err
        assert run.tree == text.encode() + b"\n"


def test_array_likes_and_names_give_the_same_tree():
    names, D = dendrix.read(data("examples/primates_9.phy"))
    want = dendrix.tree(D, names)
    assert dendrix.tree(D.tolist(), tuple(names)) == want
    assert dendrix.tree(np.asfortranarray(D), np.array(names)) == want
    assert dendrix.tree(D.astype(np.float32).astype(np.float64), names) == \
        dendrix.tree(D.astype(np.float32), names)
    assert dendrix.tree(D, iter(names)) == want


def test_warnings_are_the_program_s(workdir):
    cases = [
        ("driver/matrix_6_asymmetric.phy", {}),
        ("driver/matrix_6_asymmetric.phy", {"method": "nj", "nni": "none", "lengths": "none"}),
        ("examples/primates_9.phy", {"lengths": "ols"}),
    ]
    for matrix, settings in cases:
        names, D = dendrix.read(data(matrix))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            dendrix.tree(D, names, **settings)
        run = run_program(data(matrix), program_args(settings, workdir), workdir)
        assert [str(w.message) for w in caught] == warning_lines(run.out), matrix
        assert all(w.category is dendrix.DendrixWarning for w in caught)


def test_bad_matrices_raise_value_errors():
    names, D = dendrix.read(data("examples/primates_9.phy"))
    cases = [
        (lambda: dendrix.tree(D, names[:-1]), dendrix.InputError,
         "Error: 8 names for a matrix of 9 rows: every row needs its name."),
        (lambda: dendrix.tree(D[:, :-1], names), ValueError, "D must be a square matrix (9 x 8 given)"),
        (lambda: dendrix.tree(D[0], names), ValueError,
         "D must be a square matrix (an array of 1 dimensions given)"),
        (lambda: dendrix.tree(np.where(D == D[0, 3], np.nan, D), names), dendrix.InputError,
         "Error: the distance between 'human' and 'orang-utan' is nan; a distance is a finite "
         "number, 0 or more."),
        (lambda: dendrix.tree(D, names[:8] + [names[0]]), dendrix.InputError,
         "Error: two taxa are named 'human'."),
        (lambda: dendrix.tree(D, names, method="fast"), dendrix.InputError,
         ". Error: -m option: 'FAST' invalid method.\n Hint: 'fast' is not a method: "
         "Balanced_GME, OLS_GME, BIONJ, NJ, UNJ or User."),
        (lambda: dendrix.tree(D, names, threads=0), dendrix.InputError,
         ". Error: --threads option: '0' invalid number of threads."),
        (lambda: dendrix.tree(D, names, method="user"), dendrix.InputError,
         ". Error: -m option: a user tree (-m user) needs the input tree file; give it with -T "
         "file."),
        (lambda: dendrix.tree(D), TypeError, "names are needed: a sequence of str, one for each "
         "row of D"),
        (lambda: dendrix.tree([[0]], ["a"]), dendrix.InputError,
         "Error: dataset 1 holds 1 taxa; a tree needs at least two."),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as raised:
            call()
        assert str(raised.value) == message
    assert issubclass(dendrix.InputError, ValueError)


def test_an_input_error_carries_the_program_s_report_and_status(workdir):
    bad = workdir / "bad.phy"
    bad.write_text("3\na 0 1 2\nb 1 0 x\nc 2 3 0\n")
    with pytest.raises(dendrix.InputError) as raised:
        dendrix.read(bad)
    run = run_program(bad, [], workdir)
    assert raised.value.report.encode() == run.err
    assert raised.value.status == run.status == 1
    assert str(raised.value) == run.err.decode().strip(" \n")


LOCALE_SCRIPT = r"""
import locale, sys
import dendrix
locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
assert locale.format_string("%.1f", 1.5) == "1,5"
names, D = dendrix.read(sys.argv[1])
print(dendrix.tree(D, names, spr=True, threads=3), end="")
"""


def test_a_host_locale_with_a_decimal_comma_changes_no_number(workdir):
    """A script that sets a German locale still reads and writes points (the
    locale is compiled here from the system's sources, else the test skips)."""
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                           str(workdir / "de_DE.UTF-8")], capture_output=True)
    if made.returncode != 0 or not (workdir / "de_DE.UTF-8").exists():
        pytest.skip("no de_DE locale can be made here")
    script = workdir / "german.py"
    script.write_text(LOCALE_SCRIPT)
    done = subprocess.run([PYTHON, str(script), str(data("examples/primates_9.phy"))],
                          capture_output=True, text=True,
                          env=dict(os.environ, LOCPATH=str(workdir)))
    assert done.returncode == 0, done.stderr
    run = run_program(data("examples/primates_9.phy"), ["-s", "--quiet"], workdir)
    assert run.tree == done.stdout.encode() + b"\n"
