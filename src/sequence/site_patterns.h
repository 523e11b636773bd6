// Site patterns of a protein alignment: the distinct columns, each with the
// number of sites that show it; amino-acid states,
// ambiguous symbols, invariant patterns and the alignment's amino-acid
// frequencies. Messages of this module go to standard output (through Fatal)
// unless they go through Exit.
#pragma once

#include <string>
#include <vector>

#include "core/codes.h"
#include "sequence/alignment_reader.h"

namespace dendrix {

struct Model;

// A compacted alignment of weighted patterns. Patterns are numbered by first
// appearance; per-pattern arrays have (at least) nPatterns entries.
struct Cseq {
  std::vector<Seq*> seqs;         // nSeqs compacted sequences, owned (Free_Cseq)
  std::vector<double> baseFreqs;  // 64 entries, the first 20 used, state order
  std::vector<short> invar;       // state of an invariant pattern, -1 if variable
  std::vector<int> weights;       // sites showing each pattern
  std::vector<short> ambigu;      // 1 when some sequence is ambiguous there
  double obsPinvar = 0.0;         // invariant weight / nSites
  int nSeqs = 0;
  int nPatterns = 0;
  int nSites = 0;                // sites represented
  std::vector<int> sitePattern;  // pattern of each kept site, in site order
};

// A node of the prefix tree over column states (0..20).
struct Pnode {
  std::vector<Pnode*> children;  // null when absent
  int weight = 0;                // columns that ended here
  int pattern = -1;              // pattern of the first column that ended here
};

// Number of character slots a prefix-tree node needs: 20 amino acids and one
// for gaps, "?" and X together.
constexpr int prefixTreeSlots = 21;

Cseq* Make_Cseq(int n, int patterns, int sites, const std::vector<std::string>& names);
void Free_Cseq(Cseq* cseq);
Pnode* Create_Pnode(int size);
void Free_Pnode(Pnode* node);
// Releases the subtrees of `node` depth first, then the node (iteratively, so
// that many sequences do not exhaust the stack).
void Free_Prefix_Tree(Pnode* node, int size);

// States: 0..19 for A R N D C Q E G H I L K M F P S T W Y V, B as N, Z as Q;
// -1 for every other symbol.
int Assign_State(const char* c, DataType dataType, int stepSize);
// As Assign_State, but "-", "?" and X give 20 and any other symbol -1 (an
// error for the caller).
int Assign_State_With_Ambiguity(const char* c, DataType dataType, int stepSize);
// True for the symbols of "X?-.".
bool Is_Ambigu(const char* c, DataType dataType, int stepSize);
void Copy_One_State(const char* from, char* to, int stepSize);
// Whether two symbols can stand for the same amino acid: 1 yes, 0 no, -1
// when `a` is outside the table of symbols.
int Are_Compatible(char a, char b);

// The patterns of `seqs` (model->nOtu sequences, all of seqs[0]->len sites).
// With removeGaps, sites where some sequence shows one of "X?-." are dropped.
// The input records are not changed. The result is owned by the caller.
Cseq* Compact_Seq(Seq** seqs, Model* model, int removeGaps);
// The distinct columns of `view` (its seqs, weights, nSeqs and nPatterns are
// read; patterns of weight 0 are skipped). nSites of the result is the view's
// nPatterns.
Cseq* Compact_CSeq(const Cseq* view, Model* model);
// A deep copy with room for `patterns` patterns and the first `ns` frequencies.
Cseq* Copy_Cseq(const Cseq* src, int patterns, int ns);

// Looks up the column at `site` in the prefix tree below `root`, from
// sequence seqNum on, creating nodes as needed. A column seen for the first
// time gets pattern *patternCount, which then goes up by 1. The column's
// pattern is stored in *patternOut. Compact_Seq numbers columns exactly as
// this lookup does (by first appearance of their states), with a table of
// whole columns whose memory does not grow with every prefix.
void Traverse_Prefix_Tree(int site, int seqNum, int* patternOut, int* patternCount, Seq** seqs,
                          Model* model, Pnode* root);

// Marks the patterns where some sequence is ambiguous ("X?-."); the data type
// is not consulted.
void Check_Ambiguities(Cseq* cseq, DataType dataType, int stepSize);
// Gives every ambiguous pattern weight 0.
void Hide_Ambiguities(Cseq* cseq);
// Estimates the amino-acid frequencies into baseFreqs (ambiguous symbols
// shared out by the current estimate, eight rounds).
void Get_AA_Freqs(Cseq* cseq);

}  // namespace dendrix
