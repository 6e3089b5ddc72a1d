/*
 * Turns the game's global state into one line of JSON per pass. writeTraceLine builds the whole
 * line in a string, lets the append helpers add their parts and hands it to the stream in one
 * call. Each helper's fragment starts with a comma, so it must follow a field that is already
 * written. The helpers tied to a screen add nothing while that screen is not running, so a reader
 * has to treat those keys as optional.
 */
#include "app/trace.h"

#include <string>

#include "board/board.h"
#include "menus/menus.h"
#include "modes/bots.h"
#include "modes/stage.h"
#include "modes/versus.h"
#include "platform/harness.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/settings.h"

bool traceCells = false;

namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // Backslash, u, four digits and the terminator take 7 bytes.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// With --trace-cells: the falling pair, the next pair and the grid, as the board simulator
// writes them.
void appendCells(std::string& line, const Board& b) {
  line += ",\"piece\":[" + std::to_string(b.piece.pivot.word) + "," + std::to_string(b.piece.partner.word) + "]";
  line += ",\"next\":[" + std::to_string(b.nextPiece.pivot.word) + "," + std::to_string(b.nextPiece.partner.word) +
          "],\"cells\":[";
  // The outer array runs over columns, so a reader indexes cells as [column][row]. Each cell is
  // its raw word, and nothing is skipped.
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    line += c ? ",[" : "[";
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
      if (r) line += ',';
      line += std::to_string(b.cells[c][r].word);
    }
    line += ']';
  }
  line += ']';
}

// ---- objects present while their screen runs ----------------------------------------------

// `stage` while the stage mode runs.
void appendStage(std::string& line) {
  if (SceneId != StageMode) return;
  const StageRun& s = stageRun;
  char buffer[512];
  // Twelve ints of up to 11 characters and five 64-bit values of up to 20 bring the text to at
  // most 448 characters, so 512 holds it. A new field has to be counted in, since snprintf would
  // cut the JSON short without an error.
  std::snprintf(buffer, sizeof buffer,
                ",\"stage\":{\"number\":%d,\"current\":%d,\"goal\":%d,\"introWait\":%d,\"playFrames\":%d,"
                "\"maxChain\":%d,\"scoreAtStart\":%d,\"resultsStep\":%d,\"bonus\":{\"stagePoints\":%lld,"
                "\"base\":%lld,\"time\":%lld,\"chain\":%lld,\"total\":%lld},\"level\":%d,\"previousLevel\":%d,"
                "\"flash\":%d,\"lifeShown\":%d}",
                s.number, s.current, currentGoal(), s.introWait, s.playFrames, s.maxChain, s.scoreAtStart,
                s.resultsStep, static_cast<long long>(s.bonus.stagePoints), static_cast<long long>(s.bonus.base),
                static_cast<long long>(s.bonus.time), static_cast<long long>(s.bonus.chain),
                static_cast<long long>(s.bonus.total), s.portrait.level, s.portrait.previousLevel, s.portrait.flash,
                s.lifeShown);
  line += buffer;
}

// A two-element JSON array, first player first.
std::string pairOf(int first, int second) {
  // Two ints at their widest need 25 characters and the terminator.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "[%d,%d]", first, second);
  return buffer;
}

// `versus` while the versus mode runs.
void appendVersus(std::string& line) {
  if (SceneId != VersusMode) return;
  const VersusRun& v = versusRun;
  // Characters and maximum life come from the match setup, the other values from the running
  // match.
  line += ",\"versus\":{\"character\":" + pairOf(matchSetup.character[0], matchSetup.character[1]) +
          ",\"lifeMax\":" + pairOf(matchSetup.lifeMax[0], matchSetup.lifeMax[1]) +
          ",\"lifeShown\":" + pairOf(v.lifeShown[0], v.lifeShown[1]) +
          ",\"level\":" + pairOf(v.portraits[0].level, v.portraits[1].level) +
          ",\"pose\":" + pairOf(v.pose[0], v.pose[1]) + ",\"readyCounter\":" + std::to_string(v.readyCounter) + "}";
}

// `select` while the character select runs.
void appendSelect(std::string& line) {
  if (SceneId != CharacterSelect) return;
  line += ",\"select\":{\"players\":[";
  for (int i = 0; i < 2; ++i) {
    const SelectPlayer& p = selectPlayers[i];
    char buffer[200];
    std::snprintf(buffer, sizeof buffer,
                  "%s{\"character\":%d,\"level\":%d,\"confirmed\":%d,\"frameY\":%.3f,\"dialAngle\":%.6f}", i ? "," : "",
                  p.chosenCharacter, p.chosenLevel, p.confirmed, p.frameY, p.dialAngle);
    line += buffer;
  }
  // The cpu flag is written as the number 1 or 0, not as a JSON boolean.
  line += "],\"bothConfirmedFrames\":" + std::to_string(bothConfirmedFrames) +
          ",\"entry\":" + std::to_string(selectEntry) + ",\"cpu\":" + (secondPlayerIsCpu ? "1" : "0") + "}";
}

