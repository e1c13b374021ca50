#include "pc/gf1.h"

#include "pc/machine.h"

namespace korvai::pc {

void InstallGf1(Machine& machine) { machine.gf1 = std::make_unique<Gf1>(); }

}  // namespace korvai::pc
