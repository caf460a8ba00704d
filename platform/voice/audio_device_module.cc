/*
 * Runs audio devices in 10 ms blocks and provides a simulated device fed from WAV files or
 * callbacks. CreateAudioDeviceModule pairs a Module with a back-end; the module then needs Init,
 * InitPlayout or InitRecording, and Start in that order. Each running direction has its own thread
 * that moves blocks between the back-end and the registered AudioTransport, unless manual pacing
 * leaves that to pump(). The file back-end holds almost no state itself: its devices, formats,
 * sources and stalls come from the one FileAudioEnvironment of the process, so a change there
 * reaches modules already running.
 */
#include "platform/voice/audio_device_module.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <set>
#include <thread>

#include <pthread.h>

#include "platform/rtc/platform_thread.h"
#include "platform/rtc/time_utils.h"
#include "platform/voice/audio_device_backend.h"
#include "platform/voice/wav_file.h"

namespace webrtc {

// ---------------------------------------------------------------- file environment

struct FileAudioEnvironment::State {
  // Guards the fields not marked with another lock. No method holds two of the three locks at
  // once, so there is no locking order to keep; preserve that when adding methods.
  mutable std::mutex lock;
  // The microphone's source and the speaker's file each under a lock of its own: a speaker write
  // that waits for the disk never holds up the microphone.
  mutable std::mutex input_lock, output_lock;
  std::vector<FileAudioDevice> record, playout;
  std::string record_default, playout_default;
  Generator generator;  // input_lock
  Sink sink;            // output_lock
  std::unique_ptr<WavReader> reader;  // input_lock
  std::unique_ptr<WavWriter> writer;  // output_lock
  int record_rate = 48000, playout_rate = 48000;
  size_t record_channels = 1, playout_channels = 2;
  bool manual = false;
  bool playout_stalled = false, record_stalled = false;
  int playout_starts = 0;
  int playout_start_ms = 0, record_start_ms = 0;
  // Not owned: a module enters in its constructor and leaves in its destructor.
  std::set<Module*> modules;
  std::set<std::string> broken;
  std::vector<int16_t> wav_buffer;
  int64_t input_start_us = -1;   // input_lock
  int64_t output_start_us = -1;  // output_lock
};

FileAudioEnvironment& FileAudioEnvironment::instance() {
  // Never deleted, so threads still running while the process exits can go on using it.
  static FileAudioEnvironment* env = new FileAudioEnvironment();
  return *env;
}

FileAudioEnvironment::FileAudioEnvironment() : state_(new State()) { reset(); }

// Restores the default devices, formats and pacing and drops the source and sink. Attached modules
// stay attached, and the three locks are taken one after another, so a running module may see a
// mix of old and new settings for a moment.
void FileAudioEnvironment::reset() {
  {
    std::lock_guard<std::mutex> in(state_->input_lock);
    state_->generator = nullptr;
    state_->reader.reset();
  }
  {
    std::lock_guard<std::mutex> out(state_->output_lock);
    state_->sink = nullptr;
    state_->writer.reset();
  }
  std::lock_guard<std::mutex> l(state_->lock);
  state_->record = {{"File microphone", "file-mic-0"}};
  state_->playout = {{"File speaker", "file-spk-0"}};
  state_->record_default = "file-mic-0";
  state_->playout_default = "file-spk-0";
  state_->record_rate = state_->playout_rate = 48000;
  state_->record_channels = 1;
  state_->playout_channels = 2;
  state_->manual = false;
  state_->playout_stalled = state_->record_stalled = false;
  state_->playout_starts = 0;
  state_->playout_start_ms = state_->record_start_ms = 0;
  state_->broken.clear();
}

// Replaces the whole set; an empty list repairs all devices. The file back-end refuses to open a
// guid found here, which lets a caller exercise the failure path of initStream.
void FileAudioEnvironment::setBrokenDevices(const std::vector<std::string>& guids) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->broken = std::set<std::string>(guids.begin(), guids.end());
}
bool FileAudioEnvironment::isBroken(const std::string& guid) const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->broken.count(guid) > 0;
}

