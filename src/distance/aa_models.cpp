/*
 * Builds the rate model that amino-acid distances rest on: it turns a fixed table of
 * exchangeabilities and frequencies into a normalised rate matrix and its eigen decomposition. A
 * model is allocated, given defaults, then has its arrays sized from the state and category
 * counts, and only then can Init_Model fill them; a later change of either count needs the sizing
 * again. Init_Model picks the table by model code, scales the rates, passes a copy through Eigen
 * (balancing, Hessenberg reduction, QR iteration, back-substitution) and inverts the right
 * eigenvectors with Matinv to get the left ones. A failure in this chain ends in modelFailure,
 * which does not return.
 */
#include "distance/aa_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/log.h"
#include "sequence/site_patterns.h"

namespace dendrix {

namespace {

// Messages of this module, by condition (fixedLabelLine: see modelFailure).
namespace messages {
// Takes a string and then an int, in the order modelFailure passes them.
const char* const fixedLabelLine = "\n Error: file %s at line %d\n";
}  // namespace messages

// The published tables, in the state order A R N D C Q E G H I L K M F P S T
// W Y V, digit for digit as their sources print them (the scale of each table
// is immaterial: Q is normalised to one expected substitution per unit time).
// WAG, Dayhoff (PAML form), JTT, mtREV24, rtREV, cpREV45, Dayhoff-DCMut and VT
// (the 2001 corrected table) come from their publications; LG is the version
// this program has always used (R-A 0.449682), not PAML's later lg.dat.
// WAG: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeWAG[190] = {
    0.551571,  0.509848,  0.635346,  0.738998,  0.147304, 5.429420,  1.027040, 0.528191,  0.265256,
    0.0302949, 0.908598,  3.035500,  1.543640,  0.616783, 0.0988179, 1.582850, 0.439157,  0.947198,
    6.174160,  0.021352,  5.469470,  1.416720,  0.584665, 1.125560,  0.865584, 0.306674,  0.330052,
    0.567717,  0.316954,  2.137150,  3.956290,  0.930676, 0.248972,  4.294110, 0.570025,  0.249410,
    0.193335,  0.186979,  0.554236,  0.039437,  0.170135, 0.113917,  0.127395, 0.0304501, 0.138190,
    0.397915,  0.497671,  0.131528,  0.0848047, 0.384287, 0.869489,  0.154263, 0.0613037, 0.499462,
    3.170970,  0.906265,  5.351420,  3.012010,  0.479855, 0.0740339, 3.894900, 2.584430,  0.373558,
    0.890432,  0.323832,  0.257555,  0.893496,  0.683162, 0.198221,  0.103754, 0.390482,  1.545260,
    0.315124,  0.174100,  0.404141,  4.257460,  4.854020, 0.934276,  0.210494, 0.102711,  0.0961621,
    0.0467304, 0.398020,  0.0999208, 0.0811339, 0.049931, 0.679371,  1.059470, 2.115170,  0.088836,
    1.190630,  1.438550,  0.679489,  0.195081,  0.423984, 0.109404,  0.933372, 0.682355,  0.243570,
    0.696198,  0.0999288, 0.415844,  0.556896,  0.171329, 0.161444,  3.370790, 1.224190,  3.974230,
    1.071760,  1.407660,  1.028870,  0.704939,  1.341820, 0.740169,  0.319440, 0.344739,  0.967130,
    0.493905,  0.545931,  1.613280,  2.121110,  0.554413, 2.030060,  0.374866, 0.512984,  0.857928,
    0.822765,  0.225833,  0.473307,  1.458160,  0.326622, 1.386980,  1.516120, 0.171903,  0.795384,
    4.378020,  0.113133,  1.163920,  0.0719167, 0.129767, 0.717070,  0.215737, 0.156557,  0.336983,
    0.262569,  0.212483,  0.665309,  0.137505,  0.515706, 1.529640,  0.139405, 0.523742,  0.110864,
    0.240735,  0.381533,  1.086000,  0.325711,  0.543833, 0.227710,  0.196303, 0.103604,  3.873440,
    0.420170,  0.398618,  0.133264,  0.428437,  6.454280, 0.216046,  0.786993, 0.291148,  2.485390,
    2.006010,  0.251849,  0.196246,  0.152335,  1.002140, 0.301281,  0.588731, 0.187247,  0.118358,
    7.821300,  1.800340,  0.305434,  2.058450,  0.649892, 0.314887,  0.232739, 1.388230,  0.365369,
    0.314730,
};
// In the same state order as the exchangeabilities. These figures add up to 0.9999999 and are
// copied as they stand; the sum matters because the mean rate that scales Q is weighted by them.
constexpr double freqsWAG[20] = {0.0866279, 0.043972,  0.0390894, 0.0570451, 0.0193078,
                                 0.0367281, 0.0580589, 0.0832518, 0.0244313, 0.048466,
                                 0.086209,  0.0620286, 0.0195027, 0.0384319, 0.0457631,
                                 0.0695179, 0.0610127, 0.0143859, 0.0352742, 0.0708956};

// Dayhoff: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeDayhoff[190] = {
    27,  98,  32,  120, 0,   905, 36,  23, 0,   0,   89,  246, 103, 134, 0,   198, 1,   148, 1153,
    0,   716, 240, 9,   139, 125, 11,  28, 81,  23,  240, 535, 86,  28,  606, 43,  10,  65,  64,
    77,  24,  44,  18,  61,  0,   7,   41, 15,  34,  0,   0,   73,  11,  7,   44,  257, 26,  464,
    318, 71,  0,   153, 83,  27,  26,  46, 18,  72,  90,  1,   0,   0,   114, 30,  17,  0,   336,
    527, 243, 18,  14,  14,  0,   0,   0,  0,   15,  48,  196, 157, 0,   92,  250, 103, 42,  13,
    19,  153, 51,  34,  94,  12,  32,  33, 17,  11,  409, 154, 495, 95,  161, 56,  79,  234, 35,
    24,  17,  96,  62,  46,  245, 371, 26, 229, 66,  16,  53,  34,  30,  22,  192, 33,  136, 104,
    13,  78,  550, 0,   201, 23,  0,   0,  0,   0,   0,   27,  0,   46,  0,   0,   76,  0,   75,
    0,   24,  8,   95,  0,   96,  0,   22, 0,   127, 37,  28,  13,  0,   698, 0,   34,  42,  61,
    208, 24,  15,  18,  49,  35,  37,  54, 44,  889, 175, 10,  258, 12,  48,  30,  157, 0,   28,
};
// Not interchangeable with freqsDCMut, although most entries agree: the ninth and the twelfth
// differ in the last digit.
constexpr double freqsDayhoff[20] = {0.087127, 0.040904, 0.040432, 0.046872, 0.033474,
                                     0.038255, 0.049530, 0.088612, 0.033618, 0.036886,
                                     0.085357, 0.080482, 0.014753, 0.039772, 0.050680,
                                     0.069577, 0.058542, 0.010494, 0.029916, 0.064718};

// JTT: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeJTT[190] = {
    58,  54,  45,  81,  16,  528, 56,  113, 34,  10,  57,  310, 86,  49, 9,   105, 29,  58,  767,
    5,   323, 179, 137, 81,  130, 59,  26,  119, 27,  328, 391, 112, 69, 597, 26,  23,  36,  22,
    47,  11,  17,  9,   12,  6,   16,  30,  38,  12,  7,   23,  72,  9,  6,   56,  229, 35,  646,
    263, 26,  7,   292, 181, 27,  45,  21,  14,  54,  44,  30,  15,  31, 43,  18,  14,  33,  479,
    388, 65,  15,  5,   10,  4,   78,  4,   5,   5,   40,  89,  248, 4,  43,  194, 74,  15,  15,
    14,  164, 18,  24,  115, 10,  102, 21,  16,  17,  378, 101, 503, 59, 223, 53,  30,  201, 73,
    40,  59,  47,  29,  92,  285, 475, 64,  232, 38,  42,  51,  32,  33, 46,  245, 25,  103, 226,
    12,  118, 477, 9,   126, 8,   4,   115, 18,  10,  55,  8,   9,   52, 10,  24,  53,  6,   35,
    12,  11,  20,  70,  46,  209, 24,  7,   8,   573, 32,  24,  8,   18, 536, 10,  63,  21,  71,
    298, 17,  16,  31,  62,  20,  45,  47,  11,  961, 180, 14,  323, 62, 23,  38,  112, 25,  16,
};
// Entry i belongs to row and column i of the matrix that fillSymmetric builds from exchangeJTT, so
// a reordering here would need the same reordering of the triangle.
constexpr double freqsJTT[20] = {0.076748, 0.051691, 0.042645, 0.051544, 0.019803,
                                 0.040752, 0.061830, 0.073152, 0.022944, 0.053761,
                                 0.091904, 0.058676, 0.023826, 0.040126, 0.050901,
                                 0.068765, 0.058565, 0.014261, 0.032102, 0.066005};

