// Any module the player loads also plays: two seconds of its song rendered as
// korvai-play --wav renders it, on the Sound Blaster 16 and on the UltraSound, never reading
// or writing outside the machine's buffers, never hanging. The first byte picks the format:
// even is an S3M (its marker set, as the S3M fuzzer does), odd a MOD; the rest is the file.
#include <cstdint>
#include <utility>
#include <vector>

#include "host/module/module_render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool mod = (data[0] & 1) != 0;
  std::vector<std::uint8_t> file(data + 1, data + size);
  if (!mod && file.size() >= 48) {
    file[44] = 'S';
    file[45] = 'C';
    file[46] = 'R';
    file[47] = 'M';
  }
  korvai::host::PlayRequest request;
  request.module = korvai::host::ModuleFromBytes(mod ? "song.mod" : "song.s3m", std::move(file));
  request.max_seconds = 2.0;
  request.quiet = true;
  for (const char* sound : {"sb16", "gus"}) {
    request.sound = sound;
    korvai::host::RenderWav(request, "/dev/null");
  }
  return 0;
}