void FileAudioEnvironment::setRecordDevices(const std::vector<FileAudioDevice>& d, const std::string& def) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->record = d;
  state_->record_default = def;
}
void FileAudioEnvironment::setPlayoutDevices(const std::vector<FileAudioDevice>& d, const std::string& def) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->playout = d;
  state_->playout_default = def;
}
std::vector<FileAudioDevice> FileAudioEnvironment::recordDevices() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->record;
}
std::vector<FileAudioDevice> FileAudioEnvironment::playoutDevices() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->playout;
}
std::string FileAudioEnvironment::defaultRecordGuid() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->record_default;
}
std::string FileAudioEnvironment::defaultPlayoutGuid() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->playout_default;
}

bool FileAudioEnvironment::setInputWav(const std::string& path) {
  // Opened before the lock is taken: a failure leaves the current source in place, and the
  // microphone does not wait for the file to open.
  auto r = std::make_unique<WavReader>();
  if (!r->Open(path)) return false;
  std::lock_guard<std::mutex> l(state_->input_lock);
  state_->reader = std::move(r);
  // Reader and generator replace each other, as writer and sink do, so the last setter called
  // decides.
  state_->generator = nullptr;
  // Marks the start as unknown; produce() stamps it with the first block it takes from the file.
  state_->input_start_us = -1;
  return true;
}
void FileAudioEnvironment::setGenerator(Generator g) {
  std::lock_guard<std::mutex> l(state_->input_lock);
  state_->generator = std::move(g);
  state_->reader.reset();
}
bool FileAudioEnvironment::setOutputWav(const std::string& path) {
  int rate;
  size_t ch;
  // The file is created in the playout format of this moment, and consume() writes samples without
  // converting them. A change of format therefore has to come before this call.
  playoutFormat(rate, ch);
  auto w = std::make_unique<WavWriter>();
  if (!w->Open(path, rate, ch)) return false;
  std::lock_guard<std::mutex> l(state_->output_lock);
  state_->writer = std::move(w);
  state_->sink = nullptr;
  state_->output_start_us = -1;
  return true;
}
void FileAudioEnvironment::setSink(Sink s) {
  std::lock_guard<std::mutex> l(state_->output_lock);
  state_->sink = std::move(s);
  state_->writer.reset();
}
bool FileAudioEnvironment::hasWavFiles() const {
  bool input = false;
  {
    // The two locks are taken in turn, not together, so the answer joins two separate moments.
    std::lock_guard<std::mutex> l(state_->input_lock);
    input = state_->reader != nullptr;
  }
  std::lock_guard<std::mutex> l(state_->output_lock);
  return input && state_->writer != nullptr;
}
void FileAudioEnvironment::setFormat(int rr, size_t rc, int pr, size_t pc) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->record_rate = rr;
  state_->record_channels = rc;
  state_->playout_rate = pr;
  state_->playout_channels = pc;
}
void FileAudioEnvironment::recordFormat(int& rate, size_t& ch) const {
  std::lock_guard<std::mutex> l(state_->lock);
  rate = state_->record_rate;
  ch = state_->record_channels;
}
void FileAudioEnvironment::playoutFormat(int& rate, size_t& ch) const {
  std::lock_guard<std::mutex> l(state_->lock);
  rate = state_->playout_rate;
  ch = state_->playout_channels;
}
void FileAudioEnvironment::setManualPacing(bool m) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->manual = m;
}
bool FileAudioEnvironment::manualPacing() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->manual;
}
void FileAudioEnvironment::setPlayoutStalled(bool s) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->playout_stalled = s;
}
void FileAudioEnvironment::setRecordStalled(bool s) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->record_stalled = s;
}
bool FileAudioEnvironment::playoutStalled() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->playout_stalled;
}
bool FileAudioEnvironment::recordStalled() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->record_stalled;
}
int FileAudioEnvironment::playoutStarts() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->playout_starts;
}
// Only playout starts are counted, but both directions can be delayed.
void FileAudioEnvironment::countStart(bool playout) {
  int ms;
  {
    std::lock_guard<std::mutex> l(state_->lock);
    if (playout) state_->playout_starts++;
    ms = playout ? state_->playout_start_ms : state_->record_start_ms;
  }
  // Sleeps after the lock is released, so a slow start does not block the rest of the environment.
  // The thread that called StartPlayout or StartRecording is the one that waits.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
void FileAudioEnvironment::setStartDelays(int record_ms, int playout_ms) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->record_start_ms = record_ms;
  state_->playout_start_ms = playout_ms;
}

