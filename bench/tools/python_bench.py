"""The Python module's trees beside the distance trees of two Python peers,
scikit-bio's skbio.tree.nj and Biopython's DistanceTreeConstructor().nj, in
one run: seconds of each call and the normalised Robinson-Foulds distance to
the true tree.

For each size a random Yule tree (random_tree.py, mean branch length MEAN)
is the true tree; DNA sequences (SITES sites) evolve along it under JC69 and
their JC69 distances (dendrix.distances) are the one matrix every program
gets. Each call runs in a process of its own, timed around the call alone
(the peer's matrix object is made before), and is given up after LIMIT
seconds (Biopython's NJ is cubic in pure Python).

Usage: python_bench.py [SIZES...]   (200 500 1000 2000)
Environment: SITES (1000), MEAN (0.02: paths stay short of saturation at
2000 taxa), LIMIT (600 s), SEED (1), PYTHONPATH naming the
module's folder (python_bench.sh sets it to the release build's)."""
import io
import math
import multiprocessing
import os
import pathlib
import subprocess
import sys
import time
import warnings

import numpy as np

TOOLS = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(TOOLS))
from newick import parse, splits  # noqa: E402


def true_tree(n, seed, mean):
    return subprocess.run([sys.executable, str(TOOLS / "random_tree.py"), str(n), str(seed),
                           str(mean)],
                          capture_output=True, text=True, check=True).stdout.strip()


def evolve(text, sites, seed):
    """JC69 sequences of the leaves of the tree, from a random root sequence."""
    children, names, lengths = parse(text)
    rng = np.random.default_rng(seed)
    states = {0: rng.integers(0, 4, sites, dtype=np.int8)}
    stack = [0]
    while stack:
        v = stack.pop()
        for c in children[v]:
            changed = rng.random(sites) < 1.0 - math.exp(-4.0 * lengths[c] / 3.0)
            s = states[v].copy()
            s[changed] = rng.integers(0, 4, int(changed.sum()), dtype=np.int8)
            states[c] = s
            stack.append(c)
    letters = np.frombuffer(b"ACGT", dtype=np.int8)
    return {names[v]: letters[states[v]].tobytes().decode()
            for v in range(len(children)) if not children[v]}


def normalised_rf(true_text, text):
    a, la = splits(true_text)
    b, lb = splits(text)
    assert la == lb, "leaf sets differ"
    return len(a ^ b) / (2 * (len(la) - 3))


# ---- the calls, each run in a child process ---------------------------------

def run_dendrix(D, names, settings):
    import dendrix
    start = time.perf_counter()
    text = dendrix.tree(D, names, **settings)
    return time.perf_counter() - start, text


def run_skbio(D, names, settings):
    import skbio
    from skbio.tree import nj
    matrix = skbio.DistanceMatrix(D, names)
    start = time.perf_counter()
    tree = nj(matrix)
    seconds = time.perf_counter() - start
    return seconds, str(tree)


def run_biopython(D, names, settings):
    from Bio import Phylo
    from Bio.Phylo.TreeConstruction import DistanceMatrix, DistanceTreeConstructor
    matrix = DistanceMatrix(list(names), [list(map(float, D[i, :i + 1])) for i in range(len(names))])
    start = time.perf_counter()
    tree = DistanceTreeConstructor().nj(matrix)
    seconds = time.perf_counter() - start
    out = io.StringIO()
    Phylo.write(tree, out, "newick")
    return seconds, out.getvalue()


CALLS = [
    ("dendrix", run_dendrix, {}),
    ("dendrix nj", run_dendrix, {"method": "nj"}),
    ("dendrix nj plain", run_dendrix, {"method": "nj", "nni": "none", "lengths": "none"}),
    ("skbio nj", run_skbio, {}),
    ("Biopython nj", run_biopython, {}),
]


def child(call, matrix_path, names, settings, results):
    D = np.load(matrix_path)
    results.put(call(D, names, settings))


def timed(call, matrix_path, names, settings, limit):
    results = multiprocessing.Queue()
    process = multiprocessing.Process(target=child,
                                      args=(call, matrix_path, names, settings, results))
    process.start()
    deadline = time.monotonic() + limit
    while process.is_alive() and time.monotonic() < deadline:
        try:
            outcome = results.get(timeout=0.5)
            process.join()
            return outcome
        except Exception:  # queue.Empty: still working
            continue
    if process.is_alive():
        process.kill()
        process.join()
        return None
    return results.get() if not results.empty() else None


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    import dendrix
    sizes = [int(s) for s in sys.argv[1:]] or [200, 500, 1000, 2000]
    sites = int(os.environ.get("SITES", "1000"))
    limit = float(os.environ.get("LIMIT", "600"))
    seed = int(os.environ.get("SEED", "1"))
    mean = float(os.environ.get("MEAN", "0.02"))
    work = pathlib.Path(__file__).resolve().parents[1] / "work" / "python"
    work.mkdir(parents=True, exist_ok=True)
    print("dendrix %s from %s; %d sites, JC69, mean branch length %g; limit %g s" %
          (dendrix.__version__, pathlib.Path(dendrix.__file__).parent, sites, mean, limit))
    print("uptime:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    header = "%-6s" % "taxa" + "".join("%22s" % name for name, _, _ in CALLS)
    print(header + "   load")
    for n in sizes:
        tree_text = true_tree(n, seed + n, mean)
        sequences = evolve(tree_text, sites, seed + n)
        with warnings.catch_warnings(record=True) as saturated:
            warnings.simplefilter("always", dendrix.DendrixWarning)
            names, D = dendrix.distances(sequences, dna="JC69")
        matrix_path = work / ("jc69_%d.npy" % n)
        np.save(matrix_path, D)
        cells = []
        for name, call, settings in CALLS:
            outcome = timed(call, matrix_path, names, settings, limit)
            if outcome is None:
                cells.append(">%g s" % limit)
            else:
                seconds, text = outcome
                cells.append("%.3f s rf %.3f" % (seconds, normalised_rf(tree_text, text)))
        print("%-6d" % n + "".join("%22s" % c for c in cells) + "   " + load() +
              ("   (%d distance warnings)" % len(saturated) if saturated else ""), flush=True)
    print("uptime:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())


if __name__ == "__main__":
    multiprocessing.set_start_method("fork")
    main()
