"""dendrix.distances against the program: the matrix file it writes with
--output_matrix (the module's matrix printed the same way), and every bit of
the driver's own computation from the file (matrix_bits)."""
import warnings

import numpy as np
import pytest

import dendrix
from conftest import data, matrix_text, program_args, program_bits, run_program

BLOSUM = str(data("scoring/blosum62_labelled.txt"))

# (alignment, options of the module, the file's --format)
CASES = [
    ("examples/primates_9_mtdna.phy", {"dna": "F84"}, None),
    ("examples/primates_9_mtdna.phy", {"dna": "TN93", "gamma": 0.5}, None),
    ("examples/primates_9_mtdna.phy", {"dna": "K2P", "threads": 3}, None),
    ("examples/primates_9_mtdna.phy", {"dna": "JC69", "gamma": 0.0}, None),
    ("examples/primates_9_mtdna.phy", {"dna": "TransversionOnly"}, None),
    ("examples/primates_9_mtdna.phy", {"dna": "LogDet", "threads": 2}, None),
    ("real/gusanos16S.mafft.fas", {"dna": "F84", "threads": 4}, None),
    ("real/gusanos16S.mafft.fas", {"dna": "LogDet", "remove_gaps": True}, None),
    ("real/gusanos16S.mafft.fas", {"dna": "R", "remove_gaps": True, "gamma": 2.0}, None),
    ("real/brown.nuc", {"dna": "TN93"}, None),
    ("real/lysozymeSmall.nuc", {"dna": "K2P"}, None),
    ("real/sceloporus.nex", {"dna": "F84"}, None),
    ("driver/dna_9_888_primates_sequential.phy", {"dna": "F84"}, "S"),
    ("alignments/dna_4_8_undetermined.phy", {"dna": "JC69"}, None),
    ("alignments/protein_6_130_lysozyme.fasta", {"protein": "LG"}, None),
    ("alignments/protein_6_130_lysozyme.fasta", {"protein": "WAG", "gamma": 0.3}, None),
    ("alignments/protein_6_130_lysozyme.fasta", {"protein": "JTT", "remove_gaps": True}, None),
    ("alignments/protein_6_130_lysozyme.fasta", {"protein": "Dayhoff", "threads": 3}, None),
    ("real/avian_ovomucoids.nex", {"protein": "MtREV"}, None),
    ("real/140.gz", {"protein": "LG", "threads": 4}, None),
    ("scoring/protein_6_48_scoring.phy", {"scoring": BLOSUM}, None),
    ("scoring/protein_6_48_scoring.phy", {"scoring": BLOSUM, "remove_gaps": True}, None),
    ("formats/dna.sto", {"dna": "S", "scoring": BLOSUM}, None),
]


def bits_settings(options, layout):
    """The options as the bits helper takes them (the settings' long names)."""
    words = [] if layout is None else ["format=" + layout]
    for key, value in options.items():
        if key in ("dna", "protein"):
            words.append("%s=%s" % (key, value))
        elif key == "scoring":
            words.append("input_scoring=" + value)
        elif key == "gamma":
            words.append("gamma=%r" % value)
        elif key == "remove_gaps":
            words.append("remove_gap")
        elif key == "threads":
            words.append("threads=%d" % value)
    return words


@pytest.mark.parametrize("alignment,options,layout", CASES,
                         ids=["%s-%s" % (c[0].split("/")[-1], "-".join(map(str, c[1].values())))
                              for c in CASES])
def test_distances_are_the_program_s_to_the_last_bit(alignment, options, layout, workdir):
    path = data(alignment)
    format = {"S": "sequential"}.get(layout, "interleaved")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dendrix.DendrixWarning)
        names, sequences = dendrix.read(path, format=format)
        got_names, D = dendrix.distances((names, sequences), **options)
    assert got_names == names
    assert D.dtype == np.float64 and D.shape == (len(names), len(names))
    settings = dict(options, format=layout) if layout else options
    run = run_program(path, program_args(settings, workdir) + ["--quiet"], workdir, matrix=True)
    assert run.status == 0, run.err
    assert run.matrix == matrix_text(names, D)
    assert np.array_equal(D.view(np.uint64), program_bits(path, bits_settings(options, layout)))