// Fills one microphone block from the WAV file, the generator or silence, in that order of
// preference.
void FileAudioEnvironment::produce(int source, int16_t* s, size_t spc, int rate, size_t ch) {
  Generator g;
  {
    std::lock_guard<std::mutex> l(state_->input_lock);
    // The file stands for the microphone only, source 0. A request for another source goes to the
    // generator even while a file is set.
    if (state_->reader && source == 0) {
      if (state_->input_start_us < 0) state_->input_start_us = rtc::TimeMicros();
      // The file's own format is taken as is when it matches; other formats are not mixed in
      // here (the file device is configured to the file's format by the tests).
      size_t want = spc * ch;
      size_t n = state_->reader->ReadSamples(want, s);
      // At the end of the file the block continues from its beginning. With 480 samples wanted and
      // 100 left, 100 are read, the file is rewound and 380 more follow.
      if (n < want) {
        state_->reader->Rewind();
        n += state_->reader->ReadSamples(want - n, s + n);
      }
      // Reached with a gap only when the whole file is shorter than the missing part; the rest of
      // the block is silent.
      if (n < want) std::memset(s + n, 0, (want - n) * sizeof(int16_t));
      return;
    }
    // Copied under the lock but called after it is released, so a generator may itself call
    // setGenerator or setInputWav without deadlock.
    g = state_->generator;
  }
  if (g)
    g(source, s, spc, rate, ch);
  else
    std::memset(s, 0, spc * ch * sizeof(int16_t));
}

int64_t FileAudioEnvironment::inputWavStartUs() const {
  std::lock_guard<std::mutex> l(state_->input_lock);
  return state_->input_start_us;
}
int64_t FileAudioEnvironment::outputWavStartUs() const {
  std::lock_guard<std::mutex> l(state_->output_lock);
  return state_->output_start_us;
}

// Counterpart of produce() for the speaker: the writer comes first, then the sink, otherwise the
// block is dropped.
void FileAudioEnvironment::consume(const int16_t* s, size_t spc, int rate, size_t ch) {
  Sink sink;
  {
    std::lock_guard<std::mutex> l(state_->output_lock);
    if (state_->writer) {
      if (state_->output_start_us < 0) state_->output_start_us = rtc::TimeMicros();
      // Written under output_lock, so flushOutput or a change of writer cannot cut into a block.
      state_->writer->WriteSamples(s, spc * ch);
      return;
    }
    // As with the generator, the copy lets the sink run without the lock and replace itself.
    sink = state_->sink;
  }
  if (sink) sink(s, spc, rate, ch);
}

void FileAudioEnvironment::flushOutput() {
  std::lock_guard<std::mutex> l(state_->output_lock);
  if (state_->writer) state_->writer->Flush();
}

// ---------------------------------------------------------------- the module

class FileAudioEnvironment::Module : public AudioDeviceModule {
 public:
  // Only a manually paced module registers with the environment, because pump() drives just those;
  // the others have threads of their own.
  Module(int32_t id, std::unique_ptr<AudioBackend> backend) : id_(id), backend_(std::move(backend)) {
    if (backend_ && backend_->manual()) FileAudioEnvironment::instance().attach(this);
  }
  ~Module() override {
    // Comes first, so that the threads have ended before the back-end and the buffers they use are
    // destroyed.
    Terminate();
    if (backend_ && backend_->manual()) FileAudioEnvironment::instance().detach(this);
  }

  int AddRef() const override { return ref_.fetch_add(1) + 1; }
  int Release() const override {
    // fetch_sub answers the old value, hence the -1. The result sits in a local because the object
    // may be gone by the time it is returned.
    int c = ref_.fetch_sub(1) - 1;
    if (c == 0) delete this;
    return c;
  }

  const char* BackendName() const override { return backend_ ? backend_->name() : "none"; }
  int32_t LastError() const override { return last_error_; }
  int32_t RegisterAudioCallback(AudioTransport* t) override {
    // Both locks: once this returns, neither direction still calls the old transport.
    std::lock_guard<std::mutex> r(record_lock_);
    // The only place that takes both locks. A transport must not call this from inside its own
    // callback: that callback runs under one of them, and std::mutex cannot be locked twice by one
    // thread.
    std::lock_guard<std::mutex> p(playout_lock_);
    transport_ = t;
    return 0;
  }

