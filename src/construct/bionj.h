// BIONJ and NJ: agglomerative tree building from a distance matrix. The
// working matrix, the row sums, the choice of the pair and the word lists
// that spell the tree's Newick text are shared with UNJ (unj.h).
//
// The tree is spelled as Newick text while clusters are joined and read back
// with readNewickString, so branch lengths carry the six decimals of "%lf"
// (written in full: a cut number text would change large lengths).
// Inside that text a leaf is written as its taxon's position in the species
// set, and gets its label after reading: taxon names may hold the characters
// that structure Newick text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix.h"

namespace dendrix {

struct set;
struct tree;
class WorkerTeam;
class JoinWorkers;

// The active clusters of an agglomeration and their pairwise distances and
// variances. Clusters are numbered 1..n (cluster i starts as taxon i-1 of
// the species set). Clusters are stored at positions in increasing cluster
// order, so that a scan of the pairs runs over contiguous rows and visits
// pairs in cluster order. The row at position p holds the values towards
// positions 0..p-1. An absorbed cluster leaves a hole (cluster 0, its sum
// -inf, which makes the criterion of every pair with it +inf or not a
// number) until holes are many enough to be worth closing all at once.
struct JoinMatrix {
  int n = 0;
  int active = 0;                    // clusters not absorbed
  std::vector<int> cluster;          // cluster at each position, increasing; 0 for a hole
  std::vector<int> position;         // by cluster (0 unused): position, -1 once absorbed
  std::vector<double*> distanceRow;  // by position
  std::vector<double*> varianceRow;  // by position; empty when variances are not kept
  std::vector<double> sums;  // by position: S, the sum of distances to the others; -inf for a hole
  // Storage of the rows, `cells` = n(n-1)/2 each, left unset until
  // Symmetrize fills them.
  std::size_t cells = 0;
  std::unique_ptr<double[]> distanceCells;
  std::unique_ptr<double[]> varianceCells;
};

// A cluster's subtree text is the concatenation of its words, kept as linked
// lists so that joining two texts costs the same whatever their length.
struct Word {
  std::string text;
  int next = -1;
};
struct WordLists {
  std::vector<Word> words;
  std::vector<int> first;  // by cluster: first word, -1 when empty
  std::vector<int> last;
};

// What the bounded pair search of an agglomeration did (pair_search.h), for
// benchmarks and tests.
struct PairSearchCounters {
  std::int64_t searches = 0;
  std::int64_t fullScans = 0;       // searches settled by Best_pair's scan
  std::int64_t listsWalked = 0;     // clusters whose entries were read
  std::int64_t pairsEvaluated = 0;  // criteria computed
  std::int64_t refills = 0;         // heads refilled from the matrix
  std::int64_t rowsScanned = 0;     // rows the full scans could not pass over
};

// How an agglomeration runs. With a team, the pair searches and the matrix
// updates are shared among its workers, with the same joins whatever its
// size. `fullScan` takes every join's pair from Best_pair's scan of all
// pairs instead of the bounded search (the reference that search matches).
// `counters`, when set, receives what the bounded search did. The sizes
// (0 for the defaults) tune the search without changing its result: the
// entries each cluster keeps sorted, and the fewest positions a worker's
// share of a pass holds.
struct JoinSettings {
  WorkerTeam* team = nullptr;
  bool fullScan = false;
  PairSearchCounters* counters = nullptr;
  int headSize = 0;
  int sliceLeast = 0;
};

// NJ (flag 1) or BIONJ (flag 0) on the n-by-n matrix D, whose taxa are the
// members of `species` in order. Returns a new tree rooted at a leaf; leaves
// carry the species labels, index2 is left for compareSets. An asymmetric
// matrix is averaged with a warning. Two taxa give the single-edge tree; one
// taxon a tree of one node; none an empty tree.
tree* bionj(const DoubleMatrix& D, set* species, int n, int flag,
            const JoinSettings& settings = {});

// Lays out storage for n clusters (every cluster active; the cells are set
// by Symmetrize) and starts each cluster's word list with its taxon's
// position.
void Initialize(const DoubleMatrix& D, set* species, JoinMatrix& joinMatrix, WordLists& lists,
                int n, bool keepVariances);
// Fills distances (and variances, when kept) from D, averaging D[i][j] and
// D[j][i] where they differ or either is not a number. True when D was
// symmetric.
// With workers, the rows are shared among them.
bool Symmetrize(const DoubleMatrix& D, JoinMatrix& joinMatrix, int n,
                JoinWorkers* workers = nullptr);

double Distance(int i, int j, const JoinMatrix& joinMatrix);
double Variance(int i, int j, const JoinMatrix& joinMatrix);
double Sum_S(int i, const JoinMatrix& joinMatrix);
bool Emptied(int i, const JoinMatrix& joinMatrix);

// S for every active cluster, summed in increasing cluster order (with
// workers, the clusters are shared among them; each sum is the same).
void Compute_sums_Sx(JoinMatrix& joinMatrix, int n, JoinWorkers* workers = nullptr);
// The pair (a, b), a > b, minimising the criterion among the r active
// clusters, scanning a upwards and b upwards below a; a later pair replaces
// the current one only when better by more than 1e-6. When no criterion is
// below 1e300 (distances that are not numbers) the first pair is chosen.
void Best_pair(const JoinMatrix& joinMatrix, int r, int* a, int* b, int n);
// Best_pair's pair, the scan passing over the rows that a lower bound of
// their criteria shows to hold no pair it would take. floors[c], for each
// active cluster c, must not exceed any distance of c's row (towards the
// clusters below c) that is a number (-inf for a row not known). With
// `tighten`, every row scanned gets its smallest distance there, holes'
// cells included. Returns the number of rows scanned.
int bestPairOverRowFloors(const JoinMatrix& joinMatrix, int r, double* floors, bool tighten, int* a,
                          int* b);
double Agglomerative_criterion(int i, int j, const JoinMatrix& joinMatrix, int r);
double Branch_length(int a, int b, const JoinMatrix& joinMatrix, int r);
// The BIONJ weight of cluster a in the join of a and b, clamped to [0, 1].
double Lamda(int a, int b, double varAB, const JoinMatrix& joinMatrix, int n, int r);
// The new distance and variance between the node joining a and b and
// cluster i.
double Reduction4(int a, double lenA, int b, double lenB, int i, double lamda,
                  const JoinMatrix& joinMatrix);
double Reduction10(int a, int b, int i, double lamda, double varAB, const JoinMatrix& joinMatrix);
double Finish_branch_length(int i, int j, int k, const JoinMatrix& joinMatrix);

// The distance cell of the clusters at positions p and q (either order).
double& distanceAt(JoinMatrix& joinMatrix, int p, int q);
// Removes cluster b (absorbed by a join) from the active clusters, closing
// the holes (on the workers, when given) once they are many.
void removeCluster(JoinMatrix& joinMatrix, int b, JoinWorkers* workers = nullptr);
// Closes every hole, keeping the order of the clusters.
void compactClusters(JoinMatrix& joinMatrix, JoinWorkers* workers = nullptr);
// The active clusters in increasing order.
std::vector<int> activeClusters(const JoinMatrix& joinMatrix);

// Appends a word to cluster k's list (post true) or puts it in front.
void Concatenate(const std::string& text, int k, WordLists& lists, bool post);
// Moves cluster b's words to the end of cluster a's list.
void appendList(int a, int b, WordLists& lists);
void Print_outputChar(int k, const WordLists& lists, std::string& output);
// Records the join of a and b, whose node takes a's place: a's text becomes
// "(" a ":" lenA "," b ":" lenB ")", and b leaves the active clusters.
void joinClusters(int a, double lenA, int b, double lenB, JoinMatrix& joinMatrix, WordLists& lists,
                  JoinWorkers* workers = nullptr);
// The final text from the last three clusters.
void FinishStr(const JoinMatrix& joinMatrix, int n, WordLists& lists, std::string& output);
// The three clusters left after the last join, in increasing order.
std::array<int, 3> lastThreeClusters(const JoinMatrix& joinMatrix);
// Writes the last three clusters joined at one centre, lengths[i] being the
// length of last[i]'s edge to it, closes the text and empties the lists.
void writeLastJoin(const std::array<int, 3>& last, const std::array<double, 3>& lengths,
                   WordLists& lists, std::string& output);

// A branch length as written into the text.
std::string lengthText(double length);

// Reads the text built by an agglomeration, re-roots it at a leaf and gives
// the leaves their labels from `species`.
tree* readJoinedTree(const std::string& text, set* species, int n);
// Releases the working storage of an agglomeration, so that it is gone before
// the tree is built, then reads its finished `text` as readJoinedTree does.
tree* releaseAndReadJoinedTree(JoinMatrix& joinMatrix, WordLists& lists, const std::string& text,
                               set* species, int n);
// The tree for fewer than three taxa, which no join can build.
tree* smallJoinedTree(const DoubleMatrix& D, set* species, int n);

}  // namespace dendrix
