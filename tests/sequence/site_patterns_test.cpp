/*
 * Checks how aligned sequences are compacted into distinct columns, called patterns, each with a
 * weight, and what is then derived from them: invariant states, ambiguity flags, state
 * frequencies, pair compactions and copies. Most cases build a small protein alignment with the
 * fixture's model, compare the result with values worked out by hand or by a plain recount, and
 * free it. The prefix tree serves as a second way of numbering columns, against which the
 * compaction is checked. The model belongs to the fixture and some cases change it, while the log
 * level is shared by the whole process and has to be put back.
 */
#include "sequence/site_patterns.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/log.h"
#include "distance/aa_models.h"
#include "protein_fixtures.h"

namespace dendrix {
namespace {

using enum DataType;
using enum ProteinModel;

using testing::compact;
using testing::makeModel;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Every test gets a model of its own, so a changed stepSize or nOtu cannot reach the next one.
// TearDown also runs when an ASSERT leaves a test early, which is why the log level is reset
// there.
class SitePatterns : public ::testing::Test {
 protected:
  void SetUp() override { model = makeModel(LG, 1.0); }
  void TearDown() override {
    setLogLevel({});
    Free_Model(model);
  }
  Model* model = nullptr;
};

// Spells pattern p from the first sequence to the last, one symbol each. The index counts
// patterns, not sites: a site has to go through sitePattern first.
std::string column(const Cseq* c, int p) {
  std::string s;
  for (const Seq* seq : c->seqs) s += seq->state[p];
  return s;
}

// Patterns, weights and sitePattern against a count of the columns by brute force.
TEST_F(SitePatterns, PatternsAreTheDistinctColumnsInOrderOfAppearance) {
  const Rows rows = {{"a", "AARNAXXCAW"}, {"b", "AARDAX-CAW"}, {"c", "AKRNAX?CAW"}};
  Cseq* c = compact(rows, model);
  std::vector<std::string> expected;
  std::map<std::string, int> weight;
  for (std::size_t s = 0; s < rows[0].second.size(); ++s) {
    std::string col;
    for (const auto& r : rows)
      col += (r.second[s] == '-' || r.second[s] == '?') ? 'X' : r.second[s];
    // A column enters the list at its first appearance only, which gives the order the pattern
    // numbers must follow.
    if (!weight.count(col)) expected.push_back(col);
    ++weight[col];
  }
  ASSERT_EQ(c->nPatterns, static_cast<int>(expected.size()));
  EXPECT_EQ(c->nSites, 10);
  EXPECT_EQ(c->nSeqs, 3);
  int total = 0;
  for (int p = 0; p < c->nPatterns; ++p) {
    EXPECT_EQ(column(c, p), expected[p]) << p;
    EXPECT_EQ(c->weights[p], weight[expected[p]]) << p;
    total += c->weights[p];
  }
  EXPECT_EQ(total, c->nSites);
  // The way back is checked as well: each site's pattern must spell the column that the site had
  // in the input.
  for (int s = 0; s < 10; ++s) {
    std::string col;
    for (const auto& r : rows)
      col += (r.second[s] == '-' || r.second[s] == '?') ? 'X' : r.second[s];
    EXPECT_EQ(column(c, c->sitePattern[s]), col) << s;
  }
  for (const Seq* s : c->seqs) EXPECT_EQ(s->len, c->nPatterns);
  EXPECT_EQ(c->seqs[2]->name, "c");
  Free_Cseq(c);
}

// One column, a symbol per sequence, with the state index its pattern should carry, or -1 when no
// single state fits all the symbols.
struct InvarCase {
  std::vector<std::string> column;
  short invar;
};

TEST_F(SitePatterns, InvariantPatternsFollowCompatibleSymbols) {
  // X fits any state, so A, X, A gives A's index 0, but X alone names no state and gives -1. B
  // goes with N (2) and Z with Q (5), while B with D gives -1.
  const InvarCase cases[] = {
      {{"A", "X", "A"}, 0}, {{"X", "X"}, -1},      {{"B", "N"}, 2},  {{"B", "D"}, -1},
      {{"Z", "Q", "X"}, 5}, {{"X", "W", "W"}, 17}, {{"A", "R"}, -1}, {{"N", "N", "B"}, 2},
      {{"C", "C", "C"}, 4}, {{"X", "B", "D"}, -1}, {{"V"}, 19},
  };
  for (const InvarCase& k : cases) {
    Rows rows;
    for (std::size_t i = 0; i < k.column.size(); ++i)
      rows.push_back({"s" + std::to_string(i), k.column[i]});
    Cseq* c = compact(rows, model);
    EXPECT_EQ(c->invar[0], k.invar) << rows[0].second << rows.back().second;
    Free_Cseq(c);
  }
}

TEST_F(SitePatterns, IdenticalSequencesAreAllInvariant) {
  setLogLevel({.verbose = true});
  ::testing::internal::CaptureStdout();
  Cseq* c = compact({{"a", "ACDAC"}, {"b", "ACDAC"}, {"c", "ACDAC"}}, model);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n  . 3 patterns found (out of a total of 5 sites).\n"
            "\n  . 5 sites without polymorphism (100.00%).\n\n");
  // The patterns A, C and D weigh 2, 2 and 1, so the share is 5 sites of 5: it is counted over
  // sites, not over patterns.
  EXPECT_EQ(c->obsPinvar, 1.0);
  Free_Cseq(c);
}

TEST_F(SitePatterns, RemovingGapsDropsEveryGappedColumn) {
  setLogLevel({.verbose = true});
  ::testing::internal::CaptureStdout();
  Cseq* c = compact({{"a", "AC-DE"}, {"b", "ACDDX"}, {"c", "RCDD?"}}, model, 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n  . 3 patterns found (out of a total of 3 sites).\n"
            "\n  . Removed 2 columns of the alignment as they contain ambiguous characters "
            "(e.g., gaps). \n"
            "\n  . 2 sites without polymorphism (66.67%).\n\n");
  // Columns 3 (-DD) and 5 (EX?) go, leaving AAR, CCC and DDD. Sites are renumbered after the
  // removal, so the fourth input column is now site 2, and two invariant sites of three make the
  // 66.67% above.
  EXPECT_EQ(c->nSites, 3);
  EXPECT_EQ(column(c, 0), "AAR");
  EXPECT_EQ(column(c, 1), "CCC");
  EXPECT_EQ(column(c, 2), "DDD");
  EXPECT_EQ(c->sitePattern[2], 2);
  Free_Cseq(c);
  setLogLevel({});
  // Without removal the gapped columns stay, gaps standing for X.
  Cseq* kept = compact({{"a", "AC-DE"}, {"b", "ACDDX"}, {"c", "RCDD?"}}, model, 0);
  EXPECT_EQ(kept->nSites, 5);
  EXPECT_EQ(kept->nPatterns, 5);
  EXPECT_EQ(column(kept, 2), "XDD");
  Free_Cseq(kept);
}

TEST_F(SitePatterns, GapQuestionMarkAndXShareOneState) {
  // In the prefix tree, columns differing only among "-", "?" and X end at
  // the same node.
  Seq** seqs = testing::makeSeqs({{"a", "AAAA"}, {"b", "XXXR"}});
  seqs[1]->state = "X?-R";  // raw symbols, as no reader hands them over
  model->nOtu = 2;
  Pnode* root = Create_Pnode(prefixTreeSlots);
  int count = 0;
  std::vector<int> patterns;
  // The counter is carried from site to site because a new column takes its next number. Sites 0
  // to 2 pair A with X, '?' and '-' and all end at pattern 0; site 3 pairs A with R and opens
  // pattern 1.
  for (int site = 0; site < 4; ++site) {
    int p = -1;
    Traverse_Prefix_Tree(site, 0, &p, &count, seqs, model, root);
    patterns.push_back(p);
  }
  EXPECT_EQ(patterns, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(count, 2);
  Free_Prefix_Tree(root, prefixTreeSlots);
  testing::freeSeqs(seqs, 2);
  // The ambiguity-aware lookup gives 20, one past the last amino acid index, for an undetermined
  // symbol, and -1 for a letter that has no state.
  EXPECT_EQ(Assign_State_With_Ambiguity("-", PROTEIN, 1), 20);
  EXPECT_EQ(Assign_State_With_Ambiguity("?", PROTEIN, 1), 20);
  EXPECT_EQ(Assign_State_With_Ambiguity("X", PROTEIN, 1), 20);
  EXPECT_EQ(Assign_State_With_Ambiguity("O", PROTEIN, 1), -1);
}

TEST_F(SitePatterns, StatesFollowTheAminoAcidOrder) {
  const std::string order = "ARNDCQEGHILKMFPSTWYV";
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Assign_State(&order[i], PROTEIN, 1), i);
    EXPECT_EQ(Assign_State_With_Ambiguity(&order[i], PROTEIN, 1), i);
  }
  EXPECT_EQ(Assign_State("B", PROTEIN, 1), 2);
  EXPECT_EQ(Assign_State("Z", PROTEIN, 1), 5);
  // Without the ambiguity handling, X and the gap symbols get -1 just like letters that have no
  // state, so this lookup cannot tell the two kinds apart.
  for (const char* c : {"X", "-", "?", "J", "O", "U", "*"})
    EXPECT_EQ(Assign_State(c, PROTEIN, 1), -1);
  for (const char* c : {"X", "?", "-", "."}) EXPECT_TRUE(Is_Ambigu(c, PROTEIN, 1));
  for (const char* c : {"A", "B", "N"}) EXPECT_FALSE(Is_Ambigu(c, PROTEIN, 1));
}

