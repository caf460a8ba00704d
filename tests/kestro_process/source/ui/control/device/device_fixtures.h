// Device records and a recorder of device reports for the device widget tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {

// Two cameras, three microphones and two speakers; the first of each chosen.
inline std::shared_ptr<YCallDevice> makeDevices() {
  // Builds new objects at every call, so a test may change its record, or compare it with a second
  // one, without touching another.
  auto d = std::make_shared<YCallDevice>();
  d->otherCameras = {std::make_shared<YVideoDevice>("cam0", "Front camera"),
                     std::make_shared<YVideoDevice>("cam1", "USB camera")};
  // The chosen device is a separate object with the same id as the listed one. Code that looks for
  // the choice in the list therefore has to compare ids or guids, as comparing pointers would find
  // nothing.
  d->defaultCamera = std::make_shared<YVideoDevice>("cam0", "Front camera");
  d->otherMics = {std::make_shared<YAudioDevice>(0, "Built-in mic", "{mic-0}"),
                  std::make_shared<YAudioDevice>(1, "Headset mic", "{mic-1}"),
                  std::make_shared<YAudioDevice>(2, "USB mic", "{mic-2}")};
  d->defaultMic = std::make_shared<YAudioDevice>(0, "Built-in mic", "{mic-0}");
  d->otherSpeakers = {std::make_shared<YAudioDevice>(0, "Speakers", "{spk-0}"),
                      std::make_shared<YAudioDevice>(1, "Headphones", "{spk-1}")};
  d->defaultSpeaker = std::make_shared<YAudioDevice>(0, "Speakers", "{spk-0}");
  d->autoAudioInput = false;
  d->autoAudioOutput = false;
  d->speakerVolume = 120;
  return d;
}

// Every OnUiUpdateDevice with what the record held at that moment.
class DeviceReports : public testing_support::KestroUiEventsStub {
 public:
  // Holds copies of the values and not the record, because the record is shared and goes on
  // changing after the report.
  struct Report {
    int kind;
    std::string camera, mic, speaker;
    bool autoIn, autoOut;
    int volume;
  };
  // In the tests a device choice arrives as kind 0 and a volume change as kind 1. A missing device
  // is stored as an empty string.
  void OnUiUpdateDevice(std::shared_ptr<YCallDevice> d, int kind) override {
    reports.push_back({kind, d->defaultCamera ? d->defaultCamera->id : "", d->defaultMic ? d->defaultMic->guid : "",
                       d->defaultSpeaker ? d->defaultSpeaker->guid : "", d->autoAudioInput, d->autoAudioOutput,
                       d->speakerVolume});
  }
  std::vector<int> kinds() const {
    std::vector<int> out;
    for (const auto& r : reports) out.push_back(r.kind);
    return out;
  }
  std::vector<Report> reports;
};

}  // namespace kestro_native
