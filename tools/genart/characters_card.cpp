// The card behind a damage portrait: a pastel panel in the character's colours that tears,
// cracks and fades as the damage grows.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "characters_draw.h"

namespace kubelo::chars {

namespace {

// Fixed-seed generator for the torn edges: the same bytes on every run.
struct Lcg {
  std::uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  }
};

struct Point {
  double x, y;
};

// A torn edge from a to b: a slight bow with many small irregular kinks.
std::vector<Point> jagged(Point a, Point b, int segments, double amp, Lcg& rng) {
  std::vector<Point> pts;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double nx = -dy / len, ny = dx / len;
  const double bow = (rng.next() - 0.5) * amp * 6.0;
  pts.push_back(a);
  for (int i = 1; i < segments; ++i) {
    const double t = (i + (rng.next() - 0.5) * 0.6) / segments;
    const double o = bow * std::sin(kPi * t) + (rng.next() * 2.0 - 1.0) * amp;
    pts.push_back({a.x + dx * t + nx * o, a.y + dy * t + ny * o});
  }
  pts.push_back(b);
  return pts;
}

void polyline(cairo_t* cr, const std::vector<Point>& pts) {
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i == 0)
      cairo_move_to(cr, pts[i].x, pts[i].y);
    else
      cairo_line_to(cr, pts[i].x, pts[i].y);
  }
}

struct Tear {
  Point a, b;                   // where the jagged edge meets the card's border
  std::array<Point, 3> beyond;  // from b around the outside of the card back to a
  std::uint32_t seed;
};

}  // namespace

void drawPortraitCard(cairo_t* cr, const CharacterDef& def, int damage, const CardBox& box) {
  const double x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1, radius = box.radius;
  const double fade = damage >= 5 ? 0.5 : damage * 0.06;
  const Rgb base = greyed(def.body, fade);
  cairo_push_group(cr);
  roundedRect(cr, x0, y0, x1, y1, radius);
  cairo_pattern_t* g = cairo_pattern_create_linear(0.0, y0, 0.0, y1);
  const Rgb top = lighten(base, 0.62), bottom = lighten(base, 0.18);
  cairo_pattern_add_color_stop_rgb(g, 0.0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1.0, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  // Polka dots and a few soft bokeh circles, clipped to the card.
  cairo_save(cr);
  cairo_clip(cr);
  setRgb(cr, kWhite, 0.22);
  for (int row = 0; row < 17; ++row)
    for (int col = 0; col < 10; ++col) {
      const double x = x0 + 14.0 + col * 30.0 + (row % 2) * 15.0;
      const double y = y0 + 14.0 + row * 30.0;
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, 4.0, 0.0, 2.0 * kPi);
    }
  cairo_fill(cr);
  const double bokeh[][3] = {{50, 30, 40}, {220, 90, 28}, {70, 210, 22}, {240, 330, 34}, {30, 380, 18}};
  for (const auto& b : bokeh) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x0 + b[0], y0 + b[1], b[2], 0.0, 2.0 * kPi);
    setRgb(cr, kWhite, 0.16);
    cairo_fill(cr);
  }
  // A light glow behind the character's body.
  const double gx = (x0 + x1) / 2.0;
  cairo_pattern_t* glow = cairo_pattern_create_radial(gx, box.glowY, 10.0, gx, box.glowY, 170.0);
  cairo_pattern_add_color_stop_rgba(glow, 0.0, 1.0, 1.0, 1.0, 0.55);
  cairo_pattern_add_color_stop_rgba(glow, 1.0, 1.0, 1.0, 1.0, 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  cairo_restore(cr);
  // Light inner rim and the dark outline.
  roundedRect(cr, x0 + 4.0, y0 + 4.0, x1 - 4.0, y1 - 4.0, radius - 4.0);
  setRgb(cr, kWhite, 0.7);
  cairo_set_line_width(cr, 3.0);
  cairo_stroke(cr);
  roundedRect(cr, x0, y0, x1, y1, radius);
  setRgb(cr, kOutline);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);

  // Corner pieces torn away: the jagged edge runs from a to b, the piece lies beyond it.
  constexpr double o = 24.0;
  std::vector<Tear> tears;
  if (damage >= 3)
    tears.push_back(
        {{x1 - 72.0, y0}, {x1, y0 + 96.0}, {{{x1 + o, y0 + 96.0}, {x1 + o, y0 - o}, {x1 - 72.0, y0 - o}}}, 11u});
  if (damage >= 4)
    tears.push_back(
        {{x0, y1 - 86.0}, {x0 + 92.0, y1}, {{{x0 + 92.0, y1 + o}, {x0 - o, y1 + o}, {x0 - o, y1 - 86.0}}}, 23u});
  if (damage >= 5) {
    tears[0] = {
        {x1 - 124.0, y0}, {x1, y0 + 170.0}, {{{x1 + o, y0 + 170.0}, {x1 + o, y0 - o}, {x1 - 124.0, y0 - o}}}, 31u};
    tears.push_back(
        {{x0, y0 + 44.0}, {x0 + 64.0, y0}, {{{x0 + 64.0, y0 - o}, {x0 - o, y0 - o}, {x0 - o, y0 + 44.0}}}, 47u});
  }
  for (const Tear& t : tears) {
    Lcg rng{t.seed};
    const std::vector<Point> edge = jagged(t.a, t.b, 18, 3.0, rng);
    // Paper fibres along the tear, then the piece itself torn away.
    cairo_save(cr);
    roundedRect(cr, x0, y0, x1, y1, radius);
    cairo_clip(cr);
    polyline(cr, edge);
    setRgb(cr, hexRgb(0xFFFDF4));
    cairo_set_line_width(cr, 7.0);
    cairo_stroke(cr);
    cairo_restore(cr);
    polyline(cr, edge);
    for (const Point& q : t.beyond) cairo_line_to(cr, q.x, q.y);
    cairo_close_path(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    polyline(cr, edge);
    setRgb(cr, kOutline);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
  }
  // Cracks running into the card.
  if (damage >= 4) {
    const std::uint32_t seeds[] = {5u, 9u};
    const Point cracks[][2] = {{{x0 + 60.0, y0}, {x0 + 106.0, y0 + 130.0}},
                               {{x0, y0 + 100.0}, {x0 + 64.0, y0 + 160.0}}};
    const int count = damage >= 5 ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      Lcg rng{seeds[i]};
      const std::vector<Point> line = jagged(cracks[i][0], cracks[i][1], 7, 9.0, rng);
      polyline(cr, line);
      setRgb(cr, kOutline, 0.75);
      cairo_set_line_width(cr, 2.0);
      cairo_stroke(cr);
      cairo_save(cr);
      cairo_translate(cr, 1.5, 1.5);
      polyline(cr, line);
      setRgb(cr, kWhite, 0.6);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
      cairo_restore(cr);
    }
  }
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

}  // namespace kubelo::chars
