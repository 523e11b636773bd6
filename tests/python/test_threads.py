"""Calls from several Python threads at once give the results of one call
alone; they release the interpreter's lock while they work; a quiet call
writes nothing, and a verbose one beside quiet ones writes what it writes
alone; Ctrl-C stops a long call between two steps."""
import concurrent.futures
import os
import subprocess
import threading
import time
import warnings

import numpy as np
import pytest

import dendrix
from conftest import PYTHON, data


def calls():
    """Calls of every function, each with what it gives alone."""
    names, D = dendrix.read(data("goldens/matrix_30_noisy.phy"))
    sequences = dendrix.read(data("examples/primates_9_mtdna.phy"))
    proteins = dendrix.read(data("alignments/protein_6_130_lysozyme.fasta"))
    asymmetric = dendrix.read(data("driver/matrix_6_asymmetric.phy"))
    made = [
        lambda: dendrix.tree(D, names, spr=True, tbr=True),
        lambda: dendrix.tree(D, names, method="nj", nni="ols", threads=3),
        lambda: dendrix.tree(asymmetric[1], asymmetric[0]),
        lambda: dendrix.distances(sequences, dna="LogDet", threads=2)[1].tobytes(),
        lambda: dendrix.distances(proteins, protein="WAG", gamma=0.5)[1].tobytes(),
        lambda: dendrix.bootstrap(sequences, 8, 3, dna="F84", threads=2),
        lambda: dendrix.bootstrap(proteins, 4, 7, protein="LG"),
        lambda: dendrix.read(data("real/140.gz"))[0],
    ]
    return made, [call() for call in made]


def test_calls_from_many_threads_give_the_results_of_one(capfd):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dendrix.DendrixWarning)
        made, alone = calls()
        capfd.readouterr()
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            futures = [(k, pool.submit(made[k])) for k in list(range(len(made))) * 3]
            for k, future in futures:
                assert future.result() == alone[k], k
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_warnings_stay_with_their_call():
    names, D = dendrix.read(data("driver/matrix_6_asymmetric.phy"))
    sym_names, sym = dendrix.read(data("examples/primates_9.phy"))
    with warnings.catch_warnings(record=True) as alone:
        warnings.simplefilter("always")
        dendrix.tree(D, names, spr=True)
    assert len(alone) == 1 and "not symmetric" in str(alone[0].message)
    shown = []

    def show(message, category, *args, **kwargs):
        shown.append((threading.get_ident(), str(message), category))

    def run(k):
        if k % 2:
            dendrix.tree(D, names, spr=True)
        else:
            dendrix.tree(sym, sym_names, spr=True)
        idents[k] = threading.get_ident()
        together.wait()  # no thread ends, and hands its ident on, before all have warned

    idents = {}
    together = threading.Barrier(8)
    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.showwarning = show
        threads = [threading.Thread(target=run, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    for k, ident in idents.items():
        mine = [(text, category) for who, text, category in shown if who == ident]
        assert mine == ([(str(alone[0].message), dendrix.DendrixWarning)] if k % 2 else []), k


def test_a_verbose_call_beside_quiet_ones_writes_what_it_writes_alone(capfd):
    names, D = dendrix.read(data("goldens/matrix_30_noisy.phy"))
    sequences = dendrix.read(data("examples/primates_9_mtdna.phy"))
    capfd.readouterr()
    dendrix.tree(D, names, spr=True, verbose=True)
    alone, _ = capfd.readouterr()
    assert "NNI" in alone
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        quiet = [pool.submit(dendrix.bootstrap, sequences, 6, k, dna="F84", threads=2)
                 for k in range(5)]
        loud = pool.submit(dendrix.tree, D, names, spr=True, verbose=True)
        for future in quiet + [loud]:
            future.result()
    beside, _ = capfd.readouterr()
    assert beside == alone


def test_the_lock_is_released_while_a_call_works():
    sequences = dendrix.read(data("real/gusanos16S.mafft.fas"))
    done = threading.Event()
    started = threading.Event()

    def work():
        started.set()
        dendrix.bootstrap(sequences, 60, 1, dna="F84")
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    time.sleep(0.05)  # the call is under way
    counted = 0
    while not done.is_set():
        counted += 1  # Python runs here only while the call has let the lock go
    worker.join()
    assert counted > 1000


INTERRUPTED = r"""
import os, signal, sys, threading, time
import numpy as np
import dendrix
what = sys.argv[1]
threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    if what == "bootstrap":
        dendrix.bootstrap(dendrix.read(sys.argv[2]), 1000000, 1, dna="F84", threads=2)
    elif what == "tree":
        rng = np.random.default_rng(1)
        D = rng.uniform(0.1, 1.0, (1500, 1500))
        D = (D + D.T) / 2
        np.fill_diagonal(D, 0)
        dendrix.tree(D, ["t%d" % i for i in range(1500)], spr=True, tbr=True, threads=2)
    else:
        names = ["s%d" % i for i in range(400)]
        rng = np.random.default_rng(2)
        texts = ["".join(rng.choice(list("ARNDCQEGHILKMFPSTWYV"), 2000)) for _ in names]
        dendrix.distances(dict(zip(names, texts)), protein="LG", gamma=0.5)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
# The interpreter goes on, and so does the engine.
print(dendrix.tree([[0, 1, 2], [1, 0, 2], [2, 2, 0]], ["a", "b", "c"]), end="")
"""


@pytest.mark.parametrize("what", ["bootstrap", "tree", "distances"])
def test_ctrl_c_stops_a_long_call(what, tmp_path):
    script = tmp_path / "interrupted.py"
    script.write_text(INTERRUPTED)
    done = subprocess.run([PYTHON, str(script), what, str(data("examples/primates_9_mtdna.phy"))],
                          capture_output=True, text=True, timeout=120,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert done.stdout == "interrupted\n(b:0.500000,c:1.500000,a:0.500000);\n"
