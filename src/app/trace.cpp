#include "app/trace.h"

#include <string>

#include "app/scene.h"
#include "platform/harness.h"

namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

void writeTraceLine(std::FILE* file, int pass) {
  std::string line = "{\"pass\":" + std::to_string(pass) + ",\"scene\":" + std::to_string(SceneId) +
                     ",\"modeState\":" + std::to_string(ModeState) +
                     ",\"quitRequested\":" + std::to_string(quitRequested);
  line += ",\"sounds\":[";
  bool first = true;
  for (const SoundOp& op : passSoundOps()) {
    if (!first) line += ',';
    first = false;
    line += "{\"op\":" + jsonString(op.op) + ",\"file\":" + jsonString(op.file);
    if (op.op == "play") line += ",\"type\":" + std::to_string(op.value);
    if (op.op == "volume") line += ",\"volume\":" + std::to_string(op.value);
    line += '}';
  }
  line += "],\"draws\":" + std::to_string(passDrawCount()) + "}\n";
  std::fputs(line.c_str(), file);
}
