#include "sequence/site_patterns.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/fatal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/utf8.h"
#include "sequence/model.h"

namespace dendrix {

namespace {

// Messages of this module, by condition. fixedLabelLine takes a fixed label
// and number (see lineWeightsMismatch), not a file and line of this project.
namespace messages {
const char* const incompatibleStates =
    "\n Error: Please check that characters `%c` and `%c`\n"
    "          correspond to existing amino-acids.\n";
const char* const initFailed = "Init failed (check the data type).";
const char* const lengthNotMultiple = "\n Error: Sequence length is not a multiple of %d.\n";
const char* const fixedLabelLine = "\n Error: file %s at line %d\n";
}  // namespace messages

constexpr const char* aminoAcids = "ARNDCQEGHILKMFPSTWYV";
constexpr int ambiguousState = 20;
constexpr int nFreqSlots = 64;
// The pattern weights that do not add up to the sites are reported as
// "file p_utils at line 800": a fixed label of the condition, not a file or
// line of this project, kept byte for byte because scripts match the message.
constexpr int lineWeightsMismatch = 800;

// State of a letter, B and Z folded into N and Q; -1 for anything else.
int letterState(char c) {
  if (c == 'B') return 2;
  if (c == 'Z') return 5;
  if (c == '\0') return -1;
  const char* at = std::strchr(aminoAcids, c);
  return at ? static_cast<int>(at - aminoAcids) : -1;
}

bool isAmbiguousSymbol(char c) { return c != '\0' && std::strchr("X?-.", c) != nullptr; }

// Invariant state of a column of `count` symbols: every two of them can stand
// for the same amino acid. The state is that of the first symbol with one, -1
// when none has a state or the column is variable. Compatibility depends on
// the symbols only, so the distinct symbols of the column are compared
// instead of every pair of sequences.
int invariantState(const std::vector<char>& column) {
  std::vector<char> distinct;
  std::vector<int> count;
  for (char c : column) {
    std::size_t k = 0;
    while (k < distinct.size() && distinct[k] != c) ++k;
    if (k == distinct.size()) {
      distinct.push_back(c);
      count.push_back(0);
    }
    ++count[k];
  }
  bool invariant = true;
  for (std::size_t a = 0; a < distinct.size(); ++a) {
    const bool paired = distinct.size() > 1 || count[a] > 1;
    for (std::size_t b = 0; b < distinct.size() && paired; ++b) {
      if (b == a && count[a] < 2) continue;
      const int compatible = Are_Compatible(distinct[a], distinct[b]);
      if (compatible < 0) Fatal(strFormat(messages::incompatibleStates, distinct[a], distinct[b]));
      if (!compatible) invariant = false;
    }
  }
  if (!invariant) return -1;
  for (char c : column) {
    const int state = letterState(c);
    if (state >= 0) return state;
  }
  return -1;
}

int columnInvariant(const std::vector<Seq*>& seqs, int position) {
  std::vector<char> column(seqs.size());
  for (std::size_t i = 0; i < seqs.size(); ++i) column[i] = seqs[i]->state[position];
  return invariantState(column);
}

Seq* makeCompactedSeq(const std::string& name, int patterns) {
  Seq* s = new Seq();
  s->name = cutAtCharacter(name, maxSeqName);
  s->len = 0;
  s->state.assign(static_cast<std::size_t>(patterns), '\0');
  s->isAmbigu.assign(static_cast<std::size_t>(patterns), 0);
  return s;
}

// State 0..20 of one sequence at a site, as the prefix tree files it; a
// symbol without one ends the run.
int columnState(const Seq* seq, int site, const Model* model) {
  const char* symbol = seq->state.data() + site;
  const int state = Assign_State_With_Ambiguity(symbol, model->dataType, model->stepSize);
  if (state < 0) {
    logText("\n Error: Unknown character state : %c.\n", symbol[0]);
    Exit(messages::initFailed);
  }
  return state;
}

}  // namespace

Cseq* Make_Cseq(int n, int patterns, int sites, const std::vector<std::string>& names) {
  Cseq* c = new Cseq();
  c->nSeqs = n;
  c->nPatterns = patterns;
  c->nSites = sites;
  c->obsPinvar = 0.0;
  c->baseFreqs.assign(nFreqSlots, 0.0);
  c->invar.assign(static_cast<std::size_t>(patterns), 0);
  c->weights.assign(static_cast<std::size_t>(patterns), 0);
  c->ambigu.assign(static_cast<std::size_t>(patterns), 0);
  c->sitePattern.assign(static_cast<std::size_t>(sites), 0);
  c->seqs.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    c->seqs[i] = makeCompactedSeq(i < static_cast<int>(names.size()) ? names[i] : "", patterns);
  return c;
}

void Free_Cseq(Cseq* cseq) {
  if (!cseq) return;
  for (Seq* s : cseq->seqs) delete s;
  delete cseq;
}

Pnode* Create_Pnode(int size) {
  Pnode* node = new Pnode();
  node->children.assign(static_cast<std::size_t>(size), nullptr);
  return node;
}

void Free_Pnode(Pnode* node) { delete node; }

void Free_Prefix_Tree(Pnode* node, int size) {
  if (!node) return;
  // Depth first with an explicit stack: a node is released once its subtrees are.
  std::vector<std::pair<Pnode*, int>> stack{{node, 0}};
  while (!stack.empty()) {
    auto& [current, next] = stack.back();
    const int slots = std::min<int>(size, static_cast<int>(current->children.size()));
    while (next < slots && !current->children[next]) ++next;
    if (next < slots) {
      Pnode* child = current->children[next];
      current->children[next] = nullptr;
      ++next;
      stack.push_back({child, 0});
      continue;
    }
    Free_Pnode(current);
    stack.pop_back();
  }
}

int Assign_State(const char* c, DataType, int) { return letterState(c[0]); }

int Assign_State_With_Ambiguity(const char* c, DataType, int) {
  if (c[0] == '-' || c[0] == '?' || c[0] == 'X') return ambiguousState;
  return letterState(c[0]);
}

bool Is_Ambigu(const char* c, DataType, int) { return isAmbiguousSymbol(c[0]); }

void Copy_One_State(const char* from, char* to, int stepSize) {
  for (int i = 0; i < stepSize; ++i) to[i] = from[i];
}

int Are_Compatible(char a, char b) {
  switch (a) {
    case 'B':
    case 'N':
      return b == 'B' || b == 'N' || b == 'X';
    case 'Q':
    case 'Z':
      return b == 'Q' || b == 'Z' || b == 'X';
    case 'X':
      return b >= 'A' && b <= 'Z' && b != 'J' && b != 'O' && b != 'U';
    default:
      break;
  }
  if (a != '\0' && std::strchr("ACDEFGHIKLMPRSTVWY", a)) return b == a || b == 'X';
  return -1;
}

void Traverse_Prefix_Tree(int site, int seqNum, int* patternOut, int* patternCount, Seq** seqs,
                          Model* model, Pnode* root) {
  Pnode* node = root;
  for (int i = seqNum; i < model->nOtu; ++i) {
    const int state = columnState(seqs[i], site, model);
    Pnode*& child = node->children[state];
    if (!child) child = Create_Pnode(static_cast<int>(node->children.size()));
    node = child;
  }
  if (node->weight++ == 0) node->pattern = (*patternCount)++;
  *patternOut = node->pattern;
}

Cseq* Compact_Seq(Seq** seqs, Model* model, int removeGaps) {
  const int n = model->nOtu;
  const int stepSize = model->stepSize;
  const int length = seqs[0]->len;
  std::vector<std::string> names(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) names[i] = seqs[i]->name;
  if (length % stepSize != 0) Fatal(strFormat(messages::lengthNotMultiple, stepSize));
  // Owned through handles so that a fatal error thrown by a test's handler
  // releases them too.
  std::unique_ptr<Cseq, void (*)(Cseq*)> workHandle(Make_Cseq(n, length, length, names), Free_Cseq);
  Cseq* work = workHandle.get();
  // Columns seen so far, keyed by their states (gaps, "?" and X folded into
  // one), each with its pattern number: the numbering of a prefix tree over
  // the states, but in memory proportional to the patterns rather than to
  // every prefix of every column.
  std::unordered_map<std::string, int> columns;
  std::string key(static_cast<std::size_t>(n), '\0');

  int patternCount = 0;  // counts characters: it advances by stepSize per pattern
  int treeCount = 0;     // distinct columns so far
  int removed = 0;
  int kept = 0;
  for (int site = 0; site < length; site += stepSize) {
    if (removeGaps) {
      bool gapped = false;
      for (int i = 0; i < n && !gapped; ++i) gapped = isAmbiguousSymbol(seqs[i]->state[site]);
      if (gapped) {
        ++removed;
        continue;
      }
    }
    for (int i = 0; i < n; ++i) key[i] = static_cast<char>(columnState(seqs[i], site, model));
    const auto [entry, isNew] = columns.emplace(key, treeCount);
    const int found = entry->second;
    int p = 0;
    if (isNew) {
      ++treeCount;
      p = patternCount;
      for (int i = 0; i < n; ++i)
        Copy_One_State(seqs[i]->state.data() + site, work->seqs[i]->state.data() + p, stepSize);
      work->invar[p] = static_cast<short>(columnInvariant(work->seqs, p));
      patternCount += stepSize;
    } else {
      p = found * stepSize;
    }
    // Kept sites are numbered consecutively, so the list has no holes where
    // sites were removed.
    work->sitePattern[kept++] = p;
    work->weights[p] += 1;
  }
  columns.clear();

  work->nSites = length - removed;
  work->nPatterns = patternCount;
  for (Seq* s : work->seqs) s->len = patternCount;

  if (logVerbose()) {
    logText("\n  . %d patterns found (out of a total of %d sites).\n", patternCount, work->nSites);
    if (removeGaps && removed > 0)
      logText(
          "\n  . Removed %d columns of the alignment as they contain ambiguous characters "
          "(e.g., gaps). \n",
          removed);
  }

  long long invariantWeight = 0, totalWeight = 0;
  for (int p = 0; p < patternCount; p += stepSize) {
    if (work->invar[p] >= 0) invariantWeight += work->weights[p];
    totalWeight += work->weights[p];
  }
  const double share = work->nSites > 0 ? static_cast<double>(invariantWeight) / work->nSites : 0.0;
  if (logVerbose())
    logText("\n  . %lld sites without polymorphism (%.2f%c).\n\n", invariantWeight, 100.0 * share,
            '%');
  work->obsPinvar = share;
  if (totalWeight * stepSize != work->nSites)
    Fatal(strFormat(messages::fixedLabelLine, "p_utils", lineWeightsMismatch));

  Get_AA_Freqs(work);
  return Copy_Cseq(work, work->nPatterns, model->ns);
}

Cseq* Compact_CSeq(const Cseq* view, Model* model) {
  const int n = view->nSeqs;
  const int stepSize = model->stepSize;
  std::vector<std::string> names(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) names[i] = view->seqs[i]->name;
  std::unique_ptr<Cseq, void (*)(Cseq*)> handle(
      Make_Cseq(n, view->nPatterns, view->nPatterns, names), Free_Cseq);
  Cseq* c = handle.get();

  // Columns already made, keyed by their characters: the first identical
  // pattern is the only one with that key.
  std::unordered_map<std::string, int> made;
  std::string key(static_cast<std::size_t>(n * stepSize), '\0');
  int patternCount = 0;
  for (int o = 0; o < view->nPatterns; o += stepSize) {
    const int w = view->weights[o];
    if (w == 0) continue;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < stepSize; ++k) key[i * stepSize + k] = view->seqs[i]->state[o + k];
    auto [at, isNew] = made.emplace(key, patternCount);
    if (!isNew) {
      c->weights[at->second] += w;
      continue;
    }
    for (int i = 0; i < n; ++i)
      Copy_One_State(view->seqs[i]->state.data() + o, c->seqs[i]->state.data() + patternCount,
                     stepSize);
    c->invar[patternCount] = static_cast<short>(columnInvariant(c->seqs, patternCount));
    c->weights[patternCount] = w;
    patternCount += stepSize;
  }
  c->nSites = view->nPatterns;
  c->nPatterns = patternCount;
  for (Seq* s : c->seqs) s->len = patternCount;
  Get_AA_Freqs(c);
  return handle.release();
}

