"""dendrix.read: every form the program reads gives the same data set, and
the data set is the program's (the tree or matrix of what read gives is the
program's file for the file itself); the readers' failures raise InputError
with the program's message, byte for byte."""
import gzip
import warnings

import numpy as np
import pytest

import dendrix
from conftest import DATA, data, matrix_text, run_program


def layout_of(path):
    name = path.name
    return "sequential" if "sequential" in name and not name.endswith(".nex") else "interleaved"


@pytest.mark.parametrize("kind", ["dna", "protein", "matrix"])
def test_every_form_of_a_data_set_reads_alike(kind, workdir):
    files = sorted(p for p in (DATA / "formats").glob(kind + "*"))
    assert len(files) >= 6
    # The same bytes compressed read alike too.
    compressed = workdir / (files[0].name + ".gz")
    compressed.write_bytes(gzip.compress(files[0].read_bytes()))
    files.append(compressed)
    read = [dendrix.read(path, format=layout_of(path)) for path in files]
    names, values = read[0]
    for path, (other_names, other_values) in zip(files, read):
        assert other_names == names, path
        if kind == "matrix":
            assert isinstance(other_values, np.ndarray) and other_values.dtype == np.float64
            assert np.array_equal(other_values, values), path
        else:
            assert other_values == values, path


# Files of each form, with the program's options that analyse them.
ANALYSED = [
    ("formats/matrix_upper_unlabelled.nex", []),
    ("formats/matrix_strict_lower.phy", []),
    ("driver/matrix_primates_9_upper.phy", []),
    ("driver/matrix_4_utf8_name_across_cut.phy", []),
    ("driver/matrix_3_alpha.phy", []),
    ("fuzz/matrix/matrix_3_paren_in_second_name.phy", []),
    ("formats/dna_sequential.nex", ["--dna=F84"]),
    ("formats/protein.sto", ["--protein=WAG"]),
    ("formats/dna_strict_interleaved.phy", ["--dna=TN93"]),
    ("real/globins-all.phy", ["--protein=LG"]),
    ("real/140.gz", ["--protein=JTT"]),
    ("real/gusanos16S.mafft.fas", ["--dna=K2P"]),
    ("alignments/dna_2_6_long_name.phy", ["--dna=JC69"]),
    ("alignments/dna_3_20_wrapped.fasta", ["--dna=F84"]),
]


@pytest.mark.parametrize("name,args", ANALYSED)
def test_what_read_gives_is_the_program_s_data_set(name, args, workdir):
    path = data(name)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        names, values = dendrix.read(path)
    run = run_program(path, args, workdir, matrix=bool(args))
    assert run.status == 0, run.err
    if not args:
        assert run.tree == dendrix.tree(values, names).encode() + b"\n"
        return
    model = args[0][2:].split("=")
    _, D = dendrix.distances((names, values), **{model[0]: model[1]})
    assert run.matrix == matrix_text(names, D)
    # The reader's own warnings (names cut to 20 characters) are the program's.
    for w in caught:
        assert ("\n Warning: " + str(w.message) + "\n").encode() in run.out


def write(path, content):
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    return path


# Inputs the readers refuse: (file under tests/data, or a name and its bytes;
# whether it is an alignment, analysed as proteins by likelihood).
REFUSED = [
    ("alignments/dna_2_10_stop_in_first.phy", True),
    ("alignments/dna_3_10_digit.phy", True),
    ("alignments/dna_3_10_interleaved_cut_first_block.phy", True),
    ("alignments/dna_3_12_interleaved_cut_second_block.phy", True),
    ("alignments/dna_3_12_interleaved_overlong.phy", True),
    ("alignments/dna_3_12_interleaved_short.phy", True),
    ("alignments/dna_3_20_sequential_short_line.phy", True),
    ("driver/matrix_0_taxa.phy", False),
    ("driver/matrix_1_taxon.phy", False),
    ("fuzz/matrix/matrix_2_repeated_name.phy", False),
    ("fuzz/strict_phylip/nul_in_name.phy", False),
    (("empty.phy", ""), False),
    (("blank.phy", " \n\t\n"), False),
    (("binary.phy", b"\x00\x01\x02binary"), False),
    (("compressed.phy", b"BZh91AY&SY"), False),
    (("damaged.gz", gzip.compress(b"3\na 0 1 2\nb 1 0 3\nc 2 3 0\n")[:-12]), False),
    (("short.phy", "3\na 0 1 2\nb 1 0 3\n"), False),
    (("size.phy", "x\na 0\n"), False),
    (("negative.phy", "2\na 0 -1\nb -1 0\n"), False),
    (("twice.fasta", ">a\nACGT\n>a\nACGA\n"), True),
    (("lengths.fasta", ">a\nACGT\n>b\nACGTA\n"), True),
    (("gaps.fasta", ">a\nAC--\n>b\n--GT\n"), True),
    (("nexus.nex", "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=2 NCHAR=4;\nMATRIX\na ACGT\n;\nEND;\n"),
     True),
]


@pytest.mark.parametrize("source,alignment", REFUSED,
                         ids=[s if isinstance(s, str) else s[0] for s, _ in REFUSED])
def test_refused_input_raises_the_program_s_message(source, alignment, workdir):
    path = data(source) if isinstance(source, str) else write(workdir / source[0], source[1])
    run = run_program(path, ["--protein=LG"] if alignment else [], workdir)
    assert run.status == 1
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", dendrix.DendrixWarning)
        with pytest.raises(dendrix.InputError) as raised:
            names, values = dendrix.read(path)
            if alignment:
                dendrix.distances((names, values), protein="LG")
            else:
                dendrix.tree(values, names)
    assert raised.value.report.encode() == run.err
    assert str(raised.value) == run.err.decode("utf-8", "replace").strip(" \n")


def test_missing_files_and_bad_layouts():
    with pytest.raises(FileNotFoundError):
        dendrix.read(DATA / "no such file.phy")
    with pytest.raises(dendrix.InputError) as raised:
        dendrix.read(data("examples/primates_9_mtdna.phy"), format="columns")
    assert str(raised.value) == \
        ". Error: --format option: 'columns' is not a sequence format: Interleaved, Sequential or " \
        "FASTA."
    with pytest.raises(dendrix.InputError) as raised:
        dendrix.read(DATA / "formats")
    assert "formats" in str(raised.value)