// MtREV: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeMtREV[190] = {
    23.18,   26.95,  13.24,  17.67,  1.90,   794.38, 59.93,  103.33, 58.94,  1.90,   1.90,   220.99,
    173.56,  55.28,  75.24,  9.77,   1.90,   63.05,  583.55, 1.90,   313.56, 120.71, 23.03,  53.30,
    56.77,   30.71,  6.75,   28.28,  13.90,  165.23, 496.13, 113.99, 141.49, 582.40, 49.12,  1.90,
    96.49,   1.90,   27.10,  4.34,   62.73,  8.34,   3.31,   5.98,   12.26,  25.46,  15.58,  15.16,
    1.90,    25.65,  39.70,  1.90,   2.41,   11.49,  329.09, 8.36,   141.40, 608.70, 2.31,   1.90,
    465.58,  313.86, 22.73,  127.67, 19.57,  14.88,  141.88, 1.90,   65.41,  1.90,   6.18,   47.37,
    1.90,    1.90,   11.97,  517.98, 537.53, 91.37,  6.37,   4.69,   15.20,  4.98,   70.80,  19.11,
    2.67,    1.90,   48.16,  84.67,  216.06, 6.44,   90.82,  54.31,  23.64,  73.31,  13.43,  31.26,
    137.29,  12.83,  1.90,   60.97,  20.63,  40.10,  50.10,  18.84,  17.31,  387.86, 6.04,   494.39,
    69.02,   277.05, 54.11,  54.71,  125.93, 77.46,  47.70,  73.61,  105.79, 111.16, 64.29,  169.90,
    480.72,  2.08,   238.46, 28.01,  179.97, 94.93,  14.82,  11.17,  44.78,  368.43, 126.40, 136.33,
    528.17,  33.85,  128.22, 597.21, 1.90,   21.95,  10.68,  19.86,  33.60,  1.90,   1.90,   10.92,
    7.08,    1.90,   32.44,  24.00,  21.71,  7.84,   4.21,   38.58,  9.99,   6.48,   1.90,   191.36,
    21.21,   254.77, 38.82,  13.12,  3.21,   670.14, 25.01,  44.15,  51.17,  39.96,  465.58, 16.21,
    64.92,   38.73,  26.25,  195.06, 7.64,   1.90,   1.90,   1.90,   19.00,  21.14,  2.53,   1.90,
    1222.94, 91.67,  1.90,   387.54, 6.35,   8.23,   1.90,   204.54, 5.37,   1.90,
};
// Given to three decimals, and adding up to 1.000 as printed. Rounding or padding them further
// would change the normalisation of Q.
constexpr double freqsMtREV[20] = {0.072, 0.019, 0.039, 0.019, 0.006, 0.025, 0.024,
                                   0.056, 0.028, 0.088, 0.169, 0.023, 0.054, 0.061,
                                   0.054, 0.072, 0.086, 0.029, 0.033, 0.043};

// RtREV: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeRtREV[190] = {
    34,  51,  35,  10,  30,  384, 439, 92, 128, 1,    32,  221, 236, 78,  70,   81,  10,  79,  542,
    1,   372, 135, 41,  94,  61,  48,  18, 70,  30,   90,  320, 91,  124, 387,  34,  68,  1,   24,
    35,  1,   104, 33,  1,   1,   34,  45, 18,  15,   5,   110, 54,  21,  3,    51,  385, 38,  593,
    123, 20,  16,  309, 141, 30,  76,  34, 23,  235,  57,  1,   1,   156, 158,  1,   37,  116, 375,
    581, 134, 1,   7,   49,  1,   70,  1,  1,   7,    141, 64,  179, 14,  247,  97,  24,  33,  55,
    1,   68,  52,  17,  44,  10,  22,  43, 1,   11,   460, 102, 294, 136, 75,   225, 95,  152, 183,
    4,   24,  77,  1,   20,  134, 258, 64, 148, 55,   117, 146, 82,  7,   49,   72,  25,  110, 131,
    69,  62,  671, 5,   13,  16,  1,   55, 10,  17,   23,  48,  39,  47,  6,    111, 182, 9,   14,
    1,   55,  47,  28,  1,   131, 45,  1,  21,  307,  26,  64,  1,   74,  1017, 14,  31,  34,  176,
    197, 29,  21,  6,   295, 36,  35,  3,  1,   1048, 112, 19,  236, 92,  25,   39,  196, 26,  59,
};
// Adds up to 1.0000 as printed, so no rescaling is needed before Init_Model multiplies column j of
// the exchangeabilities by entry j.
constexpr double freqsRtREV[20] = {0.0646, 0.0453, 0.0376, 0.0422, 0.0114, 0.0606, 0.0607,
                                   0.0639, 0.0273, 0.0679, 0.1018, 0.0751, 0.0150, 0.0287,
                                   0.0681, 0.0488, 0.0622, 0.0251, 0.0318, 0.0619};

// CpREV: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeCpREV[190] = {
    105, 227,  357,  175, 43,   4435, 669,  823,  538,  10,   157,  1745, 768,  400,  10,   499,
    152, 1055, 3691, 10,  3122, 665,  243,  653,  431,  303,  133,  379,  66,   715,  1405, 331,
    441, 1269, 162,  19,  145,  136,  168,  10,   280,  92,   148,  40,   29,   197,  203,  113,
    10,  396,  286,  82,  20,   66,   1745, 236,  4482, 2430, 412,  48,   3313, 2629, 263,  305,
    345, 218,  185,  125, 61,   47,   159,  202,  113,  21,   10,   1772, 1351, 193,  68,   53,
    97,  22,   726,  10,  145,  25,   127,  454,  1268, 72,   327,  490,  87,   173,  170,  285,
    323, 185,  28,   152, 117,  219,  302,  100,  43,   2440, 385,  2085, 590,  2331, 396,  568,
    691, 303,  216,  516, 868,  93,   487,  1202, 1340, 314,  1393, 266,  576,  241,  369,  92,
    32,  1040, 156,  918, 645,  148,  260,  2151, 14,   230,  40,   18,   435,  53,   63,   82,
    69,  42,   159,  10,  86,   468,  49,   73,   29,   56,   323,  754,  281,  1466, 391,  142,
    10,  1971, 89,   189, 247,  215,  2370, 97,   522,  71,   346,  968,  92,   83,   75,   592,
    54,  200,  91,   25,  4797, 865,  249,  475,  317,  122,  167,  760,  10,   119,
};
// Adds up to 1.0000 as printed. Entry j multiplies column j of exchangeCpREV in Init_Model and
// also weights row j in the mean rate.
constexpr double freqsCpREV[20] = {0.0755, 0.0621, 0.0410, 0.0371, 0.0091, 0.0382, 0.0495,
                                   0.0838, 0.0246, 0.0806, 0.1011, 0.0504, 0.0220, 0.0506,
                                   0.0431, 0.0622, 0.0543, 0.0181, 0.0307, 0.0660};

// DCMut: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeDCMut[190] = {
    0.267828,  0.984474, 0.327059, 1.199805, 0.000000, 8.931515, 0.360016, 0.232374, 0.000000,
    0.000000,  0.887753, 2.439939, 1.028509, 1.348551, 0.000000, 1.961167, 0.000000, 1.493409,
    11.388659, 0.000000, 7.086022, 2.386111, 0.087791, 1.385352, 1.240981, 0.107278, 0.281581,
    0.811907,  0.228116, 2.383148, 5.290024, 0.868241, 0.282729, 6.011613, 0.439469, 0.106802,
    0.653416,  0.632629, 0.768024, 0.239248, 0.438074, 0.180393, 0.609526, 0.000000, 0.076981,
    0.406431,  0.154924, 0.341113, 0.000000, 0.000000, 0.730772, 0.112880, 0.071514, 0.443504,
    2.556685,  0.258635, 4.610124, 3.148371, 0.716913, 0.000000, 1.519078, 0.830078, 0.267683,
    0.270475,  0.460857, 0.180629, 0.717840, 0.896321, 0.000000, 0.000000, 0.000000, 1.127499,
    0.304803,  0.170372, 0.000000, 3.332732, 5.230115, 2.411739, 0.183641, 0.136906, 0.138503,
    0.000000,  0.000000, 0.000000, 0.000000, 0.153478, 0.475927, 1.951951, 1.565160, 0.000000,
    0.921860,  2.485920, 1.028313, 0.419244, 0.133940, 0.187550, 1.526188, 0.507003, 0.347153,
    0.933709,  0.119152, 0.316258, 0.335419, 0.170205, 0.110506, 4.051870, 1.531590, 4.885892,
    0.956097,  1.598356, 0.561828, 0.793999, 2.322243, 0.353643, 0.247955, 0.171432, 0.954557,
    0.619951,  0.459901, 2.427202, 3.680365, 0.265745, 2.271697, 0.660930, 0.162366, 0.525651,
    0.340156,  0.306662, 0.226333, 1.900739, 0.331090, 1.350599, 1.031534, 0.136655, 0.782857,
    5.436674,  0.000000, 2.001375, 0.224968, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000,
    0.270564,  0.000000, 0.461776, 0.000000, 0.000000, 0.762354, 0.000000, 0.740819, 0.000000,
    0.244139,  0.078012, 0.946940, 0.000000, 0.953164, 0.000000, 0.214717, 0.000000, 1.265400,
    0.374834,  0.286572, 0.132142, 0.000000, 6.952629, 0.000000, 0.336289, 0.417839, 0.608070,
    2.059564,  0.240368, 0.158067, 0.178316, 0.484678, 0.346983, 0.367250, 0.538165, 0.438715,
    8.810038,  1.745156, 0.103850, 2.565955, 0.123606, 0.485026, 0.303836, 1.561997, 0.000000,
    0.279379,
};
// Differs from freqsDayhoff in two places: 0.033619 against 0.033618 (H) and 0.080481 against
// 0.080482 (K). Sharing one array would change the results of one of the two models.
constexpr double freqsDCMut[20] = {0.087127, 0.040904, 0.040432, 0.046872, 0.033474,
                                   0.038255, 0.049530, 0.088612, 0.033619, 0.036886,
                                   0.085357, 0.080481, 0.014753, 0.039772, 0.050680,
                                   0.069577, 0.058542, 0.010494, 0.029916, 0.064718};