Cseq* Copy_Cseq(const Cseq* src, int patterns, int ns) {
  std::vector<std::string> names(src->seqs.size());
  for (std::size_t i = 0; i < src->seqs.size(); ++i) names[i] = src->seqs[i]->name;
  Cseq* c = Make_Cseq(src->nSeqs, patterns, src->nSites, names);
  const int copied = std::min(src->nPatterns, patterns);
  for (int i = 0; i < src->nSeqs; ++i) {
    const Seq* from = src->seqs[i];
    Seq* to = c->seqs[i];
    for (int p = 0; p < copied; ++p) {
      to->state[p] = from->state[p];
      to->isAmbigu[p] = p < static_cast<int>(from->isAmbigu.size()) ? from->isAmbigu[p] : 0;
    }
    to->len = from->len;
  }
  for (int p = 0; p < copied; ++p) {
    c->weights[p] = src->weights[p];
    c->ambigu[p] = src->ambigu[p];
    c->invar[p] = src->invar[p];
  }
  for (int s = 0; s < src->nSites && s < static_cast<int>(src->sitePattern.size()); ++s)
    c->sitePattern[s] = src->sitePattern[s];
  c->obsPinvar = src->obsPinvar;
  c->nPatterns = src->nPatterns;
  for (int k = 0; k < ns && k < nFreqSlots; ++k) c->baseFreqs[k] = src->baseFreqs[k];
  return c;
}

