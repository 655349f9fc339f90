// The script's random numbers.
#pragma once

// ---- Random numbers ------------------------------------------------------------------
int make_random_number(int seed, int n); // "random": 0..n-1; n <= 0 is Invalid Parameter, 0

int random_intrinsic(int *seed, int *range);        // "random"
