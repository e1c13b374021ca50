/*
 * Holds the global song model, channel, voice and playback records.
 */
#include "player/song/song.h"

namespace korvai::player {

SongModel Song;
std::array<ChannelState, kMaxChannels> Channels{};
std::array<VoiceState, kMaxChannels> Voices{};
PlaybackState Playback;

}  // namespace korvai::player
