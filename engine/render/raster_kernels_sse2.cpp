// The rasterizer's inner loop for SSE2, the x86-64 baseline: four lanes.
#include "raster_kernels.inl"