// VT: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeVT[190] = {
    1.2412691067876198, 1.2184237953498958, 1.5720770753326880, 1.3759368509441177,
    0.7550654439001206, 7.8584219153689405, 2.4731223087544874, 1.4414262567428417,
    0.9784679122774127, 0.2272488448121475, 2.2155167805137470, 5.5120819705248678,
    3.0143201670924822, 1.6562495638176040, 0.4587469126746136, 2.3379911207495061,
    1.3542404860613146, 2.0093434778398112, 9.6883451875685065, 0.4519167943192672,
    6.8124601839937675, 3.3386555146457697, 1.3121700301622004, 2.4117632898861809,
    1.9142079025990228, 1.1034605684472507, 0.8776110594765502, 1.3860121390169038,
    0.9615841926910841, 4.9238668283945266, 6.1974384977884114, 2.1459640610133781,
    1.5196756759380692, 7.9943228564946525, 1.6360079688522375, 0.8561248973045037,
    0.8908203061925510, 0.4323005487925516, 0.9179291175331520, 0.2161660372725585,
    0.9126668032539315, 0.4882733432879921, 0.4035497929633328, 0.2888075033037488,
    0.5787937115407940, 1.0778497408764076, 0.8386701149158265, 0.4098311270816011,
    0.3574207468998517, 1.4081315998413697, 1.3318097154194044, 0.5610717242294755,
    0.3578662395745526, 1.0765007949562073, 6.0019110258426362, 1.4932055816372476,
    10.017330817366002, 4.4034547578962568, 1.4521790561663968, 0.3371091785647479,
    6.0519085243118811, 4.3290086529582830, 0.8945563662345198, 1.8085136096039203,
    0.6244297525127139, 0.5642322882556321, 1.9006455961717605, 1.2488638689609959,
    0.9378803706165143, 0.4075239926000898, 1.2213054800811556, 1.9106190827629084,
    0.7471936218068498, 0.5954812791740037, 1.3808291710019667, 6.7597899772045418,
    8.0327792947421148, 1.7129670976916258, 0.6883439026872615, 0.4224945197276290,
    0.5044944273324311, 0.1675129724559251, 1.6953951980808002, 0.3573432522499545,
    0.2317194387691585, 0.3693722640980460, 1.3629765501081097, 2.2864286949316077,
    4.3611548063555778, 0.3910559903834828, 2.3201373546296349, 2.7355620089953550,
    1.3091837782420783, 0.7103720531974738, 1.0714605979577547, 0.4326227078645523,
    2.3019177728300728, 1.5132807416252063, 0.7744933618134962, 1.8370555852070649,
    0.4811402387911145, 1.0084320519837335, 1.3918935593582853, 0.4953193808676289,
    0.3746821107962129, 6.4208961859142883, 1.9202994262316166, 6.1234512396801764,
    2.2161944596741829, 3.6366815408744255, 2.3193703643237220, 1.8273535587773553,
    3.0637776193717610, 1.9699895187387506, 0.6047491507504744, 0.8953754669269811,
    1.9776630140912268, 1.0657482318076852, 1.1079144700606407, 3.5465914843628927,
    5.2892514169776437, 1.3363401740560601, 3.8852506105922231, 1.5066839872944762,
    1.7557065205837685, 2.1576510103471440, 1.5839981708584689, 0.7147489676267383,
    1.6136654573285647, 2.6344778384442731, 1.0192004372506540, 2.5513781312660280,
    3.3628488360462363, 0.6882725908872254, 1.9485376673137556, 8.8479984061248178,
    0.5488578478106930, 1.5170142153962840, 0.1808525752605976, 0.2496584188151770,
    1.6275179891253113, 0.8959082681546182, 0.4198391148111098, 0.9349753595598769,
    0.6301954684360302, 0.5604648274060783, 1.5183114434679339, 0.5851920879490173,
    1.4680478689711018, 3.3448437239772266, 0.4326058001438786, 0.6791126595939816,
    0.4514203099376473, 0.5411769916657778, 0.8912614404565405, 1.0894926581511342,
    0.7447620891784513, 2.1579775140421025, 0.9183596801412757, 0.5818111331782764,
    0.3374467649724478, 7.7587442309146040, 0.8626796044156272, 1.2452243224541324,
    0.7835447533710449, 1.0899165770956820, 10.384852333133459, 0.4819109019647465,
    0.9547229305958682, 0.8564314184691215, 4.5377235790405388, 4.6501894691803214,
    0.7807017855806767, 0.4586061981719967, 0.4594535241660911, 2.2627456996290891,
    0.6366932501396869, 0.8940572875547330, 0.6193321034173915, 0.5333220944030346,
    14.872933461519061, 3.5458093276667237, 0.7801080335991272, 4.0584577156753401,
    1.7039730522675411, 0.5985498912985666, 0.9305232113028208, 3.4242218450865543,
    0.5658969249032649, 1.0000000000000000,
};
// Kept at the precision of its exchangeabilities; shortening the digits would shift each rate and,
// through the mean rate, the scale of all of them.
constexpr double freqsVT[20] = {
    0.0770764620135024, 0.0500819370772208, 0.0462377395993731, 0.0537929860758246,
    0.0144533387583345, 0.0408923608974345, 0.0633579339160905, 0.0655672355884439,
    0.0218802687005936, 0.0591969699027449, 0.0976461276528445, 0.0592079410822730,
    0.0220695876653368, 0.0413508521834260, 0.0476871596856874, 0.0707295165111524,
    0.0567759161524817, 0.0127019797647213, 0.0323746050281867, 0.0669190817443274};