def test_every_form_of_sequences_gives_the_same_matrix():
    names, texts = dendrix.read(data("examples/primates_9_mtdna.phy"))
    _, want = dendrix.distances((names, texts), dna="F84")
    forms = [
        dict(zip(names, texts)),
        list(zip(names, texts)),
        [[n, t.lower()] for n, t in zip(names, texts)],
        (tuple(names), tuple(texts)),
    ]
    for form in forms:
        got_names, got = dendrix.distances(form, dna="F84")
        assert got_names == names
        assert np.array_equal(got.view(np.uint64), want.view(np.uint64))


def test_biopython_records_are_sequences():
    Bio = pytest.importorskip("Bio.SeqRecord")
    from Bio.Seq import Seq
    names, texts = dendrix.read(data("examples/primates_9_mtdna.phy"))
    records = [Bio.SeqRecord(Seq(t), id=n) for n, t in zip(names, texts)]
    assert np.array_equal(dendrix.distances(records, dna="K2P")[1],
                          dendrix.distances((names, texts), dna="K2P")[1])


def test_bad_sequences_raise_the_program_s_messages():
    cases = [
        (lambda: dendrix.distances({"a": "ACGT", "b": "ACGTA"}, dna="F84"), dendrix.InputError,
         "Error: Problem with species b's sequence.\n\n        Observed length=5 expected "
         "length=4."),
        (lambda: dendrix.distances({"a": "ACGT", "b": "AC!T"}, dna="F84"), dendrix.InputError,
         "Error: bad symbol: \"!\" at position 2 of species b."),
        (lambda: dendrix.distances([("a", "ACGT"), ("a", "ACGA")], protein="LG"),
         dendrix.InputError, "Error: two sequences are named a."),
        (lambda: dendrix.distances({"a": "ACGT"}, dna="F84"), dendrix.InputError,
         "Error: dataset 1 holds 1 taxa; a tree needs at least two."),
        (lambda: dendrix.distances({"a": "AC-T", "b": "ACGT"}, dna="F85"), dendrix.InputError,
         ". Error: --dna option: 'F85' is not a DNA model: F84, TN93, K2P, JC69, "
         "TransversionOnly, LogDet or Scoredist (with -S)."),
        (lambda: dendrix.distances({"a": "ACGT", "b": "ACGT"}, dna="S"), dendrix.InputError,
         ". Error: --dna option: scoring-matrix distances need a scoring matrix file; give it "
         "with -S file."),
        (lambda: dendrix.distances({"a": "ACGT", "b": "ACGT"}), ValueError,
         "distances need a model: dna=\"F84\" (or another DNA model), protein=\"LG\" (or another "
         "protein model) or scoring=FILE"),
        (lambda: dendrix.distances({"a": "ACGT", "b": "ACGT"}, dna="F84", protein="LG"),
         ValueError, "give one of dna=, protein= and scoring= (scoring with dna=\"S\" for a DNA "
         "scoring matrix)"),
        (lambda: dendrix.distances("ACGT", dna="F84"), TypeError, None),
        (lambda: dendrix.distances({"a": "ACGT", "b": "ACGT"}, dna="F84", gamma=-1.0),
         dendrix.InputError, ". Error: --gamma option: '-1' invalid gamma shape."),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as raised:
            call()
        if message is not None:
            assert str(raised.value) == message


def test_a_data_set_beyond_the_memory_raises_memory_error():
    available = 0
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                available = int(line.split()[1]) * 1024
    taxa = 60000  # D alone is 29 GB, its averages table more
    if available == 0 or available > 8 * taxa * taxa:
        pytest.skip("this machine has room for %d taxa" % taxa)
    sequences = [("t%d" % i, "ACGT"[i % 4]) for i in range(taxa)]
    with pytest.raises(MemoryError) as raised:
        dendrix.distances(sequences, dna="JC69")
    assert str(raised.value) == ". Err: low memory"
