#pragma once
// Players' ratings, by Glickman's Glicko-2: each player has a rating, a rating deviation (how
// sure the rating is) and a volatility (how much it is expected to move). A rating period's
// results move all three; a player who played nobody only grows less sure.

#include <vector>

namespace rating {

struct Rating {
  double rating = 1500.0;
  double deviation = 350.0;
  double volatility = 0.06;
};

// One game of the period against an opponent as rated before the period; score 1 won, 0 lost,
// 0.5 drawn.
struct Game {
  Rating opponent;
  double score;
};

// The system constant: how much volatility may change (Glickman suggests 0.3 to 1.2).
constexpr double kTau = 0.5;

// The player's rating after a period with these games (none: only the deviation grows).
Rating afterPeriod(const Rating& player, const std::vector<Game>& games, double tau = kTau);

// The rating shown on a ladder: the rating less twice the deviation, so a new player climbs by
// playing rather than starting high.
double conservative(const Rating& r);

}  // namespace rating
