#!/usr/bin/env python3
"""Writes one DNA alignment, one protein alignment, one distance matrix and
one user tree in every input form the program reads, for the tests that
compare the outputs of the forms byte for byte.

Usage (from this directory): ./make_formats.py
The data: the first 7 primates and 75 sites of ../alignments/dna_9_888_primates.phy
(a few gaps and unknown states put in), the lysozymes of
../driver/protein_6_130_lysozyme_sequential.phy (full stops expanded), and
the matrix of ../driver/matrix_primates_9.phy; names given blanks, written
with underscores in the forms that cannot hold a blank.
"""

DNA_NAMES = ["Homo sap", "Pan trogl", "Gorilla g", "Pongo pygm", "Hylobates", "Macaca fus",
             "Saimiri sc"]
PROTEIN_NAMES = ["Langur sp", "Baboon x", "Human h", "Rat r", "Cow bos", "Horse equ"]
MATRIX_NAMES = ["Homo sap", "Pan trogl", "Gorilla g", "Pongo pygm", "Hylobates", "Macaca fus",
                "Squir Monk", "Tarsius", "Lemur"]


def under(name):
    return name.replace(" ", "_")


def read_phylip_tokens(path):
    tokens = open(path).read().split()
    n, length = int(tokens[0]), int(tokens[1])
    seqs, pos = [], 2
    for _ in range(n):
        pos += 1
        s = ""
        while len(s) < length:
            s += tokens[pos]
            pos += 1
        seqs.append(s)
    return seqs


def dna_data():
    seqs = [s[:75] for s in read_phylip_tokens("../alignments/dna_9_888_primates.phy")[:7]]
    seqs = [list(s) for s in seqs]
    seqs[2][10] = "-"
    seqs[2][11] = "-"
    seqs[4][40] = "?"
    seqs[6][70] = "N"
    seqs[5][3] = "-"
    return ["".join(s) for s in seqs]


def protein_data():
    seqs = read_phylip_tokens("../driver/protein_6_130_lysozyme_sequential.phy")
    first = seqs[0]
    return ["".join(first[i] if c == "." else c for i, c in enumerate(s)) for s in seqs]


def chunks(s, width):
    return [s[i:i + width] for i in range(0, len(s), width)]


def write(name, text):
    with open(name, "w", newline="") as f:
        f.write(text)


def relaxed_phylip(names, seqs):
    out = "%d %d\n" % (len(seqs), len(seqs[0]))
    for n, s in zip(names, seqs):
        out += "%-11s%s\n" % (under(n), s)
    return out


def fasta(names, seqs):
    return "".join(">%s some description\n%s\n" % (under(n), "\n".join(chunks(s, 40)))
                   for n, s in zip(names, seqs))


def strict_interleaved(names, seqs, width):
    # Names padded to ten columns; a ten-character name runs straight into
    # its states. The second block has no blank line before it and indented
    # lines, the third one a blank line.
    blocks = list(zip(*[chunks(s, width) for s in seqs]))
    out = "  %d   %d\n" % (len(seqs), len(seqs[0]))
    for n, first in zip(names, blocks[0]):
        out += "%-10s%s\n" % (n, " ".join(chunks(first, 10)))
    for b, block in enumerate(blocks[1:]):
        if b % 2 == 1:
            out += "\n"
        for part in block:
            out += ("          " if b % 2 == 0 else "") + " ".join(chunks(part, 10)) + "\n"
    return out


def strict_sequential(names, seqs, width):
    out = "%d %d\n" % (len(seqs), len(seqs[0]))
    for n, s in zip(names, seqs):
        lines = chunks(s, width)
        out += "%-10s%s\n" % (n, lines[0])
        for line in lines[1:]:
            out += line + "\n"
    return out


def quoted(name):
    return "'%s'" % name.replace("'", "''") if " " in name else name


def with_matchchar(seqs, char):
    first = seqs[0]
    out = [first]
    for s in seqs[1:]:
        out.append("".join(char if i % 3 == 0 and c == first[i] else c for i, c in enumerate(s)))
    return out


