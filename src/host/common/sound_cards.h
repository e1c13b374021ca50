// The emulated PC's sound cards as the user picks them: by name (--sound, the web pages'
// card choice) or through BLASTER and ULTRASND.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace korvai::host {

// A card as the user picks it, with the variable that announces it to the program.
struct SoundCard {
  std::string_view name;      // as --sound and the pages' card choice take it
  std::string_view label;     // as a person reads it
  std::string_view variable;  // BLASTER or ULTRASND; empty for none
  std::string_view settings;  // the variable's value
};

// Every card, in the order the options and the pages list them. The Sound Blaster 16 is the
// one the machine has when nothing picks another.
inline constexpr std::array<SoundCard, 6> kSoundCards = {{
    {"sb", "Sound Blaster", "BLASTER", "A220 I7 D1 T1"},
    {"sbpro", "Sound Blaster Pro", "BLASTER", "A220 I7 D1 T2"},
    {"sb16", "Sound Blaster 16", "BLASTER", "A220 I7 D1 H5 T6"},
    {"gus", "UltraSound", "ULTRASND", "240,3,3,5,5"},
    {"gus-pit", "UltraSound, PC timer", "ULTRASND", "240,3,3,5"},
    {"none", "no sound card", "", ""},
}};
inline constexpr const SoundCard& kDefaultSoundCard = kSoundCards[2];

// The names a card can be picked by: sb, sbpro, sb16, gus, gus-pit, none.
std::vector<std::string> SoundCardNames();
// The same as an option's choice: "sb|sbpro|sb16|gus|gus-pit|none".
std::string SoundCardChoice();

// The card the player found on the current machine, as a person reads it ("Sound Blaster
// 16", "UltraSound on the PC timer", "no card").
std::string FoundCardLabel();

// The emulated machine's BLASTER and ULTRASND: from the card's name when given (the other
// variable removed), else from the host's environment, else a Sound Blaster 16.
std::vector<std::pair<std::string, std::string>> SoundEnvironment(
    const std::optional<std::string>& sound);

// Fits the cards the machine's BLASTER and ULTRASND announce, and only those, with their
// ports, IRQ and DMA channels set as announced, as a user sets the jumpers to match: a field
// that does not read keeps the card's default (Sound Blaster 16 at 220h, IRQ 7, DMA 1 and 5;
// UltraSound at 240h).
void FitSoundCards(pc::MachineConfig& config);

// After the player looked for a card: when the machine's BLASTER or ULTRASND announced one
// and it found none, what cannot be read ("BLASTER=\"garbage\" cannot be read"); else empty.
std::string UnreadableCardVariables(const pc::MachineConfig& config);

}  // namespace korvai::host
