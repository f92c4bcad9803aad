#pragma once

struct ggml_context;
struct ggml_tensor;

namespace glimmerdeck::inference {

// The tanh form of GELU of x plus a bias broadcast along rows, as one graph node: x contiguous F32 with rows
// of the bias's length. Spelled out in ggml it takes eight passes over the encoders' widest activations
// (and ggml's fused GELU goes through a half-precision table); here tanh is glibc's vectorised one.
ggml_tensor* geluTanhOfSum(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias);

} // namespace glimmerdeck::inference