// LG: exchangeabilities below the diagonal, row by row (R-A; N-A N-R; ...).
constexpr double exchangeLG[190] = {
    0.449682, 0.267582, 0.827348, 0.401081, 0.132811, 5.921004, 2.312843, 0.552587, 0.522133,
    0.056428, 0.944706, 3.109412, 1.877436, 0.498202, 0.080602, 1.164358, 0.442407, 0.599223,
    6.374225, 0.00133,  4.799804, 2.101845, 0.44398,  1.566189, 0.922928, 0.529114, 0.279365,
    0.407773, 0.341479, 2.657648, 4.889564, 0.982202, 0.593147, 5.177996, 0.458209, 0.30432,
    0.122945, 0.134451, 0.216069, 0.010922, 0.262931, 0.073719, 0.056153, 0.008454, 0.106232,
    0.391826, 0.33036,  0.075149, 0.017176, 0.541544, 0.61329,  0.086633, 0.047556, 0.363554,
    3.801506, 0.556137, 7.114371, 2.463341, 0.278545, 0.003892, 3.466773, 2.168935, 0.313114,
    0.682564, 0.173179, 0.145273, 1.050301, 0.477124, 0.370061, 0.022762, 0.773189, 1.656669,
    0.183748, 0.137976, 0.395265, 3.84902,  5.836269, 0.672252, 0.237746, 0.055544, 0.090929,
    0.017714, 0.950511, 0.033627, 0.024362, 0.080743, 0.616582, 1.020659, 2.426267, 0.026721,
    1.626175, 1.232907, 0.404818, 0.19063,  0.449817, 0.076565, 0.69839,  0.523437, 0.226307,
    0.545492, 0.086269, 0.265077, 0.445474, 0.096861, 0.104849, 4.655234, 0.897892, 4.299421,
    1.268215, 2.605967, 1.205796, 0.667092, 1.784779, 0.947402, 0.063251, 0.184361, 0.755746,
    0.319101, 0.355654, 1.424806, 1.986433, 0.579784, 2.061491, 0.405969, 0.993542, 1.027335,
    0.659097, 0.114336, 0.526423, 0.992803, 0.286481, 1.152184, 1.866946, 0.145526, 0.592443,
    6.266071, 0.179433, 0.701255, 0.054722, 0.046559, 0.659458, 0.249044, 0.099542, 0.292882,
    0.559689, 0.121839, 0.649934, 0.047995, 0.660667, 2.425821, 0.118287, 0.267487, 0.144967,
    0.223517, 0.342216, 0.658002, 0.147235, 1.095311, 0.244886, 0.140547, 0.056885, 5.446234,
    0.238891, 0.292232, 0.138336, 0.436403, 7.598781, 0.109774, 0.407468, 0.236493, 3.344523,
    2.368823, 0.173721, 0.088856, 0.03872,  1.745884, 0.204644, 0.278624, 0.075577, 0.108961,
    9.416771, 1.519645, 0.184432, 1.595049, 0.578417, 0.302548, 0.062285, 1.947321, 0.201078,
    0.235819,
};
// Used as both column multipliers and row weights by Init_Model. LG is also the model that
// Set_Defaults_Model selects, so a change here reaches callers that never choose a model.
constexpr double freqsLG[20] = {0.079611, 0.053191, 0.039948, 0.050634, 0.01359,
                                0.038611, 0.066539, 0.059913, 0.021738, 0.063589,
                                0.105134, 0.061845, 0.02299,  0.044365, 0.044909,
                                0.059477, 0.054114, 0.012588, 0.035709, 0.071505};

// Tied to the tables above: 20 states give 20 * 19 / 2 = 190 pairs, the length of each
// exchangeability array.
constexpr int nAminoAcids = 20;

// Fills the lower triangle of daa from a row-by-row table and mirrors it.
int fillSymmetric(const double* lowerTriangle, const double* freqs, double* daa, double* pi) {
  // Runs through the table in step with (i, j), so pair (i, j) with j < i is entry i * (i - 1) / 2
  // + j. For example D-R is (3, 1), entry 3 + 1 = 4, which in the WAG table is 0.147304.
  int k = 0;
  // The diagonal has to be zero, not left over: Init_Model adds up whole rows, diagonal included,
  // to get the rate of leaving a state.
  for (int i = 0; i < nAminoAcids; ++i) daa[i * nAminoAcids + i] = 0.0;
  for (int i = 1; i < nAminoAcids; ++i) {
    for (int j = 0; j < i; ++j) {
      // Writing both halves from one entry makes the matrix exactly symmetric, which is what later
      // gives a reversible Q once the columns are multiplied by the frequencies.
      daa[i * nAminoAcids + j] = lowerTriangle[k];
      daa[j * nAminoAcids + i] = lowerTriangle[k];
      ++k;
    }
  }
  // Replaces whatever pi held, so the frequencies always match the table that was just loaded.
  std::copy(freqs, freqs + nAminoAcids, pi);
  // Tells Init_Model that rates were loaded; its flag stays 0 for a model code that has no table.
  return 1;
}

// Line numbers of the internal checks of the model construction, reported in
// the "\n Error: file p_lk at line %d\n" form. "p_lk" and these numbers name
// no file or line of this project: they are fixed labels of the three
// conditions, kept byte for byte because scripts match the message.
constexpr int lineNoRateMatrix = 301;
// Reported for every non-zero result of Eigen, so it covers a QR iteration that did not converge
// as well as complex eigenvalues.
constexpr int lineComplexSpectrum = 302;
// Reported when Matinv finds no usable pivot in the matrix of right eigenvectors.
constexpr int lineSingularVectors = 303;

// Init_Model relies on this not returning: it goes straight on after each check without an else
// branch. The attribute holds only as long as Fatal itself never returns.
[[noreturn]] void modelFailure(int line) {
  Fatal(strFormat(messages::fixedLabelLine, "p_lk", line));
}

// ----- Eigen decomposition of a real general matrix -------------------------
// Balancing, reduction to Hessenberg form by elementary similarities, the
// double-shift QR algorithm with eigenvector back-substitution, and undoing
// the balancing (the EISPACK balanc, elmhes, eltran, hqr2 and balbak steps).

constexpr double radix = 2.0;
// Negligibility threshold of the QR iteration (2^-39).
constexpr double precision = 1.8189894035458565e-12;
// Eigen takes an imaginary part up to this size as rounding noise around a real eigenvalue and
// reports a complex spectrum only above it. The limit is absolute, not relative to the eigenvalue.
constexpr double complexThreshold = 1.3486991523486091e-06;
// The count starts again each time one or two eigenvalues split off, so this bounds the work per
// deflation and not for the whole matrix.
constexpr int maxIterationsPerRoot = 30;

// A row-major view of an n x n array that it does not own. Passing it by value copies only the
// pointer, so the routines below change the caller's matrix even though the parameter is a copy.
struct Square {
  double* a;
  int n;
  // The cast comes first so that the whole index is computed in size_t and not in int.
  double& operator()(int i, int j) const { return a[static_cast<std::size_t>(i) * n + j]; }
};

// Permutes and scales A so that rows and columns have comparable norms.
// Rows/columns isolating an eigenvalue are moved outside low..high. scale[i]
// holds the scaling factor inside low..high and the permutation index outside.
void balance(Square A, int n, int& low, int& high, double* scale) {
  // Rows and columns k..l are the part still to be worked on: l moves up as rows are isolated at
  // the bottom, k moves right as columns are isolated at the left.
  int k = 0, l = n - 1;
  auto exchange = [&](int j, int m) {
    // Recorded even when nothing moves, since unbalance reads an index from every place outside
    // low..high and takes an index equal to its own place as no exchange.
    scale[m] = j;
    if (j == m) return;
    // The same two indexes are exchanged as columns and as rows, which keeps the eigenvalues. Rows
    // past l and columns before k can be left out, because the entries there are already zero for
    // both indexes.
    for (int i = 0; i <= l; ++i) std::swap(A(i, j), A(i, m));
    for (int i = k; i < n; ++i) std::swap(A(j, i), A(m, i));
  };
  // Rows whose off-diagonal part (within 0..l) is zero go to the bottom.
  for (bool again = true; again && l >= 0;) {
    again = false;
    for (int j = l; j >= 0; --j) {
      bool isolated = true;
      for (int i = 0; i <= l && isolated; ++i)
        if (i != j && A(j, i) != 0.0) isolated = false;
      // A row with no off-diagonal entry in the active part has its eigenvalue on the diagonal
      // already, so it can be set aside at position l.
      if (!isolated) continue;
      exchange(j, l);
      // Every row has been isolated: the permuted matrix is triangular, and an active block of the
      // single index 0 leaves no scaling to do.
      if (l == 0) {
        low = high = 0;
        return;
      }
      // The search restarts from the new l, because leaving out a column can make a row zero that
      // was not zero before.
      --l;
      again = true;
      break;
    }
  }
  // Columns whose off-diagonal part (within k..l) is zero go to the left.
  for (bool again = true; again;) {
    again = false;
    for (int j = k; j <= l; ++j) {
      bool isolated = true;
      for (int i = k; i <= l && isolated; ++i)
        if (i != j && A(i, j) != 0.0) isolated = false;
      if (!isolated) continue;
      exchange(j, k);
      // The left-hand counterpart of the row search: the isolated column is now at k and drops out
      // of the active part, and the search starts again since the shorter columns may now pass.
      ++k;
      again = true;
      break;
    }
  }
  // Neutral factors for the active part only; the places outside it keep the exchange indexes
  // written above.
  for (int i = k; i <= l; ++i) scale[i] = 1.0;
  const double radixSquared = radix * radix;
  for (bool noConvergence = true; noConvergence;) {
    noConvergence = false;
    for (int i = k; i <= l; ++i) {
      double c = 0.0, r = 0.0;
      for (int j = k; j <= l; ++j) {
        if (j == i) continue;
        c += std::fabs(A(j, i));
        r += std::fabs(A(i, j));
      }
      // Needed for termination as well as sense: with c or r zero, one of the two loops below
      // would never reach its end condition.
      if (c == 0.0 || r == 0.0) continue;
      double g = r / radix, f = 1.0;
      const double s = c + r;
      // Scaling by f multiplies the column norm by f and divides the row norm by f, so their ratio
      // moves by f squared; c therefore takes radixSquared for each factor of radix. With c = 1
      // and r = 16, g is 8, c goes 1, 4, 16 and f ends at 4.
      while (c < g) {
        f *= radix;
        c *= radixSquared;
      }
      g = r * radix;
      while (c >= g) {
        f /= radix;
        c /= radixSquared;
      }
      // (c + r) / f is the sum of the two norms after scaling, and a gain below five per cent is
      // not taken, which lets the outer loop settle. For c = 1 and r = 16 it is 32 / 4 = 8 against
      // 0.95 * 17 = 16.15, so the scaling is applied and both norms become 4.
      if ((c + r) / f < 0.95 * s) {
        g = 1.0 / f;
        // Factors from repeated passes multiply up here, and unbalance applies the product to the
        // eigenvector rows.
        scale[i] *= f;
        noConvergence = true;
        // Row by 1/f and column by f is a similarity, so the eigenvalues stay. As f is a power of
        // two, the products are exact apart from underflow or overflow.
        for (int j = k; j < n; ++j) A(i, j) *= g;
        for (int j = 0; j <= l; ++j) A(j, i) *= f;
      }
    }
  }
  low = k;
  high = l;
}

