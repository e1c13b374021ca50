// The emulated PC's sound cards as the user picks them: by name (--sound, the web pages'
// card choice) or through BLASTER and ULTRASND.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace korvai::host {

// The names a card can be picked by: sb, sbpro, sb16, gus, gus-pit, none.
std::vector<std::string> SoundCardNames();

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
