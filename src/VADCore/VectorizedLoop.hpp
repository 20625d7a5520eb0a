#pragma once
// QM_VECTORIZED_LOOP marks a function whose loops are written for the vectorizer (no branches
// in the body, plain arrays): it is built for AVX2 and for the baseline, the right one picked
// at load time. GCC's -O2 vectorizes only loops that need no run-time checks, so it is asked
// for its full vectorizer here; clang vectorizes such loops at -O2 as it is (and refuses the
// request).

#if defined(__clang__)
#define QM_VECTORIZED_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define QM_VECTORIZED_LOOP \
  __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize", "vect-cost-model=dynamic")))
#endif
