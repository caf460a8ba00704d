// Plays the chat client: creates the two FIFOs in a fresh folder, keeps the chat client's ends,
// and speaks the encrypted, "$"-framed JSON (whole frames or parts).
#pragma once

#include <string>
#include <vector>

#include "orlix_call_process/yipc/ycrytomessage.h"

namespace testsupport {

class FakeChatClient {
 public:
  // Creates "<tmp>/to_chat" (the process writes) and "<tmp>/from_chat" (the process reads) and
  // opens the read end of to_chat at once.
  explicit FakeChatClient(const rora_call::PipeCipherSettings& settings);
  ~FakeChatClient();
  FakeChatClient(const FakeChatClient&) = delete;
  FakeChatClient& operator=(const FakeChatClient&) = delete;

  // A fixed key and IV for tests.
  static rora_call::PipeCipherSettings testSettings();

  bool ok() const { return readFd_ >= 0; }
  const std::string& folder() const { return folder_; }
  const std::string& toChatPath() const { return toChat_; }
  const std::string& fromChatPath() const { return fromChat_; }
  // The command-line pair as the process joins it: "<to_chat>;<from_chat>".
  std::string pipePair() const { return toChat_ + ";" + fromChat_; }

  // Opens the write end of from_chat, waiting until the process has opened its read end.
  bool connect(int timeoutMs);
  void closeWriteEnd();
  void closeReadEnd();

  bool writeRaw(const std::string& bytes);
  std::string encryptHex(const std::string& json) const;
  bool sendMessage(const std::string& json) { return writeRaw(encryptHex(json) + "$"); }
  // The part frames of one message: its hex text cut into `parts` chunks, each
  // "chunk#id#count#index#$", listed in the given index order (default ascending).
  std::vector<std::string> partFrames(const std::string& json, const std::string& id, int parts,
                                      const std::vector<int>& order = {}) const;

  // The next frame the process wrote, without its "$"; false after `timeoutMs`.
  bool readFrame(std::string& hex, int timeoutMs);
  // The next frame, decrypted.
  bool readMessage(std::string& json, int timeoutMs);
  // Bytes received after the last whole frame.
  const std::string& pending() const { return buffer_; }
  // Bytes the process wrote into to_chat that are not read yet, and how many the FIFO holds at most.
  size_t unreadBytes() const;
  size_t fifoCapacity() const;

 private:
  rora_call::YCrytoMessage crypto_;
  std::string folder_;
  std::string toChat_;
  std::string fromChat_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::string buffer_;
};

}  // namespace testsupport