// Reduces rows/columns low..high of A to upper Hessenberg form by stabilised
// elementary similarities; multipliers stay below the subdiagonal and the
// row interchanges in perm, for elemhessVectors.
void elemhess(Square A, int n, int low, int high, double* perm) {
  // Step m clears column m - 1 below its subdiagonal entry. The pivot is the largest entry at or
  // below row m, which keeps each multiplier at most 1 in size.
  for (int m = low + 1; m < high; ++m) {
    double x = 0.0;
    int i = m;
    for (int j = m; j <= high; ++j) {
      if (std::fabs(A(j, m - 1)) > std::fabs(x)) {
        x = A(j, m - 1);
        i = j;
      }
    }
    // Stored as a double because it shares the caller's work array. Entries are written only for
    // low < m < high, the same range that elemhessVectors reads.
    perm[m] = i;
    if (i != m) {
      // Starts at column m - 1, so the multipliers kept further left are not exchanged;
      // elemhessVectors allows for this by replaying the steps from last to first.
      for (int j = m - 1; j < n; ++j) std::swap(A(i, j), A(m, j));
      for (int j = 0; j <= high; ++j) std::swap(A(j, i), A(j, m));
    }
    // The column is already zero from row m down, so there is nothing to eliminate and no pivot to
    // divide by.
    if (x == 0.0) continue;
    for (i = m + 1; i <= high; ++i) {
      double y = A(i, m - 1);
      if (y == 0.0) continue;
      y /= x;
      // The entry would become zero, so its place is free to keep the multiplier for
      // elemhessVectors. Eigen clears these places before the QR iteration.
      A(i, m - 1) = y;
      // Subtracting y times row m from row i is paired with adding y times column i to column m,
      // the inverse operation; dropping either one would change the eigenvalues.
      for (int j = m; j < n; ++j) A(i, j) -= y * A(m, j);
      for (int j = 0; j <= high; ++j) A(j, m) += y * A(j, i);
    }
  }
}

// Accumulates the transformations of elemhess into Z (starting from I).
void elemhessVectors(Square A, Square Z, int n, int low, int high, const double* perm) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) Z(i, j) = i == j ? 1.0 : 0.0;
  // The steps are replayed from last to first, so when step mp is added, the rows and columns
  // after it already hold the product of the later steps.
  for (int mp = high - 1; mp > low; --mp) {
    // The multipliers of step mp sit one column to the left in A, in column mp - 1.
    for (int i = mp + 1; i <= high; ++i) Z(i, mp) = A(i, mp - 1);
    const int i = static_cast<int>(perm[mp]);
    if (i == mp) continue;
    // Applies the row exchange of this step: row i moves to row mp, and row i is left as a unit
    // row with its 1 in column mp.
    for (int j = mp; j <= high; ++j) {
      Z(mp, j) = Z(i, j);
      Z(i, j) = 0.0;
    }
    Z(i, mp) = 1.0;
  }
}

// Complex division (ar + i ai) / (br + i bi).
void cdiv(double ar, double ai, double br, double bi, double& cr, double& ci) {
  // Divides through by the larger part of the divisor so that no squares are formed that could
  // overflow. For (1 + 2i) / (3 + 4i), r = 0.75 and d = 6.25, giving 0.44 + 0.08i. The divisor
  // must not be zero.
  if (std::fabs(br) > std::fabs(bi)) {
    const double r = bi / br, d = br + r * bi;
    cr = (ar + r * ai) / d;
    ci = (ai - r * ar) / d;
  } else {
    const double r = br / bi, d = bi + r * br;
    cr = (r * ar + ai) / d;
    ci = (r * ai - ar) / d;
  }
}

// Back-substitution of the real Schur form H for the eigenvectors, then
// multiplication by the accumulated transformations V.
void schurVectors(Square H, Square V, int nn, int low, int high, const double* d, const double* e,
                  double norm) {
  // z, r and s outlive one pass of the row loops: for a complex pair of rows, the lower row is
  // only stored in them, and the two rows are solved together when the upper one is reached.
  double p = 0, q = 0, r = 0, s = 0, t = 0, w = 0, x = 0, y = 0, z = 0;
  for (int n = nn - 1; n >= 0; --n) {
    p = d[n];
    q = e[n];
    // A real eigenvalue fills one column. For a complex pair both columns are solved at its second
    // member, where e is negative; the first member, with e positive, matches neither branch and
    // is passed over.
    if (q == 0.0) {
      int l = n;
      // l is the topmost row whose component is known, so the sums below run only over components
      // already solved.
      H(n, n) = 1.0;
      for (int i = n - 1; i >= 0; --i) {
        w = H(i, i) - p;
        r = 0.0;
        for (int j = l; j <= n; ++j) r += H(i, j) * H(j, n);
        // The lower row of a 2 x 2 block cannot be solved alone; its diagonal and right-hand side
        // are kept for the next pass.
        if (e[i] < 0.0) {
          z = w;
          s = r;
          continue;
        }
        l = i;
        if (e[i] == 0.0) {
          // A zero w means that an earlier diagonal entry equals this eigenvalue. A tiny pivot
          // relative to norm replaces it to keep the division finite; the caller skips this
          // routine when norm is zero.
          H(i, n) = w != 0.0 ? -r / w : -r / (precision * norm);
        } else {
          x = H(i, i + 1);
          y = H(i + 1, i);
          // The determinant of the 2 x 2 system. It is positive, because e[i] is the non-zero
          // imaginary part of the pair.
          q = (d[i] - p) * (d[i] - p) + e[i] * e[i];
          t = (x * s - z * r) / q;
          H(i, n) = t;
          // The second unknown can come from either equation; the one with the larger coefficient
          // is used to limit rounding error.
          H(i + 1, n) = std::fabs(x) > std::fabs(z) ? (-r - w * t) / x : (-s - y * t) / z;
        }
        t = std::fabs(H(i, n));
        // Once a component passes about 741455 (one over the square root of precision), the solved
        // part of the column is divided by it to prevent overflow. An eigenvector may be scaled
        // freely.
        if ((precision * t) * t > 1.0)
          for (int j = i; j <= n; ++j) H(j, n) /= t;
      }
    } else if (q < 0.0) {
      int l = n - 1;
      // Fixes the last component of the complex vector as i (real part 0 in column n - 1,
      // imaginary part 1 in column n) and solves for the one above it, dividing by the larger
      // subdiagonal or superdiagonal entry.
      if (std::fabs(H(n, n - 1)) > std::fabs(H(n - 1, n))) {
        H(n - 1, n - 1) = q / H(n, n - 1);
        H(n - 1, n) = -(H(n, n) - p) / H(n, n - 1);
      } else {
        cdiv(0.0, -H(n - 1, n), H(n - 1, n - 1) - p, q, H(n - 1, n - 1), H(n - 1, n));
      }
      H(n, n - 1) = 0.0;
      H(n, n) = 1.0;
      for (int i = n - 2; i >= 0; --i) {
        double ra = 0.0, sa = 0.0;
        // One sum each for the real part (column n - 1) and the imaginary part (column n) of the
        // right-hand side.
        for (int j = l; j <= n; ++j) {
          ra += H(i, j) * H(j, n - 1);
          sa += H(i, j) * H(j, n);
        }
        w = H(i, i) - p;
        if (e[i] < 0.0) {
          z = w;
          r = ra;
          s = sa;
          continue;
        }
        l = i;
        if (e[i] == 0.0) {
          // A row with a real eigenvalue needs one complex division by w + i q, which cannot be
          // zero since q is negative here.
          cdiv(-ra, -sa, w, q, H(i, n - 1), H(i, n));
        } else {
          x = H(i, i + 1);
          y = H(i + 1, i);
          double vr = (d[i] - p) * (d[i] - p) + e[i] * e[i] - q * q;
          const double vi = (d[i] - p) * 2.0 * q;
          // The complex determinant vanishes when this block has the same eigenvalue pair as the
          // one being solved; a small value on the scale of the matrix takes its place so that
          // cdiv has a non-zero divisor.
          if (vr == 0.0 && vi == 0.0)
            vr = precision * norm *
                 (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(z));
          cdiv(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi, H(i, n - 1), H(i, n));
          // As in the real case, the second unknown is taken from the equation with the larger
          // coefficient.
          if (std::fabs(x) > std::fabs(z) + std::fabs(q)) {
            H(i + 1, n - 1) = (-ra - w * H(i, n - 1) + q * H(i, n)) / x;
            H(i + 1, n) = (-sa - w * H(i, n) - q * H(i, n - 1)) / x;
          } else {
            cdiv(-r - y * H(i, n - 1), -s - y * H(i, n), z, q, H(i + 1, n - 1), H(i + 1, n));
          }
        }
        // Both parts are divided by the same number, since scaling them separately would change
        // the direction of the complex vector.
        t = std::max(std::fabs(H(i, n - 1)), std::fabs(H(i, n)));
        if ((precision * t) * t > 1.0) {
          for (int j = i; j <= n; ++j) {
            H(j, n - 1) /= t;
            H(j, n) /= t;
          }
        }
      }
    }
  }
  // Rows outside low..high took no part in the reduction or the QR transformations, so the
  // solution in H is already their part of the eigenvectors.
  for (int i = 0; i < nn; ++i)
    if (i < low || i > high)
      for (int j = i; j < nn; ++j) V(i, j) = H(i, j);
  // Runs from the last column to the first so that the product can overwrite V: column j needs
  // only columns up to j, which still hold the old values.
  for (int j = nn - 1; j >= low; --j) {
    for (int i = low; i <= high; ++i) {
      z = 0.0;
      for (int k = low; k <= std::min(j, high); ++k) z += V(i, k) * H(k, j);
      V(i, j) = z;
    }
  }
}