// The answer has three values, and the order of the arguments matters: J or '-' as the first
// symbol gives -1, while X followed by J or O gives a plain 0.
TEST_F(SitePatterns, CompatibilityTable) {
  EXPECT_EQ(Are_Compatible('B', 'N'), 1);
  EXPECT_EQ(Are_Compatible('N', 'X'), 1);
  EXPECT_EQ(Are_Compatible('N', 'D'), 0);
  EXPECT_EQ(Are_Compatible('Z', 'Q'), 1);
  EXPECT_EQ(Are_Compatible('Q', 'E'), 0);
  EXPECT_EQ(Are_Compatible('X', 'W'), 1);
  EXPECT_EQ(Are_Compatible('X', 'O'), 0);
  EXPECT_EQ(Are_Compatible('X', 'J'), 0);
  EXPECT_EQ(Are_Compatible('W', 'W'), 1);
  EXPECT_EQ(Are_Compatible('W', 'X'), 1);
  EXPECT_EQ(Are_Compatible('W', 'Y'), 0);
  EXPECT_EQ(Are_Compatible('J', 'A'), -1);
  EXPECT_EQ(Are_Compatible('-', 'A'), -1);
}

// The report comes in two parts: the offending letter goes to standard output and the exception
// carries only the general text. The capture therefore starts before the try block and is read
// after it.
TEST_F(SitePatterns, LetterWithoutStateStopsTheRun) {
  ::testing::internal::CaptureStdout();
  try {
    Cseq* c = compact({{"a", "AOA"}, {"b", "AAA"}}, model);
    Free_Cseq(c);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "\n Error: Init failed (check the data type).\n");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n Error: Unknown character state : O.\n");
}

