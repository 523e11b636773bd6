// Pieces of the balanced averages updates written literally after their
// recursive definitions, shared by the insertion and interchange tests that
// compare the program's loops with them bit for bit. Entries are read in
// their stated orientation, corrections made in their stated order.
#pragma once

#include <cstddef>

#include "core/codes.h"
#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix::testing::literal {

inline std::size_t ix(const node* x) { return static_cast<std::size_t>(x->index); }
inline std::size_t ix(const edge* e) { return static_cast<std::size_t>(e->head->index); }
inline edge* par(const edge* e) { return e->tail->parentEdge; }

// The correction of the average between g and every edge f reached from it
// in `direction`: c times the average towards `gain` added, c times the
// average towards `loss` taken away.
inline void literalPair(DoubleMatrix& A, edge* g, edge* f, node* gain, node* loss, double c,
                        int direction) {
  if (direction == ABOVE) {
    if (f->head->leftEdge) literalPair(A, g, f->head->leftEdge, gain, loss, c, ABOVE);
    if (f->head->rightEdge) literalPair(A, g, f->head->rightEdge, gain, loss, c, ABOVE);
    A[ix(f)][ix(g)] = A[ix(g)][ix(f)] =
        (c * A[ix(f)][ix(gain)] + A[ix(f)][ix(g)]) - c * A[ix(f)][ix(loss)];
  } else if (direction == BELOW) {
    if (par(f)) literalPair(A, g, par(f), gain, loss, c, BELOW);
    if (siblingEdge(f)) literalPair(A, g, siblingEdge(f), gain, loss, c, ABOVE);
    A[ix(f)][ix(g)] = A[ix(g)][ix(f)] =
        (c * A[ix(gain)][ix(f)] + A[ix(f)][ix(g)]) - c * A[ix(f)][ix(loss)];
  }
}

}  // namespace dendrix::testing::literal
