// Pitch contour and pitch-synchronous overlap-add for the diphone voice.
#include "diphone/melody.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace diphone {
namespace {

// The contour, in Hz: a phrase declines from its top to its bottom; a
// stressed syllable rises by the accent; a statement falls to the low, a
// question rises to the high.
constexpr float kTop = 200;
constexpr float kBottom = 175;
constexpr float kAccent = 28;
constexpr float kLow = 140;
constexpr float kHigh = 250;
constexpr float kContinuation = 20;

enum class Ending { Fall, Rise, Continue };

Ending EndingOf(char mark) {
  switch (mark) {
    case '?':
      return Ending::Rise;
    case 0:
    case '.':
    case '!':
    case ';':
    case ':':
      return Ending::Fall;
    default:
      return Ending::Continue;
  }
}

// The groups first..last (syllables among them) form one phrase.
void PlanPhrase(const std::vector<GroupShape>& groups, std::size_t first, std::size_t last,
                Ending ending, std::vector<PitchTarget>& out) {
  std::vector<std::size_t> syllables;
  for (std::size_t g = first; g < last; ++g)
    if (groups[g].syllable) syllables.push_back(g);
  const std::size_t n = syllables.size();
  if (n == 0) return;
  std::size_t nucleus = n - 1;  // the last stressed syllable
  for (std::size_t k = n; k-- > 0;) {
    if (groups[syllables[k]].stressed) {
      nucleus = k;
      break;
    }
  }
  // A question keeps its register up to the rise: half the declination.
  const float bottom = ending == Ending::Rise ? (kTop + kBottom) / 2 : kBottom;
  auto base = [&](std::size_t k) {
    return n > 1 ? kTop - (kTop - bottom) * float(k) / float(n - 1) : kTop;
  };
  // The nucleus carries the ending: a statement falls from its accent, a
  // question rises from low, a continuation rises a little; the syllables
  // after it go on to the end point.
  const float final = ending == Ending::Fall   ? kLow
                      : ending == Ending::Rise ? kHigh
                                               : base(n - 1) + kContinuation;
  float at = base(0);
  for (std::size_t k = 0; k < n; ++k) {
    float from = at;
    float to = base(k) + (groups[syllables[k]].stressed ? kAccent : 0);
    const bool last = k == n - 1;
    if (k == nucleus) {
      from = ending == Ending::Fall   ? base(k) + kAccent
             : ending == Ending::Rise ? base(k) - 10
                                      : base(k);
      if (!last) {
        to = ending == Ending::Fall   ? kLow + 12
             : ending == Ending::Rise ? kHigh - 20
                                      : base(k) + kAccent * 0.7f;
      } else {
        to = final;
      }
      // The syllable before leads into it.
      if (k > 0) out[syllables[k - 1]].to = from;
    } else if (k > nucleus) {
      to = at + (final - at) / float(n - k);
    }
    out[syllables[k]] = {from, to};
    at = to;
  }
  // A tail holds the pitch its syllable reached.
  float held = 0;
  for (std::size_t g = first; g < last; ++g) {
    if (groups[g].syllable) held = out[g].to;
    if (groups[g].tail && held > 0) out[g] = {held, held};
  }
}

// How far a period's peak may lie from its place on the unit's grid.
constexpr long kDrift = 8;

// A Hann window two periods wide.
constexpr int kHalf = 55;
std::array<float, 2 * kHalf + 1> MakeWindow() {
  std::array<float, 2 * kHalf + 1> w{};
  for (int k = -kHalf; k <= kHalf; ++k)
    w[std::size_t(k + kHalf)] = float(0.5 + 0.5 * std::cos(M_PI * k / (kHalf + 1)));
  return w;
}
const std::array<float, 2 * kHalf + 1> kWindow = MakeWindow();

// The pitch wanted at sample t of a run of units.
float PitchAt(std::span<const UnitSpan> run, std::size_t& unit, double t) {
  while (unit + 1 < run.size() && t >= double(run[unit].start + run[unit].length)) ++unit;
  const UnitSpan& u = run[unit];
  const double f =
      std::clamp((t - double(u.start)) / double(std::max<std::size_t>(u.length, 1)), 0.0, 1.0);
  const float hz = float(u.from + (u.to - u.from) * f);
  return hz > 0 ? hz : float(kUnitPitch);
}

// Scratch space of the overlap-add, kept between runs.
struct Scratch {
  std::vector<float> x, y, cover;
  std::vector<double> marks;
  std::vector<bool> voiced;
  // The cover of one pulse, 0.5 + 0.5 cos(pi k / reach) for k in
  // [-reach, reach], made again only when the reach changes.
  long reach = -1;
  std::vector<float> shape;
  const std::vector<float>& Shape(long r) {
    if (r != reach) {
      reach = r;
      shape.resize(std::size_t(2 * r + 1));
      for (long k = -r; k <= r; ++k)
        shape[std::size_t(k + r)] = float(0.5 + 0.5 * std::cos(M_PI * double(k) / double(r)));
    }
    return shape;
  }
};

// Whether the periods around mark m of a unit [from, to) repeat each
// other: voiced. The two periods compared lie inside the unit (a join is
// no reason to call a voiced sound unvoiced).
bool Voiced(const std::vector<float>& x, double m, std::size_t from, std::size_t to) {
  const long p = long(kUnitPeriod), lo = long(from), hi = long(to);
  long at = std::lround(m);
  if (at - p < lo) at += p;
  if (at + p > hi) at -= p;
  if (at - p < lo || at + p > hi) return false;
  double xy = 0, xx = 0, yy = 0;
  for (long i = 0; i < p; ++i) {
    const double a = x[std::size_t(at - p + i)], b = x[std::size_t(at + i)];
    xy += a * b, xx += a * a, yy += b * b;
  }
  return xx > 4 * p && yy > 4 * p && xy > 0.6 * std::sqrt(xx * yy);
}

// One run of units that meet, [begin, end) of the samples.
void OverlapAdd(std::span<std::uint8_t> samples, std::span<const UnitSpan> run, Scratch& s) {
  const std::size_t begin = run.front().start;
  const std::size_t end = run.back().start + run.back().length;
  const std::size_t n = end - begin;
  auto& x = s.x;
  auto& y = s.y;
  auto& marks = s.marks;
  x.resize(n);
  y.assign(n, 0.0f);
  s.cover.assign(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) x[i] = float(samples[begin + i]) - 128.0f;
  // Analysis marks: each unit's periods, in the phase of its highest peak,
  // each one moved to the highest sample near it (the peaks drift a little
  // off the grid).
  marks.clear();
  s.voiced.clear();
  for (const UnitSpan& u : run) {
    const std::size_t from = u.start - begin, to = from + u.length;
    std::size_t peak = from;
    for (std::size_t i = from; i < to; ++i)
      if (x[i] > x[peak]) peak = i;
    double m = double(peak);
    while (m - kUnitPeriod >= double(from)) m -= kUnitPeriod;
    for (; m < double(to); m += kUnitPeriod) {
      const long at = std::lround(m);
      long best = std::clamp(at, long(from), long(to) - 1);
      for (long i = std::max(long(from), at - kDrift); i <= std::min(long(to) - 1, at + kDrift);
           ++i)
        if (x[std::size_t(i)] > x[std::size_t(best)]) best = i;
      marks.push_back(double(best));
      s.voiced.push_back(Voiced(x, m, from, to));
    }
  }
  if (marks.empty()) return;
  // Synthesis marks at the wanted period; each takes the voiced analysis
  // period nearest to it in time, so nothing moves in time. Unvoiced
  // stretches (noise, silence) keep their own samples.
  std::size_t unit = 0, nearest = 0;
  for (double t = marks.front(); t < double(n) + kHalf;) {
    while (nearest + 1 < marks.size() &&
           std::fabs(marks[nearest + 1] - t) <= std::fabs(marks[nearest] - t))
      ++nearest;
    const double period = 11025.0 / PitchAt(run, unit, t + double(begin));
    if (s.voiced[nearest]) {
      // Pulses period apart, each of gain² times its energy: the same energy
      // per second at every pitch.
      const float gain = float(std::sqrt(period / kUnitPeriod));
      const long at = std::lround(t), from = std::lround(marks[nearest]);
      for (int k = -kHalf; k <= kHalf; ++k) {
        const long out = at + k, in = from + k;
        if (out < 0 || out >= long(n) || in < 0 || in >= long(n)) continue;
        const float w = kWindow[std::size_t(k + kHalf)];
        y[std::size_t(out)] += gain * w * x[std::size_t(in)];
      }
      // The pulse stands for the period on either side of its mark: a
      // voiced stretch is covered whole at every pitch, and only where it
      // meets an unvoiced one do the unit's own samples fade in.
      const long reach = std::lround(period);
      const std::vector<float>& shape = s.Shape(reach);
      for (long k = -reach; k <= reach; ++k) {
        const long out = at + k;
        if (out < 0 || out >= long(n)) continue;
        s.cover[std::size_t(out)] += shape[std::size_t(k + reach)];
      }
    }
    t += period;
  }
  // Back to 8 bits, rounding each sample with the error of the one before
  // added (noise shaped by 1 + z^-1): the rounding noise falls toward the
  // top of the band, where the voice is weakest, and rises under its strong
  // low harmonics. Where no pulse reaches, the unit's own samples stay.
  float carried = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s.cover[i] <= 0) {
      carried = 0;
      continue;
    }
    const float v = y[i] + x[i] * std::max(0.0f, 1.0f - s.cover[i]) + carried;
    const long q = std::clamp(std::lround(v), -128L, 127L);
    carried = std::clamp(float(q) - v, -1.0f, 1.0f);
    samples[begin + i] = std::uint8_t(q + 128);
  }
}

}  // namespace

std::vector<PitchTarget> PlanMelody(const std::vector<GroupShape>& groups, char following) {
  std::vector<PitchTarget> out(groups.size());
  std::size_t first = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].mark == 0) continue;
    PlanPhrase(groups, first, g, EndingOf(groups[g].mark), out);
    first = g + 1;
  }
  PlanPhrase(groups, first, groups.size(), EndingOf(following), out);
  return out;
}

void ApplyMelody(std::span<std::uint8_t> samples, std::span<const UnitSpan> units) {
  Scratch scratch;
  std::size_t first = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool last =
        i + 1 == units.size() || units[i + 1].start != units[i].start + units[i].length;
    if (!last) continue;
    const auto run = units.subspan(first, i + 1 - first);
    if (run.back().start + run.back().length <= samples.size()) OverlapAdd(samples, run, scratch);
    first = i + 1;
  }
}

}  // namespace diphone
