// The model of the GF1 sound chip of the UltraSound: registers, DRAM, voices and timers.
#pragma once

namespace korvai::pc {

class Machine;

class Gf1 {
 public:
};

// Creates the device in the machine and claims its ports and vectors.
void InstallGf1(Machine& machine);

}  // namespace korvai::pc
