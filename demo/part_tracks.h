// The tracks each part reads, for the development build's track editor, which highlights the
// columns of the part on screen. Kept by hand beside the scenes that read them: the dispatcher
// reads `part` in every part; part one its camera (demo/track_camera.cpp), its overlay
// (`vignetting`), and the tracks its background pass (backgroundfx.fx) and part_1.fx name;
// the end screen the tracks of backgroundfx.fx's seed, feedback and composite passes; the end
// still those of its endStill pass.
#pragma once

#include "sync/device.h"

#include <cstdint>
#include <initializer_list>

namespace part_tracks {

constexpr uint32_t mask(std::initializer_list<SyncTrack> tracks) {
    uint32_t bits = 0;
    for (SyncTrack track : tracks)
        bits |= 1u << trackIndex(track);
    return bits;
}

inline constexpr uint32_t kByPart[] = {
    mask({SyncTrack::Part}),
    mask({SyncTrack::Part, SyncTrack::CameraMode, SyncTrack::Camera1, SyncTrack::Camera2, SyncTrack::Camera3,
          SyncTrack::Fov, SyncTrack::Twirl, SyncTrack::Flash, SyncTrack::OffsetX, SyncTrack::OffsetY,
          SyncTrack::Scale, SyncTrack::Focus, SyncTrack::FallOff, SyncTrack::FarClip, SyncTrack::Eksponent,
          SyncTrack::StencilId, SyncTrack::StencilZ, SyncTrack::Vignetting}),
    mask({SyncTrack::Part, SyncTrack::Twirl, SyncTrack::Flash, SyncTrack::CharScale, SyncTrack::CharY,
          SyncTrack::CharX, SyncTrack::CharSpesial, SyncTrack::Pressure}),
    mask({SyncTrack::Part, SyncTrack::Flash, SyncTrack::Pressure}),
};

}  // namespace part_tracks

// Whether the part (the `part` track's value truncated) reads the track at index `track`. A
// part the demo does not have reads only `part`, which picks what it shows instead.
constexpr bool partReadsTrack(int part, int track) {
    if (track < 0 || track >= kSyncTrackCount)
        return false;
    if (part < 0 || part >= int(std::size(part_tracks::kByPart)))
        return track == trackIndex(SyncTrack::Part);
    return (part_tracks::kByPart[part] >> track & 1u) != 0;
}
