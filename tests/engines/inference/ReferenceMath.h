#pragma once

// Plain double-precision loops of the same math the ggml graphs and llama.cpp run, used to check
// them element by element on tiny generated models.

#include "engines/inference/GgufFile.h"

#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace glimmerdeck::inference::reference {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>; // rows: one vector per position

// A tensor of the file (F32 or any weight type) as doubles, in memory order.
inline Vec values(const GgufFile& f, const std::string& name) {
    ggml_tensor* t = f.matrix(name, {-1, -1, -1, -1});
    const int64_t n = ggml_nelements(t);
    std::vector<float> floats(static_cast<size_t>(n));
    if (t->type == GGML_TYPE_F32)
        std::copy_n(static_cast<const float*>(t->data), n, floats.begin());
    else
        ggml_get_type_traits(t->type)->to_float(t->data, floats.data(), n);
    return Vec(floats.begin(), floats.end());
}

// a·b / (|a| |b|) in double precision.
inline double cosine(const std::vector<float>& a, const std::vector<float>& b) {
    double dot = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return a.size() == b.size() && aa > 0 && bb > 0 ? dot / std::sqrt(aa * bb) : 0.0;
}

// A weight stored ggml-style as [in, out]: out[j] = sum_i w[j * in + i] * x[i] (+ b[j]).
// Euclidean length.
template <typename V> double norm(const V& x) {
    double squares = 0;
    for (double v : x) squares += v * v;
    return std::sqrt(squares);
}

// `x` divided by its length.
inline Vec unitLength(Vec x) {
    const double n = norm(x);
    for (double& v : x) v /= n;
    return x;
}

inline Vec linear(const Vec& w, const Vec* b, const Vec& x, size_t outputs) {
    const size_t in = x.size();
    Vec y(outputs);
    for (size_t j = 0; j < outputs; ++j) {
        double s = b ? (*b)[j] : 0.0;
        for (size_t i = 0; i < in; ++i) s += w[j * in + i] * x[i];
        y[j] = s;
    }
    return y;
}

inline Vec layerNorm(const Vec& x, const Vec& w, const Vec& b, double eps) {
    double mean = 0, var = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (double v : x) var += (v - mean) * (v - mean);
    var /= static_cast<double>(x.size());
    Vec y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = (x[i] - mean) / std::sqrt(var + eps) * w[i] + b[i];
    return y;
}

inline Vec rmsNorm(const Vec& x, const Vec& w, double eps) {
    double ss = 0;
    for (double v : x) ss += v * v;
    const double scale = 1.0 / std::sqrt(ss / static_cast<double>(x.size()) + eps);
    Vec y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = x[i] * scale * w[i];
    return y;
}

inline double geluTanh(double x) {
    return 0.5 * x * (1.0 + std::tanh(std::sqrt(2.0 / M_PI) * (x + 0.044715 * x * x * x)));
}

inline double silu(double x) { return x / (1.0 + std::exp(-x)); }

// Multi-head attention of every query row over all key rows (no mask unless `causal`);
// kv heads are shared by groups of query heads.
inline Mat attention(const Mat& q, const Mat& k, const Mat& v, size_t heads, size_t kvHeads, bool causal) {
    const size_t hd = q[0].size() / heads;
    Mat out(q.size(), Vec(heads * hd));
    for (size_t h = 0; h < heads; ++h) {
        const size_t kh = h / (heads / kvHeads);
        for (size_t i = 0; i < q.size(); ++i) {
            const size_t visible = causal ? i + 1 : k.size();
            Vec scores(visible);
            double mx = -1e300;
            for (size_t j = 0; j < visible; ++j) {
                double s = 0;
                for (size_t c = 0; c < hd; ++c) s += q[i][h * hd + c] * k[j][kh * hd + c];
                scores[j] = s / std::sqrt(static_cast<double>(hd));
                mx = std::max(mx, scores[j]);
            }
            double sum = 0;
            for (double& s : scores) sum += (s = std::exp(s - mx));
            for (size_t j = 0; j < visible; ++j)
                for (size_t c = 0; c < hd; ++c) out[i][h * hd + c] += scores[j] / sum * v[j][kh * hd + c];
        }
    }
    return out;
}

// One pre-norm encoder block as the image and text towers use it.
inline Mat encoderBlock(const GgufFile& f, const std::string& prefix, const Mat& x, size_t heads, double eps) {
    const size_t d = x[0].size();
    auto w = [&](const char* n) { return values(f, prefix + n); };
    const Vec ln1w = w("ln1.weight"), ln1b = w("ln1.bias"), qw = w("attn_q.weight"), qb = w("attn_q.bias"),
              kw = w("attn_k.weight"), kb = w("attn_k.bias"), vw = w("attn_v.weight"), vb = w("attn_v.bias"),
              ow = w("attn_out.weight"), ob = w("attn_out.bias"), ln2w = w("ln2.weight"), ln2b = w("ln2.bias"),
              uw = w("ffn_up.weight"), ub = w("ffn_up.bias"), dw = w("ffn_down.weight"), db = w("ffn_down.bias");
    Mat q, k, v;
    for (const auto& row : x) {
        const Vec h = layerNorm(row, ln1w, ln1b, eps);
        q.push_back(linear(qw, &qb, h, d));
        k.push_back(linear(kw, &kb, h, d));
        v.push_back(linear(vw, &vb, h, d));
    }
    const Mat a = attention(q, k, v, heads, heads, false);
    Mat out = x;
    for (size_t i = 0; i < x.size(); ++i) {
        const Vec o = linear(ow, &ob, a[i], d);
        for (size_t c = 0; c < d; ++c) out[i][c] += o[c];
        Vec up = linear(uw, &ub, layerNorm(out[i], ln2w, ln2b, eps), ub.size());
        for (double& u : up) u = geluTanh(u);
        const Vec down = linear(dw, &db, up, d);
        for (size_t c = 0; c < d; ++c) out[i][c] += down[c];
    }
    return out;
}

} // namespace glimmerdeck::inference::reference
