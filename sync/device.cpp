// The file-backed sync device and the process-wide track tables.
#include "sync/device.h"

#include <iterator>
#include <new>
#include <string_view>
#include <utility>

float SyncValues[kSyncTrackCount] = {};
float SyncRow = 0.0f;
sync::Track* SyncTracks[kSyncTrackCount] = {};

namespace {

// Each enumerator of SyncTrack with the name it stands for.
constexpr std::pair<SyncTrack, std::string_view> kTrackEnumNames[] = {
    {SyncTrack::Part, "part"},           {SyncTrack::CameraMode, "camera_mode"},
    {SyncTrack::Camera1, "camera_1"},    {SyncTrack::Camera2, "camera_2"},
    {SyncTrack::Camera3, "camera_3"},    {SyncTrack::Fov, "fov"},
    {SyncTrack::Twirl, "twirl"},         {SyncTrack::Flash, "flash"},
    {SyncTrack::OffsetX, "offset_x"},    {SyncTrack::OffsetY, "offset_y"},
    {SyncTrack::Scale, "scale"},         {SyncTrack::Focus, "focus"},
    {SyncTrack::FallOff, "FallOff"},     {SyncTrack::FarClip, "FarClip"},
    {SyncTrack::Eksponent, "Eksponent"}, {SyncTrack::CharScale, "char_scale"},
    {SyncTrack::CharY, "char_y"},        {SyncTrack::CharX, "char_x"},
    {SyncTrack::CharSpesial, "char_spesial"}, {SyncTrack::StencilId, "stencil_id"},
    {SyncTrack::StencilZ, "stencil_z"},  {SyncTrack::Pressure, "pressure"},
    {SyncTrack::Vignetting, "vignetting"},
};

// Every enumerator names the table entry at its own index, and every entry has one.
constexpr bool enumMatchesTable() {
    if (std::size(kTrackEnumNames) != static_cast<size_t>(kSyncTrackCount))
        return false;
    for (size_t i = 0; i < std::size(kTrackEnumNames); ++i)
        if (trackIndex(kTrackEnumNames[i].first) != static_cast<int>(i) || kTrackNames[i] != kTrackEnumNames[i].second)
            return false;
    return true;
}
static_assert(enumMatchesTable(), "SyncTrack and kTrackNames disagree");

}  // namespace

void bindSyncTracks(sync::Device& device) {
    for (int i = 0; i < kSyncTrackCount; ++i)
        SyncTracks[i] = device.getTrack(std::string(kTrackNames[i]));
}

void evaluateSyncTracks(float row) {
    // All values come from the same row.
    for (int j = 0; j < kSyncTrackCount; ++j)
        SyncValues[j] = SyncTracks[j]->getValue(row);
    SyncRow = row;
}

PlayerDevice::PlayerDevice(const std::string& basePath, sync::Timer* timer)
    : sync::Device(basePath), timer(timer) {}

PlayerDevice::~PlayerDevice() {
    // Tracks go in creation order, before the list itself.
    for (std::unique_ptr<sync::Track>& track : tracks)
        track.reset();
}

sync::Track* PlayerDevice::getTrack(const std::string& name) {
    for (const std::unique_ptr<sync::Track>& track : tracks)
        if (track && track->name == name)
            return track.get();
    sync::Track* track = tracks.emplace_back(std::make_unique<sync::Track>(name)).get();
    // A file that cannot be opened leaves the track empty: its value is 0 everywhere.
    sync::loadTrack(*track, basePath + "_" + name + ".track");
    return track;
}

bool PlayerDevice::update(float) {
    return true;
}

std::unique_ptr<sync::Device> createSyncDevice(const std::string& basePath, sync::Timer* timer) {
    return std::unique_ptr<sync::Device>(new (std::nothrow) PlayerDevice(basePath, timer));
}