// Eigenvalues (d + i e) of the upper Hessenberg H by the double-shift QR
// algorithm; with job set, V (holding the Hessenberg transformations) becomes
// the eigenvector matrix, complex pairs as (real, imaginary) column pairs.
// Returns false when an eigenvalue fails to converge.
bool realeig(int job, Square H, Square V, int nn, int low, int high, double* d, double* e) {
  // exshift is the total subtracted from the diagonal by exceptional shifts; it is added back when
  // an eigenvalue is accepted.
  double exshift = 0.0, p = 0, q = 0, r = 0, s = 0, w = 0, x = 0, y = 0, z = 0;
  double norm = 0.0;
  for (int i = 0; i < nn; ++i) {
    // Balancing isolated these rows, so their eigenvalues are the diagonal entries and the
    // iteration can keep to low..high.
    if (i < low || i > high) {
      d[i] = H(i, i);
      e[i] = 0.0;
    }
    // Starts at the subdiagonal, so the sum covers just the Hessenberg part. It serves as the
    // scale of the whole matrix where local entries are zero.
    for (int j = std::max(i - 1, 0); j < nn; ++j) norm += std::fabs(H(i, j));
  }
  int n = high, iter = 0;
  while (n >= low) {
    // Looks upwards for a negligible subdiagonal entry. Rows l..n then form a block that can be
    // treated alone: one row gives a real eigenvalue, two rows a quadratic, and more need another
    // QR step.
    int l = n;
    while (l > low) {
      s = std::fabs(H(l - 1, l - 1)) + std::fabs(H(l, l));
      // With both neighbouring diagonal entries zero there is no local scale to compare against.
      if (s == 0.0) s = norm;
      if (std::fabs(H(l, l - 1)) <= precision * s) break;
      --l;
    }
    if (l == n) {
      H(n, n) += exshift;
      d[n] = H(n, n);
      e[n] = 0.0;
      --n;
      iter = 0;
    } else if (l == n - 1) {
      // The eigenvalues are x + p plus or minus the square root of q, with x the last diagonal
      // entry. The block (2 1; 1 2) has w = 1, p = 0 and q = 1, which gives 3 and 1.
      w = H(n, n - 1) * H(n - 1, n);
      p = (H(n - 1, n - 1) - H(n, n)) / 2.0;
      q = p * p + w;
      z = std::sqrt(std::fabs(q));
      H(n, n) += exshift;
      H(n - 1, n - 1) += exshift;
      x = H(n, n);
      if (q >= 0.0) {
        // z gets the sign of p so that the sum does not cancel; the other eigenvalue then comes
        // from the product of the roots as x - w / z.
        z = p >= 0.0 ? p + z : p - z;
        d[n - 1] = x + z;
        d[n] = z != 0.0 ? x - w / z : d[n - 1];
        e[n - 1] = e[n] = 0.0;
        // Builds the rotation that makes this block upper triangular, dividing by s first so that
        // the squares stay in range.
        x = H(n, n - 1);
        s = std::fabs(x) + std::fabs(z);
        p = x / s;
        q = z / s;
        r = std::sqrt(p * p + q * q);
        p /= r;
        q /= r;
        // The rotation is applied to the full rows and columns and not just to the block, because
        // schurVectors needs the complete triangular form; V takes the same rotation to stay in
        // step.
        for (int j = n - 1; j < nn; ++j) {
          z = H(n - 1, j);
          H(n - 1, j) = q * z + p * H(n, j);
          H(n, j) = q * H(n, j) - p * z;
        }
        for (int i = 0; i <= n; ++i) {
          z = H(i, n - 1);
          H(i, n - 1) = q * z + p * H(i, n);
          H(i, n) = q * H(i, n) - p * z;
        }
        for (int i = low; i <= high; ++i) {
          z = V(i, n - 1);
          V(i, n - 1) = q * z + p * V(i, n);
          V(i, n) = q * V(i, n) - p * z;
        }
      } else {
        // A complex pair is stored with the positive imaginary part first. Both schurVectors and
        // the splitting of columns in Eigen depend on this order.
        d[n - 1] = d[n] = x + p;
        e[n - 1] = z;
        e[n] = -z;
      }
      n -= 2;
      iter = 0;
    } else {
      if (iter == maxIterationsPerRoot) return false;
      // x, y and w describe the trailing 2 x 2 block, whose two eigenvalues act as the shifts.
      // Using their sum and product keeps the arithmetic real even when the shifts are complex.
      x = H(n, n);
      y = 0.0;
      w = 0.0;
      if (l < n) {
        y = H(n - 1, n - 1);
        w = H(n, n - 1) * H(n - 1, n);
      }
      if (iter == 10 || iter == 20) {
        // Exceptional shift, to break a cycle of the standard shifts.
        exshift += x;
        // The whole remaining diagonal has to move by the same amount; exshift remembers it. Rows
        // below n already hold accepted eigenvalues and are left alone.
        for (int i = low; i <= n; ++i) H(i, i) -= x;
        s = std::fabs(H(n, n - 1)) + std::fabs(H(n - 1, n - 2));
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      ++iter;
      // Searches upwards for the lowest row m where the double step can start, and leaves p, q, r
      // as the scaled first column of the shifted product for the first reflection. The block has
      // at least three rows here, so n - 2 is not above l.
      int m = n - 2;
      while (m >= l) {
        z = H(m, m);
        r = x - z;
        s = y - z;
        p = (r * s - w) / H(m + 1, m) + H(m, m + 1);
        q = H(m + 1, m + 1) - z - r - s;
        r = H(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        // A start below l is allowed when the entry coupling row m to the row above is so small
        // that ignoring the rows above changes nothing beyond rounding.
        if (std::fabs(H(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <=
            precision * (std::fabs(p) *
                         (std::fabs(H(m - 1, m - 1)) + std::fabs(z) + std::fabs(H(m + 1, m + 1)))))
          break;
        --m;
      }
      // Clears what earlier sweeps left below the subdiagonal, as the sweep reads these places
      // when it follows the bulge.
      for (int i = m + 2; i <= n; ++i) {
        H(i, i - 2) = 0.0;
        if (i > m + 2) H(i, i - 3) = 0.0;
      }
      // Each pass applies a reflection on rows k..k+2 that moves the bulge one row down; the last
      // pass has only two rows left, hence notlast.
      for (int k = m; k <= n - 1; ++k) {
        const bool notlast = k != n - 1;
        if (k != m) {
          p = H(k, k - 1);
          q = H(k + 1, k - 1);
          r = notlast ? H(k + 2, k - 1) : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          // The column is already clear, so no reflection is needed, and dividing by x would give
          // NaN.
          if (x == 0.0) continue;
          p /= x;
          q /= x;
          r /= x;
        }
        s = std::sqrt(p * p + q * q + r * r);
        // s takes the sign of p so that p + s below cannot cancel.
        if (p < 0.0) s = -s;
        if (s == 0.0) continue;
        // Writes the entry left of the bulge directly. At the start row there is no column to
        // clear: the small coupling entry only changes sign if the step began below l, and nothing
        // is there to change if it began at l.
        if (k != m)
          H(k, k - 1) = -s * x;
        else if (l != m)
          H(k, k - 1) = -H(k, k - 1);
        p += s;
        x = p / s;
        y = q / s;
        z = r / s;
        q /= p;
        r /= p;
        // Runs to the last column of the matrix, past the active block, to keep the full Schur
        // form for the eigenvectors.
        for (int j = k; j < nn; ++j) {
          p = H(k, j) + q * H(k + 1, j);
          if (notlast) {
            p += r * H(k + 2, j);
            H(k + 2, j) -= p * z;
          }
          H(k, j) -= p * x;
          H(k + 1, j) -= p * y;
        }
        // Below row k + 3 these columns are still zero, so the column update can stop there.
        for (int i = 0; i <= std::min(n, k + 3); ++i) {
          p = x * H(i, k) + y * H(i, k + 1);
          if (notlast) {
            p += z * H(i, k + 2);
            H(i, k + 2) -= p * r;
          }
          H(i, k) -= p;
          H(i, k + 1) -= p * q;
        }
        // The same reflection goes into V, whose rows outside low..high are not involved. This
        // happens whether or not job is set, which is why V must always point to usable storage.
        for (int i = low; i <= high; ++i) {
          p = x * V(i, k) + y * V(i, k + 1);
          if (notlast) {
            p += z * V(i, k + 2);
            V(i, k + 2) -= p * r;
          }
          V(i, k) -= p;
          V(i, k + 1) -= p * q;
        }
      }
    }
  }
  // A zero norm means a zero matrix, for which V already holds valid eigenvectors and the small
  // pivots in schurVectors would be zero.
  if (job && norm != 0.0) schurVectors(H, V, nn, low, high, d, e, norm);
  return true;
}

// Undoes the balancing on the rows of the eigenvectors Z.
void unbalance(Square Z, int n, int low, int high, const double* scale) {
  // The scaling is undone before the exchanges, the reverse of the order in balance.
  for (int i = low; i <= high; ++i) {
    const double s = scale[i];
    for (int j = 0; j < n; ++j) Z(i, j) *= s;
  }
  for (int ii = 0; ii < n; ++ii) {
    int i = ii;
    if (i >= low && i <= high) continue;
    // Visits low - 1 down to 0 and afterwards high + 1 up to n - 1, the opposite of the order in
    // which balance recorded the exchanges. With low = 2, ii = 0 and 1 give rows 1 and 0.
    if (i < low) i = low - 1 - ii;
    const int k = static_cast<int>(scale[i]);
    if (k == i) continue;
    for (int j = 0; j < n; ++j) std::swap(Z(i, j), Z(k, j));
  }
}

}  // namespace

// Overwrites A and gives eigenvalues in rr (real) and ri (imaginary), plus right eigenvectors as
// columns of vr and vi when job is non-zero. work needs 2 * n doubles. The result is 0 for a real
// spectrum, 1 if an imaginary part exceeds complexThreshold and -1 if the iteration fails to
// converge, in which case the outputs are incomplete.
int Eigen(int job, double* A, int n, double* rr, double* ri, double* vr, double* vi, double* work) {
  // Without eigenvectors the QR steps still update a transformation matrix;
  // give them scratch space instead of the caller's (possibly absent) arrays.
  std::vector<double> scratch;
  if (!job) scratch.assign(static_cast<std::size_t>(n) * n, 0.0);
  Square a{A, n}, v{job ? vr : scratch.data(), n}, vim{vi, n};
  int low = 0, high = n - 1;
  // The first half of work carries the balancing data from balance to unbalance, the second half
  // the row exchanges from elemhess to elemhessVectors; neither may be reused in between.
  double* scale = work;
  double* perm = work + n;
  balance(a, n, low, high, scale);
  elemhess(a, n, low, high, perm);
  // Has to come before the clearing loop below, since it reads the multipliers stored under the
  // subdiagonal.
  if (job) elemhessVectors(a, v, n, low, high, perm);
  // The multipliers below the subdiagonal are no part of the Hessenberg matrix.
  for (int i = 2; i < n; ++i)
    for (int j = 0; j < i - 1; ++j) a(i, j) = 0.0;
  // Leaves before the back-transformation and sorting, so the arrays are neither complete nor in
  // order.
  if (!realeig(job, a, v, n, low, high, rr, ri)) return -1;
  if (job) {
    // The vectors so far belong to the balanced matrix; this turns them into vectors of the matrix
    // passed in.
    unbalance(v, n, low, high, scale);
    // Complex pairs come as (real, imaginary) column pairs: split them.
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) vim(i, j) = 0.0;
    }
    for (int j = 0; j + 1 < n; ++j) {
      // A real eigenvalue keeps its column as the whole vector, with the zero imaginary part set
      // above.
      if (ri[j] == 0.0) continue;
      for (int i = 0; i < n; ++i) {
        const double re = v(i, j), im = v(i, j + 1);
        // Both members of the pair share the real part and have opposite imaginary parts, the
        // first one belonging to the eigenvalue with positive imaginary part.
        v(i, j) = v(i, j + 1) = re;
        vim(i, j) = im;
        vim(i, j + 1) = -im;
      }
      // Skips the second column of the pair, which would otherwise be split again from values
      // already overwritten.
      ++j;
    }
  }
  // Decreasing real parts, by selection.
  for (int i = 0; i < n; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (rr[j] > rr[best]) best = j;
    if (best == i) continue;
    std::swap(rr[i], rr[best]);
    std::swap(ri[i], ri[best]);
    // The eigenvector columns move with their eigenvalues, so column i still belongs to rr[i]
    // after sorting.
    if (job) {
      for (int k = 0; k < n; ++k) {
        std::swap(v(k, i), v(k, best));
        std::swap(vim(k, i), vim(k, best));
      }
    }
  }
  for (int i = 0; i < n; ++i)
    if (std::fabs(ri[i]) > complexThreshold) return 1;
  return 0;
}

// Inverts the leading n x n part of x in place by Gauss-Jordan elimination with row pivoting; m is
// the distance between rows in x, and work needs n doubles. Returns 1 on success and 0 when a
// pivot is too small, leaving x partly reduced.
int Matinv(double* x, int n, int m, double* work) {
  auto at = [x, m](int i, int j) -> double& { return x[static_cast<std::size_t>(i) * m + j]; };
  // Row numbers kept as doubles in the caller's work array; the last loop needs them to put the
  // columns back.
  double* pivotRow = work;
  for (int i = 0; i < n; ++i) {
    double largest = 0.0;
    int row = i;
    for (int j = i; j < n; ++j) {
      if (std::fabs(at(j, i)) > largest) {
        largest = std::fabs(at(j, i));
        row = j;
      }
    }
    pivotRow[i] = row;
    // The limit is absolute, so the result depends on the scale of the matrix. A column made up of
    // NaN also ends here, since no comparison with NaN succeeds and largest stays 0.
    if (largest < 1e-10) {
      logText("\n . Determinant becomes zero at %3d.\n", i + 1);
      logText("\n . Cannot invert the matrix of eigen vectors.");
      logText("\n");
      return 0;
    }
    if (row != i)
      for (int j = 0; j < n; ++j) std::swap(at(i, j), at(row, j));
    const double inverse = 1.0 / at(i, i);
    // Setting the pivot place to 1 before scaling lets the inverse grow in the same storage: for a
    // 1 x 1 matrix holding 4, the place becomes 1 and then 0.25.
    at(i, i) = 1.0;
    for (int j = 0; j < n; ++j) at(i, j) *= inverse;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const double factor = at(j, i);
      if (factor == 0.0) continue;
      // Cleared for the same reason: the subtraction then leaves minus factor times the scaled
      // pivot, which is the entry of the inverse.
      at(j, i) = 0.0;
      for (int k = 0; k < n; ++k) at(j, k) -= factor * at(i, k);
    }
  }
  // What stands here is the inverse of the row-exchanged matrix. Exchanging the matching columns,
  // last exchange first, gives the inverse of the matrix passed in.
  for (int i = n - 1; i >= 0; --i) {
    const int row = static_cast<int>(pivotRow[i]);
    if (row == i) continue;
    for (int j = 0; j < n; ++j) std::swap(at(j, i), at(j, row));
  }
  return 1;
}

