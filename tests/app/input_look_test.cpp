/*
 * Feeds short texts to lookAtText and checks what is made of them: first the kind of input and its
 * two letter flags, then the advice built on that look. inputHint and proteinAsDnaWarning take the
 * look together with an Options record, so the same protein text gives different answers as the
 * data type and model change. The closing test calls holdsOnlyNucleotides on bare rows, without a
 * look. The texts are held in memory, and aln.phy is just a name to print.
 */
#include "app/input_look.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "core/codes.h"

namespace dendrix {
namespace {

TEST(InputLook, KindAndLettersOfEachForm) {
  struct Case {
    const char* what;
    // A std::string rather than a C string, because the NUL byte row has to carry a zero as its
    // sixth byte.
    std::string text;
    InputKind kind;
    bool nucleotide;
    bool protein;
  };
  const std::string dnaRows = "human   AACCTGGTAC\nchimp   AACCTGGTAT\ngorilla AGCCTGGTAC\n";
  // One number on the first line, as in the matrix rows, gives Unknown, while two numbers, as in 3
  // 10, give Alignment. In this table an Alignment has exactly one flag set and the other kinds
  // have none.
  const Case cases[] = {
      {"square matrix", "3\na 0 1 2\nb 1 0 3\nc 2 3 0\n", InputKind::Unknown, false, false},
      {"triangle", "3\na\nb 1\nc 2 3\n", InputKind::Unknown, false, false},
      {"PHYLIP DNA", " 3 10\n" + dnaRows, InputKind::Alignment, true, false},
      {"PHYLIP with ambiguity codes",
       " 3 10\nhuman   AACCTGRTAC\nchimp   AANCTGGTYT\ngorilla AGCCTGGTAC\n", InputKind::Alignment,
       true, false},
      // Later names of a sequential file are taken for sequence: too few to matter.
      {"sequential PHYLIP DNA",
       " 2 40\nhuman AACCTGGTACAACCTGGTAC\nAACCTGGTACAACCTGGTAC\n"
       "chimpanzee AACCTGGTACAACCTGGTAC\nAACCTGGTACAACCTGGTAC\n",
       InputKind::Alignment, true, false},
      {"PHYLIP protein", " 2 12\nLangur KIFERCELARTL\nBaboon KIFERCELARTL\n", InputKind::Alignment,
       false, true},
      {"FASTA with CR LF", ">human\r\nAACCTGGTAC\r\n>chimp\r\nAACCTGGTAT\r\n", InputKind::Alignment,
       true, false},
      {"FASTA protein", ">Langur\nKIFERCELARTLKKLGLDGY\n", InputKind::Alignment, false, true},
      {"NEXUS characters", "#nexus\nBEGIN CHARACTERS;\nmatrix\n a ACGT\n b ACGA\n;\nend;\n",
       InputKind::Alignment, true, false},
      // The DATATYPE a NEXUS file states decides, though the names of a tiny
      // file hold more letters than its states.
      {"tiny NEXUS DNA",
       "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=2 NCHAR=4;\nFORMAT DATATYPE = dna MISSING=?;\n"
       "MATRIX\n'Homo sapiens' ACGT\n'Pan troglodytes' ACGA\n;\nEND;\n",
       InputKind::Alignment, true, false},
      {"NEXUS protein stated",
       "#NEXUS\nBEGIN DATA;\nFORMAT datatype=PROTEIN;\nMATRIX\na ACGT\nb ACGA\n;\nEND;\n",
       InputKind::Alignment, false, true},
      {"NEXUS distances",
       "#NEXUS\nbegin taxa;\nend;\nbegin distances;\nmatrix\n a 0\n b 1 0\n;\nend;\n",
       InputKind::Unknown, false, false},
      {"Stockholm", "# STOCKHOLM 1.0\n#=GF ID x\nLangur KIFERCEL\n//\n", InputKind::Alignment,
       false, true},
      {"empty", "", InputKind::Empty, false, false},
      {"blank", "\n \t\r\n", InputKind::Blank, false, false},
      {"NUL byte", std::string("3\na 0\0", 6), InputKind::Binary, false, false},
      {"bzip2", "BZh91AY&SY", InputKind::Compressed, false, false},
      {"zstd", "\x28\xb5\x2f\xfd\x04", InputKind::Compressed, false, false},
      {"names in UTF-8", "2\nBr\xc3\xa9sil 0 1\nP\xc3\xa9rou 1 0\n", InputKind::Unknown, false,
       false},
  };
  for (const Case& c : cases) {
    InputLook look = lookAtText(c.text);
    EXPECT_EQ(look.kind, c.kind) << c.what;
    EXPECT_EQ(look.nucleotide, c.nucleotide) << c.what;
    EXPECT_EQ(look.protein, c.protein) << c.what;
  }
  // The literal is split after \xfd because a hex escape runs on over hex digits and would swallow
  // the 7. The zero that ends the signature is appended as a string of length 1, since a C string
  // would stop before it.
  EXPECT_EQ(lookAtText("\xfd"
                       "7zXZ" +
                       std::string(1, '\0'))
                .compression,
            "xz");
}

TEST(InputLook, HintFollowsTheRunsSettings) {
  Options options;
  options.inputDataName = "aln.phy";
  InputLook protein = lookAtText(">Langur\nKIFERCELARTLKKLGLDGY\n");
  // The record is changed step by step from here on, so the order of the checks matters. At first
  // both options are offered; with DNA chosen only --protein is left to suggest.
  EXPECT_EQ(inputHint(protein, &options),
            "This looks like a protein alignment: give --dna=MODEL or --protein=MODEL.");
  options.inputType = DataType::DNA;
  options.dnaModel = DnaModel::F84;
  EXPECT_EQ(inputHint(protein, &options),
            "This looks like a protein alignment: give --protein=MODEL.");
  options.dnaModel = DnaModel::SCOREDIST;  // any alphabet is right for a scoring matrix
  EXPECT_EQ(inputHint(protein, &options), "");
  options.inputType = DataType::PROTEIN;
  options.proteinModel = ProteinModel::WAG;
  EXPECT_EQ(inputHint(protein, &options), "");
  EXPECT_EQ(inputHint(lookAtText(""), &options), "'aln.phy' is empty.");
  // An input of unknown kind gives no hint, although the record still asks for protein.
  EXPECT_EQ(inputHint(lookAtText("3\na 0 1 2\n"), &options), "");
}

// A warning needs three things at once: one of the models TRANSVERSION and LOGDET, a look that
// says protein, and rows with a letter outside the DNA codes. ACGT with ACGE warns because of the
// E; RYKMSWBDHV does not, being ambiguity codes throughout.
TEST(InputLook, ProteinWarningOnlyForTheModelsThatTakeAnyLetter) {
  using Rows = std::vector<std::string_view>;
  Options options;
  options.inputType = DataType::DNA;
  const InputLook protein = lookAtText(">Langur\nKIFERCELARTLKKLGLDGY\n");
  const InputLook dna = lookAtText(">Langur\nACGTACGTAC\n");
  const Rows proteinRows{"KIFERCELARTLKKLGLDGY"};
  const std::string warning = "This looks like a protein alignment: give --protein=MODEL.";
  struct Case {
    DnaModel model;
    InputLook look;
    Rows rows;
    bool warns;
  };
  const Case cases[] = {
      {DnaModel::TRANSVERSION, protein, proteinRows, true},
      {DnaModel::LOGDET, protein, proteinRows, true},
      {DnaModel::F84, protein, proteinRows, false},  // refuses the letters, with the hint
      {DnaModel::LOGDET, dna, proteinRows, false},
      {DnaModel::LOGDET, protein, Rows{"RYKMSWBDHV", "NNXX--??"}, false},  // letters of DNA only
      {DnaModel::LOGDET, protein, Rows{"NNXX", "XX--"}, false},
      {DnaModel::LOGDET, protein, Rows{"ACGT", "ACGE"}, true},
      {DnaModel::LOGDET, lookAtText("3\na 0 1 2\n"), proteinRows, false},
  };
  for (const Case& c : cases) {
    options.dnaModel = c.model;
    EXPECT_EQ(proteinAsDnaWarning(c.look, &options, c.rows), c.warns ? warning : "")
        << constantToStr(c.model);
  }
  options.inputType = DataType::PROTEIN;
  options.proteinModel = ProteinModel::WAG;
  EXPECT_EQ(proteinAsDnaWarning(protein, &options, proteinRows), "");
}

TEST(InputLook, OnlyNucleotides) {
  using Rows = std::vector<std::string_view>;
  EXPECT_TRUE(holdsOnlyNucleotides(Rows{"ACGT-?", "acgu.N", "RYKMSWBDHVX"}));
  EXPECT_FALSE(holdsOnlyNucleotides(Rows{"ACGT", "ACGL"}));
  EXPECT_FALSE(holdsOnlyNucleotides(Rows{"NNN-", "?X"}));  // nothing to judge by
  EXPECT_FALSE(holdsOnlyNucleotides(Rows{"KIFERCELARTLKKLGLDGY"}));
  // The length 4 keeps the NUL and the T in the view; built from the bare pointer it would end
  // after AC.
  EXPECT_FALSE(holdsOnlyNucleotides(Rows{std::string_view("AC\0T", 4)}));
}

}  // namespace
}  // namespace dendrix
