// Measures on nucleotide texts that sit beside the inversion search: the
// character-class table, Shannon entropy and a low-complexity test.
#pragma once

#include <string>

// Maps a character code to its nucleotide class: A 0, C 1, G 2, T 3, N 4
// (either case); other codes below 'T' map to -1.
extern signed char int2char[128];

void init_int2char();

// Entropy in bits of the five nucleotide classes in `text`. Characters that
// have no class are skipped.
float shannon_index(const std::string& text);

// False when the first or the last 8 characters are one repeated character;
// otherwise whether the entropy of `text` exceeds `threshold`.
bool conserve_node(const std::string& text, float threshold);
