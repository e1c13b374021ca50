/*
 * Turns the user's card choice into the emulated machine's BLASTER and ULTRASND variables, fits
 * only the cards those variables announce with the port, IRQ and DMA they name, and words what the
 * player found. SoundEnvironment fills config.environment, which FitSoundCards then reads.
 * FoundCardLabel and UnreadableCardVariables read the player's device state, so they only say
 * something after the player has looked for a card.
 */
#include "host/common/sound_cards.h"

#include <cctype>
#include <cstdlib>

#include "player/output/control.h"
#include "player/output/mixer.h"

namespace korvai::host {

namespace player = korvai::player;

std::vector<std::string> SoundCardNames() {
  std::vector<std::string> names;
  for (const SoundCard& card : kSoundCards) names.emplace_back(card.name);
  return names;
}

std::string SoundCardChoice() {
  std::string choice;
  for (const SoundCard& card : kSoundCards) {
    if (!choice.empty()) choice += '|';
    choice += card.name;
  }
  return choice;
}

std::string FoundCardLabel() {
  switch (player::SoundDevice) {
    case player::kDeviceGus:
      // An UltraSound found without an IRQ is labelled as running on the PC timer.
      return player::SoundIrq != 0 ? "UltraSound" : "UltraSound on the PC timer";
    case player::kDeviceSb:
      return "Sound Blaster";
    case player::kDeviceSbHighSpeed:
      return player::Mixer.Stereo ? "Sound Blaster Pro in stereo" : "Sound Blaster Pro";
    case player::kDeviceSb16:
      return player::Mixer.Stereo ? "Sound Blaster 16 in stereo" : "Sound Blaster 16";
    default:
      return "no card";
  }
}

std::vector<std::pair<std::string, std::string>> SoundEnvironment(
    const std::optional<std::string>& sound) {
  std::vector<std::pair<std::string, std::string>> env;
  const auto announce = [&env](const SoundCard& card) {
    if (!card.variable.empty()) env.emplace_back(card.variable, card.settings);
  };
  if (sound) {
    for (const SoundCard& card : kSoundCards) {
      // A name matching no card, or "none" with its empty variable, leaves the environment empty,
      // so FitSoundCards fits no card at all.
      if (card.name == *sound) announce(card);
    }
    return env;
  }
  // An empty variable counts as not set, as it does for other programs.
  for (const char* name : {"BLASTER", "ULTRASND"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') env.emplace_back(name, value);
  }
  // The default card is announced only when neither host variable held anything.
  if (env.empty()) announce(kDefaultSoundCard);
  return env;
}

namespace {

// The number after the first `letter` that starts a blank-separated field, in `base`.
std::optional<long> BlasterField(const std::string& text, char letter, int base) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A letter counts only at the start of the text or after a blank: in "A220 I7", 'I' at index 5
    // qualifies.
    const bool starts_field = at == 0 || text[at - 1] == ' ';
    if (!starts_field || std::toupper(static_cast<unsigned char>(text[at])) != letter) continue;
    // The digits run to the next blank or the end: for 'I' in "A220 I7 D1", find gives 7 and the
    // length is 7-5-1=1, so the digits are "7". With no blank left, the npos length takes the
    // rest.
    const std::string digits = text.substr(at + 1, text.find(' ', at) - at - 1);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, base);
    // Only the first field with the letter is read. Empty or non-numeric digits give nullopt
    // rather than a search further on, so the card keeps its default.
    if (digits.empty() || *end != '\0') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

void FitSoundCards(pc::MachineConfig& config) {
  const auto announced = [&](const char* name) {
    for (const auto& variable : config.environment) {
      if (variable.first == name) return true;
    }
    return false;
  };
  // Only the cards announced are fitted, so that neither sits on the ports of the other.
  if (!announced("BLASTER")) config.sound_blaster.port = 0;
  if (!announced("ULTRASND")) config.gus_port = 0;
  for (const auto& [name, value] : config.environment) {
    if (name == "BLASTER") {
      pc::Sb16Config& sb = config.sound_blaster;
      // An out-of-range value is ignored and the default stays: "A300" leaves the port at 220h,
      // and "A240" sets 0x240.
      if (auto port = BlasterField(value, 'A', 16); port && *port >= 0x210 && *port <= 0x280) {
        sb.port = static_cast<std::uint16_t>(*port);
      }
      if (auto irq = BlasterField(value, 'I', 10); irq && *irq >= 2 && *irq <= 15) {
        sb.irq = static_cast<int>(*irq);
      }
      if (auto dma = BlasterField(value, 'D', 10); dma && *dma >= 0 && *dma <= 3) {
        sb.dma8 = static_cast<int>(*dma);
      }
      // H names the 16-bit channel, 5 to 7. D names the 8-bit one, 0 to 3.
      if (auto dma = BlasterField(value, 'H', 10); dma && *dma >= 5 && *dma <= 7) {
        sb.dma16 = static_cast<int>(*dma);
      }
    } else if (name == "ULTRASND") {
      // The port in decimal digits of its hexadecimal value: 240 is 240h.
      const std::string digits = value.substr(0, value.find(','));
      char* end = nullptr;
      const long port = std::strtol(digits.c_str(), &end, 16);
      // The port is accepted only from 210h to 270h in steps of 10h: "240,3,3,5,5" gives the
      // digits "240" and port 0x240. Trailing non-hex text leaves *end on it and keeps the
      // default.
      if (*end == '\0' && port >= 0x210 && port <= 0x270 && port % 0x10 == 0) {
        config.gus_port = static_cast<std::uint16_t>(port);
      }
    }
  }
}

std::string UnreadableCardVariables(const pc::MachineConfig& config) {
  // Once the player found a device there is nothing to report.
  if (player::SoundDevice != -1) return {};
  std::string text;
  for (const auto& [name, value] : config.environment) {
    if (name != "BLASTER" && name != "ULTRASND") continue;
    // Both variables are joined, as in BLASTER="x" and ULTRASND="y".
    text += text.empty() ? "" : " and ";
    text += name + "=\"" + value + "\"";
  }
  // Empty when neither variable is in the machine's environment.
  return text.empty() ? text : text + " cannot be read";
}

}  // namespace korvai::host
