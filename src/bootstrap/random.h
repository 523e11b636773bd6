// The program's only source of random draws: MT19937 with the seeding of its
// 1998 reference code. One generator serves the whole process; it is seeded
// once per run, so the bootstrap replicates of every data set form a single
// stream that the seed reproduces.
#pragma once

#include <array>
#include <cstdint>

namespace dendrix {

constexpr int mtN = 624;  // state words
constexpr int mtM = 397;  // shift of the recurrence

// Generator state. mti == mtN + 1 marks a generator never seeded; after
// seeding or regenerating, mti <= mtN.
extern std::array<std::uint32_t, mtN> mt;
extern int mti;

// Fills the state from `seed` with the 69069 linear congruential recurrence
// and sets mti to 624.
void sgenrand(std::uint32_t seed);

// The next tempered 32-bit word. A generator never seeded seeds itself with
// sgenrand(4357) first.
std::uint32_t genrandWord();

// The next uniform value u = word / 2^32, so 0 <= u < 1.
double genrand();

// Leaves the generator as `count` calls of genrandWord would, without
// tempering the words: a run that computes only later replicates passes over
// the earlier replicates' draws at the cost of one regeneration per 624.
void genrandSkip(std::uint64_t count);

}  // namespace dendrix