// This and the functions that follow it differ only in their tables. Each needs room for 20 x 20
// doubles in daa and 20 in pi, and leaves unscaled exchangeabilities with a zero diagonal, not yet
// a rate matrix.
int Init_Qmat_WAG(double* daa, double* pi) { return fillSymmetric(exchangeWAG, freqsWAG, daa, pi); }
// These exchangeabilities are about a hundred times the size of the DCMut ones (27 against
// 0.267828 for R-A); Init_Model divides by the mean rate, so that factor drops out.
int Init_Qmat_Dayhoff(double* daa, double* pi) {
  return fillSymmetric(exchangeDayhoff, freqsDayhoff, daa, pi);
}
int Init_Qmat_JTT(double* daa, double* pi) { return fillSymmetric(exchangeJTT, freqsJTT, daa, pi); }
int Init_Qmat_MtREV(double* daa, double* pi) {
  return fillSymmetric(exchangeMtREV, freqsMtREV, daa, pi);
}
int Init_Qmat_RtREV(double* daa, double* pi) {
  return fillSymmetric(exchangeRtREV, freqsRtREV, daa, pi);
}
int Init_Qmat_CpREV(double* daa, double* pi) {
  return fillSymmetric(exchangeCpREV, freqsCpREV, daa, pi);
}
int Init_Qmat_DCMut(double* daa, double* pi) {
  return fillSymmetric(exchangeDCMut, freqsDCMut, daa, pi);
}
int Init_Qmat_VT(double* daa, double* pi) { return fillSymmetric(exchangeVT, freqsVT, daa, pi); }
int Init_Qmat_LG(double* daa, double* pi) { return fillSymmetric(exchangeLG, freqsLG, daa, pi); }

