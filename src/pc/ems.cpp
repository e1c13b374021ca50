#include "pc/ems.h"

#include "pc/machine.h"

namespace korvai::pc {

void InstallEms(Machine& machine) { machine.ems = std::make_unique<Ems>(); }

}  // namespace korvai::pc
