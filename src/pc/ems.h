// The model of expanded memory (LIM 4.0) behind interrupt 67h, with its page frame at E000h.
#pragma once

namespace korvai::pc {

class Machine;

class Ems {
 public:
};

// Creates the device in the machine and claims its ports and vectors.
void InstallEms(Machine& machine);

}  // namespace korvai::pc
