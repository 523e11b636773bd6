"""dendrix.bootstrap against the program's tree and replicate-tree files for
the same seed: a table of alignments, models, tree settings and thread
counts, byte for byte."""
import warnings

import pytest

import dendrix
from conftest import data, program_args, run_program

BLOSUM = str(data("scoring/blosum62_labelled.txt"))

# (alignment, replicates, seed, options)
CASES = [
    ("examples/primates_9_mtdna.phy", 20, 1, {"dna": "F84"}),
    ("examples/primates_9_mtdna.phy", 20, 1, {"dna": "F84", "threads": 3}),
    ("examples/primates_9_mtdna.phy", 7, 42,
     {"dna": "LogDet", "method": "nj", "nni": "none", "lengths": "none"}),
    ("real/gusanos16S.mafft.fas", 10, 5, {"dna": "TN93", "gamma": 0.5, "spr": True}),
    ("real/gusanos16S.mafft.fas", 10, 5, {"dna": "K2P", "method": "bionj", "threads": 4}),
    ("real/dna.data", 12, 3, {"dna": "F84", "method": "ols", "nni": "ols"}),
    ("alignments/protein_6_130_lysozyme.fasta", 6, 9, {"protein": "LG", "threads": 2}),
    ("alignments/protein_6_130_lysozyme.fasta", 6, 9, {"protein": "WAG", "tbr": True}),
    ("scoring/protein_6_48_scoring.phy", 8, 11, {"scoring": BLOSUM}),
    ("examples/primates_9_mtdna.phy", 0, 0, {"dna": "JC69"}),
]


@pytest.mark.parametrize("alignment,replicates,seed,options", CASES,
                         ids=["%s-%d-%s" % (c[0].split("/")[-1], c[1],
                                            "-".join(map(str, c[3].values()))) for c in CASES])
def test_bootstrap_is_the_program_s_files(alignment, replicates, seed, options, workdir):
    sequences = dendrix.read(data(alignment))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dendrix.DendrixWarning)
        tree, trees = dendrix.bootstrap(sequences, replicates, seed, **options)
    run = run_program(data(alignment), program_args(options, workdir) + ["--quiet"], workdir,
                      replicates=replicates, seed=seed)
    assert run.status == 0, run.err
    assert len(trees) == replicates
    if replicates:
        assert run.tree == tree.encode()
        assert run.boot == "".join(trees).encode()
    else:
        assert run.tree == tree.encode() + b"\n"
    assert tree.endswith(";\n")


def test_start_trees_one_for_all_or_one_per_pass(workdir):
    sequences = dendrix.read(data("examples/primates_9_mtdna.phy"))
    options = {"dna": "F84", "nni": "ols"}
    one = dendrix.bootstrap(sequences, 0, 0, dna="F84", method="nj", nni="none",
                            lengths="none")[0]
    _, many = dendrix.bootstrap(sequences, 5, 8, dna="JC69", method="bionj")
    for start in [one, one + "".join(many)]:
        tree, trees = dendrix.bootstrap(sequences, 4, 2, start=start, **options)
        run = run_program(data("examples/primates_9_mtdna.phy"),
                          program_args(dict(options, start=start), workdir), workdir,
                          replicates=4, seed=2)
        assert run.status == 0, run.err
        assert run.tree == tree.encode()
        assert run.boot == "".join(trees).encode()
    with pytest.raises(dendrix.InputError) as raised:
        dendrix.bootstrap(sequences, 4, 2, start=one + many[0], **options)
    assert "holds 2 trees; this run needs 1" in str(raised.value)


def test_bad_counts_raise_the_program_s_messages():
    sequences = dendrix.read(data("examples/primates_9_mtdna.phy"))
    with pytest.raises(dendrix.InputError) as raised:
        dendrix.bootstrap(sequences, -3, 1, dna="F84")
    assert str(raised.value) == ". Error: --bootstrap option: '-3' invalid number of bootstrap " \
        "replicates."
    with pytest.raises(dendrix.InputError) as raised:
        dendrix.bootstrap(sequences, 3, -1, dna="F84")
    assert str(raised.value) == ". Error: --seed option: '-1' invalid seed."