TEST_F(SitePatterns, LengthNotAMultipleOfTheStepStopsTheRun) {
  model->stepSize = 2;
  try {
    Cseq* c = compact({{"a", "AAA"}, {"b", "AAA"}}, model);
    Free_Cseq(c);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "\n Error: Sequence length is not a multiple of 2.\n");
  }
}

TEST_F(SitePatterns, SymbolOutsideTheCompatibilityTableStopsTheRun) {
  // The reader never hands over such symbols; pair compaction checks them
  // like the full compaction.
  Seq a, b;
  a.name = "a";
  b.name = "b";
  a.state = "*";
  b.state = "A";
  a.len = b.len = 1;
  Cseq view;
  // The view only borrows the two records on the stack, so it must not be handed to Free_Cseq.
  view.seqs = {&a, &b};
  view.weights = {1};
  view.nSeqs = 2;
  view.nPatterns = 1;
  try {
    Cseq* c = Compact_CSeq(&view, model);
    Free_Cseq(c);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text,
              "\n Error: Please check that characters `*` and `A`\n"
              "          correspond to existing amino-acids.\n");
  }
}

TEST_F(SitePatterns, AmbiguitiesAreMarkedAndHidden) {
  Cseq* c = compact({{"a", "AXAC"}, {"b", "A-RC"}}, model);
  Check_Ambiguities(c, PROTEIN, 1);
  // The columns are AA, X-, AR and CC. Only the second is flagged; two different known states, as
  // in AR, are no ambiguity.
  EXPECT_EQ(c->ambigu, (std::vector<short>{0, 1, 0, 0}));
  EXPECT_EQ(c->seqs[0]->isAmbigu, (std::vector<short>{0, 1, 0, 0}));
  EXPECT_EQ(c->seqs[1]->isAmbigu, (std::vector<short>{0, 1, 0, 0}));
  Hide_Ambiguities(c);
  // Hiding sets the weight of a flagged pattern to 0 and leaves the pattern in place, so pattern
  // indices stay valid.
  EXPECT_EQ(c->weights, (std::vector<int>{1, 0, 1, 1}));
  Free_Cseq(c);
}

