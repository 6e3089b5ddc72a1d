// Drawing of one board: the grid, the matched blocks' blink and marker, the next pair, the
// falling pair with its pivot marker, and the fading white flash.
#include "modes/board_draw.h"

#include "board/board.h"
#include "platform/platform.h"
#include "services/assets.h"

namespace {

struct BoardOrigin {
  int x;         // added to cellX
  int y;         // added to cellY
  int previewX;  // centre of the next pivot; the partner is 32 px to its right
  int previewY;
};

constexpr BoardOrigin kOrigins[2] = {{40, 80, 136, 48}, {536, 80, 632, 48}};

const BoardOrigin& originOf(const Board& board) { return &board == &boards[1] ? kOrigins[1] : kOrigins[0]; }

// The picture of a cell or pair word: row kind * 32 + colour, frame a..e. Kinds and frames
// without pictures draw nothing.
int pictureOf(std::uint32_t kind, std::uint32_t colour, int frame) {
  if (kind > 3 || colour > 31 || frame < 0 || frame > 7) return 0;
  return assets.cellImages[kind * 32 + colour][frame];
}

void drawAt(int x, int y, int picture) { DrawRotaGraph(x, y, 1.0, 0.0, picture, 1, 0); }

void drawSlot(const Board& board, const BoardOrigin& o, int c, int r) {
  const Cell cell = board.cells[c][r];
  drawAt(board.cellX[c][r] + o.x, board.cellY[c][r] + o.y,
         pictureOf(cell.kind(), cell.colour(), board.vanishFrame[c][r]));
}

void drawPieceBlock(const BoardOrigin& o, const PieceBlock& block) {
  drawAt(32 * block.column() + o.x, 16 * block.row() + o.y, pictureOf(block.kind(), block.colour(), 0));
}

}  // namespace

void boardDraw(Board& board) {
  const BoardOrigin& o = originOf(board);

  for (int r = 0; r < BOARD_HALF_ROWS; ++r)
    for (int c = 0; c < BOARD_COLUMNS; ++c)
      if (board.matched[c][r] == 0) drawSlot(board, o, c, r);

  for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
    for (int c = 0; c < BOARD_COLUMNS; ++c) {
      if (board.matched[c][r] != 1) continue;
      drawSlot(board, o, c, r);
      if (board.state == BoardState::Blink) {
        // Matched blocks blink brighter for three frames out of six.
        SetDrawBlendMode(BLEND_ADD, board.stateTimer % 6 >= 3 ? 255 : 0);
        drawSlot(board, o, c, r);
      }
      SetDrawBlendMode(BLEND_ADD, 255);
      drawAt(board.cellX[c][r] + o.x, board.cellY[c][r] + o.y, assets.boardMarker);
      SetDrawBlendMode(BLEND_NONE, 0);
    }
  }

  const PieceBlock& nextPivot = board.nextPiece.pivot;
  const PieceBlock& nextPartner = board.nextPiece.partner;
  drawAt(o.previewX, o.previewY, pictureOf(nextPivot.kind(), nextPivot.colour(), 0));
  drawAt(o.previewX + 32, o.previewY, pictureOf(nextPartner.kind(), nextPartner.colour(), 0));

  // Once the pair is written into the grid its words hold no kind, so the empty picture is
  // drawn at its last position.
  drawPieceBlock(o, board.piece.pivot);
  drawPieceBlock(o, board.piece.partner);

  if (board.state == BoardState::Fall) {
    SetDrawBlendMode(BLEND_ADD, 255);
    drawAt(32 * board.piece.pivot.column() + o.x, 16 * board.piece.pivot.row() + o.y, assets.boardMarker);
    SetDrawBlendMode(BLEND_NONE, 0);
  }

  // The white flash on risen and converted blocks fades out over the 29 frames after the rise.
  int strength = 255 - 8 * board.stateTimer;
  if (strength < 0) strength = 0;
  if (board.stateTimer == 29) {
    for (auto& column : board.flash)
      for (std::int32_t& f : column) f = 0;
  }
  SetDrawBlendMode(BLEND_ADD, strength);
  for (int r = 0; r < BOARD_HALF_ROWS; ++r)
    for (int c = 0; c < BOARD_COLUMNS; ++c)
      if (board.flash[c][r] == 1) drawAt(board.cellX[c][r] + o.x, board.cellY[c][r] + o.y, assets.boardFlash);
  SetDrawBlendMode(BLEND_NONE, 0);
}
