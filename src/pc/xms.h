// The model of the extended memory driver: detection through interrupt 2Fh and its far-call entry point.
#pragma once

namespace korvai::pc {

class Machine;

class Xms {
 public:
};

// Creates the device in the machine and claims its ports and vectors.
void InstallXms(Machine& machine);

}  // namespace korvai::pc