  // Only opens the gate for initStream, which fails with kAdmErrNotInitialized before it. No
  // device is touched here.
  int32_t Init() override {
    initialized_ = true;
    return 0;
  }
  int32_t Terminate() override {
    StopPlayout();
    StopRecording();
    initialized_ = false;
    return 0;
  }

  // Counting also stores the list that later name reads and device choices by index refer to, so
  // call it again to see devices that came or went.
  int16_t PlayoutDevices() override { return takeList(true); }
  int16_t RecordingDevices() override { return takeList(false); }
  int32_t PlayoutDeviceName(uint16_t i, char n[kAdmMaxDeviceNameSize], char g[kAdmMaxGuidSize]) override {
    return deviceName(true, i, n, g);
  }
  int32_t RecordingDeviceName(uint16_t i, char n[kAdmMaxDeviceNameSize], char g[kAdmMaxGuidSize]) override {
    return deviceName(false, i, n, g);
  }
  int32_t SetPlayoutDevice(uint16_t i) override { return setDevice(true, i); }
  int32_t SetRecordingDevice(uint16_t i) override { return setDevice(false, i); }

  // Slot 0 of dirs_ is recording and slot 1 playout, throughout the class.
  int32_t InitPlayout() override { return initStream(dirs_[1], true, 0); }
  int32_t InitRecording() override { return initStream(dirs_[0], false, 0); }
  int32_t InitRecordingSource(int source) override { return initStream(dirs_[0], false, source); }
  int32_t StartPlayout() override { return startStream(dirs_[1], true); }
  int32_t StartRecording() override { return startStream(dirs_[0], false); }
  int32_t StopPlayout() override { return stopStream(dirs_[1], true); }
  int32_t StopRecording() override { return stopStream(dirs_[0], false); }
  bool Playing() const override { return dirs_[1].running; }
  bool Recording() const override { return dirs_[0].running; }

  // A chosen playout device is enough even when the list is empty now. A zero passed to fail()
  // means success.
  int32_t InitSpeaker() override { return fail(count(true) > 0 || dirs_[1].source_guid.size() ? 0 : kAdmErrNoDevice); }
  int32_t InitMicrophone() override { return fail(count(false) > 0 ? 0 : kAdmErrNoDevice); }
  int32_t SetRecordingChannel(ChannelType) override { return 0; }
  int32_t StereoRecordingIsAvailable(bool& a) override {
    a = true;
    return 0;
  }
  int32_t SetStereoRecording(bool e) override {
    // Read by initStream only, so a stream already open keeps its channel count until it is
    // initialised again.
    dirs_[0].stereo = e;
    return 0;
  }
  int32_t StereoPlayoutIsAvailable(bool& a) override {
    a = true;
    return 0;
  }
  int32_t SetStereoPlayout(bool e) override {
    dirs_[1].stereo = e;
    return 0;
  }

  int32_t MaxMicrophoneVolume(uint32_t& m) const override {
    m = 255;
    return 0;
  }
  int32_t MicrophoneVolume(uint32_t& v) const override {
    // May differ from the last value set, since recordBlock takes over a level asked for by the
    // transport.
    v = mic_volume_;
    return 0;
  }
  int32_t SetMicrophoneVolume(uint32_t v) override {
    if (v > 255) return fail(kAdmErrBadIndex);
    mic_volume_ = v;
    return 0;
  }
  int32_t SetMicrophoneMute(bool m) override {
    mic_muted_ = m;
    return 0;
  }
  int32_t SpeakerVolume(uint32_t& v) const override {
    v = speaker_volume_;
    return 0;
  }
  int32_t SetSpeakerVolume(uint32_t v) override {
    if (v > 255) return fail(kAdmErrBadIndex);
    speaker_volume_ = v;
    return 0;
  }
  int32_t SpeakerMute(bool& m) const override {
    m = speaker_muted_;
    return 0;
  }
  int32_t SetSpeakerMute(bool m) override {
    speaker_muted_ = m;
    return 0;
  }
  int32_t SetAGC(bool e) override {
    agc_ = e;
    return 0;
  }

  // Manual pacing: one block per direction that is running.
  void pumpOnce() {
    // Runs on the thread that called pump(), so the transport's callbacks do too.
    if (dirs_[0].running) recordBlock();
    if (dirs_[1].running) playBlock();
  }

