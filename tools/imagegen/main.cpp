// imagegen: paints the demo's pictures (background surface, end screen, overlays, the eyes'
// texture, the loading picture, the setup dialog's bitmap and the desktop icon) from procedural
// noise, gradients and a bitmap font, all in one palette, and writes them with stb_image_write.
//
//   imagegen DATA_DIR DIALOG_BITMAP.bmp ICON.png
#include "tools/imagegen/font.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace imagegen {
namespace {

constexpr float kPi = 3.14159265f;

// Float channels, not clamped until bytes(), so sums such as glows can push a channel past 1,
// which is clipped on output.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};
// Scaling covers alpha as well, so mix() blends alpha together with the colour.
Color operator*(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }
Color operator+(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Color mix(Color a, Color b, float t) { return a * (1 - t) + b * t; }
// Splits 0xRRGGBB into three bytes, each scaled to [0, 1].
Color rgb(uint32_t hex, float a = 1) {
    return {float((hex >> 16) & 255) / 255.f, float((hex >> 8) & 255) / 255.f, float(hex & 255) / 255.f, a};
}

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Also works with a > b, giving a falling edge. Several callers rely on this: smoothstep(6.5, 5,
// d) is 1 for d up to 5 and 0 from 6.5 on.
float smoothstep(float a, float b, float x) {
    float t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}
float fract(float x) { return x - std::floor(x); }

// The demo's palette: night blue, violet, rose, amber, bone.
const Color kNight = rgb(0x0a0d24), kViolet = rgb(0x35205a), kRose = rgb(0xc8457d), kAmber = rgb(0xf2a54a),
            kBone = rgb(0xf6ead6), kTeal = rgb(0x1d5b70);

// Spreads t over the four segments between the five stops. For example, t = 0.6 scales to 2.4,
// which is segment 2 (rose to amber) at smoothstep(0.4), about 0.35. At t = 1 the index is held at
// 3, so stops[i + 1] stays in range and the result is bone.
Color ramp(float t) {
    static const Color stops[] = {kNight, kViolet, kRose, kAmber, kBone};
    t = clamp01(t) * 4.0f;
    int i = std::min(3, int(t));
    return mix(stops[i], stops[i + 1], smoothstep(0, 1, t - float(i)));
}

// Pixels are stored row by row, y downward. each() passes every pixel's current colour in and
// stores what the callback returns, so passes build on one another in call order.
struct Image {
    int w, h;
    std::vector<Color> px;
    Image(int w, int h, Color fill = {0, 0, 0, 1}) : w(w), h(h), px(size_t(w) * size_t(h), fill) {}
    Color& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    template <class F>
    void each(F f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = f(x, y, at(x, y));
    }
    // Clamps each channel to [0, 1] and rounds it to 0..255. comp says how many of r, g, b, a are
    // written per pixel; 3 drops alpha.
    std::vector<uint8_t> bytes(int comp) const {
        std::vector<uint8_t> out;
        out.reserve(px.size() * size_t(comp));
        for (const Color& c : px) {
            float v[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < comp; ++k) out.push_back(uint8_t(std::lround(clamp01(v[k]) * 255.0f)));
        }
        return out;
    }
};

void save(const Image& img, const std::string& path) {
    // The format comes from the text after the last dot, compared in lower case, so the eye
    // texture's .JPG is written as a JPEG. An unknown extension leaves ok at 0 and throws.
    std::string ext = path.substr(path.rfind('.') + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    int ok = 0;
    if (ext == "png") {
        // Opaque pictures go without an alpha channel.
        bool alpha = std::any_of(img.px.begin(), img.px.end(), [](const Color& c) { return c.a < 1.0f; });
        int comp = alpha ? 4 : 3;
        std::vector<uint8_t> b = img.bytes(comp);
        ok = stbi_write_png(path.c_str(), img.w, img.h, comp, b.data(), img.w * comp);
    } else if (ext == "jpg") {
        std::vector<uint8_t> b = img.bytes(3);
        // JPEG quality 92.
        ok = stbi_write_jpg(path.c_str(), img.w, img.h, 3, b.data(), 92);
    } else if (ext == "bmp") {
        std::vector<uint8_t> b = img.bytes(3);  // three components: a 24-bit bitmap
        ok = stbi_write_bmp(path.c_str(), img.w, img.h, 3, b.data());
    }
    if (!ok) throw std::runtime_error("cannot write " + path);
    std::printf("imagegen: %s (%d x %d)\n", path.c_str(), img.w, img.h);
}

// ---- noise --------------------------------------------------------------------------------

uint32_t hash(int x, int y, uint32_t seed) {
    // Unsigned arithmetic, so the multiplications wrap modulo 2^32 instead of overflowing.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
// Keeps the low 24 bits and divides by 2^24 - 1, giving values in [0, 1] with both ends reachable.
float hashUnit(int x, int y, uint32_t seed) { return float(hash(x, y, seed) & 0xffffff) / 16777215.0f; }

// Value noise on a lattice that repeats every `period` cells, so pictures can tile.
float noise(float x, float y, int period, uint32_t seed) {
    // Blends the four corner hashes bilinearly with the fade 6t^5 - 15t^4 + 10t^3, whose slope is
    // zero at lattice points, so cell borders leave no creases.
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = x - float(xi), fy = y - float(yi);
    // Wraps corner indices into [0, period), negatives included. For example, with period 4, -1
    // maps to 3 and 4 maps to 0, so the right edge of cell 3 reuses the values of cell 0 and the
    // noise tiles.
    auto wrap = [period](int v) { return ((v % period) + period) % period; };
    float a = hashUnit(wrap(xi), wrap(yi), seed), b = hashUnit(wrap(xi + 1), wrap(yi), seed);
    float c = hashUnit(wrap(xi), wrap(yi + 1), seed), d = hashUnit(wrap(xi + 1), wrap(yi + 1), seed);
    float ux = fx * fx * fx * (fx * (fx * 6 - 15) + 10), uy = fy * fy * fy * (fy * (fy * 6 - 15) + 10);
    return (a + (b - a) * ux) * (1 - uy) + (c + (d - c) * ux) * uy;
}

// Fractal sum of octaves; u, v in [0, 1) tile when period is a whole number of cells.
float fbm(float u, float v, int period, int octaves, uint32_t seed) {
    // Each octave doubles the lattice and its period and halves the amplitude, and dividing by the
    // summed amplitudes keeps the result in [0, 1]. For example, period 4 with 3 octaves uses
    // periods 4, 8 and 16 with weights 0.5, 0.25 and 0.125, for a norm of 0.875.
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        int p = period << o;
        // Each octave gets its own seed, 31 apart, so the octaves are not scaled copies of one
        // another.
        sum += amp * noise(u * float(p), v * float(p), p, seed + uint32_t(o) * 31u);
        norm += amp;
        amp *= 0.5f;
    }
    return sum / norm;
}

// ---- text ---------------------------------------------------------------------------------

// Coverage mask of a text line in the 5 x 7 font, `scale` pixels per font pixel, with rounded
// font pixels, anti-aliased by 4 x 4 supersampling.
struct Mask {
    int w, h;
    std::vector<float> v;
    Mask(int w, int h) : w(w), h(h), v(size_t(w) * size_t(h), 0.0f) {}
    float& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
    // Reads 0 outside the mask, which lets blur and the text painter read past the borders.
    float get(int x, int y) const {
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : v[size_t(y) * size_t(w) + size_t(x)];
    }
};

int textWidth(const std::string& s, float scale, float spacing) {
    // Each glyph is 5 font pixels plus the spacing, with no spacing after the last one. For
    // example, "ORLUNDE" at scale 16 and spacing 1.2 is 7 * 6.2 * 16 - 19.2 = 675.2, rounded up to
    // 676.
    return int(std::ceil(float(s.size()) * (5 + spacing) * scale - spacing * scale));
}

void drawText(Mask& m, const std::string& s, float x0, float y0, float scale, float spacing = 1.0f) {
    // Visits each pixel of a glyph's box with a one-pixel margin, maps 16 sample points into
    // font-pixel coordinates and counts those covered. Coverage hits/16 is merged with max, so
    // overlapping glyphs do not add up.
    for (size_t i = 0; i < s.size(); ++i) {
        const Glyph* g = findGlyph(s[i]);
        // A character with no glyph leaves a blank slot, since gx is computed from i and not from
        // the characters drawn.
        if (!g) continue;
        float gx = x0 + float(i) * (5 + spacing) * scale;
        for (int y = int(y0) - 1; y < int(y0 + 7 * scale) + 2; ++y)
            for (int x = int(gx) - 1; x < int(gx + 5 * scale) + 2; ++x) {
                if (x < 0 || y < 0 || x >= m.w || y >= m.h) continue;
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        float fx = (float(x) + (float(sx) + 0.5f) / 4 - gx) / scale;
                        float fy = (float(y) + (float(sy) + 0.5f) / 4 - y0) / scale;
                        int cx = int(std::floor(fx)), cy = int(std::floor(fy));
                        if (!glyphPixel(*g, cx, cy)) continue;
                        // Round each font pixel slightly; neighbours fill the gaps.
                        float dx = fract(fx) - 0.5f, dy = fract(fy) - 0.5f;
                        // A sample counts if it lies in a disc around the font pixel's centre of
                        // radius sqrt(0.35), about 0.59, a little past the half-width. It also
                        // counts in a band reaching toward a set neighbour, so lone pixels look
                        // round while runs of pixels join.
                        bool inCore = dx * dx + dy * dy < 0.5f * 0.5f * 1.4f;
                        bool joinX = (dx > 0 ? glyphPixel(*g, cx + 1, cy) : glyphPixel(*g, cx - 1, cy)) && std::fabs(dy) < 0.42f;
                        bool joinY = (dy > 0 ? glyphPixel(*g, cx, cy + 1) : glyphPixel(*g, cx, cy - 1)) && std::fabs(dx) < 0.42f;
                        if (inCore || joinX || joinY) ++hits;
                    }
                m.at(x, y) = std::max(m.at(x, y), float(hits) / 16.0f);
            }
    }
}

// Box blur, three passes: a soft glow around a mask.
Mask blur(const Mask& src, int radius) {
    // Each pass runs a horizontal and then a vertical running-sum box of width 2 * radius + 1,
    // reading 0 beyond the edges. Every step adds the sample entering the window and drops the one
    // leaving it, so the cost does not grow with radius. Three box passes approach a Gaussian.
    Mask a = src;
    for (int pass = 0; pass < 3; ++pass) {
        Mask b(a.w, a.h);
        for (int y = 0; y < a.h; ++y) {
            float sum = 0;
            for (int x = -radius; x <= radius; ++x) sum += a.get(x, y);
            for (int x = 0; x < a.w; ++x) {
                b.at(x, y) = sum / float(2 * radius + 1);
                sum += a.get(x + radius + 1, y) - a.get(x - radius, y);
            }
        }
        Mask c(a.w, a.h);
        for (int x = 0; x < a.w; ++x) {
            float sum = 0;
            for (int y = -radius; y <= radius; ++y) sum += b.get(x, y);
            for (int y = 0; y < a.h; ++y) {
                c.at(x, y) = sum / float(2 * radius + 1);
                sum += b.get(x, y + radius + 1) - b.get(x, y - radius);
            }
        }
        a = c;
    }
    return a;
}

// Paints a text mask with a glow and a vertical gradient fill.
void paintText(Image& img, const Mask& m, Color top, Color bottom, Color glow, float glowStrength, int glowRadius) {
    Mask g = blur(m, glowRadius);
    // Finds the rows the mask covers, so the gradient runs from top at the text's first row to
    // bottom at its last. For an empty or one-row mask, y1 > y0 fails, t stays 0 and the top
    // colour is used.
    int y0 = m.h, y1 = 0;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.get(x, y) > 0) y0 = std::min(y0, y), y1 = std::max(y1, y);
    img.each([&](int x, int y, Color c) {
        float gv = std::min(1.0f, g.get(x, y) * glowStrength);
        // The glow is the blurred mask times glowStrength, capped at 1 and weighted by glow.a. The
        // sharp mask then lays the fill over it, and alpha is forced to 1.
        c = mix(c, glow, gv * glow.a);
        float t = y1 > y0 ? clamp01(float(y - y0) / float(y1 - y0)) : 0;
        Color fill = mix(top, bottom, t);
        c = mix(c, fill, m.get(x, y));
        c.a = 1;
        return c;
    });
}

// ---- pictures -----------------------------------------------------------------------------

// Part one's background: a tiling, domain-warped nebula in the palette with fine veins.
Image surface() {
    // Domain warp: fbm fields at seeds 11 and 23 shift the lookup of a third. All use period 4
    // with u, v in [0, 1), and the warp fields tile too, so the 1024 x 1024 picture tiles.
    const int n = 1024;
    Image img(n, n);
    img.each([&](int x, int y, Color) {
        float u = float(x) / n, v = float(y) / n;
        float wx = fbm(u, v, 4, 5, 11), wy = fbm(u, v, 4, 5, 23);
        float f = fbm(u + 0.35f * wx, v + 0.35f * wy, 4, 6, 7);
        // Folding fbm around 0.5 and raising it to the 12th power leaves bright lines only where
        // the field is near 0.5.
        float veins = 1.0f - std::fabs(fbm(u + 0.2f * wy, v + 0.2f * wx, 8, 4, 41) * 2 - 1);
        veins = std::pow(veins, 12.0f);
        float t = smoothstep(0.25f, 0.8f, f);
        Color c = ramp(t * 0.72f) * 0.9f;
        c = mix(c, kTeal, 0.25f * smoothstep(0.55f, 0.2f, f));
        c = c + kAmber * (veins * 0.35f);
        // Per-pixel grain of up to plus or minus 1.5% brightness.
        float grain = hashUnit(x, y, 5) - 0.5f;
        return c + Color{grain * 0.03f, grain * 0.03f, grain * 0.03f, 0};
    });
    return img;
}

// Dark, horizon-lit backdrop shared by the full-screen pictures.
void backdrop(Image& img, uint32_t seed) {
    img.each([&](int x, int y, Color) {
        float u = float(x) / float(img.w), v = float(y) / float(img.h);
        // The sky turns from night toward violet going down. Rose is added in the band from 0.45
        // to 0.78 of the height, squared so it comes in late.
        float sky = smoothstep(0.0f, 0.75f, v);
        Color c = mix(kNight, kViolet, sky * 0.8f);
        c = mix(c, kRose, std::pow(smoothstep(0.45f, 0.78f, v), 2.0f) * 0.55f);
        float clouds = fbm(u * 1.78f, v, 3, 6, seed);
        c = c + kRose * (smoothstep(0.5f, 0.85f, clouds) * 0.12f);
        // Darkens toward the corners. v is scaled by 0.5625, so on the 1280 x 720 screens the
        // distance is measured in widths and the falloff is round.
        float d = std::hypot(u - 0.5f, (v - 0.5f) * 0.5625f);
        c = c * (1.0f - 0.55f * smoothstep(0.25f, 0.75f, d));
        float stars = hashUnit(x, y, seed + 9);
        // Stars fall on about 0.15% of the pixels, in the upper 60% only. Their brightness grows
        // with how far the hash passes the threshold and fades toward the horizon.
        if (stars > 0.9985f && v < 0.6f) c = c + kBone * ((stars - 0.9985f) / 0.0015f * (1 - v));
        return c;
    });
}

// A striped setting sun with a perspective grid under it: the demo's emblem.
void sunAndGrid(Image& img, float cx, float horizon, float radius) {
    img.each([&](int x, int y, Color c) {
        float fx = float(x), fy = float(y);
        // Above the horizon it draws the sun disc and a rose glow that decays beyond the radius.
        // Below, a perspective floor grid replaces the backdrop entirely.
        float d = std::hypot(fx - cx, fy - horizon);
        if (fy < horizon) {
            float t = (fy - (horizon - radius)) / radius;  // 0 at the top of the sun, 1 at the horizon
            // The top 45% of the sun is solid. Below that, wherever sin((t - 0.45) * 60) falls
            // under -0.2 the disc is cut, leaving horizontal gaps across its lower part.
            float stripe = t > 0.45f ? std::sin((t - 0.45f) * 60.0f) : 1.0f;
            float inside = smoothstep(radius + 1.5f, radius - 1.5f, d) * (stripe > -0.2f ? 1.0f : 0.0f);
            Color sun = mix(kAmber, kRose, clamp01(t));
            c = mix(c, sun, inside);
            c = c + kRose * (0.35f * std::exp(-std::max(0.0f, d - radius) / (radius * 0.35f)));
        } else {
            float depth = (fy - horizon) / (float(img.h) - horizon);
            // z grows as depth shrinks toward the horizon, held at 50 there by the 0.02 offset, so
            // columns converge and rows crowd together near it.
            float z = 1.0f / (depth + 0.02f);
            float gx = (fx - cx) * z / float(img.w) * 8.0f;
            float lineX = std::fabs(fract(gx) - 0.5f), lineZ = std::fabs(fract(z * 0.6f) - 0.5f);
            float width = 0.02f * z * 0.25f + 0.01f;
            // A line is drawn where the coordinate lies within width * 2 of a whole number, at
            // full strength on the whole number itself.
            float gridX = 1.0f - smoothstep(0.0f, width * 2.0f, 0.5f - lineX);
            float gridZ = 1.0f - smoothstep(0.0f, width * 2.0f, 0.5f - lineZ);
            // Lines fade in over the first 15% of depth, so the grid vanishes at the horizon
            // itself.
            float line = std::max(gridX, gridZ) * smoothstep(0.0f, 0.15f, depth);
            Color floor = mix(kNight, kViolet, 0.4f * (1 - depth));
            c = mix(floor, kRose, line * 0.85f);
            c = c + kRose * (0.25f * std::exp(-depth * 8.0f));
        }
        return c;
    });
}

Image endScreen() {
    Image img(1280, 720);
    backdrop(img, 101);
    sunAndGrid(img, 640, 470, 150);
    Mask title(img.w, img.h);
    const char* name = "ORLUNDE";
    float s = 16;
    // The title is centred from its measured width: at scale 16 it is 676 pixels wide, so it
    // starts at (1280 - 676) / 2 = 302.
    drawText(title, name, (1280 - float(textWidth(name, s, 1.2f))) / 2, 130, s, 1.2f);
    paintText(img, title, kBone, kAmber, kRose, 2.2f, 10);
    Mask small(img.w, img.h);
    // The three credit lines are 40 pixels apart from y 560 and share one mask, so they are
    // painted and glow together.
    const char* lines[] = {"MUSIC  TARNVIK", "CODE  GRAPHICS  SOUND  BY THE ORLUNDE CREW", "THANKS FOR WATCHING"};
    float y = 560;
    for (const char* l : lines) {
        float sc = 3.0f;
        drawText(small, l, (1280 - float(textWidth(l, sc, 1.5f))) / 2, y, sc, 1.5f);
        y += 40;
    }
    paintText(img, small, kBone, kBone, kRose, 1.5f, 4);
    return img;
}

Image loadingScreen() {
    Image img(1280, 720);
    backdrop(img, 202);
    // Diagonal bands and a thin frame: the loading picture's own look behind the turning head.
    img.each([&](int x, int y, Color c) {
        // Bands slant by 0.6 pixels of x per pixel of y and repeat every 180 pixels. They brighten
        // the second half of each period, with soft edges 2% of the period wide.
        float band = fract((float(x) + float(y) * 0.6f) / 180.0f);
        c = c + kViolet * (0.10f * smoothstep(0.5f, 0.52f, band) * smoothstep(1.0f, 0.98f, band));
        // A one-pixel rectangle 40 pixels in from each edge of the 1280 x 720 picture.
        bool frame = (x == 40 || x == 1239 || y == 40 || y == 679) && x >= 40 && x <= 1239 && y >= 40 && y <= 679;
        if (frame) c = mix(c, kRose, 0.6f);
        return c;
    });
    Mask title(img.w, img.h);
    drawText(title, "ORLUNDE", 80, 80, 12, 1.2f);
    paintText(img, title, kBone, kRose, kRose, 2.0f, 8);
    Mask small(img.w, img.h);
    drawText(small, "LOADING", 80, 620, 4, 1.5f);
    // Right-aligned so the word ends 80 pixels from the right edge.
    drawText(small, "TARNVIK", 1280 - 80 - float(textWidth("TARNVIK", 4, 1.5f)), 620, 4, 1.5f);
    paintText(img, small, kAmber, kAmber, kRose, 1.2f, 4);
    // Progress dots after the word.
    img.each([&](int x, int y, Color c) {
        for (int i = 0; i < 8; ++i) {
            // Eight dots 22 pixels apart begin 30 pixels after the word, shading from amber to
            // rose and fading by 10% each. cy 634 is the middle of the scale-4 text, whose 7 rows
            // span 620 to 648.
            float cx = 80 + float(textWidth("LOADING", 4, 1.5f)) + 30 + float(i) * 22, cy = 634;
            float d = std::hypot(float(x) - cx, float(y) - cy);
            c = mix(c, mix(kAmber, kRose, float(i) / 7), smoothstep(6.5f, 5.0f, d) * (1.0f - float(i) * 0.1f));
        }
        return c;
    });
    return img;
}

// The eyes: azimuthal layout with the pupil at the centre and the back of the eyeball at the
// border, as the eye mesh maps it.
Image eyeTexture() {
    const int n = 512;
    Image img(n, n);
    img.each([&](int x, int y, Color) {
        float u = (float(x) + 0.5f) / n - 0.5f, v = (float(y) + 0.5f) / n - 0.5f;
        float r = std::hypot(u, v) * 2.0f;  // 0 at the pupil, 1 at the back
        float a = std::atan2(v, u);
        Color sclera = mix(rgb(0xf7efe6), rgb(0xe8b5a8), smoothstep(0.3f, 0.9f, r));
        // Veins creeping in from the back.
        float vein = std::fabs(std::sin(a * 9.0f + fbm(r * 3, a / (2 * kPi) + 0.5f, 4, 4, 3) * 8.0f));
        sclera = mix(sclera, rgb(0xb8323a), smoothstep(0.06f, 0.0f, vein) * smoothstep(0.35f, 0.8f, r) * 0.8f);
        // Along r, the pupil reaches 0.14 and the iris 0.36, with sclera outside. Each boundary is
        // blended over about 0.01 to 0.02 of r.
        const float iris = 0.36f, pupil = 0.14f;
        // The fibres use period 64 along the angle, so they wrap around the eye, and change only
        // slowly with r, so they run outward.
        float fibres = fbm(a / (2 * kPi) + 0.5f, r * 0.2f, 64, 3, 17);
        Color irisColor = mix(rgb(0x6b3a12), rgb(0xe0a040), smoothstep(pupil, iris, r) * 0.7f + fibres * 0.4f);
        irisColor = mix(irisColor, rgb(0x2a1408), smoothstep(iris - 0.05f, iris, r));
        Color c = mix(irisColor, sclera, smoothstep(iris - 0.005f, iris + 0.01f, r));
        c = mix(rgb(0x050403), c, smoothstep(pupil - 0.01f, pupil + 0.01f, r));
        // A highlight off the pupil.
        float h = std::hypot(u + 0.06f, v + 0.07f);
        c = mix(c, rgb(0xffffff), smoothstep(0.04f, 0.02f, h) * 0.9f);
        return c;
    });
    return img;
}

// Overlays over part one, 16:9, with real alpha.
Image overlay(int kind) {
    // Grain is noise, which does not compress: it gets half the resolution (coarser grain).
    const int w = kind == 3 ? 512 : 1024, h = kind == 3 ? 288 : 576;
    // Starts fully transparent. Every kind below writes both colour and alpha for each pixel.
    Image img(w, h, {0, 0, 0, 0});
    // Distance from the centre with v scaled by 0.5625 to match the 16:9 pictures, then put
    // through smoothstep: 0 inside `from`, 1 beyond `to`.
    auto edge = [&](int x, int y, float from, float to) {
        float u = (float(x) + 0.5f) / w - 0.5f, v = ((float(y) + 0.5f) / h - 0.5f) * 0.5625f;
        return smoothstep(from, to, std::hypot(u, v));
    };
    switch (kind) {
        case 0:  // dark edges
            img.each([&](int x, int y, Color) { return Color{0, 0, 0, 0.9f * edge(x, y, 0.28f, 0.62f)}; });
            break;
        case 1:  // viewfinder frame with corner brackets and ticks
            img.each([&](int x, int y, Color) {
                Color c{0, 0, 0, 0.6f * edge(x, y, 0.35f, 0.7f)};
                int m = 28, len = 70;
                bool h1 = (y == m || y == h - 1 - m) && (x < m + len || x > w - 1 - m - len) && x >= m && x <= w - 1 - m;
                bool v1 = (x == m || x == w - 1 - m) && (y < m + len || y > h - 1 - m - len) && y >= m && y <= h - 1 - m;
                bool tick = (y == h / 2 && (std::abs(x - w / 2) < 14) && std::abs(x - w / 2) > 4) ||
                            (x == w / 2 && (std::abs(y - h / 2) < 14) && std::abs(y - h / 2) > 4);
                // Ruler marks every 16 pixels across the middle 320 pixels, in six rows just above
                // the bottom bracket line.
                bool ruler = (y >= h - m - 8 && y < h - m - 2) && x > w / 2 - 160 && x < w / 2 + 160 && (x - w / 2) % 16 == 0;
                if (h1 || v1 || tick || ruler) c = Color{kBone.r, kBone.g, kBone.b, 0.75f};
                return c;
            });
            break;
        case 2:  // scanlines
            img.each([&](int x, int y, Color) {
                // Every third row is dark (0.42) and the row after it faint (0.12). The edge
                // darkening takes over where it is stronger.
                float line = (y % 3 == 2) ? 0.42f : (y % 3 == 0 ? 0.12f : 0.0f);
                float a = std::max(line, 0.85f * edge(x, y, 0.3f, 0.65f));
                return Color{0, 0, 0.02f, a};
            });
            break;
        case 3:  // film grain and dust over dark edges
            img.each([&](int x, int y, Color) {
                float g = hashUnit(x, y, 77);
                // Eight levels: 0 to 3 are black and 4 to 7 white, and alpha is highest at the
                // extremes. For example, levels 0 and 7 get 0.10, levels 3 and 4 about 0.014.
                int level = int(g * 8);  // few levels keep the file small
                float lum = level >= 4 ? 1.0f : 0.0f;
                float ga = float(std::abs(level * 2 - 7)) / 7.0f * 0.10f;
                float dust = fbm(float(x) / w * 1.78f, float(y) / h, 48, 2, 91);
                if (dust > 0.84f) lum = 0.05f, ga = 0.45f * smoothstep(0.84f, 0.88f, dust);
                float e = 0.85f * edge(x, y, 0.3f, 0.65f);
                // Lays the grain over the dark edge: a = ga + e(1 - ga). The colour is divided by
                // a so the grain still adds lum * ga once blended. For example, ga 0.1 and e 0.5
                // give a = 0.55 and c = lum * 0.1 / 0.55.
                float a = ga + e * (1 - ga);
                float c = a > 0 ? lum * ga / a : 0.0f;
                return Color{c, c * 0.97f, c * 0.9f, a};
            });
            break;
        case 4:  // warm light leak from two corners
            img.each([&](int x, int y, Color) {
                float u = float(x) / w, v = float(y) / h;
                float leakA = std::exp(-std::hypot(u * 1.4f, v * 1.1f) * 3.0f);
                float leakB = std::exp(-std::hypot((1 - u) * 1.2f, (1 - v) * 1.6f) * 3.5f);
                float flare = std::exp(-std::fabs(v - 0.12f - u * 0.25f) * 40.0f) * 0.25f * (1 - u);
                Color c = mix(kAmber, kRose, clamp01(u + v * 0.3f));
                float a = clamp01(leakA * 1.1f + leakB * 0.8f + flare);
                float dark = 0.7f * edge(x, y, 0.35f, 0.7f);
                // Folds the dark edge into the leak by weighting black with dark / (a + dark). The
                // 0.001 floor keeps the division defined where both are 0.
                c = mix(c, Color{0, 0, 0, 1}, dark / std::max(0.001f, a + dark));
                return Color{c.r, c.g, c.b, clamp01(a + dark)};
            });
            break;
        case 5:  // rounded picture tube
            img.each([&](int x, int y, Color) {
                float px = std::fabs(float(x) + 0.5f - w / 2.0f) - (w / 2.0f - 70), py = std::fabs(float(y) + 0.5f - h / 2.0f) - (h / 2.0f - 50);
                // Zero on a rounded rectangle 34 pixels in from the sides and 14 pixels from the
                // top and bottom, with corners of radius 36; negative inside.
                float d = std::hypot(std::max(px, 0.0f), std::max(py, 0.0f)) + std::min(std::max(px, py), 0.0f) - 36.0f;
                float outside = smoothstep(-2.0f, 2.0f, d);
                // Inside the tube, a shadow of 0.55 at the edge that falls off as e^(d / 28).
                float inner = 0.55f * std::exp(std::min(0.0f, d) / 28.0f);
                Color c{0.01f, 0.01f, 0.02f, std::max(outside, inner)};
                // A faint bezel glint along the top-left curve.
                float glint = std::exp(-std::fabs(d - 6.0f) / 2.0f) * smoothstep(0.6f, 0.0f, float(x + y) / float(w + h));
                // The glint is only applied outside the tube, where d > 0.
                return mix(c, Color{kBone.r, kBone.g, kBone.b, 0.5f}, glint * 0.6f * (d > 0 ? 1.0f : 0.0f));
            });
            break;
        case 6:  // halftone dots growing toward the edges
            img.each([&](int x, int y, Color) {
                const float cell = 12.0f;
                // Cell centres sit on a 12-pixel grid, and each dot takes its radius from the edge
                // value at its cell centre, so it stays round. At most it is 0.72 of a cell, 8.64
                // pixels, so the outer dots merge with their neighbours.
                float cx = (std::floor(float(x) / cell) + 0.5f) * cell, cy = (std::floor(float(y) / cell) + 0.5f) * cell;
                float e = edge(int(cx), int(cy), 0.2f, 0.6f);
                float radius = e * cell * 0.72f;
                float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
                float dot = smoothstep(radius + 0.8f, radius - 0.8f, d);
                // Between dots, a 25% tint of the edge value still applies.
                return Color{kNight.r, kNight.g, kNight.b, std::max(dot * 0.95f, 0.25f * e)};
            });
            break;
    }
    return img;
}

// The setup dialog's picture, 200 x 125; the dialog shows its middle.
Image dialogBitmap() {
    Image img(200, 125);
    backdrop(img, 303);
    // Horizon at 82 of the 125 rows, with a sun of radius 30 centred across the width.
    sunAndGrid(img, 100, 82, 30);
    Mask title(img.w, img.h);
    drawText(title, "ORLUNDE", (200 - float(textWidth("ORLUNDE", 2, 1))) / 2, 14, 2, 1);
    paintText(img, title, kBone, kAmber, kRose, 1.5f, 2);
    return img;
}

// The desktop icon, 256 x 256: the dialog's emblem on a rounded square with clear corners.
Image icon() {
    const int n = 256;
    const float corner = 44.0f;
    Image img(n, n);
    backdrop(img, 404);
    sunAndGrid(img, 128, 168, 62);
    Mask title(img.w, img.h);
    drawText(title, "ORLUNDE", (n - float(textWidth("ORLUNDE", 4, 1))) / 2, 34, 4, 1);
    paintText(img, title, kBone, kAmber, kRose, 1.5f, 3);
    img.each([&](int x, int y, Color c) {
        // Signed distance to the rounded square's edge, one pixel of smoothing.
        const float half = n / 2.0f - corner;
        float px = std::fabs(float(x) + 0.5f - n / 2.0f) - half, py = std::fabs(float(y) + 0.5f - n / 2.0f) - half;
        // Zero on the edge of the 256-pixel square with corners of radius 44. Alpha goes from 1 to
        // 0 across one pixel around it, so the corners become transparent and save() writes a
        // four-channel PNG.
        float d = std::hypot(std::max(px, 0.0f), std::max(py, 0.0f)) + std::min(std::max(px, py), 0.0f) - corner;
        c.a = smoothstep(0.5f, -0.5f, d);
        return c;
    });
    return img;
}

}  // namespace
}  // namespace imagegen

int main(int argc, char** argv) {
    using namespace imagegen;
    // Needs exactly three arguments; anything else prints usage and exits with 2.
    if (argc != 4) {
        std::fprintf(stderr, "usage: imagegen DATA_DIR DIALOG_BITMAP.bmp ICON.png\n");
        return 2;
    }
    std::string data = argv[1];
    try {
        // Each picture under DATA_DIR goes to a fixed relative path; the dialog bitmap and icon go
        // to the paths given. Overlay 0 is written as vignetting.png, overlays 1 to 6 as
        // vignetting_1.png to vignetting_6.png. The first failed write throws, skips the rest and
        // exits with 1.
        save(surface(), data + "/backroundfx/surface.jpg");
        save(endScreen(), data + "/endscreen/endscreen.jpg");
        save(overlay(0), data + "/vignetting.png");
        for (int i = 1; i <= 6; ++i) save(overlay(i), data + "/vignetting_" + std::to_string(i) + ".png");
        save(eyeTexture(), data + "/gris/augetext.JPG");
        save(loadingScreen(), data + "/loadingscreen/load_2.png");
        save(dialogBitmap(), argv[2]);
        save(icon(), argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imagegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
