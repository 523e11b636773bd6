/*
 * Builds the help screen as one string with its terminal styles in place and writes it to standard
 * output. The text exists once, in the styled form; the plain form is made from it by taking the
 * escape sequences out, so the two cannot differ in wording. Usage first asks whether the terminal
 * shows styles, then picks the form and writes it. Small helpers lay out the option forms, and
 * some of them leave a style switched on for their caller to close.
 */
#include "app/help_text.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/output_file.h"

namespace dendrix {

namespace {

// Terminal styles of the help screen.
const std::string bold = "\033[00;01m";
// Each style begins with 00, which clears the attributes set before it. Underline after bold
// therefore replaces bold, and no return to normal is needed between the two.
const std::string underline = "\033[00;04m";
// All three sequences end in 'm' and hold no other 'm'; withoutStyles depends on this to find
// where a sequence stops.
const std::string normal = "\033[00;00m";

// One entry of the OPTIONS block: the forms, then lines indented by two tabs.
std::string entry(const std::string& forms, const std::vector<std::string>& lines) {
  // The forms made by flag and withArgument arrive with their last style still on; it is closed
  // here, before the description lines, which would otherwise be bold or underlined too.
  std::string text = "\t" + forms + normal + "\n";
  for (const std::string& line : lines) text += "\t\t" + line + "\n";
  return text + "\n";
}

// "-x argument, --long=argument" with the letter and names in bold and the
// argument underlined.
std::string withArgument(const std::string& shortForm, const std::string& longForm,
                         const std::string& argument) {
  std::string text;
  // An option without a short letter passes an empty shortForm, and the short form goes together
  // with its comma.
  if (!shortForm.empty()) text += bold + shortForm + " " + underline + argument + normal + ", ";
  // The underline is left open for entry to close. For "-d", "--datasets", "datasets" the reader
  // sees "-d datasets, --datasets=datasets".
  return text + bold + longForm + "=" + underline + argument;
}

// The form of an option that takes no argument. Bold stays on at the end, so the result has to go
// through entry or be followed by normal.
std::string flag(const std::string& shortForm, const std::string& longForm) {
  std::string text;
  if (!shortForm.empty()) text += bold + shortForm + normal + ", ";
  return text + bold + longForm;
}

// One item of the SYNOPSIS block, such as [-m method], or [-s] when the argument is empty. Unlike
// flag and withArgument it closes its own style, so items can be joined with plain blanks.
std::string bracket(const std::string& letter, const std::string& argument = "") {
  std::string text = "[" + bold + letter;
  if (!argument.empty()) text += " " + underline + argument;
  return text + normal + "]";
}

// The text without its escape sequences (ESC [ ... m).
std::string withoutStyles(const std::string& styled) {
  std::string plain;
  for (std::size_t k = 0; k < styled.size(); ++k) {
    if (styled[k] == '\033') {
      // Between ESC and its 'm' the styles hold just '[', digits and ';', so the first 'm' found
      // is the end of the sequence and not a letter of the text.
      const std::size_t end = styled.find('m', k);
      // A sequence that is never closed drops the rest of the text.
      if (end == std::string::npos) break;
      // The loop's own step then moves past the 'm'. In bold followed by "NAME", ESC is at 0 and
      // 'm' at 7, so copying resumes at 8 with the 'N'.
      k = end;
      continue;
    }
    plain += styled[k];
  }
  return plain;
}

}  // namespace

void writeScreen(const std::string& text) {
  writeStandardOutput(text);
  std::fflush(stderr);
}

// The std::string on the left makes + join text; two plain character pointers could not be added.
std::string versionText() { return std::string("dendrix ") + DENDRIX_VERSION; }

// The overload without an argument gives the styled text, so the call inside does not come back
// here.
std::string usageText(bool styled) { return styled ? usageText() : withoutStyles(usageText()); }

// The terminal test comes first: output sent to a pipe or a file is plain whatever the environment
// says.
bool helpStyled() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* noColor = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty counts as not set.
  if (noColor && *noColor) return false;
  const char* term = std::getenv("TERM");
  // The tests run from left to right, so a std::string is never made from a null TERM.
  return term && *term && std::string(term) != "dumb";
}