 private:
  // State of one direction. The stream fields rate and channels are written by initStream, which
  // returns early while running is set, so the block thread reads them without a lock. Only
  // running is shared while the thread works, hence the atomic.
  struct Direction {
    uint16_t index = 0;
    std::string source_guid;
    bool stereo = true;
    bool initialized = false;
    std::atomic<bool> running{false};
    int source = 0;
    int rate = 48000;
    size_t channels = 1;
    std::unique_ptr<rtc::PlatformThread> thread;
    int64_t next_ms = 0;  // when the thread's next block is due
  };

  // Turns an error code into the interface's -1 and remembers it. A zero leaves last_error_ alone,
  // so LastError still tells the last failure after later successes.
  int32_t fail(int code) {
    if (code) last_error_ = code;
    return code ? -1 : 0;
  }

  int16_t count(bool playout) {
    if (!backend_) return 0;
    // Capped because the interface answers 16 bits; a larger size would turn negative.
    return static_cast<int16_t>(std::min<size_t>(backend_->devices(playout).size(), 0x7FFF));
  }

  // A caller counts the devices, then reads them and opens one by index: those reads take the list of the
  // count, so that they see one list while the server changes it in between (one list read afresh per name
  // would name the wrong device, or miss one, at an index that moved meanwhile).
  int16_t takeList(bool playout) {
    if (!backend_) return 0;
    // Asked before list_lock_ is taken, so a slow sound server does not hold up a reader of the
    // old list.
    std::vector<FileAudioDevice> list = backend_->devices(playout);
    std::lock_guard<std::mutex> l(list_lock_);
    listed_[playout ? 1 : 0] = std::move(list);
    // A flag of its own, because an empty list is a valid result and must not cause a fresh read
    // on each access.
    listed_taken_[playout ? 1 : 0] = true;
    return static_cast<int16_t>(std::min<size_t>(listed_[playout ? 1 : 0].size(), 0x7FFF));
  }
  // Answers a copy, so the caller can walk it while another thread counts again. Without an
  // earlier count it takes one first, outside the lock, as takeList locks the same mutex.
  std::vector<FileAudioDevice> takenList(bool playout) {
    {
      std::lock_guard<std::mutex> l(list_lock_);
      if (listed_taken_[playout ? 1 : 0]) return listed_[playout ? 1 : 0];
    }
    takeList(playout);
    std::lock_guard<std::mutex> l(list_lock_);
    return listed_[playout ? 1 : 0];
  }

  // Fills both buffers for an index, or for one of the two special default indexes. The name
  // buffer is required, the guid buffer may be null.
  int32_t deviceName(bool playout, uint16_t index, char* name, char* guid) {
    if (!backend_) return fail(kAdmErrNoDevice);
    const bool byDefault = index == kDefaultDevice || index == kDefaultCommunicationDevice;
    // The default is looked up in the server's list of now.
    auto list = byDefault ? backend_->devices(playout) : takenList(playout);
    const FileAudioDevice* d = nullptr;
    if (byDefault) {
      std::string def = backend_->defaultGuid(playout);
      for (const auto& e : list)
        if (e.guid == def) d = &e;
    } else if (index < list.size()) {
      d = &list[index];
    }
    // Separates the two failures: an empty list means there is no device, otherwise the index or
    // the default was not found in it.
    if (!d) return fail(list.empty() ? kAdmErrNoDevice : kAdmErrBadIndex);
    // Long names are cut to the buffer and stay terminated. The pointer d refers into the local
    // list, so it must not outlive this call.
    std::snprintf(name, kAdmMaxDeviceNameSize, "%s", d->name.c_str());
    if (guid) std::snprintf(guid, kAdmMaxGuidSize, "%s", d->guid.c_str());
    return 0;
  }

  int32_t setDevice(bool playout, uint16_t index) {
    Direction& d = dirs_[playout ? 1 : 0];
    if (!backend_) return fail(kAdmErrNoDevice);
    auto list = takenList(playout);
    if (index >= list.size()) return fail(list.empty() ? kAdmErrNoDevice : kAdmErrBadIndex);
    d.index = index;
    // The guid, not the index, is what initStream opens, so the choice survives a reordered device
    // list. It takes effect at the next initialisation, not on a running stream.
    d.source_guid = list[index].guid;
    return 0;
  }

