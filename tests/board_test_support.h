#pragma once
// Shared set-up for the board tests: the board's hooks recording the effects started and
// answering the closing question as a test sets it, fresh boards, and grids drawn as text.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"

// What the boards' hooks saw: the effects started ("se4.wav" for slot 4, the names the game's
// files have) and the bad states met; the window closes while `boardTestClosing` is set.
inline std::vector<std::string> boardTestEffects;
inline int boardTestBadStates = 0;
inline bool boardTestClosing = false;

class BoardHooksEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    boardHooks.playEffect = [](void*, int slot) { boardTestEffects.push_back("se" + std::to_string(slot) + ".wav"); };
    boardHooks.closing = [](void*) { return boardTestClosing; };
    boardHooks.badState = [] { ++boardTestBadStates; };
  }
};

inline ::testing::Environment* const boardHooksEnvironment =
    ::testing::AddGlobalTestEnvironment(new BoardHooksEnvironment);

// The effects started since the last clearPlayedSounds, by file name.
inline void clearPlayedSounds() { boardTestEffects.clear(); }
inline std::vector<std::string> playedSounds() { return boardTestEffects; }

// Both boards zeroed, board 1 initialised at `difficulty` and `seed`, no buttons held.
inline Board& freshBoard(std::uint8_t difficulty = 0, std::int32_t seed = 0) {
  boards[0] = Board{};
  boards[1] = Board{};
  pressureFlag = 0;
  playerButtons[0] = PlayerButtons{};
  playerButtons[1] = PlayerButtons{};
  boards[0].difficulty = difficulty;
  boards[0].seed = seed;
  boardInit(boards[0]);
  return boards[0];
}

// "." empty, "bN" a Block of colour N, "cN" a Chara with face N.
inline Cell cellFromToken(const std::string& token) {
  if (token == ".") return Cell{0};
  const auto value = static_cast<std::uint32_t>(std::stoul(token.substr(1)));
  return Cell::make(token[0] == 'b' ? CellKind::Block : CellKind::Chara, value);
}

// Writes block rows of eight tokens into the grid, the last row given landing on half-row 30.
inline void putRows(Board& board, const std::vector<std::string>& rows) {
  int r = 30 - 2 * (static_cast<int>(rows.size()) - 1);
  for (const std::string& row : rows) {
    std::istringstream in(row);
    std::string token;
    for (int c = 0; c < BOARD_COLUMNS && in >> token; ++c) board.cells[c][r] = cellFromToken(token);
    r += 2;
  }
}

inline std::string tokenOf(const Cell& cell) {
  switch (cell.kind()) {
    case CellKind::Empty:
      return ".";
    case CellKind::Block:
      return std::string("b").append(std::to_string(cell.colour()));
    default:
      return std::string("c").append(std::to_string(cell.colour()));
  }
}

// One block row as text, e.g. "b0 c1 . . . . . .".
inline std::string rowText(const Board& board, int halfRow) {
  std::string out;
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    if (c) out += ' ';
    out += tokenOf(board.cells[c][halfRow]);
  }
  return out;
}

// Steps board 1 until it reaches `state` (at most `limit` frames); returns the frames stepped.
inline int stepUntil(Board& board, std::int32_t state, int limit = 10000) {
  int frames = 0;
  while (board.state != state && frames < limit) {
    boardStep(board);
    ++frames;
  }
  return frames;
}
