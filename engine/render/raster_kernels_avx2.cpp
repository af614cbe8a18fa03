// The rasterizer's inner loop for AVX2: eight lanes, the same bits as SSE2's.
// Compiled with -mavx2 alone (no FMA); called only where the processor has AVX2.
#define RASTER_KERNELS_AVX2
#include "raster_kernels.inl"
