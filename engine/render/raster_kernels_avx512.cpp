// The rasterizer's inner loop for AVX-512 (F, BW and DQ): sixteen lanes, the
// same bits as SSE2's. Compiled with those alone (no FMA); called only where
// the processor has them.
#define RASTER_KERNELS_AVX512
#include "raster_kernels.inl"