  // Opens the stream without moving any block yet. Calling it while the direction runs is a
  // success that changes nothing.
  int32_t initStream(Direction& d, bool playout, int source) {
    if (!initialized_) return fail(kAdmErrNotInitialized);
    if (d.running) return 0;
    if (!backend_) return fail(kAdmErrNoDevice);
    // A source other than 0 records the computer's sound and so does not need a listed microphone.
    if (source == 0 && backend_->devices(playout).empty()) return fail(kAdmErrNoDevice);
    d.source = source;
    int rate = 48000;
    size_t ch = playout ? (d.stereo ? 2 : 1) : (d.stereo ? 2 : 1);
    // A repeated initialisation replaces the earlier stream instead of leaving it open beside the
    // new one.
    backend_->close(playout);
    if (!backend_->open(playout, d.source_guid, source, rate, ch)) {
      d.initialized = false;
      return fail(kAdmErrBackend);
    }
    // The back-end may have changed both values: ALSA sets the rate, the file device sets rate and
    // channels. The block size follows from what it answered, not from what was asked.
    d.rate = rate;
    d.channels = ch;
    d.initialized = true;
    return 0;
  }

  int32_t startStream(Direction& d, bool playout) {
    if (d.running) return 0;
    if (!d.initialized) return fail(kAdmErrNotInitialized);
    // Set before the thread exists, because step() ends the thread when it finds the flag cleared.
    d.running = true;
    if (backend_->selfPaced()) FileAudioEnvironment::instance().countStart(playout);
    if (!backend_->manual()) {
      // Taken after countStart, so a configured start delay is not made up for by a burst of
      // blocks.
      d.next_ms = rtc::SystemTimeNanos() / 1000000;
      d.thread = std::make_unique<rtc::PlatformThread>(playout ? &Module::playoutStep : &Module::recordStep, this,
                                                       playout ? "audio_render" : "audio_capture");
      // A device's blocks are due every 10 ms whatever else the machine runs: its threads take the
      // real-time priority, as far as the process may.
      d.thread->SetPriority(rtc::kRealtimePriority);
      // Puts the direction back to stopped, but leaves it initialised, so a new start may be tried
      // without opening the stream again.
      if (!d.thread->Start()) {
        d.thread.reset();
        d.running = false;
        return fail(kAdmErrBackend);
      }
    }
    return 0;
  }

  int32_t stopStream(Direction& d, bool playout) {
    if (!d.running && !d.thread) return 0;
    // Cleared before the thread is stopped, so its next look at the flag ends the loop.
    d.running = false;
    // A blocking read or write returns within a block; the stream is closed once the thread
    // that uses it has ended.
    if (d.thread) {
      d.thread->Stop();
      d.thread.reset();
    }
    if (backend_) backend_->close(playout);
    // The stream is closed now, so starting again needs InitPlayout or InitRecording first.
    d.initialized = false;
    return 0;
  }

  // Plain functions for PlatformThread, which calls them again and again with the module as
  // argument until one answers false.
  static bool recordStep(void* module) { return static_cast<Module*>(module)->step(false); }
  static bool playoutStep(void* module) { return static_cast<Module*>(module)->step(true); }