def nexus_data(names, seqs, datatype, interleave, block):
    """A DATA block (or TAXA and CHARACTERS), comments, quoted names, the
    states written with matchchar, and (CHARACTERS) gap and missing symbols
    other than the defaults."""
    gap, missing = ("-", "?") if block == "data" else ("~", "!")
    coded = [s.replace("-", gap).replace("?", missing) for s in seqs]
    coded = with_matchchar(coded, ".")
    out = "#NEXUS\n[written by make_formats.py; comments [nested] are skipped]\n\n"
    if block == "data":
        out += "BEGIN DATA;\n  DIMENSIONS NTAX=%d NCHAR=%d;\n" % (len(seqs), len(seqs[0]))
    else:
        out += "begin taxa;\n  dimensions ntax=%d;\n  taxlabels %s;\nend;\n\n" % (
            len(seqs), " ".join(quoted(n) for n in names))
        out += "Begin Characters;\n  Dimensions nchar=%d;\n" % len(seqs[0])
    out += "  FORMAT DATATYPE=%s MISSING=%s GAP=%s MATCHCHAR=.%s;\n" % (
        datatype, missing, gap, " INTERLEAVE" if interleave else "")
    out += "  OPTIONS GAPMODE=MISSING;\n  MATRIX\n"
    width = max(len(quoted(n)) for n in names) + 2
    if interleave:
        blocks = list(zip(*[chunks(s, 40) for s in coded]))
        for b, block_rows in enumerate(blocks):
            for n, part in zip(names, block_rows):
                out += "    %-*s%s\n" % (width, quoted(n), part)
            if b + 1 < len(blocks):
                out += "\n"
    else:
        for n, s in zip(names, coded):
            out += "    %-*s%s [%d]\n" % (width, quoted(n), "\n      ".join(chunks(s, 50)), len(s))
    out += "  ;\nEND;\n\nbegin assumptions;\n  options deftype=unord;\nend;\n"
    return out


def stockholm(names, seqs):
    out = "# STOCKHOLM 1.0\n#=GF ID   test\n#=GF DE   made by make_formats.py\n"
    for n in names:
        out += "#=GS %s AC X%d\n" % (under(n), len(n))
    width = max(len(n) for n in names) + 2
    for b, part in enumerate(zip(*[chunks(s, 45) for s in seqs])):
        out += "\n"
        for n, p in zip(names, part):
            out += "%-*s%s\n" % (width, under(n), p.replace("-", "." if b == 0 else "-"))
            if n == names[0]:
                out += "#=GR %s SS %s\n" % (under(n), "." * len(p))
        out += "#=GC SS_cons %s\n" % ("<" * len(part[0]))
    return out + "//\n"


def alignment_forms(prefix, names, seqs, datatype, width):
    write(prefix + ".phy", relaxed_phylip(names, seqs))
    write(prefix + ".fasta", fasta(names, seqs))
    write(prefix + "_strict_interleaved.phy", strict_interleaved(names, seqs, width))
    write(prefix + "_strict_sequential.phy", strict_sequential(names, seqs, width))
    write(prefix + "_interleaved.nex", nexus_data(names, seqs, datatype, True, "data"))
    write(prefix + "_sequential.nex", nexus_data(names, seqs, datatype, False, "characters"))
    write(prefix + ".sto", stockholm(names, seqs))


def matrix_rows():
    lines = open("../driver/matrix_primates_9.phy").read().split("\n")[1:]
    return [line.split()[1:] for line in lines if line.strip()]


