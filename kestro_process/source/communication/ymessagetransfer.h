// The meeting process's link to the chat client over its two pipes: reads become decrypted
// messages for the deserializer; requests are registered as pending before their frame leaves.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/yipc/messagepartassembler.h"
#include "orlix_call_process/yipc/ycrytomessage.h"
#include "orlix_call_process/yipc/yipcclient.h"
#include "rora/common/refusal_log.h"

namespace kestro_native {

class YMessageTransfer : public rora_call::YIpcCallBack {
 public:
  static constexpr const char* kNativeReady = R"({"type": "update", "command": "native-ready"})";

  // Key and IV from ORLIX_PIPE_KEY and ORLIX_PIPE_IV; when they are missing or malformed the
  // pipes are not opened and isReady() is false.
  YMessageTransfer(const std::string& pipePair, YIncomingMsgHandler* handler);
  YMessageTransfer(const std::string& pipePair, YIncomingMsgHandler* handler,
                   const rora_call::PipeCipherSettings& settings,
                   const rora_call::YIpcClientFifo::Options& options =
                       rora_call::YIpcClientFifo::Options());
  ~YMessageTransfer() override;

  bool isReady();
  int sendNativeReady();
  // Takes the request: server requests wait in the pending table with their time-out; a local
  // request is released once its frame is queued (nothing answers it).
  int sendRequest(RequestBase* request);
  int sendEncryptMesage(const std::string& text);
  // Stops and closes both pipes.
  void close();

  void onReceive(const std::string& text) override;
  // Passed on to the handler.
  void onClosed() override;

 private:
  void init(const std::string& pipePair, const rora_call::PipeCipherSettings& settings,
            const rora_call::YIpcClientFifo::Options& options);
  void handleMessage(const std::string& hex);
  bool isOpen() const;

  rora_call::MessageFrameReader frameReader_;  // holds the part assembler
  YIncomingMsgHandler* handler_ = nullptr;
  std::shared_ptr<YMessageDeserializer> deserializer_;
  std::shared_ptr<rora_call::YCrytoMessage> crypto_;
  // Used only under clientMutex_: close() takes the client out under it and destroys it outside,
  // so a send on another thread (a pipe thread's handler too) never meets a client being destroyed.
  mutable std::mutex clientMutex_;
  std::shared_ptr<rora_call::YIpcClientFifo> ipcClient_;
  // The line of a message the parsers refused, limited per result code (receive thread).
  std::map<int, rora::RefusalLog> parseFailureLogs_;
};

}  // namespace kestro_native