TEST_F(SitePatterns, PairCompactionMergesColumnsAndSkipsWeightZero) {
  Cseq* c = compact({{"a", "ACAAW"}, {"b", "ACRAW"}, {"c", "ACDDW"}}, model);
  // Patterns: (AAA) x1, (CCC) x1, (ARD) x1, (AAD) x1, (WWW) x1.
  ASSERT_EQ(c->nPatterns, 5);
  // Weights set by hand make each merge visible: patterns 0 and 3 add up to 2 + 4 = 6, and the 0
  // must make (C,C) vanish.
  c->weights = {2, 0, 3, 4, 1};
  Cseq view;
  view.seqs = {c->seqs[0], c->seqs[1]};
  view.weights = c->weights;
  view.nSeqs = 2;
  view.nPatterns = c->nPatterns;
  Cseq* pair = Compact_CSeq(&view, model);
  // (A,A) gathers patterns 0 and 3; (C,C) has weight 0; then (A,R) and (W,W).
  ASSERT_EQ(pair->nPatterns, 3);
  // This is the number of patterns in the view, not the sum of the weights, which is 6 + 3 + 1 =
  // 10.
  EXPECT_EQ(pair->nSites, 5);
  EXPECT_EQ(column(pair, 0), "AA");
  EXPECT_EQ(pair->weights[0], 6);
  EXPECT_EQ(column(pair, 1), "AR");
  EXPECT_EQ(pair->weights[1], 3);
  EXPECT_EQ(pair->invar[1], -1);
  EXPECT_EQ(column(pair, 2), "WW");
  EXPECT_EQ(pair->invar[2], 17);
  EXPECT_EQ(pair->seqs[0]->len, 3);
  // The view's records are shared, not taken over.
  EXPECT_EQ(c->seqs[0]->state, "ACAAW");
  Free_Cseq(pair);
  Free_Cseq(c);
}

TEST_F(SitePatterns, CopyIsDeepAndSized) {
  Cseq* c = compact({{"a", "ACDEX"}, {"b", "ACDEF"}}, model);
  // The copy gets room for 8 patterns although only 5 are in use, so the loop below stops at
  // nPatterns and not at the size of the weights.
  Cseq* copy = Copy_Cseq(c, 8, 20);
  EXPECT_EQ(copy->weights.size(), 8u);
  EXPECT_EQ(copy->nPatterns, c->nPatterns);
  EXPECT_EQ(copy->nSites, c->nSites);
  for (int p = 0; p < c->nPatterns; ++p) {
    EXPECT_EQ(copy->weights[p], c->weights[p]);
    EXPECT_EQ(copy->invar[p], c->invar[p]);
    EXPECT_EQ(column(copy, p), column(c, p));
  }
  for (int k = 0; k < 20; ++k) EXPECT_EQ(copy->baseFreqs[k], c->baseFreqs[k]);
  copy->seqs[0]->state[0] = 'W';
  EXPECT_EQ(c->seqs[0]->state[0], 'A');
  Free_Cseq(copy);
  Free_Cseq(c);
}

