/* A shared object for the library-call tests: functions of the signatures
   that library macros can have. */
#include <stdint.h>
#include <string.h>

/* Default visibility keeps each function in the library's dynamic symbol table even when the build
   hides symbols, so it can be looked up by name. */
#define EXPORT __attribute__((visibility("default")))

/* Starts at 0 and lives as long as the library stays loaded, so counts add up across callers. */
static int32_t g_counter;

EXPORT uint32_t tl_magic(void) { return 0xC0FFEEu; }
EXPORT int32_t tl_add(int32_t a, int32_t b) { return a + b; }
EXPORT uint32_t tl_add_u(uint32_t a, uint32_t b) { return a + b; }
EXPORT int64_t tl_mul64(int64_t a, int64_t b) { return a * b; }
EXPORT float tl_half(float x) { return x / 2.0f; }
EXPORT double tl_mix(int32_t a, double b, float c, int64_t d) {
  return (double)a + b + (double)c + (double)d;
}
/* Under the x86-64 System V convention eight doubles travel in registers, so i and j arrive on the
   stack. */
EXPORT double tl_sum_doubles(double a, double b, double c, double d, double e, double f, double g, double h,
                             double i, double j) {
  return a + b + c + d + e + f + g + h + i + j;
}
/* Twelve integer arguments: more than the registers that carry arguments. */
EXPORT int64_t tl_weighted12(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                             int32_t a6, int32_t a7, int32_t a8, int32_t a9, int32_t a10, int32_t a11) {
  /* A different weight for each position makes swapped arguments show: 1, 2 gives 5, but 2, 1
     gives 4. The LL factors make the sum 64-bit. */
  return a0 * 1LL + a1 * 2LL + a2 * 3LL + a3 * 4LL + a4 * 5LL + a5 * 6LL + a6 * 7LL + a7 * 8LL + a8 * 9LL +
         a9 * 10LL + a10 * 11LL + a11 * 12LL;
}
/* By-reference arguments. */
EXPORT void tl_increment(int32_t* p) { *p += 1; }
EXPORT int32_t tl_swap(int32_t* a, int32_t* b) {
  int32_t t = *a;
  *a = *b;
  *b = t;
  return *a + *b;
}
EXPORT void tl_scale(double* v, int32_t n, double k) {
  for (int32_t i = 0; i < n; ++i) v[i] *= k;
}
EXPORT int32_t tl_strlen(const char* s) { return (int32_t)strlen(s); }
EXPORT void tl_count(void) { ++g_counter; }
EXPORT int32_t tl_counter(void) { return g_counter; }
