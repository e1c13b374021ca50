/*
 * Runs the whole program. ProgramEntry readies the player unit. InitDemo builds the tables,
 * allocates three cleared buffers, loads the module and the first picture, and draws the title
 * box. Then the music starts, the seven scenes run in a fixed order, and EndDemo tears everything
 * down and prints the credits. The scenes share the three buffers and the SceneStep that InitDemo
 * prepares, and the title glow scene reads the box's 255 cells in ScreenBuffer1 as its mask.
 */
#include "shell/demo.h"

#include "pc/dos.h"
#include "player/output/control.h"
#include "player/song/module.h"
#include "player/storage/xms_store.h"
#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "shell/lettering.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::shell {

namespace {

using pc::dos::ConsoleWriteLine;

// Every buffer starts zeroed, so a scene's first frame reads no leftover memory.
void AllocateBuffer(pc::FarPtr& buffer) {
  buffer = pc::dos::GetMem(kBufferBytes);
  ClearBuffer(buffer);
}

void ReleaseBuffer(pc::FarPtr& buffer) {
  pc::dos::FreeMem(buffer, kBufferBytes);
  // The pointer is emptied along with the memory it named.
  buffer = {};
}

}  // namespace

void DrawTitleBox() {
  // The three lines overlap by two rows; drawing only sets pixels, so they add up.
  DrawTallText(4, 30, "\xDA\xC4\xC4\xC4\xC4\xC4\xBF");
  DrawTallText(4, 60, "\xB3 kVx \xB3");
  DrawTallText(4, 80, "\xC0\xC4\xC4\xC4\xC4\xC4\xD9");
}

void InitDemo() {
  ConsoleWriteLine();
  ConsoleWriteLine();
  ConsoleWriteLine("----------- kVx produktio, mene pois kun viel\x84 ehdit.");
  ConsoleWriteLine();
  ConsoleWriteLine("- ODOTA! sill\x84 me laskettelemme papereilla ...");

  BuildTables();
  AllocateBuffer(Shell.ScreenBuffer1);
  AllocateBuffer(Shell.ScreenBuffer2);
  AllocateBuffer(Shell.ScreenBuffer3);

  player::InitSoundDevice(player::DetectSoundDevice(0));
  player::InstallPlayer();
  player::XmsStoreInit();  // the shell goes on whatever it reports
  player::LoadModule("korvai.s3m");
  if (player::PlayerError != 0) {
    ConsoleWriteLine();
    ConsoleWriteLine();
    ConsoleWriteLine("- DOVOZI 0.96 ERROR: cannot load KORVAI.S3M ...");
    // A failed load ends the program here with code 1, before the font or picture is touched.
    pc::dos::Halt(1);
  }

  // The font pointer and the tables from BuildTables must both be in place before DrawTitleBox,
  // which walks the font and places rows through RowStart320.
  FetchRomFont();
  DrawTitleBox();
  LoadPicture("korvai.000", Shell.ScreenBuffer3);
  SetPlanarMode();
  scenes::SceneStep = 0;
}

void EndDemo() {
  SetTextMode();
  ReleaseBuffer(Shell.ScreenBuffer1);
  ReleaseBuffer(Shell.ScreenBuffer2);
  ReleaseBuffer(Shell.ScreenBuffer3);
  // Playback stops before the module it plays is freed.
  player::StopMusic();
  player::FreeModule();
  player::XmsStoreDone();
  player::ShutdownPlayer();
  ConsoleWriteLine("korvai - beer is a superiour choice of underground i's.");
  ConsoleWriteLine();
  ConsoleWriteLine("credits: code/musik/gfx .... pelkas");
  ConsoleWriteLine("         addit.code ........ nuvo");
  ConsoleWriteLine("         qev player ........ rodi / u-kot");
}

void ProgramEntry() {
  player::InitPlayerUnit();
  InitDemo();
  player::StartMusic();
  scenes::TitleGlowScene();
  scenes::MottoWarpScene();
  scenes::TwistScene();
  scenes::GreetingsScene();
  scenes::SmearScene();
  scenes::PictureWobbleScene();
  scenes::PlasmaScene();
  EndDemo();
  pc::dos::Halt(0);
}

}  // namespace korvai::shell
