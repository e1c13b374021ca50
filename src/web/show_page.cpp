// The show page (index.html): the show on a fresh machine, its frames on the canvas. Live
// (in the page's machine worker, drawing on the canvas handed to it), the sound output
// clocks the machine and frames are paced to the VGA's refresh; for
// tests, a virtual clock runs one frame period per presented frame, as native headless runs
// do, and stops at a chosen frame. A link to a moment runs the virtual clock unpaced and
// undrawn up to that moment's frame, and goes live from there.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/show_session.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "shell/demo.h"
#include "web/canvas.h"
#include "web/output_clock.h"

namespace korvai::web {

namespace {

// The show's files, as the page writes them into the module's file system.
constexpr const char* kShowDir = "/show";
// Unpaced, the page still gets a turn after this long, to paint and take events (a turn
// costs a few milliseconds of the browser's timer, so they are kept few).
constexpr double kYieldAfterMs = 100.0;
// While the tab is hidden or the show paused it waits, polling this often.
constexpr int kHiddenPollMs = 100;

EM_JS(void, ConsoleText, (const char* text, int length), {
  if (Module.korvaiConsole) Module.korvaiConsole(UTF8ToString(text, length));
});
EM_JS(void, FramePresented, (int frame), {
  if (Module.korvaiFrame) Module.korvaiFrame(frame);
});
// The live show runs in a worker, which the page tells when its tab is hidden.
EM_JS(int, PageHidden, (), { return Module.korvaiHidden ? 1 : 0; });

// Thrown from the frame hook once a test's frame is on the canvas: the run ends there.
struct StopAtFrame {};

struct ShowPage {
  pc::Machine* machine = nullptr;
  pc::Frame frame;
  int frame_number = 0;
  int stop_frame = -1;             // the virtual clock's last frame; -1 runs live
  int live_from = 0;               // live runs: the frames before this one are skipped
  std::vector<std::uint8_t> keys;  // scan codes from the page, taken at the next frame
  bool escape_held = false;        // for the rest of the run, once pressed
  bool paused = false;             // by the page (the system's media controls)
  OutputClock clock;
  double next_deadline_ms = 0.0;
  double last_yield_ms = 0.0;  // unpaced: when the page last had a turn
  host::ShowSession session;
};

ShowPage g_page;

void TakeKeys() {
  for (const std::uint8_t code : g_page.keys) g_page.machine->KeyEvent(code);
  g_page.keys.clear();
}

// Frames are paced to the VGA's refresh; a late frame does not try to catch up.
void Pace() {
  const double period_ms = 1000.0 / pc::Vga::kRefreshHz;
  g_page.next_deadline_ms += period_ms;
  const double now = emscripten_get_now();
  if (g_page.next_deadline_ms < now) g_page.next_deadline_ms = now;
  emscripten_sleep(static_cast<unsigned>(g_page.next_deadline_ms - now));
  if (PageHidden() == 0 && !g_page.paused) return;
  while (PageHidden() != 0 || g_page.paused) {
    emscripten_sleep(kHiddenPollMs);
    g_page.next_deadline_ms = emscripten_get_now();
  }
  g_page.clock.Resume();
}

void OnFrame() {
  pc::Machine& machine = *g_page.machine;
  const bool virtual_clock = g_page.stop_frame >= 0;
  if (virtual_clock ? g_page.frame_number != g_page.stop_frame
                    : g_page.frame_number < g_page.live_from) {
    // A frame nobody sees (the picture is the machine's whether drawn or not): the virtual
    // clock runs on, unpaced, giving the page a turn now and then.
    machine.Advance(host::ShowSession::kFramePeriod);
    if (emscripten_get_now() - g_page.last_yield_ms >= kYieldAfterMs) {
      emscripten_sleep(0);
      g_page.last_yield_ms = emscripten_get_now();
    }
    g_page.session.AfterFrame();
    if (++g_page.frame_number == g_page.live_from && !virtual_clock) {
      // At the linked moment: from here on the output clocks the machine and is heard.
      machine.audio.SetQueueing(true);
      g_page.clock.RestartFromNow();
      g_page.next_deadline_ms = emscripten_get_now();
    }
    return;
  }
  machine.vga.Render(g_page.frame);
  ShowOnCanvas(g_page.frame);
  FramePresented(g_page.frame_number);
  if (virtual_clock) throw StopAtFrame{};
  TakeKeys();
  g_page.clock.Pump(machine);
  Pace();
  // Without a card the song runs on the ideal clock, as korvai --sound none's does.
  g_page.session.AfterFrame();
  ++g_page.frame_number;
}

}  // namespace

}  // namespace korvai::web

