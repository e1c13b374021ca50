#include "pc/xms.h"

#include "pc/machine.h"

namespace korvai::pc {

void InstallXms(Machine& machine) { machine.xms = std::make_unique<Xms>(); }

}  // namespace korvai::pc