  // One block of a direction's thread; false ends the thread.
  bool step(bool playout) {
    Direction& d = dirs_[playout ? 1 : 0];
    if (!d.running) return false;
    if (backend_->selfPaced()) {
      // Moves the due time by a fixed 10 ms instead of sleeping 10 ms each time, so late wake-ups
      // do not add up. With 1000 stored and the clock at 1003, the next block is due at 1010 and
      // the thread sleeps 7 ms.
      d.next_ms += 10;
      const int64_t now = rtc::SystemTimeNanos() / 1000000;
      if (d.next_ms > now) std::this_thread::sleep_for(std::chrono::milliseconds(d.next_ms - now));
      // A lag up to 200 ms is made good by blocks without sleep. Beyond that the clock restarts:
      // due at 1010 with the time at 1500 is 490 ms late, so the due time becomes 1500 and the
      // missed blocks are given up.
      if (now - d.next_ms > 200) d.next_ms = now;  // do not race to catch up after a long stall
      // Looked at again because a stop may have come during the sleep.
      if (!d.running) return false;
    }
    if (!(playout ? playBlock() : recordBlock())) {
      // A failing device may return at once, and without this pause the real-time thread would
      // spin. The file device has already slept above.
      if (!backend_->selfPaced()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return d.running;
  }

  // Takes one 10 ms block from the back-end and hands it to the transport, 480 samples per channel
  // at 48000 Hz.
  bool recordBlock() {
    if (!backend_->ready(false)) return false;
    Direction& d = dirs_[0];
    size_t spc = static_cast<size_t>(d.rate / 100);
    // Read before the lock is taken, so a device that blocks cannot make RegisterAudioCallback
    // wait.
    if (!backend_->read(rec_buffer_, spc, d.channels)) return false;
    uint32_t new_level = 0;
    std::lock_guard<std::mutex> l(record_lock_);
    // Without a transport the block is dropped, yet it was still read, which keeps the device
    // drained. The argument 2 * channels is the size in bytes of one 16-bit sample across the
    // channels.
    if (transport_)
      transport_->RecordedDataIsAvailable(rec_buffer_, spc, 2 * d.channels, d.channels, static_cast<uint32_t>(d.rate),
                                          10, 0, mic_volume_, false, new_level, id_);
    // Zero means the transport wants no change; anything above 255 lies outside the volume scale
    // and is ignored.
    if (new_level > 0 && new_level <= 255) mic_volume_ = new_level;
    return true;
  }

  // Asks the transport for one 10 ms block and writes it to the back-end.
  bool playBlock() {
    // Asked before the transport is: a stalled speaker must not pull audio that would then be
    // lost.
    if (!backend_->ready(true)) return false;
    Direction& d = dirs_[1];
    size_t spc = static_cast<size_t>(d.rate / 100);
    size_t out = 0;
    int64_t elapsed = 0, ntp = 0;
    {
      std::lock_guard<std::mutex> l(playout_lock_);
      // With no transport a silent block is written, so the device keeps being fed.
      if (transport_)
        transport_->NeedMorePlayData(spc, 2 * d.channels, d.channels, static_cast<uint32_t>(d.rate), play_buffer_, out,
                                     &elapsed, &ntp);
      else
        std::memset(play_buffer_, 0, spc * d.channels * sizeof(int16_t));
    }
    // Written after the lock is released, since the write may block until the device has room.
    return backend_->write(play_buffer_, spc, d.channels);
  }

  const int32_t id_;
  // Null in the "no device" state; methods that can be reached without an opened stream test it
  // first.
  std::unique_ptr<AudioBackend> backend_;
  // Starts at zero: the first scoped_refptr makes it one, and the last Release deletes the module.
  mutable std::atomic<int> ref_{0};
  std::atomic<int32_t> last_error_{0};
  // Each direction calls the transport under its own lock: the microphone's blocks never wait for
  // the speaker's (a playout block decodes and mixes every partner).
  std::mutex record_lock_, playout_lock_;
  AudioTransport* transport_ = nullptr;  // written under both locks
  // The lists of the last count, per direction (record, playout).
  std::mutex list_lock_;
  std::vector<FileAudioDevice> listed_[2];
  bool listed_taken_[2] = {false, false};
  std::atomic<bool> initialized_{false};
  Direction dirs_[2];
  std::atomic<uint32_t> mic_volume_{128};
  std::atomic<uint32_t> speaker_volume_{200};
  std::atomic<bool> mic_muted_{false}, speaker_muted_{false}, agc_{false};
  // Room for one block of all channels: rate / 100 * channels must not exceed 3840. 48000 Hz
  // stereo uses 960.
  int16_t rec_buffer_[3840];
  int16_t play_buffer_[3840];
};

void FileAudioEnvironment::attach(Module* m) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->modules.insert(m);
}
void FileAudioEnvironment::detach(Module* m) {
  std::lock_guard<std::mutex> l(state_->lock);
  state_->modules.erase(m);
}

// Moves the given number of 10 ms blocks through each attached module on the calling thread; 100
// blocks are one second of audio, however fast they run.
void FileAudioEnvironment::pump(int blocks) {
  for (int i = 0; i < blocks; ++i) {
    std::vector<Module*> modules;
    {
      std::lock_guard<std::mutex> l(state_->lock);
      // Copied because the blocks run without the lock: pumpOnce asks the environment for stalls
      // and formats, which takes the same mutex. The pointers hold no reference, so modules must
      // stay alive until pump() returns.
      modules.assign(state_->modules.begin(), state_->modules.end());
    }
    // Record blocks first, so one pump moves a block from microphone to speaker in order.
    for (Module* m : modules) m->pumpOnce();
  }
}

// ---------------------------------------------------------------- file back-end

namespace {

// Thin adapter from the back-end interface to the environment. Guids only matter for the
// broken-device check; all file devices of a direction share one source or sink.
class FileBackend : public AudioBackend {
 public:
  // Read once, so setManualPacing has to be called before the module is created; later calls do
  // not change a module that exists.
  FileBackend() : manual_(FileAudioEnvironment::instance().manualPacing()) {}
  const char* name() const override { return "file"; }
  std::vector<FileAudioDevice> devices(bool playout) override {
    auto& env = FileAudioEnvironment::instance();
    return playout ? env.playoutDevices() : env.recordDevices();
  }
  std::string defaultGuid(bool playout) override {
    auto& env = FileAudioEnvironment::instance();
    return playout ? env.defaultPlayoutGuid() : env.defaultRecordGuid();
  }
  bool open(bool playout, const std::string& guid, int source, int& rate, size_t& channels) override {
    auto& env = FileAudioEnvironment::instance();
    if (env.isBroken(guid)) return false;
    if (playout)
      env.playoutFormat(rate, channels);
    else
      env.recordFormat(rate, channels);
    // Kept for read(), which passes it on so that produce() can tell the microphone from the
    // computer's sound.
    if (!playout) source_ = source;
    return true;
  }
  void close(bool playout) override {
    // Recording has nothing to finish; for playout the written samples are flushed as the stream
    // closes.
    if (playout) FileAudioEnvironment::instance().flushOutput();
  }
  bool read(int16_t* s, size_t spc, size_t ch) override {
    auto& env = FileAudioEnvironment::instance();
    if (env.recordStalled()) return false;
    int rate;
    size_t c;
    env.recordFormat(rate, c);
    // The rate is worked out from the block, 480 * 100 = 48000, so it fits the opened stream even
    // if setFormat was called since.
    env.produce(source_, s, spc, static_cast<int>(spc * 100), ch);
    return true;
  }
  bool write(const int16_t* s, size_t spc, size_t ch) override {
    auto& env = FileAudioEnvironment::instance();
    if (env.playoutStalled()) return false;
    env.consume(s, spc, static_cast<int>(spc * 100), ch);
    return true;
  }
  // Reads and writes return at once here, so the module has to keep the 10 ms clock.
  bool selfPaced() const override { return true; }
  bool manual() const override { return manual_; }
  // The stall is checked here and again in read() and write(), because it may be set between the
  // two.
  bool ready(bool playout) override {
    auto& env = FileAudioEnvironment::instance();
    return playout ? !env.playoutStalled() : !env.recordStalled();
  }