using korvai::web::g_page;

// Runs the show with the card named (sb, sbpro, sb16, gus, gus-pit, none) from the files in
// /show. stop_frame >= 0 runs the virtual clock up to that frame and leaves it on the
// canvas; -1 runs live, from frame live_from on (the frames before it run unpaced on the
// virtual clock, undrawn and unheard, as a headless run reaches them). Returns the frame
// number left on the canvas, or the program's exit code as -1 - code when it ended before the
// show could start.
extern "C" EMSCRIPTEN_KEEPALIVE int web_show_run(const char* card, int stop_frame, int live_from) {
  namespace pc = korvai::pc;
  // On the virtual clock nobody listens: the sound is not kept.
  g_page.live_from = stop_frame < 0 ? std::max(live_from, 0) : 0;
  g_page.machine = &g_page.session.Boot(
      korvai::web::kShowDir, std::string(card),
      [](std::string_view text) {
        korvai::web::ConsoleText(text.data(), static_cast<int>(text.size()));
      },
      /*listened=*/stop_frame < 0 && g_page.live_from == 0);
  g_page.frame_number = 0;
  g_page.stop_frame = stop_frame;
  g_page.keys.clear();
  g_page.escape_held = false;
  g_page.paused = false;
  g_page.clock.Restart();
  g_page.next_deadline_ms = emscripten_get_now();
  g_page.last_yield_ms = g_page.next_deadline_ms;
  g_page.machine->SetFrameHook(&korvai::web::OnFrame);
  int exit_code = 0;
  try {
    korvai::shell::ProgramEntry();
  } catch (const pc::ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (const korvai::web::StopAtFrame&) {
    g_page.machine->SetFrameHook(nullptr);
    return g_page.frame_number;
  }
  g_page.machine->SetFrameHook(nullptr);
  // The last screen (the end text, or the error line) stays on the canvas.
  g_page.machine->vga.Render(g_page.frame);
  korvai::web::ShowOnCanvas(g_page.frame);
  korvai::web::FramePresented(g_page.frame_number);
  if (exit_code != 0 && g_page.frame_number == 0) return -1 - exit_code;
  return g_page.frame_number;
}

// A key from the page: a PC scan code, with bit 7 set on release; the show takes it at its
// next frame. A viewer presses Escape to leave, not to hold it: one press, however short,
// holds Escape for the rest of the run, so the show hurries to its end text as it does in a
// window.
extern "C" EMSCRIPTEN_KEEPALIVE void web_show_key(int code) {
  if (g_page.escape_held) return;
  if (code == korvai::pc::kScanEscape) g_page.escape_held = true;
  g_page.keys.push_back(static_cast<std::uint8_t>(code));
}

// Paused, the show stands still: no frame is run, the machine's clock does not move, and on
// resuming it goes on from there without making up the time paused.
extern "C" EMSCRIPTEN_KEEPALIVE void web_show_pause(int paused) {
  g_page.paused = paused != 0;
}

// How far ahead of what is heard the show's machine runs: its sound is handed to the output
// this long before it plays.
extern "C" EMSCRIPTEN_KEEPALIVE double web_show_lead_seconds() {
  return g_page.clock.LeadSeconds();
}

// The output frame the machine's present is at: a frame made now is heard when the output has
// played this far (plus its latency).
extern "C" EMSCRIPTEN_KEEPALIVE double web_show_sound_frames() {
  return g_page.clock.ProducedFrames();
}