// The caller owns the result and gives it back through Free_Model, which also releases the eigen
// structure. The arrays have no usable size until Make_Model_Complete has run.
Model* Make_Model_Basic() { return new Model(); }

// Accepts null. The eigen structure is held by a plain pointer and is released here before the
// model goes.
void Free_Model(Model* model) {
  if (!model) return;
  Free_Eigen(model->eigen);
  delete model;
}

// Has to precede Make_Model_Complete, which sizes the arrays from the ns and nCatg set here. The
// model code may still be changed up to Init_Model, as every table has the same 20 states. Returns
// the model passed in.
Model* Set_Defaults_Model(Model* model, double gamma) {
  model->modelCode = ProteinModel::LG;
  model->dataType = DataType::PROTEIN;
  model->nCatg = 1;
  model->ns = nAminoAcids;
  model->seqLen = 0;
  model->stepSize = 1;
  model->nOtu = 0;
  model->alpha = gamma;
  return model;
}

// Sizes every array from ns and nCatg and sets it to zero, so rates and decomposition from an
// earlier Init_Model are lost and must be computed again.
void Make_Model_Complete(Model* model) {
  const std::size_t ns = static_cast<std::size_t>(model->ns);
  const std::size_t nCatg = static_cast<std::size_t>(model->nCatg);
  model->pi.assign(ns, 0.0);
  model->gammaRProba.assign(nCatg, 0.0);
  model->gammaRR.assign(nCatg, 0.0);
  model->pij.assign(nCatg, std::vector<double>(ns * ns, 0.0));
  model->qmat.assign(ns * ns, 0.0);
  model->qmatBuff.assign(ns * ns, 0.0);
  // Releases the structure of a previous call, so the function can be repeated after ns or nCatg
  // changes. Pointers to the old structure become invalid.
  Free_Eigen(model->eigen);
  model->eigen = Make_Eigen_Struct(model);
}

// The word struct is required wherever the type is meant, because the function Eigen hides the
// type of the same name. The caller owns the result.
struct Eigen* Make_Eigen_Struct(Model* model) {
  auto* eigen = new struct Eigen();
  const std::size_t n = static_cast<std::size_t>(model->ns);
  eigen->size = model->ns;
  // Two halves of n doubles, as Eigen uses them: scaling data and row exchanges. Matinv later
  // needs just the first n.
  eigen->work.assign(2 * n, 0.0);
  eigen->eVal.assign(n, 0.0);
  eigen->eValIm.assign(n, 0.0);
  eigen->rEVect.assign(n * n, 0.0);
  eigen->rEVectIm.assign(n * n, 0.0);
  eigen->lEVect.assign(n * n, 0.0);
  return eigen;
}

// Null is accepted, since deleting a null pointer does nothing.
void Free_Eigen(struct Eigen* eigen) { delete eigen; }

// Can be called again for each data set on the same model, as everything it derives is rebuilt
// from the table. It needs the arrays and the eigen structure from Make_Model_Complete, and it
// also resets cseq's invar entries to zero.
void Init_Model(Cseq* cseq, Model* model) {
  const int ns = model->ns;
  model->seqLen = cseq->nSites;
  std::fill(cseq->invar.begin(), cseq->invar.end(), 0);
  // Stops at the shorter of the two lengths, so a shorter baseFreqs leaves the remaining entries
  // of pi as they were.
  for (int i = 0; i < ns && i < static_cast<int>(cseq->baseFreqs.size()); ++i)
    model->pi[i] = cseq->baseFreqs[i];

  double* Q = model->qmat.data();
  std::fill(model->qmat.begin(), model->qmat.end(), 0.0);
  int filled = 0;
  // Each case loads the exchangeabilities into Q and replaces pi with the frequencies of the same
  // table; those are the ones used in the scaling below.
  switch (model->modelCode) {
    case ProteinModel::WAG:
      filled = Init_Qmat_WAG(Q, model->pi.data());
      break;
    case ProteinModel::DAYHOFF:
      filled = Init_Qmat_Dayhoff(Q, model->pi.data());
      break;
    case ProteinModel::JTT:
      filled = Init_Qmat_JTT(Q, model->pi.data());
      break;
    case ProteinModel::MTREV:
      filled = Init_Qmat_MtREV(Q, model->pi.data());
      break;
    case ProteinModel::RTREV:
      filled = Init_Qmat_RtREV(Q, model->pi.data());
      break;
    case ProteinModel::CPREV:
      filled = Init_Qmat_CpREV(Q, model->pi.data());
      break;
    case ProteinModel::DCMUT:
      filled = Init_Qmat_DCMut(Q, model->pi.data());
      break;
    case ProteinModel::VT:
      filled = Init_Qmat_VT(Q, model->pi.data());
      break;
    case ProteinModel::LG:
      filled = Init_Qmat_LG(Q, model->pi.data());
      break;
    default:
      break;
  }
  // A code without rates would leave Q zero and every distance undefined.
  if (!filled || ns != nAminoAcids) modelFailure(lineNoRateMatrix);

  // Multiplying column j by pi[j] makes pi[i] * Q[i][j] equal to pi[j] * Q[j][i], the
  // reversibility that a real spectrum depends on. The division by 100 cancels in the
  // normalisation.
  for (int i = 0; i < ns; ++i)
    for (int j = 0; j < ns; ++j) Q[i * ns + j] *= model->pi[j] / 100.0;
  // The mean rate is recomputed for every data set: Q is rebuilt from the
  // table each time, so a total carried over would mis-scale it.
  model->meanRate = 0.0;
  // The diagonal is still zero while its row is summed, so rowSum is the total rate of leaving
  // state i, and storing its negative makes each row add up to zero.
  for (int i = 0; i < ns; ++i) {
    double rowSum = 0.0;
    for (int j = 0; j < ns; ++j) rowSum += Q[i * ns + j];
    Q[i * ns + i] = -rowSum;
    model->meanRate += model->pi[i] * rowSum;
  }
  // Makes the mean rate one. With two states of frequency 0.6 and 0.4 and rates 0.4 and 0.6, the
  // mean is 0.24 + 0.24 = 0.48; the rates become 0.833 and 1.25, whose weighted mean is 0.5 + 0.5
  // = 1.
  for (int i = 0; i < ns * ns; ++i) Q[i] /= model->meanRate;

  struct Eigen* eigen = model->eigen;
  // Eigen destroys its input, so it works on the buffer and qmat keeps the rates.
  model->qmatBuff = model->qmat;
  const int result = Eigen(1, model->qmatBuff.data(), ns, eigen->eVal.data(), eigen->eValIm.data(),
                           eigen->rEVect.data(), eigen->rEVectIm.data(), eigen->work.data());
  // A reversible Q with positive frequencies has a real spectrum and an
  // invertible eigenvector matrix; anything else would give transition
  // probabilities without meaning, so it stops the run rather than going on.
  if (result != 0) modelFailure(lineComplexSpectrum);
  // Matinv works in place, so the right vectors are copied first. With the inverse in lEVect, Q
  // equals rEVect times the diagonal of eVal times lEVect, the form from which transition
  // probabilities follow for any time.
  eigen->lEVect = eigen->rEVect;
  if (!Matinv(eigen->lEVect.data(), ns, ns, eigen->work.data())) modelFailure(lineSingularVectors);
}

}  // namespace dendrix
