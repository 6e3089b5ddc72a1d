/*
 * Turns the games of one period into a player's new rating, deviation and volatility. afterPeriod
 * works on a scale centred on 0, sums what the games say, has newVolatility solve for the
 * volatility, and only then updates the deviation and the rating, which depend on it. Nothing is
 * kept between calls, so a period's games belong in one call: splitting them would widen the
 * deviation twice.
 */
#include "net/server/rating.h"

#include <algorithm>
#include <cmath>

namespace rating {

namespace {

constexpr double kScale = 173.7178;  // Glicko-2's step between the Glicko scale and its own
constexpr double kPi = 3.14159265358979323846;
constexpr double kEpsilon = 0.000001;
// The deviation never grows past a new player's.
constexpr double kMaxDeviation = 350.0;

double g(double phi) { return 1.0 / std::sqrt(1.0 + 3.0 * phi * phi / (kPi * kPi)); }
double expected(double mu, double muJ, double phiJ) { return 1.0 / (1.0 + std::exp(-g(phiJ) * (mu - muJ))); }

// The new volatility: the root of Glickman's f by the Illinois algorithm (his step 5).
double newVolatility(double phi, double sigma, double delta, double v, double tau) {
  const double a = std::log(sigma * sigma);
  auto f = [&](double x) {
    const double ex = std::exp(x);
    const double d = phi * phi + v + ex;
    return ex * (delta * delta - phi * phi - v - ex) / (2.0 * d * d) - (x - a) / (tau * tau);
  };
  // The root must lie between lo and hi. At a the pull term (x - a) / tau² is zero; in the second
  // case f(a) is negative, so hi steps down by tau until f is no longer negative.
  double lo = a;
  double hi;
  if (delta * delta > phi * phi + v) {
    hi = std::log(delta * delta - phi * phi - v);
  } else {
    double k = 1.0;
    while (f(a - k * tau) < 0.0 && k < 1000.0) k += 1.0;
    hi = a - k * tau;
  }
  double fLo = f(lo);
  double fHi = f(hi);
  for (int i = 0; i < 200 && std::fabs(hi - lo) > kEpsilon; ++i) {
    const double c = lo + (lo - hi) * fLo / (fHi - fLo);
    const double fC = f(c);
    if (fC * fHi <= 0.0) {
      lo = hi;
      fLo = fHi;
    } else {
      // The root is not between c and hi, so lo stays. Halving its value pulls the next c towards
      // it, or lo could stick and convergence would crawl.
      fLo /= 2.0;
    }
    hi = c;
    fHi = fC;
  }
  // The unknown is the logarithm of sigma squared, hence the half.
  return std::exp(lo / 2.0);
}

}  // namespace

Rating afterPeriod(const Rating& player, const std::vector<Game>& games, double tau) {
  const double mu = (player.rating - 1500.0) / kScale;
  const double phi = player.deviation / kScale;
  const double sigma = player.volatility;
  // Without games vInverse would stay 0 and v would be infinite. Deviation 50 with volatility 0.06
  // grows to about 51.07.
  if (games.empty()) {
    const double grown = std::sqrt(phi * phi + sigma * sigma) * kScale;
    return Rating{player.rating, std::min(grown, kMaxDeviation), sigma};
  }
  double vInverse = 0.0;
  double sum = 0.0;
  for (const Game& game : games) {
    const double muJ = (game.opponent.rating - 1500.0) / kScale;
    const double phiJ = game.opponent.deviation / kScale;
    const double e = expected(mu, muJ, phiJ);
    // e * (1 - e) peaks at 0.25 for an even match, so close games against surely rated opponents
    // narrow the deviation most.
    vInverse += g(phiJ) * g(phiJ) * e * (1.0 - e);
    sum += g(phiJ) * (game.score - e);
  }
  const double v = 1.0 / vInverse;
  const double delta = v * sum;
  const double sigmaNew = newVolatility(phi, sigma, delta, v, tau);
  const double phiStar = std::sqrt(phi * phi + sigmaNew * sigmaNew);
  const double phiNew = 1.0 / std::sqrt(1.0 / (phiStar * phiStar) + 1.0 / v);
  const double muNew = mu + phiNew * phiNew * sum;
  return Rating{muNew * kScale + 1500.0, std::min(phiNew * kScale, kMaxDeviation), sigmaNew};
}

double conservative(const Rating& r) { return r.rating - 2.0 * r.deviation; }

}  // namespace rating