// Every option stands twice here, as an item of SYNOPSIS and as an entry of OPTIONS, and nothing
// ties the two together: a new or renamed option has to be changed in both. Titles close their own
// style, and the blocks are parted by an empty line.
std::string usageText() {
  std::string text;
  text += bold + "NAME" + normal + "\n";
  text += "\tDendrix - A distance based phylogeny reconstruction algorithm.\n\n";
  text +=
      "\tIn simulations its balanced minimum-evolution trees, refined by NNI, SPR\n"
      "\tand TBR, recover the true topology at least as often as NJ, BIONJ and\n"
      "\tUNJ, and it builds them much faster on large data sets.\n\n";
  text +=
      "\tThe methods are described in: R. Desper and O. Gascuel, Fast and accurate\n"
      "\tphylogeny reconstruction algorithms based on the minimum-evolution\n"
      "\tprinciple, J. Comput. Biol. 9(5):687-705, 2002; and R. Desper and\n"
      "\tO. Gascuel, Theoretical foundation of the balanced minimum evolution\n"
      "\tmethod of phylogenetic inference and its relationship to weighted\n"
      "\tleast-squares tree fitting, Mol. Biol. Evol. 21(3):587-598, 2004.\n"
      "\tPlease cite them when you publish results obtained with this program.\n";
  text += "\n";

  text += bold + "SYNOPSIS" + normal + "\n";
  text += "\t" + bold + "dendrix " + normal + bracket("-m", "method") + " " +
          bracket("-i", "input data file") + " " + bracket("-T", "input tree file") + "\n";
  text += "\t" + bracket("-o", "output tree file") + " " +
          bracket("-I", "output information file") + " " + bracket("-d", "datasets") + "\n";
  text += "\t" + bracket("-n", "NNI") + " " + bracket("-w", "branch") + " " + bracket("-s") + " " +
          bracket("-t") + " " + bracket("-a") + " " + bracket("-v") + " " + bracket("-h") + "\n";
  // The options that have no short letter, and -S.
  text += "\t" + bracket("-S", "scoring matrix file") + " " + bracket("--dna", "model") + " " +
          bracket("--protein", "model") + " " + bracket("--format", "format") + "\n";
  text += "\t" + bracket("--gamma", "shape") + " " + bracket("--remove_gap") + " " +
          bracket("--bootstrap", "replicates") + " " + bracket("--seed", "seed") + "\n";
  text += "\t" + bracket("--replicates", "first-last") + " " +
          bracket("--support_from", "file,...") + " " + bracket("--output_boot", "file") + "\n";
  text += "\t" + bracket("--output_matrix", "file") + " " + bracket("--threads", "threads") + " " +
          bracket("--quiet") + " " + bracket("--version") + "\n";
  text += "\t" + bracket("--full_names") + "\n";
  text += "\n";

  text += normal + "\tYou can use dendrix with no arguments, in this case change the value of\n";
  text += normal + "\ta parameter by typing its corresponding character as shown on screen.\n";
  text += "\n";

  text += bold + "OPTIONS" + normal + "\n";
  // Entries with a short letter come first, in alphabetical order with the small letter before the
  // capital (-i before -I); those with a long name alone follow from --dna on.
  text += entry(flag("-a", "--append"),
                {"Use this option to append results to existing output files (if any).",
                 "By default output files will be overwritten."});
  text += entry(withArgument("-d", "--datasets", "datasets"),
                {"Use this option to indicate the number of datasets in your input",
                 "data file. By default, the number of datasets is 1."});
  text += entry(flag("-h", "--help"), {"Display this usage."});
  text += entry(withArgument("-i", "--input_data", "input data file"),
                {"The input data file contains distance matrix(ces).",
                 "Give - to read standard input; gzip data are read from files, pipes",
                 "and FIFOs alike. When the input is not a regular file (standard input,",
                 "a FIFO), the default output names are in the current folder:",
                 "stdin_dendrix_tree.txt, ... for standard input, NAME_dendrix_tree.txt,",
                 "... for any other."});
  text += entry(withArgument("-I", "--output_info", "output information file"),
                {"Use this option if you want dendrix to write information",
                 "about its execution in the output information file."});
  text +=
      entry(withArgument("-m", "--method", "method"),
            {"dendrix computes a tree using a distance algorithm.",
             "You may choose this method from:", "(b)alanced_GME (default), (O)LS_GME, B(I)ONJ,",
             "(N)J or (U)NJ."});
  text += entry(
      withArgument("-n", "--NNI", "NNI"),
      {"This option sets the type of tree swapping (NNI)",
       "You may choose the NNI type from:", "(b)alanced_NNI (default), (O)LS_NNI or (n)one."});
  text += entry(withArgument("-o", "--output_tree", "output tree file"),
                {"dendrix will write the infered tree into the output tree file."});
  text += entry(flag("-s", "--SPR"), {"Use this option to do SPR postprocessing."});
  text += entry(withArgument("-S", "--input_scoring", "scoring matrix file"),
                {"Use this option if you want dendrix to compute distance from alignment",
                 "using data in the scoring matrix file."});
  text += entry(flag("-t", "--TBR"), {"Use this option to do TBR postprocessing."});
  text += entry(withArgument("-T", "--input_topology", "input tree file"),
                {"dendrix may use an existing topology available in the input tree file",
                 "which corresponds to the input dataset."});
  text += entry(flag("-v", "--verbose"), {"Use this option to turn dendrix in verbose mode."});
  // This setting counts when no NNI is done; printOptions likewise writes its branch length line
  // just in that case.
  text += entry(withArgument("-w", "--branch_length", "branch"),
                {"Use this option to indicate the branch length to assign to the tree.",
                 "You may choose the branch length from: (b)alanced (default), (O)LS",
                 "or (n)one. (n)one is only available with BIONJ, NJ or UNJ.",
                 "Only helpful when not doing NNI."});

  text += entry(withArgument("", "--dna", "model"),
                {"The input data file contains aligned nucleotide sequences.",
                 "You may choose the evolutionary model from: (F)84, (T)N93, (K)2P,",
                 "(J)C69, t(R)ansversion_only, (L)ogDet or (S)coredist; (S)coredist",
                 "needs the scoring matrix file of -S."});
  // The marked letters differ within the list here too: D belongs to DCMut, so Dayhoff is marked
  // by its H.
  text += entry(withArgument("", "--protein", "model"),
                {"The input data file contains aligned protein sequences.",
                 "You may choose the evolutionary model from: (W)AG, (J)TT, (L)G,",
                 "day(H)off, (D)CMut, (M)tREV, (R)tREV, (C)pREV, (V)T or (S)coredist;",
                 "(S)coredist needs the scoring matrix file of -S."});
  text += entry(withArgument("", "--format", "format"),
                {"Layout of the input alignment: (I)nterleaved (default),",
                 "(S)equential or (F)ASTA. A file that begins with '>' is read",
                 "as FASTA whatever the layout; it holds one data set."});
  text += entry(withArgument("", "--gamma", "shape"),
                {"Shape of the gamma distribution of rates across sites,",
                 "a positive number, or 0 for no rate variation. By default, 1.0."});
  text += entry(flag("", "--remove_gap"),
                {"Use this option to remove the alignment sites that hold gaps."});
  text += entry(flag("", "--full_names"),
                {"Keep the names of PHYLIP matrices and alignments whole. By default",
                 "they are cut to 20 characters, as they always were; FASTA, NEXUS",
                 "and Stockholm names are always kept whole."});
  text += entry(withArgument("", "--bootstrap", "replicates"),
                {"Use this option to analyse this number of bootstrap replicates of",
                 "an input alignment and write the tree with the support of its",
                 "internal branches. By default, no replicate."});
  // For example, a run of 100 replicates can be split into 1-50 and 51-100, each part with the
  // same --bootstrap and --seed; the two files joined in that order equal the file of the whole
  // run.
  text += entry(withArgument("", "--replicates", "first-last"),
                {"With --bootstrap and --seed, compute only these replicates of the run,",
                 "numbered from 1, each drawn as the whole run draws it, and write their",
                 "trees to the output bootstrap file; no tree file is written. The",
                 "ranges of a split run, concatenated in order, give the whole run's",
                 "output bootstrap file."});
  // This is the second half of a split run. The same file named twice is refused by
  // checkDistinctFiles, since its trees would raise the count.
  text += entry(withArgument("", "--support_from", "file,..."),
                {"With --bootstrap, compute the tree and take its replicate trees from",
                 "these output bootstrap files, in order, instead of computing them;",
                 "they must hold the --bootstrap number of trees over the data set's",
                 "taxa. The tree file is that of the whole run."});
  text += entry(withArgument("", "--output_boot", "output bootstrap file"),
                {"dendrix will write the trees of the bootstrap replicates into the",
                 "output bootstrap file."});
  text += entry(withArgument("", "--threads", "threads"),
                {"Use this option to compute pairwise distances and analyse bootstrap",
                 "replicates with this number of threads (1 to 1024). By default, 1.",
                 "Output files are the same whatever the number of threads."});
  text += entry(withArgument("", "--output_matrix", "output matrix file"),
                {"Use this option if you want dendrix to write every distance matrix",
                 "it computes from an alignment into the output matrix file."});
  // The upper limit is 2^32 - 1, the largest 32-bit unsigned number. Without this option the seed
  // changes with the time, so two runs may draw different replicates; printOptions records the
  // seed when replicates are asked for.
  text += entry(withArgument("", "--seed", "seed"),
                {"Seed of the random generator that draws the bootstrap replicates,",
                 "an integer from 0 to 4294967295. By default, the current time."});
  text += entry(flag("", "--quiet"),
                {"Use this option to write nothing on standard output but warnings, and",
                 "no progress line on a terminal. Errors are written as always."});
  text += entry(flag("", "--version"), {"Display the version of dendrix."});

  // The same line that --version gives, so the two always name the same version.
  text += normal + "\n" + versionText() + "\n";
  return text;
}

void Usage() { writeScreen(usageText(helpStyled())); }
}  // namespace dendrix
