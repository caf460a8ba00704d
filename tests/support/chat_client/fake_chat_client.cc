/*
 * Plays the chat program's end of two FIFOs in a private temporary folder. The constructor creates
 * both and opens to_chat for reading, and connect() opens from_chat for writing. Outgoing JSON is
 * encrypted to hex, cut into frames by partFrames() if wanted, and sent with writeRaw(). Incoming
 * bytes gather in buffer_ until a '$' completes a frame, which readMessage() decrypts.
 */
#include "tests/support/chat_client/fake_chat_client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/os/fifo.h"

namespace testsupport {

rora_call::PipeCipherSettings FakeChatClient::testSettings() {
  rora_call::PipeCipherSettings s;
  rora_call::parseHexKey("000102030405060708090a0b0c0d0e0f", s.key);
  rora_call::parseHexKey("f0e0d0c0b0a090807060504030201000", s.iv);
  return s;
}

FakeChatClient::FakeChatClient(const rora_call::PipeCipherSettings& settings)
    : crypto_(settings.key, settings.iv) {
  // Without this, writing to a FIFO whose reader has gone would end the whole test process by a
  // signal.
  os::ignoreSigpipe();
  char tmpl[] = "/tmp/fake_chat_XXXXXX";
  // On failure folder_ stays empty, which tells the destructor that there is nothing to remove.
  if (!mkdtemp(tmpl)) return;
  folder_ = tmpl;
  toChat_ = folder_ + "/to_chat";
  fromChat_ = folder_ + "/from_chat";
  if (!os::createFifo(toChat_) || !os::createFifo(fromChat_)) return;
  int error = 0;
  // Opened here and not in connect(), so that the partner finds a reader when it opens to_chat for
  // writing.
  readFd_ = os::openFifo(toChat_, os::FifoDirection::kRead, 0, &error);
}

FakeChatClient::~FakeChatClient() {
  closeWriteEnd();
  closeReadEnd();
  if (!folder_.empty()) {
    unlink(toChat_.c_str());
    unlink(fromChat_.c_str());
    // rmdir removes only an empty folder, so both FIFOs have to be unlinked first.
    rmdir(folder_.c_str());
  }
}

bool FakeChatClient::connect(int timeoutMs) {
  if (writeFd_ >= 0) return true;
  int error = 0;
  writeFd_ = os::openFifo(fromChat_, os::FifoDirection::kWrite, timeoutMs, &error);
  return writeFd_ >= 0 && os::prepareFifo(writeFd_, &error);
}

void FakeChatClient::closeWriteEnd() {
  os::closeFd(writeFd_);
  writeFd_ = -1;
}

void FakeChatClient::closeReadEnd() {
  os::closeFd(readFd_);
  readFd_ = -1;
}

// Counts what still waits in the FIFO, not what readFrame() has already moved to buffer_.
size_t FakeChatClient::unreadBytes() const {
  int bytes = 0;
  return readFd_ >= 0 && ioctl(readFd_, FIONREAD, &bytes) == 0 ? size_t(bytes) : 0;
}

size_t FakeChatClient::fifoCapacity() const {
  const int bytes = readFd_ >= 0 ? fcntl(readFd_, F_GETPIPE_SZ) : -1;
  return bytes > 0 ? size_t(bytes) : 0;
}

bool FakeChatClient::writeRaw(const std::string& bytes) {
  if (writeFd_ < 0) return false;
  os::FifoWaker never;
  int error = 0;
  return os::writeAll(writeFd_, never, bytes.data(), bytes.size(), &error) == os::IoResult::kOk;
}

std::string FakeChatClient::encryptHex(const std::string& json) const {
  return crypto_.encrypt(json);
}

std::vector<std::string> FakeChatClient::partFrames(const std::string& json,
                                                    const std::string& id, int parts,
                                                    const std::vector<int>& order) const {
  std::string hex = encryptHex(json);
  std::vector<std::string> chunks;
  // Rounded up so that `parts` chunks hold everything: 10 digits in 4 parts give 3, 3, 3 and 1.
  // `parts` must be at least 1. With 2 digits in 5 parts the later chunks start past the end; the
  // limit below makes them empty where substr would throw.
  size_t size = (hex.size() + parts - 1) / parts;
  for (int i = 0; i < parts; ++i)
    chunks.push_back(hex.substr(std::min(hex.size(), i * size), size));
  std::vector<std::string> frames;
  for (int k = 0; k < parts; ++k) {
    // `order` gives the sending order and needs `parts` entries from 0 to parts - 1. With {1, 0}
    // the first frame carries chunk 1 and ends in "#2#1#$".
    int index = order.empty() ? k : order[k];
    frames.push_back(chunks[index] + "#" + id + "#" + std::to_string(parts) + "#" +
                     std::to_string(index) + "#$");
  }
  return frames;
}

bool FakeChatClient::readFrame(std::string& hex, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // One read can bring several frames, so the buffer is searched first; a complete frame is
    // returned even with a timeout of 0.
    size_t end = buffer_.find('$');
    if (end != std::string::npos) {
      hex = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    if (readFd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{readFd_, POLLIN, 0};
    // Once a writer has come and gone, poll() returns at once for the hang-up and read() gives 0;
    // the short sleep below keeps the loop from spinning until the deadline. Interrupted waits do
    // not extend the time, as the deadline is fixed at the start.
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char chunk[65536];
    ssize_t got = read(readFd_, chunk, sizeof(chunk));
    if (got > 0) {
      buffer_.append(chunk, got);
    } else if (got == 0) {
      // No writer: wait out the rest of the time for one.
      usleep(1000);
    } else if (errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
}

// False means either no frame in time or a failed decryption; in the second case the frame has
// already been taken from the buffer.
bool FakeChatClient::readMessage(std::string& json, int timeoutMs) {
  std::string hex;
  if (!readFrame(hex, timeoutMs)) return false;
  return crypto_.decrypt(hex, json);
}

}  // namespace testsupport