TEST_F(SitePatterns, FrequenciesShareAmbiguousSymbolsOut) {
  // Three A, one C and four X: each round gives A (3 + 4 f(A)) / 8, starting
  // from 0.05, eight rounds in all (the fixed point would be 3/4).
  Cseq* c = compact({{"a", "AACX"}, {"b", "AXXX"}}, model);
  // The first round gives A (3 + 0.2) / 8 = 0.4 and a state never seen 0.2 / 8 = 0.025. C gets
  // 0.15, and 0.4 + 0.15 + 18 * 0.025 = 1.
  double a = 0.05, other = 0.05;
  for (int round = 0; round < 8; ++round) {
    a = (3 + 4 * a) / 8;
    other = 4 * other / 8;
  }
  double sum = 0.0;
  for (int k = 0; k < 20; ++k) sum += c->baseFreqs[k];
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_NEAR(c->baseFreqs[0], a, 1e-12);
  EXPECT_NEAR(c->baseFreqs[1], other, 1e-12);
  // C is the one other state with a count, so it holds what A and the 18 unseen states leave.
  EXPECT_NEAR(c->baseFreqs[4], 1.0 - a - 18 * other, 1e-12);
  Free_Cseq(c);
  // Z counts as Q, B not at all.
  Cseq* z = compact({{"a", "ZB"}, {"b", "QB"}}, model);
  EXPECT_DOUBLE_EQ(z->baseFreqs[5], 1.0);
  EXPECT_DOUBLE_EQ(z->baseFreqs[2], 0.0);
  Free_Cseq(z);
}

TEST_F(SitePatterns, ManySequencesDoNotExhaustTheStack) {
  Rows rows;
  // A walk that called itself once per sequence would go 20000 calls deep here. Rows alternate
  // between ACD and ACE, so only the third column varies.
  for (int i = 0; i < 20000; ++i) rows.push_back({"s" + std::to_string(i), i % 2 ? "ACD" : "ACE"});
  Cseq* c = compact(rows, model);
  EXPECT_EQ(c->nPatterns, 3);
  EXPECT_EQ(c->invar[2], -1);
  Free_Cseq(c);
}

TEST_F(SitePatterns, CompactionNumbersColumnsLikeThePrefixTree) {
  // The fixed seed gives the same alignments on every run, so a failure can be repeated.
  std::mt19937 rng(29);
  const std::string symbols = "ACDXBWX";  // few symbols: many repeated columns
  for (int trial = 0; trial < 5; ++trial) {
    Rows rows;
    for (int i = 0; i < 4; ++i) {
      std::string s;
      for (int k = 0; k < 200; ++k) s += symbols[rng() % symbols.size()];
      rows.push_back({"s" + std::to_string(i), s});
    }
    Seq** seqs = testing::makeSeqs(rows);
    model->nOtu = 4;
    Pnode* root = Create_Pnode(prefixTreeSlots);
    int count = 0;
    std::vector<int> expected;
    for (int site = 0; site < 200; ++site) {
      int p = -1;
      Traverse_Prefix_Tree(site, 0, &p, &count, seqs, model, root);
      expected.push_back(p);
    }
    Free_Prefix_Tree(root, prefixTreeSlots);
    Cseq* c = Compact_Seq(seqs, model, 0);
    // The sequences are freed before the result is examined, so the compacted alignment has to own
    // all it holds.
    testing::freeSeqs(seqs, 4);
    EXPECT_EQ(c->nPatterns, count);
    // Only the first 200 entries, one per site, are compared; the vector may be longer.
    EXPECT_EQ(std::vector<int>(c->sitePattern.begin(), c->sitePattern.begin() + 200), expected);
    Free_Cseq(c);
  }
}

}  // namespace
}  // namespace dendrix