def matrix_forms():
    rows = matrix_rows()
    n = len(rows)
    names = MATRIX_NAMES
    write("matrix.phy", "%d\n" % n + "".join(
        "%s %s\n" % (under(names[i]), " ".join(rows[i])) for i in range(n)))
    # Strict square: one ten-character name runs into its first value; the
    # last row is wrapped over two lines.
    out = "%5d\n" % n
    for i in range(n):
        values = rows[i]
        if i == n - 1:
            out += "%-10s%s\n  %s\n" % (names[i], " ".join(values[:5]), " ".join(values[5:]))
        else:
            out += "%-10s%s\n" % (names[i], " ".join(values))
    write("matrix_strict_square.phy", out)
    write("matrix_strict_lower.phy", "%d\n" % n + "".join(
        "%-10s%s\n" % (names[i], "  ".join(rows[i][:i])) for i in range(n)))
    write("matrix_strict_upper.phy", "%d\n" % n + "".join(
        "%-10s%s\n" % (names[i], " ".join(rows[i][i + 1:])) for i in range(n)))
    taxa = "BEGIN TAXA;\n  DIMENSIONS NTAX=%d;\n  TAXLABELS\n    %s\n  ;\nEND;\n" % (
        n, "\n    ".join(quoted(x) for x in names))
    out = "#NEXUS\n\n" + taxa + "\nBEGIN DISTANCES; [lower triangle, diagonal: the defaults]\n"
    out += "  FORMAT TRIANGLE=LOWER DIAGONAL LABELS MISSING=?;\n  MATRIX\n"
    for i in range(n):
        out += "    %-14s%s\n" % (quoted(names[i]), " ".join(rows[i][:i + 1]))
    write("matrix_lower.nex", out + "  ;\nEND;\n")
    out = "#nexus\n" + taxa + "begin distances;\n  dimensions ntax=%d;\n" % n
    out += "  format triangle=upper nodiagonal nolabels;\n  matrix\n"
    for i in range(n - 1):
        out += "    %s\n" % " ".join(rows[i][i + 1:])
    write("matrix_upper_unlabelled.nex", out + "  ;\nend;\n")
    out = "#NEXUS\nBEGIN DISTANCES;\n  DIMENSIONS NEWTAXA NTAX=%d;\n  FORMAT TRIANGLE=BOTH;\n" % n
    out += "  MATRIX\n" + "".join("    %s %s\n" % (quoted(names[i]), " ".join(rows[i]))
                                  for i in range(n))
    write("matrix_square.nex", out + "  ;\nEND;\n")


TREE = "((((((Homo sap:0.04,Pan trogl:0.05):0.01,Gorilla g:0.06):0.02,Pongo pygm:0.09):0.01," \
       "Hylobates:0.1):0.03,Macaca fus:0.15):0.02,Squir Monk:0.17,(Tarsius:0.2,Lemur:0.2):0.05);"


def tree_forms():
    plain = TREE
    for name in MATRIX_NAMES:
        plain = plain.replace(name, under(name))
    write("tree.nwk", plain + "\n" + plain.replace(":0.2,", ":0.3,") + "\n")
    numbered = TREE
    for i, name in enumerate(MATRIX_NAMES):
        numbered = numbered.replace(name + ":", "%d:" % (i + 1))
    out = "#NEXUS\nBEGIN TAXA;\n  DIMENSIONS NTAX=%d;\n  TAXLABELS %s;\nEND;\n" % (
        len(MATRIX_NAMES), " ".join(quoted(x) for x in MATRIX_NAMES))
    out += "BEGIN TREES;\n  TRANSLATE\n" + ",\n".join(
        "    %d %s" % (i + 1, quoted(x)) for i, x in enumerate(MATRIX_NAMES)) + "\n  ;\n"
    out += "  TREE first = [&U] %s\n" % numbered
    quoted_tree = TREE.replace(":0.2,", ":0.3,")
    for name in MATRIX_NAMES:
        quoted_tree = quoted_tree.replace(name + ":", quoted(name) + ":")
    out += "  TREE * 'second tree' = [&R] %s\nEND;\n" % quoted_tree
    write("tree.nex", out)


alignment_forms("dna", DNA_NAMES, dna_data(), "DNA", 30)
alignment_forms("protein", PROTEIN_NAMES, protein_data(), "PROTEIN", 50)
matrix_forms()
tree_forms()
