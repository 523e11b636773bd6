// The distance-matrix record of the maximum-likelihood distances, its
// conversion into D, and the estimation of undefined distances from the
// four-point condition on quartets of known distances.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/matrix.h"

namespace dendrix {

struct Cseq;

// A distance matrix of order n with its sequence names. dist is symmetric
// with 0 on the diagonal; a negative entry marks an undefined distance.
struct Mat {
  DoubleMatrix P;     // observed proportions of differing sites
  DoubleMatrix dist;  // distances
  int n = 0;
  std::vector<std::string> name;
};

// A record of order n, zero-filled, with empty names; released by Free_Mat.
Mat* Make_Mat(int n);
void Free_Mat(Mat* mat);
// Sets the order and the names from the compacted alignment.
void Init_Mat(Mat* mat, const Cseq* cseq);

// Replaces every negative entry of dist, in row order (i < j), by an
// estimate; estimates made earlier count as known for the later ones.
void Fill_Missing_Dist(Mat* mat);
// Estimates and stores dist(x, y) and dist(y, x).
void Fill_Missing_Dist_XY(int x, int y, Mat* mat);
// Least-squares criterion of `value` as the distance of x and y over every
// usable quartet; smaller is better.
double Least_Square_Missing_Dist_XY(int x, int y, double value, Mat* mat);
// Sorts rows first..last of A by column col, ascending (quicksort with a
// three-way partition around the middle row's value).
void Qksort_Matrix(std::vector<std::array<double, 2>>& A, int col, int first, int last);

// D: a copy of dist.
DoubleMatrix Copy_PMat_to_DMat(const Mat* mat);

}  // namespace dendrix