void Check_Ambiguities(Cseq* cseq, DataType, int stepSize) {
  for (int p = 0; p < cseq->nPatterns; p += stepSize) {
    cseq->ambigu[p] = 0;
    for (Seq* s : cseq->seqs) {
      s->isAmbigu[p] = 0;
      if (isAmbiguousSymbol(s->state[p])) {
        s->isAmbigu[p] = 1;
        cseq->ambigu[p] = 1;
      }
    }
  }
}

void Hide_Ambiguities(Cseq* cseq) {
  for (int p = 0; p < cseq->nPatterns; ++p)
    if (cseq->ambigu[p]) cseq->weights[p] = 0;
}

void Get_AA_Freqs(Cseq* cseq) {
  constexpr int nStates = 20;
  double freqs[nStates];
  for (double& f : freqs) f = 0.05;
  for (int round = 0; round < 8; ++round) {
    double counts[nStates] = {};
    for (const Seq* s : cseq->seqs) {
      for (int p = 0; p < cseq->nPatterns; ++p) {
        const int w = cseq->weights[p];
        if (w <= 0) continue;
        const char c = s->state[p];
        if (c == '-' || c == '?' || c == 'O' || c == 'X') {
          for (int a = 0; a < nStates; ++a) counts[a] += w * freqs[a];
          continue;
        }
        if (c == 'B') continue;  // N or D: left out of the estimate
        const int state = letterState(c);
        if (state >= 0) counts[state] += w;
      }
    }
    double total = 0.0;
    for (double count : counts) total += count;
    // Without any weighted symbol there is nothing to estimate from.
    if (total <= 0.0) break;
    for (int a = 0; a < nStates; ++a) freqs[a] = counts[a] / total;
  }
  for (int a = 0; a < nStates; ++a) cseq->baseFreqs[a] = freqs[a];
}

}  // namespace dendrix