 private:
  bool manual_;
  int source_ = 0;
};

}  // namespace

std::unique_ptr<AudioBackend> CreateFileBackend() { return std::make_unique<FileBackend>(); }

namespace {
// -1 means nothing is forced. Any value from 0 up overrides the layer passed to
// CreateAudioDeviceModule, also for modules created later.
std::atomic<int> g_forcedLayer{-1};
}  // namespace

void SetForcedAudioLayer(int layer) { g_forcedLayer = layer; }
int ForcedAudioLayer() { return g_forcedLayer; }

rtc::scoped_refptr<AudioDeviceModule> CreateAudioDeviceModule(int32_t id, int layer) {
  if (g_forcedLayer >= 0) layer = g_forcedLayer;
  std::unique_ptr<AudioBackend> backend;
  switch (layer) {
    case AudioDeviceModule::kPlatformDefault:
    case AudioDeviceModule::kPlatformDefault2:
      backend = CreatePulseBackend();
      // Only the default layers fall back to ALSA; asking for Pulse or ALSA by name gets that
      // back-end or none.
      if (!backend) backend = CreateAlsaBackend();
      break;
    case AudioDeviceModule::kAlsa:
    case AudioDeviceModule::kAlsaOnly:
      backend = CreateAlsaBackend();
      break;
    case AudioDeviceModule::kPulse:
      backend = CreatePulseBackend();
      break;
    case AudioDeviceModule::kFile:
      backend = CreateFileBackend();
      break;
    default:
      // An unknown layer gives a null pointer, unlike a known layer without a device, which still
      // gives a module.
      return nullptr;
  }
  // Without a back-end the module exists in its "no device" state.
  return rtc::scoped_refptr<AudioDeviceModule>(new FileAudioEnvironment::Module(id, std::move(backend)));
}

}  // namespace webrtc