// `options` while the main menu shows its options or key configuration screens.
void appendOptions(std::string& line) {
  if (SceneId != MainMenu ||
      (MainMenuState != MenuOptions && MainMenuState != MenuKeyConfig1P && MainMenuState != MenuKeyConfig2P))
    return;
  // The position in the array is the only label an entry has, so the order here must stay as it is
  // for readers of the trace.
  auto entries = [](const KeyConfig& c) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "[%d,%d,%d,%d,%d,%d,%d,%d]", c.left, c.right, c.down, c.up, c.decide, c.cancel,
                  c.pause, c.reserved);
    return std::string(buffer);
  };
  char head[256];
  std::snprintf(head, sizeof head,
                ",\"options\":{\"entry\":%d,\"bgmVolume\":%d,\"seVolume\":%d,\"p1UsesJoypad\":%d,"
                "\"keyConfigState\":%d,\"editConfig\":",
                OptionsEntry, settings.bgmVolume, settings.seVolume, settings.p1UsesJoypad, KeyConfigState);
  // The head ends right after the editConfig key, so its array has to come first; the closing
  // brace ends the options object.
  line += head + entries(editConfig) + ",\"keyConfig\":[" + entries(settings.keyConfig[0]) + "," +
          entries(settings.keyConfig[1]) + "]}";
}

}  // namespace

void writeTraceLine(std::FILE* file, int pass) {
  std::string line =
      "{\"pass\":" + std::to_string(pass) + ",\"scene\":" + std::to_string(SceneId) +
      ",\"modeState\":" + std::to_string(ModeState) + ",\"titleState\":" + std::to_string(TitleState) +
      ",\"mainMenuState\":" + std::to_string(MainMenuState) + ",\"setupState\":" + std::to_string(SetupState) +
      ",\"selectState\":" + std::to_string(SelectState) + ",\"quitRequested\":" + std::to_string(quitRequested);
  // This array is left open after the loop: the music text below begins with the bracket that
  // closes it.
  line += ",\"boards\":[";
  for (int i = 0; i < 2; ++i) {
    const Board& b = boards[i];
    char buffer[320];
    // The object has no closing brace yet, so that appendCells can still add its keys inside it.
    std::snprintf(buffer, sizeof buffer,
                  "%s{\"state\":%d,\"score\":%d,\"shownScore\":%d,\"chain\":%d,\"danger\":%d,\"life\":%d,"
                  "\"pendingRows\":%d,\"fallInterval\":%d,\"difficulty\":%d,\"seed\":%d",
                  i ? "," : "", b.state, b.score, b.shownScore, b.chain, b.danger, b.life, b.pendingRows,
                  b.fallInterval, b.difficulty, b.seed);
    line += buffer;
    if (traceCells) appendCells(line, b);
    line += '}';
  }
  char music[200];
  std::snprintf(music, sizeof music,
                "],\"music\":{\"pair\":%d,\"hurry\":%d,\"normal\":%.3f,\"hurried\":%.3f,\"bgmLevel\":%d,"
                "\"seLevel\":%d}",
                musicMix.currentPair, musicMix.hurry, musicMix.normalVolume, musicMix.hurriedVolume, musicMix.bgmLevel,
                musicMix.seLevel);
  line += music;
  line += ",\"sounds\":[";
  bool first = true;
  for (const SoundOp& op : passSoundOps()) {
    if (!first) line += ',';
    first = false;
    line += "{\"op\":" + jsonString(op.op) + ",\"file\":" + jsonString(op.file);
    // The value means something different per operation, so it gets its own key: type for play,
    // volume for volume. Other operations carry only op and file.
    if (op.op == "play") line += ",\"type\":" + std::to_string(op.value);
    if (op.op == "volume") line += ",\"volume\":" + std::to_string(op.value);
    line += '}';
  }
  line += ']';
  appendStage(line);
  appendVersus(line);
  appendSelect(line);
  appendOptions(line);
  // Closes the outer object; the newline keeps one record per line.
  line += ",\"draws\":" + std::to_string(passDrawCount()) + "}\n";
  std::fputs(line.c_str(), file);
}
