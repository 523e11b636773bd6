/*
 * Writes the opening of the information file: a banner with the version, the papers to cite, and a
 * table of the settings in force. The driver asks for it once, at the first data set and before
 * that data set's heading. A run that appends leaves out banner and references but still writes
 * its settings, so each run in a shared file keeps its own table.
 */
#include "app/info_file.h"

#include <cstdio>
#include <string>

#include "app/options.h"
#include "core/codes.h"

namespace dendrix {

namespace {

// Takes an int, so any value but 0 reads as "yes"; a bool converts to 0 or 1.
const char* yesNo(int flag) { return flag ? "yes" : "no"; }

// The list is fixed: every reference is written whichever method the run uses.
void printReferences(std::FILE* out) {
  std::fprintf(out, "\nPapers to be cited:\n");
  std::fprintf(out,
               "\nDendrix algorithms (balanced and OLS GME, balanced and OLS NNI, balanced and OLS "
               "branch length optimization):\n");
  std::fprintf(
      out,
      "\tDesper R. and Gascuel O. 2002. Fast and accurate phylogeny reconstruction algorithms "
      "based on the minimum-evolution principle.\n"
      "\tJournal of Computational Biology 9(5):687-705.\n");
  std::fprintf(out, "\nBIONJ algorithm:\n");
  std::fprintf(
      out,
      "\tGascuel O. 1997. BIONJ: an improved version of the NJ algorithm based on a simple "
      "model of sequence data.\n"
      "\tMolecular Biology and Evolution 14(7):685-695.\n");
  std::fprintf(out, "\nNJ algorithm:\n");
  std::fprintf(out,
               "\tSaitou N. and Nei M. 1987. The neighbor-joining method: a new method for "
               "reconstructing phylogenetic trees.\n"
               "\tMolecular Biology and Evolution 4(4):406-425.\n");
  std::fprintf(out, "\nUNJ algorithm:\n");
  std::fprintf(out,
               "\tGascuel O. 1997. Concerning the NJ algorithm and its unweighted version, UNJ.\n"
               "\tIn Mirkin B., McMorris F.R., Roberts F.S. and Rzhetsky A. (eds), Mathematical "
               "Hierarchies and Biology, pp. 149-170. American Mathematical Society.\n\n");
}

}  // namespace

// Comes from the same macro as versionText, so the banner and the --version line agree.
const char* programVersion() { return DENDRIX_VERSION; }

void printOptions(const Options* options, std::FILE* out) {
  if (options->openMode != "a") {
    std::fprintf(out, "\n - Dendrix %s - \n\n", programVersion());
    printReferences(out);
  }
  const char* rule =
      "-------------------------------------------------------------------------------\n";
  std::fputs(rule, out);
  std::fprintf(out, "Settings for this run:\n\n");
  // Labels are padded by hand to end at column 56, then come two blanks and the value, filled up
  // to 15 characters; a longer value is not cut. The string from constantToStr is a temporary that
  // lives until the call ends, so its c_str() is valid just within this statement.
  std::fprintf(out, "  M                              Initial building method  %-15s \n",
               constantToStr(options->method).c_str());
  std::fprintf(out, "  I                                      Input data type  %-15s \n",
               constantToStr(options->inputType).c_str());
  // The model, replicates, gamma, gap and matrix output lines concern alignments alone, so matrix
  // input skips them.
  if (options->inputType != DataType::MATRIX) {
    if (options->inputType == DataType::DNA)
      std::fprintf(out, "  E                               DNA evolutionary model  %-15s \n",
                   modelText(options).c_str());
    else
      std::fprintf(out, "  E                           PROTEIN evolutionary model  %-15s \n",
                   modelText(options).c_str());
    std::fprintf(out, "  B                      Bootstrap: number of replicates  %-15d \n",
                 options->bootstraps);
    // %f writes six decimals: a shape of 1 appears as 1.000000, and 0, which means no rate
    // variation, as 0.000000.
    std::fprintf(out, "  G                    Gamma rate variation across sites  %-15f \n",
                 options->gamma);
    std::fprintf(out, "  R                              Remove sites whith gaps  %-15s \n",
                 yesNo(options->removeGaps));
    std::fprintf(out, "  O                    Output calculated distance matrix  %-15s \n",
                 yesNo(options->writeMatrix));
    std::fputc('\n', out);
  }
  std::fprintf(out, "  D                                   Number of datasets  %-15d \n",
               options->datasets);
  std::fprintf(out, "  N  Type of tree swapping (NNI) (balanced, OLS or none)  %-15s \n",
               constantToStr(options->nni).c_str());
  // With NNI on, the branch length setting has no say, so the line is left out.
  if (options->nni == NniType::NONE)
    std::fprintf(out, "  W              Branch lengths assigned to the topology  %-15s \n",
                 constantToStr(options->branchLength).c_str());
  std::fprintf(out, "  S                                   SPR postprocessing  %-15s \n",
               yesNo(options->spr));
  std::fprintf(out, "  T                                   TBR postprocessing  %-15s \n",
               yesNo(options->tbr));
  // What repeats the run: the seed matters only where replicates are drawn.
  if (options->bootstraps > 0)
    std::fprintf(out, "%56s  %-15u \n", "Random generator seed", options->seed);
  // These lines have no menu letter, and %56s sets the label flush with column 56 like those
  // above: "Number of threads" has 17 characters and gets 39 blanks before it.
  std::fprintf(out, "%56s  %-15d \n", "Number of threads", options->threads);
  // The command line is passed as an argument and not as the format, so a '%' in a file name is
  // written as it stands.
  std::fprintf(out, "%56s  %s\n", "Command line", options->commandLine.c_str());
  std::fprintf(out, "\n%s", rule);
}

}  // namespace dendrix
