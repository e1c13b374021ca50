/*
 * Serves interrupt 67h: Call dispatches on AH to handlers that check their registers and put a
 * status in AH, and InstallEms runs each call between DisableInterrupts and EnableInterrupts. Each
 * handle keeps its logical pages back to back in its own byte vector, used_pages_ counts the pages
 * granted, and frame_ records what each physical page shows. Place is the only code that changes
 * frame_, and it also points memory_.page_frame at the page's bytes. A resize can move those
 * bytes, so the windows are pointed again after one.
 */
#include "pc/ems.h"

#include <algorithm>

#include "pc/machine.h"

namespace korvai::pc {

// Counts whole pages only, capped at FFFFh: 1 MiB gives 64 pages, 20000 bytes give 1.
Ems::Ems(Memory& memory, std::uint32_t bytes)
    : memory_(memory),
      total_pages_(
          static_cast<std::uint16_t>(std::min<std::uint32_t>(bytes / kPageBytes, 0xFFFF))) {}

// Derived from the vector's size, so a closed handle has 0 pages.
std::uint16_t Ems::PageCount(std::uint16_t handle) const {
  return static_cast<std::uint16_t>(handles_[handle].bytes.size() / kPageBytes);
}

bool Ems::Valid(std::uint16_t handle) const {
  // The range test comes before the array is indexed, and handle 0 is never valid.
  return handle != 0 && handle < kHandleCount && handles_[handle].open;
}

void Ems::Place(int physical, Mapping next) {
  frame_[physical] = next;
  // Logical page 3 puts the window 3 * 16384 = 49152 bytes into the handle's vector; handle 0
  // shows nothing.
  memory_.page_frame[physical] =
      next.handle == 0 ? nullptr
                       : handles_[next.handle].bytes.data() + std::size_t{next.page} * kPageBytes;
}

// A handle's bytes move when it grows or shrinks: the windows follow them.
void Ems::PointWindows() {
  for (int physical = 0; physical < kPhysicalPages; ++physical) Place(physical, frame_[physical]);
}

// Pages that a handle no longer has leave the frame: their windows show nothing.
void Ems::DropPagesFrom(std::uint16_t handle, std::uint16_t first_gone) {
  for (int physical = 0; physical < kPhysicalPages; ++physical) {
    const Mapping m = frame_[physical];
    if (m.handle == handle && m.page >= first_gone) Place(physical, {});
  }
}

void Ems::Call(Regs& regs) {
  std::uint8_t status = kOk;
  switch (regs.ah()) {
    case 0x40:  // status
      break;
    case 0x41:  // page frame segment
      regs.bx = kFrameSegment;
      break;
    case 0x42:  // unallocated and total pages
      regs.bx = FreePages();
      regs.dx = total_pages_;
      break;
    case 0x43:
      Allocate(regs);
      return;
    case 0x44:
      Map(regs);
      return;
    case 0x45:
      Free(regs);
      return;
    case 0x46:  // version 4.0
      regs.set_al(0x40);
      break;
    case 0x47:
      SaveMap(regs);
      return;
    case 0x48:
      RestoreMap(regs);
      return;
    case 0x51:
      Reallocate(regs);
      return;
    default:
      status = kUndefinedFunction;
      break;
  }
  // Only the cases that break reach here; the handlers called above set AH themselves.
  regs.set_ah(status);
}

void Ems::Allocate(Regs& regs) {
  const std::uint16_t pages = regs.bx;
  std::uint8_t status = kOk;
  // The checks run in this order, so asking for 8 pages of a 64-page board with 60 in use gives
  // 88h; on any failure DX is left as it was. New pages are zero-filled.
  if (pages == 0) {
    status = kZeroPages;
  } else if (pages > total_pages_) {
    status = kMoreThanTotal;
  } else if (pages > FreePages()) {
    status = kMoreThanFree;
  } else {
    std::uint16_t handle = 1;
    while (handle < kHandleCount && handles_[handle].open) ++handle;
    if (handle == kHandleCount) {
      status = kNoMoreHandles;
    } else {
      Handle& h = handles_[handle];
      h = {};
      h.open = true;
      h.bytes.assign(std::size_t{pages} * kPageBytes, 0);
      used_pages_ += pages;
      regs.dx = handle;
    }
  }
  regs.set_ah(status);
}

void Ems::Map(Regs& regs) {
  const std::uint16_t handle = regs.dx;
  const std::uint16_t page = regs.bx;
  const std::uint8_t physical = regs.al();
  std::uint8_t status = kOk;
  if (!Valid(handle)) {
    status = kInvalidHandle;
  } else if (physical >= kPhysicalPages) {
    status = kPhysicalPageRange;
  } else if (page == kUnmapPage) {
    Place(physical, {});
  } else if (page >= PageCount(handle)) {
    status = kLogicalPageRange;
  } else {
    Place(physical, {handle, page});
  }
  regs.set_ah(status);
}

void Ems::Free(Regs& regs) {
  const std::uint16_t handle = regs.dx;
  std::uint8_t status = kOk;
  if (!Valid(handle)) {
    status = kInvalidHandle;
  } else if (handles_[handle].map_saved) {
    status = kMapContextError;
  } else {
    // Windows showing the handle's pages are emptied and its pages counted back before the handle
    // is reset, because PageCount reads the vector that the reset clears.
    DropPagesFrom(handle, 0);
    used_pages_ -= PageCount(handle);
    handles_[handle] = {};
  }
  regs.set_ah(status);
}

void Ems::SaveMap(Regs& regs) {
  const std::uint16_t handle = regs.dx;
  std::uint8_t status = kOk;
  if (!Valid(handle)) {
    status = kInvalidHandle;
  } else if (handles_[handle].map_saved) {
    status = kSaveAreaInUse;
  } else {
    handles_[handle].saved = frame_;
    handles_[handle].map_saved = true;
  }
  regs.set_ah(status);
}

void Ems::RestoreMap(Regs& regs) {
  const std::uint16_t handle = regs.dx;
  std::uint8_t status = kOk;
  if (!Valid(handle)) {
    status = kInvalidHandle;
  } else if (!handles_[handle].map_saved) {
    status = kNoSavedMap;
  } else {
    Handle& h = handles_[handle];
    h.map_saved = false;
    for (int physical = 0; physical < kPhysicalPages; ++physical) {
      Mapping m = h.saved[physical];
      // A page freed or cut off since the save comes back as no page at all.
      if (m.handle != 0 && (!Valid(m.handle) || m.page >= PageCount(m.handle))) m = {};
      Place(physical, m);
    }
  }
  regs.set_ah(status);
}

void Ems::Reallocate(Regs& regs) {
  const std::uint16_t handle = regs.dx;
  const std::uint16_t pages = regs.bx;
  std::uint8_t status = kOk;
  // BX always comes back as the pages the handle holds afterwards.
  if (!Valid(handle)) {
    status = kInvalidHandle;
    regs.bx = 0;
  } else {
    const std::uint16_t now = PageCount(handle);
    regs.bx = now;
    // Unlike 43h, zero pages are accepted and leave the handle open with none. Growing from 4
    // pages to 10 with 5 free gives 88h, and BX stays 4.
    if (pages > total_pages_) {
      status = kMoreThanTotal;
    } else if (pages > now && pages - now > FreePages()) {
      status = kMoreThanFree;
    } else {
      // Shrinking from 4 pages to 2 empties the windows on pages 2 and 3 first; the resize may
      // move the vector, so every window is pointed again after it, never before.
      DropPagesFrom(handle, pages);
      handles_[handle].bytes.resize(std::size_t{pages} * kPageBytes, 0);
      PointWindows();
      used_pages_ = used_pages_ - now + pages;
      regs.bx = pages;
    }
  }
  regs.set_ah(status);
}

void InstallEms(Machine& machine) {
  const std::uint32_t bytes = machine.Config().ems_bytes;
  // With no EMS configured, interrupt 67h is left as it is.
  if (bytes == 0) return;
  machine.ems = std::make_unique<Ems>(machine.memory, bytes);
  Ems& ems = *machine.ems;
  // A driver's page registers change as one step; the mixing interrupt (another host thread)
  // and the foreground both map pages.
  machine.SetVector(Ems::kVector, machine.RegisterRoutine([&machine, &ems](Regs& regs) {
    machine.DisableInterrupts();
    ems.Call(regs);
    machine.EnableInterrupts();
  }));
}

}  // namespace korvai::pc
