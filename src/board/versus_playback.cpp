#include "board/versus_playback.h"

#include "board/board.h"
#include "board/versus_step.h"

namespace {

// The counts of a pass follow from its held mask and the last pass's counts; pause stays up.
PlayerButtons countsFrom(std::uint8_t held, const PlayerButtons& last) {
  PlayerButtons next{};
  for (int k = 0; k < 6; ++k) {
    const std::int32_t before = last.*kPlayerButtonFields[k];
    next.*kPlayerButtonFields[k] = (held >> k) & 1 ? before + 1 : 0;
  }
  return next;
}

void startBoards(const VersusPlaybackSetup& setup) {
  for (int i = 0; i < 2; ++i) {
    boards[i].difficulty = static_cast<std::uint8_t>(setup.level[i] & 3);
    boards[i].seed = setup.boardSeed;
    boardInit(boards[i]);
    boards[i].life = setup.lifeMax;
  }
  pressureFlag = 0;
}

}  // namespace

void versusPlaybackBegin(VersusPlayback& playback, const VersusPlaybackSetup& setup) {
  playback = VersusPlayback{setup, 0, {}, 0, 0};
  startBoards(setup);
}

int versusPlaybackPass(VersusPlayback& playback, std::uint8_t held1, std::uint8_t held2) {
  if (playback.loser != 0) return playback.loser;
  const std::uint32_t pass = playback.pass++;
  playback.counts[0] = countsFrom(held1, playback.counts[0]);
  playback.counts[1] = countsFrom(held2, playback.counts[1]);
  if (pass < kVersusFirstPlayPass) {
    // The ready cut-in's first pass starts the boards again, as the versus mode does.
    if (pass == kVersusStartPasses + kVersusFadeInPasses) {
      startBoards(playback.setup);
      boards[0].danger = 0;
      boards[1].danger = 0;
    }
    return 0;
  }
  BoardIo io[2];
  for (int i = 0; i < 2; ++i) io[i] = quietBoardIo(playback.counts[i]);
  pressureFlag = 0;
  int toppedOut[2];
  const int loser = versusBoardsStep(io[0], io[1], toppedOut);
  if (loser != VersusNoLoser) {
    playback.loser = loser;
    playback.lostAtPass = pass;
  }
  return playback.loser;
}
