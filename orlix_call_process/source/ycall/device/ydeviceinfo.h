// The process-wide device inventory: the engine's microphones, speakers and cameras, and the
// device-list record the chat client and the windows see, with its chosen default of each kind.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora_call {

class YDeviceInfo : public YDeviceListSource {
 public:
  using AudioList = std::vector<rora::AudioDevicePtr>;
  using VideoList = std::vector<rora::VideoDevicePtr>;

  struct Options {
    // The meeting form: a missing record is created empty whenever one is needed (rebuild,
    // choices, JSON), and the lists are rebuilt from the engine's lists even before a rescan.
    bool createMissingRecord = false;
    // Log lines go to the framed console log instead of the call log file.
    bool consoleLog = false;
  };

  YDeviceInfo() = default;
  explicit YDeviceInfo(Options options) : options_(options) {}
  YDeviceInfo(const YDeviceInfo&) = delete;
  YDeviceInfo& operator=(const YDeviceInfo&) = delete;

  // The first record given is kept (a copy of it) for the life of the inventory; later ones are
  // ignored. True once a record is kept.
  bool setDeviceList(const std::shared_ptr<YCallDevice>& list);
  // The same, answering whether a record had been kept before (then nothing changes).
  bool initDeviceRecord(const std::shared_ptr<YCallDevice>& list);
  // Chooses the defaults again from the kept record's own defaults and rebuilds its lists; true
  // when a device of every kind was chosen.
  bool updateDeviceSetting();
  // The same from the defaults of `list`, whose automatic flags are taken over first.
  bool updateDeviceSettingNewSetting(const std::shared_ptr<YCallDevice>& list);
  // Rebuilds the lists and hands out a copy of the record (null before one is kept); readers on
  // other threads never see a list being rebuilt.
  std::shared_ptr<YCallDevice> getDeviceList();
  // Applies `change` to the kept record under the lock (levels, volumes, device-state flags);
  // false without a record. `change` answers whether it changed something.
  bool changeDeviceList(const std::function<bool(YCallDevice&)>& change);
  // The microphone and speaker volumes the windows chose; false without a record.
  bool setVolumes(int microphone, int speaker);
  Json::Value& toJsonLocked(Json::Value& value) override;

  bool hasMicrophone();
  bool hasSpeaker();
  bool hasCamera();

  // The engine device that matches the chosen default (a default is chosen first when there is
  // none); null without a record or a match.
  rora::AudioDevicePtr currentMicrophone();
  rora::AudioDevicePtr currentSpeaker();
  rora::VideoDevicePtr currentCamera();

  void rebuildAudInputList();
  void rebuildAudOutputList();
  void rebuildVidList();

  void setDefaultAudInput(const rora::AudioDevicePtr& device);
  void setDefaultAudOutput(const rora::AudioDevicePtr& device);
  void setDefaultVidDevice(const rora::VideoDevicePtr& device);

  // The engine's lists, replaced whole after a rescan.
  void setAudioDevices(AudioList microphones, AudioList speakers);
  void setVideoDevices(VideoList cameras);
  // Read by tests: the engine's lists as kept.
  AudioList microphones();
  AudioList speakers();
  VideoList cameras();

 private:
  enum class AudioKind { kInput, kOutput };

  bool updateLocked(const char* name, const std::shared_ptr<YAudioDevice>& mic,
                    const std::shared_ptr<YAudioDevice>& speaker, const std::shared_ptr<YVideoDevice>& camera);
  YCallDevice& recordLocked();  // installs an empty record when none is kept

  const AudioList& audioList(AudioKind kind) const { return kind == AudioKind::kInput ? microphones_ : speakers_; }
  std::shared_ptr<YAudioDevice>& audioDefault(AudioKind kind);
  YAudioDeviceList& audioOthers(AudioKind kind);
  rora::AudioDevicePtr currentAudio(AudioKind kind);

  void updateSettingAudio(AudioKind kind, const std::shared_ptr<YAudioDevice>& entry);
  bool choiceAudioDevc(AudioKind kind, const std::shared_ptr<YAudioDevice>& entry);
  bool checkExistAudioDevc(AudioKind kind, const YAudioDevice& entry) const;
  bool changeAudioDevc(AudioKind kind, int id, const std::string& name, const std::string& guid);
  bool autoChoiceAudioDevc(AudioKind kind);
  void rebuildAudioLocked(AudioKind kind);

  void updateSettingVid(const std::shared_ptr<YVideoDevice>& entry);
  bool choiceVidDevc(const std::shared_ptr<YVideoDevice>& entry);
  bool checkExistVidDevc(const YVideoDevice& entry) const;
  bool changeVidDevc(const std::string& id, const std::string& name);
  bool autoChoiceVidDevc();
  void rebuildVidLocked();

  // Rebuild of the record's lists and the automatic choices for defaults gone; nothing without a
  // record. Under the lock.
  void _refreshSettingLists();
  // The meeting process's rebuild: holds an empty record first when none is held. Under the lock.
  void _syncDeviceRecord();
  // The rebuild of this process's kind (the meeting's with createMissingRecord).
  void rebuildRecordLocked() { options_.createMissingRecord ? _syncDeviceRecord() : _refreshSettingLists(); }
  void printDeviceListsLocked() const;

  AudioList microphones_;
  AudioList speakers_;
  VideoList cameras_;
  std::shared_ptr<YCallDevice> deviceList_;
  bool listTaken_ = false;
  // A kind's record list and default are rebuilt only once the engine has listed that kind, so
  // the chat client's choices survive until the first rescan.
  bool audioListed_ = false;
  bool videoListed_ = false;
  const Options options_{};
  std::mutex mutex_;
};

}  // namespace rora_call
